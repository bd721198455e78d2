#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// A child process whose output is read line by line as it arrives. Plain POSIX: JUCE's child
// process drops empty arguments, reads in blocking blocks of 8192 bytes (nothing streams), waits
// forever for a pipe a grandchild still holds, and loses the exit code once asked whether a
// reaped child runs.
namespace kestrine
{
// Cuts a byte stream into lines as the bytes come: a line ends at a line feed, trailing white
// space goes with it (so does the CR of a CR LF), and lines with nothing left are dropped. Each
// byte is looked at once, however long the line it belongs to grows. A line that runs past
// maxLineBytes is sent at once as its first maxLineBytes bytes (never half a UTF-8 character)
// followed by cutMarker, and the rest of it, up to its line feed, is dropped.
class LineSplitter
{
public:
    using Sink = std::function<void (std::string)>;

    static constexpr size_t defaultMaxLineBytes = 4 * 1024 * 1024;
    static constexpr const char* cutMarker = " [This line was cut: it was longer than the longest line kept.]";

    explicit LineSplitter (size_t maxLineBytes = defaultMaxLineBytes) : maxLine (maxLineBytes) {}

    // Hands every line the bytes so far complete to sink, keeping the unfinished rest.
    void add (const char* data, size_t size, const Sink& sink);
    // The rest without a final line feed, as one more line.
    void finish (const Sink& sink);

private:
    static void send (std::string line, const Sink& sink);
    void sendCut (const Sink& sink);

    const size_t maxLine;
    std::string pending;
    bool dropping = false; // the current line was cut: its bytes up to the line feed go
};

// A folder of one run's own: made with mkdtemp (readable by the user alone) under a parent
// folder, so no other user can make or swap it in advance and two runs never share one. Its
// files are created exclusively, readable by the user alone. Removing it removes what it wrote
// and then the folder.
class PrivateFolder
{
public:
    PrivateFolder (const std::string& parent, const std::string& prefix);
    ~PrivateFolder();

    bool isValid() const noexcept { return ! folder.empty(); }
    const std::string& path() const noexcept { return folder; }
    std::string pathOf (const std::string& name) const { return folder + "/" + name; }

    // Creates the file (never one that exists, never through a link) and writes all bytes.
    // A file half written is removed; false then.
    bool writeNew (const std::string& name, const std::string& bytes);

    // Removes the files written and the folder; later calls do nothing.
    void remove();

    PrivateFolder (const PrivateFolder&) = delete;
    PrivateFolder& operator= (const PrivateFolder&) = delete;

private:
    std::string folder;
    std::vector<std::string> written;
};

// Runs one child at a time: argv exactly as given (argv[0] the executable's full path, empty
// arguments kept, no shell), in the given working folder, standard input from /dev/null or,
// when input is given, a pipe the reader thread fills with it and then closes (never waiting
// on a child that does not read: it goes on reading the output, and a child that ends or closes
// its input ends the writing), standard output and error into one pipe, in a process group of
// its own. A reader thread sends
// each output line as soon as it arrives and, last, the exit code: the child's exit status when
// it exited, else 0 (killed by a signal).
//
// The run's process group ends with the run: when the child exits, whatever it left behind in
// its group is killed, so a grandchild holding the pipe cannot keep the reader waiting. stop()
// kills the whole group and the reader finishes at once, waiting at most half a second for the
// pipe to close when a process outside the group still holds it.
//
// start and the destructor belong to one thread (the message thread); stop may also be called
// from the handlers, which run on the reader thread.
class LineProcess
{
public:
    struct Handlers
    {
        std::function<void (std::string)> line; // one non-empty output line
        std::function<void (int code)> done;    // the run has ended; the last call of a run
    };

    explicit LineProcess (std::string threadName = "LineProcess");
    // Stops a running child and waits for the reader.
    ~LineProcess();

    // 0 when the child started and the reader runs, else an errno value (EBUSY while the reader
    // of the previous run still runs). Nothing is called when the start failed.
    int start (const std::vector<std::string>& argv, const std::string& workingFolder, Handlers handlers,
               std::string input = {});

    // True from a successful start until the reader has sent done.
    bool isRunning() const noexcept { return running.load(); }

    // Kills the running child's process group; nothing when no run is going.
    void stop();

    LineProcess (const LineProcess&) = delete;
    LineProcess& operator= (const LineProcess&) = delete;

private:
    void read (int pid, int outFd, int inFd, std::string input, Handlers handlers);
    void joinFinished();

    const std::string threadName;
    int wakeRead = -1, wakeWrite = -1; // stop's signal to the reader
    std::atomic<bool> running { false };
    std::thread reader;
};
} // namespace kestrine
