// Readers in other threads never meet a missing or partial readings file, nor a temporary
// file under a ".json" name, while the publisher rewrites it as fast as it can.
#include "AssistantTestSupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
// Runs one reader thread against a publisher that rewrites the same file in a tight loop. The
// reader opens and parses the file 10000 times and now and then lists its folder, counting what
// fails; the main thread keeps publishing until the reader sets done, then joins it and checks the
// counts.
const bool privateHome = kestrine::test::usePrivateHome();

TEST (Readers, EveryReadParsesWhilePublishing)
{
    juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    kestrine::test::PublisherRig rig (folder);
    rig.process (4800, [] (juce::int64 f, int)
                 { return 0.1f * (float) std::sin (0.05 * (double) f); });
    rig.tickSilently();
    // The first file must exist before the reader starts, or its early reads would count as bad.
    rig.publisher().publish();
    const auto path = rig.publisher().getReadingsFile().getFullPathName().toStdString();
    const auto live = rig.publisher().getReadingsFile().getParentDirectory();

    std::atomic<bool> done { false };
    // Plain ints are enough: the reader alone touches them until join, which makes their final
    // values visible here.
    int bad = 0, reads = 0, listed = 0;
    std::thread reader ([&]
                        {
        for (; reads < 10000; ++reads)
        {
            std::ifstream in (path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (text.str().data(), (int) text.str().size()));
            if (! in.is_open() || ! parsed.isObject() || parsed.getProperty ("meters", {}).isVoid())
                ++bad;
            // Listing on every 50th read gives 200 listings without slowing the other reads.
            if (reads % 50 == 0)
                for (const auto& f : live.findChildFiles (juce::File::findFiles, false, "*.json"))
                {
                    ++listed;
                    if (! juce::JSON::parse (f.loadFileAsString()).isObject())
                        ++bad;
                }
        }
        done = true; });

    int writes = 0;
    while (! done)
    {
        rig.publisher().publish();
        ++writes;
    }
    reader.join();

    EXPECT_EQ (bad, 0);
    EXPECT_EQ (reads, 10000);
    EXPECT_GT (writes, 10);
    EXPECT_GT (listed, 0);
    // The processor has to be gone before its folder is deleted.
    rig.processor.reset();
    folder.deleteRecursively();
}
} // namespace
