/*
 * Builds one relay per parameter, puts the relays into the web view's options in two groups, and
 * ties each to its parameter. Everything rests on one index: table() gives the order, the relays
 * array follows it, and the attachments use the same index to pair a relay with the parameter of
 * that id. The relays must outlive the attachments, which are built on references to them.
 */
#include "plugin/editor/EditorRelays.h"
#include <quor_dsp.h>

namespace kestrine
{
namespace
{
// The listen and trouble switches, which the page binds after its native functions.
bool isSwitchBank (const ParameterRow& row)
{
    // Half-open range: with first = 40 and n = 7 it accepts 40 to 46 and rejects 47.
    const auto in = [&row] (std::uint32_t first, std::uint32_t n)
    { return row.engineIndex >= first && row.engineIndex < first + n; };
    return in (QUOR_PARAM_LISTEN_FIRST, 7) || in (QUOR_PARAM_TROUBLE_FIRST, 5);
}

// How many relays come before the switch banks; counted when first asked, after every
// table is set up.
int mainRelays()
{
    // The count is also the index of the first switch relay, because table() puts all other rows
    // before the switches. Both add functions split the array at this point.
    static const int n = []
    {
        int main = 0;
        for (const auto& row : parameterTable)
            main += isSwitchBank (row) ? 0 : 1;
        return main;
    }();
    return n;
}
} // namespace

const std::array<EditorRelays::Entry, EditorRelays::count>& EditorRelays::table()
{
    static const auto rows = []
    {
        std::array<Entry, count> ordered {};
        size_t next = 0;
        // Two passes over the same table: the first takes the rows outside the switch banks, the
        // second those inside. Each row matches exactly one pass, so none is lost or doubled and
        // the table's order holds within each group. The array has room for count rows, so
        // parameterTable must not hold more.
        for (const bool bank : { false, true })
            for (const auto& row : parameterTable)
                if (isSwitchBank (row) == bank)
                    ordered[next++] = { row.id, row.relay };
        return ordered;
    }();
    return rows;
}

EditorRelays::EditorRelays()
{
    // Exactly one of the three pointers is set for each relay, by its kind. The lookups below rely
    // on this: the accessor of another kind returns null for that index.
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
    for (int i = 0; i < mainRelays(); ++i)
        options = add (std::move (options), i);
    return options;
}

juce::WebBrowserComponent::Options EditorRelays::addListenAndTroubleRelays (juce::WebBrowserComponent::Options options) const
{
    for (int i = mainRelays(); i < count; ++i)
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
        // In a release build, where the assertion is gone, an id without a parameter leaves its
        // relay unattached and the rest still get theirs.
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
