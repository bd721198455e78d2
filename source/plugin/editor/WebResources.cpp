#include "plugin/editor/WebResources.h"
#include "KestrineUI.h"

#include <cstring>

namespace kestrine
{
const std::vector<EmbeddedFile>& embeddedPageFiles()
{
    static const std::vector<EmbeddedFile> files = []
    {
        std::vector<EmbeddedFile> list;
        for (int i = 0; i < KestrineUI::namedResourceListSize; ++i)
        {
            const char* resourceName = KestrineUI::namedResourceList[i];
            EmbeddedFile file;
            file.fileName = KestrineUI::getNamedResourceOriginalFilename (resourceName);
            file.data = KestrineUI::getNamedResource (resourceName, file.size);
            list.push_back (file);
        }
        return list;
    }();
    return files;
}

juce::String requestedFileName (const juce::String& path)
{
    auto name = path.fromLastOccurrenceOf ("/", false, false);
    return name.isEmpty() ? juce::String ("index.html") : name;
}

juce::String mimeTypeForFileName (const juce::String& fileName)
{
    const auto extension = fileName.fromLastOccurrenceOf (".", false, false).toLowerCase();

    struct Row
    {
        const char* extension;
        const char* mime;
    };
    static constexpr Row rows[] = {
        { "html", "text/html" },        { "js", "text/javascript" },   { "mjs", "text/javascript" },
        { "css", "text/css" },          { "json", "application/json" }, { "map", "application/json" },
        { "png", "image/png" },         { "jpg", "image/jpeg" },       { "jpeg", "image/jpeg" },
        { "svg", "image/svg+xml" },     { "ico", "image/x-icon" },     { "woff", "font/woff" },
        { "woff2", "font/woff2" },
    };

    for (const auto& row : rows)
        if (extension == row.extension)
            return row.mime;
    return "application/octet-stream";
}

std::optional<juce::WebBrowserComponent::Resource> serveFile (const juce::String& path,
                                                               const std::vector<EmbeddedFile>& files)
{
    const auto name = requestedFileName (path);

    for (const auto& file : files)
    {
        if (file.fileName != name)
            continue;

        if (file.data == nullptr || file.size <= 0)
            return std::nullopt;

        std::vector<std::byte> bytes ((size_t) file.size);
        std::memcpy (bytes.data(), file.data, (size_t) file.size);
        return juce::WebBrowserComponent::Resource { std::move (bytes), mimeTypeForFileName (name) };
    }
    return std::nullopt;
}

std::optional<juce::WebBrowserComponent::Resource> findWebResource (const juce::String& path)
{
    return serveFile (path, embeddedPageFiles());
}
} // namespace kestrine
