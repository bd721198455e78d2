#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

namespace kestrine
{
// How the wave window of the meters frame is taken, as the page last set it.
struct ScopeValues
{
    int windowMs = 100;       // timed window length, 5 to 5000 ms
    bool trigger = true;      // align a timed window on a transient
    double windowBeats = 0.0; // tempo window in beats, 0 to 64, used while windowBars is 0
    double windowBars = 0.0;  // tempo window in bars, 0 to 16
    int anchorBeat = 1;       // beat of the bar a tempo window starts on, 1 to 16
};

// The same values as atomics: written by the page's calls, read by every tick. Each value is
// stored whole, so a tick sees either the old or the new value of a setting.
class ScopeSettings
{
public:
    static constexpr int minWindowMs = 5, maxWindowMsSetting = 5000;
    static constexpr double maxBeats = 64.0, maxBars = 16.0;
    static constexpr int maxAnchorBeat = 16;

    ScopeValues load() const noexcept;
    void store (const ScopeValues&) noexcept;

    // Applies the keys present in the page's request, each converted and clamped; a call
    // without an object changes nothing.
    void apply (const juce::Array<juce::var>& arguments);

    // The reply of the scope function: the values in force and the longest timed window the
    // rings hold at this sample rate.
    juce::var describe (double sampleRate) const;

private:
    std::atomic<int> windowMs { 100 };
    std::atomic<bool> trigger { true };
    std::atomic<double> windowBeats { 0.0 };
    std::atomic<double> windowBars { 0.0 };
    std::atomic<int> anchorBeat { 1 };
};

// 262144 frames in milliseconds at the given rate (at least 1 Hz), truncated.
int maxWindowMs (double sampleRate) noexcept;
} // namespace kestrine
