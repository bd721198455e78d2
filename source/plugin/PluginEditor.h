#pragma once

#include "PluginProcessor.h"
#include <juce_gui_extra/juce_gui_extra.h>

class KestrineAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit KestrineAudioProcessorEditor (KestrineAudioProcessor&);
    void resized() override;

private:
    juce::WebBrowserComponent browser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrineAudioProcessorEditor)
};
