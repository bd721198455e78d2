/*
 * Answers the web view's requests from files compiled into the binary, matched by file name and
 * labelled with a MIME type taken from the extension.
 */
#include "WebResources.h"
#include "KestrineUI.h"

namespace kestrine
{
namespace
{
const char* mimeForExtension (const juce::String& extension)
{
    if (extension == "html") return "text/html";
    if (extension == "js") return "text/javascript";
    if (extension == "css") return "text/css";
    if (extension == "png") return "image/png";
    if (extension == "svg") return "image/svg+xml";
    if (extension == "json") return "application/json";
    return "application/octet-stream";
}
}

std::optional<juce::WebBrowserComponent::Resource> findWebResource (const juce::String& path)
{
    // Folders are dropped, so /a/app.js and /app.js both look up app.js, and of two embedded files
    // with one name the first listed wins. A path ending in a slash leaves an empty name and gets
    // index.html.
    auto name = path.fromLastOccurrenceOf ("/", false, false);
    if (name.isEmpty())
        name = "index.html";

    for (int i = 0; i < KestrineUI::namedResourceListSize; ++i)
    {
        const char* resourceName = KestrineUI::namedResourceList[i];
        if (name != KestrineUI::getNamedResourceOriginalFilename (resourceName))
            continue;

        int size = 0;
        const char* data = KestrineUI::getNamedResource (resourceName, size);
        if (data == nullptr)
            return std::nullopt;

        // The resource owns its bytes, so the embedded data is copied.
        std::vector<std::byte> bytes ((size_t) size);
        std::memcpy (bytes.data(), data, (size_t) size);
        return juce::WebBrowserComponent::Resource { std::move (bytes),
                                                     mimeForExtension (name.fromLastOccurrenceOf (".", false, false).toLowerCase()) };
    }
    return std::nullopt;
}
}
