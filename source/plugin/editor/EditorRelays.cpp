#include "plugin/editor/EditorRelays.h"
#include "plugin/processor/ParamIDs.h"

namespace kestrine
{
namespace
{
using Kind = EditorRelays::Kind;
namespace id = ParamID;

constexpr int mainRelays = 22; // rows 1 to 22
constexpr int troubleCutRow = EditorRelays::count - 1;
} // namespace

const std::array<EditorRelays::Entry, EditorRelays::count>& EditorRelays::table()
{
    static const std::array<Entry, count> rows { {
        { id::hpFreq, Kind::slider },       { id::lpFreq, Kind::slider },
        { id::bandMode, Kind::combo },      { id::bandFreq, Kind::slider },
        { id::bandQ, Kind::slider },        { id::bandGain, Kind::slider },
        { id::trainer, Kind::toggle },      { id::simulate, Kind::combo },
        { id::polarityLeft, Kind::toggle }, { id::polarityRight, Kind::toggle },
        { id::monitor, Kind::combo },       { id::outputGain, Kind::slider },
        { id::xoverLow, Kind::slider },     { id::xoverHigh, Kind::slider },
        { id::xoverSlope, Kind::combo },    { id::gainLow, Kind::slider },
        { id::gainMid, Kind::slider },      { id::gainHigh, Kind::slider },
        { id::soloLow, Kind::toggle },      { id::soloMid, Kind::toggle },
        { id::soloHigh, Kind::toggle },     { id::levelMatch, Kind::toggle },
        { id::listenIds[0], Kind::toggle }, { id::listenIds[1], Kind::toggle },
        { id::listenIds[2], Kind::toggle }, { id::listenIds[3], Kind::toggle },
        { id::listenIds[4], Kind::toggle }, { id::listenIds[5], Kind::toggle },
        { id::listenIds[6], Kind::toggle }, { id::troubleIds[0], Kind::toggle },
        { id::troubleIds[1], Kind::toggle }, { id::troubleIds[2], Kind::toggle },
        { id::troubleIds[3], Kind::toggle }, { id::troubleIds[4], Kind::toggle },
        { id::troubleCut, Kind::combo },
    } };
    return rows;
}

EditorRelays::EditorRelays()
{
    for (int i = 0; i < count; ++i)
    {
        const auto& row = table()[(size_t) i];
        auto& relay = relays[(size_t) i];
        switch (row.kind)
        {
            case Kind::slider: relay.slider = std::make_unique<juce::WebSliderRelay> (row.id); break;
            case Kind::toggle: relay.toggle = std::make_unique<juce::WebToggleButtonRelay> (row.id); break;
            case Kind::combo: relay.combo = std::make_unique<juce::WebComboBoxRelay> (row.id); break;
        }
    }
}

juce::WebBrowserComponent::Options EditorRelays::add (juce::WebBrowserComponent::Options options, int index) const
{
    const auto& relay = relays[(size_t) index];
    if (relay.slider != nullptr) return options.withOptionsFrom (*relay.slider);
    if (relay.toggle != nullptr) return options.withOptionsFrom (*relay.toggle);
    return options.withOptionsFrom (*relay.combo);
}

juce::WebBrowserComponent::Options EditorRelays::addMainRelays (juce::WebBrowserComponent::Options options) const
{
    for (int i = 0; i < mainRelays; ++i)
        options = add (std::move (options), i);
    return add (std::move (options), troubleCutRow);
}

juce::WebBrowserComponent::Options EditorRelays::addListenAndTroubleRelays (juce::WebBrowserComponent::Options options) const
{
    for (int i = mainRelays; i < troubleCutRow; ++i)
        options = add (std::move (options), i);
    return options;
}

juce::WebSliderRelay* EditorRelays::slider (int index) const noexcept { return relays[(size_t) index].slider.get(); }
juce::WebToggleButtonRelay* EditorRelays::toggle (int index) const noexcept { return relays[(size_t) index].toggle.get(); }
juce::WebComboBoxRelay* EditorRelays::combo (int index) const noexcept { return relays[(size_t) index].combo.get(); }

EditorParameterAttachments::EditorParameterAttachments (const EditorRelays& relays,
                                                        juce::AudioProcessorValueTreeState& parameters)
{
    for (int i = 0; i < EditorRelays::count; ++i)
    {
        auto* parameter = parameters.getParameter (EditorRelays::table()[(size_t) i].id);
        jassert (parameter != nullptr);
        if (parameter == nullptr)
            continue;

        if (auto* s = relays.slider (i))
            sliders.push_back (std::make_unique<juce::WebSliderParameterAttachment> (*parameter, *s, nullptr));
        else if (auto* t = relays.toggle (i))
            toggles.push_back (std::make_unique<juce::WebToggleButtonParameterAttachment> (*parameter, *t, nullptr));
        else if (auto* c = relays.combo (i))
            combos.push_back (std::make_unique<juce::WebComboBoxParameterAttachment> (*parameter, *c, nullptr));
    }
}

EditorParameterAttachments::~EditorParameterAttachments()
{
    // Newest first.
    while (! combos.empty()) combos.pop_back();
    while (! toggles.empty()) toggles.pop_back();
    while (! sliders.empty()) sliders.pop_back();
}
} // namespace kestrine
