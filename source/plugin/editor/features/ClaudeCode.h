#pragma once

#include "common/LineHandOver.h"
#include "common/LineProcess.h"

#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <memory>

namespace kestrine
{
// Where the runner looks for Claude Code and its configuration, and where a run's private
// folder goes. The defaults are the user's; tests give their own.
struct ClaudeCodePlaces
{
    juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    juce::String searchPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    // Looked at after the two places in the home folder, before the search path.
    juce::StringArray fixed { "/opt/homebrew/bin/claude", "/usr/local/bin/claude" };
    juce::File temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
};

// The assistant's subscription model: Claude Code, started once per reply with the system
// prompt and Veltrane's MCP server, its output lines streamed back as events. One run at a
// time. Message thread, apart from the reader, which hands the lines over in bounded batches
// (one message per batch, one batch in flight: a child that prints without pause waits for the
// page instead of flooding it) and stops the run once its output passes maxRunOutputBytes or
// maxRunOutputLines (each line is an item the page has to take in).
class ClaudeCode
{
public:
    static constexpr const char* downloadAddress = "https://docs.claude.com/en/docs/claude-code/setup";
    // A prompt longer than this (in UTF-8 bytes) goes on standard input, which print mode reads
    // when no prompt argument is given: the system refuses a single argument over 128 KiB.
    static constexpr size_t longestPromptArgument = 64 * 1024;
    // A reply's output, far more than any real reply prints; past it the run is stopped and its
    // last line says why.
    static constexpr size_t maxRunOutputBytes = 32 * 1024 * 1024;
    static constexpr size_t maxRunOutputLines = 10000;
    static constexpr size_t maxBatchLines = 256;
    static constexpr size_t maxBatchBytes = 1024 * 1024;
    static constexpr const char* outputCapSentence = "Claude Code printed more than 32 MB or 10000 lines for one reply, so Kestrine stopped it.";

    // Gets each event on the message thread: {id, line} per output line, then {id, done, code}.
    using EventHandler = std::function<void (const juce::var&)>;

    ClaudeCode (ClaudeCodePlaces, EventHandler onEvent);
    // No event reaches onEvent any more; the child's group is killed and the reader waited for.
    ~ClaudeCode();

    // The claude executable's full path, or "" when none of the places has one.
    static juce::String findClaude (const ClaudeCodePlaces&);
    // The server entry "veltrane" of Claude Code's configuration when it is an object, else void.
    static juce::var veltraneServer (const juce::File& home);
    // {found, path, mcp}; creates nothing.
    static juce::var status (const ClaudeCodePlaces&);

    // "" when the run started, else a sentence saying why not.
    juce::String start (const juce::var& request);
    // Kills the running child and everything it started at once; lines it printed after the last
    // batch handed over are dropped, and its done event still comes. Nothing when no run is going.
    void stop();
    bool isRunning() const noexcept { return process.isRunning(); }

private:
    ClaudeCodePlaces places;
    EventHandler onEvent;
    std::shared_ptr<std::atomic<bool>> alive;
    juce::String runId;
    std::shared_ptr<LineHandOver> lines;   // the current run's
    LineProcess process { "Claude Code" }; // last: goes first, with the reader

    JUCE_DECLARE_NON_COPYABLE (ClaudeCode)
};
} // namespace kestrine
