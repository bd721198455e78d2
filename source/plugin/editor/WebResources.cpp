/*
 * Answers the web view's requests for page files out of the resources built into the binary. A
 * table pairs each embedded file with the page path listed for it in KestrineUI::pagePaths; a
 * request is first turned into such a path, then looked up in that table, and the match goes back
 * as a copy of its bytes with a MIME type.
 */
#include "plugin/editor/WebResources.h"
#include "KestrineUI.h"
#include "KestrineUIPaths.h"

#include <cstring>

namespace kestrine
{
const std::vector<EmbeddedFile>& embeddedPageFiles()
{
    // Built on the first call; C++ makes that initialisation thread-safe, and afterwards the table
    // is only read.
    static const std::vector<EmbeddedFile> files = []
    {
        std::vector<EmbeddedFile> list;
        for (int i = 0; i < KestrineUI::namedResourceListSize; ++i)
        {
            const char* resourceName = KestrineUI::namedResourceList[i];
            EmbeddedFile file;
            file.fileName = KestrineUI::getNamedResourceOriginalFilename (resourceName);
            // A file with no row here keeps an empty path, which serveFile skips.
            for (const auto& row : KestrineUI::pagePaths)
                if (file.fileName == row.fileName)
                    file.path = row.path;
            // getNamedResource also fills in file.size; the pointer refers to static data, so
            // nobody frees it.
            file.data = KestrineUI::getNamedResource (resourceName, file.size);
            list.push_back (file);
        }
        return list;
    }();
    return files;
}

juce::String requestedPagePath (const juce::String& requestPath)
{
    // Only one slash goes: "/assets/index.js" becomes "assets/index.js", while "//index.html"
    // keeps a slash and matches nothing.
    const auto path = requestPath.startsWithChar ('/') ? requestPath.substring (1) : requestPath;
    return path.isEmpty() ? juce::String ("index.html") : path;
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
        { "html", "text/html" },
        { "js", "text/javascript" },
        { "mjs", "text/javascript" },
        { "css", "text/css" },
        { "json", "application/json" },
        { "map", "application/json" },
        { "png", "image/png" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "svg", "image/svg+xml" },
        { "ico", "image/x-icon" },
        { "woff", "font/woff" },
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
    const auto wanted = requestedPagePath (path);

    for (const auto& file : files)
    {
        if (file.path.isEmpty() || file.path != wanted)
            continue;

        // Ends the search here, and keeps a null pointer or negative size away from the copy
        // below.
        if (file.data == nullptr || file.size <= 0)
            return std::nullopt;

        std::vector<std::byte> bytes ((size_t) file.size);
        std::memcpy (bytes.data(), file.data, (size_t) file.size);
        return juce::WebBrowserComponent::Resource { std::move (bytes), mimeTypeForFileName (file.fileName) };
    }
    return std::nullopt;
}

std::optional<juce::WebBrowserComponent::Resource> findWebResource (const juce::String& path)
{
    return serveFile (path, embeddedPageFiles());
}
} // namespace kestrine
