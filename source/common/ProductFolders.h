#pragma once

#include <juce_core/juce_core.h>

namespace kestrine
{
// The program's own folder: the user's application-data folder, then "Quorvell", then
// "Kestrine" (~/Library/Quorvell/Kestrine on macOS, ~/.config/Quorvell/Kestrine on Linux).
// Worked out anew at each call and never created here.
juce::File productFolder();

// Stored spectrum snapshots, one JSON file each.
juce::File snapshotsFolder();
}
