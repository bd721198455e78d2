#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>

namespace kestrine
{
// The editor's two clocks, injectable so the tick's timing and costs can be tested.
class EditorClock
{
public:
    virtual ~EditorClock() = default;
    // Wrapping 32-bit millisecond counter; compare with unsigned differences.
    virtual std::uint32_t millisecondCounter() = 0;
    // Monotonic high-resolution time in milliseconds.
    virtual double highResolutionMs() = 0;
};

class SystemEditorClock final : public EditorClock
{
public:
    std::uint32_t millisecondCounter() override { return juce::Time::getMillisecondCounter(); }

    double highResolutionMs() override
    {
        return static_cast<double> (juce::Time::getHighResolutionTicks()) * 1000.0
               / static_cast<double> (juce::Time::getHighResolutionTicksPerSecond());
    }
};
} // namespace kestrine
