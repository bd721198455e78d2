#pragma once

#include "live/LiveBridge.h"
#include "plugin/editor/EditorFunctionTable.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <quor_dsp.h>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kestrine
{
class EditorState;

// The low-end experiments: flip this instance's polarity, or put a -4 dB bell in band 8 of an
// EQ Eight in front of it in Live, and measure the low-end sum with the reference before and
// after. The change stays until the user keeps it or puts it back.
//
// Message thread only: start and resolve come from kestrineLive, the step from the tick and the
// Live answers from the bridge. Timing follows the editor's clock.
class Experiments
{
public:
    using Completion = EditorFunctionTable::Completion;
    using LiveRequest = std::function<void (const juce::String& type, const juce::var& params, LiveBridge::Callback, int timeoutMs)>;

    static constexpr std::uint32_t baselineMs = 1500;
    static constexpr std::uint32_t applyLimitMs = 10001;
    static constexpr std::uint32_t settleMs = 700;
    static constexpr std::uint32_t measureMs = 1500;

    enum Phase
    {
        idle,
        baseline,
        applying,
        settling,
        measuring,
        done
    };

    Experiments (EditorState&, LiveRequest);
    ~Experiments();

    // {"kind", "hz"}: answers when the experiment ends, or at once when it cannot start.
    void start (const juce::var& args, Completion);
    // Keeps the change or puts it back; answers once whatever it puts back has landed.
    void resolve (bool keep, Completion);
    // The experiment state object.
    juce::var describe() const;
    // The tick, with this tick's meter record.
    void step (const QuorMeters&);

private:
    struct BandSetting
    {
        const char* name;
        double value;
        bool byDisplay; // written as the number Live shows, not as a raw value
        int index = -1;
        double min = 0.0, max = 1.0;
    };

    void reset();
    void accumulate (const QuorMeters&);
    void applyChange();
    void applyPolarity();
    void restorePolarity();
    void applyCut();
    void cutOnTrack (const juce::var& tracks);
    void readBand (int deviceIndex);
    void writeBand (std::shared_ptr<std::vector<BandSetting>>, size_t next);
    void failCut (const juce::String& error);
    void finish (bool ok, const juce::String& error);

    // Checks that the EQ Eight still sits where the cut changed it, then writes the saved
    // values back one after another; `then` gets "" once all landed, else the reason.
    void putBackBand (std::function<void (const juce::String& error)> then);
    juce::String bandPutBackDetail() const;
    void answerWaiting();

    LiveBridge::Callback forThisRun (std::function<void (const LiveBridge::Result&)>);
    LiveBridge::Callback whileAlive (std::function<void (const LiveBridge::Result&)>);
    juce::RangedAudioParameter* polarityParameter (bool left) const;

    EditorState& state;
    LiveRequest live;
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    // The record.
    Phase phase = idle;
    bool ok = false;
    juce::String kind;
    double hz = 0.0;
    std::uint32_t phaseStart = 0;
    int count = 0;
    double lowSum = 0.0;
    std::array<double, 3> bandSums {};
    double before = 0.0, after = 0.0;
    std::array<double, 3> beforeBands {}, afterBands {};
    float savedLeft = 0.0f, savedRight = 0.0f;
    int cutTrackIndex = -1;
    int cutDeviceIndex = -1;
    juce::String cutTrackName;
    std::vector<std::pair<int, double>> savedParams; // band 8 before the cut, raw values as Live gave them
    bool addedEq = false;
    juce::String detail, error;
    Completion completion;

    // A change is in Live or on this instance: the flip, or a band-8 write that was sent.
    bool changed = false;
    // Answers of an earlier run, or of a step that has moved on, belong to nothing.
    std::uint64_t run = 0;
    // Band 8 is being put back; resolves that come meanwhile wait for its outcome.
    bool puttingBack = false;
    std::vector<Completion> waiting;
};
} // namespace kestrine
