/*
 * Registers three small page functions that are answered synchronously from the editor context and
 * its processor: product and host details, the scope settings, and a reset of the statistics.
 * Nothing is stored here; changes go straight into the context and the engine.
 */
#include "plugin/editor/features/EditorBasicFunctions.h"
#include "plugin/processor/PluginProcessor.h"

namespace kestrine
{
void EditorBasicFunctions::defineFunctions (EditorFunctionTable& table)
{
    table.defineAnswer ("kestrineGetInfo", [this] (const auto&) { return getInfo(); });
    table.defineAnswer ("kestrineSetScope", [this] (const auto& arguments) { return setScope (arguments); });
    table.defineAnswer ("kestrineResetStats", [this] (const auto&) { return resetStats(); });
}

juce::var EditorBasicFunctions::getInfo() const
{
    auto* info = new juce::DynamicObject();
    info->setProperty ("name", productName);
    info->setProperty ("company", companyName);
    info->setProperty ("version", version);
    info->setProperty ("format", juce::AudioProcessor::getWrapperTypeDescription (context.processor.wrapperType));
    info->setProperty ("host", juce::String (juce::PluginHostType().getHostDescription()));
    return juce::var (info);
}

juce::var EditorBasicFunctions::setScope (const juce::Array<juce::var>& arguments)
{
    // The answer is read back after applying and worked out for the current sample rate, so the
    // page gets the scope's own description rather than an echo of its arguments.
    context.scope.apply (arguments);
    return context.scope.describe (context.processor.getSampleRate());
}

juce::var EditorBasicFunctions::resetStats()
{
    // The engine restarts loudness, true peak and clips at its next block; the analyser peaks
    // go with the next spectrum frame.
    quor_engine_reset_stats (context.processor.engine);
    // Only raises a request; the peaks are still there when this function answers.
    context.resetPeakRequest = true;
    return true;
}
} // namespace kestrine
