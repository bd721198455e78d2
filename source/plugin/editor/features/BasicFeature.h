#pragma once

#include "plugin/editor/EditorFeature.h"
#include "common/ProductVersion.h"

namespace kestrine
{
// kestrineGetInfo, kestrineSetScope and kestrineResetStats: they need nothing but the editor
// and the processor, and answer before they return.
class BasicFeature final : public EditorFeature
{
public:
    explicit BasicFeature (EditorState& s) : state (s) {}

    void defineFunctions (EditorFunctionTable&) override;

    juce::var getInfo() const;
    juce::var setScope (const juce::Array<juce::var>& arguments);
    juce::var resetStats();

private:
    EditorState& state;
};
} // namespace kestrine
