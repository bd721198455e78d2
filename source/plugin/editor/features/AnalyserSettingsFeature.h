#pragma once

#include "plugin/editor/EditorFeature.h"

namespace kestrine
{
// The spectrum frame's settings from the page: kestrineSetAnalyser and kestrineKeyCapture.
class AnalyserSettingsFeature final : public EditorFeature
{
public:
    explicit AnalyserSettingsFeature (EditorState& s) : state (s) {}

    void defineFunctions (EditorFunctionTable&) override;

private:
    EditorState& state;
};
} // namespace kestrine
