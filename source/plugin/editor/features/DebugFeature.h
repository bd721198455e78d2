#pragma once

#include "plugin/editor/EditorFeature.h"
#include "plugin/editor/features/DebugDump.h"

namespace kestrine
{
// kestrineDebug: page trace lines, debug dumps and showing a dump's folder.
class DebugFeature final : public EditorFeature
{
public:
    explicit DebugFeature (EditorState& s) : dump (s) {}

    void defineFunctions (EditorFunctionTable& table) override
    {
        table.defineAnswer ("kestrineDebug", [this] (const auto& args) { return dump.handle (args); });
    }

private:
    DebugDump dump;
};
} // namespace kestrine
