#pragma once

#include "plugin/editor/EditorFunctionTable.h"
#include <juce_core/juce_core.h>
#include <functional>
#include <memory>

// kestrineFiles: plain text access to the JSON files of three shared folders of the product
// folder ("live", "snapshots", "requests"), and nothing else on the disk.
namespace kestrine::sharedfiles
{
// Readings, snapshots, requests and answers are kilobytes; a file past this is not read.
inline constexpr juce::int64 maxReadBytes = 4 * 1024 * 1024;

// A name the page may use: ends in ".json" (exact case), has no "/", "\" or ":", no two full
// stops in a row, does not begin with "~" and is at most 200 characters long.
bool isFileName (const juce::String& name);

// One call: the request {action, folder, file, text} against the product folder; the reply
// {ok: true, ...} or {ok: false, error}.
juce::var answer (const juce::File& productFolder, const juce::var& request);

// Defines kestrineFiles in the table. Each call's file work runs on the shared serial worker,
// in call order, and its reply comes back on the message thread while alive still exists; the
// product folder is asked for anew at each call.
void define (EditorFunctionTable& table, std::function<juce::File()> productFolder, std::weak_ptr<bool> alive);
} // namespace kestrine::sharedfiles
