/*
 * Decides when the hidden page appears: the earlier of the opening deadline and, once a load has
 * finished, the settle wait restarted by each load.
 */
#include "plugin/editor/EditorShowTiming.h"

#include <algorithm>

namespace kestrine
{
namespace
{
std::uint32_t remaining (std::uint32_t since, std::uint32_t wait, std::uint32_t now) noexcept
{
    // Unsigned subtraction survives the counter's wrap: since 4294967290 and now 10 give 16
    // elapsed.
    const auto elapsed = static_cast<std::uint32_t> (now - since);
    return elapsed >= wait ? 0u : wait - elapsed;
}
} // namespace

void EditorShowTiming::loadFinished (std::uint32_t now) noexcept
{
    if (shown)
        return;
    lastLoad = now;
    loadSeen = true;
}

std::uint32_t EditorShowTiming::msUntilShow (std::uint32_t now) const noexcept
{
    if (shown)
        return 0;
    const auto deadline = remaining (opened, deadlineMs, now);
    return loadSeen ? std::min (deadline, remaining (lastLoad, settleMs, now)) : deadline;
}

bool EditorShowTiming::showIfDue (std::uint32_t now) noexcept
{
    if (shown || msUntilShow (now) > 0)
        return false;
    shown = true;
    return true;
}
} // namespace kestrine
