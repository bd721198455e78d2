// The bridge against a scripted loopback server: framing, every failure and what happens to
// the connection after it, reconnecting, the queue's limits and shutting down.
#include "BridgeTestSupport.h"
#include "MockLive.h"
#include "live/LinkKey.h"
#include "live/LiveProtocol.h"

#include <csignal>
#include <regex>

using livetest::Answers;
using livetest::MockLive;

namespace
{
// Points a bridge at a port on loopback, queues jobs and checks the answers collected in an
// Answers list, along with the bridge's status, last error and trace. A test waits on that list
// before reading an entry, since answers arrive later than the request call. Where a mock server
// is used, its lambda decides each reply on the server's own thread, and its counters show whether
// a connection was kept, dropped or made anew. The StuckLive fixture leaves one job unanswered so
// that later ones pile up in the queue. The closing tests need no server: they look at the trace's
// limit and the signal set-up.
constexpr const char* timedOutText =
    "Live did not answer in time. A dialog open in Live blocks its scripts; close it and try again.";

// Holds what must outlive a test's own bridge and server. Locals of a test body are destroyed
// before these members, and tests declare the server ahead of the bridge so that the bridge goes
// first.
struct BridgeExchange : ::testing::Test
{
    livetest::TempFolder temp;
    Answers answers; // declared before the bridge, so it outlives every answer the bridge posts

    // Returns an owning pointer so that a test can close the bridge midway with reset(). Bridges
    // made in one test share the same folder, and so the same places on disk.
    std::unique_ptr<LiveBridge> makeBridge (int port)
    {
        auto bridge = std::make_unique<LiveBridge> (livetest::placesIn (temp.folder));
        bridge->setPort (port);
        return bridge;
    }
};

// The first two pieces both end in '}' although the outer object is still open, and the second
// also has a brace inside a string. A reader that took a final brace for the end would answer too
// soon; the last piece adds trailing blanks and a line end.
TEST_F (BridgeExchange, ReplyInPiecesWithAnInnerBraceAtAPieceEndGivesOneResult)
{
    MockLive live ([] (const juce::var&)
                   {
        MockLive::Answer a;
        a.pieces = { R"({"status": "success", "result": {"inner": {"x": 1})",
                     R"(, "tail": "}"})",
                     "}  \r\n" };
        return a; });
    auto bridge = makeBridge (live.port());

    bridge->request ("get_tracks", {}, answers.next(), 5000);
    ASSERT_TRUE (answers.waitFor (1));
    // Time for a second answer to turn up, were the trailing blanks or a later piece taken for
    // another reply.
    livetest::pumpFor (100);

    ASSERT_EQ (answers.size(), 1u);
    EXPECT_TRUE (answers[0].ok) << answers[0].error;
    EXPECT_EQ (answers[0].error, "");
    EXPECT_EQ ((int) answers[0].value["inner"]["x"], 1);
    EXPECT_EQ (answers[0].value["tail"].toString(), "}");
    // Three pieces have two pauses of 60 ms between them, 120 ms in all; 10 ms are allowed for
    // timer rounding, so the limit is 110.
    EXPECT_GE (answers[0].ms, 2 * 60 - 10); // it waited for the last piece
    EXPECT_TRUE (answers.entries[0].onMessageThread);
    EXPECT_EQ (bridge->status(), LiveBridge::connected);
}

TEST_F (BridgeExchange, RequestIsOneObjectOnOneLineWithTypeParamsAndKey)
{
    MockLive live ([] (const juce::var&)
                   { return MockLive::pong(); });
    auto bridge = makeBridge (live.port());

    auto* params = new juce::DynamicObject();
    params->setProperty ("track_index", 2);
    // A raw line feed and a two-byte character: both have to be escaped for the request to stay on
    // one ASCII line, and the parsed name must still equal this one.
    const auto name = juce::String (juce::CharPointer_UTF8 ("Bass \xc3\xa9\n2"));
    params->setProperty ("name", name);
    bridge->request ("set_track_name", juce::var (params), answers.next(), 5000);
    // Params that are not an object are sent as an empty object, which the last two checks of this
    // test confirm.
    bridge->request ("ping", juce::var ("not an object"), answers.next(), 5000);
    ASSERT_TRUE (answers.waitFor (2));

    // The bridge keeps its key in this file under the test's folder; the same text must appear in
    // the request's "key".
    const auto key = temp.folder.getChildFile ("product").getChildFile ("link.key").loadFileAsString().trim();
    ASSERT_TRUE (kestrine::live::isUsableLinkKey (key));

    const auto raw = live.rawRequests();
    const auto parsed = live.requests();
    ASSERT_EQ (raw.size(), 2u);
    for (const auto& text : raw)
    {
        // The text is checked as it came off the wire, since parsing would hide whether the line
        // feed was escaped or sent raw.
        EXPECT_EQ (text.find ('\n'), std::string::npos) << text;
        for (auto c : text)
            EXPECT_LT ((unsigned char) c, 0x80) << "non-ASCII byte in " << text;
    }
    EXPECT_EQ (parsed[0]["type"].toString(), "set_track_name");
    EXPECT_EQ ((int) parsed[0]["params"]["track_index"], 2);
    EXPECT_EQ (parsed[0]["params"]["name"].toString(), name);
    EXPECT_EQ (parsed[0]["key"].toString(), key);
    EXPECT_TRUE (parsed[1]["params"].getDynamicObject() != nullptr);
    EXPECT_EQ (parsed[1]["params"].getDynamicObject()->getProperties().size(), 0);
}

TEST_F (BridgeExchange, ReplyThatIsNotAnObjectOrAnErrorKeepsTheConnection)
{
    struct Case
    {
        const char* reply;
        const char* error;
    };
    // An empty message is passed on as it is, while a missing one gets the general sentence. Any
    // status here other than "success", or none at all, counts as an error, even with a result
    // beside it.
    const Case cases[] = {
        { "[1]", "Live sent something that is not a reply object." },
        { R"({"status": "error", "message": ""})", "" },
        { R"({"status": "error"})", "Live reported an error." },
        { R"({"status": "error", "message": "Track 9 does not exist"})", "Track 9 does not exist" },
        { R"({"status": "failed", "result": 1})", "Live reported an error." },
        { R"({"result": 1})", "Live reported an error." },
    };

    size_t next = 0;
    // The index moves on by one per request, on the server's thread only. Once the cases are used
    // up, the server answers with a pong for the closing ping.
    MockLive live ([&] (const juce::var&)
                   { return next < std::size (cases) ? MockLive::reply (cases[next++].reply) : MockLive::pong(); });
    auto bridge = makeBridge (live.port());

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        bridge->request ("get_track_meters", {}, answers.next(), 5000);
        ASSERT_TRUE (answers.waitFor (i + 1));
        EXPECT_FALSE (answers[i].ok) << cases[i].reply;
        EXPECT_EQ (answers[i].error, cases[i].error) << cases[i].reply;
        EXPECT_TRUE (answers[i].value.isVoid());
        EXPECT_EQ (bridge->status(), LiveBridge::connected);
        // The last error follows each job, so the case with an empty message leaves it empty, and
        // the next case fills it again.
        EXPECT_EQ (bridge->describe()["lastError"].toString(), cases[i].error);
    }
    // One connection for all six cases: a reply that arrived whole leaves the stream ready for the
    // next request, even when it reports an error.
    EXPECT_EQ (live.connections(), 1);

    bridge->request ("ping", {}, answers.next(), 5000);
    ASSERT_TRUE (answers.waitFor (std::size (cases) + 1));
    EXPECT_TRUE (answers[std::size (cases)].ok);
    // A success wipes the error left by the last case.
    EXPECT_EQ (bridge->describe()["lastError"].toString(), "");
    EXPECT_EQ (live.connections(), 1);
}

TEST_F (BridgeExchange, NoListenerGivesTheNotAnsweringTextQuickly)
{
    // The test depends on nothing listening here, so that the connection is refused rather than
    // left unanswered.
    const auto port = livetest::freePort();
    ASSERT_GT (port, 0);
    auto bridge = makeBridge (port);

    // The job's own time-out is a minute: an answer well before it came from the refused connect.
    bridge->request ("hello", {}, answers.next(), 60000);
    ASSERT_TRUE (answers.waitFor (1, 30000));

    EXPECT_FALSE (answers[0].ok);
    EXPECT_EQ (answers[0].error, "Live is not answering on port " + juce::String (port)
                                     + ". Is Live open with KestrineLive selected as a Control Surface?");
    EXPECT_LT (answers[0].ms, 30000);
    EXPECT_EQ (bridge->status(), LiveBridge::disconnected);
    EXPECT_EQ (bridge->describe()["status"].toString(), "disconnected");
    // The failure is both given to the caller and kept for describe(), in the same words.
    EXPECT_EQ (bridge->describe()["lastError"].toString(), answers[0].error);
}

TEST_F (BridgeExchange, SilentLiveTimesOutOnTimeAndTheSocketIsClosed)
{
    MockLive live ([] (const juce::var&)
                   { MockLive::Answer a; a.silent = true; return a; });
    auto bridge = makeBridge (live.port());

    // Taken before the request is queued, so the measured time covers the queue, the connect and
    // the wait for a reply.
    const auto before = juce::Time::getMillisecondCounter();
    bridge->request ("get_session_info", {}, answers.next(), 1000);
    ASSERT_TRUE (answers.waitFor (1, 20000));

    // Never early; late only by what a loaded machine takes to schedule the answer.
    const auto took = answers.entries[0].arrivedAt - before;
    EXPECT_FALSE (answers[0].ok);
    EXPECT_EQ (answers[0].error, timedOutText);
    // With a time-out of 1000 ms, the answer may arrive between 1000 and 6000 ms after the
    // request.
    EXPECT_GE (took, 1000u);
    EXPECT_LE (took, 6000u);
    EXPECT_GE (answers[0].ms, 1000);
    EXPECT_EQ (bridge->status(), LiveBridge::disconnected);
    // Closing the socket keeps a late reply from being read as the answer to the next job. The
    // server notices the close on its own thread, hence the wait instead of a direct check.
    EXPECT_TRUE (livetest::pumpUntil ([&]
                                      { return live.closedByClient() == 1; },
                                      20000));
}

TEST_F (BridgeExchange, ConnectionDroppedByLiveFailsAndTheNextJobConnectsAgain)
{
    int served = 0;
    MockLive live ([&] (const juce::var&)
                   {
        MockLive::Answer a;
        // The first request gets no pieces, only a close; later ones get a pong. Had the bridge
        // quietly sent the first ping again, that job would have succeeded, so its failure shows
        // that it was not repeated.
        if (served++ == 0)
            a.closeAfter = true; // no reply at all
        else
            a.pieces = { R"({"status": "success", "result": {"pong": true}})" };
        return a; });
    auto bridge = makeBridge (live.port());

    bridge->request ("ping", {}, answers.next(), 5000);
    ASSERT_TRUE (answers.waitFor (1));
    EXPECT_FALSE (answers[0].ok);
    EXPECT_EQ (answers[0].error, "Live closed the connection.");
    EXPECT_EQ (bridge->status(), LiveBridge::disconnected);

    bridge->request ("ping", {}, answers.next(), 5000);
    ASSERT_TRUE (answers.waitFor (2));
    EXPECT_TRUE (answers[1].ok) << answers[1].error;
    // One connection for the failed job and one for the next.
    EXPECT_EQ (live.connections(), 2);
}

TEST_F (BridgeExchange, LiveClosingAnIdleConnectionDoesNotFailTheNextJob)
{
    // Live restarting closes the bridge's connection between two jobs.
    MockLive live ([] (const juce::var&)
                   {
        // The reply is complete before the close, so each job succeeds and the bridge is left
        // holding a dead connection. The next job has to notice that and connect again instead of
        // failing.
        auto a = MockLive::pong();
        a.closeAfter = true;
        return a; });
    auto bridge = makeBridge (live.port());

    for (size_t i = 0; i < 3; ++i)
    {
        bridge->request ("ping", {}, answers.next(), 5000);
        ASSERT_TRUE (answers.waitFor (i + 1));
        EXPECT_TRUE (answers[i].ok) << answers[i].error;
        // The server raises this count after closing its socket. Without the wait, a job could be
        // sent while the old connection was still open, and the test would then be about a close
        // in mid-job.
        ASSERT_TRUE (livetest::pumpUntil ([&]
                                          { return live.connectionsEnded() == (int) i + 1; },
                                          20000))
            << "Live's close must have happened before the next job";
    }
    // Three jobs, each on a connection of its own.
    EXPECT_EQ (live.connections(), 3);
}

TEST_F (BridgeExchange, LiveStartingAgainOnTheSamePortIsReachedByTheNextJob)
{
    auto live = std::make_unique<MockLive> ([] (const juce::var&)
                                            { return MockLive::pong(); });
    // Kept in a variable because the server that reported it is destroyed before the port is used
    // again.
    const auto port = live->port();
    auto bridge = makeBridge (port);

    bridge->request ("ping", {}, answers.next(), 5000);
    ASSERT_TRUE (answers.waitFor (1));
    ASSERT_TRUE (answers[0].ok);

    // The old server has to give up the port before the new one can bind it, so it is destroyed
    // first rather than replaced by assignment.
    live.reset();
    live = std::make_unique<MockLive> ([] (const juce::var&)
                                       { return MockLive::pong(); },
                                       port);
    // Stops here if the port could not be bound again, since the second ping would then fail for a
    // reason that has nothing to do with the bridge.
    ASSERT_TRUE (live->isListening());
    livetest::pumpFor (50);

    bridge->request ("ping", {}, answers.next(), 5000);
    ASSERT_TRUE (answers.waitFor (2));
    EXPECT_TRUE (answers[1].ok) << answers[1].error;
}

TEST_F (BridgeExchange, ChangingThePortMovesTheNextJobToTheNewPort)
{
    MockLive first ([] (const juce::var&)
                    { return MockLive::pong(); });
    MockLive second ([] (const juce::var&)
                     { return MockLive::pong(); });
    auto bridge = makeBridge (first.port());

    bridge->request ("ping", {}, answers.next(), 5000);
    ASSERT_TRUE (answers.waitFor (1));
    ASSERT_TRUE (answers[0].ok);

    // Set while the bridge still has an open connection to the first server. The next job must not
    // reuse it.
    bridge->setPort (second.port());
    bridge->request ("ping", {}, answers.next(), 5000);
    ASSERT_TRUE (answers.waitFor (2));
    EXPECT_TRUE (answers[1].ok);
    EXPECT_EQ (first.requests().size(), 1u);
    EXPECT_EQ (second.requests().size(), 1u);
    // The old connection is closed, not just left idle; the server sees that a little later on its
    // own thread.
    EXPECT_TRUE (livetest::pumpUntil ([&]
                                      { return first.closedByClient() == 1; },
                                      20000));
    EXPECT_EQ ((int) bridge->describe()["port"], second.port());

    // Setting the same port again keeps the connection.
    bridge->setPort (second.port());
    bridge->request ("ping", {}, answers.next(), 5000);
    ASSERT_TRUE (answers.waitFor (3));
    // Two jobs have reached this server by now, both on one connection.
    EXPECT_EQ (second.connections(), 1);
}

// Live stuck on the first job; what arrives meanwhile waits in the queue.
struct StuckLive : BridgeExchange
{
    // Silence goes to the type "stuck" alone, and the pieces filled in for it are ignored. Any
    // other type is echoed: "get_tracks" gives {"status": "success", "result": {"echo":
    // "get_tracks"}}.
    MockLive live { [] (const juce::var& request)
                    {
                        MockLive::Answer a;
                        a.silent = request["type"].toString() == "stuck";
                        a.pieces = { R"({"status": "success", "result": {"echo": ")"
                                     + request["type"].toString().toStdString() + "\"}}" };
                        return a;
                    } };

    // Returns once the server has recorded the request, so the stuck job is in flight and no
    // longer in the queue. Whatever a test adds next waits behind it until the time-out passes or
    // the bridge closes. Its answer carries label 0.
    std::unique_ptr<LiveBridge> bridgeStuckOnAJob (int timeoutMs)
    {
        auto bridge = makeBridge (live.port());
        bridge->request ("stuck", {}, answers.labelled (0), timeoutMs);
        livetest::pumpUntil ([&]
                             { return live.requests().size() == 1; },
                             20000);
        return bridge;
    }
};

TEST_F (StuckLive, IdenticalReadOnlyJobsShareOneAnswerWhileChangesAllRun)
{
    // Long enough that every job below is queued behind the stuck one on a loaded machine.
    auto bridge = bridgeStuckOnAJob (3000);

    auto* trackOne = new juce::DynamicObject();
    trackOne->setProperty ("track_index", 1);
    // One value shared by four jobs, so that their params are the same and only the type decides
    // whether they may share an answer.
    const juce::var one (trackOne);

    // Jobs 1, 2 and 4 are the same read and go out as one request. Job 4 was asked for after job 3
    // yet is answered before it, because it joins the request that job 1 started.
    bridge->request ("get_tracks", {}, answers.labelled (1), 5000);
    bridge->request ("get_tracks", {}, answers.labelled (2), 5000);
    bridge->request ("get_track_meters", one, answers.labelled (3), 5000);
    bridge->request ("get_tracks", {}, answers.labelled (4), 5000);
    // A job without a callback joins job 3's request and adds no answer, so seven are expected:
    // the stuck job and labels 1 to 6.
    bridge->request ("get_track_meters", one, nullptr, 5000);
    // Two equal changes are both sent, since running a change twice need not be the same as
    // running it once.
    bridge->request ("set_track_mute", one, answers.labelled (5), 5000);
    bridge->request ("set_track_mute", one, answers.labelled (6), 5000);

    ASSERT_TRUE (answers.waitFor (7, 30000));
    EXPECT_EQ (answers[0].error, timedOutText);

    std::vector<juce::String> sent;
    // Eight requests were made and five were sent: the stuck job, one for each of the two reads,
    // and both changes.
    for (const auto& request : live.requests())
        sent.push_back (request["type"].toString());
    const std::vector<juce::String> expected { "stuck", "get_tracks", "get_track_meters",
                                               "set_track_mute", "set_track_mute" };
    EXPECT_EQ (sent, expected);

    for (size_t i = 1; i < answers.size(); ++i)
        EXPECT_TRUE (answers[i].ok) << answers[i].error;
    // Shared answers arrive together, in the order the jobs were first asked for.
    EXPECT_EQ (answers.labels, (std::vector<int> { 0, 1, 2, 4, 3, 5, 6 }));
}

TEST_F (StuckLive, FullQueueRefusesAtOnceSayingLiveIsBusy)
{
    // Every job waits a minute: the first answer, the refusal, comes long before any time-out.
    auto bridge = bridgeStuckOnAJob (60000);

    // A different track_index makes each read distinct, so none can share another's answer and
    // each takes a place in the queue.
    for (int i = 0; i < LiveBridge::maxQueuedJobs; ++i)
    {
        auto* params = new juce::DynamicObject();
        params->setProperty ("track_index", i);
        bridge->request ("get_track_meters", juce::var (params), answers.labelled (1 + i), 60000);
    }
    // One job more than the queue holds. Its label of -1 tells the refusal apart from the waiting
    // jobs, whose labels start at 1.
    bridge->request ("set_song_time", {}, answers.labelled (-1), 60000);

    ASSERT_TRUE (answers.waitFor (1, 30000));
    EXPECT_EQ (answers.labels[0], -1);
    EXPECT_FALSE (answers[0].ok);
    EXPECT_EQ (answers[0].error, "Live is busy: too many requests are already waiting for it. Try again in a moment.");
    // The job never waited or ran, so its time is 0, and the trace line says the same.
    EXPECT_EQ (answers[0].ms, 0);
    EXPECT_TRUE (bridge->traceLines()[bridge->traceLines().size() - 1].endsWith (
        "set_song_time failed after 0 ms: " + answers[0].error));

    // Closing answers everything still waiting: the full queue, plus the stuck job and the refusal
    // already received, makes maxQueuedJobs + 2.
    bridge.reset();
    ASSERT_TRUE (answers.waitFor ((size_t) LiveBridge::maxQueuedJobs + 2));
}

TEST_F (StuckLive, ClosingAnswersTheJobInFlightAndEveryQueuedJobInOrder)
{
    auto bridge = bridgeStuckOnAJob (20000);
    // A read sits between two changes, so the check on labels also shows that closing keeps the
    // order of asking and does not group by kind.
    bridge->request ("set_track_mute", {}, answers.labelled (1), 20000);
    bridge->request ("get_tracks", {}, answers.labelled (2), 20000);
    bridge->request ("set_track_solo", {}, answers.labelled (3), 20000);

    // Closing answers at once: a job that waited for its 20 s time-out would say so, not "Bridge closed".
    bridge.reset();
    ASSERT_TRUE (answers.waitFor (4, 15000));

    // The job in flight comes first, then the queue from its oldest job on.
    EXPECT_EQ (answers.labels, (std::vector<int> { 0, 1, 2, 3 }));
    for (const auto& entry : answers.entries)
    {
        EXPECT_FALSE (entry.result.ok);
        EXPECT_EQ (entry.result.error, "Bridge closed");
        // Zero even for the job in flight, which had already been sent and was waiting for its
        // reply.
        EXPECT_EQ (entry.result.ms, 0);
        EXPECT_TRUE (entry.result.value.isVoid());
        EXPECT_TRUE (entry.onMessageThread);
    }
    EXPECT_EQ (live.requests().size(), 1u); // nothing queued was sent
}

TEST_F (BridgeExchange, HelloRecordsVersionsAndTraceNamesEachOutcome)
{
    // Kept apart from the reply because its length is needed again for the byte count in the
    // trace.
    const std::string hello =
        R"({"status": "success", "result": {"bridge": "KestrineLive", "version": "0.11.0", "port": 1, "live_version": "12.1.5"}})";
    int served = 0;
    MockLive live ([&] (const juce::var&)
                   {
        ++served;
        // The line end is part of the reply as sent, so the trace should count hello.size() + 1
        // bytes.
        if (served == 1)
            return MockLive::reply (hello + "\n");
        if (served == 2)
            return MockLive::reply (R"({"status": "error", "message": "Unknown command: get_locators"})");
        // A success whose result is a plain string: the job is fine, but there are no versions in
        // it to record.
        return MockLive::reply (R"({"status": "success", "result": "not an object"})"); });
    auto bridge = makeBridge (live.port());

    bridge->request ("hello", {}, answers.next(), 5000);
    bridge->request ("get_locators", {}, answers.next(), 5000);
    ASSERT_TRUE (answers.waitFor (2));
    // Both jobs have been answered here, so this is the second one's error; the hello before it
    // had none.
    EXPECT_EQ (bridge->describe()["lastError"].toString(), "Unknown command: get_locators");

    bridge->request ("hello", {}, answers.next(), 5000);
    ASSERT_TRUE (answers.waitFor (3));

    const auto status = bridge->describe();
    EXPECT_EQ (status["liveVersion"].toString(), "12.1.5");
    EXPECT_EQ (status["remoteVersion"].toString(), "0.11.0"); // kept: the second hello was no object
    EXPECT_EQ (status["lastError"].toString(), "");           // but it cleared the error
    EXPECT_TRUE ((bool) status["connected"]);
    EXPECT_EQ (status["status"].toString(), "connected");

    const auto lines = bridge->traceLines();
    // One line for each job, whether it succeeded or failed.
    ASSERT_EQ (lines.size(), 3);
    // The pattern is anchored at both ends, so any extra text in the line fails the test. Only the
    // clock time and the duration are left open.
    const std::regex okLine ("^\\d\\d:\\d\\d:\\d\\d hello ok in \\d+ ms \\("
                             + std::to_string (hello.size() + 1) + " bytes\\)$");
    const std::regex failedLine (R"(^\d\d:\d\d:\d\d get_locators failed after \d+ ms: Unknown command: get_locators$)");
    EXPECT_TRUE (std::regex_match (lines[0].toStdString(), okLine)) << lines[0];
    EXPECT_TRUE (std::regex_match (lines[1].toStdString(), failedLine)) << lines[1];
}

TEST_F (BridgeExchange, JobWhoseTimeIsUsedUpByConnectingIsNotSent)
{
    MockLive live ([] (const juce::var&)
                   { return MockLive::pong(); });
    auto bridge = makeBridge (live.port());

    // With a time-out of 0 there is no time left when the job's turn to be sent comes. It gets the
    // usual time-out text, and the change never reaches Live.
    bridge->request ("set_track_mute", {}, answers.next(), 0);
    ASSERT_TRUE (answers.waitFor (1));
    EXPECT_EQ (answers[0].error, timedOutText);
    EXPECT_EQ (bridge->status(), LiveBridge::disconnected);
    // Gives a request sent by mistake the time to reach the server before its list is checked.
    livetest::pumpFor (100);
    EXPECT_TRUE (live.requests().empty());
}

// Builds long replies by repetition: "ab" three times gives "ababab", and zero times gives an
// empty string. Reserving the full size first avoids growing the string again and again.
std::string repeatedText (const std::string& piece, size_t times)
{
    std::string out;
    out.reserve (piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Whatever listens on the port first is the bridge's peer: replies no script would send.
TEST_F (BridgeExchange, HostileRepliesFailTheJobAndNeverReachTheParserUnbounded)
{
    // Takes the port as an argument because each case starts its own server on a port of its own.
    const auto notTheScript = [] (int port)
    {
        return "What answers on port " + juce::String (port) + " is not Live's KestrineLive script: it sent something that is not a reply.";
    };
    struct Case
    {
        const char* what;
        std::string reply;
        bool silentAfter; // the peer then sends nothing more, so the job runs out of time
        bool scriptText;  // the error says the peer is not the script (else the given text)
        const char* error;
        // False in each case below: after a reply like these the bridge drops the connection,
        // unlike after a well-formed error reply.
        bool keepsConnection;
        int timeoutMs = 1500; // the cases that run out of time wait this long
    };
    // The closed nestings stay under a hello's limit of 262,144 bytes: the brackets take 200,000
    // and the objects 40,000 × 5 + 1 + 40,000 = 240,001. Their depth is therefore what gets them
    // refused.
    const Case cases[] = {
        { "nested brackets, closed", repeatedText ("[", 100000) + repeatedText ("]", 100000), false, false,
          "Live sent something that is not a reply object.", false },
        // Within what a hello's reply may hold, so the nesting, not the size, refuses it.
        { "nested objects, closed", repeatedText ("{\"a\":", 40000) + "1" + repeatedText ("}", 40000), false, false,
          "Live sent something that is not a reply object.", false },
        { "nested brackets, never closed", repeatedText ("[", 65535), true, true, "", false },
        { "an HTTP answer", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", true, true, "", false },
        { "invalid UTF-8", "\xff\xfe\xc3(", true, true, "", false },
        // Time enough for 16 MB to cross a busy machine: the bound, not the clock, ends it.
        { "larger than any reply", "{\"status\": \"success\", \"result\": \"" + repeatedText ("x", 16 * 1024 * 1024) + "\"}", false, false,
          "Live's reply to hello was larger than 256 KB, far more than that request needs, so it was not read.", false, 60000 },
        { "a NaN", R"({"status": "success", "result": NaN})", true, false, "Live's reply could not be read: it is not valid JSON.", false },
        { "an infinity inside", R"({"status": "success", "result": {"live_version": "12", "level": -Infinity}})", true, false,
          "Live's reply could not be read: it is not valid JSON.", false },
        { "a web page with braces", "<html><script>var a = {};</script></html>", true, true, "", false },
        { "half a reply, then nothing", "{\"status\": \"succ", true, false,
          "Live did not answer in time. A dialog open in Live blocks its scripts; close it and try again.", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Declared ahead of the bridge inside the loop, so it outlives the bridge that answers
        // into it, and each case starts with an empty list.
        Answers got;
        MockLive live ([&] (const juce::var&)
                       {
            MockLive::Answer a;
            a.pieces = { c.reply };
            return a; });
        auto bridge = makeBridge (live.port());
        bridge->request ("hello", {}, got.next(), c.timeoutMs);
        // The wait is longer than the job's own time-out, so the bridge's verdict comes first and
        // a slow machine does not look like a missing answer.
        ASSERT_TRUE (got.waitFor (1, c.timeoutMs + 20000));
        EXPECT_FALSE (got[0].ok);
        EXPECT_EQ (got[0].error, c.scriptText ? notTheScript (live.port()) : juce::String (c.error));
        EXPECT_EQ (bridge->status() == LiveBridge::connected, c.keepsConnection);
        // Nothing from a refused reply is kept. The infinity case has a live_version of "12" in
        // it, which must not show up here.
        EXPECT_EQ (bridge->describe()["liveVersion"].toString(), "");
    }
}

// Each kind of request reads a reply up to its own bound, a whole set's tracks being the
// largest, and refuses a larger one with a sentence that names it.
TEST_F (BridgeExchange, EachKindOfRequestReadsRepliesUpToItsOwnBound)
{
    struct Case
    {
        const char* type;
        size_t bound;
        const char* refusal;
    };
    const Case cases[] = {
        { "hello", 256 * 1024, "Live's reply to hello was larger than 256 KB, far more than that request needs, so it was not read." },
        { "set_track_name", 256 * 1024,
          "Live's reply to set_track_name was larger than 256 KB, far more than that request needs, so it was not read." },
        { "get_device_parameters", 1024 * 1024,
          "Live's reply to get_device_parameters was larger than 1 MB, far more than that request needs, so it was not read." },
        { "get_all_meters", 1024 * 1024,
          "Live's reply to get_all_meters was larger than 1 MB, far more than that request needs, so it was not read." },
        { "get_tracks", 4 * 1024 * 1024,
          "Live's reply to get_tracks was larger than 4 MB, far more than that request needs, so it was not read." },
        { "get_eq_audit", 4 * 1024 * 1024,
          "Live's reply to get_eq_audit was larger than 4 MB, far more than that request needs, so it was not read." },
    };
    // Characters of one to four bytes, so a limit counted in characters would differ from one
    // counted in bytes, and a reply read in chunks has to be put together before it is decoded.
    const std::string name = "B\xc3\xa4sse \xe9\x9f\xb3 \xf0\x9f\x8e\xb8 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d";
    const std::string head = R"({"status": "success", "result": {"name": ")" + name + R"(", "pad": ")";
    const std::string tail = R"("}})";
    // Pads the reply to exactly the given number of bytes. The head takes 77 and the tail 3, so
    // 262,144 bytes leave 262,064 for the padding. The size must not be below 80, or the unsigned
    // subtraction would wrap round.
    const auto replyOf = [&] (size_t size)
    { return head + std::string (size - head.size() - tail.size(), 'x') + tail; };

    for (const auto& c : cases)
    {
        // Both sides of the limit: a reply of exactly the bound is read, and one byte more is
        // refused.
        for (const auto over : { false, true })
        {
            SCOPED_TRACE (std::string (c.type) + (over ? ", one byte over" : ", at the bound"));
            const auto reply = replyOf (c.bound + (over ? 1 : 0));
            MockLive live ([&] (const juce::var&)
                           { return MockLive::reply (reply); });
            Answers got;
            auto bridge = makeBridge (live.port());
            bridge->request (c.type, {}, got.next(), 60000);
            ASSERT_TRUE (got.waitFor (1, 80000));
            if (over)
            {
                EXPECT_FALSE (got[0].ok);
                EXPECT_EQ (got[0].error, c.refusal);
                // The refused reply was not read to its end, so the connection cannot serve
                // another job and is dropped.
                EXPECT_EQ (bridge->status(), LiveBridge::disconnected);
            }
            else
            {
                ASSERT_TRUE (got[0].ok) << got[0].error;
                EXPECT_EQ (got[0].value["name"].toString(), juce::String::fromUTF8 (name.data(), (int) name.size()));
                // The padding is plain ASCII, one character to a byte, so its length shows that
                // nothing was lost on the way.
                EXPECT_EQ (got[0].value["pad"].toString().length(), (int) (c.bound - head.size() - tail.size()));
            }
        }
    }
}

TEST_F (BridgeExchange, APeersLongTextsAreCutInTheSentenceTheTraceAndTheVersions)
{
    const std::string emoji = "\xf0\x9f\x8e\xb8";
    // About 75 KB each: far longer than the cut, and within what a hello's reply may hold.
    const std::string longText = repeatedText ("\xc3\xa9t\xc3\xa9 \xe9\x9f\xb3 \xd7\xa9\xd7\x9c " + emoji + " ", 5000);
    MockLive live ([&] (const juce::var& request)
                   {
        // The long text travels by two routes: a hello's version fields, and the message of an
        // error reply.
        if (request["type"].toString() == "hello")
            return MockLive::reply ("{\"status\": \"success\", \"result\": {\"version\": \"" + longText
                                    + "\", \"live_version\": \"" + longText + "\"}}");
        return MockLive::reply ("{\"status\": \"error\", \"message\": \"" + longText + "\"}"); });
    auto bridge = makeBridge (live.port());

    bridge->request ("hello", {}, answers.next(), 5000);
    bridge->request ("get_tracks", {}, answers.next(), 5000);
    ASSERT_TRUE (answers.waitFor (2, 60000)); // megabytes through a sanitizer build take a while
    ASSERT_TRUE (answers[0].ok) << answers[0].error;
    ASSERT_FALSE (answers[1].ok);

    // Checks that a text was cut between characters: within the length limit, ending in an
    // ellipsis, the start of the original once that ellipsis is taken off, and still valid UTF-8.
    // The source mixes characters of one to four bytes, so a cut at a fixed number of bytes could
    // split one.
    const auto expectCutWhole = [&] (const juce::String& shown)
    {
        EXPECT_LE (shown.length(), kestrine::live::maxPeerTextLength);
        EXPECT_TRUE (shown.endsWith (juce::String::fromUTF8 ("\xe2\x80\xa6"))) << shown.substring (0, 40);
        EXPECT_TRUE (juce::String::fromUTF8 (longText.data(), (int) longText.size()).startsWith (shown.dropLastCharacters (1)));
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (shown.toRawUTF8(), (int) shown.getNumBytesAsUTF8()));
    };
    expectCutWhole (answers[1].error);
    const auto described = bridge->describe();
    expectCutWhole (described["lastError"].toString());
    expectCutWhole (described["liveVersion"].toString());
    expectCutWhole (described["remoteVersion"].toString());
    // A trace line may be longer than the text it quotes; 100 characters are allowed for the time,
    // the request's type and the duration.
    for (const auto& line : bridge->traceLines())
        EXPECT_LT (line.length(), kestrine::live::maxPeerTextLength + 100) << line.substring (0, 60);
    EXPECT_EQ (bridge->status(), LiveBridge::connected); // an error reply keeps the connection
}

TEST (BridgeTrace, KeepsTheNewest300LinesWithTheTimeOfDay)
{
    livetest::TempFolder temp;
    LiveBridge bridge (livetest::placesIn (temp.folder));
    for (int i = 0; i < 350; ++i)
        bridge.addTrace ("line " + juce::String (i));

    const auto lines = bridge.traceLines();
    ASSERT_EQ (lines.size(), LiveBridge::maxTraceLines);
    EXPECT_TRUE (lines[0].endsWith (" line 50"));
    EXPECT_TRUE (lines[299].endsWith (" line 349"));
    EXPECT_TRUE (std::regex_match (lines[0].toStdString(), std::regex (R"(^\d\d:\d\d:\d\d line 50$)"))) << lines[0];
}

TEST (BridgeStartUp, BrokenPipeNoLongerEndsTheProgram)
{
    livetest::TempFolder temp;
    // Writing to a socket that the peer has closed raises SIGPIPE, which by default ends the
    // process. The setting is process-wide, so it is checked once a bridge exists.
    LiveBridge bridge (livetest::placesIn (temp.folder));
    struct sigaction current
    {};
    // With no new action given, the call changes nothing and only reads the current one.
    ASSERT_EQ (::sigaction (SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ (current.sa_handler, SIG_IGN);
}
}
