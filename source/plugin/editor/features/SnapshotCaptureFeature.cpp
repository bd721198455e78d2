/*
 * Turns a page call into a capture that is fed one analyser frame at a time and stored as a
 * snapshot at its end. The call only prepares a request, after asking Live for what it needs; the
 * next spectrum frame starts it, and later frames ask SnapshotCapture whether to add, end or fail.
 * One capture exists at a time, and a generation number separates its answers from those of
 * earlier ones. Failures after the call was answered reach the page through the snapshot status.
 */
#include "plugin/editor/EditorFeatures.h"
#include "live/LiveBridge.h"
#include "plugin/editor/EditorRequest.h"
#include "plugin/editor/EditorState.h"
#include "plugin/editor/SnapshotCapture.h"
#include "plugin/processor/PluginProcessor.h"
#include "records/SnapshotStore.h"

#include <optional>

namespace kestrine
{
namespace
{
using Completion = EditorFunctionTable::Completion;

// Used where a page call is held open until Live describes its session. Play, stop and position
// polls use the shorter limit below.
constexpr int sessionTimeoutMs = 6000;
constexpr int transportTimeoutMs = 2000;
constexpr const char* noLoop = "Live has no loop set.";
constexpr const char* replaced = "A newer snapshot capture replaced this one.";

// kestrineSnapshotCapture: records what this instance plays into a stored snapshot and makes
// it the reference. Timed, or a range of Live's song (bars or the loop) that Live is asked to
// play. The range follows the host's play position when the host has a timeline (Kestrine in
// Live); without one (the standalone program) it follows Live's own song time, asked for on
// every spectrum frame.
class SnapshotCaptureFeature final : public EditorFeature
{
public:
    SnapshotCaptureFeature (EditorState& s, SnapshotCaptureLinks l) : state (s), links (std::move (l)) {}

    void defineFunctions (EditorFunctionTable& table) override
    {
        table.define ("kestrineSnapshotCapture", [this] (const auto& arguments, Completion complete)
                      { handle (arguments, std::move (complete)); });
    }

    // Drives the whole capture. A request taken here also gets its first step in the same frame,
    // since begin() runs before the capturing check.
    void duringSpectrumFrame() override
    {
        const auto now = state.clock.millisecondCounter();
        if (pending)
        {
            const auto r = std::move (*pending);
            // Moving the value out leaves the optional engaged, so without the reset the capture
            // would be started again on every frame.
            pending.reset();
            begin (r, now);
        }

        if (! capture.capturing())
            return;

        const auto step = capture.next (now, position());
        using Verdict = SnapshotCapture::Verdict;
        // The last frame is added before finish() builds the snapshot, so it is part of the
        // result.
        if (step.verdict == Verdict::add || step.verdict == Verdict::addAndEnd)
            addFrame();
        if (step.stopPlayback)
            stopPlayback();
        // Only the message is kept here. It stays in the status until the next call clears it.
        if (step.verdict == Verdict::fail)
            error = step.error;
        else if (step.verdict == Verdict::addAndEnd)
            finish();
    }

    void addToSnapshotState (SnapshotCaptureStatus& status) const override
    {
        status.capturing = capture.capturing();
        status.name = capture.name();
        status.progress = capture.progress (state.clock.millisecondCounter());
        status.waiting = capture.waiting();
        status.source = capture.source();
        status.error = error;
    }

private:
    // What a call asked for, held until a frame can begin it. An empty range means a timed capture
    // of lengthMs; a range is in beats and ignores the length.
    struct Request
    {
        juce::String name, source;
        int lengthMs = SnapshotCapture::defaultLengthMs;
        std::optional<SnapshotCapture::Range> range;
        bool followLive = false;
    };

    // Wraps an answer from Live so that it runs only for the capture that asked. The generation is
    // copied when the wrapper is made, so wrap after handle() has raised it. An answer requested
    // under 4 that arrives when the count is 5 is dropped, and any clean-up it would have done
    // must be done by handle().
    template <typename Then>
    LiveBridge::Callback whileCurrent (Then then)
    {
        // Answers to a capture that was replaced, or to an editor that has gone, reach nothing.
        return [weak = std::weak_ptr<bool> (alive), number = generation, this, then = std::move (then)] (
                   const LiveBridge::Result& r) mutable
        {
            if (weak.lock() != nullptr && number == generation)
                then (r);
        };
    }

    void handle (const juce::Array<juce::var>& arguments, Completion complete)
    {
        // A new call replaces whatever ran: its range, its polls and its waiting answers.
        answerWaiting (replaced);
        // From here on, answers to earlier requests are ignored. The waiting call was therefore
        // answered first, as nothing else would complete it.
        ++generation;
        pending.reset();
        capture.cancel();
        // The old poll's answer can no longer clear this flag, so leaving it set would stop the
        // new capture from ever polling.
        pollInFlight = false;
        // Otherwise the new range would be judged by the last position of the old one until Live
        // answers.
        livePosition = {};
        error = {};

        const auto args = request::objectFrom (arguments);
        Request r;
        r.source = SnapshotCapture::timedSource (r.lengthMs);
        if (request::has (args, "seconds"))
        {
            r.lengthMs = SnapshotCapture::lengthMsFor (request::toDouble (args["seconds"]));
            r.source = SnapshotCapture::timedSource (r.lengthMs);
        }
        // A call with an object sets the name, and a missing or blank one clears it. A call
        // without an object reuses the last name. With no name at 14:05 the snapshot is called
        // "Reference 14:05".
        if (request::hasObject (arguments))
            lastName = args["name"].toString().trim();
        r.name = lastName.isNotEmpty() ? lastName : "Reference " + state.environment.wallClock().formatted ("%H:%M");

        const auto host = links.hostTransport();
        // Both ends are needed for a bar range; with only one, the call falls through to the loop
        // or timed case. Bars win over "loop" when both are given.
        if (request::has (args, "fromBar") && request::has (args, "toBar"))
            return captureBars (std::move (r), request::toInt (args["fromBar"]), request::toInt (args["toBar"]), host,
                                std::move (complete));
        if (request::toBool (args["loop"]))
            return captureLoop (std::move (r), host, std::move (complete));

        // A timed capture needs nothing from Live, so it is accepted at once and begins on the
        // next spectrum frame.
        pending = std::move (r);
        complete (true);
    }

    // The reply is true when the capture is accepted, or a text saying why not. Equal bars are
    // accepted as a range, so 5 to 5 passes both checks.
    void captureBars (Request r, int fromBar, int toBar, const TransportSnapshot& host, Completion complete)
    {
        if (fromBar < 1)
            return complete ("Bars are counted from 1, so a range cannot start at bar " + juce::String (fromBar) + ".");
        if (toBar < fromBar)
            return complete ("The last bar of the range (" + juce::String (toBar) + ") comes before its first bar ("
                             + juce::String (fromBar) + ").");

        r.source = "Live bars " + juce::String (fromBar) + " to " + juce::String (toBar);
        if (host.timeline)
        {
            r.range = SnapshotCapture::barRange (fromBar, toBar, host.numerator, host.denominator);
            startRange (std::move (r));
            return complete (true);
        }

        // Without a host timeline the bars are Live's, in Live's time signature.
        waitForLive (std::move (complete));
        // The completion is stored before the request goes out, because the answer reaches the
        // page through answerWaiting(), which finds nothing to call if it is not there yet.
        links.liveRequest ("get_session_info", {}, whileCurrent ([this, r, fromBar, toBar] (const auto& info) mutable
                                                                 {
            if (! info.ok)
                return answerWaiting (info.error);
            r.range = SnapshotCapture::barRange (fromBar, toBar, (int) info.value["signature_numerator"],
                                                 (int) info.value["signature_denominator"]);
            r.followLive = true;
            startRange (std::move (r));
            answerWaiting (true); }),
                           sessionTimeoutMs);
    }

    // The loop's place is asked of Live in either case. The host's timeline only decides whose
    // position is followed during the capture.
    void captureLoop (Request r, const TransportSnapshot& host, Completion complete)
    {
        waitForLive (std::move (complete));
        links.liveRequest ("get_session_info", {}, whileCurrent ([this, r, host] (const auto& info) mutable
                                                                 {
            if (! info.ok)
                return answerWaiting (info.error);
            const auto start = (double) info.value["loop_start"];
            const auto length = (double) info.value["loop_length"];
            // Written as a negation so that a value that is not a number is refused too, along
            // with zero and negative lengths. A start of 16 and a length of 8 give the range 16 to
            // 24.
            if (! (length > 0.0))
                return answerWaiting (noLoop);
            r.range = SnapshotCapture::Range { start, start + length };
            r.source = "Live loop";
            r.followLive = ! host.timeline;
            startRange (std::move (r));
            answerWaiting (true); }),
                           sessionTimeoutMs);
    }

    // A call that waits for Live keeps its completion; a newer call answers it at once.
    void waitForLive (Completion complete) { waitingCompletion = std::move (complete); }

    // Completes the held call at most once and does nothing when none is waiting. The member is
    // set to null before the call because a moved-from function has no guaranteed state, and the
    // reply could lead to another request.
    void answerWaiting (const juce::var& reply)
    {
        auto complete = std::move (waitingCompletion);
        waitingCompletion = nullptr;
        if (complete)
            complete (reply);
    }

    // Needs r.range to be set. The start is copied out first, since r is moved into pending before
    // the play request is sent.
    void startRange (Request r)
    {
        const auto start = r.range->start;
        pending = std::move (r);
        // Playing from the range's first beat, not from wherever Live's start marker is.
        links.liveRequest ("play_from", beatsObject (start), whileCurrent ([this] (const LiveBridge::Result& played)
                                                                           {
            if (played.ok)
                return;
            // The refusal can arrive before or after the frame that begins the capture, so both
            // the pending request and a running capture are dropped. The page learns of it through
            // the status error.
            pending.reset();
            capture.cancel();
            error = played.error; }),
                           transportTimeoutMs);
    }

    static juce::var beatsObject (double beats)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("beats", beats);
        return juce::var (o);
    }

    void begin (const Request& r, std::uint32_t now)
    {
        // Must come first, as the bin count is read from the mid analyser.
        ensureAnalysers();
        const auto bins = (size_t) quor_analyser_bins (mid.get());
        // Set before the frame goes on to call position(), which uses it to choose between the
        // host's and Live's time.
        followsLive = r.range && r.followLive;
        if (r.range)
            capture.startRange (r.name, r.source, *r.range, now, bins);
        else
            capture.startTimed (r.name, r.source, r.lengthMs, now, bins);
    }

    // Keeps the analysers between captures and rebuilds all three together when the rate or block
    // size differs, so checking mid is enough. 48000 stands in while the spectrum reports no rate.
    void ensureAnalysers()
    {
        const auto rate = state.spectrum.analyserRate() > 0.0 ? state.spectrum.analyserRate() : 48000.0;
        if (mid != nullptr && (int) quor_analyser_block (mid.get()) == SnapshotCapture::block
            && juce::exactlyEqual (rate, analysersRate))
            return;
        mid = AnalyserPtr (quor_analyser_create (SnapshotCapture::block, (float) rate));
        left = AnalyserPtr (quor_analyser_create (SnapshotCapture::block, (float) rate));
        right = AnalyserPtr (quor_analyser_create (SnapshotCapture::block, (float) rate));
        for (auto* a : { &mid, &left, &right })
            quor_analyser_set_display (a->get(), 0, 0.0f, 0.0f);
        // Kept as the double that was compared, not the float handed to the analysers, so rounding
        // cannot force a rebuild at each capture. finish() also records it in the snapshot.
        analysersRate = rate;
    }

    SnapshotCapture::Position position()
    {
        if (! followsLive)
        {
            const auto t = links.hostTransport();
            return { t.playing, t.ppq, t.bpm };
        }
        // Asks for the next position but does not wait for it: what is returned is the latest
        // answer received, or the empty position set by handle() before the first one.
        pollLive();
        return livePosition;
    }

    void pollLive()
    {
        // One poll at a time. This is called on every captured frame, and a slow Live would
        // otherwise collect a queue of requests.
        if (pollInFlight)
            return;
        pollInFlight = true;
        links.liveRequest ("get_session_info", {}, whileCurrent ([this] (const LiveBridge::Result& info)
                                                                 {
            // Cleared before the result is looked at, so that a failed poll does not block later
            // ones.
            pollInFlight = false;
            if (! info.ok)
            {
                // Live's time cannot be followed: end now rather than wait for it.
                if (capture.capturing())
                {
                    // Cancelled without finish(), so the frames gathered so far are not stored.
                    capture.cancel();
                    stopPlayback();
                    error = info.error;
                }
                return;
            }
            livePosition.playing = (bool) info.value["is_playing"];
            livePosition.ppq = (double) info.value["current_song_time"];
            livePosition.bpm = (double) info.value["tempo"]; }),
                           transportTimeoutMs);
    }

    void addFrame()
    {
        const auto* engine = state.processor.engine();
        capture.followLoudness (engine);
        const auto n = (size_t) quor_analyser_compute (mid.get(), engine, 0, 2, 1);
        // The analyser writes into the caller's memory, so the buffer is sized to the computed
        // count before it is read.
        midBins.resize (n);
        quor_analyser_read (mid.get(), midBins.data(), nullptr, n);
        // With the Space view on the frame already analyses left and right; analysing them again
        // here would double that work for every frame of the capture.
        const auto& frame = state.spectrum;
        // The frame's bins are used only if both sides cover all n mid bins. If either is shorter,
        // for instance before the view has produced data, both are computed below.
        if (state.settings.load().space && frame.spaceLeft().size() >= n && frame.spaceRight().size() >= n)
        {
            capture.add (midBins, frame.spaceLeft(), frame.spaceRight(), state.processor.getMeters());
            return;
        }
        // Uses the Space view's averaging, so left and right are smoothed alike whichever of the
        // two ways they were obtained.
        const auto nl = (size_t) quor_analyser_compute (left.get(), engine, 0, 0, SpectrumFrame::spaceAveraging);
        leftBins.resize (nl);
        quor_analyser_read (left.get(), leftBins.data(), nullptr, nl);
        const auto nr = (size_t) quor_analyser_compute (right.get(), engine, 0, 1, SpectrumFrame::spaceAveraging);
        rightBins.resize (nr);
        quor_analyser_read (right.get(), rightBins.data(), nullptr, nr);
        capture.add (midBins, leftBins, rightBins, state.processor.getMeters());
    }

    void stopPlayback()
    {
        // Sent without a callback: the outcome changes nothing in the capture.
        links.liveRequest ("stop_playback", {}, nullptr, transportTimeoutMs);
    }

    // The file work runs on the shelf's worker: finding where the snapshot goes may read every
    // snapshot file. The new snapshot becomes the reference once it is stored; a failure is
    // shown unless another capture has begun since.
    void finish()
    {
        // Built here and not on the worker, so a new call may reset the capture while the file is
        // still being stored.
        const auto snapshot = capture.makeSnapshot (analysersRate, state.processor.getMeters(), Snapshot::currentTimeText());
        state.snapshots.store (snapshot, [weak = std::weak_ptr<bool> (alive), number = generation, this, name = snapshot.name] (bool stored)
                               {
                                   if (weak.lock() == nullptr)
                                       return;
                                   if (! stored)
                                   {
                                       if (number == generation)
                                           error = "The snapshot \"" + name + "\" could not be saved in " + state.environment.snapshots.getFullPathName() + ".";
                                       return;
                                   }
                                   state.processor.setReferenceSnapshot (name);
                                   // The stored name may equal the current reference's, so setting
                                   // it might change nothing. Dropping the loaded copy keeps old
                                   // data from being shown under that name.
                                   state.spectrum.forgetLoadedReference(); });
    }

    EditorState& state;
    const SnapshotCaptureLinks links;
    // Expires with the feature. Answers from Live and from the store test it before using this.
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    // Raised by every page call, and compared by answers that may arrive after a newer call.
    std::uint64_t generation = 0;
    std::optional<Request> pending; // taken by the next spectrum frame
    // The page call held open while Live is asked for its session; empty otherwise.
    Completion waitingCompletion;
    juce::String lastName;
    SnapshotCapture capture;
    bool followsLive = false;
    bool pollInFlight = false;
    SnapshotCapture::Position livePosition;
    juce::String error;

    AnalyserPtr mid, left, right;
    // Rate the three analysers were built for; 0 until the first capture.
    double analysersRate = 0.0;
    std::vector<float> midBins, leftBins, rightBins;
};
} // namespace

std::unique_ptr<EditorFeature> makeSnapshotCaptureFeature (EditorState& state, SnapshotCaptureLinks links)
{
    return std::make_unique<SnapshotCaptureFeature> (state, std::move (links));
}

// The links hold references to the processor and its bridge, so both must outlive the feature. The
// other overload takes any links, which lets a caller supply its own transport and Live
// connection.
std::unique_ptr<EditorFeature> makeSnapshotCaptureFeature (EditorState& state)
{
    auto& processor = state.processor;
    SnapshotCaptureLinks links;
    links.liveRequest = [&bridge = processor.getLiveBridge()] (const juce::String& type, const juce::var& params,
                                                               LiveBridge::Callback then, int timeoutMs)
    { bridge.request (type, params, std::move (then), timeoutMs); };
    links.hostTransport = [&processor]
    { return processor.getTransport(); };
    return makeSnapshotCaptureFeature (state, std::move (links));
}
} // namespace kestrine
