/*
 * Dispatches the page's kestrineLive calls by their action string: some are answered at once,
 * others keep their completion until Live or a later tick supplies the answer. Live is reached
 * through the shared bridge, with callbacks wrapped so that they do nothing once the feature is
 * destroyed. Find my track first asks for the track list, then samples meters from the editor tick
 * until a time or sample limit, and answers with the verdict. The experiments are driven from the
 * same tick but keep their own state. Everything here assumes the message thread, so the run
 * fields carry no lock.
 */
#include "plugin/editor/EditorFeatures.h"
#include "live/LiveBridge.h"
#include "plugin/editor/EditorRequest.h"
#include "plugin/editor/EditorState.h"
#include "plugin/editor/features/Experiments.h"
#include "plugin/editor/features/TrackMatch.h"
#include "plugin/processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kestrine
{
namespace
{
using Completion = EditorFunctionTable::Completion;

constexpr int helloTimeoutMs = 2500;
constexpr int commandTimeoutMs = 6000;
constexpr int portPingTimeoutMs = 1000;

constexpr const char* portRefused = "The port must be a whole number from 1024 to 65535.";

// Adds the keys to the object the var refers to, replacing those already there; a var that holds
// no object comes back unchanged.
juce::var withKeys (juce::var object, std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    if (auto* o = object.getDynamicObject())
        for (const auto& [key, value] : keys)
            o->setProperty (key, value);
    return object;
}

// ok, rttMs, error and, only when Live answered, its result.
juce::var commandReply (const LiveBridge::Result& r)
{
    // A failed result leaves out the "result" key altogether, so the page can tell it from a
    // successful answer whose value is null.
    auto* out = new juce::DynamicObject();
    out->setProperty ("ok", r.ok);
    out->setProperty ("rttMs", r.ms);
    out->setProperty ("error", r.error);
    if (r.ok)
        out->setProperty ("result", r.value);
    return juce::var (out);
}

// A port from the page: a JSON number that is whole and inside the range; anything else is refused
// rather than bent into the range, so a typing slip never moves the link somewhere unexpected.
std::optional<int> portFrom (const juce::var& value)
{
    // The type check comes first because a var would convert text or a bool to a number: "9000" as
    // a string is refused, 9000 is accepted.
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return std::nullopt;
    const auto number = (double) value;
    // 9000.5 is refused because it exceeds its floor, 9000; 9000.0 passes. NaN makes each
    // comparison false, so only isfinite stops it. The range test must also precede the cast,
    // since converting a double beyond int's range is undefined.
    if (! std::isfinite (number) || number > std::floor (number) || number < 1024.0 || number > 65535.0)
        return std::nullopt;
    return (int) number;
}

juce::String folderRefusal (const juce::String& dir)
{
    return "The Remote Scripts folder must be a full path starting with \"/\"; \"" + dir.trim()
           + "\" is not one, so nothing was installed.";
}

// kestrineLive: the page's road to Ableton Live, Find my track and the experiments. Replies that wait for Live
// keep the call's completion; the bridge answers on the message thread, and an answer that
// arrives after the editor is gone reaches nothing.
class LiveFeature final : public EditorFeature
{
public:
    // Both references are kept, so the state and the bridge must outlive the feature. The
    // experiments get a function that holds the bridge itself rather than this object, which is
    // still being constructed at that point.
    LiveFeature (EditorState& s, LiveBridge& b)
        : state (s),
          bridge (b),
          experiments (s, [&b] (const juce::String& type, const juce::var& params, LiveBridge::Callback callback, int timeoutMs)
                       { b.request (type, params, std::move (callback), timeoutMs); })
    {
    }

    void defineFunctions (EditorFunctionTable& table) override
    {
        table.define ("kestrineLive", [this] (const auto& arguments, Completion complete)
                      { handle (request::objectFrom (arguments), std::move (complete)); });
    }

    void afterFrames (const EditorTickFrames& frames) override
    {
        // A run exists only between the track list's answer and finish(), and step() dereferences
        // it without checking. The experiments step on each call, whether or not a run is
        // sampling.
        if (run != nullptr)
            step (frames.meters);
        experiments.step (frames.meters);
    }

    void addToDebugState (juce::DynamicObject& dump) const override
    {
        dump.setProperty ("experiment", experiments.describe());
    }

private:
    using Run = trackmatch::Run;

    // Called on the message thread with the bridge's result, only while this feature exists.
    template <typename Then>
    LiveBridge::Callback whileAlive (Then then)
    {
        // The callback holds only a weak reference, so a pending request does not keep the flag
        // alive. It is mutable because findTrack's handler moves its completion out when it runs.
        return [weak = std::weak_ptr<bool> (alive), then = std::move (then)] (const LiveBridge::Result& r) mutable
        {
            if (weak.lock() != nullptr)
                then (r);
        };
    }

    // Picks the handler for one call. A missing action reads as an empty string and ends in the
    // last branch, which answers with plain text instead of an object. A missing "keep" reads as
    // false, so the change is put back. "ping" drops the hello's own result and answers with the
    // bridge's description, whether Live replied or not.
    void handle (const juce::var& args, Completion complete)
    {
        const auto action = args["action"].toString();

        if (action == "status")
            complete (bridge.describe());
        else if (action == "ping")
            bridge.request ("hello", {}, whileAlive ([this, complete] (const auto&)
                                                     { complete (bridge.describe()); }),
                            helloTimeoutMs);
        else if (action == "install")
            complete (install (args));
        else if (action == "setPort")
            complete (setPort (args));
        else if (action == "test")
            test (std::move (complete));
        else if (action == "findTrack")
            findTrack (std::move (complete));
        else if (action == "experiment")
            experiments.start (args, std::move (complete));
        else if (action == "experimentResolve")
            experiments.resolve ((bool) args["keep"], std::move (complete));
        else if (action == "experimentStatus")
            complete (experiments.describe());
        else if (action == "command")
            bridge.request (args["type"].toString(), args["params"],
                            whileAlive ([complete] (const LiveBridge::Result& r)
                                        { complete (commandReply (r)); }),
                            commandTimeoutMs);
        else
            complete ("Unknown action: " + action);
    }

    juce::var install (const juce::var& args)
    {
        if (request::has (args, "dir"))
        {
            const auto dir = args["dir"].toString();
            // A relative or "~" folder would otherwise be ignored and the script land in the
            // folder chosen before, which the user did not ask for.
            if (! bridge.setScriptFolderOverride (dir))
                return withKeys (bridge.describe(), { { "installOk", false }, { "installError", folderRefusal (dir) } });
            bridge.saveSettings();
        }
        // Without "dir" the folder already set is used. The install runs before describe(), so the
        // reply shows the state after it.
        const auto error = bridge.installScript();
        return withKeys (bridge.describe(), { { "installOk", error.isEmpty() }, { "installError", error } });
    }

    juce::var setPort (const juce::var& args)
    {
        const auto port = portFrom (args["port"]);
        if (! port)
            return withKeys (bridge.describe(), { { "ok", false }, { "error", portRefused } });

        // The new port is set before the ping goes out, so the ping tries that port. The reply
        // does not wait for it.
        bridge.setPort (*port);
        bridge.saveSettings();
        // Its outcome shows in later status replies.
        bridge.request ("ping", {}, nullptr, portPingTimeoutMs);
        return bridge.describe();
    }

    void test (Completion complete)
    {
        // Three requests run in sequence, each sent only after the one before succeeded; the first
        // failure is the whole answer. Earlier results are captured by value because their
        // callbacks have returned by the time the last one runs. The limits add up to 2500 + 6000
        // + 6000 = 14500 ms.
        bridge.request ("hello", {}, whileAlive ([this, complete] (const LiveBridge::Result& hello)
                                                 {
            if (! hello.ok)
                return complete (commandReply (hello));

            bridge.request ("get_session_info", {}, whileAlive ([this, complete, hello] (const LiveBridge::Result& session)
            {
                if (! session.ok)
                    return complete (commandReply (session));

                bridge.request ("get_tracks", {}, whileAlive ([complete, hello, session] (const LiveBridge::Result& tracks)
                {
                    if (! tracks.ok)
                        return complete (commandReply (tracks));

                    auto* out = new juce::DynamicObject();
                    out->setProperty ("ok", true);
                    // The round trip reported is that of the hello alone, not the sum of the
                    // three.
                    out->setProperty ("rttMs", hello.ms);
                    out->setProperty ("error", "");
                    out->setProperty ("hello", hello.value);
                    out->setProperty ("session", session.value);
                    out->setProperty ("tracks", tracks.value);
                    complete (juce::var (out));
                }), commandTimeoutMs);
            }), commandTimeoutMs); }),
                        helloTimeoutMs);
    }

    // --- Find my track --------------------------------------------------------------------

    void findTrack (Completion complete)
    {
        // Busy from the moment the track list is asked for, so a second call cannot set up a
        // run over the first one's.
        if (lookingForTracks || run != nullptr)
            return complete (trackmatch::failure (trackmatch::text::alreadyLooking));

        lookingForTracks = true;
        bridge.request ("get_tracks", {}, whileAlive ([this, complete] (const LiveBridge::Result& r) mutable
                                                      {
            // Cleared before any of the returns below; otherwise a failed or empty answer would
            // leave later searches refused as already looking.
            lookingForTracks = false;
            if (! r.ok)
                return complete (trackmatch::failure (r.error));

            auto candidates = trackmatch::candidatesIn (r.value);
            if (candidates.empty())
                return complete (trackmatch::failure (trackmatch::text::noCandidate));
            // With one candidate there is nothing to compare, so the answer comes without
            // sampling.
            if (candidates.size() == 1)
                return complete (trackmatch::singleCandidateReply (candidates.front()));

            run = std::make_unique<Run> (std::move (candidates));
            ++runNumber;
            runStart = state.clock.millisecondCounter();
            // Dated one interval back so that the first tick polls at once: with now equal to
            // runStart the difference is exactly pollIntervalMs, which is not below it.
            lastPoll = runStart - trackmatch::pollIntervalMs;
            pollInFlight = false;
            runCompletion = std::move (complete); }),
                        commandTimeoutMs);
    }

    void step (const QuorMeters& meters)
    {
        const auto now = state.clock.millisecondCounter();
        // Unsigned subtraction stays right when the millisecond counter wraps: a start at
        // 4294967290 and a now of 10 give 16 ms. The sample cap can end the run before the time
        // limit.
        if ((std::uint32_t) (now - runStart) > trackmatch::runLimitMs || run->selfLevels.size() >= trackmatch::maxSamples)
            return finish();

        if (pollInFlight || (std::uint32_t) (now - lastPoll) < trackmatch::pollIntervalMs)
            return;

        // One poll is out at a time, so a slow answer delays the next poll instead of piling up
        // requests.
        pollInFlight = true;
        lastPoll = now;
        // The louder channel is taken when the poll is sent and travels with it, so it is paired
        // with Live's meters from about the same moment, not with the level at the time of the
        // answer.
        const auto selfLevel = std::max (meters.peakL, meters.peakR);
        bridge.request ("get_all_meters", {}, whileAlive ([this, selfLevel, number = runNumber] (const LiveBridge::Result& r)
                                                          {
            // A poll of a run that has finished belongs to nothing now.
            if (number != runNumber)
                return;
            // A failed poll adds no sample but still frees the slot, so the next tick can try
            // again.
            pollInFlight = false;
            if (run != nullptr && r.ok)
                run->add (selfLevel, r.value); }),
                        trackmatch::pollTimeoutMs);
    }

    void finish()
    {
        // The verdict is taken before the run is destroyed, and raising the number makes a poll
        // still in flight stale. The completion is moved out and called last, so if it starts a
        // new search it finds no run in the way and its own completion is not overwritten.
        const auto verdict = run->verdict();
        run.reset();
        ++runNumber;
        auto complete = std::move (runCompletion);
        runCompletion = nullptr;
        if (complete)
            complete (verdict);
    }

    EditorState& state;
    LiveBridge& bridge;
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    bool lookingForTracks = false;
    std::unique_ptr<Run> run; // a Find my track run while it samples
    std::uint64_t runNumber = 0;
    std::uint32_t runStart = 0, lastPoll = 0;
    bool pollInFlight = false;
    Completion runCompletion;

    Experiments experiments;
};
} // namespace

std::unique_ptr<EditorFeature> makeLiveFeature (EditorState& state, LiveBridge& bridge)
{
    return std::make_unique<LiveFeature> (state, bridge);
}

std::unique_ptr<EditorFeature> makeLiveFeature (EditorState& state)
{
    return makeLiveFeature (state, state.processor.getLiveBridge());
}
} // namespace kestrine
