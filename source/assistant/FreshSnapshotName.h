#pragma once

#include "plugin/Snapshot.h"
#include "plugin/SnapshotStore.h"

namespace kestrine
{
// Saves a captured snapshot without ever replacing a stored one: when a snapshot of its name
// exists already, the record is saved as "<name> (2)", "<name> (3)", ... instead and its name
// changed to match. Instances in other processes serialise on a lock for the choice and the
// write, so two captures finishing at once cannot pick the same name. False when nothing
// could be saved.
bool saveUnderFreshName (Snapshot& record, const juce::File& folder = SnapshotStore::directory());
} // namespace kestrine
