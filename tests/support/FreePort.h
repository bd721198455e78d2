// A loopback port for a test's own server or stand-in.
#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
// A port nothing listens on (taken from the system and let go at once).
inline int freePort()
{
    juce::StreamingSocket probe;
    if (! probe.createListener (0, "127.0.0.1"))
        return 0;
    const auto port = probe.getBoundPort();
    probe.close();
    return port;
}
} // namespace testsupport
