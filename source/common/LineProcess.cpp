#include "common/LineProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrine
{
namespace
{
bool isTrailingSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void closeFd (int& fd)
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

// Both ends closed on exec at once where the system can, so a child another thread starts in
// between never inherits a pipe of a run and keeps it open.
bool makePipe (int fds[2])
{
#if defined(__linux__)
    return ::pipe2 (fds, O_CLOEXEC) == 0;
#else
    if (::pipe (fds) != 0)
        return false;
    for (int i = 0; i < 2; ++i)
        ::fcntl (fds[i], F_SETFD, FD_CLOEXEC);
    return true;
#endif
}

void nameThisThread (const std::string& name)
{
#if defined(__APPLE__)
    pthread_setname_np (name.substr (0, 63).c_str());
#elif defined(__linux__)
    pthread_setname_np (pthread_self(), name.substr (0, 15).c_str());
#endif
}

// Whether the child has exited, without reaping it: while it is unreaped its id stays its own,
// so killing its process group cannot reach a stranger's.
bool hasExited (int pid)
{
    siginfo_t info;
    std::memset (&info, 0, sizeof info);
    return ::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// inRead: the child's standard input, or -1 for /dev/null.
int spawn (const std::vector<std::string>& argv, const std::string& workingFolder, int inRead, int outWrite, int& pidOut)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int e = posix_spawn_file_actions_init (&actions))
        return e;
    if (int e = posix_spawnattr_init (&attributes))
    {
        posix_spawn_file_actions_destroy (&actions);
        return e;
    }

    int error = 0;
    const auto step = [&error] (int e)
    { if (error == 0) error = e; };

    if (inRead >= 0)
        step (posix_spawn_file_actions_adddup2 (&actions, inRead, 0));
    else
        step (posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0));
    step (posix_spawn_file_actions_adddup2 (&actions, outWrite, 1));
    step (posix_spawn_file_actions_adddup2 (&actions, outWrite, 2));
    if (! workingFolder.empty())
        step (posix_spawn_file_actions_addchdir_np (&actions, workingFolder.c_str()));

    // Its own process group, so stop reaches everything it starts; default signal handling
    // and nothing blocked, whatever this program set for its own threads.
    sigset_t none, defaults;
    sigemptyset (&none);
    sigemptyset (&defaults);
    sigaddset (&defaults, SIGPIPE);
    step (posix_spawnattr_setpgroup (&attributes, 0));
    step (posix_spawnattr_setsigmask (&attributes, &none));
    step (posix_spawnattr_setsigdefault (&attributes, &defaults));
    step (posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

    pid_t pid = -1;
    if (error == 0)
        error = posix_spawn (&pid, args[0], &actions, &attributes, args.data(), environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    pidOut = error == 0 ? (int) pid : -1;
    return error;
}
} // namespace

// --- LineSplitter -----------------------------------------------------------------------------

void LineSplitter::send (std::string line, const Sink& sink)
{
    while (! line.empty() && isTrailingSpace (line.back()))
        line.pop_back();
    if (! line.empty())
        sink (std::move (line));
}

void LineSplitter::add (const char* data, size_t size, const Sink& sink)
{
    const auto* const end = data + size;
    for (const char* from = data; from < end;)
    {
        const auto* feed = static_cast<const char*> (std::memchr (from, '\n', (size_t) (end - from)));
        const auto* lineEnd = feed != nullptr ? feed : end;
        if (! dropping)
        {
            const auto length = (size_t) (lineEnd - from);
            const auto room = maxLine - pending.size();
            pending.append (from, std::min (length, room));
            if (length > room)
                sendCut (sink);
        }
        if (feed == nullptr)
            break;
        if (! dropping)
            send (std::move (pending), sink);
        pending.clear();
        dropping = false;
        from = feed + 1;
    }
}

void LineSplitter::sendCut (const Sink& sink)
{
    // Back to the start of a character when the cut fell inside one.
    auto keep = pending.size();
    size_t continuation = 0;
    while (keep > 0 && continuation < 3 && (static_cast<unsigned char> (pending[keep - 1]) & 0xC0) == 0x80)
    {
        --keep;
        ++continuation;
    }
    if (keep > 0)
    {
        const auto lead = static_cast<unsigned char> (pending[keep - 1]);
        const size_t expected = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2
                                               : lead >= 0xC0   ? 1
                                                                : 0;
        if (lead >= 0x80 && expected != continuation)
            pending.resize (keep - 1); // an unfinished character goes whole
    }
    auto line = std::move (pending);
    pending.clear();
    while (! line.empty() && isTrailingSpace (line.back()))
        line.pop_back();
    sink (line + cutMarker);
    dropping = true;
}

void LineSplitter::finish (const Sink& sink)
{
    if (! dropping)
        send (std::move (pending), sink);
    pending.clear();
    dropping = false;
}

// --- PrivateFolder ----------------------------------------------------------------------------

PrivateFolder::PrivateFolder (const std::string& parent, const std::string& prefix)
{
    auto pattern = parent + "/" + prefix + "-XXXXXX";
    if (::mkdtemp (pattern.data()) != nullptr)
        folder = pattern;
}

PrivateFolder::~PrivateFolder()
{
    remove();
}

bool PrivateFolder::writeNew (const std::string& name, const std::string& bytes)
{
    if (folder.empty())
        return false;

    const auto path = pathOf (name);
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    written.push_back (path);

    size_t done = 0;
    while (done < bytes.size())
    {
        const auto n = ::write (fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t) n;
    }
    const bool closed = ::close (fd) == 0;
    if (done == bytes.size() && closed)
        return true;

    ::unlink (path.c_str());
    written.pop_back();
    return false;
}

void PrivateFolder::remove()
{
    for (const auto& path : written)
        ::unlink (path.c_str());
    written.clear();
    if (! folder.empty())
        ::rmdir (folder.c_str());
    folder.clear();
}

// --- LineProcess ------------------------------------------------------------------------------

LineProcess::LineProcess (std::string name) : threadName (std::move (name))
{
    int fds[2];
    if (makePipe (fds))
    {
        wakeRead = fds[0];
        wakeWrite = fds[1];
        ::fcntl (wakeRead, F_SETFL, O_NONBLOCK);
        ::fcntl (wakeWrite, F_SETFL, O_NONBLOCK);
    }
}

LineProcess::~LineProcess()
{
    stop();
    if (reader.joinable())
        reader.join();
    closeFd (wakeRead);
    closeFd (wakeWrite);
}

void LineProcess::joinFinished()
{
    if (! running.load() && reader.joinable())
        reader.join();
}

int LineProcess::start (const std::vector<std::string>& argv, const std::string& workingFolder, Handlers handlers,
                        std::string input)
{
    if (running.load())
        return EBUSY;
    joinFinished();
    if (argv.empty() || argv.front().empty())
        return EINVAL;
    if (wakeRead < 0)
        return EMFILE;

    // A stop that came after the last run ended must not end this one.
    char drained[64];
    while (::read (wakeRead, drained, sizeof drained) > 0) {}

    int out[2];
    if (! makePipe (out))
        return errno;
    int in[2] = { -1, -1 };
    if (! input.empty() && ! makePipe (in))
    {
        const int e = errno;
        ::close (out[0]);
        ::close (out[1]);
        return e;
    }

    int pid = -1;
    const int error = spawn (argv, workingFolder, in[0], out[1], pid);
    ::close (out[1]);
    closeFd (in[0]);
    if (error != 0)
    {
        ::close (out[0]);
        closeFd (in[1]);
        return error;
    }
    if (in[1] >= 0)
    {
        ::fcntl (in[1], F_SETFL, O_NONBLOCK); // the reader writes only as much as the pipe takes
#if defined(F_SETNOSIGPIPE)
        ::fcntl (in[1], F_SETNOSIGPIPE, 1);
#endif
    }

    running = true;
    reader = std::thread ([this, pid, fd = out[0], inFd = in[1], bytes = std::move (input), h = std::move (handlers)]() mutable
                          { read (pid, fd, inFd, std::move (bytes), std::move (h)); });
    return 0;
}

void LineProcess::stop()
{
    if (running.load() && wakeWrite >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] auto n = ::write (wakeWrite, &byte, 1);
    }
}

void LineProcess::read (int pid, int outFd, int inFd, std::string input, Handlers handlers)
{
    using Clock = std::chrono::steady_clock;
    constexpr int pauseMs = 20;                                 // between checks whether the child exited
    constexpr auto closeWait = std::chrono::milliseconds (500); // for the pipe once the group is killed

    nameThisThread (threadName);

    // A child that closes its input early must not end this program: the write fails with EPIPE
    // instead, and the signal it raised for this thread is taken back.
    sigset_t pipeSignal;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);
    size_t written = 0;
    const auto endInput = [&]
    {
        closeFd (inFd);
#if defined(__linux__)
        const timespec none {};
        while (::sigtimedwait (&pipeSignal, nullptr, &none) == SIGPIPE) {}
#endif
    };
    const auto feedInput = [&]
    {
        while (inFd >= 0 && written < input.size())
        {
            const auto n = ::write (inFd, input.data() + written, std::min<size_t> (input.size() - written, 65536));
            if (n > 0)
                written += (size_t) n;
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && errno == EAGAIN)
                return; // the pipe is full: on once the child has read some
            else
                break; // the child closed its input or ended
        }
        endInput();
    };

    LineSplitter lines;
    const auto sendLine = [&handlers] (std::string line)
    {
        if (handlers.line)
            handlers.line (std::move (line));
    };

    bool outputOpen = true;
    bool exited = false;
    bool groupKilled = false;
    Clock::time_point giveUpAt {};

    const auto killGroup = [&]
    {
        if (! groupKilled)
        {
            ::kill (-pid, SIGKILL);
            groupKilled = true;
            giveUpAt = Clock::now() + closeWait;
        }
    };

    char buffer[8192];
    while (outputOpen || ! (exited || groupKilled))
    {
        if (groupKilled && outputOpen && Clock::now() >= giveUpAt)
            break; // something outside the group holds the pipe: the run is over anyway

        pollfd fds[3] = { { outputOpen ? outFd : -1, POLLIN, 0 }, { wakeRead, POLLIN, 0 }, { inFd, POLLOUT, 0 } };
        const int ready = ::poll (fds, 3, pauseMs);

        if (ready > 0 && inFd >= 0 && fds[2].revents != 0)
            feedInput();
        if (ready < 0 && errno != EINTR)
            break;

        if (ready > 0 && (fds[1].revents & POLLIN) != 0)
        {
            char drained[64];
            while (::read (wakeRead, drained, sizeof drained) > 0) {}
            killGroup();
        }

        if (ready > 0 && outputOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            const auto n = ::read (outFd, buffer, sizeof buffer);
            if (n > 0)
                lines.add (buffer, (size_t) n, sendLine);
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                outputOpen = false;
        }

        // The child is gone but the pipe may still be held by what it started; the output it
        // wrote stays readable after its holders are killed.
        if (! exited && hasExited (pid))
        {
            exited = true;
            killGroup();
        }
        if (groupKilled && inFd >= 0)
            endInput(); // nobody is left to read the rest
    }
    if (inFd >= 0)
        endInput();
    ::close (outFd);
    lines.finish (sendLine);

    // Whatever the group still holds ends with the run, then the child is reaped, once, here.
    ::kill (-pid, SIGKILL);
    int status = 0;
    int code = 0;
    pid_t reaped;
    do
        reaped = ::waitpid (pid, &status, 0);
    while (reaped < 0 && errno == EINTR);
    if (reaped == pid && WIFEXITED (status))
        code = WEXITSTATUS (status);

    if (handlers.done)
        handlers.done (code);
    running = false;
}
} // namespace kestrine
