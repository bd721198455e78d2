#pragma once

#include <juce_core/juce_core.h>

namespace quor
{
// Where the Live set the producer works on is saved, and how that was found.
struct SetLocation
{
    juce::String name;            // the .als file's name without its extension
    juce::String project;         // Live's project name; nothing here fills it
    juce::File als;               // the set's file, or none
    juce::String how = "unknown"; // "remembered", "log", "chosen" or "unknown"
    bool unsaved = true;

    // {name, project, als, folder, how, unsaved}; folder only while the .als exists.
    juce::var toVar() const;
};

// A saved set's file: an absolute path to an existing file (not a folder) ending in ".als".
bool isSetFile (const juce::String& path);

// Sets named in Live's logs under home, most recently loaded first: Live's preference folders
// ("Library/Preferences/Ableton/Live *"), their logs newest first, each read from its last
// line up. Templates, defaults and Live's own preference files are left out, and a set loaded
// several times is listed once (paths compared ignoring case). Unreadable logs, and anything
// but a regular file in a log's place, count as empty.
juce::Array<juce::File> setsFromLogs (const juce::File& home);

// The remembered set when it is still a set file, else the newest set in Live's logs, else
// nothing. The caller remembers a set found in the logs in place of the remembered one.
SetLocation locateSet (const juce::String& title, const juce::String& remembered, const juce::File& home);

// The notes folder beside a remembered set (".quorvell" next to its .als), or none when the
// remembered path is not a set file.
juce::File projectFolderOf (const juce::String& remembered);

// A file name from the page inside a notes folder: one or two parts split at "/" ("chats/x.md"),
// at most 200 characters in all, no part empty or beginning with "." or "~", no "..", no
// backslash, colon, asterisk, question mark, double quote, angle bracket or vertical bar, and
// the result inside the folder. None when the name breaks a rule.
juce::File safeChild (const juce::File& folder, const juce::String& name);
} // namespace quor
