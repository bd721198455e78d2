#pragma once

#include "plugin/processor/Parameters.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <array>
#include <memory>
#include <vector>

namespace kestrine
{
// One web relay per parameter, named by the parameter's id, which is the name the page binds.
// Relays go into the web view's options in two groups: the main controls first (added before
// the native functions), the listen and trouble switches last.
class EditorRelays
{
public:
    using Kind = RelayKind;

    struct Entry
    {
        const char* id;
        Kind kind;
    };

    static constexpr int count = ParamID::count;
    // Relay order, from the parameter table: every parameter but the listen and trouble
    // switches, then those switches, each group in the table's order.
    static const std::array<Entry, count>& table();

    EditorRelays();

    // Every relay but the listen and trouble switches.
    juce::WebBrowserComponent::Options addMainRelays (juce::WebBrowserComponent::Options) const;
    // The listen and then the trouble switches.
    juce::WebBrowserComponent::Options addListenAndTroubleRelays (juce::WebBrowserComponent::Options) const;

    juce::WebSliderRelay* slider (int index) const noexcept;
    juce::WebToggleButtonRelay* toggle (int index) const noexcept;
    juce::WebComboBoxRelay* combo (int index) const noexcept;

private:
    struct Relay
    {
        std::unique_ptr<juce::WebSliderRelay> slider;
        std::unique_ptr<juce::WebToggleButtonRelay> toggle;
        std::unique_ptr<juce::WebComboBoxRelay> combo;
    };

    juce::WebBrowserComponent::Options add (juce::WebBrowserComponent::Options, int index) const;

    std::array<Relay, count> relays;
};

// Keeps every relay and its parameter in step, both ways, with no undo manager. Made after
// the web view and destroyed before it.
class EditorParameterAttachments
{
public:
    EditorParameterAttachments (const EditorRelays&, juce::AudioProcessorValueTreeState&);
    ~EditorParameterAttachments();

private:
    std::vector<std::unique_ptr<juce::WebSliderParameterAttachment>> sliders;
    std::vector<std::unique_ptr<juce::WebToggleButtonParameterAttachment>> toggles;
    std::vector<std::unique_ptr<juce::WebComboBoxParameterAttachment>> combos;
};
} // namespace kestrine
