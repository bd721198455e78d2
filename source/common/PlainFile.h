#pragma once

#include <juce_core/juce_core.h>

// Reading a file the user shares with other programs: only a regular file is ever opened. A
// named pipe, a device or a socket in its place would block the reader for good or act on the
// device, and a file that exists but cannot be read must never pass for an empty one (an editor
// would show it empty and a save would write over it).
namespace kestrine
{
struct PlainFileRead
{
    enum class Outcome
    {
        text,    // read whole: text holds it
        missing, // nothing of that name
        failed   // something is there but could not be read: error says why, as a sentence
    };

    Outcome outcome = Outcome::missing;
    juce::String text;
    juce::String error;
};

// Reads the file whole, its text decoded as JUCE decodes a text file (UTF-8, or UTF-16 with its
// byte order mark). shownName names the file in the error sentence.
PlainFileRead readPlainFile (const juce::File& file, const juce::String& shownName);

// "" when nothing is there or it is a regular file this user can open for reading; else the
// sentence why it cannot be read. Opens nothing but a regular file, and reads nothing.
juce::String whyUnreadable (const juce::File& file, const juce::String& shownName);

// True for a regular file (links followed); never opens it.
bool isPlainFile (const juce::File& file);
} // namespace kestrine
