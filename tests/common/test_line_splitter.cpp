// Lines cut from a byte stream as it comes (LineSplitter) and handed from a reader thread to the
// message thread in bounded batches (LineHandOver).
#include "common/LineHandOver.h"
#include "common/LineProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Each case is compared twice, after the chunks and again after finish, to tell a line sent at its
// line feed from one held back. With "ab" then "c\nd", "abc" must come during the second add and
// "d" only from finish.
TEST (LineSplitter, LinesAsTheyComeWithoutLineEndsOrBlankLines)
{
    const struct
    {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;    // after the chunks
        std::vector<std::string> finished; // what finish adds
    } cases[] = {
        { "two lines in one chunk", { "a\nb\n" }, { "a", "b" }, {} },
        { "a line across chunks", { "ab", "c\nd" }, { "abc" }, { "d" } },
        { "CR LF, also split between chunks", { "a\r\n", "b\r", "\nc\r\n" }, { "a", "b", "c" }, {} },
        { "blank and white-space lines dropped", { "\n\r\n   \n\t\nx\n" }, { "x" }, {} },
        { "trailing white space goes, leading stays", { "  x \t\r\n" }, { "  x" }, {} },
        { "a last line without a line feed", { "x\n", "tail" }, { "x" }, { "tail" } },
        { "a last line of spaces is nothing", { "x\n", "  \r" }, { "x" }, {} },
        { "nothing at all", {}, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A splitter keeps the unfinished line between calls to add, so each case needs a new one.
        kestrine::LineSplitter splitter;
        std::vector<std::string> got;
        const auto sink = [&got] (std::string line)
        { got.push_back (std::move (line)); };
        for (const auto& chunk : c.chunks)
            splitter.add (chunk.data(), chunk.size(), sink);
        EXPECT_EQ (got, c.lines);
        splitter.finish (sink);
        auto all = c.lines;
        // got still holds the earlier lines, so the whole list is compared. Where finished is
        // empty, this proves that finish sent nothing more and repeated nothing.
        all.insert (all.end(), c.finished.begin(), c.finished.end());
        EXPECT_EQ (got, all);
    }
}

TEST (LineSplitter, ALinePastTheLongestIsCutWithAMarkerAndItsRestDropped)
{
    const std::string cut = kestrine::LineSplitter::cutMarker;
    // Their lengths in bytes decide the cuts below: e has 2, cjk 3, rtl 4 in two characters of 2,
    // and emoji 4 in one character.
    const std::string e = "\xc3\xa9", cjk = "\xe9\x9f\xb3", rtl = "\xd7\xa9\xd7\x9c", emoji = "\xf0\x9f\x8e\xb8";
    const struct
    {
        const char* what;
        std::vector<std::string> chunks;
        // The marker comes on top of the 8 bytes. A character that would end past byte 8 goes
        // entirely: "abc" and two cjk make 9 bytes, so the second cjk is dropped and 6 bytes stay.
        // White space left at the end of the cut goes too, so "1234    xyz" keeps only "1234".
        std::vector<std::string> lines; // after the chunks and finish, with a longest line of 8 bytes
    } cases[] = {
        { "a line of exactly the longest", { "12345678\n" }, { "12345678" } },
        { "one byte more", { "123456789\nnext\n" }, { "12345678" + cut, "next" } },
        { "cut across chunks, the rest dropped up to its line feed", { "1234", "56789abc", "def", "\nnext\n" }, { "12345678" + cut, "next" } },
        { "one byte at a time", { "1", "2", "3", "4", "5", "6", "7", "8", "9", "\n", "n", "\n" }, { "12345678" + cut, "n" } },
        { "an accent across the cut stays whole or goes", { "1234567" + e + "\n" }, { "1234567" + cut } },
        { "CJK up to the cut stays", { "ab" + cjk + cjk + "x\n" }, { "ab" + cjk + cjk + cut } },
        { "CJK across the cut goes", { "abc" + cjk + cjk + "\n" }, { "abc" + cjk + cut } },
        { "right to left", { rtl + rtl + "x\n" }, { rtl + rtl + cut } },
        { "an emoji across the cut", { "12345" + emoji + "\n" }, { "12345" + cut } },
        { "blanks before the cut go", { "1234    xyz\n" }, { "1234" + cut } },
        { "a cut last line is not sent again at the end", { "123456789" }, { "12345678" + cut } },
        { "a long last line without a line feed", { "12345678" }, { "12345678" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        kestrine::LineSplitter splitter (8);
        std::vector<std::string> got;
        const auto sink = [&got] (std::string line)
        { got.push_back (std::move (line)); };
        for (const auto& chunk : c.chunks)
            splitter.add (chunk.data(), chunk.size(), sink);
        splitter.finish (sink);
        EXPECT_EQ (got, c.lines);
    }
}

TEST (LineSplitter, AVeryLongLineArrivingInSmallReadsIsCutOnceAndTheNextLineIsWhole)
{
    kestrine::LineSplitter splitter;
    std::vector<std::string> got;
    const auto sink = [&got] (std::string line)
    { got.push_back (std::move (line)); };
    const std::string chunk (8192, 'x');
    const auto longest = kestrine::LineSplitter::defaultMaxLineBytes;
    // At least three times the limit arrives without a line feed. A splitter that began a new line
    // after the cut would send several pieces, and the count below would show it.
    for (size_t sent = 0; sent < 3 * longest; sent += chunk.size())
        splitter.add (chunk.data(), chunk.size(), sink);
    // The first line feed only ends the dropped rest; the line after it must come through
    // untouched.
    const std::string tail = "\n{\"n\": 1}\n";
    splitter.add (tail.data(), tail.size(), sink);

    // Stops the test here on a wrong count, since the next checks index both lines.
    ASSERT_EQ (got.size(), 2u);
    EXPECT_EQ (got[0], std::string (longest, 'x') + kestrine::LineSplitter::cutMarker);
    EXPECT_EQ (got[1], "{\"n\": 1}");
}

TEST (LineHandOver, TheReaderWaitsWhileABatchIsWaitingAndLinesKeepTheirOrder)
{
    const std::string text = " \xc3\xa9\xe9\x9f\xb3\xd7\xa9\xf0\x9f\x8e\xb8"; // 12 bytes
    const struct
    {
        const char* what;
        // padding lengthens every line. Without it a line has 5 + 1 or 2 + 12 bytes, so two make
        // at least 36, past the 30 allowed, and no third may join them. With 30 more, a single
        // line of 48 or 49 bytes already exceeds the batch of 10.
        size_t batchLines, batchBytes, padding;
        size_t largestBatch;
    } cases[] = {
        { "full by its lines", 3, 4096, 0, 3 },
        { "full by its bytes", 100, 30, 0, 2 },         // lines of 18 or 19 bytes
        { "a longer line goes alone", 100, 10, 30, 1 }, // longer than a whole batch
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        constexpr size_t total = 60;
        const auto lineAt = [&] (size_t i)
        { return "line " + std::to_string (i) + text + std::string (c.padding, 'x'); };
        kestrine::LineHandOver handOver (c.batchLines, c.batchBytes);
        std::atomic<size_t> added { 0 }, firsts { 0 };
        std::thread reader ([&]
                            {
            for (size_t i = 0; i < total; ++i)
            {
                if (handOver.add (lineAt (i)))
                    ++firsts;
                ++added;
            } });

        std::vector<std::string> taken;
        while (taken.size() < total)
        {
            // Must be read before the take. Every line counted by then has to be in this batch or
            // an earlier one; a count read afterwards could include lines the reader added once
            // the take had let it go on.
            const auto before = added.load();
            const auto batch = handOver.take();
            EXPECT_LE (batch.size(), c.largestBatch);
            taken.insert (taken.end(), batch.begin(), batch.end());
            // Nothing is added beyond the batch a take has not yet let go.
            EXPECT_LE (before, taken.size());
            std::this_thread::yield();
        }
        // The reader raises firsts only after add has returned, so the count is final only once
        // the thread has ended.
        reader.join();
        for (size_t i = 0; i < total; ++i)
            EXPECT_EQ (taken[i], lineAt (i));
        // One message for each batch, not one for each line.
        EXPECT_GE (firsts.load(), total / c.largestBatch);
    }
}

TEST (LineHandOver, ClosingLetsAWaitingReaderGoAndDropsWhatFollows)
{
    kestrine::LineHandOver handOver (1, 1024);
    // With room for one line, this fills the batch, so an add made before the close has to wait.
    ASSERT_TRUE (handOver.add ("kept"));
    std::atomic<int> returned { 0 };
    std::thread reader ([&]
                        {
        for (int i = 0; i < 5; ++i)
        {
            handOver.add ("dropped");
            ++returned;
        } });
    // The close may come before the reader's first add or while it waits in one. In both cases all
    // five calls must return.
    handOver.close();
    reader.join(); // would wait for ever if closing did not let the reader go
    EXPECT_EQ (returned.load(), 5);
    // Closing drops only what comes later: a line accepted before it can still be taken.
    EXPECT_EQ (handOver.take(), std::vector<std::string> { "kept" });
    EXPECT_FALSE (handOver.add ("late"));
    EXPECT_TRUE (handOver.take().empty());
}
} // namespace
