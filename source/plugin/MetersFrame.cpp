/*
 * Gathers one meter update into a single object for the page: levels, base64 samples, transport
 * and timing costs. build copies samples from the engine into buffers the builder owns, plans the
 * wave window between the scope copy and the wave copy, and encodes just the part that was filled.
 * The buffers are reused from call to call, so one builder must not run build on two threads at
 * once. The property names are a contract with whatever reads the frame.
 */
#include "MetersFrame.h"
#include "JsonText.h"
#include "Base64Floats.h"
#include "EditorRequest.h"
#include "WaveWindow.h"

#include <algorithm>

namespace kestrine
{
namespace
{
// Sources 2 and 1 win even while a snapshot is loaded; other values fall back to the snapshot, or
// to "none" without one.
juce::String referenceSourceText (int source, bool snapshotLoaded)
{
    if (source == 2) return "peer";
    if (source == 1) return "sidechain";
    return snapshotLoaded ? "snapshot" : "none";
}
} // namespace

// Each buffer holds two floats per frame or point, hence the factor 2 here and in the encoding.
// They are allocated once so that build need not size them for each frame.
MetersFrameBuilder::MetersFrameBuilder()
    : scope (2 * scopeFrames, 0.0f),
      wave (2 * WaveWindowPlan::points, 0.0f),
      waveReference (2 * WaveWindowPlan::points, 0.0f)
{
}

juce::var MetersFrameBuilder::build (const QuorMeters& m, bool referenceActive, const MetersFrameInputs& in)
{
    // The engine's count is capped at the buffer's frames, so the encoding below stays inside the
    // buffer whatever number comes back.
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

    // Null when no reference is active, so waveReference then keeps the samples of an earlier
    // frame. That is why "waveRef" goes out as empty text in that case.
    auto* reference = referenceActive ? waveReference.data() : nullptr;
    // An anchored plan copies from its fixed startFrame, any other from its trigger. Both calls
    // ask for the same number of points over plan.frames, and the result is capped like the
    // scope's, since it sets how much of both wave buffers is encoded.
    const auto pairs = std::min<std::uint64_t> (
        plan.anchored ? quor_engine_copy_scope_window_at (in.engine, wave.data(), reference, WaveWindowPlan::points,
                                                          plan.frames, plan.startFrame)
                      : quor_engine_copy_scope_window (in.engine, wave.data(), reference, WaveWindowPlan::points,
                                                       plan.frames, plan.trigger),
        WaveWindowPlan::points);

    // This is the case in which referenceSourceText answers "snapshot"; the two conditions must
    // change together, or the levels sent would not belong to the source named.
    const bool snapshotReference = in.referenceSource != 1 && in.referenceSource != 2 && in.referenceSnapshot.loaded;

    auto* f = new juce::DynamicObject();
    // The var owns the object from here on; f is a plain pointer for filling it and stays valid as
    // long as the frame does.
    juce::var frame (f);
    f->setProperty ("rmsL", m.rmsL);
    f->setProperty ("rmsR", m.rmsR);
    f->setProperty ("peakL", m.peakL);
    f->setProperty ("peakR", m.peakR);
    f->setProperty ("corr", m.corr);
    f->setProperty ("refActive", referenceActive);
    f->setProperty ("refRms", m.refRms);
    f->setProperty ("refPeak", m.refPeak);
    f->setProperty ("refCorr", m.refCorr);
    f->setProperty ("matchGain", m.matchGain);
    f->setProperty ("refLowCorr", m.refLowCorr);
    f->setProperty ("refLowSum", m.refLowSum);
    f->setProperty ("refLowBandSum", floatArray ({ m.refLowBandSum[0], m.refLowBandSum[1], m.refLowBandSum[2] }));
    f->setProperty ("refLowBandLevel", floatArray ({ m.refLowBandLevel[0], m.refLowBandLevel[1], m.refLowBandLevel[2] }));
    f->setProperty ("harshCrest", floatArray ({ m.harshCrest[0], m.harshCrest[1] }));
    f->setProperty ("harshLevel", floatArray ({ m.harshLevel[0], m.harshLevel[1] }));
    f->setProperty ("refSource", referenceSourceText (in.referenceSource, in.referenceSnapshot.loaded));
    f->setProperty ("refPeer", in.referencePeerName);
    // The name goes out whenever a snapshot is loaded, even while "refSource" names the peer or
    // the sidechain.
    f->setProperty ("refSnapshot", in.referenceSnapshot.loaded ? in.referenceSnapshot.name : juce::String());
    if (snapshotReference)
    {
        // Same keys, same places: the snapshot's levels stand in for the live reference's.
        f->setProperty ("refRms", in.referenceSnapshot.rms);
        f->setProperty ("refPeak", in.referenceSnapshot.peak);
    }
    f->setProperty ("truePeakL", m.truePeakL);
    f->setProperty ("truePeakR", m.truePeakR);
    f->setProperty ("maxTruePeak", m.maxTruePeak);
    f->setProperty ("clips", static_cast<juce::int64> (request::saturatingInt64 (m.clips)));
    f->setProperty ("lufsM", m.lufsM);
    f->setProperty ("lufsS", m.lufsS);
    f->setProperty ("lufsI", m.lufsI);
    f->setProperty ("lra", m.lra);
    f->setProperty ("maxM", m.maxM);
    f->setProperty ("maxS", m.maxS);
    f->setProperty ("scope", floatsToBase64 (scope.data(), static_cast<size_t> (2 * scopeCopied)));
    f->setProperty ("wave", floatsToBase64 (wave.data(), static_cast<size_t> (2 * pairs)));
    f->setProperty ("waveRef", referenceActive ? floatsToBase64 (waveReference.data(), static_cast<size_t> (2 * pairs))
                                               : juce::String());
    f->setProperty ("hostMs", in.costs.tickMs);

    auto* breakdown = new juce::DynamicObject();
    breakdown->setProperty ("meters", in.costs.metersMs);
    breakdown->setProperty ("spectrum", in.costs.spectrumMs);
    breakdown->setProperty ("peers", in.costs.peersMs);
    f->setProperty ("hostBreakdown", juce::var (breakdown));

    auto* transport = new juce::DynamicObject();
    transport->setProperty ("playing", in.transport.playing);
    transport->setProperty ("bpm", in.transport.bpm);
    transport->setProperty ("ppq", in.transport.ppq);
    transport->setProperty ("barStart", in.transport.barStartPpq);
    // A signature of 0/0 goes out as 1/1, which spares the reader a division by zero. The window
    // plan above was given the values as they came.
    transport->setProperty ("sigNum", std::max (1, in.transport.numerator));
    transport->setProperty ("sigDen", std::max (1, in.transport.denominator));
    f->setProperty ("transport", juce::var (transport));

    // These describe the window the wave samples were copied from, so they must come from the same
    // plan as the copy.
    f->setProperty ("waveMs", plan.waveMs);
    f->setProperty ("waveBeats", plan.waveBeats);
    f->setProperty ("waveAnchored", plan.anchored);
    f->setProperty ("waveEnvelope", plan.envelope());
    return frame;
}
} // namespace kestrine
