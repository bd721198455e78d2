#include "assistant/FreshSnapshotName.h"

namespace kestrine
{
namespace
{
bool nameTaken (const juce::String& name, const juce::File& folder)
{
    return SnapshotStore::locate (name, folder).exists();
}
} // namespace

bool saveUnderFreshName (Snapshot& record, const juce::File& folder)
{
    // Best effort: when the lock cannot be had in time the save goes ahead, as it would in a
    // process alone.
    juce::InterProcessLock lock ("KestrineSnapshotNames");
    const auto locked = lock.enter (2000);
    const juce::ScopeGuard unlock { [&] { if (locked) lock.exit(); } };

    const auto base = record.name;
    auto name = base;
    for (int n = 2; nameTaken (name, folder) && n < 10000; ++n)
        name = base + " (" + juce::String (n) + ")";

    if (nameTaken (name, folder))
        return false;

    record.name = name;
    return SnapshotStore::save (record, folder);
}
} // namespace kestrine
