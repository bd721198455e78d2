#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <optional>

// Reading a file from outside the program (one the user shares with other programs, or one
// another program or instance wrote): only a regular file is ever opened, and the open never
// waits. A named pipe, a device or a socket in its place would block the reader for good or act
// on the device, and a file that exists but cannot be read must never pass for an empty one (an
// editor would show it empty and a save would write over it). Every read of such a file goes
// through readPlainBytes.
namespace kestrine
{
// What a read does with a symbolic link at the file's own name.
enum class LinkAtName
{
    follow,
    refuse // a link is a failure: what it points at may be anywhere
};

struct PlainFileBounds
{
    // No more than this many bytes are read.
    juce::int64 maxBytes = std::numeric_limits<juce::int64>::max();
    // True: a longer file gives its first maxBytes. False: a longer file is a failure (tooLarge).
    bool headOnly = false;
    LinkAtName links = LinkAtName::follow;
};

struct PlainBytesRead
{
    enum class Outcome
    {
        bytes,   // read: bytes holds them (the head only, when the bounds asked for it)
        missing, // nothing of that name
        failed   // something is there but was not read: error says why, as a sentence
    };

    Outcome outcome = Outcome::missing;
    juce::MemoryBlock bytes;
    juce::String error;
    bool tooLarge = false; // failed only because the file holds more than maxBytes
};

// Opens the file without waiting, checks that what was opened is a regular file (and the very
// one that was looked at), then reads it within the bounds. A file that grows past the bound
// while it is read is never read whole. shownName names the file in the error sentence.
PlainBytesRead readPlainBytes (const juce::File& file, const juce::String& shownName, const PlainFileBounds& bounds = {});

// The text of bytes that are valid UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF) and hold no NUL; a leading byte order mark is dropped. Nothing for anything else:
// JUCE's strings end at a NUL, so the rest of such a file would be lost without a word.
std::optional<juce::String> utf8Text (const void* data, size_t size);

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
    bool tooLarge = false; // failed only because the file holds more than the bound
};

// Reads the file whole as UTF-8 text (a head only with bounds.headOnly). A file that is not
// UTF-8 text without NUL fails with a sentence, as an unreadable one does, so nobody edits and
// saves a part of it. shownName names the file in the error sentence.
PlainFileRead readPlainFile (const juce::File& file, const juce::String& shownName, const PlainFileBounds& bounds = {});

// "" when nothing is there or readPlainFile reads it as text (a file past bounds.maxBytes
// counts as read: it is never read whole); else the sentence why it cannot be read. A save
// checks this first: what could not be read was never seen, and writing over it would lose it.
juce::String whyUnreadable (const juce::File& file, const juce::String& shownName, const PlainFileBounds& bounds = {});

// True for a regular file (links followed); never opens it.
bool isPlainFile (const juce::File& file);
} // namespace kestrine
