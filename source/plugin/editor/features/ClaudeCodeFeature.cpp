/*
 * Answers the page's calls about Claude Code by their "action": status is read directly from the
 * configured places, while run and stop go to a ClaudeCode runner that is made on demand and then
 * reused. The answer to a run only says whether it started. Its output arrives later as events
 * under the same name as the function, sent through the editor's event channel.
 */
#include "plugin/editor/EditorFeatures.h"
#include "plugin/editor/EditorRequest.h"
#include "plugin/editor/EditorState.h"
#include "plugin/editor/features/ClaudeCode.h"

namespace kestrine
{
namespace
{
constexpr const char* eventId = "quorClaudeCode";

juce::var reply (bool ok, const juce::String& error)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("ok", ok);
    o->setProperty ("error", error);
    return juce::var (o);
}

// quorClaudeCode: Claude Code's status, and one reply of the assistant run by it. The runner is
// made on the first call that is not "status" and goes with the editor, killing its child.
class ClaudeCodeFeature final : public EditorFeature
{
public:
    ClaudeCodeFeature (EditorState& s, ClaudeCodePlaces p) : state (s), places (std::move (p)) {}

    void defineFunctions (EditorFunctionTable& table) override
    {
        table.defineAnswer (eventId, [this] (const auto& arguments)
                            { return handle (request::objectFrom (arguments)); });
    }

private:
    juce::var handle (const juce::var& args)
    {
        const auto action = args["action"].toString();
        if (action == "status")
            return ClaudeCode::status (places);

        // The handler captures the editor's events rather than this object, so the EditorState has
        // to outlive the runner.
        if (runner == nullptr)
            runner = std::make_unique<ClaudeCode> (places, [&events = state.events] (const juce::var& event)
                                                   { events.emit (eventId, event); });

        if (action == "run")
        {
            // start answers with an empty string on success, so the one string gives both "ok" and
            // "error".
            const auto error = runner->start (args);
            return reply (error.isEmpty(), error);
        }
        if (action == "stop")
        {
            // Stopping with no run going does nothing and still answers ok.
            runner->stop();
            auto* o = new juce::DynamicObject();
            o->setProperty ("ok", true);
            return juce::var (o);
        }
        return reply (false, "Unknown action: " + action);
    }

    EditorState& state;
    const ClaudeCodePlaces places;
    std::unique_ptr<ClaudeCode> runner;
};
} // namespace

std::unique_ptr<EditorFeature> makeClaudeCodeFeature (EditorState& state)
{
    return makeClaudeCodeFeature (state, {});
}

std::unique_ptr<EditorFeature> makeClaudeCodeFeature (EditorState& state, ClaudeCodePlaces places)
{
    return std::make_unique<ClaudeCodeFeature> (state, std::move (places));
}
} // namespace kestrine
