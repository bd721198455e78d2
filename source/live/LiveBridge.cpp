/*
 * Carries commands to the script in Live over one connection and brings each outcome back to the
 * message thread. request puts jobs in a queue; the worker in run takes them in order, and
 * exchange connects if needed, sends, and collects the reply until it is complete or the job's
 * time is up. queueLock guards the queue, stateLock the settings and the last known state, while
 * the connection is used by the worker alone. On shutdown the worker stops first, then jobs still
 * queued are answered as closed.
 */
#include "live/LiveBridge.h"
#include "live/LinkKey.h"
#include "live/LiveProtocol.h"
#include "live/LiveScript.h"
#include "live/LiveSettings.h"
#include "common/OutsideText.h"
#include "common/ProductFolders.h"

#include <optional>

using namespace kestrine::live;

namespace
{
// Unsigned subtraction stays right when the millisecond counter wraps: from 4294967290 to 10 gives
// 16.
int elapsedSince (juce::uint32 start)
{
    return (int) (juce::Time::getMillisecondCounter() - start);
}

const char* statusText (int status)
{
    switch (status)
    {
        case LiveBridge::connected: return "connected";
        case LiveBridge::connecting: return "connecting";
        default: return "disconnected";
    }
}
}

LiveBridge::LiveBridge()
    : LiveBridge (Places { kestrine::productFolder(), defaultRemoteScriptsFolder() })
{
}

LiveBridge::LiveBridge (const Places& placesToUse)
    : juce::Thread ("Kestrine Live bridge"),
      places (placesToUse),
      linkKey (loadOrCreateLinkKey (placesToUse.productFolder, &linkKeyNote)),
      portNumber (defaultPort)
{
    ignoreBrokenPipeSignal();
    if (linkKeyNote.isNotEmpty())
        addTrace (linkKeyNote);

    // The settings are read before the thread starts, so the first job already uses the stored
    // port.
    const auto settings = readLiveSettings (settingsFile(), LiveSettings {});
    {
        const juce::ScopedLock lock (stateLock);
        portNumber = settings.port;
        scriptFolderOverride = settings.scriptFolderOverride;
    }

    startThread (juce::Thread::Priority::low);
}

LiveBridge::~LiveBridge()
{
    // The exit flag is set before the wake, so an idle worker that wakes finds it and leaves the
    // loop. The worker must have ended before the queue is emptied, because it may put its current
    // job back.
    signalThreadShouldExit();
    wake.signal();
    stopThread (3000);

    std::deque<Job> left;
    {
        const juce::ScopedLock lock (queueLock);
        left.swap (queue);
    }
    for (const auto& job : left)
        post (job.callback, Result { false, {}, text::bridgeClosed, 0 });
}

void LiveBridge::request (const juce::String& type, const juce::var& params, Callback callback, int timeoutMs)
{
    auto refused = false;
    {
        const juce::ScopedLock lock (queueLock);

        // While Live is stuck the page keeps asking the same questions; one answer serves them all.
        auto shared = false;
        // Only read-only commands are merged; one that changes something must run as often as it
        // was asked. The job being run has already left the queue, so it is not matched.
        if (isReadOnlyCommand (type))
        {
            const auto wanted = paramsText (params);
            for (auto& waiting : queue)
            {
                if (waiting.type == type && paramsText (waiting.params) == wanted)
                {
                    if (callback)
                    {
                        // Both callbacks get the same Result, the earlier caller first. The
                        // waiting job keeps its own timeout; the one given with the later request
                        // is not used.
                        waiting.callback = [first = std::move (waiting.callback), second = std::move (callback)] (const Result& r)
                        {
                            if (first) first (r);
                            second (r);
                        };
                    }
                    shared = true;
                    break;
                }
            }
        }

        if (! shared)
        {
            // Merged requests add no entry, so they are accepted even when the queue is full.
            if ((int) queue.size() >= maxQueuedJobs)
                refused = true;
            else
                queue.push_back (Job { type, params, std::move (callback), timeoutMs });
        }
    }

    // Handled after queueLock is released, so the two locks are not nested. The callback is still
    // intact here, since it is moved only when a job is merged or queued.
    if (refused)
    {
        {
            const juce::ScopedLock lock (stateLock);
            lastError = text::busy;
        }
        addTrace (type + " failed after 0 ms: " + text::busy);
        post (callback, Result { false, {}, text::busy, 0 });
        return;
    }

    wake.signal();
}

void LiveBridge::run()
{
    while (! threadShouldExit())
    {
        std::optional<Job> job;
        {
            const juce::ScopedLock lock (queueLock);
            if (! queue.empty())
            {
                job = std::move (queue.front());
                queue.pop_front();
            }
        }

        if (! job)
        {
            // A signal given between the empty check and this wait is kept by the event, so a new
            // job does not sit out the 2 seconds. One signal is enough for several jobs, as the
            // loop waits only when the queue is empty.
            wake.wait (2000);
            continue;
        }

        const auto start = juce::Time::getMillisecondCounter();
        const auto result = exchange (*job, start);

        // Checked after the exchange, so a job that finishes during shutdown is also answered as
        // closed, even if its reply arrived.
        if (threadShouldExit())
        {
            // The destructor answers it, in order with the rest.
            const juce::ScopedLock lock (queueLock);
            queue.push_front (std::move (*job));
            break;
        }

        post (job->callback, result);
    }

    dropConnection();
}

// Returns true with an open connection to the given port, reusing the present one when it still
// fits. On failure the status is back at disconnected.
bool LiveBridge::connectIfNeeded (int portToUse)
{
    // A port change, or Live restarting (which closes our end), makes the open connection
    // useless; start a fresh one rather than failing this job on it.
    if (connection.isOpen() && (connection.port() != portToUse || connection.isStale()))
        dropConnection();

    if (connection.isOpen())
        return true;

    statusValue = connecting;
    if (! connection.open (portToUse, connectTimeoutMs))
    {
        dropConnection();
        return false;
    }
    statusValue = connected;
    return true;
}

LiveBridge::Result LiveBridge::exchange (const Job& job, juce::uint32 start)
{
    if (threadShouldExit())
        return fail (job, start, text::bridgeClosed);

    // Read once, so the connection and the error texts name the same port even if setPort is
    // called meanwhile.
    const auto portUsed = port();
    if (! connectIfNeeded (portUsed))
        return fail (job, start, text::notAnswering (portUsed));

    if (threadShouldExit())
        return fail (job, start, text::bridgeClosed);

    // A slow connect can use up the whole time; a request sent now would run in Live after the
    // caller was told it failed.
    if (elapsedSince (start) >= job.timeoutMs)
    {
        dropConnection();
        return fail (job, start, text::timedOut);
    }

    if (! connection.send (requestText (job.type, job.params, linkKey)))
    {
        dropConnection();
        return fail (job, start, text::sendFailed);
    }

    const auto maxBytes = maxReplyBytesFor (job.type);
    // Sized one read chunk beyond the limit that readReply checks.
    ReplyBuffer received (maxBytes + LiveConnection::readChunkBytes);
    ReplyScan scan;
    ReplyRead reply;
    while (reply.state != ReplyRead::State::complete)
    {
        if (threadShouldExit())
        {
            dropConnection();
            return fail (job, start, text::bridgeClosed);
        }

        // Worked out anew on each pass, so replies arriving in small pieces cannot stretch the job
        // past its timeout.
        const auto remaining = job.timeoutMs - elapsedSince (start);
        if (remaining <= 0)
        {
            // The connection must go on a timeout: a late reply left in it would be read as the
            // answer to the next job.
            dropConnection();
            // A dialog in Live delays a reply; it does not turn it into something else.
            return fail (job, start, cannotBeginAReply (received) ? text::notTheScript (portUsed) : text::timedOut);
        }

        // Waits in slices of at most 500 ms so that the exit flag is noticed. With 1200 ms left
        // and a silent peer, the waits are about 500, 500 and 200 ms.
        const auto wait = connection.waitForReply (juce::jmin (remaining, 500));
        if (wait == LiveConnection::Wait::failed)
        {
            dropConnection();
            return fail (job, start, text::connectionLost);
        }
        if (wait == LiveConnection::Wait::timedOut)
            continue;

        const auto before = received.size();
        if (connection.readAvailable (received) <= 0)
        {
            dropConnection();
            return fail (job, start, text::peerClosed);
        }
        // Only the newly read bytes are added; the scan carries its state from one pass to the
        // next.
        scan.add (received.data() + before, received.size() - before);

        reply = readReply (received, scan, maxBytes);
        // None of these is parsed further; what else the peer would send is unknown, so the
        // connection goes.
        if (reply.state == ReplyRead::State::tooLarge)
        {
            dropConnection();
            return fail (job, start, text::replyTooLarge (job.type, maxBytes));
        }
        if (reply.state == ReplyRead::State::tooDeep)
        {
            dropConnection();
            return fail (job, start, text::notAReplyObject);
        }
        if (reply.state == ReplyRead::State::unreadable)
        {
            dropConnection();
            return fail (job, start, cannotBeginAReply (received) ? text::notTheScript (portUsed) : juce::String (text::unreadableReply));
        }
    }

    const auto ms = elapsedSince (start);
    const auto meaning = interpretReply (reply.value);
    if (! meaning.ok)
    {
        // The script closes a connection it has no seat for, right after saying so.
        if (meaning.error == text::noFreeConnection)
            dropConnection();
        // Otherwise the exchange itself went right, so the connection stays.
        return fail (job, start, meaning.error);
    }

    succeed (job, meaning.value, ms, received.size());
    return Result { true, meaning.value, {}, ms };
}

// Records the error for describe and the trace, and builds the failed Result. It leaves the
// connection alone, so a caller that can no longer use it drops it first.
LiveBridge::Result LiveBridge::fail (const Job& job, juce::uint32 start, const juce::String& error)
{
    const auto ms = elapsedSince (start);
    {
        const juce::ScopedLock lock (stateLock);
        lastError = error;
    }
    addTrace (job.type + " failed after " + juce::String (ms) + " ms: " + error);
    return Result { false, {}, error, ms };
}

void LiveBridge::succeed (const Job& job, const juce::var& value, int ms, size_t bytes)
{
    addTrace (job.type + " ok in " + juce::String (ms) + " ms (" + juce::String ((juce::int64) bytes) + " bytes)");

    const juce::ScopedLock lock (stateLock);
    // Only a hello reply updates the versions, cut to a maximum length because the text comes from
    // the peer. They are kept after a disconnect, so describe may show the last ones known.
    if (job.type == "hello")
    {
        if (auto* hello = value.getDynamicObject())
        {
            liveVersion = kestrine::outside::cutText (hello->getProperty ("live_version").toString(), maxPeerTextLength);
            remoteVersion = kestrine::outside::cutText (hello->getProperty ("version").toString(), maxPeerTextLength);
        }
    }
    lastError.clear();
}

// Closes the connection and resets the status together, so the two agree. Called on the worker
// thread only.
void LiveBridge::dropConnection()
{
    connection.close();
    statusValue = disconnected;
}

void LiveBridge::post (const Callback& callback, const Result& result)
{
    if (! callback)
        return;
    // Without a message loop there is nobody to answer; callAsync then drops it.
    juce::MessageManager::callAsync ([callback, result]
                                     { callback (result); });
}

juce::var LiveBridge::describe() const
{
    auto* out = new juce::DynamicObject();
    // Read once, so "connected" and "status" cannot contradict each other when the worker changes
    // the state in between.
    const auto current = status();
    out->setProperty ("connected", current == connected);
    out->setProperty ("status", statusText (current));
    {
        const juce::ScopedLock lock (stateLock);
        out->setProperty ("liveVersion", liveVersion);
        out->setProperty ("remoteVersion", remoteVersion);
        out->setProperty ("lastError", lastError);
        out->setProperty ("port", portNumber);
    }

    // The carried script never changes while the program runs.
    static const auto bundledVersion = bundledScriptVersion();
    // The folder is copied under its own lock, and the installed version is looked up with
    // stateLock free, so the worker is not held up by it.
    const auto folder = remoteScriptsDir();
    const auto installed = installedScriptVersion (folder);
    out->setProperty ("bundledVersion", bundledVersion);
    out->setProperty ("installedVersion", installed);
    out->setProperty ("installed", installed.isNotEmpty());
    out->setProperty ("scriptDir", folder.getFullPathName());
    out->setProperty ("defaultScriptDir", places.defaultRemoteScriptsFolder.getFullPathName());
    out->setProperty ("platform", "macos");
    return juce::var (out);
}

int LiveBridge::port() const
{
    const juce::ScopedLock lock (stateLock);
    return portNumber;
}

void LiveBridge::setPort (int newPort)
{
    const juce::ScopedLock lock (stateLock);
    portNumber = clampPort (newPort);
}

bool LiveBridge::setScriptFolderOverride (const juce::String& path)
{
    // Blank text counts as clearing the override. A refused path returns false and leaves the
    // present override in place.
    if (path.trim().isEmpty())
    {
        const juce::ScopedLock lock (stateLock);
        scriptFolderOverride = juce::File();
        return true;
    }

    const auto folder = absoluteFolder (path);
    if (! folder)
        return false;

    const juce::ScopedLock lock (stateLock);
    scriptFolderOverride = *folder;
    return true;
}

juce::File LiveBridge::settingsFile() const
{
    return places.productFolder.getChildFile (settingsFileName);
}

void LiveBridge::saveSettings() const
{
    LiveSettings settings;
    {
        // The values are copied under the lock and written after it is released, so a slow disk
        // does not block the worker.
        const juce::ScopedLock lock (stateLock);
        settings.port = portNumber;
        settings.scriptFolderOverride = scriptFolderOverride;
    }
    // A failed write is not reported; the settings stay in effect for this run.
    writeLiveSettings (settingsFile(), settings);
}

juce::File LiveBridge::remoteScriptsDir() const
{
    const juce::ScopedLock lock (stateLock);
    // An empty File stands for no override.
    return scriptFolderOverride == juce::File() ? places.defaultRemoteScriptsFolder : scriptFolderOverride;
}

juce::String LiveBridge::installScript() const
{
    // Passes the same key that exchange puts into each request, so the installed script and this
    // run share one key.
    return kestrine::live::installScript (remoteScriptsDir(), bundledScript(), linkKey);
}
