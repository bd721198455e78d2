// The real Remote Script in the fake Live (tests/live/fakelive), run by fake_live_runner.py in a
// Python child process on a loopback port, for tests that drive it through the program's bridge.
#pragma once

#include "BridgeTestSupport.h"

namespace livetest
{
class FakeLiveProcess
{
public:
    // Starts the fake Live; it loads the script from the folder once the file is there.
    FakeLiveProcess (const juce::File& testsFolder, const juce::File& scriptFolder, const juce::File& controlFolder,
                     int port, const juce::String& fixture = "studio")
        : control (controlFolder)
    {
        control.createDirectory();
        started = process.start (juce::StringArray { "/usr/bin/python3", testsFolder.getChildFile ("fake_live_runner.py").getFullPathName(),
                                                     testsFolder.getFullPathName(), scriptFolder.getFullPathName(), fixture,
                                                     control.getFullPathName(), juce::String (port) },
                                 0);
    }

    ~FakeLiveProcess()
    {
        control.getChildFile ("quit").create();
        if (! process.waitForProcessToFinish (5000))
            process.kill();
    }

    bool isRunning() { return started && process.isRunning(); }

    // The script listens.
    bool waitUntilReady (int timeoutMs = 15000) { return started && waitForFile ("ready", timeoutMs); }

    // The script's own command table, as the runner wrote it when the script started: each
    // command's type and what it declares it does to Live.
    juce::var commands() const { return juce::JSON::parse (control.getChildFile ("commands")); }

    bool restartSurface()
    {
        control.getChildFile ("restarted").deleteFile();
        control.getChildFile ("restart").create();
        return waitForFile ("restarted", 10000);
    }

    // From now on the named tracks' meters follow their roles ("rise", "fall", "mute"), timed
    // from t0 in seconds since the epoch.
    void scheduleMeters (double t0, const juce::StringPairArray& roles)
    {
        auto* tracks = new juce::DynamicObject();
        for (const auto& name : roles.getAllKeys())
            tracks->setProperty (name, roles[name]);
        auto* schedule = new juce::DynamicObject();
        schedule->setProperty ("t0", t0);
        schedule->setProperty ("tracks", juce::var (tracks));
        // Written beside and moved in, so the runner never reads half a file.
        const auto part = control.getChildFile ("schedule.part");
        part.replaceWithText (juce::JSON::toString (juce::var (schedule)));
        part.moveFileTo (control.getChildFile ("schedule"));
    }

    // From now on every device parameter write keeps Live's main thread busy this long.
    bool slowParameterWrites (double seconds)
    {
        control.getChildFile ("parameter_write_s.set").deleteFile();
        const auto part = control.getChildFile ("parameter_write_s.part");
        part.replaceWithText (juce::String (seconds));
        part.moveFileTo (control.getChildFile ("parameter_write_s"));
        return waitForFile ("parameter_write_s.set", 5000);
    }

    // The level a "rise" track shows at a moment, the same ramp the runner plays.
    static float risingLevel (double t0, double now) { return (float) juce::jlimit (0.05, 0.95, 0.05 + 0.1 * (now - t0)); }

    static double nowSeconds() { return (double) juce::Time::currentTimeMillis() / 1000.0; }

private:
    bool waitForFile (const char* name, int timeoutMs)
    {
        return pumpUntil ([&]
                          { return control.getChildFile (name).exists() || ! process.isRunning(); },
                          timeoutMs)
               && control.getChildFile (name).exists();
    }

    juce::File control;
    juce::ChildProcess process;
    bool started = false;
};
}
