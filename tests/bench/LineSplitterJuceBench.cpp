// What cutting a child's output into lines costs when a line never ends: 100 MB without a line
// feed, in the 8 KB reads the reader makes. Each byte is looked at once, so the time grows with
// the bytes, not with their square; the line is cut once at the longest kept.
#include "common/LineProcess.h"
#include <benchmark/benchmark.h>

#include <string>

namespace
{
void BM_OneLongLineInSmallReads (benchmark::State& state)
{
    const std::string chunk (8192, 'x');
    const auto total = (size_t) state.range (0) * 1024 * 1024;
    size_t lines = 0;
    for (auto _ : state)
    {
        kestrine::LineSplitter splitter;
        const auto sink = [&lines] (std::string)
        { ++lines; };
        for (size_t sent = 0; sent < total; sent += chunk.size())
            splitter.add (chunk.data(), chunk.size(), sink);
        splitter.finish (sink);
    }
    state.SetBytesProcessed ((int64_t) total * state.iterations());
    benchmark::DoNotOptimize (lines);
}
BENCHMARK (BM_OneLongLineInSmallReads)->Arg (100)->Unit (benchmark::kMillisecond);
} // namespace
