#include "plugin/editor/features/BasicFeature.h"
#include "plugin/editor/EditorState.h"
#include "plugin/processor/PluginProcessor.h"

namespace kestrine
{
void BasicFeature::defineFunctions (EditorFunctionTable& table)
{
    table.defineAnswer ("kestrineGetInfo", [this] (const auto&) { return getInfo(); });
    table.defineAnswer ("kestrineSetScope", [this] (const auto& arguments) { return setScope (arguments); });
    table.defineAnswer ("kestrineResetStats", [this] (const auto&) { return resetStats(); });
}

juce::var BasicFeature::getInfo() const
{
    auto* info = new juce::DynamicObject();
    info->setProperty ("name", productName);
    info->setProperty ("company", companyName);
    info->setProperty ("version", productVersion);
    info->setProperty ("format", juce::AudioProcessor::getWrapperTypeDescription (state.processor.wrapperType));
    info->setProperty ("host", juce::String (juce::PluginHostType().getHostDescription()));
    return juce::var (info);
}

juce::var BasicFeature::setScope (const juce::Array<juce::var>& arguments)
{
    state.scope.apply (arguments);
    return state.scope.describe (state.processor.getSampleRate());
}

juce::var BasicFeature::resetStats()
{
    // The engine restarts loudness, true peak and clips at its next block; the analyser peaks
    // go with the next spectrum frame.
    quor_engine_reset_stats (state.processor.engine());
    state.resetPeakRequest = true;
    return true;
}
} // namespace kestrine
