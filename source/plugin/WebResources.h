#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include <optional>

namespace kestrine
{
// Serves the page files carried in the program; anything else is answered with nothing.
std::optional<juce::WebBrowserComponent::Resource> findWebResource (const juce::String& path);
}
