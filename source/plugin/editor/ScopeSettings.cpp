/*
 * Keeps the page's wave window settings in five independent atomics. A page request passes through
 * apply, which converts and clamps it; readers take a plain copy through load, and describe builds
 * the reply from such a copy. No lock ties the fields together, so a copy can mix settings from
 * before and after a request.
 */
#include "plugin/editor/ScopeSettings.h"
#include "plugin/editor/EditorRequest.h"

#include <quor_dsp.h>
#include <algorithm>

namespace kestrine
{
ScopeValues ScopeSettings::load() const noexcept
{
    ScopeValues v;
    v.windowMs = windowMs.load();
    v.trigger = trigger.load();
    v.windowBeats = windowBeats.load();
    v.windowBars = windowBars.load();
    v.anchorBeat = anchorBeat.load();
    return v;
}

// Nothing is clamped here, unlike in apply, so the values handed in must already lie in range.
void ScopeSettings::store (const ScopeValues& v) noexcept
{
    windowMs = v.windowMs;
    trigger = v.trigger;
    windowBeats = v.windowBeats;
    windowBars = v.windowBars;
    anchorBeat = v.anchorBeat;
}

void ScopeSettings::apply (const juce::Array<juce::var>& arguments)
{
    if (! request::hasObject (arguments))
        return;

    const auto& r = arguments.getReference (0);

    // An absent key keeps its setting, and a value out of range goes to the nearest limit: 2 ms
    // becomes 5 and 9000 ms becomes 5000.
    if (request::has (r, "windowMs"))
        windowMs = std::clamp (request::toInt (r["windowMs"]), minWindowMs, maxWindowMsSetting);
    if (request::has (r, "trigger"))
        trigger = request::toBool (r["trigger"]);
    if (request::has (r, "windowBeats"))
        windowBeats = std::clamp (request::toDouble (r["windowBeats"]), 0.0, maxBeats);
    if (request::has (r, "windowBars"))
        windowBars = std::clamp (request::toDouble (r["windowBars"]), 0.0, maxBars);
    if (request::has (r, "anchorBeat"))
        anchorBeat = std::clamp (request::toInt (r["anchorBeat"]), 1, maxAnchorBeat);
}

juce::var ScopeSettings::describe (double sampleRate) const
{
    const auto v = load();
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("windowMs", v.windowMs);
    reply->setProperty ("trigger", v.trigger);
    reply->setProperty ("windowBeats", v.windowBeats);
    reply->setProperty ("windowBars", v.windowBars);
    reply->setProperty ("anchorBeat", v.anchorBeat);
    reply->setProperty ("maxWindowMs", maxWindowMs (sampleRate));
    return juce::var (reply);
}

int maxWindowMs (double sampleRate) noexcept
{
    const auto rate = sampleRate >= 1.0 ? sampleRate : 1.0; // also catches not-a-number
    // At 48000 Hz, 262144 * 1000 / 48000 gives 5461 ms.
    return request::saturatingInt (static_cast<double> (quor_engine_scope_capacity()) * 1000.0 / rate);
}
} // namespace kestrine
