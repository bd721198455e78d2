#include "plugin/editor/EditorFeatures.h"
#include "plugin/editor/features/DebugDump.h"

namespace kestrine
{
namespace
{
// kestrineDebug: page trace lines, debug dumps and showing a dump's folder.
class DebugFeature final : public EditorFeature
{
public:
    explicit DebugFeature (EditorState& s) : dump (s) {}

    void defineFunctions (EditorFunctionTable& table) override
    {
        table.defineAnswer ("kestrineDebug", [this] (const auto& args)
                            { return dump.handle (args); });
    }

private:
    DebugDump dump;
};
} // namespace

std::unique_ptr<EditorFeature> makeDebugFeature (EditorState& state)
{
    return std::make_unique<DebugFeature> (state);
}
} // namespace kestrine
