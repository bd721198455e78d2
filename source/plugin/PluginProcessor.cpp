/*
 * Passes audio through unchanged, with a stereo main input and output by default and a reference
 * input that starts disabled.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "TerminateWatcher.h"

KestrineAudioProcessor::KestrineAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Reference", juce::AudioChannelSet::stereo(), false))
{
    kestrine::quitCleanlyOnTerminateSignal();
}

void KestrineAudioProcessor::prepareToPlay (double, int) {}

bool KestrineAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // The input must match the output because processBlock() converts no channel counts: mono in
    // with stereo out is refused.
    return layouts.getMainInputChannelSet() == out;
}

void KestrineAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Input and output share one buffer, so the input channels already hold the audio to pass on.
    // Outputs beyond them may hold stale samples and are silenced.
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* KestrineAudioProcessor::createEditor()
{
    return new KestrineAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestrineAudioProcessor();
}
