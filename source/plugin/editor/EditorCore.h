#pragma once

#include "plugin/editor/EditorFeature.h"
#include "plugin/editor/EditorFunctionTable.h"
#include "plugin/editor/EditorState.h"
#include "plugin/editor/frames/MetersFrame.h"
#include <functional>
#include <memory>
#include <vector>

class KestrineAudioProcessor;

namespace kestrine
{
// Everything the editor does apart from hosting the web view: its state and features, their
// native functions, and the 30 Hz tick that builds the frames. The editor window delegates
// here; tests drive it with their own clock, event sink, environment and features.
class EditorCore
{
public:
    static constexpr const char* metersEventId = "kestrineMeters";

    using FeatureFactory = std::function<std::vector<std::unique_ptr<EditorFeature>> (EditorState&)>;

    // Features from the editor's feature list (EditorFeatures.cpp) unless a factory is given.
    EditorCore (KestrineAudioProcessor&, EventSink&, EditorClock&, EditorEnvironment = {},
                const FeatureFactory& = {});
    ~EditorCore();

    EditorState& state() noexcept { return editorState; }
    const EditorFunctionTable& functions() const noexcept { return table; }

    // One tick of the editor's timer: features before the frames, the meters frame, the
    // spectrum frame when its interval has passed, features after the frames. While the page
    // is not showing nothing runs at all: no events, no feature steps, and the costs stand
    // still.
    void tick (bool pageShowing);

    // Builds the meters frame from a meter record and emits it.
    void emitMeters (const QuorMeters& meters, bool referenceActive);

    // The inputs of the next meters frame, read from the processor and the editor state.
    MetersFrameInputs metersInputs() const;

    // Ends every feature (analysers, child processes) and answers later calls with nothing;
    // the editor calls it before its web view goes.
    void shutdown();

private:
    EditorState editorState;
    EditorFunctionTable table;
    MetersFrameBuilder metersFrame;
    std::uint32_t lastSpectrumMs = 0;

    JUCE_DECLARE_NON_COPYABLE (EditorCore)
};
} // namespace kestrine
