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
    // The host gave a position in quarter notes: false in a host without a timeline (the
    // standalone program), whose position never moves.
    bool timeline = false;
};

// Quarter notes in one bar of numerator/denominator; a signature value below 1 counts as 1.
inline double quartersPerBar (int numerator, int denominator) noexcept
{
    return (numerator < 1 ? 1 : numerator) * 4.0 / (denominator < 1 ? 1 : denominator);
}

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
    std::atomic<bool> playing { false }, timeline { false };
    std::atomic<double> bpm { 0.0 }, ppq { 0.0 }, barStartPpq { 0.0 };
    std::atomic<int> numerator { 4 }, denominator { 4 };
};
} // namespace kestrine
