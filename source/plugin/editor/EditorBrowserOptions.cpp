#include "plugin/editor/EditorBrowserOptions.h"
#include "common/ProductVersion.h"
#include "plugin/editor/WebResources.h"

namespace kestrine
{
juce::WebBrowserComponent::Options makeEditorBrowserOptions (const EditorRelays& relays, const EditorFunctionTable& functions)
{
    auto options = juce::WebBrowserComponent::Options {}
                       .withNativeIntegrationEnabled()
                       .withKeepPageLoadedWhenBrowserIsHidden();
    options = relays.addMainRelays (std::move (options));
    options = options.withInitialisationData ("kestrineVersion", juce::String (productVersion));
    options = functions.addTo (std::move (options));
    // No other origin may reach these files.
    options = options.withResourceProvider ([] (const juce::String& path) { return findWebResource (path); });
    return relays.addListenAndTroubleRelays (std::move (options));
}
} // namespace kestrine
