#include "plugin/editor/EditorOpenSize.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrine
{
EditorOpenSize editorOpenSize (juce::Rectangle<int> workArea)
{
    if (workArea.isEmpty())
        return { editorPreferredWidth, editorPreferredHeight, editorMinWidth, editorMinHeight };

    // Never below a size the page can still lay out, however small the screen says it is.
    constexpr int floorWidth = 320, floorHeight = 240;
    const auto roomWidth = std::max (floorWidth, workArea.getWidth() - windowAllowanceWidth);
    const auto roomHeight = std::max (floorHeight, workArea.getHeight() - windowAllowanceHeight);
    return { std::min (editorPreferredWidth, roomWidth),
             std::min (editorPreferredHeight, roomHeight),
             std::min (editorMinWidth, roomWidth),
             std::min (editorMinHeight, roomHeight) };
}

juce::Rectangle<int> mainScreenWorkArea()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return {};
}
} // namespace kestrine
