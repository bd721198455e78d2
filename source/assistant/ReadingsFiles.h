#pragma once

#include <juce_core/juce_core.h>

namespace kestrine::readings
{
// The id an instance publishes its readings under, which also names its readings file and its
// claims: "<pid>-<registry id>" for an instance holding a registry slot; "<pid>-0-<n>" for one
// without, n counting such instances in this process from 1 and never reused. No two
// instances of a process share an id, so none writes over or deletes another's file.
juce::String instanceIdFor (int processId, int registryId);

// The process id in a readings file's name ("<pid>-<id>.json" or "<pid>-0-<n>.json", plain
// decimal numbers, pid above 0); 0 when the name is not such a name.
int processIdOfFile (const juce::String& fileName);

// True when no process of this id exists. A process that exists but belongs to another user
// is alive.
bool processHasEnded (int processId);

// Deletes the readings files directly in the folder whose processes have ended: their owners
// died before they could remove them. Files of running processes and files with other names
// are left alone.
void removeFilesOfEndedProcesses (const juce::File& liveFolder);
} // namespace kestrine::readings
