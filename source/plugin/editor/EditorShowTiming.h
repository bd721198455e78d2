#pragma once

#include <cstdint>

namespace kestrine
{
// When the web view may be shown: 120 ms after the last page load that finished while it was
// still hidden, and never later than 2.5 s after the editor opened, even when the page keeps
// loading. Times are a wrapping 32-bit millisecond counter.
class EditorShowTiming
{
public:
    static constexpr std::uint32_t settleMs = 120;
    static constexpr std::uint32_t deadlineMs = 2500;

    explicit EditorShowTiming (std::uint32_t openedAt) noexcept : opened (openedAt) {}

    // A page load finished: (re)starts the settle wait. Nothing once shown.
    void loadFinished (std::uint32_t now) noexcept;

    // Milliseconds until the page is due to be shown, 0 when it is due now (or shown).
    std::uint32_t msUntilShow (std::uint32_t now) const noexcept;

    // Shows the page when it is due; true exactly once, on the call that shows it.
    bool showIfDue (std::uint32_t now) noexcept;

    bool isShown() const noexcept { return shown; }

private:
    std::uint32_t opened;
    std::uint32_t lastLoad = 0;
    bool loadSeen = false;
    bool shown = false;
};
} // namespace kestrine
