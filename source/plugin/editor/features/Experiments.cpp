/*
 * Measures what a polarity flip or an EQ cut does to the low-end comparison between this track and
 * its reference. The tick feeds meters to step, which averages a baseline, applies the change,
 * lets it settle and averages again. A cut is a chain of asynchronous requests to Live, each sent
 * from the answer to the one before. A finished change stays in place with its old values saved
 * until resolve keeps it or puts it back. The run number, the phase and the putting-back flag
 * together decide whether a late answer still counts.
 */
#include "plugin/editor/features/Experiments.h"
#include "plugin/editor/EditorState.h"
#include "plugin/processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace kestrine
{
namespace
{
// Limits in milliseconds passed with single requests to Live. The applying phase as a whole has
// its own limit in step, counted from the start of the phase and not from each request.
constexpr int tracksTimeoutMs = 6000;
constexpr int loadTimeoutMs = 8000;
constexpr int parameterTimeoutMs = 6000;

// Compared exactly with the device names Live reports and also sent as the name to load, so it has
// to match Live's spelling.
constexpr const char* eqEight = "EQ Eight";
// The texts in cutOnTrack spell out "-4 dB" themselves, so a new gain has to be changed there too.
constexpr double cutGainDb = -4.0;
constexpr double cutResonance = 1.5;

namespace text
{
constexpr const char* pickReference = "Pick a reference first: the experiment measures this track against it.";
constexpr const char* unknownKind = "Unknown experiment: ";
constexpr const char* polarityMissing = "Polarity parameters missing.";
constexpr const char* notLoaded = "Live did not load an EQ Eight.";
constexpr const char* landedAfter = "The new EQ Eight landed after Kestrine, so this instance cannot hear it. "
                                    "Drag Kestrine to the end of the chain and try again.";
constexpr const char* noParameter = "This EQ Eight has no parameter called ";
constexpr const char* tooSlow = "Live did not apply the change in time.";
constexpr const char* flipped = "Polarity flipped on this instance.";
constexpr const char* polarityBack = "Polarity put back.";
constexpr const char* unresolved = "Keep or put back the last change before starting another experiment.";
} // namespace text

const char* phaseName (int phase)
{
    // Indexed by the phase's number, so the order has to follow the phase values. A number outside
    // 0 to 5 takes the nearest end.
    static const char* const names[] = { "idle", "baseline", "applying", "settling", "measuring", "done" };
    return names[juce::jlimit (0, 5, phase)];
}

juce::var numbers (const std::array<double, 3>& values)
{
    return juce::Array<juce::var> { values[0], values[1], values[2] };
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    // The result stays open to more keys through getDynamicObject, which writeBand uses for its
    // optional one.
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : keys)
        o->setProperty (key, value);
    return juce::var (o);
}

// A track of a "get_tracks" result by its index; -1 is the master.
juce::var trackAt (const juce::var& tracks, int index)
{
    if (index == -1)
        return tracks["master"];
    // Matches the track's own "index" field rather than its position in the list.
    if (const auto* list = tracks["tracks"].getArray())
        for (const auto& track : *list)
            if (track.isObject() && (int) track["index"] == index)
                return track;
    // A void answer means the track is gone, which putBackBand treats as a reason to write
    // nothing.
    return {};
}

juce::String wholeHz (double hz)
{
    return juce::String (juce::roundToInt (hz));
}
} // namespace

Experiments::Experiments (EditorState& s, LiveRequest request) : state (s), live (std::move (request))
{
}

Experiments::~Experiments() = default;

// --- the page's actions -----------------------------------------------------------------------

void Experiments::start (const juce::var& args, Completion complete)
{
    // A second start leaves the running experiment and its completion alone and is answered at
    // once with the present state.
    if ((phase >= baseline && phase <= measuring) || puttingBack)
        return complete (describe());

    // The saved values of a change still in place are its only way back.
    if (phase == done)
    {
        auto reply = describe();
        reply.getDynamicObject()->setProperty ("error", text::unresolved);
        return complete (reply);
    }

    // Cleared before the reference is checked, so a refusal doesn't carry numbers or texts of the
    // previous experiment.
    reset();
    if (state.processor.getMeters().refActive < 0.5f)
    {
        error = text::pickReference;
        return complete (describe());
    }

    // The kind isn't checked here: an unknown one goes through the whole baseline and fails in
    // applyChange.
    kind = args["kind"].toString();
    hz = (double) args["hz"];
    // NaN compares false with both ends of a range, so it would pass through the clamp in
    // writeBand. It becomes 0 here instead.
    if (! std::isfinite (hz))
        hz = 0.0;
    phase = baseline;
    phaseStart = state.clock.millisecondCounter();
    // Kept until finish calls it at the end of the run, or answerWaiting does when a resolve ends
    // the run early.
    completion = std::move (complete);
}

void Experiments::resolve (bool keep, Completion complete)
{
    // Queued before the check below, so a resolve that comes while a band is going back is
    // answered with that outcome, and its own keep flag has no effect.
    waiting.push_back (std::move (complete));
    if (puttingBack)
        return;

    // Taken before the phase changes, because the put-back's callback needs to know later whether
    // it interrupted a run or undid a finished one.
    const bool running = phase >= baseline && phase <= measuring;
    // Without a change there is nothing to undo: a resolve during the baseline just ends the run.
    const bool putBack = ! keep && (phase == done || running) && changed;
    ++run; // a running experiment's later steps and answers belong to nothing now

    // Polarity is put back on the spot, so this case goes on to the common ending below, while a
    // cut has to wait for Live and answers from its callback.
    if (putBack && kind == "polarity")
        restorePolarity();

    if (putBack && kind == "cut" && cutDeviceIndex >= 0)
    {
        // Set before the request goes out, because step, start and forThisRun hold back while it
        // is set.
        puttingBack = true;
        putBackBand ([this, running] (const juce::String& failure)
                     {
            // Cleared before anyone is answered, so a completion may start a new experiment from
            // inside its callback.
            puttingBack = false;
            if (failure.isEmpty())
            {
                detail = bandPutBackDetail();
                error = {};
                changed = false;
                phase = idle;
            }
            else
            {
                // Still in place: a finished experiment stays done so it can be put back again.
                error = failure;
                // An interrupted run has no finished measurement to return to, so it ends as idle.
                phase = running ? idle : done;
                if (running)
                    ok = false;
            }
            state.trace.add ("experiment cut " + (failure.isEmpty() ? "put back: " + detail : "not put back: " + failure));
            answerWaiting(); });
        return;
    }

    // Keeping only forgets that there is something to undo; the change itself stays as it is.
    if (keep)
        changed = false;
    // The measured numbers and "ok" aren't cleared, so the reply still carries the result although
    // its phase is idle.
    phase = idle;
    answerWaiting();
}

// The stored completion of a run that a resolve ended, then every resolve that waited.
void Experiments::answerWaiting()
{
    // Described once, so each waiting caller gets the same state even when an earlier callback
    // starts something new.
    const auto reply = describe();
    if (auto stored = std::move (completion))
    {
        // A moved-from function has no defined content, so it is emptied explicitly, and before
        // the call, because the callback may store a new completion through start.
        completion = nullptr;
        stored (reply);
    }
    // Taken out of the member first: a callback may call resolve again, which would add to the
    // list while it is being walked.
    auto answers = std::move (waiting);
    waiting.clear();
    for (auto& answer : answers)
        if (answer)
            answer (reply);
}

// The delta is after minus before, so -30 followed by -27 gives +3. Both start at 0 and are filled
// when their phases end, so the delta means nothing until measuring has finished.
juce::var Experiments::describe() const
{
    return object ({ { "phase", phaseName (phase) },
                     { "ok", ok },
                     { "kind", kind },
                     { "hz", hz },
                     { "before", before },
                     { "after", after },
                     { "delta", after - before },
                     { "beforeBands", numbers (beforeBands) },
                     { "afterBands", numbers (afterBands) },
                     { "detail", detail },
                     { "error", error } });
}

// Forgets the saved values as well, which is why start turns away a finished, unresolved
// experiment first. Raising the run number makes answers still on their way from an earlier run
// count for nothing.
void Experiments::reset()
{
    phase = idle;
    ok = false;
    kind = {};
    hz = 0.0;
    phaseStart = 0;
    count = 0;
    lowSum = 0.0;
    bandSums = {};
    before = after = 0.0;
    beforeBands = afterBands = {};
    savedLeft = savedRight = 0.0f;
    cutTrackIndex = cutDeviceIndex = -1;
    cutTrackName = {};
    savedParams.clear();
    addedEq = false;
    detail = error = {};
    completion = nullptr;
    changed = false;
    ++run;
}

// --- the tick ---------------------------------------------------------------------------------

void Experiments::accumulate (const QuorMeters& m)
{
    // One reading per tick, each with equal weight: readings of -20, -22 and -24 average to -22.
    lowSum += m.refLowSum;
    for (size_t b = 0; b < bandSums.size(); ++b)
        bandSums[b] += m.refLowBandSum[b];
    ++count;
}

void Experiments::step (const QuorMeters& meters)
{
    // While a band goes back the phase may still say applying, so the flag is needed too, or the
    // time limit there would fire again.
    if (phase < baseline || phase > measuring || puttingBack)
        return;

    const auto now = state.clock.millisecondCounter();
    // Unsigned subtraction survives a wrap of the millisecond counter: from 0xFFFFFF00 to
    // 0x00000100 gives 0x200, which is 512 ms.
    const auto elapsed = (std::uint32_t) (now - phaseStart);
    // With no readings the sum is divided by 1 instead of 0.
    const auto average = [this] (double sum)
    { return sum / std::max (count, 1); };

    switch (phase)
    {
        case baseline:
            // The reading is added before the time is checked, so even a first tick that comes
            // late leaves one value to average.
            accumulate (meters);
            if (elapsed >= baselineMs)
            {
                // The averages have to be taken before the count and sums are cleared for the
                // second measurement.
                before = average (lowSum);
                for (size_t b = 0; b < bandSums.size(); ++b)
                    beforeBands[b] = average (bandSums[b]);
                count = 0;
                lowSum = 0.0;
                bandSums = {};
                // Set before applyChange, which may move on to settling or end the run by itself,
                // and whose Live answers are accepted only in this phase.
                phase = applying;
                phaseStart = now;
                applyChange();
            }
            break;
        case applying:
            // Only a cut can wait here, since a polarity flip leaves this phase within
            // applyChange. The band may already be partly written, hence failCut and not finish.
            if (elapsed >= applyLimitMs)
                failCut (text::tooSlow);
            break;
        case settling:
            // Readings taken while the change settles are thrown away. The tick that ends this
            // phase isn't counted either; measuring begins with the next one.
            if (elapsed >= settleMs)
            {
                phase = measuring;
                phaseStart = now;
                count = 0;
                lowSum = 0.0;
                bandSums = {};
            }
            break;
        case measuring:
            accumulate (meters);
            if (elapsed >= measureMs)
            {
                after = average (lowSum);
                for (size_t b = 0; b < bandSums.size(); ++b)
                    afterBands[b] = average (bandSums[b]);
                count = 0;
                lowSum = 0.0;
                bandSums = {};
                // The averages are in place by now, because finish traces them and hands them to
                // the completion.
                finish (true, {});
            }
            break;
        case idle:
        case done:
            break;
    }
}

void Experiments::applyChange()
{
    if (kind == "polarity")
        applyPolarity();
    else if (kind == "cut")
        applyCut();
    else
        finish (false, text::unknownKind + kind);
}

void Experiments::finish (bool succeeded, const juce::String& failure)
{
    if (succeeded)
        state.trace.add ("experiment " + kind + " done: " + juce::String (before, 1) + " -> " + juce::String (after, 1)
                         + " dB. " + detail);
    else
        state.trace.add ("experiment " + kind + " failed: " + failure);

    ok = succeeded;
    error = failure;
    // Success waits in done for a resolve, while a failure goes straight to idle and leaves a new
    // start free.
    phase = succeeded ? done : idle;
    // Answers from Live that belong to the ended run are dropped from here on.
    ++run;

    // Called last, so the callback sees the final state and may start or resolve from within.
    if (auto stored = std::move (completion))
    {
        completion = nullptr;
        stored (describe());
    }
}

// --- polarity ---------------------------------------------------------------------------------

juce::RangedAudioParameter* Experiments::polarityParameter (bool left) const
{
    return state.processor.parameters.getParameter (left ? ParamID::polarityLeft : ParamID::polarityRight);
}

void Experiments::applyPolarity()
{
    auto* left = polarityParameter (true);
    auto* right = polarityParameter (false);
    // Both sides are checked before either is touched, so the flip never happens on one side only.
    if (left == nullptr || right == nullptr)
        return finish (false, text::polarityMissing);

    // These are normalised values, the same scale setValueNotifyingHost takes when they go back.
    savedLeft = left->getValue();
    savedRight = right->getValue();
    for (auto* p : { left, right })
    {
        p->beginChangeGesture();
        // Each side is flipped from its own state, so with only the left inverted the result is
        // only the right inverted. The gesture calls around it let the host record the step as one
        // edit.
        p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f);
        p->endChangeGesture();
    }
    changed = true;
    detail = text::flipped;
    // Nothing has to be waited for, so applying is left at once.
    phase = settling;
    phaseStart = state.clock.millisecondCounter();
}

void Experiments::restorePolarity()
{
    auto* left = polarityParameter (true);
    auto* right = polarityParameter (false);
    if (left == nullptr || right == nullptr)
        return;

    // Writes the saved values instead of flipping again, so the result is right even if someone
    // moved the parameters in between.
    for (auto [p, saved] : { std::pair { left, savedLeft }, std::pair { right, savedRight } })
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (saved);
        p->endChangeGesture();
    }
    changed = false;
    detail = text::polarityBack;
}

// --- the cut ----------------------------------------------------------------------------------

LiveBridge::Callback Experiments::whileAlive (std::function<void (const LiveBridge::Result&)> then)
{
    // Holds only a weak reference, so an answer that comes after the experiments are destroyed
    // finds it expired and never touches the object.
    return [weak = std::weak_ptr<bool> (alive), then = std::move (then)] (const LiveBridge::Result& r)
    {
        if (weak.lock() != nullptr)
            then (r);
    };
}

// An answer for the cut's chain, dropped once the run has ended or moved on, or the editor is gone.
LiveBridge::Callback Experiments::forThisRun (std::function<void (const LiveBridge::Result&)> then)
{
    // The run number is copied when the request is made and compared when the answer comes.
    // Requests wrapped this way have to be sent during applying, or their answers are dropped.
    return whileAlive ([this, number = run, then = std::move (then)] (const LiveBridge::Result& r)
                       {
        if (number == run && phase == applying && ! puttingBack)
            then (r); });
}

void Experiments::applyCut()
{
    // First link of the chain: find the track, load an EQ Eight if none is usable, read band 8,
    // write it one parameter at a time, then settle. A failure before the first write ends through
    // finish, since there is nothing to put back.
    live ("get_tracks", {}, forThisRun ([this] (const LiveBridge::Result& r)
                                        {
        if (! r.ok)
            return finish (false, r.error);
        cutOnTrack (r.value); }),
          tracksTimeoutMs);
}

void Experiments::cutOnTrack (const juce::var& tracks)
{
    const auto name = state.processor.getInstanceName();
    // For a track -1 also means the master, so a separate flag tells whether one was found. For
    // the two device positions -1 means none.
    int trackIndex = -1;
    bool found = false;
    int instanceAt = -1, eqAt = -1;

    auto scan = [&] (const juce::var& track, int index)
    {
        if (! track.isObject() || track["name"].toString() != name)
            return;
        found = true;
        trackIndex = index;
        if (const auto* devices = track["devices"].getArray())
            for (const auto& device : *devices)
            {
                const int p = (int) device["index"];
                if ((bool) device["kestrine"] && instanceAt == -1)
                    instanceAt = p;
                // Only an EQ ahead of this instance is used, because one behind it can't be
                // measured here. With an EQ at 0, Kestrine at 1 and an EQ at 2, position 0 is
                // taken; with Kestrine at 0 and an EQ at 1, none is. This relies on the devices
                // being listed in chain order.
                if (device["name"].toString() == eqEight && eqAt == -1 && (instanceAt == -1 || p < instanceAt))
                    eqAt = p;
            }
    };
    if (const auto* list = tracks["tracks"].getArray())
        for (const auto& track : *list)
            scan (track, (int) track["index"]);
    scan (tracks["master"], -1);

    if (! found)
        return finish (false, "No Live track is called \"" + name
                                  + "\". Name this instance after its track first (Live pill, Find my track).");

    // The name is kept beside the index, so that the put-back can tell whether the index still
    // means the same track.
    cutTrackIndex = trackIndex;
    cutTrackName = name;

    if (eqAt != -1)
    {
        detail = "Band 8 of the EQ Eight on " + name + ": bell, -4 dB at " + wholeHz (hz) + " Hz.";
        return readBand (eqAt);
    }

    // The EQ stays on the track whatever happens next.
    live ("load_device",
          object ({ { "track_index", trackIndex }, { "name", eqEight }, { "before_device_index", instanceAt } }),
          forThisRun ([this, name, instanceAt] (const LiveBridge::Result& r)
                      {
              if (! r.ok)
                  return finish (false, r.error);
              // A missing index would convert to 0, which is a real position, so it is turned into
              // -1 first.
              const int loaded = r.value["device_index"].isVoid() ? -1 : (int) r.value["device_index"];
              if (loaded < 0)
                  return finish (false, text::notLoaded);
              // The instance's position is from before the load. With Kestrine at 2, an EQ
              // inserted ahead of it lands at 2 and passes, while one at 3 is behind it.
              if (instanceAt != -1 && loaded > instanceAt)
                  return finish (false, text::landedAfter);
              // Only changes the wording after a put-back; the added device isn't removed.
              addedEq = true;
              detail = "Added an EQ Eight before Kestrine on " + name + "; band 8: bell, -4 dB at " + wholeHz (hz) + " Hz.";
              readBand (loaded); }),
          loadTimeoutMs);
}

void Experiments::readBand (int deviceIndex)
{
    // Together with the changed flag this lets resolve and failCut know which device to put back.
    cutDeviceIndex = deviceIndex;
    live ("get_device_parameters", object ({ { "track_index", cutTrackIndex }, { "device_index", deviceIndex } }),
          forThisRun ([this] (const LiveBridge::Result& r)
                      {
              if (! r.ok)
                  return finish (false, r.error);

              // Shared, because the list has to outlive this answer and serve each write that
              // follows. The last value of an entry marks those also sent as the number shown. The
              // filter type's 3 is a fallback for when Live's list of items has no "Bell".
              auto settings = std::make_shared<std::vector<BandSetting>> (std::vector<BandSetting> {
                  { "8 Filter On A", 1.0, false },
                  { "8 Filter Type A", 3.0, false },
                  { "8 Frequency A", hz, true },
                  { "8 Gain A", cutGainDb, true },
                  { "8 Resonance A", cutResonance, true },
              });

              savedParams.clear();
              if (const auto* parameters = r.value["parameters"].getArray())
                  for (const auto& entry : *parameters)
                      for (auto& setting : *settings)
                      {
                          if (entry["name"].toString() != setting.name)
                              continue;
                          setting.index = (int) entry["index"];
                          setting.min = (double) entry["min"];
                          setting.max = (double) entry["max"];
                          // Stores the raw value in the order Live lists the parameters, and the
                          // put-back writes them in that order.
                          savedParams.emplace_back (setting.index, (double) entry["value"]);
                          // The position in Live's own list decides the value: with "Bell" as the
                          // third item it becomes 2.
                          if (juce::String (setting.name) == "8 Filter Type A")
                              if (const auto* items = entry["items"].getArray())
                                  if (const auto bell = items->indexOf ("Bell"); bell >= 0)
                                      setting.value = bell;
                      }

              // Each parameter has to be found before the first write, so an incomplete device is
              // left untouched.
              for (const auto& setting : *settings)
                  if (setting.index < 0)
                      return finish (false, text::noParameter + juce::String (setting.name));

              writeBand (settings, 0); }),
          parameterTimeoutMs);
}

// One write after another: a refused write stops the rest, and nothing is left queued behind a
// run that gave up.
void Experiments::writeBand (std::shared_ptr<std::vector<BandSetting>> settings, size_t next)
{
    const auto& setting = (*settings)[next];
    // The clamp uses the raw range Live reported. If that range were 0 to 1, a frequency of 2000
    // would be sent as value 1, with 2000 going separately as "target_display".
    auto params = object ({ { "track_index", cutTrackIndex },
                            { "device_index", cutDeviceIndex },
                            { "parameter", setting.index },
                            { "value", juce::jlimit (setting.min, setting.max, setting.value) } });
    // Live promises the number a parameter shows, not the scale of its raw value.
    if (setting.byDisplay)
        params.getDynamicObject()->setProperty ("target_display", setting.value);

    // Set before sending, not on success: a write can land even when its answer is an error or
    // comes too late, and the band then has to go back.
    changed = true;
    live ("set_device_parameter", params, forThisRun ([this, settings, next] (const LiveBridge::Result& r)
                                                      {
        if (! r.ok)
            return failCut (r.error);
        // The next write goes out only from the answer to this one, and the phase moves on after
        // the last.
        if (next + 1 < settings->size())
            return writeBand (settings, next + 1);
        phase = settling;
        phaseStart = state.clock.millisecondCounter(); }),
          parameterTimeoutMs);
}

// A cut that gives up once band 8 may have changed puts the band back first: a write already on
// its way still lands, and the saved values go in after it.
void Experiments::failCut (const juce::String& failure)
{
    // The time limit can also strike before anything was written, and then the run just fails.
    if (! changed || cutDeviceIndex < 0)
        return finish (false, failure);

    puttingBack = true;
    // Stops the chain of writes, since the next answer no longer matches. The completion is held
    // back until the band's fate is known, so its reply can tell both failures.
    ++run;
    putBackBand ([this, failure] (const juce::String& putBackFailure)
                 {
        puttingBack = false;
        if (putBackFailure.isEmpty())
        {
            changed = false;
            detail = bandPutBackDetail();
            state.trace.add ("experiment cut put back: " + detail);
            finish (false, failure);
        }
        else
        {
            state.trace.add ("experiment cut not put back: " + putBackFailure);
            finish (false, failure + " " + putBackFailure);
        }
        // Resolves that came while the band went back.
        answerWaiting(); });
}

juce::String Experiments::bandPutBackDetail() const
{
    return addedEq ? "Band 8 put back. The EQ Eight that was added stays on the track, switched off in that band."
                   : "Band 8 put back as it was.";
}

void Experiments::putBackBand (std::function<void (const juce::String&)> then)
{
    // Copied for the callbacks, so the whole put-back works with one set of values whatever
    // happens to the members. It uses whileAlive and not forThisRun, because by now the run number
    // has moved on and the putting-back flag is set, and both would drop the answers.
    const auto trackIndex = cutTrackIndex, deviceIndex = cutDeviceIndex;
    const auto trackName = cutTrackName;
    const auto saved = savedParams;

    live ("get_tracks", {}, whileAlive ([this, trackIndex, deviceIndex, trackName, saved, then] (const LiveBridge::Result& r)
                                        {
        if (! r.ok)
            return then (r.error);

        // The same track, and an EQ Eight still at the position the cut changed: anything else
        // would take values that belong to another device.
        const auto track = trackAt (r.value, trackIndex);
        // Stays void unless index and name agree for the track and the position is found. If a
        // device was inserted ahead of the EQ, moving it from 1 to 2, position 1 holds another
        // name and nothing is written.
        juce::var device;
        if (track.isObject() && track["name"].toString() == trackName)
            if (const auto* devices = track["devices"].getArray())
                for (const auto& d : *devices)
                    if ((int) d["index"] == deviceIndex)
                        device = d;
        if (! device.isObject() || device["name"].toString() != eqEight)
            return then ("The EQ Eight on " + trackName
                         + " is no longer where the experiment changed it, so band 8 was not put back.");

        // The function refers to itself weakly, since a strong reference would be a cycle that
        // never gets freed. Each pending answer holds a strong one instead, which keeps it alive
        // until the last write is answered.
        auto write = std::make_shared<std::function<void (size_t)>>();
        *write = [this, trackIndex, deviceIndex, saved, then, weakWrite = std::weak_ptr<std::function<void (size_t)>> (write)] (size_t next)
        {
            // Reaching the end reports success with an empty string; an empty list gets here
            // straight away.
            if (next >= saved.size())
                return then ({});
            live ("set_device_parameter",
                  object ({ { "track_index", trackIndex },
                            { "device_index", deviceIndex },
                            { "parameter", saved[next].first },
                            { "value", saved[next].second } }),
                  whileAlive ([then, next, keep = weakWrite.lock()] (const LiveBridge::Result& w)
                  {
                      // The first refused write ends the put-back, with the values before it
                      // already restored. Trying again starts from the first one, which just
                      // writes the same values once more.
                      if (! w.ok)
                          return then (w.error);
                      (*keep) (next + 1);
                  }),
                  parameterTimeoutMs);
        };
        (*write) (0); }),
          tracksTimeoutMs);
}
} // namespace kestrine
