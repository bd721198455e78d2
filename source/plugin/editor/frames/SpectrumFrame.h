#pragma once

#include "common/QuorHandles.h"
#include "plugin/editor/AnalyserSettings.h"
#include "plugin/editor/frames/JsonFrameWriter.h"
#include "plugin/editor/frames/KeyCapture.h"
#include "plugin/editor/frames/SemitoneBands.h"
#include "records/Snapshot.h"
#include <quor_dsp.h>
#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace kestrine
{
class EditorState;

// The kestrineSpectrum frame: owns every spectrum analyser of the editor (main, reference,
// the four stereo-space ones, one set per traced peer), the reference snapshot copy, the
// overlay snapshots and the key capture. The tick calls emitSpectrum on the message thread
// whenever the refresh interval has passed.
class SpectrumFrame
{
public:
    static constexpr const char* eventId = "kestrineSpectrum";
    static constexpr int spaceBlock = 8192;
    static constexpr std::uint32_t spaceAveraging = 4;

    using AnalyserPtr = kestrine::AnalyserPtr;

    // One traced peer instance; made on the first frame that traces it, dropped on the first
    // peer-trace frame after it has left the registry.
    struct PeerAnalyser
    {
        int peerId = 0;
        AnalyserPtr main;
        AnalyserPtr left, right; // 8192 points, made when the side bands are first wanted
        // The semitone bands of the last compute, folded from the display as power; the side
        // bands only when the side spectra were computed.
        std::array<float, semitoneBandCount> bands {}, leftBands {}, rightBands {};
        // Computed on the frame before a peer-trace frame, for that frame to send: the block and
        // rate they were folded with and whether the side spectra were computed too.
        bool ready = false;
        int readyBlock = 0;
        double readyRate = 0.0;
        bool readySides = false;
    };

    // One listed overlay; its snapshot is loaded once, when the record is made.
    struct OverlaySnapshot
    {
        juce::String name;
        Snapshot snapshot;
        bool loaded = false;
        std::vector<float> curve; // resampled onto the live analyser's bins
        std::array<float, semitoneBandCount> leftBands {}, rightBands {};
        bool folded = false;
    };

    // Reads the settings, peers, snapshot folder and features of the state it belongs to.
    explicit SpectrumFrame (EditorState&);
    ~SpectrumFrame();

    // The stereo-space spectra as the last frame read them (only kept up while the page's Space
    // view is on); a capture that runs while they are reuses them instead of analysing again.
    const std::vector<float>& spaceLeft() const noexcept { return spaceLBins; }
    const std::vector<float>& spaceRight() const noexcept { return spaceRBins; }

    // Writes one frame, emits it and returns its text, valid until the next frame.
    std::string_view emitSpectrum (bool referenceActive);

    // The rate the analysers were built with; 0 before the first frame.
    double analyserRate() const noexcept { return builtRate; }
    // The next frame loads the reference snapshot again, whatever its name.
    void forgetLoadedReference() { referenceNameLoaded = {}; }

    const std::vector<PeerAnalyser>& peerAnalysers() const noexcept { return peerList; }
    const KeyCapture& keyCapture() const noexcept { return key; }

private:
    void upkeep (const AnalyserValues&, double rate);
    void writePeerTraces (const AnalyserValues&);
    void prepareHalfOfPeers (const AnalyserValues&);
    PeerAnalyser& analyserOf (int peerId);
    void computePeer (PeerAnalyser&, const QuorEngine* engine, const AnalyserValues&, int block, bool sides);
    void writeSnapshotTraces (const AnalyserValues&, size_t bins);
    void writeBands (std::string_view key, const std::array<float, semitoneBandCount>& bands);
    void destroyAnalysers();

    EditorState& state;

    AnalyserPtr main, reference;
    int builtBlockSetting = 0; // the "block" setting asked for, not the power of two it became
    double builtRate = 0.0;
    std::vector<float> avg, peak, ref;
    std::array<float, 12> chroma {};
    int sendCounter = 0;
    double preparedPeersMs = 0.0; // the peer work done ahead on the frame before a peer-trace frame

    AnalyserPtr spaceL, spaceR, spaceRefL, spaceRefR;
    double spaceRate = 0.0;
    std::vector<float> spaceLBins, spaceRBins, spaceRefLBins, spaceRefRBins;

    Snapshot referenceCopy;
    juce::String referenceNameLoaded;
    std::vector<float> referenceCurve, referenceSpaceL, referenceSpaceR;

    std::vector<PeerAnalyser> peerList;
    std::vector<OverlaySnapshot> overlays;

    KeyCapture key;

    JsonFrameWriter writer;
    // One peer spectrum as power at a time, folded into bands straight away: every peer's
    // analyser reads into the same memory, which stays in cache.
    std::vector<float> peerPower;
};
} // namespace kestrine
