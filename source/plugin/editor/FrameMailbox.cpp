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

std::optional<juce::WebBrowserComponent::Resource> FrameMailbox::fetch (const juce::String& path)
{
    if (! path.startsWith (pathPrefix))
        return std::nullopt;
    const auto name = path.substring ((int) std::strlen (pathPrefix)).upToFirstOccurrenceOf ("?", false, false);
    const auto options = juce::StringArray::fromTokens (path.fromFirstOccurrenceOf ("?", false, false), "&", {});
    const bool lean = options.contains ("lean");
    const bool withoutWave = ! lean && options.contains ("nowave");

    const std::lock_guard<std::mutex> held (lock);
    for (auto& slot : slots)
    {
        if (slot.name != name || slot.number == 0)
            continue;
        // Rewritten when fetched, not when posted: the editor's tick does not pay for it, and
        // a frame replaced before the page asked for it costs nothing.
        if (! slot.rewritten)
        {
            rewriter.write (slot.text);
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
        const auto size = lean ? slot.textBytes : from.size();
        std::vector<std::byte> bytes (size);
        std::memcpy (bytes.data(), from.data(), size);
        slot.taken = true;
        return juce::WebBrowserComponent::Resource { std::move (bytes), "application/octet-stream" };
    }
    return std::nullopt;
}

bool FrameMailbox::takeTaken (const juce::Identifier& kind)
{
    const std::lock_guard<std::mutex> held (lock);
    auto& slot = slotFor (kind.toString());
    return std::exchange (slot.taken, false);
}
} // namespace kestrine
