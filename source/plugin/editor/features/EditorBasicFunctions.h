#pragma once

#include "plugin/editor/EditorContext.h"
#include "plugin/editor/EditorFeature.h"
#include "common/ProductVersion.h"

namespace kestrine
{
// kestrineGetInfo, kestrineSetScope and kestrineResetStats: they need nothing but the editor
// and the processor, and answer before they return.
class EditorBasicFunctions final : public EditorFeature
{
public:
    static constexpr const char* productName = "Kestrine";
    static constexpr const char* companyName = "Quorvell";
    static constexpr const char* version = productVersion;

    explicit EditorBasicFunctions (EditorContext& c) : context (c) {}

    void defineFunctions (EditorFunctionTable&) override;

    juce::var getInfo() const;
    juce::var setScope (const juce::Array<juce::var>& arguments);
    juce::var resetStats();

private:
    EditorContext& context;
};
} // namespace kestrine
