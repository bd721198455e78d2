#pragma once

#include "plugin/processor/BeatMarks.h"
#include "plugin/processor/InstanceRegistry.h"
#include "plugin/processor/ParamIDs.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <quor_dsp.h>
#include <array>
#include <atomic>
#include <memory>

namespace kestrine
{
class ReadingsPublisher;
}

class LiveBridge;

// The plug-in processor: runs the audio through its DSP engine with the 35 parameters,
// copies the host transport, picks the reference (side-chain or a peer instance), names the
// instance and keeps its slot in the instance registry.
//
// Threads: everything but processBlock runs on the message thread. Members written by one
// thread and read by another are atomics, each read whole.
class KestrineAudioProcessor final : public juce::AudioProcessor
{
public:
    KestrineAudioProcessor();
    ~KestrineAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Naming (message thread). The name is the registry slot's, unique in the process; it is
    // empty when the registry was full and this instance has no slot.
    void setInstanceName (const juce::String& name);
    juce::String getInstanceName() const;

    // Reference choice (message thread). A peer and a snapshot exclude each other: choosing
    // one non-empty name clears the other; an empty name clears only its own kind.
    void setReferencePeer (const juce::String& name);
    void setReferenceSnapshot (const juce::String& name);
    // Resolves the reference peer again when the registry changed since the last resolve;
    // called by the processor's own timer and by the editor's peer-list refresh.
    void resolveReferencePeerIfRegistryChanged();
    // Registry slot the audio callback reads the reference peer from, -1 for none.
    int getReferenceSlot() const noexcept;

    // The engine's meter record, zeros when there is no engine.
    QuorMeters getMeters() const;

    static constexpr const char* stateType = "KestrineState";
    static constexpr int maxPeerBlock = kestrine::InstanceRegistry::maxReadLength;

    // Read directly by the editor, the Live features and the readings publisher.
    QuorEngine* engine = nullptr;
    juce::AudioProcessorValueTreeState parameters;
    std::array<std::atomic<float>*, kestrine::ParamID::count> parameterValues {}; // host order
    int slotIndex = -1; // changes only in the constructor and destructor

    juce::String referencePeerName;     // message thread
    juce::String referenceSnapshotName; // message thread

    // Written by the audio callback.
    std::atomic<int> referenceSource { 0 }; // last block: 0 none, 1 side-chain, 2 peer
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> hostBpm { 0.0 };
    std::atomic<double> hostPpq { 0.0 };
    std::atomic<double> hostBarStartPpq { 0.0 };
    std::atomic<int> timeSigNumerator { 4 };
    std::atomic<int> timeSigDenominator { 4 };
    kestrine::BeatMarks beatMarks; // marks[beat][entry] and newest[beat] (the row's newest entry)

    // The process-wide Live link, taken in the constructor and let go in the destructor.
    std::unique_ptr<juce::SharedResourcePointer<LiveBridge>> liveBridge;

    // Publishes this instance's readings and serves capture requests; made last, destroyed first.
    std::unique_ptr<kestrine::ReadingsPublisher> publisher;

private:
    // Keeps following the reference peer while no editor is open.
    struct ReferenceFollower final : juce::Timer
    {
        explicit ReferenceFollower (KestrineAudioProcessor& p) : owner (p) {}
        void timerCallback() override { owner.resolveReferencePeerIfRegistryChanged(); }
        KestrineAudioProcessor& owner;
    };

    void resolveReferencePeer();
    void storeReferenceTarget (kestrine::InstanceRegistry::SlotRef target) noexcept;
    kestrine::InstanceRegistry::SlotRef loadReferenceTarget() const noexcept;
    void setStateProperty (const juce::Identifier& key, const juce::String& value);
    void applyRestoredState (const juce::ValueTree& restored);

    juce::AudioBuffer<float> monoScratch;
    juce::AudioBuffer<float> peerScratch;

    // The peer's slot and the id of the instance that held it when resolved, packed so the
    // audio thread always reads a matching pair: id in the high half, slot + 1 in the low.
    std::atomic<std::uint64_t> referenceTarget { 0 };
    int peerGeneration = 0; // message thread

    ReferenceFollower referenceFollower { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (KestrineAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrineAudioProcessor)
};
