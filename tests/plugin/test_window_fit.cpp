#include "plugin/editor/EditorOpenSize.h"
#include "plugin/standalone/WindowPlacement.h"
#include <gtest/gtest.h>

namespace
{
using Rect = juce::Rectangle<int>;

// The standalone's window around the editor: JUCE's title bar and the muted-input bar.
constexpr int titleBarHeight = 26, mutedBarHeight = 30;

struct ScreenCase
{
    Rect workArea;
    int width, height; // the editor's opening size
};

TEST (WindowFit, TheEditorOpensNoLargerThanTheScreenHolds)
{
    const ScreenCase cases[] = {
        { {}, 1180, 980 }, // no screen known
        { { 0, 0, 1920, 1200 }, 1180, 980 },
        { { 0, 0, 2560, 1440 }, 1180, 980 },
        { { 0, 0, 1440, 900 }, 1180, 828 },
        { { 0, 0, 1100, 800 }, 1084, 728 },
        { { 0, 27, 1366, 741 }, 1180, 669 },    // a panel along the top
        { { 1920, 0, 1280, 1024 }, 1180, 952 }, // a second screen to the right
        { { 0, 0, 800, 600 }, 784, 528 },
        { { 0, 0, 100, 80 }, 320, 240 }, // a nonsense area still leaves a usable editor
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.workArea.toString());
        const auto size = kestrine::editorOpenSize (c.workArea);
        EXPECT_EQ (size.width, c.width);
        EXPECT_EQ (size.height, c.height);
        // The smallest size never exceeds the opening one, so the window can be made to fit.
        EXPECT_LE (size.minWidth, size.width);
        EXPECT_LE (size.minHeight, size.height);
        EXPECT_EQ (size.minWidth, std::min (kestrine::editorMinWidth, size.width));
        EXPECT_EQ (size.minHeight, std::min (kestrine::editorMinHeight, size.height));
    }
}

TEST (WindowFit, TheStandaloneWindowCentredOnTheScreenIsWhollyOnIt)
{
    // As JUCE places it: centred on the work area, whatever its size; then kept on the screen.
    for (const auto area : { Rect (0, 0, 1440, 900), Rect (0, 0, 1100, 800), Rect (0, 27, 1366, 741), Rect (0, 0, 1920, 1080) })
    {
        SCOPED_TRACE (area.toString());
        const auto size = kestrine::editorOpenSize (area);
        const Rect window (area.getCentreX() - size.width / 2,
                           area.getCentreY() - (size.height + titleBarHeight + mutedBarHeight) / 2,
                           size.width,
                           size.height + titleBarHeight + mutedBarHeight);
        EXPECT_TRUE (area.contains (window)) << window.toString();
        EXPECT_EQ (kestrine::standalone::placeOnScreen (window, area), window);
    }
}

struct PlaceCase
{
    const char* what;
    Rect window, workArea, placed;
};

TEST (WindowFit, TheWindowIsMovedAndShrunkOntoTheWorkArea)
{
    const PlaceCase cases[] = {
        { "fits: stays", { 100, 50, 1180, 800 }, { 0, 0, 1440, 900 }, { 100, 50, 1180, 800 } },
        { "title bar above the top edge", { 130, -69, 1180, 1036 }, { 0, 0, 1440, 900 }, { 130, 0, 1180, 900 } },
        { "below the bottom edge", { 130, 300, 1180, 800 }, { 0, 0, 1440, 900 }, { 130, 100, 1180, 800 } },
        { "wider and taller than the screen", { -40, -118, 1180, 1036 }, { 0, 0, 1100, 800 }, { 0, 0, 1100, 800 } },
        { "off the right of a screen to the right", { 3300, 40, 1180, 900 }, { 1920, 0, 1280, 1024 }, { 2020, 40, 1180, 900 } },
        { "under a top panel", { 50, 0, 1000, 700 }, { 0, 27, 1366, 741 }, { 50, 27, 1000, 700 } },
        { "no work area known: untouched", { -5, -5, 10, 10 }, {}, { -5, -5, 10, 10 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (kestrine::standalone::placeOnScreen (c.window, c.workArea), c.placed);
    }
}
} // namespace
