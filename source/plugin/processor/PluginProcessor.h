#pragma once

#include "common/QuorHandles.h"
#include "plugin/processor/BeatMarks.h"
#include "records/Transport.h"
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
struct ReadingsSource;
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
    // Made where the editor is known, beside the plug-in's entry point (plugin/PluginEntry.cpp):
    // the editor's room stands on this one.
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
    // empty when the registry was full and this instance has no slot. Every name given to the
    // setters below, from wherever it comes, is kept as boundedName makes it.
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

    // What the editor, the Live features and the readings publisher read. The engine is read
    // through its C interface, which never blocks the audio thread.
    QuorEngine* engine() const noexcept { return engineHandle.get(); }
    int slot() const noexcept { return slotIndex; } // the registry slot, -1 without one
    // The parameter at this position of the host's list, as the audio callback reads it.
    float getParameterValue (size_t hostIndex) const noexcept { return parameterValues[hostIndex]->load (std::memory_order_relaxed); }
    const juce::String& getReferencePeerName() const noexcept { return referencePeerName; }         // message thread
    const juce::String& getReferenceSnapshotName() const noexcept { return referenceSnapshotName; } // message thread
    // The last block's reference: 0 none, 1 side-chain, 2 peer.
    int getReferenceSource() const noexcept { return referenceSource.load (std::memory_order_relaxed); }
    // The host transport of one block, the last one that had a play head.
    kestrine::TransportSnapshot getTransport() const noexcept { return transport.read(); }
    // marks[beat][entry] and newest[beat] (the row's newest entry).
    const kestrine::BeatMarks& getBeatMarks() const noexcept { return beatMarks; }
    // The process-wide Live link, held from the constructor to the destructor.
    LiveBridge& getLiveBridge() const noexcept { return **liveBridge; }
    kestrine::ReadingsPublisher& getPublisher() const noexcept { return *publisher; }
    // What a readings publisher of this instance reads; it must not outlive this processor.
    kestrine::ReadingsSource readingsSource();
    // Replaces the readings publisher (tests and tools point it at their own folder and clock).
    void usePublisher (std::unique_ptr<kestrine::ReadingsPublisher>);

    // The parameter tree: the editor's attachments and the host act on it.
    juce::AudioProcessorValueTreeState parameters;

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

    // processBlock's steps, in order; the audio thread only.
    struct SideChain
    {
        const float* left = nullptr;
        const float* right = nullptr;
    };
    SideChain findSideChain (const juce::AudioBuffer<float>&);
    // Publishes the transport, records beat marks; answers where this block ends on the
    // host's timeline while playing, else -1.
    std::int64_t followTransport (int numSamples);
    void usePeerReference (SideChain& reference, int& source, int numSamples, std::int64_t ownEnd);
    void sendParameters() noexcept;
    void processMain (juce::AudioBuffer<float>&, const SideChain& reference, std::int64_t ownEnd);

    kestrine::EnginePtr engineHandle;
    std::array<std::atomic<float>*, kestrine::ParamID::count> parameterValues {}; // host order
    int slotIndex = -1;                                                           // changes only in the constructor and destructor

    juce::String referencePeerName;     // message thread
    juce::String referenceSnapshotName; // message thread

    // Written by the audio callback.
    std::atomic<int> referenceSource { 0 };
    kestrine::TransportSnapshot lastTransport; // the audio thread's own copy
    kestrine::PublishedTransport transport;
    kestrine::BeatMarks beatMarks;

    std::unique_ptr<juce::SharedResourcePointer<LiveBridge>> liveBridge;

    // Made last, destroyed first.
    std::unique_ptr<kestrine::ReadingsPublisher> publisher;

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
