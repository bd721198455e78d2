#pragma once

#include <functional>
#include <memory>

namespace kestrine
{
// One background thread that runs jobs in the order they were posted, for work that may wait
// (the keyring, files): the message thread posts and goes on. Dropping the last handle never
// waits: the thread finishes the jobs already posted and ends by itself. A job must own what it
// uses and answer through the message thread.
class SerialWorker
{
public:
    // The queues the editors (and the readings publishers) of a process share, one per kind of
    // work, so settings written by one editor and read by another follow in call order. Kinds
    // never wait for each other: a keyring that waits for its password holds up no file, and a
    // file that never answers holds up no setting.
    enum class Queue
    {
        keyring,     // the assistant's settings and their keys
        sharedFiles, // the shared folders of the product folder
        notes        // the set's and the global notes folders
    };
    static std::shared_ptr<SerialWorker> shared (Queue);

    SerialWorker();
    ~SerialWorker();

    void post (std::function<void()> job);

private:
    struct Jobs;
    std::shared_ptr<Jobs> queue;
};
} // namespace kestrine
