#pragma once

#include <juce_core/juce_core.h>

namespace kestrine
{
// A capture request as an outside tool writes it into the "requests" folder, read into what
// the serving instance needs. Values from outside are limited before any conversion, so a
// huge or non-finite number can never overflow an integer.
struct CaptureRequest
{
    static constexpr int defaultDurationMs = 10000;
    static constexpr int minDurationMs = 2000;
    static constexpr int maxDurationMs = 120000;
    static constexpr int maxBar = 1000000;

    juce::String target; // trimmed; empty: any idle instance
    juce::String id;     // cleaned, never empty once parsed
    juce::String name;   // trimmed, may be empty (the server picks a default)
    bool barMode = false;
    int fromBar = 1, toBar = 1;         // bar mode: from >= 1, to >= from
    int durationMs = defaultDurationMs; // time mode

    // False when the value is not an object or no usable id can be made from its "id" or the
    // file's stem.
    static bool parse (const juce::var& value, const juce::String& fileStem, CaptureRequest& request);

    // juce::File::createLegalFileName of the trimmed text (no separators, at most 128
    // characters). A leading "~" is kept: the client waits for "<id>.done.json" under exactly
    // the id it sent, and the answer's path is joined without JUCE's home-folder reading.
    static juce::String cleanId (const juce::String& text);

    // The capture's snapshot name: trimmed. The snapshot store makes it a file name.
    static juce::String cleanName (const juce::String& text);

    // The nearest whole number of milliseconds to seconds * 1000, limited to [2000, 120000];
    // a value that is not finite counts as its limit (NaN as the default).
    static int durationFromSeconds (double seconds);

    // Start and end of a bar range in quarter notes from the song start; a signature value
    // below 1 counts as 1.
    static void barRange (int fromBar, int toBar, int sigNum, int sigDen, double& startPpq, double& endPpq);

    juce::String sourceText() const;
};
} // namespace kestrine
