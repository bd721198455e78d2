#pragma once

#include "common/TraceLog.h"
#include "live/LiveConnection.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <atomic>
#include <deque>
#include <functional>

// The program's one client of the Remote Script in Live: a worker thread with one loopback
// connection, fed by a queue of jobs. Every caller queues a job with request() and gets its
// Result later on the message thread. Held through juce::SharedResourcePointer<LiveBridge>:
// the first holder creates it, the last one destroys it.
class LiveBridge final : public juce::Thread
{
public:
    struct Result
    {
        bool ok = false;
        juce::var value;    // the reply's "result"; void unless ok
        juce::String error; // "" when ok, else a sentence for the user
        int ms = 0;         // from taking the job off the queue to the outcome
    };

    using Callback = std::function<void (const Result&)>;

    struct Job
    {
        juce::String type; // the Remote Script command
        juce::var params;  // sent as is when an object, else {}
        Callback callback; // may be empty
        int timeoutMs = 0; // the whole job, counted from leaving the queue, connect included
    };

    enum Status
    {
        disconnected = 0,
        connecting = 1,
        connected = 2
    };

    // Where the bridge keeps its files and where Live's Remote Scripts live by default.
    struct Places
    {
        juce::File productFolder;
        juce::File defaultRemoteScriptsFolder;
    };

    static constexpr int connectTimeoutMs = 1500;
    static constexpr int maxTraceLines = 300;
    static constexpr int maxQueuedJobs = 64;

    LiveBridge(); // the program's own folders
    explicit LiveBridge (const Places&);
    ~LiveBridge() override;

    // Queues a job and returns at once; the callback runs on the message thread. A read-only
    // command identical to one already waiting shares that job's answer; when the queue is
    // full the job fails at once saying Live is busy.
    void request (const juce::String& type, const juce::var& params, Callback callback, int timeoutMs);

    // The link's state for the page, keys in a fixed order; never carries the link key.
    juce::var describe() const;

    int status() const { return statusValue.load(); }
    int port() const;
    // Limited to 1024..65535. A change takes effect with the next job, which reconnects.
    void setPort (int newPort);
    // "" clears the override. A path that is not absolute (or starts with "~") is refused.
    bool setScriptFolderOverride (const juce::String& path);

    juce::File settingsFile() const;
    void saveSettings() const;
    juce::File defaultRemoteScriptsDir() const { return places.defaultRemoteScriptsFolder; }
    juce::File remoteScriptsDir() const;

    // Installs the carried script and the link key; "" on success, else the sentence to show.
    juce::String installScript() const;

    // The link's trace; a line is always one line, whatever text Live or a caller put in it.
    void addTrace (const juce::String& text) { trace.add (text); }
    juce::StringArray traceLines() const { return trace.lines(); }
    std::vector<kestrine::TraceLog::Entry> traceEntries() const { return trace.entries(); }

private:
    void run() override;
    Result exchange (const Job& job, juce::uint32 start);
    Result fail (const Job& job, juce::uint32 start, const juce::String& error);
    void succeed (const Job& job, const juce::var& value, int ms, size_t bytes);
    void dropConnection();
    bool connectIfNeeded (int portToUse);
    static void post (const Callback& callback, const Result& result);

    const Places places;
    juce::String linkKeyNote; // why the stored key was set aside, for the trace; before linkKey
    const juce::String linkKey;

    juce::CriticalSection queueLock;
    std::deque<Job> queue;
    juce::WaitableEvent wake;

    kestrine::live::LiveConnection connection; // the bridge thread's alone
    std::atomic<int> statusValue { disconnected };

    kestrine::TraceLog trace { (size_t) maxTraceLines };

    juce::CriticalSection stateLock;
    juce::String lastError;
    juce::String liveVersion, remoteVersion;
    int portNumber;
    juce::File scriptFolderOverride;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveBridge)
};
