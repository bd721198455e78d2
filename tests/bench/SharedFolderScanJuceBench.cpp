// What the shared folders cost the thread that scans them: a capture whose name is taken finding
// a fresh name among large snapshot files, and the request scan of a folder full of requests
// meant for another instance, once every file is judged (later scans) against reading them all.
#include "assistant/CaptureRequest.h"
#include "assistant/RequestFolder.h"
#include "assistant/RequestMemory.h"
#include "records/SnapshotStore.h"
#include <benchmark/benchmark.h>

namespace
{
struct Scratch
{
    juce::TemporaryFile temp;
    juce::File dir = temp.getFile();
    Scratch() { dir.createDirectory(); }
    ~Scratch() { dir.deleteRecursively(); }
};

// Snapshot files of about 4 MB, named "Take 1" to "Take n"; a capture named "Take 1" then needs
// a fresh name.
void BM_FreshNameAmongLargeSnapshots (benchmark::State& state)
{
    Scratch scratch;
    kestrine::Snapshot record;
    record.spectrum.assign (730000, -20.0f); // 3.9 MB of Base64, under the store's bound
    for (int i = 1; i <= state.range (0); ++i)
    {
        record.name = "Take " + juce::String (i);
        kestrine::SnapshotStore::save (record, scratch.dir);
    }
    record.spectrum.assign (4097, -20.0f);
    for (auto _ : state)
    {
        auto copy = record;
        copy.name = "Take 1";
        benchmark::DoNotOptimize (kestrine::SnapshotStore::saveUnderFreshName (copy, scratch.dir));
        state.PauseTiming();
        kestrine::SnapshotStore::fileFor (copy.name, scratch.dir).deleteFile();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_FreshNameAmongLargeSnapshots)->Arg (100)->Unit (benchmark::kMillisecond);

// The scan as the readings publisher makes it, over requests of 60 KB for another instance;
// with memory on, every scan after the first finds them all judged.
void BM_RequestScanOfOtherInstancesRequests (benchmark::State& state)
{
    Scratch scratch;
    const auto padding = juce::String::repeatedString (" ", 60000);
    for (int i = 0; i < state.range (0); ++i)
        scratch.dir.getChildFile ("r" + juce::String (i) + ".json").replaceWithText (R"({"target": "Elsewhere", "seconds": 2})" + padding);

    const bool remember = state.range (1) != 0;
    kestrine::requests::RequestMemory memory;
    const auto scan = [&]
    {
        const auto listed = scratch.dir.findChildFiles (juce::File::findFiles, false, "*");
        memory.keepOnly (listed);
        for (const auto& file : listed)
        {
            const auto mark = kestrine::requests::RequestMemory::markOf (file);
            if (remember && memory.isKnownNotFor (file, mark, "Here"))
                continue;
            kestrine::CaptureRequest request;
            if (kestrine::CaptureRequest::parse (kestrine::requests::readRequest (file), file.getFileNameWithoutExtension(), request))
                memory.rememberTarget (file, mark, request.target);
        }
    };
    scan(); // the first scan reads every file either way
    for (auto _ : state)
        scan();
}
BENCHMARK (BM_RequestScanOfOtherInstancesRequests)->Args ({ 3000, 0 })->Args ({ 3000, 1 })->Unit (benchmark::kMillisecond);
} // namespace
