/*
 * Runs one instance of the plugin: for each audio block it picks a reference signal, follows the
 * host's transport, sends the parameters to the engine, processes the audio in place and writes
 * the result to a registry ring that other instances can read. The instance's name and its chosen
 * reference are kept as properties of the parameter state, so they are saved and restored with it.
 * The chosen peer reaches the audio code as one packed atomic value, renewed when the registry
 * changes. Construction and destruction follow a strict order, because the registry and the
 * publisher both hold the engine's pointer.
 */
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/InstanceNaming.h"
#include "plugin/processor/Parameters.h"
#include "plugin/processor/StateXml.h"
#include "plugin/processor/TerminateWatcher.h"
#include "live/LiveBridge.h"
#include "assistant/ReadingsPublisher.h"

#include <cmath>

namespace
{
// These are property names in the saved state; changing one makes the setting unreadable in
// sessions already saved.
const juce::Identifier instanceNameKey { "instanceName" };
const juce::Identifier refPeerKey { "refPeer" };
const juce::Identifier refSnapshotKey { "refSnapshot" };

constexpr int referenceFollowIntervalMs = 250;

bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

// The engine is created with a provisional block size and rate so that it exists before the
// registry and the publisher are given its pointer. prepareToPlay later passes the host's real
// figures.
KestrineAudioProcessor::KestrineAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Reference", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, createParameterLayout()),
      engineHandle (quor_engine_create (512, 48000.0f))
{
    kestrine::quitCleanlyOnTerminateSignal();

    // One bridge is shared by all instances in the process. The outer unique_ptr lets the
    // destructor choose the moment when this instance lets go of it.
    liveBridge = std::make_unique<juce::SharedResourcePointer<LiveBridge>>();

    for (size_t i = 0; i < parameterValues.size(); ++i)
    {
        // The pointers are cached in table order, so sendParameters can pair value i with row i
        // and needs no lookup by id on the audio thread.
        parameterValues[i] = parameters.getRawParameterValue (kestrine::parameterTable[i].id);
        jassert (parameterValues[i] != nullptr);
    }

    beatMarks.clear();

    auto& registry = kestrine::InstanceRegistry::get();
    slotIndex = registry.claim ({}, engine());
    // The name is read back from the registry, so the state holds the same name that the registry
    // does.
    setStateProperty (instanceNameKey, registry.nameOf (slotIndex));

    // This must follow the claim, because readingsSource takes the slot's id and the engine's
    // pointer at this moment.
    publisher = std::make_unique<kestrine::ReadingsPublisher> (readingsSource());

    referenceFollower.startTimer (referenceFollowIntervalMs);
}

KestrineAudioProcessor::~KestrineAudioProcessor()
{
    // The timer stops first so that no callback meets a half-destroyed object. The publisher goes
    // next, since its functions capture this processor and use the engine and the bridge.
    referenceFollower.stopTimer();

    publisher.reset();

    // The slot is released while the engine still exists, because the registry was given the
    // engine's pointer when the slot was claimed.
    kestrine::InstanceRegistry::get().release (slotIndex);
    slotIndex = -1;

    engineHandle.reset();

    // Clearing this turns outstanding weak references null, so a rename still queued by
    // updateTrackProperties finds no processor and does nothing.
    masterReference.clear();

    liveBridge.reset();
}

const juce::String KestrineAudioProcessor::getName() const
{
    return kestrine::productName;
}

juce::AudioProcessorValueTreeState::ParameterLayout KestrineAudioProcessor::createParameterLayout()
{
    return kestrine::createParameterLayout();
}

void KestrineAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The scratch buffers are sized here so that processBlock need not allocate. A block longer
    // than the peer scratch goes without the peer reference.
    const auto scratchLength = std::max (16, samplesPerBlock);
    monoScratch.setSize (1, scratchLength);
    peerScratch.setSize (2, scratchLength);
    monoScratch.clear();
    peerScratch.clear();
    quor_engine_prepare (engine(), (std::uint64_t) std::max (1, samplesPerBlock), (float) sampleRate);
}

void KestrineAudioProcessor::reset()
{
    quor_engine_reset (engine());
}

bool KestrineAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto main = layout.getMainOutputChannelSet();
    // Input and output must have the same width, so mono to stereo is refused.
    if (layout.getMainInputChannelSet() != main || ! isMonoOrStereo (main))
        return false;
    if (layout.inputBuses.size() >= 2)
    {
        const auto& sideChain = layout.inputBuses.getReference (1);
        // The side-chain is optional and may differ in width from the main bus, such as a mono
        // reference for a stereo track.
        return sideChain.isDisabled() || isMonoOrStereo (sideChain);
    }
    return true;
}

//==============================================================================
void KestrineAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto n = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    // An output channel without an input may hold leftover data. The layouts accepted above have
    // at least as many inputs as outputs, so for them this loop clears nothing.
    for (auto ch = getTotalNumInputChannels(); ch < std::min (getTotalNumOutputChannels(), numChannels); ++ch)
        buffer.clear (ch, 0, n);

    if (engine() == nullptr || n <= 0 || numChannels <= 0)
        return;

    auto reference = findSideChain (buffer);
    // The source is 0 for no reference, 1 for the side-chain and 2 for a peer instance.
    int source = reference.left != nullptr ? 1 : 0;
    // The transport comes before the peer reference because the block's end position is needed to
    // line up the peer's audio.
    const auto ownEnd = followTransport (n);
    usePeerReference (reference, source, n, ownEnd);
    referenceSource.store (source, std::memory_order_relaxed);
    // Parameters go in before the audio, so this block is already processed with the current
    // values.
    sendParameters();
    processMain (buffer, reference, ownEnd);
}

// The side-chain: the channels after the main input's.
KestrineAudioProcessor::SideChain KestrineAudioProcessor::findSideChain (const juce::AudioBuffer<float>& buffer)
{
    SideChain side;
    if (getBusCount (true) < 2)
        return side;

    const auto numChannels = buffer.getNumChannels();
    const auto sideChannels = getBus (true, 1)->getNumberOfChannels();
    const auto first = getMainBusNumInputChannels();
    if (sideChannels >= 1 && first < numChannels)
    {
        side.left = buffer.getReadPointer (first);
        // A mono side-chain serves as both left and right.
        side.right = sideChannels >= 2 && first + 1 < numChannels ? buffer.getReadPointer (first + 1) : side.left;
        // A side-chain that shares the main left channel's memory would compare the signal with
        // itself, so it counts as absent.
        if (side.left == buffer.getReadPointer (0))
            side = {};
    }
    return side;
}

// Returns the timeline position just past this block, or -1 if the host gives none or is stopped.
// A block of 512 samples starting at 48000 while playing gives 48512.
std::int64_t KestrineAudioProcessor::followTransport (int n)
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return -1;
    const auto position = head->getPosition();
    if (! position)
        return -1;

    // What the host leaves out keeps its last value.
    auto& t = lastTransport;
    t.playing = position->getIsPlaying();
    const auto bpm = position->getBpm();
    const auto ppq = position->getPpqPosition();
    if (bpm)
        t.bpm = *bpm;
    if (ppq)
        t.ppq = *ppq;
    // This tells readers whether the beat position came with this block, since t.ppq alone may be
    // a value kept from earlier.
    t.timeline = ppq.hasValue();
    if (const auto barStart = position->getPpqPositionOfLastBarStart())
        t.barStartPpq = *barStart;
    if (const auto signature = position->getTimeSignature())
    {
        t.numerator = signature->numerator;
        t.denominator = signature->denominator;
    }
    transport.publish (t);

    std::int64_t ownEnd = -1;
    const auto samplePosition = position->getTimeInSamples();
    // A stopped transport gives no end position, because the timeline does not advance with the
    // blocks.
    if (samplePosition && t.playing)
        ownEnd = *samplePosition + n;

    // Marks need a tempo and beat position from this very block; kept values would put beats in
    // the wrong place. The bar start and time signature may still be kept ones.
    if (t.playing && bpm && ppq)
    {
        kestrine::BeatClock clock;
        clock.ppq = *ppq;
        clock.bpm = *bpm;
        clock.barStartPpq = t.barStartPpq;
        clock.numerator = t.numerator;
        clock.denominator = t.denominator;
        clock.sampleRate = getSampleRate();
        clock.numSamples = n;
        // Read before the engine processes this block, so the order of calls in processBlock
        // matters here.
        clock.scopePosition = quor_engine_scope_position (engine());
        kestrine::recordBeatMarks (clock, beatMarks);
    }
    return ownEnd;
}

// A peer reference overrides the side-chain when it can be read.
void KestrineAudioProcessor::usePeerReference (SideChain& reference, int& source, int n, std::int64_t ownEnd)
{
    const auto target = loadReferenceTarget();
    // The length check protects the scratch buffers, as readAligned is asked for n samples per
    // channel. Returning early leaves the side-chain, if there is one, as the reference.
    if (target.slot < 0 || peerScratch.getNumSamples() < n)
        return;

    auto* peerL = peerScratch.getWritePointer (0);
    auto* peerR = peerScratch.getWritePointer (1);
    // The reference is replaced only on success, so a failed read falls back to the side-chain or
    // to none.
    if (kestrine::InstanceRegistry::get().readAligned (target, peerL, peerR, n, ownEnd))
    {
        reference = { peerL, peerR };
        source = 2;
    }
}

void KestrineAudioProcessor::sendParameters() noexcept
{
    // All rows are sent for each block without tracking changes, so a restored or automated value
    // needs no separate notice.
    for (size_t i = 0; i < kestrine::parameterTable.size(); ++i)
    {
        const auto& row = kestrine::parameterTable[i];
        // Relaxed order is enough, as each value is used by itself and guards no other data.
        auto value = parameterValues[i]->load (std::memory_order_relaxed);
        if (row.decibelsAsLinearGain)
            value = kestrine::decibelsToEngineGain (value);
        quor_engine_set_parameter (engine(), row.engineIndex, value);
    }
}

// The main channels through the engine, then into this instance's registry ring. A mono bus is
// processed as a stereo pair whose right side is a copy.
void KestrineAudioProcessor::processMain (juce::AudioBuffer<float>& buffer, const SideChain& reference, std::int64_t ownEnd)
{
    const auto n = buffer.getNumSamples();
    auto* left = buffer.getWritePointer (0);
    float* right = left;
    if (getMainBusNumOutputChannels() >= 2 && buffer.getNumChannels() >= 2)
    {
        right = buffer.getWritePointer (1);
    }
    else if (monoScratch.getNumSamples() >= n)
    {
        right = monoScratch.getWritePointer (0);
        // Only the left channel belongs to the host's mono bus; the engine's right output stays in
        // the scratch buffer.
        std::copy (left, left + n, right);
    }

    // The engine works in place on left and right. The reference pointers are null when no
    // reference was found.
    quor_engine_process_with_reference (engine(), left, right, reference.left, reference.right, (std::uint64_t) n);

    // The ring receives the processed audio along with its end position, so that a peer can align
    // its own block to it.
    kestrine::InstanceRegistry::get().writeRing (slotIndex, left, right, n, ownEnd);
}

//==============================================================================
void KestrineAudioProcessor::storeReferenceTarget (kestrine::InstanceRegistry::SlotRef target) noexcept
{
    // Slot and id share one 64-bit value, so the audio thread cannot see the slot of one target
    // with the id of another. The slot is stored plus one to leave 0 for no target: slot 2 with id
    // 7 becomes 0x0000000700000003.
    const auto packed = target.slot >= 0
                            ? ((std::uint64_t) (std::uint32_t) target.id << 32) | (std::uint64_t) (target.slot + 1)
                            : std::uint64_t { 0 };
    referenceTarget.store (packed, std::memory_order_relaxed);
}

kestrine::InstanceRegistry::SlotRef KestrineAudioProcessor::loadReferenceTarget() const noexcept
{
    const auto packed = referenceTarget.load (std::memory_order_relaxed);
    // The low half holds the slot plus one and the high half the id, the reverse of
    // storeReferenceTarget.
    const auto slotPlusOne = (int) (packed & 0xffffffffu);
    if (slotPlusOne == 0)
        return {};
    return { slotPlusOne - 1, (int) (std::uint32_t) (packed >> 32) };
}

int KestrineAudioProcessor::getReferenceSlot() const noexcept
{
    return loadReferenceTarget().slot;
}

void KestrineAudioProcessor::resolveReferencePeer()
{
    auto& registry = kestrine::InstanceRegistry::get();
    // The generation is read before the search. If the registry changes in between, the stored
    // number is already old and the next check resolves again; the other order could miss that
    // change.
    peerGeneration = registry.getGeneration();
    auto target = registry.findByName (referencePeerName);
    // An instance does not take itself as reference, even when the stored name is its own.
    if (target.slot == slotIndex)
        target = {};
    storeReferenceTarget (target);
}

void KestrineAudioProcessor::resolveReferencePeerIfRegistryChanged()
{
    // Comparing one number keeps repeated checks cheap; the search by name runs only after the
    // registry has changed.
    if (kestrine::InstanceRegistry::get().getGeneration() != peerGeneration)
        resolveReferencePeer();
}

void KestrineAudioProcessor::setReferencePeer (const juce::String& name)
{
    referencePeerName = kestrine::boundedName (name);
    setStateProperty (refPeerKey, referencePeerName);
    // A peer and a snapshot exclude each other, so choosing a peer drops the snapshot. An empty
    // name leaves the snapshot alone, which lets setReferenceSnapshot clear the peer through this
    // method without losing its own choice.
    if (referencePeerName.isNotEmpty() && referenceSnapshotName.isNotEmpty())
    {
        referenceSnapshotName = {};
        setStateProperty (refSnapshotKey, {});
    }
    // The name stays in the state even when no instance bears it, so the peer can be found once it
    // appears in the registry.
    resolveReferencePeer();
}

void KestrineAudioProcessor::setReferenceSnapshot (const juce::String& name)
{
    referenceSnapshotName = kestrine::boundedName (name);
    setStateProperty (refSnapshotKey, referenceSnapshotName);
    if (referenceSnapshotName.isNotEmpty() && referencePeerName.isNotEmpty())
        setReferencePeer ({});
}

//==============================================================================
void KestrineAudioProcessor::setInstanceName (const juce::String& name)
{
    auto& registry = kestrine::InstanceRegistry::get();
    if (slotIndex >= 0)
        registry.rename (slotIndex, kestrine::boundedName (name));
    // What is stored is the registry's name for the slot and not the argument, so state and
    // registry agree.
    setStateProperty (instanceNameKey, registry.nameOf (slotIndex));
}

juce::String KestrineAudioProcessor::getInstanceName() const
{
    return kestrine::InstanceRegistry::get().nameOf (slotIndex);
}

void KestrineAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    if (! properties.name.has_value())
        return;
    const auto trackName = properties.name->trim();
    if (trackName.isEmpty())
        return;

    // The rename is posted to the message thread, and the processor may be deleted before it runs,
    // hence the weak reference.
    juce::WeakReference<KestrineAudioProcessor> weakThis (this);
    juce::MessageManager::callAsync (
        [weakThis, trackName]
        {
            auto* self = weakThis.get();
            // The test is made when the callback runs, so a name set or restored in the meantime
            // is kept; only a default name gives way to the track's.
            if (self != nullptr && kestrine::isDefaultInstanceName (self->getInstanceName()))
                self->setInstanceName (trackName);
        });
}

void KestrineAudioProcessor::setStateProperty (const juce::Identifier& key, const juce::String& value)
{
    // No undo manager is passed, so these changes cannot be undone as user edits.
    parameters.state.setProperty (key, value, nullptr);
}

//==============================================================================
void KestrineAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // copyState brings the latest parameter values into the tree before copying it, so the saved
    // data is current.
    const auto state = parameters.copyState();
    if (! state.isValid())
        return;
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

void KestrineAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The chat transcript can be megabytes of escaped text; it is read in one pass.
    const auto xml = kestrine::readStateXml (data, sizeInBytes, { "assistantChat" });
    // Data that cannot be read or has another root tag leaves the current state untouched.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType))
        return;
    applyRestoredState (juce::ValueTree::fromXml (*xml));
}

void KestrineAudioProcessor::applyRestoredState (const juce::ValueTree& restored)
{
    // Keep the tree's own type whatever the letter case in the data, and give parameters an
    // older state does not know their defaults rather than whatever they were set to before.
    juce::ValueTree state (stateType);
    state.copyPropertiesAndChildrenFrom (restored, nullptr);
    // A value that is not a finite number would stay in the parameter (silencing the output)
    // and be saved again; such a parameter keeps its default instead, as a missing one does.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (const auto child = state.getChild (i); child.hasType ("PARAM") && ! std::isfinite ((float) child.getProperty ("value")))
            state.removeChild (i, nullptr);
    for (const auto& row : kestrine::parameterTable)
    {
        const auto* id = row.id;
        // Runs after unusable values were removed, so both missing and removed parameters get
        // their defaults here.
        if (state.getChildWithProperty ("id", id).isValid())
            continue;
        if (auto* parameter = parameters.getParameter (id))
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", id, nullptr);
            // The framework gives the default as a 0 to 1 position while the tree stores real
            // values, so it is converted: the band frequency is written as about 1000.
            child.setProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
            state.appendChild (child, nullptr);
        }
    }

    const auto restoredName = kestrine::boundedName (state.getProperty (instanceNameKey).toString());
    // Both choices are copied out before the setters run, because setting a peer can erase the
    // snapshot property in the tree. If a state names both, the snapshot wins, as it is applied
    // last and clears the peer.
    const auto restoredPeer = state.getProperty (refPeerKey).toString();
    const auto restoredSnapshot = state.getProperty (refSnapshotKey).toString();

    parameters.replaceState (state);

    if (restoredName.isNotEmpty())
        setInstanceName (restoredName);
    else
        setStateProperty (instanceNameKey, getInstanceName());
    setReferencePeer (restoredPeer);
    setReferenceSnapshot (restoredSnapshot);
}

void KestrineAudioProcessor::usePublisher (std::unique_ptr<kestrine::ReadingsPublisher> replacement)
{
    // The assignment destroys the previous publisher, and passing null leaves the processor
    // without one.
    publisher = std::move (replacement);
}

kestrine::ReadingsSource KestrineAudioProcessor::readingsSource()
{
    kestrine::ReadingsSource source;
    // The engine pointer and the number are fixed when the source is made, while transport and
    // name are fetched at each call because they change. The functions capture this processor, so
    // whoever holds the source must not outlive it.
    source.engine = engine();
    source.instanceNumber = slotIndex >= 0 ? kestrine::InstanceRegistry::get().idOf (slotIndex) : 0;
    source.transport = [this]
    { return getTransport(); };
    source.instanceName = [this]
    { return getInstanceName(); };
    // The Live link's trace is the one the whole process shares and every debug dump holds.
    source.trace = [this] (const juce::String& line)
    { getLiveBridge().addTrace (line); };
    return source;
}

QuorMeters KestrineAudioProcessor::getMeters() const
{
    // Zeroed first, so a field the engine does not fill reads as 0 and not as leftover memory.
    QuorMeters meters {};
    quor_engine_get_meters (engine(), &meters);
    return meters;
}
