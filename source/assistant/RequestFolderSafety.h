#pragma once

#include <juce_core/juce_core.h>

// What every instance's sweep of the "requests" folder may touch. The sweep deletes by age, so
// it must only ever meet the files the capture protocol itself makes, in the program's own
// folder: a "requests" that is a link to a folder of documents would otherwise lose them all.
namespace kestrine::requests
{
// "" when the folder may be scanned and swept (or is not there); else the sentence why it is
// left alone: it is a symbolic link, so its files may lie anywhere outside the product folder.
juce::String whyFolderIsLeftAlone (const juce::File& folder);

// The names the protocol gives files there: requests and answers ("*.json"), claims
// ("*.claimed-*") and the temporary files of writes ("." + a name + "." + hex digits + ".tmp",
// and "*.json.tmp").
bool isProtocolFileName (const juce::String& fileName);
} // namespace kestrine::requests
