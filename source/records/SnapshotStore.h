#pragma once

#include "common/ProductFolders.h"
#include "records/Snapshot.h"

#include <vector>

namespace kestrine
{
// The snapshot files: one JSON file per snapshot, named after it, directly in one folder.
// Nothing is kept in memory; every call reads the folder anew, so any one thread may call it
// (the editor lists, renames and deletes on its file worker).
// Every function takes the folder last, defaulting to the product's "snapshots" folder, so
// tests and tools can point the store elsewhere.
//
// A file's name follows from the snapshot's name, but the name inside the file is what
// counts: two names can sanitise to the same file name ("Mix" and "Mix?"), so a snapshot may
// live in another file ("Mix (2).json"), and locate finds it by the name it holds.
struct SnapshotStore
{
    // A snapshot file is some tens of kilobytes (three Base64 spectra); a file far larger than
    // any snapshot is skipped like an unreadable one, without being read.
    static constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;

    // The product's "snapshots" folder; not created here.
    static juce::File directory();

    // The name trimmed, without " # @ , ; : < > * ^ | ? \ /, cut to its first 64 characters.
    static juce::String sanitise (const juce::String& name);

    // folder / (sanitise (name) + ".json"), or an empty File when the name sanitises to
    // nothing. A leading "~" stays part of the file's name ("~Mix.json" in the folder).
    static juce::File fileFor (const juce::String& name, const juce::File& folder = directory());

    // The file holding the snapshot of exactly this name (case-sensitive): fileFor when it
    // holds that name, else the first "*.json" file in the folder that does. When none does:
    // fileFor if no file is there (a file that does not exist), else an empty File.
    static juce::File locate (const juce::String& name, const juce::File& folder = directory());

    // Reads the located file into the record (Snapshot::fromVar). False, and the record
    // untouched, when there is no such file or it is not a JSON object; false with the
    // record filled when the file is there but not a usable snapshot.
    static bool load (const juce::String& name, Snapshot& record, const juce::File& folder = directory());

    // Writes the record, replacing the stored snapshot of the same name. The file is fileFor
    // of its name unless that file holds other JSON (another snapshot's name, or none), which
    // is then kept; a file there that is not JSON at all is replaced. When kept, the record goes
    // to the file already holding its name, else to the first free "<name> (2).json",
    // "<name> (3).json", ... Creates the folder when missing. False when the name cannot be
    // stored or the write fails; the file is written whole or not at all.
    static bool save (const Snapshot& record, const juce::File& folder = directory());

    // Saves a captured snapshot without ever replacing a stored one: when a snapshot of its name
    // exists already, or another snapshot's file is where its name would go (names that sanitise
    // alike), the record is saved as "<name> (2)", "<name> (3)", ... instead and its name changed
    // to match. The file is published with a hard link, which fails when the file exists, so
    // instances in other processes finishing at the same moment can never write over each
    // other. The file is the store's own file for the name. The search reads the folder's file
    // names and never a file: a name is passed over when its file is there or when a numbered
    // file of its stem ("<name> (2).json") is, which could hold it. False when nothing could be
    // saved.
    static bool saveUnderFreshName (Snapshot& record, const juce::File& folder = directory());

    // Every usable snapshot of the folder's "*.json" files, sorted by their created texts
    // compared byte by byte (equal texts in no fixed order). Unreadable, unparsable and
    // invalid files are skipped silently.
    static std::vector<Snapshot> list (const juce::File& folder = directory());

    // Gives a stored snapshot a new name (trimmed), keeping every other field, "created"
    // included, and removes the old name's file. Renaming onto the name of another stored
    // snapshot replaces that snapshot. False, and nothing changed, when the new name cannot be
    // stored, the old one cannot be loaded or the write fails.
    static bool rename (const juce::String& oldName, const juce::String& newName, const juce::File& folder = directory());

    // Deletes the file holding the snapshot of this name; false when there is none or the
    // delete fails.
    static bool remove (const juce::String& name, const juce::File& folder = directory());
};
}
