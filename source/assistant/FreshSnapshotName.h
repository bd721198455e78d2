#pragma once

#include "plugin/processor/Snapshot.h"
#include "plugin/processor/SnapshotStore.h"

namespace kestrine
{
// Saves a captured snapshot without ever replacing a stored one: when a snapshot of its name
// exists already, or another snapshot's file is where its name would go (names that sanitise
// alike), the record is saved as "<name> (2)", "<name> (3)", ... instead and its name changed
// to match. The file is published with a hard link, which fails when the file exists,
// so instances in other processes finishing at the same moment can never write over each
// other. The file is the store's own file for the name. False
// when nothing could be saved.
bool saveUnderFreshName (Snapshot& record, const juce::File& folder = SnapshotStore::directory());
} // namespace kestrine
