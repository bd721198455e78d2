/*
 * Runs posted jobs one after another on a detached thread. The worker object and its thread share
 * ownership of the queue, so the thread can finish its jobs after the worker is gone.
 */
#include "common/SerialWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kestrine
{
struct SerialWorker::Jobs
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool closing = false;

    static void run (std::shared_ptr<Jobs> q)
    {
        for (;;)
        {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock (q->mutex);
                q->wake.wait (lock, [&]
                              { return q->closing || ! q->jobs.empty(); });
                // Closing alone does not end the thread: jobs still queued run first.
                if (q->jobs.empty())
                    return;
                job = std::move (q->jobs.front());
                q->jobs.pop_front();
            }
            // Runs with the mutex released, so a long job does not block post() or the destructor.
            job();
        }
    }
};

std::shared_ptr<SerialWorker> SerialWorker::shared (Queue kind)
{
    static std::mutex mutex;
    // One slot per Queue value; a new kind needs a larger array. Weak pointers let a worker end
    // with its last user.
    static std::weak_ptr<SerialWorker> current[3];
    std::lock_guard<std::mutex> lock (mutex);
    auto& slot = current[static_cast<int> (kind)];
    auto worker = slot.lock();
    if (worker == nullptr)
    {
        worker = std::make_shared<SerialWorker>();
        slot = worker;
    }
    return worker;
}

SerialWorker::SerialWorker() : queue (std::make_shared<Jobs>())
{
    std::thread (Jobs::run, queue).detach();
}

SerialWorker::~SerialWorker()
{
    {
        std::lock_guard<std::mutex> lock (queue->mutex);
        queue->closing = true;
    }
    queue->wake.notify_all();
}

void SerialWorker::post (std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock (queue->mutex);
        queue->jobs.push_back (std::move (job));
    }
    queue->wake.notify_one();
}
} // namespace kestrine
