#pragma once

#include "plugin/processor/Snapshot.h"
#include <juce_core/juce_core.h>
#include <functional>

class KestrineAudioProcessor;

namespace kestrine
{
struct ReferenceSnapshotInfo;
class EditorFeatureList;

// What a running snapshot capture shows in the snapshot state; idle unless a feature says
// otherwise.
struct SnapshotCaptureStatus
{
    bool capturing = false;
    juce::String name;     // the capture's snapshot name
    double progress = 0.0; // 0..1
    bool waiting = false;  // a Live bar range not yet reached
    juce::String source;
    juce::String error;    // why the last capture ended without a snapshot; "" when none
};

// The stored snapshots as the page sees them, and the page's operations on them: list,
// rename, delete and the two built-in references. The list is read from disk only after it
// was marked dirty. Message thread only.
class SnapshotShelf
{
public:
    static constexpr const char* simNameA = "Sim reference A";
    static constexpr const char* simNameB = "Sim reference B";

    // folder: where the snapshot files are; active: the reference snapshot the spectrum frame
    // has loaded; features: the editor's features, which may add to the snapshot state.
    SnapshotShelf (KestrineAudioProcessor&, const juce::File& folder, const ReferenceSnapshotInfo& active,
                   const EditorFeatureList& features);

    const juce::File& folder() const noexcept { return snapshotFolder; }

    void markDirty() noexcept { dirty = true; }
    void refreshSnapshotList();
    // {"list", "active", "wanted", "capturing", "name", "progress", "waiting", "source", "error"},
    // after refreshing a dirty list.
    juce::var describeSnapshots();

    // Gives a stored snapshot a new name; true when it was renamed. Nothing changes when the
    // new name cannot be stored, when the old one is not found, or when another stored
    // snapshot already has the new name (it would be lost). A reference to the old name
    // follows the rename.
    bool rename (const juce::String& oldName, const juce::String& newName);
    // Deletes the stored snapshot of this name; an empty name, or one that sanitises to
    // nothing, deletes nothing. A reference of that name is cleared whether or not a file was
    // found.
    void remove (const juce::String& name);

    // Stores "Sim reference A" and "Sim reference B" at the given analyser rate (48000 when
    // not above 0), replacing earlier ones; answers their names.
    juce::StringArray storeSimReferences (double analyserRate);
    static Snapshot makeSimReference (bool b, double sampleRate, const juce::String& created);

    // Called after a rename moved the reference to the new name, so the spectrum frame loads
    // it again.
    std::function<void()> referenceRenamed;

private:
    KestrineAudioProcessor& processor;
    const juce::File snapshotFolder;
    const ReferenceSnapshotInfo& activeReference;
    const EditorFeatureList& features;
    juce::var list { juce::Array<juce::var>() };
    bool dirty = true;
};
} // namespace kestrine
