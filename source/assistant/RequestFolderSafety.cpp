/*
 * Decides from the folder's kind and the files' names what the sweep may delete.
 */
#include "assistant/RequestFolderSafety.h"

#include <sys/stat.h>

namespace kestrine::requests
{
namespace
{
bool isTemporaryName (const juce::String& name)
{
    if (name.endsWith (".json.tmp"))
        return true;
    if (! name.startsWithChar ('.') || ! name.endsWith (".tmp"))
        return false;
    // ".a1.done.json.3f.tmp" loses ".tmp", leaving "3f" after the last dot. That dot must lie
    // beyond index 1, so "..3f.tmp", with no name between its dots, is refused.
    const auto stem = name.dropLastCharacters (4);
    const auto digits = stem.fromLastOccurrenceOf (".", false, false);
    return stem.lastIndexOfChar ('.') > 1 && digits.length() >= 1 && digits.length() <= 16
           && digits.containsOnly ("0123456789abcdef");
}
} // namespace

juce::String whyFolderIsLeftAlone (const juce::File& folder)
{
    // lstat describes the link itself, where stat would describe its target and hide it. A missing
    // folder fails the call and gives "".
    struct stat info
    {};
    // Not a link, the folder is the product folder's own child: its files are where they seem.
    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
        return {};
    return "The requests folder " + folder.getFullPathName()
           + " is a symbolic link, so Kestrine neither serves nor clears it and leaves what is in it alone.";
}

bool isProtocolFileName (const juce::String& fileName)
{
    return fileName.endsWith (".json") || fileName.contains (".claimed-") || isTemporaryName (fileName);
}
} // namespace kestrine::requests
