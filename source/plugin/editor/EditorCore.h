#pragma once

#include "plugin/editor/EditorContext.h"
#include "plugin/editor/EditorFeature.h"
#include "plugin/editor/EditorFunctionTable.h"
#include "plugin/editor/frames/MetersFrame.h"
#include <functional>
#include <memory>
#include <vector>

class KestrineAudioProcessor;

namespace kestrine
{
// Everything the editor does apart from hosting the web view: its native functions, the
// 30 Hz tick and the meters event. The editor window delegates here; tests drive it with
// their own clock and event sink.
class EditorCore
{
public:
    static constexpr const char* metersEventId = "kestrineMeters";

    using FeatureFactory = std::function<std::vector<std::unique_ptr<EditorFeature>> (EditorContext&)>;

    // Features from the editor's feature list (EditorFeatures.cpp), or from the given factory.
    EditorCore (KestrineAudioProcessor&, EventSink&, EditorClock&);
    EditorCore (KestrineAudioProcessor&, EventSink&, EditorClock&, const FeatureFactory&);
    ~EditorCore();

    EditorContext& context() noexcept { return state; }
    const EditorFunctionTable& functions() const noexcept { return table; }

    // One tick of the editor's timer. While the page is not showing nothing runs at all: no
    // events, no Live steps, and the costs stand still.
    void tick (bool pageShowing);

    // Builds the meters frame from a meter record and emits it.
    void emitMeters (const QuorMeters& meters, bool referenceActive);

    // The inputs of the next meters frame, read from the processor and the editor state.
    MetersFrameInputs metersInputs() const;

    // Ends every feature (analysers, child processes) and answers later calls with nothing;
    // the editor calls it before its web view goes.
    void shutdown();

private:
    EditorContext state;
    EditorFunctionTable table;
    std::vector<std::unique_ptr<EditorFeature>> features;
    MetersFrameBuilder metersFrame;
    std::uint32_t lastSpectrumMs = 0;

    JUCE_DECLARE_NON_COPYABLE (EditorCore)
};
} // namespace kestrine
