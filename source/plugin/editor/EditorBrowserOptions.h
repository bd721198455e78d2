#pragma once

#include "plugin/editor/EditorFunctionTable.h"
#include "plugin/editor/EditorRelays.h"

namespace kestrine
{
// The web view's options: native integration, the page kept loaded while hidden, the main
// relays, the version the page reads as `kestrineVersion` before it loads, every native function, the page's files as the only resources, and
// the listen and trouble relays last.
class FrameMailbox;
class FrameSocket;

// The page's files, the frames waiting in the mailbox and where the frame socket listens (when
// they are given) are its resources.
juce::WebBrowserComponent::Options makeEditorBrowserOptions (const EditorRelays&, const EditorFunctionTable&,
                                                             FrameMailbox* frames = nullptr, const FrameSocket* socket = nullptr);
}
