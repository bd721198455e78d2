// The bridge against the real Remote Script, installed by the bridge and loaded by the fake Live
// (tests/live/fakelive) in a Python child process on a free loopback port.
#include "BridgeTestSupport.h"
#include "FakeLiveProcess.h"
#include "live/LiveProtocol.h"

#include <algorithm>
#include <atomic>
#include <thread>

using livetest::Answers;

namespace
{
// Another program on the computer holding connections to the script without the key: it
// drips a blank every 300 ms or sits silent, and connects again as soon as it is closed.
struct Nuisance
{
    Nuisance (int port, bool drip)
        : thread ([this, port, drip]
                  {
        while (! stop)
        {
            juce::StreamingSocket socket;
            if (! socket.connect ("127.0.0.1", port, 200))
            {
                juce::Thread::sleep (1);
                continue;
            }
            ++connections;
            while (! stop)
            {
                const auto ready = socket.waitUntilReady (true, 300);
                char bytes[256];
                if (ready < 0 || (ready > 0 && socket.read (bytes, (int) sizeof (bytes), false) <= 0))
                    break;
                if (ready == 0 && drip && socket.write (" ", 1) != 1)
                    break;
            }
        } })
    {
    }

    ~Nuisance()
    {
        stop = true;
        thread.join();
    }

    std::atomic<bool> stop { false };
    std::atomic<int> connections { 0 };
    std::thread thread; // last, so it starts once the flags exist
};

const juce::File liveTests = juce::File (KESTRINE_SOURCE_DIR).getChildFile ("tests/live");

struct BridgeEndToEnd : ::testing::Test
{
    livetest::TempFolder temp;
    Answers answers;
    int port = livetest::freePort();
    std::unique_ptr<LiveBridge> bridge;
    std::unique_ptr<livetest::FakeLiveProcess> live;

    void SetUp() override
    {
        ASSERT_TRUE (juce::File ("/usr/bin/python3").existsAsFile());
        bridge = std::make_unique<LiveBridge> (livetest::placesIn (temp.folder));
        bridge->setPort (port);
        ASSERT_EQ (bridge->installScript(), "");
        live = std::make_unique<livetest::FakeLiveProcess> (liveTests, bridge->remoteScriptsDir().getChildFile ("KestrineLive"),
                                                            temp.folder.getChildFile ("control"), port);
        ASSERT_TRUE (live->waitUntilReady()) << "the fake Live did not start";
    }

    void TearDown() override
    {
        bridge.reset();
        live.reset();
        livetest::pumpFor (20);
    }

    LiveBridge::Result ask (const juce::String& type, const juce::var& params = {})
    {
        const auto count = answers.size();
        bridge->request (type, params, answers.next(), 10000);
        EXPECT_TRUE (answers.waitFor (count + 1, 12000));
        return answers[count];
    }
};

// The bridge lets one answer serve identical queued jobs only for commands that read: the
// script's own table says which those are.
TEST_F (BridgeEndToEnd, OnlyCommandsTheScriptDeclaresAsReadingAreTreatedAsReadOnly)
{
    const auto commands = live->commands();
    ASSERT_TRUE (commands.isArray() && commands.size() > 0) << juce::JSON::toString (commands);
    for (const auto& command : *commands.getArray())
    {
        const auto type = command[0].toString();
        const auto effect = command[1].toString();
        EXPECT_EQ (kestrine::live::isReadOnlyCommand (type), effect == "read" || effect == "link") << type << ": " << effect;
    }
}

TEST_F (BridgeEndToEnd, HelloSessionInfoAndTracksAnswer)
{
    const auto hello = ask ("hello");
    ASSERT_TRUE (hello.ok) << hello.error;
    EXPECT_EQ (hello.value["bridge"].toString(), "KestrineLive");
    EXPECT_EQ (hello.value["version"].toString(), livetest::sourceScriptVersion());
    EXPECT_EQ ((int) hello.value["port"], port);

    const auto status = bridge->describe();
    EXPECT_EQ (status["remoteVersion"].toString(), livetest::sourceScriptVersion());
    EXPECT_EQ (status["liveVersion"].toString(), hello.value["live_version"].toString());
    EXPECT_EQ (status["status"].toString(), "connected");

    const auto session = ask ("get_session_info");
    ASSERT_TRUE (session.ok) << session.error;
    EXPECT_TRUE (session.value.hasProperty ("tempo"));
    EXPECT_GT ((int) session.value["track_count"], 0);

    const auto tracks = ask ("get_tracks");
    ASSERT_TRUE (tracks.ok) << tracks.error;
    ASSERT_TRUE (tracks.value["tracks"].isArray());
    EXPECT_EQ (tracks.value["tracks"].size(), (int) session.value["track_count"]);
    EXPECT_EQ ((int) tracks.value["master"]["index"], -1);

    // An error reply from the script keeps the connection.
    const auto unknown = ask ("get_clip_slots");
    EXPECT_FALSE (unknown.ok);
    EXPECT_EQ (unknown.error, "Unknown command: get_clip_slots");
    EXPECT_EQ (bridge->status(), LiveBridge::connected);
    EXPECT_TRUE (ask ("ping").ok);
}

TEST_F (BridgeEndToEnd, NextPingSucceedsAfterTheSurfaceRestarts)
{
    ASSERT_TRUE (ask ("ping").ok);
    ASSERT_EQ (bridge->status(), LiveBridge::connected);

    ASSERT_TRUE (live->restartSurface());
    livetest::pumpFor (100);

    const auto ping = ask ("ping");
    EXPECT_TRUE (ping.ok) << ping.error;
    EXPECT_TRUE ((bool) ping.value["pong"]);
}

// Four other programs with the key hold every seat the script has: the bridge says so, and
// gets a seat once one of them lets go.
TEST_F (BridgeEndToEnd, EverySeatTakenIsReportedAndAFreedSeatIsTaken)
{
    Answers othersAnswers; // outlives the bridges that answer into it
    std::vector<std::unique_ptr<LiveBridge>> others;
    for (int i = 0; i < 4; ++i)
    {
        others.push_back (std::make_unique<LiveBridge> (livetest::placesIn (temp.folder)));
        others.back()->setPort (port);
        others.back()->request ("ping", {}, othersAnswers.next(), 10000);
    }
    ASSERT_TRUE (othersAnswers.waitFor (4, 30000));
    for (size_t i = 0; i < 4; ++i)
        ASSERT_TRUE (othersAnswers[i].ok) << othersAnswers[i].error;

    const auto noSeat = "Live's script has no free connection: another program on this computer holds it.";
    const auto refused = ask ("hello");
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.error, noSeat);
    EXPECT_EQ (bridge->status(), LiveBridge::disconnected);
    EXPECT_EQ (bridge->describe()["lastError"].toString(), noSeat);

    // The script frees the seat once it sees that connection close; the wait is a fail-safe.
    others.pop_back();
    EXPECT_TRUE (livetest::pumpUntil ([&]
                                      { return ask ("hello").ok; },
                                      60000));
    EXPECT_EQ (bridge->status(), LiveBridge::connected);
    EXPECT_EQ (bridge->describe()["lastError"].toString(), "");
    others.clear();
}

// Live starting again while other programs wait to take every connection they can: the
// bridge's next job still gets a seat, and keeps it.
TEST_F (BridgeEndToEnd, ConnectionsWithoutTheKeyDoNotKeepTheBridgeOutAfterLiveRestarts)
{
    ASSERT_TRUE (ask ("ping").ok);
    std::vector<std::unique_ptr<Nuisance>> nuisances;
    for (int i = 0; i < 8; ++i)
        nuisances.push_back (std::make_unique<Nuisance> (port, i < 4));
    ASSERT_TRUE (livetest::pumpUntil ([&]
                                      { return std::all_of (nuisances.begin(), nuisances.end(), [] (const auto& n)
                                                            { return n->connections > 0; }); },
                                      20000));

    ASSERT_TRUE (live->restartSurface());
    for (int i = 0; i < 4; ++i)
    {
        const auto hello = ask ("hello");
        EXPECT_TRUE (hello.ok) << hello.error;
    }
    EXPECT_EQ (bridge->status(), LiveBridge::connected);
    nuisances.clear();
}

TEST_F (BridgeEndToEnd, ABridgeWithAnotherKeyIsRefused)
{
    const auto before = ask ("get_tracks");
    ASSERT_TRUE (before.ok) << before.error;
    const auto tracksBefore = juce::JSON::toString (before.value);

    livetest::TempFolder elsewhere;
    Answers refused;
    {
        LiveBridge stranger (livetest::placesIn (elsewhere.folder));
        stranger.setPort (port);
        stranger.request ("set_track_mute", {}, refused.next(), 5000);
        ASSERT_TRUE (refused.waitFor (1, 7000));
    }
    EXPECT_FALSE (refused[0].ok);
    EXPECT_EQ (refused[0].error, "The link key does not match. Install the script again from Kestrine, then try again.");

    // The set is untouched and the rightful bridge still works.
    const auto after = ask ("get_tracks");
    ASSERT_TRUE (after.ok) << after.error;
    EXPECT_EQ (juce::JSON::toString (after.value), tracksBefore);
}
}
