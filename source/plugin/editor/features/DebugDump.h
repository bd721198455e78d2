#pragma once

#include <juce_core/juce_core.h>

namespace kestrine
{
class EditorState;

// kestrineDebug: page lines into the editor trace, debug dumps ("state.json" and
// "trace.txt" in a folder of their own under the debug folder), and showing a dump folder.
// Message thread only.
class DebugDump
{
public:
    explicit DebugDump (EditorState&);

    // The native function: {"action": "trace" | "dump" | "open", ...}.
    juce::var handle (const juce::Array<juce::var>& arguments);

    // Writes a dump and answers {"ok", "dir", "files", "screenshot"} or {"ok": false, "error"}.
    juce::var debugDump (const juce::var& page);

    // The object written as "state.json", described at this moment.
    juce::var describeState (const juce::var& page);
    // The lines of "trace.txt": the editor's and the Live link's, prefixed and merged by time.
    juce::StringArray traceFileLines() const;

    // Shows a folder, only when it is the debug folder or inside it, given as an absolute path
    // without "." or ".." parts. Answers true, or {"ok": false, "error"} when it shows nothing.
    juce::var open (const juce::String& dir);

    // A folder for a new dump: the time and the instance's name, never one that exists.
    juce::File newDumpFolder() const;

private:
    EditorState& state;
};
} // namespace kestrine
