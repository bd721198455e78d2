/*
 * Turns the page's setting calls into clamped values for the spectrum frame. apply() stores the
 * keys present in a request and answers through describe(), while load() gathers the stored values
 * for one frame. Resets, key captures and overlay refreshes are flags instead: raised here and
 * cleared by the take functions with an exchange, so several calls before a frame lead to one
 * action.
 */
#include "plugin/editor/AnalyserSettings.h"
#include "plugin/editor/EditorRequest.h"

#include <algorithm>
#include <cmath>

namespace kestrine
{
namespace
{
// A value that is not an array gives an empty list, which replaces the names held before.
juce::StringArray textsOf (const juce::var& value)
{
    juce::StringArray texts;
    if (auto* items = value.getArray())
        for (const auto& item : *items)
            texts.add (item.toString());
    return texts;
}
} // namespace

AnalyserSettings::AnalyserSettings (std::atomic<int>& refreshMs, std::atomic<bool>& resetPeakRequest)
    : refresh (refreshMs), resetPeak (resetPeakRequest)
{
}

AnalyserValues AnalyserSettings::load() const noexcept
{
    // Each value is read atomically, but the set as a whole is not: it stays consistent because
    // apply() runs on the same thread.
    AnalyserValues v;
    v.block = block.load();
    v.channel = channel.load();
    v.avg = avg.load();
    v.maxMode = maxMode.load();
    v.slope = slope.load();
    v.smoothing = smoothing.load();
    v.showRef = showRef.load();
    v.showPeers = showPeers.load();
    v.crowd = crowd.load();
    v.space = space.load();
    v.allPeers = allPeers.load();
    return v;
}

juce::var AnalyserSettings::apply (const juce::Array<juce::var>& arguments)
{
    if (request::hasObject (arguments))
    {
        const auto& r = arguments.getReference (0);
        using request::has;

        // Out of range requests are moved to the nearest bound, not refused: 100 is stored as 256
        // and 100000 as 65536.
        if (has (r, "block"))
            block = std::clamp (request::toInt (r["block"]), minBlock, maxBlock);
        if (has (r, "channel"))
            channel = std::clamp (request::toInt (r["channel"]), 0, 3);
        // Written through the reference into the editor's shared state, where the tick reads its
        // interval.
        if (has (r, "refreshMs"))
            refresh = std::clamp (request::toInt (r["refreshMs"]), minRefreshMs, maxRefreshMs);
        if (has (r, "avg"))
            avg = std::clamp (request::toInt (r["avg"]), 1, maxAvg);
        if (has (r, "maxMode"))
            maxMode = std::clamp (request::toInt (r["maxMode"]), 0, 2);
        // Clamped as a double before it is narrowed, so a number too large for a float still ends
        // at the bound: 40 is stored as 12.
        if (has (r, "slope"))
            slope = static_cast<float> (std::clamp (request::toDouble (r["slope"]), (double) -maxSlope, (double) maxSlope));
        if (has (r, "smoothing"))
            smoothing = static_cast<float> (std::clamp (request::toDouble (r["smoothing"]), 0.0, 1.0));
        if (has (r, "showRef"))
            showRef = request::toBool (r["showRef"]);
        if (has (r, "showPeers"))
            showPeers = request::toBool (r["showPeers"]);
        if (has (r, "crowd"))
            crowd = request::toBool (r["crowd"]);

        // Whatever the keys, the next frame sends the snapshot traces again.
        overlaysDirty = true;

        if (has (r, "overlaySnapshots"))
            overlayNames = textsOf (r["overlaySnapshots"]);
        if (has (r, "peerFilter"))
        {
            // An empty array and a value that is no array both empty the names, but the array
            // turns allPeers off while the other value turns it on.
            const auto& filter = r["peerFilter"];
            peerNames = textsOf (filter);
            allPeers = ! filter.isArray();
        }
        if (has (r, "space"))
            space = request::toBool (r["space"]);
        // false never withdraws a request that is still waiting for its frame.
        if (has (r, "reset") && request::toBool (r["reset"]))
            resetRequest = true;
        if (has (r, "resetPeak") && request::toBool (r["resetPeak"]))
            resetPeak = true;
    }
    return describe();
}

juce::var AnalyserSettings::describe() const
{
    // Reads back what was stored, so the page learns the result of the clamping: a request for avg
    // 100 is answered with 64.
    const auto v = load();
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("block", v.block);
    reply->setProperty ("channel", v.channel);
    reply->setProperty ("refreshMs", refresh.load());
    reply->setProperty ("avg", v.avg);
    reply->setProperty ("maxMode", v.maxMode);
    reply->setProperty ("slope", static_cast<double> (v.slope));
    reply->setProperty ("smoothing", static_cast<double> (v.smoothing));
    reply->setProperty ("showRef", v.showRef);
    return juce::var (reply);
}

void AnalyserSettings::requestKeyCapture (const juce::Array<juce::var>& arguments)
{
    const auto r = request::objectFrom (arguments);
    if (request::has (r, "seconds"))
    {
        // Converted as every request value is; what is not a finite number asks for the shortest.
        const auto seconds = request::toDouble (r["seconds"]);
        const auto ms = std::isfinite (seconds) ? request::saturatingInt (seconds * 1000.0) : 0;
        // Half a second gives 500 and is raised to 2000, while 120 seconds gives 120000 and is
        // lowered to 60000.
        keyCapture = std::clamp (ms, minKeyCaptureMs, maxKeyCaptureMs);
    }
    // Raised after the length is stored, so whoever takes the request finds the new length.
    // Without "seconds" the earlier length stays.
    keyRequest = true;
}
} // namespace kestrine
