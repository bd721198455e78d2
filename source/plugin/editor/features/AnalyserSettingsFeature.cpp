#include "plugin/editor/features/AnalyserSettingsFeature.h"
#include "plugin/editor/EditorState.h"

namespace kestrine
{
void AnalyserSettingsFeature::defineFunctions (EditorFunctionTable& table)
{
    auto& settings = state.settings;
    table.defineAnswer ("kestrineSetAnalyser", [&settings] (const auto& args) { return settings.apply (args); });
    table.defineAnswer ("kestrineKeyCapture", [&settings] (const auto& args)
                        {
                            settings.requestKeyCapture (args);
                            return juce::var (true);
                        });
}
} // namespace kestrine
