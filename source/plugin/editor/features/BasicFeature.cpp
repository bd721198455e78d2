#include "plugin/editor/EditorFeatures.h"
#include "common/ProductVersion.h"
#include "plugin/editor/EditorState.h"
#include "plugin/processor/PluginProcessor.h"

namespace kestrine
{
// kestrineGetInfo, kestrineSetScope and kestrineResetStats: they need nothing but the editor
// and the processor, and answer before they return.
std::unique_ptr<EditorFeature> makeBasicFeature (EditorState& state)
{
    return makeFunctionsFeature ([&state] (EditorFunctionTable& table)
                                 {
        table.defineAnswer ("kestrineGetInfo", [&state] (const auto&)
                            {
                                auto* info = new juce::DynamicObject();
                                info->setProperty ("name", productName);
                                info->setProperty ("company", companyName);
                                info->setProperty ("version", productVersion);
                                info->setProperty ("format", juce::AudioProcessor::getWrapperTypeDescription (state.processor.wrapperType));
                                info->setProperty ("host", juce::String (juce::PluginHostType().getHostDescription()));
                                return juce::var (info);
                            });
        table.defineAnswer ("kestrineSetScope", [&state] (const auto& arguments)
                            {
                                state.scope.apply (arguments);
                                return state.scope.describe (state.processor.getSampleRate());
                            });
        table.defineAnswer ("kestrineResetStats", [&state] (const auto&)
                            {
                                // The engine restarts loudness, true peak and clips at its next
                                // block; the analyser peaks go with the next spectrum frame.
                                quor_engine_reset_stats (state.processor.engine());
                                state.resetPeakRequest = true;
                                return juce::var (true);
                            }); });
}
} // namespace kestrine
