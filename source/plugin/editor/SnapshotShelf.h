#pragma once

#include "records/Snapshot.h"
#include <juce_core/juce_core.h>
#include <functional>
#include <memory>

class KestrineAudioProcessor;

namespace kestrine
{
struct ReferenceSnapshotInfo;
class EditorFeatureList;
class SerialWorker;

// What a running snapshot capture shows in the snapshot state; idle unless a feature says
// otherwise.
struct SnapshotCaptureStatus
{
    bool capturing = false;
    juce::String name;     // the capture's snapshot name
    double progress = 0.0; // 0..1
    bool waiting = false;  // a Live bar range not yet reached
    juce::String source;
    juce::String error; // why the last capture ended without a snapshot; "" when none
};

// The stored snapshots as the page sees them, and the page's operations on them: list,
// rename, delete and the two built-in references. The list is read from disk only after it
// was marked dirty.
//
// Called on the message thread; the file work runs on the shared files' worker, so a slow disk
// or a folder of large files never holds up the page. Each operation then lists the folder
// there too and finishes on the message thread with the new list in place; what it was given
// to call then is never called once the shelf is gone.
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

    ~SnapshotShelf();

    void markDirty() noexcept { dirty = true; }
    // When the list is dirty, reads it again on the worker; the list changes once it is read.
    void refreshSnapshotList();
    // {"list", "active", "wanted", "capturing", "name", "progress", "waiting", "source", "error"}
    // with the list as last read (a dirty list starts its refresh).
    juce::var describeSnapshots();

    // Reads the list again; done runs once it is in place.
    void reread (std::function<void()> done);

    // Gives a stored snapshot a new name; done learns whether it was renamed. Nothing changes
    // when the new name cannot be stored, when the old one is not found, or when another
    // stored snapshot already has the new name (it would be lost). A reference to the old name
    // follows the rename.
    void rename (const juce::String& oldName, const juce::String& newName, std::function<void (bool renamed)> done);
    // Deletes the stored snapshot of this name; an empty name, or one that sanitises to
    // nothing, deletes nothing. A reference of that name is cleared whether or not a file was
    // found.
    void remove (const juce::String& name, std::function<void()> done);

    // Stores a captured snapshot on the worker as SnapshotStore::save does (replacing a stored
    // snapshot of its name, never another's); done learns whether it was stored, once the list
    // holds it.
    void store (Snapshot snapshot, std::function<void (bool stored)> done);

    // Stores "Sim reference A" and "Sim reference B" at the given analyser rate (48000 when
    // not above 0), replacing earlier ones (a failed save still names both); done gets their
    // names.
    void storeSimReferences (double analyserRate, std::function<void (juce::StringArray names)> done);
    static Snapshot makeSimReference (bool b, double sampleRate, const juce::String& created);

    // Called after a rename moved the reference to the new name, so the spectrum frame loads
    // it again.
    std::function<void()> referenceRenamed;

private:
    // Runs fileWork on the worker, then lists the folder there; on the message thread the list
    // is replaced and then gets what fileWork answered.
    void withFiles (std::function<bool (const juce::File& folder)> fileWork, std::function<void (bool)> then);

    KestrineAudioProcessor& processor;
    const juce::File snapshotFolder;
    const ReferenceSnapshotInfo& activeReference;
    const EditorFeatureList& features;
    juce::var list { juce::Array<juce::var>() };
    bool dirty = true;
    std::shared_ptr<SerialWorker> worker;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace kestrine
