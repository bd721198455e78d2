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
    juce::String path; // where the page finds it, from the page's folder: "assets/index.js"
    const char* data = nullptr;
    int size = 0;
};

// The page's files in the order they were embedded.
const std::vector<EmbeddedFile>& embeddedPageFiles();

// The page path a request asks for: the request without its leading "/", "index.html" for the
// page's folder itself ("" or "/").
juce::String requestedPagePath (const juce::String& requestPath);

// MIME type by the name's extension, in lower case; anything unknown is binary.
juce::String mimeTypeForFileName (const juce::String& fileName);

// Serves the first file whose page path equals the requested one exactly (case-sensitive) with
// its bytes copied afresh; nothing for any other path or for an empty file. Each file has one
// path only: a second address would give a script a second instance of the same module.
std::optional<juce::WebBrowserComponent::Resource> serveFile (const juce::String& path,
                                                              const std::vector<EmbeddedFile>& files);

// The web view's resource provider: serveFile over the page's files. Keeps no state, so any
// thread may call it.
std::optional<juce::WebBrowserComponent::Resource> findWebResource (const juce::String& path);
} // namespace kestrine
