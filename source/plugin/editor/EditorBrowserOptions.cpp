/*
 * Assembles the web view's options and decides which source answers each resource request of the
 * page.
 */
#include "plugin/editor/EditorBrowserOptions.h"
#include "common/ProductVersion.h"
#include "plugin/editor/FrameMailbox.h"
#include "plugin/editor/FrameSocket.h"
#include "plugin/editor/WebResources.h"

namespace kestrine
{
juce::WebBrowserComponent::Options makeEditorBrowserOptions (const EditorRelays& relays, const EditorFunctionTable& functions,
                                                             FrameMailbox* frames, const FrameSocket* socket)
{
    // Each call returns a changed copy, so a result that is not assigned back is lost.
    auto options = juce::WebBrowserComponent::Options {}
                       .withNativeIntegrationEnabled()
                       .withKeepPageLoadedWhenBrowserIsHidden();
    options = relays.addMainRelays (std::move (options));
    options = options.withInitialisationData ("kestrineVersion", juce::String (productVersion));
    options = functions.addTo (std::move (options));
    // No other origin may reach these files.
    options = options.withResourceProvider ([frames, socket] (const juce::String& path)
                                            {
                                                // The first source with an answer wins: the socket's
                                                // address, then a frame from the mailbox, then the
                                                // page's files. The lambda keeps plain pointers, so
                                                // the socket and mailbox must outlive the web view
                                                // made from these options.
                                                if (socket != nullptr)
                                                    if (auto address = socket->address (path))
                                                        return address;
                                                if (frames != nullptr)
                                                    if (auto frame = frames->fetch (path))
                                                        return frame;
                                                return findWebResource (path); });
    return relays.addListenAndTroubleRelays (std::move (options));
}
} // namespace kestrine
