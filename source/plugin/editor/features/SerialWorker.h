#pragma once

#include <functional>
#include <memory>

namespace kestrine
{
// One background thread that runs jobs in the order they were posted, for work that may wait
// (the keyring, files): the message thread posts and goes on. The editors of a process share
// it, so settings written by one and read by another follow in call order. Dropping the last
// handle never waits: the thread finishes the jobs already posted and ends by itself. A job
// must own what it uses and answer through the message thread.
class SerialWorker
{
public:
    static std::shared_ptr<SerialWorker> shared();

    SerialWorker();
    ~SerialWorker();

    void post (std::function<void()> job);

private:
    struct Queue;
    std::shared_ptr<Queue> queue;
};
} // namespace kestrine
