// The program's entry points: the host makes the processor here, and the processor its editor.
// This is the one place that sees both rooms; the processor's own room lies below the editor's.
#include "plugin/editor/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"

juce::AudioProcessorEditor* KestrineAudioProcessor::createEditor()
{
    return new KestrineAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestrineAudioProcessor();
}
