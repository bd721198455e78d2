/*
 * Turns one meter record and the tick's other inputs into the JSON text of a meters frame. Each
 * build first pulls the scope and wave data out of the engine into buffers the builder owns,
 * planning the wave window between the two copies, then writes everything in one pass into a
 * single JSON object. The buffers and the writer are shared by successive builds, so a build
 * overwrites the data and text of the one before.
 */
#include "plugin/editor/frames/MetersFrame.h"
#include "common/MeterFields.h"
#include "plugin/editor/EditorRequest.h"
#include "plugin/editor/frames/WaveWindow.h"

#include <algorithm>

namespace kestrine
{
namespace
{
// A peer or side-chain source wins over a loaded snapshot: source 2 with a snapshot loaded still
// gives "peer", and only the other values fall through to the snapshot test.
std::string_view referenceSourceText (int source, bool snapshotLoaded)
{
    if (source == 2) return "peer";
    if (source == 1) return "sidechain";
    return snapshotLoaded ? "snapshot" : "none";
}
} // namespace

// Two floats per frame or point, so scope holds 2 * 512 = 1024. The engine copies in build are
// given these capacities in frames, not floats, so the factor of two must stay in step with them.
MetersFrameBuilder::MetersFrameBuilder()
    : scope (2 * scopeFrames, 0.0f),
      wave (2 * WaveWindowPlan::points, 0.0f),
      waveReference (2 * WaveWindowPlan::points, 0.0f)
{
}

std::string_view MetersFrameBuilder::build (const QuorMeters& m, bool referenceActive, const MetersFrameInputs& in)
{
    // Capped at the buffer's frames, because twice this count is later read from scope.
    const auto scopeCopied = std::min<std::uint64_t> (quor_engine_copy_scope (in.engine, scope.data(), scopeFrames),
                                                      scopeFrames);

    WaveWindowInputs window;
    window.sampleRate = in.sampleRate;
    window.bpm = in.transport.bpm;
    window.numerator = in.transport.numerator;
    window.denominator = in.transport.denominator;
    window.scope = in.scope;
    window.ringPosition = quor_engine_scope_position (in.engine);
    window.beatMarks = in.beatMarks;
    const auto plan = planWaveWindow (window);

    // Without an active reference the engine gets no second buffer, and waveRef goes out with
    // length 0, so values left from an earlier frame are not sent.
    auto* reference = referenceActive ? waveReference.data() : nullptr;
    const auto pairs = std::min<std::uint64_t> (
        plan.anchored ? quor_engine_copy_scope_window_at (in.engine, wave.data(), reference, WaveWindowPlan::points,
                                                          plan.frames, plan.startFrame)
                      : quor_engine_copy_scope_window (in.engine, wave.data(), reference, WaveWindowPlan::points,
                                                       plan.frames, plan.trigger),
        WaveWindowPlan::points);

    // Does not depend on referenceActive: source 0 with a loaded snapshot replaces refRms and
    // refPeak below, while refActive still reports the flag.
    const bool snapshotReference = in.referenceSource != 1 && in.referenceSource != 2 && in.referenceSnapshot.loaded;

    auto& w = writer;
    w.reset();
    w.beginObject();

    // The meter record, field by field in the table's order. With a snapshot reference its
    // levels stand in for the live reference's, same keys, same places.
    for (const auto& field : meterFields)
    {
        if (field.frameKey == nullptr)
            continue;
        w.key (field.frameKey);
        const auto* value = field.in (m);
        // Fields are recognised by their offset in the record. These special cases must come
        // before the count test, which would otherwise write them as plain numbers.
        if (field.offset == offsetof (QuorMeters, refActive))
            w.boolean (referenceActive);
        else if (field.offset == offsetof (QuorMeters, clips))
            w.integer (request::saturatingInt64 (*value));
        else if (snapshotReference && field.offset == offsetof (QuorMeters, refRms))
            w.number (in.referenceSnapshot.rms);
        else if (snapshotReference && field.offset == offsetof (QuorMeters, refPeak))
            w.number (in.referenceSnapshot.peak);
        else if (field.count == 1)
            w.number (*value);
        else
            w.floatArray (value, (size_t) field.count);
    }

    w.key ("refSource");
    w.string (referenceSourceText (in.referenceSource, in.referenceSnapshot.loaded));
    w.key ("refPeer");
    w.string (in.referencePeerName);
    w.key ("refSnapshot");
    // The length is in UTF-8 bytes, not characters, so names outside ASCII are not cut short.
    w.string (in.referenceSnapshot.loaded ? std::string_view (in.referenceSnapshot.name.toRawUTF8(),
                                                              in.referenceSnapshot.name.getNumBytesAsUTF8())
                                          : std::string_view());
    w.base64Floats ("scope", scope.data(), static_cast<size_t> (2 * scopeCopied));
    w.base64Floats ("wave", wave.data(), static_cast<size_t> (2 * pairs));
    w.base64Floats ("waveRef", waveReference.data(), referenceActive ? static_cast<size_t> (2 * pairs) : 0);
    w.number ("hostMs", in.costs.tickMs);

    w.key ("hostBreakdown");
    w.beginObject();
    w.number ("meters", in.costs.metersMs);
    w.number ("spectrum", in.costs.spectrumMs);
    w.number ("peers", in.costs.peersMs);
    w.endObject();

    w.key ("transport");
    w.beginObject();
    w.boolean ("playing", in.transport.playing);
    w.number ("bpm", in.transport.bpm);
    w.number ("ppq", in.transport.ppq);
    w.number ("barStart", in.transport.barStartPpq);
    // The page gets at least 1 for both parts, so 0/0 is sent as 1/1; the window plan above was
    // given the raw values.
    w.integer ("sigNum", std::max (1, in.transport.numerator));
    w.integer ("sigDen", std::max (1, in.transport.denominator));
    w.endObject();

    w.number ("waveMs", plan.waveMs);
    w.number ("waveBeats", plan.waveBeats);
    w.boolean ("waveAnchored", plan.anchored);
    w.boolean ("waveEnvelope", plan.envelope());
    w.endObject();
    return w.text();
}
} // namespace kestrine
