#pragma once

#include <atomic>
#include <cstdint>

namespace kestrine
{
// The host transport as one audio block saw it.
struct TransportSnapshot
{
    bool playing = false;
    double bpm = 0.0, ppq = 0.0, barStartPpq = 0.0;
    int numerator = 4, denominator = 4;
};

// One transport snapshot handed from the audio thread to any reader, published as the engine
// publishes its meter record: behind a sequence count, so a reader takes one block's values
// together. The writer never waits and never allocates; a reader retries a few times and after
// the last try may mix two consecutive blocks.
class PublishedTransport
{
public:
    // The audio thread only.
    void publish (const TransportSnapshot&) noexcept;
    // Any thread.
    TransportSnapshot read() const noexcept;

private:
    std::atomic<std::uint32_t> sequence { 0 };
    std::atomic<bool> playing { false };
    std::atomic<double> bpm { 0.0 }, ppq { 0.0 }, barStartPpq { 0.0 };
    std::atomic<int> numerator { 4 }, denominator { 4 };
};
} // namespace kestrine
