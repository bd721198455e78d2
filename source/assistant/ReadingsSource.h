#pragma once

#include "records/Transport.h"
#include <juce_core/juce_core.h>
#include <quor_dsp.h>
#include <functional>

namespace kestrine
{
// What the readings publisher reads of its instance, handed to it by the processor that owns
// it: the publisher never sees the processor itself. The engine outlives the publisher; the
// readers are called on the message thread and never wait for the audio thread.
struct ReadingsSource
{
    QuorEngine* engine = nullptr;
    int instanceNumber = 0;                          // the instance's id in the registry, 0 without a slot
    std::function<TransportSnapshot()> transport;    // the host transport as the last block saw it
    std::function<juce::String()> instanceName;      // read anew each time: the instance can be renamed
    std::function<void (const juce::String&)> trace; // a line for the trace; may be empty
};
} // namespace kestrine
