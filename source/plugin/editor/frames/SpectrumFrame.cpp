#include "plugin/editor/frames/SpectrumFrame.h"
#include "plugin/processor/InstanceRegistry.h"
#include "plugin/editor/PageValues.h"
#include "plugin/editor/EditorState.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/editor/SnapshotShelf.h"
#include "records/SnapshotStore.h"

#include <algorithm>

namespace kestrine
{
namespace
{
constexpr float floorDb = -140.0f;

SpectrumFrame::AnalyserPtr makeAnalyser (int block, double rate)
{
    return SpectrumFrame::AnalyserPtr (quor_analyser_create (static_cast<std::uint64_t> (block), static_cast<float> (rate)));
}

size_t binsOf (const SpectrumFrame::AnalyserPtr& analyser)
{
    return static_cast<size_t> (quor_analyser_bins (analyser.get()));
}

int blockOf (const SpectrumFrame::AnalyserPtr& analyser)
{
    return static_cast<int> (quor_analyser_block (analyser.get()));
}

// Computes and reads the display spectrum as power into binsPower, sized to what came back.
void computePowerInto (const SpectrumFrame::AnalyserPtr& analyser, const QuorEngine* engine, std::uint32_t channel,
                       std::uint32_t averaging, std::vector<float>& binsPower)
{
    const auto n = static_cast<size_t> (quor_analyser_compute (analyser.get(), engine, 0, channel, averaging));
    binsPower.resize (n);
    quor_analyser_read_power (analyser.get(), binsPower.data(), n);
}

void average (double& value, double sample, double weight) noexcept
{
    value += (sample - value) * weight;
}
} // namespace

SpectrumFrame::SpectrumFrame (EditorState& owner) : state (owner)
{
}

SpectrumFrame::~SpectrumFrame()
{
    destroyAnalysers();
}

void SpectrumFrame::destroyAnalysers()
{
    peerList.clear();
    main.reset();
    reference.reset();
    spaceL.reset();
    spaceR.reset();
    spaceRefL.reset();
    spaceRefR.reset();
}

void SpectrumFrame::upkeep (const AnalyserValues& v, double rate)
{
    // The analyser raises the block to a power of two, so the setting asked for is what tells
    // whether the page changed it; comparing with the power of two would rebuild, and reset,
    // on every frame for any other block.
    if (main != nullptr && v.block == builtBlockSetting && juce::exactlyEqual (rate, builtRate))
        return;

    main = makeAnalyser (v.block, rate);
    reference = makeAnalyser (v.block, rate);
    builtBlockSetting = v.block;
    builtRate = rate;
    const auto bins = binsOf (main);
    avg.assign (bins, floorDb);
    peak.assign (bins, floorDb);
    ref.assign (bins, floorDb);

    // A block change alone keeps the space analysers.
    if (spaceL == nullptr || ! juce::exactlyEqual (spaceRate, rate))
    {
        spaceL = makeAnalyser (spaceBlock, rate);
        spaceR = makeAnalyser (spaceBlock, rate);
        spaceRefL = makeAnalyser (spaceBlock, rate);
        spaceRefR = makeAnalyser (spaceBlock, rate);
        spaceRate = rate;
        const auto spaceBins = binsOf (spaceL);
        for (auto* spectrum : { &spaceLBins, &spaceRBins, &spaceRefLBins, &spaceRefRBins })
            spectrum->assign (spaceBins, floorDb);
    }
}

std::string_view SpectrumFrame::emitSpectrum (bool referenceActive)
{
    auto& processor = state.processor;
    const auto* engine = processor.engine();
    const auto v = state.settings.load();
    const auto channel = static_cast<std::uint32_t> (v.channel);
    const auto averaging = static_cast<std::uint32_t> (v.avg);

    // 1. Analysers for the current block and rate.
    upkeep (v, std::max (processor.getSampleRate(), 1000.0));
    const auto block = blockOf (main);

    // 2. Requests from the page, each taken once.
    if (state.settings.takeReset())
    {
        quor_analyser_reset (main.get());
        quor_analyser_reset (reference.get());
    }
    if (state.settings.takeResetPeak())
    {
        quor_analyser_reset_peak (main.get());
        quor_analyser_reset_peak (reference.get());
    }

    // 3. Display state.settings.
    quor_analyser_set_display (main.get(), static_cast<std::uint32_t> (v.maxMode), v.slope, v.smoothing);
    quor_analyser_set_display (reference.get(), 0, v.slope, v.smoothing);
    const bool liveReference = referenceActive && v.showRef;

    // 4. Main analysis, and the live reference.
    const auto bins = static_cast<size_t> (quor_analyser_compute (main.get(), engine, 0, channel, averaging));
    quor_analyser_read (main.get(), avg.data(), peak.data(), bins);
    quor_analyser_chroma (main.get(), chroma.data());
    if (liveReference)
    {
        quor_analyser_compute (reference.get(), engine, 1, channel, averaging);
        quor_analyser_read (reference.get(), ref.data(), nullptr, bins);
    }

    // 5. Key capture.
    const auto now = state.clock.millisecondCounter();
    if (state.settings.takeKeyRequest())
        key.start (now);
    key.addFrame (chroma.data(), now, state.settings.keyCaptureMs());

    // 6. The features' part, between reading the audio and loading the reference.
    state.features.duringSpectrumFrame();

    // 7. The reference snapshot, loaded again whenever its name changes.
    auto& info = state.referenceSnapshot;
    const auto wanted = processor.getReferenceSnapshotName();
    if (wanted != referenceNameLoaded)
    {
        referenceNameLoaded = wanted;
        info.loaded = wanted.isNotEmpty() && SnapshotStore::load (wanted, referenceCopy, state.environment.snapshots);
        info.name = referenceCopy.name;
        info.rms = referenceCopy.rms;
        info.peak = referenceCopy.peak;
    }

    // 8. Without a live reference the snapshot stands in, tilted like the live spectrum.
    const bool snapshotCurve = ! referenceActive && info.loaded && v.showRef;
    if (snapshotCurve)
        Snapshot::resample (referenceCopy.spectrum, referenceCopy.sampleRate, referenceCopy.block, referenceCurve,
                            static_cast<int> (bins), builtRate, block, v.slope);

    // 9. The frame.
    auto& w = writer;
    w.reset();
    w.beginObject();
    w.integer ("bins", static_cast<std::int64_t> (bins));
    w.integer ("block", block);
    w.number ("sampleRate", builtRate);
    w.base64Floats ("avg", avg.data(), bins);
    if (v.maxMode != 0)
        w.base64Floats ("peak", peak.data(), bins);
    if (liveReference)
        w.base64Floats ("ref", ref.data(), bins);
    else if (snapshotCurve)
        w.base64Floats ("ref", referenceCurve.data(), referenceCurve.size());
    else
        w.base64Floats ("ref", nullptr, 0);
    w.key ("snapshot");
    w.value (state.snapshots.describeSnapshots());
    w.key ("chroma");
    w.floatArray (chroma.data(), chroma.size());
    w.key ("peers");
    w.value (state.peers.describePeers (false));

    // 10. Peer traces, every second frame that reaches the page. The page keeps the traces of
    // the last frame that carried them, so frames dropped on the way neither count nor carry.
    const bool reachesPage = state.events.frameWillReachPage (eventId);
    if (reachesPage)
        ++sendCounter;
    if (reachesPage && v.showPeers && sendCounter % 2 == 0)
    {
        w.key ("peerTraces");
        writePeerTraces (v);
    }
    else if (reachesPage && v.showPeers)
    {
        // The next frame carries the traces: half of the peers are analysed now, so that no
        // single tick carries every peer's transforms.
        prepareHalfOfPeers (v);
    }

    // 11. Snapshot traces, every 64th frame or when the page changed the settings; a change
    // stays owed until a frame that reaches the page carries it.
    if (reachesPage && (state.settings.takeOverlaysDirty() || sendCounter % 64 == 0))
    {
        w.key ("snapshotTraces");
        writeSnapshotTraces (v, bins);
    }

    // 12. Stereo space.
    if (v.space)
    {
        const auto m = static_cast<size_t> (quor_analyser_compute (spaceL.get(), engine, 0, 0, spaceAveraging));
        quor_analyser_compute (spaceR.get(), engine, 0, 1, spaceAveraging);
        quor_analyser_read (spaceL.get(), spaceLBins.data(), nullptr, m);
        quor_analyser_read (spaceR.get(), spaceRBins.data(), nullptr, m);
        w.integer ("spaceBlock", spaceBlock);
        w.base64Floats ("spaceL", spaceLBins.data(), m);
        w.base64Floats ("spaceR", spaceRBins.data(), m);

        if (liveReference)
        {
            quor_analyser_compute (spaceRefL.get(), engine, 1, 0, spaceAveraging);
            quor_analyser_compute (spaceRefR.get(), engine, 1, 1, spaceAveraging);
            quor_analyser_read (spaceRefL.get(), spaceRefLBins.data(), nullptr, m);
            quor_analyser_read (spaceRefR.get(), spaceRefRBins.data(), nullptr, m);
            w.base64Floats ("spaceRefL", spaceRefLBins.data(), m);
            w.base64Floats ("spaceRefR", spaceRefRBins.data(), m);
        }
        else if (snapshotCurve && ! referenceCopy.spaceL.empty())
        {
            Snapshot::resample (referenceCopy.spaceL, referenceCopy.sampleRate, referenceCopy.block, referenceSpaceL,
                                static_cast<int> (m), spaceRate, spaceBlock, 0.0f);
            Snapshot::resample (referenceCopy.spaceR, referenceCopy.sampleRate, referenceCopy.block, referenceSpaceR,
                                static_cast<int> (m), spaceRate, spaceBlock, 0.0f);
            w.base64Floats ("spaceRefL", referenceSpaceL.data(), referenceSpaceL.size());
            w.base64Floats ("spaceRefR", referenceSpaceR.data(), referenceSpaceR.size());
        }
    }

    // 13. Key state, then out to the page.
    w.key ("key");
    w.value (key.describe (state.clock.millisecondCounter(), state.settings.keyCaptureMs()));
    w.endObject();
    state.events.emitJson (eventId, w.text());
    return w.text();
}

void SpectrumFrame::writeBands (std::string_view name, const std::array<float, semitoneBandCount>& bands)
{
    writer.key (name);
    writer.base64Floats (bands.data(), bands.size());
}

SpectrumFrame::PeerAnalyser& SpectrumFrame::analyserOf (int peerId)
{
    auto found = std::find_if (peerList.begin(), peerList.end(), [&] (const PeerAnalyser& a)
                               { return a.peerId == peerId; });
    if (found != peerList.end())
        return *found;
    peerList.push_back ({});
    peerList.back().peerId = peerId;
    return peerList.back();
}

void SpectrumFrame::computePeer (PeerAnalyser& a, const QuorEngine* engine, const AnalyserValues& v, int block, bool sides)
{
    // A peer follows block changes; a rate change alone keeps its analyser.
    if (a.main == nullptr || blockOf (a.main) != block)
        a.main = makeAnalyser (block, builtRate);

    quor_analyser_set_display (a.main.get(), 0, v.slope, v.smoothing);
    computePowerInto (a.main, engine, static_cast<std::uint32_t> (v.channel), static_cast<std::uint32_t> (v.avg), peerPower);
    foldBandPowers (peerPower.data(), peerPower.size(), builtRate, block, a.bands.data());

    if (sides)
    {
        if (a.left == nullptr || blockOf (a.left) != spaceBlock)
        {
            a.left = makeAnalyser (spaceBlock, spaceRate);
            a.right = makeAnalyser (spaceBlock, spaceRate);
        }
        computePowerInto (a.left, engine, 0, spaceAveraging, peerPower);
        foldBandPowers (peerPower.data(), peerPower.size(), spaceRate, spaceBlock, a.leftBands.data());
        computePowerInto (a.right, engine, 1, spaceAveraging, peerPower);
        foldBandPowers (peerPower.data(), peerPower.size(), spaceRate, spaceBlock, a.rightBands.data());
    }
    a.ready = true;
    a.readyBlock = block;
    a.readyRate = builtRate;
    a.readySides = sides;
}

void SpectrumFrame::prepareHalfOfPeers (const AnalyserValues& v)
{
    const auto started = state.clock.highResolutionMs();
    auto& registry = InstanceRegistry::get();
    const juce::ScopedLock sl (registry.getLock());
    const auto collected = registry.collectPeers (state.processor.slot());
    const auto block = blockOf (main);
    const bool sides = v.space && v.crowd;

    // Every second traced peer, from the second: the peer-trace frame analyses the others.
    size_t traced = 0;
    for (const auto& peer : collected)
    {
        if (peer.engine == nullptr)
            continue;
        if (! v.allPeers && ! state.settings.peerFilter().contains (peer.name, false))
            continue;
        if (traced++ % 2 == 1)
            computePeer (analyserOf (peer.id), peer.engine, v, block, sides);
    }
    preparedPeersMs = state.clock.highResolutionMs() - started;
}

void SpectrumFrame::writePeerTraces (const AnalyserValues& v)
{
    const auto started = state.clock.highResolutionMs();
    auto& registry = InstanceRegistry::get();
    auto& w = writer;
    w.beginArray();

    // Held to the end: a peer releases its slot under this lock before its engine goes, so
    // every engine handle below stays valid while it is analysed.
    const juce::ScopedLock sl (registry.getLock());
    const auto collected = registry.collectPeers (state.processor.slot());
    const auto block = blockOf (main);
    const bool sides = v.space && v.crowd;

    for (const auto& peer : collected)
    {
        if (peer.engine == nullptr)
            continue;
        if (! v.allPeers && ! state.settings.peerFilter().contains (peer.name, false))
            continue;

        auto& a = analyserOf (peer.id);
        // Analysed on the frame before unless it came since, or the block, the rate or the side
        // bands changed.
        const bool prepared = a.ready && a.readyBlock == block && juce::exactlyEqual (a.readyRate, builtRate)
                              && a.readySides == sides && a.main != nullptr && blockOf (a.main) == block;
        if (! prepared)
            computePeer (a, peer.engine, v, block, sides);
        a.ready = false;

        w.beginObject();
        w.integer ("id", peer.id);
        w.key ("name");
        w.string (peer.name);
        w.key ("colour");
        w.string (colourText (peer.colour));
        writeBands ("bands", a.bands);
        if (sides)
        {
            writeBands ("bandsL", a.leftBands);
            writeBands ("bandsR", a.rightBands);
        }
        w.endObject();
    }
    w.endArray();

    // Peers that left the registry lose their analysers; skipped ones keep theirs.
    peerList.erase (std::remove_if (peerList.begin(), peerList.end(),
                                    [&] (const PeerAnalyser& a)
                                    {
                                        return std::none_of (collected.begin(), collected.end(),
                                                             [&] (const InstanceRegistry::Peer& p)
                                                             { return p.id == a.peerId; });
                                    }),
                    peerList.end());

    // The peer work of this trace: what this frame did and what the frame before did ahead.
    average (state.costs.peersMs, state.clock.highResolutionMs() - started + preparedPeersMs, 0.2);
    preparedPeersMs = 0.0;
}

void SpectrumFrame::writeSnapshotTraces (const AnalyserValues& v, size_t bins)
{
    const auto& listed = state.settings.overlaySnapshots();

    overlays.erase (std::remove_if (overlays.begin(), overlays.end(),
                                    [&] (const OverlaySnapshot& o)
                                    { return ! listed.contains (o.name, false); }),
                    overlays.end());

    const auto recordFor = [this] (const juce::String& name)
    {
        return std::find_if (overlays.begin(), overlays.end(), [&] (const OverlaySnapshot& o)
                             { return o.name == name; });
    };

    for (const auto& name : listed)
    {
        if (recordFor (name) != overlays.end())
            continue;
        // Loaded once; a failed load is tried again only after the name has left the list.
        OverlaySnapshot record;
        record.name = name;
        record.loaded = SnapshotStore::load (name, record.snapshot, state.environment.snapshots);
        overlays.push_back (std::move (record));
    }

    const auto block = blockOf (main);
    auto& w = writer;
    w.beginArray();
    for (const auto& name : listed)
    {
        auto record = recordFor (name);
        if (record == overlays.end() || ! record->loaded)
            continue;

        auto& o = *record;
        const auto& s = o.snapshot;
        Snapshot::resample (s.spectrum, s.sampleRate, s.block, o.curve, static_cast<int> (bins), builtRate, block, v.slope);
        if (! o.folded && ! s.spaceL.empty())
        {
            foldBands (s.spaceL.data(), s.spaceL.size(), s.sampleRate, s.block, o.leftBands.data());
            foldBands (s.spaceR.data(), s.spaceR.size(), s.sampleRate, s.block, o.rightBands.data());
            o.folded = true;
        }

        w.beginObject();
        w.key ("name");
        w.string (o.name);
        w.key ("avg");
        w.base64Floats (o.curve.data(), o.curve.size());
        if (o.folded && v.crowd)
        {
            w.key ("bandsL");
            w.base64Floats (o.leftBands.data(), o.leftBands.size());
            w.key ("bandsR");
            w.base64Floats (o.rightBands.data(), o.rightBands.size());
        }
        w.endObject();
    }
    w.endArray();
}
} // namespace kestrine
