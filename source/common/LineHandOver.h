#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace kestrine
{
// Lines on their way from a reader thread to the message thread, held to one bounded batch. A
// reader that finds the batch full waits until the message thread has taken it (or the hand-over
// is closed), so a child that prints without pause is held up by its own pipe instead of filling
// memory and the message queue: one message per batch, never more than one batch in flight.
class LineHandOver
{
public:
    LineHandOver (size_t maxBatchLines, size_t maxBatchBytes) : maxLines (maxBatchLines), maxBytes (maxBatchBytes) {}

    // Reader thread. Adds the line to the batch, first waiting while the batch is full (a batch
    // is full at maxBatchLines lines or maxBatchBytes bytes; a longer line still goes alone).
    // True when the batch was empty, so the caller posts the one message that takes it. A closed
    // hand-over drops the line and answers false.
    bool add (std::string line);

    // Message thread: the lines added so far, in order; a waiting reader goes on.
    std::vector<std::string> take();

    // Any thread: from now on nothing waits and every line added is dropped. The batch already
    // there can still be taken.
    void close();

    LineHandOver (const LineHandOver&) = delete;
    LineHandOver& operator= (const LineHandOver&) = delete;

private:
    bool full() const { return ! batch.empty() && (batch.size() >= maxLines || bytes >= maxBytes); }

    const size_t maxLines, maxBytes;
    std::mutex mutex;
    std::condition_variable taken;
    std::vector<std::string> batch;
    size_t bytes = 0;
    bool closed = false;
};
} // namespace kestrine
