#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include <optional>
#include <vector>

namespace kestrine
{
// One file of the page carried in the program.
struct EmbeddedFile
{
    juce::String fileName;
    const char* data = nullptr;
    int size = 0;
};

// The page's files in the order they were embedded.
const std::vector<EmbeddedFile>& embeddedPageFiles();

// The file name a request path asks for: its last part, "index.html" for "" or a folder. The
// page names its files under folders ("./assets/index.js"), which all map onto the flat list.
juce::String requestedFileName (const juce::String& path);

// MIME type by the name's extension, in lower case; anything unknown is binary.
juce::String mimeTypeForFileName (const juce::String& fileName);

// Serves the first file whose name equals the requested one exactly (case-sensitive) with its
// bytes copied afresh; nothing for any other path or for an empty file.
std::optional<juce::WebBrowserComponent::Resource> serveFile (const juce::String& path,
                                                               const std::vector<EmbeddedFile>& files);

// The web view's resource provider: serveFile over the page's files. Keeps no state, so any
// thread may call it.
std::optional<juce::WebBrowserComponent::Resource> findWebResource (const juce::String& path);
} // namespace kestrine
