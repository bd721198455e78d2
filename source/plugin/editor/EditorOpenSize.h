#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestrine
{
// The editor's size when it opens and the smallest it can be made: 1180 x 980 where the screen's
// work area (without panels and docks) holds that and the window around it, else as much of
// the work area as the window leaves. A screen too small for the usual smallest size lowers
// that too, so the window can always be made to fit.
struct EditorOpenSize
{
    int width = 0, height = 0;
    int minWidth = 0, minHeight = 0;
};

inline constexpr int editorPreferredWidth = 1180, editorPreferredHeight = 980;
inline constexpr int editorMinWidth = 900, editorMinHeight = 700;
// What a window around the editor takes: a host's or the standalone's title bar, the
// standalone's muted-input bar and a frame.
inline constexpr int windowAllowanceWidth = 16, windowAllowanceHeight = 72;

// An empty work area (no screen known) gives the preferred size.
EditorOpenSize editorOpenSize (juce::Rectangle<int> workArea);

// The work area of the main screen, or an empty rectangle without one.
juce::Rectangle<int> mainScreenWorkArea();
} // namespace kestrine
