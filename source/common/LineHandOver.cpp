/*
 * Passes lines between threads in batches under one mutex, with a condition variable that holds
 * back a full batch's writer.
 */
#include "common/LineHandOver.h"

namespace kestrine
{
bool LineHandOver::add (std::string line)
{
    std::unique_lock<std::mutex> lock (mutex);
    taken.wait (lock, [this]
                { return closed || ! full(); });
    if (closed)
        return false;
    const bool first = batch.empty();
    bytes += line.size();
    batch.push_back (std::move (line));
    return first;
}

std::vector<std::string> LineHandOver::take()
{
    std::vector<std::string> out;
    {
        std::lock_guard<std::mutex> lock (mutex);
        // The swap empties the batch at once, so the lock is held only briefly and no line is
        // copied.
        out.swap (batch);
        bytes = 0;
    }
    taken.notify_all();
    return out;
}

void LineHandOver::close()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        closed = true;
    }
    taken.notify_all();
}
} // namespace kestrine
