/*
 * Builds a feature whose two page functions hand their arguments to the editor's settings object.
 */
#include "plugin/editor/EditorFeatures.h"
#include "plugin/editor/EditorState.h"

namespace kestrine
{
// The spectrum frame's settings from the page: kestrineSetAnalyser and kestrineKeyCapture.
std::unique_ptr<EditorFeature> makeAnalyserSettingsFeature (EditorState& state)
{
    // The handlers keep a reference to state.settings, not a copy, so the EditorState must outlive
    // them.
    return makeFunctionsFeature ([&settings = state.settings] (EditorFunctionTable& table)
                                 {
        table.defineAnswer ("kestrineSetAnalyser", [&settings] (const auto& args) { return settings.apply (args); });
        table.defineAnswer ("kestrineKeyCapture", [&settings] (const auto& args)
                            {
                                settings.requestKeyCapture (args);
                                return juce::var (true);
                            }); });
}
} // namespace kestrine
