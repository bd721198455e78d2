#include "plugin/editor/features/ClaudeCode.h"
#include "common/JsonText.h"
#include "common/OutsideText.h"

namespace kestrine
{
namespace
{
bool isFile (const juce::File& f)
{
    return f.existsAsFile();
}

// An object with keys: JUCE counts arrays as objects too.
bool isPlainObject (const juce::var& value)
{
    return value.isObject() && ! value.isArray() && value.getDynamicObject() != nullptr;
}

// A search-path entry as a folder: full paths and "~" (or "~/...") for the home folder; relative
// entries, the empty one included, would depend on the program's working folder, and "~name"
// on another user's, so they are not searched.
juce::File searchFolder (const juce::String& entry, const juce::File& home)
{
    if (entry.startsWithChar ('/'))
        return juce::File (entry);
    if (entry == "~")
        return home;
    if (entry.startsWith ("~/"))
        return juce::File (home.getFullPathName() + entry.substring (1));
    return {};
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : keys)
        o->setProperty (key, value);
    return juce::var (o);
}

juce::String withCrLf (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

// The prompt as the last argument: leading white space and then every leading "-" removed, so
// it is never read as an option.
juce::String promptArgument (const juce::String& prompt)
{
    auto p = prompt.trimStart();
    while (p.startsWithChar ('-'))
        p = p.substring (1);
    return p;
}

std::string utf8 (const juce::String& s)
{
    return s.toStdString();
}
} // namespace

ClaudeCode::ClaudeCode (ClaudeCodePlaces p, EventHandler handler)
    : places (std::move (p)), onEvent (std::move (handler)), alive (std::make_shared<std::atomic<bool>> (true))
{
}

ClaudeCode::~ClaudeCode()
{
    alive->store (false);
    stop();
}

juce::String ClaudeCode::findClaude (const ClaudeCodePlaces& where)
{
    juce::Array<juce::File> candidates { where.home.getChildFile (".local/bin/claude"),
                                         where.home.getChildFile (".claude/local/claude") };
    for (const auto& path : where.fixed)
        candidates.add (juce::File (path));
    for (const auto& entry : juce::StringArray::fromTokens (where.searchPath, ":", ""))
        if (const auto folder = searchFolder (entry, where.home); folder != juce::File())
            candidates.add (folder.getChildFile ("claude"));

    for (const auto& c : candidates)
        if (isFile (c))
            return c.getFullPathName();
    return {};
}

juce::var ClaudeCode::veltraneServer (const juce::File& home)
{
    // Claude Code's own file, which grows with its history; read only within generous bounds.
    constexpr juce::int64 maxConfigBytes = 64 * 1024 * 1024;
    const auto server = outside::readJsonFile (home.getChildFile (".claude.json"), maxConfigBytes)["mcpServers"]["veltrane"];
    return isPlainObject (server) ? server : juce::var();
}

juce::var ClaudeCode::status (const ClaudeCodePlaces& where)
{
    const auto path = findClaude (where);
    return object ({ { "found", path.isNotEmpty() && isFile (juce::File (path)) },
                     { "path", path },
                     { "mcp", isPlainObject (veltraneServer (where.home)) } });
}

juce::String ClaudeCode::start (const juce::var& request)
{
    if (process.isRunning())
        return "A reply is already running.";

    const auto prompt = promptArgument (request["prompt"].toString());
    const auto model = request["model"].toString();
    const auto resume = request["resume"].toString();
    if (prompt.trim().isEmpty())
        return "There is nothing to ask: the message is empty.";
    if (model.startsWithChar ('-'))
        return "The model name \"" + model + "\" cannot start with \"-\".";
    if (resume.startsWithChar ('-'))
        return "The conversation to resume cannot start with \"-\".";

    const auto exe = findClaude (places);
    if (exe.isEmpty() || ! isFile (juce::File (exe)))
        return juce::String ("Claude Code is not installed (") + downloadAddress + "), or not where it usually is.";

    const auto server = veltraneServer (places.home);
    if (! isPlainObject (server))
        return "Claude Code does not have Veltrane's MCP server yet: add it with claude mcp add (see Veltrane's README).";

    // The configuration names a command to run and may carry credentials: it lives in a folder
    // of this run's own, never in a fixed one anyone could make or swap first.
    auto folder = std::make_shared<PrivateFolder> (utf8 (places.temp.getFullPathName()), "quorvell-claude");
    const auto mcp = object ({ { "mcpServers", object ({ { "veltrane", server } }) } });
    if (! folder->writeNew ("system.txt", utf8 (withCrLf (request["system"].toString())))
        || ! folder->writeNew ("mcp.json", utf8 (formatJsonForFile (mcp))))
    {
        const auto where = folder->isValid() ? juce::String (folder->path()) : places.temp.getFullPathName();
        folder->remove();
        return "Could not write the assistant's instructions to " + where;
    }

    std::vector<std::string> argv { utf8 (exe),
                                    "-p",
                                    "--output-format", "stream-json",
                                    "--verbose",
                                    "--system-prompt-file", folder->pathOf ("system.txt"),
                                    "--tools", "", // no built-in tools
                                    "--strict-mcp-config",
                                    "--mcp-config", folder->pathOf ("mcp.json"),
                                    "--allowedTools", "mcp__veltrane",
                                    "--setting-sources", "project" };
    if (model.isNotEmpty())
        argv.insert (argv.end(), { "--model", utf8 (model) });
    if (resume.isNotEmpty())
        argv.insert (argv.end(), { "--resume", utf8 (resume) });
    auto promptBytes = utf8 (prompt);
    std::string input;
    if (promptBytes.size() > longestPromptArgument)
        input = std::move (promptBytes);
    else
        argv.push_back (std::move (promptBytes));

    runId = request["id"].toString();

    // The reader posts with copies of the flag and the handler: a call that runs after this
    // runner is gone finds the flag cleared and does nothing.
    auto handOver = std::make_shared<LineHandOver> (maxBatchLines, maxBatchBytes);
    lines = handOver;
    const auto deliver = [flag = alive, handler = onEvent, id = runId, handOver]
    {
        for (const auto& line : handOver->take())
            if (flag->load() && handler)
                handler (object ({ { "id", id }, { "line", juce::String::fromUTF8 (line.data(), (int) line.size()) } }));
    };

    LineProcess::Handlers handlers;
    handlers.line = [deliver, handOver, runner = &process, printed = (size_t) 0, count = (size_t) 0, capped = false] (std::string line) mutable
    {
        if (capped)
            return;
        printed += line.size();
        if (printed > maxRunOutputBytes || ++count > maxRunOutputLines)
        {
            capped = true;
            line = outputCapSentence;
            runner->stop(); // the reader is joined before the runner goes
        }
        if (handOver->add (std::move (line)))
            juce::MessageManager::callAsync (deliver);
    };
    handlers.done = [deliver, flag = alive, handler = onEvent, id = runId, folder] (int code)
    {
        folder->remove();
        juce::MessageManager::callAsync ([deliver, flag, handler, id, code]
                                         {
            deliver(); // whatever is left comes before the end
            if (flag->load() && handler)
                handler (object ({ { "id", id }, { "done", true }, { "code", code } })); });
    };

    if (process.start (argv, folder->path(), std::move (handlers), std::move (input)) != 0)
    {
        folder->remove();
        return "Claude Code would not start.";
    }
    return {};
}

void ClaudeCode::stop()
{
    if (lines != nullptr)
        lines->close(); // a reader waiting for the page goes on to see the stop
    process.stop();
}
} // namespace kestrine
