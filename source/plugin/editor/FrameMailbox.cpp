#include "plugin/editor/FrameMailbox.h"

#include <cstring>

namespace kestrine
{
FrameMailbox::Slot& FrameMailbox::slotFor (const juce::String& name)
{
    for (auto& slot : slots)
        if (slot.name == name)
            return slot;
    slots.push_back ({ name, {}, 0, false });
    return slots.back();
}

std::uint64_t FrameMailbox::post (const juce::Identifier& kind, std::string_view json)
{
    rewriter.write (json); // outside the lock: a fetch need not wait for it
    const std::lock_guard<std::mutex> held (lock);
    auto& slot = slotFor (kind.toString());
    slot.bytes.assign (rewriter.bytes()); // keeps its memory from frame to frame
    slot.textBytes = rewriter.textOnly().size();
    slot.taken = false;
    return ++slot.number;
}

std::optional<juce::WebBrowserComponent::Resource> FrameMailbox::fetch (const juce::String& path)
{
    if (! path.startsWith (pathPrefix))
        return std::nullopt;
    const auto name = path.substring ((int) std::strlen (pathPrefix)).upToFirstOccurrenceOf ("?", false, false);
    const bool lean = juce::StringArray::fromTokens (path.fromFirstOccurrenceOf ("?", false, false), "&", {}).contains ("lean");

    const std::lock_guard<std::mutex> held (lock);
    for (auto& slot : slots)
    {
        if (slot.name != name || slot.number == 0)
            continue;
        const auto size = lean ? slot.textBytes : slot.bytes.size();
        std::vector<std::byte> bytes (size);
        std::memcpy (bytes.data(), slot.bytes.data(), size);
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
