/*
 * Serves the page's snapshot list from memory and changes the snapshot files behind it. Each file
 * operation goes through withFiles, which runs the work on a worker, rereads the folder in the
 * same job and hands both results to the message thread. There the list is replaced first and the
 * operation's own completion runs after it. The dirty flag marks the list as needing a read, and
 * operations that reread anyway clear it. Renaming or removing a snapshot also keeps the
 * processor's reference name in step.
 */
#include "plugin/editor/SnapshotShelf.h"
#include "plugin/editor/EditorFeature.h"
#include "common/SerialWorker.h"
#include "plugin/editor/frames/MetersFrame.h"
#include "plugin/processor/PluginProcessor.h"
#include "records/SnapshotStore.h"

#include <cmath>

namespace kestrine
{
namespace
{
// Carries the text and the measured figures but not the spectra, which are by far the largest part
// of a snapshot.
juce::var listEntry (const Snapshot& s)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("name", s.name);
    entry->setProperty ("created", s.created);
    entry->setProperty ("lufsI", s.lufsI);
    entry->setProperty ("lufsS", s.lufsS);
    entry->setProperty ("lra", s.lra);
    entry->setProperty ("truePeak", s.truePeak);
    entry->setProperty ("corr", s.correlation);
    entry->setProperty ("rms", s.rms);
    entry->setProperty ("peak", s.peak);
    entry->setProperty ("source", s.source);
    return juce::var (entry);
}

juce::Array<juce::var> listEntries (const juce::File& folder)
{
    juce::Array<juce::var> entries;
    for (const auto& snapshot : SnapshotStore::list (folder))
        entries.add (listEntry (snapshot));
    return entries;
}

// Answers false without touching a file when the new name has nothing left after sanitising or is
// already taken. An unchanged name skips the second check, since the file found would be the
// snapshot itself.
bool renameFiles (const juce::String& oldName, const juce::String& name, const juce::File& folder)
{
    if (SnapshotStore::sanitise (name).isEmpty())
        return false;

    // Another snapshot already holds the new name: renaming onto it would silently lose it.
    // (A change of letter case only is a different name and goes ahead.)
    if (name != oldName && SnapshotStore::locate (name, folder).existsAsFile())
        return false;

    return SnapshotStore::rename (oldName, name, folder);
}
} // namespace

SnapshotShelf::SnapshotShelf (KestrineAudioProcessor& p, const juce::File& folder, const ReferenceSnapshotInfo& active,
                              const EditorFeatureList& featureList)
    : processor (p), snapshotFolder (folder), activeReference (active), features (featureList),
      worker (SerialWorker::shared (SerialWorker::Queue::sharedFiles))
{
}

// Work already posted still runs on the worker, but nothing of it comes back here.
SnapshotShelf::~SnapshotShelf() = default;

// Either function may be empty: without fileWork the job only rereads the folder and the answer is
// false. fileWork runs on the worker and must not touch the shelf; then runs on the message thread
// and may.
void SnapshotShelf::withFiles (std::function<bool (const juce::File&)> fileWork, std::function<void (bool)> then)
{
    // The folder is copied into the job, so the worker never reads a member. this is only carried
    // along, for use after the check on the message thread.
    worker->post ([folder = snapshotFolder, fileWork = std::move (fileWork), then = std::move (then),
                   weak = std::weak_ptr<bool> (alive), this]() mutable
                  {
                      const auto answer = fileWork != nullptr && fileWork (folder);
                      auto entries = listEntries (folder);
                      // Moved on, so the page's completion inside is let go on the message thread.
                      juce::MessageManager::callAsync ([weak, then = std::move (then), entries = std::move (entries), answer, this]
                                                       {
                                                           // The lock is tested but not held, so this check
                                                           // protects the members only as long as the shelf is
                                                           // destroyed on the message thread too.
                                                           if (weak.lock() == nullptr)
                                                               return;
                                                           // Set before the completion runs, so a completion
                                                           // that describes the snapshots already sees the
                                                           // outcome of its own operation.
                                                           list = entries;
                                                           if (then != nullptr)
                                                               then (answer);
                                                       }); });
}

void SnapshotShelf::refreshSnapshotList()
{
    if (! dirty)
        return;
    // Cleared before the read is posted, not when it ends: further calls meanwhile post no second
    // read, while a flag set again in that time still brings one.
    dirty = false;
    withFiles (nullptr, nullptr);
}

// Reads whatever the flag says. done must be callable, as it must be for rename and remove; only
// store may be given an empty one, because withFiles tests it.
void SnapshotShelf::reread (std::function<void()> done)
{
    dirty = false;
    withFiles (nullptr, [done = std::move (done)] (bool)
               { done(); });
}

juce::var SnapshotShelf::describeSnapshots()
{
    // The read finishes through a later message, so this reply still holds the previous list and a
    // following call shows the new one.
    refreshSnapshotList();
    SnapshotCaptureStatus capture;
    features.addToSnapshotState (capture);

    auto* state = new juce::DynamicObject();
    state->setProperty ("list", list);
    // active is empty until a reference is loaded, while wanted names the one the processor is set
    // to, so the two can differ.
    state->setProperty ("active", activeReference.loaded ? activeReference.name : juce::String());
    state->setProperty ("wanted", processor.getReferenceSnapshotName());
    state->setProperty ("capturing", capture.capturing);
    state->setProperty ("name", capture.capturing ? capture.name : juce::String());
    state->setProperty ("progress", capture.capturing ? juce::jlimit (0.0, 1.0, capture.progress) : 0.0);
    state->setProperty ("waiting", capture.waiting);
    state->setProperty ("source", capture.capturing ? capture.source : juce::String());
    state->setProperty ("error", capture.error);
    return juce::var (state);
}

void SnapshotShelf::rename (const juce::String& oldName, const juce::String& newName, std::function<void (bool)> done)
{
    const auto name = newName.trim();
    dirty = false;
    withFiles ([oldName, name] (const juce::File& folder)
               { return renameFiles (oldName, name, folder); },
               [this, oldName, name, done = std::move (done)] (bool renamed)
               {
                   // Compared when the rename has finished, not when it was asked for: a reference
                   // chosen in between is left alone. A failed rename leaves the processor's name
                   // as it was.
                   if (renamed && processor.getReferenceSnapshotName() == oldName)
                   {
                       processor.setReferenceSnapshot (name);
                       if (referenceRenamed)
                           referenceRenamed();
                   }
                   done (renamed);
               });
}

// The snapshot is moved into the job, and done receives the answer of the save.
void SnapshotShelf::store (Snapshot snapshot, std::function<void (bool)> done)
{
    dirty = false;
    withFiles ([snapshot = std::move (snapshot)] (const juce::File& folder)
               { return SnapshotStore::save (snapshot, folder); },
               std::move (done));
}

void SnapshotShelf::remove (const juce::String& name, std::function<void()> done)
{
    dirty = false;
    withFiles ([name] (const juce::File& folder)
               {
                   // Without a name there is nothing to find; looking for one could match an
                   // unrelated file.
                   return name.isNotEmpty() && SnapshotStore::sanitise (name).isNotEmpty()
                          && SnapshotStore::remove (name, folder); },
               [this, name, done = std::move (done)] (bool)
               {
                   // The file result is not consulted: a reference of this name is cleared and
                   // done runs in either case.
                   if (processor.getReferenceSnapshotName() == name)
                       processor.setReferenceSnapshot ({});
                   done();
               });
}

// Builds a reference from formulas alone, so the same arguments give the same snapshot. A block of
// 8192 has 4097 bins, from 0 Hz up to half the sample rate.
Snapshot SnapshotShelf::makeSimReference (bool b, double sampleRate, const juce::String& created)
{
    constexpr int block = 8192, bins = block / 2 + 1;

    Snapshot s;
    s.name = b ? simNameB : simNameA;
    s.created = created;
    s.sampleRate = sampleRate;
    s.block = block;
    s.spectrum.resize (bins);
    s.spaceL.resize (bins);
    s.spaceR.resize (bins);
    for (int i = 0; i < bins; ++i)
    {
        // Bin 0 would put log2 at minus infinity, so frequencies below 20 Hz use the level at 20
        // Hz. At 48000 Hz a bin is about 5.86 Hz wide, which makes bins 0 to 3 equal.
        const auto f = std::max (static_cast<double> (i) * sampleRate / block, 20.0);
        // x counts octaves from 1 kHz: at 2 kHz it is 1, giving -65 dB for A and -60.4 dB for B.
        const auto x = std::log2 (f / 1000.0);
        // A is pink (-3 dB per octave) at -62 dB at 1 kHz; B falls 2.4 dB per octave from -58 dB.
        const auto db = b ? -58.0 - 3.0 * x + 0.6 * x : -62.0 - 3.0 * x;
        s.spectrum[(size_t) i] = static_cast<float> (db);
        // Both sides sit 3 dB under the main spectrum, so A at 2 kHz has -68 dB in each.
        s.spaceL[(size_t) i] = s.spaceR[(size_t) i] = static_cast<float> (db - 3.0);
    }
    s.lufsI = b ? -12.0f : -16.0f;
    s.lufsS = b ? -11.0f : -15.0f;
    s.lra = 5.0f;
    s.truePeak = b ? 0.79f : 0.5f;
    s.rms = b ? 0.17f : 0.11f;
    s.peak = b ? 0.79f : 0.5f;
    s.correlation = 0.6f;
    s.source = "built-in flat pink reference";
    return s;
}

void SnapshotShelf::storeSimReferences (double analyserRate, std::function<void (juce::StringArray)> done)
{
    // A rate of zero, below zero or not-a-number falls back to 48000 Hz, so the bin frequencies
    // are always above zero beyond bin 0.
    const auto rate = analyserRate > 0.0 ? analyserRate : 48000.0;
    // Taken once, before the job is posted, so both references carry the same creation time.
    const auto created = Snapshot::currentTimeText();
    dirty = false;
    withFiles ([rate, created] (const juce::File& folder)
               {
                   for (bool b : { false, true })
                       SnapshotStore::save (makeSimReference (b, rate, created), folder);
                   return true; },
               [done = std::move (done)] (bool)
               { done ({ simNameA, simNameB }); });
}
} // namespace kestrine
