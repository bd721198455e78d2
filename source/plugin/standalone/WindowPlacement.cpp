/*
 * Shrinks a window to the work area, then shifts it inside; an empty area leaves it unchanged.
 */
#include "plugin/standalone/WindowPlacement.h"

namespace kestrine::standalone
{
juce::Rectangle<int> placeOnScreen (juce::Rectangle<int> window, juce::Rectangle<int> workArea)
{
    if (workArea.isEmpty())
        return window;

    // Capping the size first keeps each upper limit below from falling under its lower one.
    const auto width = std::min (window.getWidth(), workArea.getWidth());
    const auto height = std::min (window.getHeight(), workArea.getHeight());
    const auto x = juce::jlimit (workArea.getX(), workArea.getRight() - width, window.getX());
    const auto y = juce::jlimit (workArea.getY(), workArea.getBottom() - height, window.getY());
    return { x, y, width, height };
}
} // namespace kestrine::standalone
