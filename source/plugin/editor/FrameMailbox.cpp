/*
 * Holds the newest frame of each kind under one lock and turns its JSON text into the page's bytes
 * on demand. A post overwrites its kind's slot and clears the flags, which makes the cached bytes
 * stale. takeNewer, which fetch also goes through, rewrites the text at the first take, keeps the
 * result for later takes of the same frame and copies out the part asked for.
 */
#include "plugin/editor/FrameMailbox.h"

#include <cstring>

namespace kestrine
{
namespace
{
// The meters frame's wave and its reference's: only the wave display draws them.
const std::vector<std::string_view> waveKeys { "wave", "waveRef" };
} // namespace

FrameMailbox::Slot& FrameMailbox::slotFor (const juce::String& name)
{
    for (auto& slot : slots)
        if (slot.name == name)
            return slot;
    // The new slot has number 0, so takeNewer passes over it until the first post, even when
    // takeTaken created it.
    slots.emplace_back();
    slots.back().name = name;
    return slots.back();
}

std::uint64_t FrameMailbox::post (const juce::Identifier& kind, std::string_view json)
{
    const std::lock_guard<std::mutex> held (lock);
    auto& slot = slotFor (kind.toString());
    slot.text.assign (json.data(), json.size()); // keeps its memory from frame to frame
    slot.rewritten = false;
    slot.rewrittenWithoutWave = false;
    slot.taken = false;
    return ++slot.number;
}

FrameMailbox::Part FrameMailbox::partFor (const juce::String& query)
{
    const auto options = juce::StringArray::fromTokens (query, "&", {});
    // Checked first, so lean wins when both options are given: "nowave&lean" gives Part::lean.
    if (options.contains ("lean"))
        return Part::lean;
    return options.contains ("nowave") ? Part::withoutWave : Part::whole;
}

std::optional<juce::WebBrowserComponent::Resource> FrameMailbox::fetch (const juce::String& path)
{
    if (! path.startsWith (pathPrefix))
        return std::nullopt;
    const auto name = path.substring ((int) std::strlen (pathPrefix)).upToFirstOccurrenceOf ("?", false, false);
    // With `after` at 0 a frame that was already taken is served again, since posted numbers start
    // at 1.
    auto frame = takeNewer (name, partFor (path.fromFirstOccurrenceOf ("?", false, false)), 0);
    if (! frame)
        return std::nullopt;
    return juce::WebBrowserComponent::Resource { std::move (frame->bytes), "application/octet-stream" };
}

std::optional<FrameMailbox::Taken> FrameMailbox::takeNewer (const juce::String& kind, Part part, std::uint64_t after)
{
    const bool withoutWave = part == Part::withoutWave;
    const std::lock_guard<std::mutex> held (lock);
    for (auto& slot : slots)
    {
        if (slot.name != kind || slot.number <= after)
            continue;
        // Rewritten when taken, not when posted: the editor's tick does not pay for it, and
        // a frame replaced before the page asked for it costs nothing.
        if (! slot.rewritten)
        {
            rewriter.write (slot.text);
            // One rewriter serves all slots, so its output is copied into the slot before the next
            // write.
            slot.bytes.assign (rewriter.bytes());
            slot.textBytes = rewriter.textOnly().size();
            slot.rewritten = true;
        }
        if (withoutWave && ! slot.rewrittenWithoutWave)
        {
            rewriter.write (slot.text, waveKeys);
            slot.bytesWithoutWave.assign (rewriter.bytes());
            slot.rewrittenWithoutWave = true;
        }
        const auto& from = withoutWave ? slot.bytesWithoutWave : slot.bytes;
        // The text comes before the floats, so the lean part is a prefix: with 5000 bytes and
        // textBytes at 300, the first 300 are copied.
        const auto size = part == Part::lean ? slot.textBytes : from.size();
        Taken taken { slot.number, std::vector<std::byte> (size) };
        std::memcpy (taken.bytes.data(), from.data(), size);
        slot.taken = true;
        return taken;
    }
    return std::nullopt;
}

std::uint64_t FrameMailbox::newestNumber (const juce::String& kind)
{
    const std::lock_guard<std::mutex> held (lock);
    for (const auto& slot : slots)
        if (slot.name == kind)
            return slot.number;
    return 0;
}

bool FrameMailbox::takeTaken (const juce::Identifier& kind)
{
    const std::lock_guard<std::mutex> held (lock);
    auto& slot = slotFor (kind.toString());
    return std::exchange (slot.taken, false);
}
} // namespace kestrine
