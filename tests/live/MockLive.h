// A scripted stand-in for the Remote Script on a loopback port: it reads one request object at a
// time and answers as the test says, in pieces, not at all, or by closing the connection.
#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace livetest
{
// Accepts loopback connections on a background thread and serves them one at a time, so a second
// client is not accepted until the first connection ends. Bytes gather in a buffer until they
// parse as JSON; the request is then recorded and handed to the test's script, whose answer goes
// back on the same connection. The script runs on the server thread, not on the test's. The test
// reads the atomic counters and takes copies of the recorded requests under the mutex.
class MockLive
{
public:
    struct Answer
    {
        std::vector<std::string> pieces; // written one at a time with a pause between
        int pauseMs = 60;
        bool silent = false;     // never answer; keep the connection open
        bool closeAfter = false; // close the connection after the pieces (Live going away)
    };

    using Script = std::function<Answer (const juce::var& request)>;

    static Answer reply (std::string text) { return Answer { { std::move (text) } }; }
    static Answer pong() { return reply (R"({"status": "success", "result": {"pong": true}})"); }

    explicit MockLive (Script scriptToUse, int port = 0) : script (std::move (scriptToUse))
    {
        // Port 0 lets the system pick a free port, which port() then reports. The listener is
        // bound before the thread starts, because serve() waits on it at once.
        listening = listener.createListener (port, "127.0.0.1");
        thread = std::thread ([this]
                              { serve(); });
    }

    ~MockLive()
    {
        // The order matters: the flag ends loops that wake every 20 ms, the join waits for them,
        // and only then is the listener they use closed.
        stopping = true;
        thread.join();
        listener.close();
    }

    bool isListening() const { return listening; }
    int port() const { return listener.getBoundPort(); }
    int connections() const { return accepted.load(); }
    // Counts reads that ended with no bytes or an error; a connection ended by closeAfter is not
    // included.
    int closedByClient() const { return clientClosed.load(); }
    int connectionsEnded() const { return ended.load(); } // closed, by either side

    std::vector<juce::var> requests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return received;
    }

    std::vector<std::string> rawRequests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return receivedText;
    }

private:
    void serve()
    {
        while (! stopping)
        {
            if (listener.waitUntilReady (true, 20) != 1)
                continue;
            std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
            if (connection == nullptr)
                continue;
            ++accepted;
            serveConnection (*connection);
            // The socket is closed before the count goes up, so a test that sees the new count
            // knows the close has happened.
            connection.reset();
            ++ended;
        }
    }

    void serveConnection (juce::StreamingSocket& connection)
    {
        std::string buffer;
        while (! stopping)
        {
            const auto ready = connection.waitUntilReady (true, 20);
            if (ready < 0)
                return;
            if (ready == 0)
                continue;

            char chunk[4096];
            const auto got = connection.read (chunk, (int) sizeof (chunk), false);
            if (got <= 0)
            {
                ++clientClosed;
                return;
            }
            buffer.append (chunk, (size_t) got);

            juce::var request;
            // A request must end in '}' to be tried at all. If that brace is an inner one, parsing
            // fails and the buffer keeps growing with the next read.
            if (buffer.back() != '}' || juce::JSON::parse (juce::String (buffer), request).failed())
                continue;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                // Recorded before the script is asked, so a request that gets a silent answer
                // still shows up in requests().
                received.push_back (request);
                receivedText.push_back (buffer);
            }
            buffer.clear();

            const auto answer = script (request);
            if (answer.silent)
                continue;
            for (size_t i = 0; i < answer.pieces.size(); ++i)
            {
                // The pause falls between pieces only: three pieces at 60 ms take at least 120 ms.
                if (i > 0)
                    juce::Thread::sleep (answer.pauseMs);
                // A socket write may take only part of a large piece; the rest follows.
                const auto& piece = answer.pieces[i];
                for (size_t at = 0; at < piece.size() && ! stopping;)
                {
                    const auto wrote = connection.write (piece.data() + at, (int) (piece.size() - at));
                    if (wrote > 0)
                        at += (size_t) wrote;
                    else if (connection.waitUntilReady (false, 100) < 0)
                        return;
                }
            }
            if (answer.closeAfter)
                return;
        }
    }

    Script script;
    juce::StreamingSocket listener;
    bool listening = false;
    std::atomic<bool> stopping { false };
    std::atomic<int> accepted { 0 }, clientClosed { 0 }, ended { 0 };
    mutable std::mutex mutex;
    std::vector<juce::var> received;
    std::vector<std::string> receivedText;
    std::thread thread;
};
}
