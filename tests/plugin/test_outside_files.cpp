// The one reader of files from outside the program: it opens without waiting, takes only a
// regular file within its bound, and hands on only UTF-8 text without NUL, so nothing is cut
// short unseen. Checked on real files, pipes and links.
#include "ScratchFolder.h"
#include "common/OutsideText.h"
#include "common/PlainFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using testsupport::ScratchFolder;

// Also for no bytes at all, where juce::File::replaceWithData would delete the file instead.
bool writeBytes (const juce::File& file, const std::string& bytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool whole = ::write (fd, bytes.data(), bytes.size()) == (ssize_t) bytes.size();
    return ::close (fd) == 0 && whole;
}

TEST (OutsideFiles, OnlyUtf8TextWithoutNulIsHandedOn)
{
    const std::string mixed = "Caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x8e\xb9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d";
    const struct
    {
        const char* what;
        std::string bytes;
        std::optional<std::string> text; // as UTF-8
    } cases[] = {
        { "accents, CJK, an emoji, right-to-left", mixed, mixed },
        { "empty", "", std::string() },
        { "a byte order mark first", "\xef\xbb\xbf" + mixed, mixed },
        { "the largest character", "\xf4\x8f\xbf\xbf", std::string ("\xf4\x8f\xbf\xbf") },
        { "a NUL between two objects", std::string ("{\"a\":1}\0{\"secret\":2}", 20), std::nullopt },
        { "a NUL at the end", std::string ("notes\0", 6), std::nullopt },
        { "UTF-16 without a byte order mark", std::string ("K\0e\0s\0", 6), std::nullopt },
        { "UTF-16 with its byte order mark", std::string ("\xff\xfeK\0", 4), std::nullopt },
        { "Latin-1", "caf\xe9", std::nullopt },
        { "an overlong slash", "\xc0\xaf", std::nullopt },
        { "an overlong three-byte form", "\xe0\x80\xaf", std::nullopt },
        { "a surrogate", "\xed\xa0\x80", std::nullopt },
        { "past U+10FFFF", "\xf4\x90\x80\x80", std::nullopt },
        { "a character cut short", "ok \xe4\xb8", std::nullopt },
        { "a stray continuation byte", "ok \x80", std::nullopt },
    };

    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = kestrine::utf8Text (c.bytes.data(), c.bytes.size());
        ASSERT_EQ (text.has_value(), c.text.has_value());
        if (c.text.has_value())
        {
            EXPECT_EQ (text->toStdString(), *c.text);
        }

        const auto file = scratch.root.getChildFile (juce::String::fromUTF8 ("f \xc3\xa9\xe4\xb8\xad\xf0\x9f\x8e\xb9.json"));
        ASSERT_TRUE (writeBytes (file, c.bytes));
        const auto read = kestrine::outside::readFileText (file, 1 << 20);
        EXPECT_EQ (read.has_value(), c.text.has_value());
        if (read.has_value() && c.text.has_value())
        {
            EXPECT_EQ (read->toStdString(), *c.text);
        }

        const auto plain = kestrine::readPlainFile (file, "notes.md");
        EXPECT_EQ (plain.outcome == kestrine::PlainFileRead::Outcome::text, c.text.has_value());
        if (! c.text.has_value())
        {
            EXPECT_TRUE (plain.error.startsWith ("Could not read notes.md: ")) << plain.error;
            EXPECT_TRUE (plain.error.endsWith (".")) << plain.error;
            EXPECT_EQ (kestrine::whyUnreadable (file, "notes.md"), plain.error);
        }
        else
        {
            EXPECT_EQ (kestrine::whyUnreadable (file, "notes.md"), "");
        }
    }

    // What is cut at a NUL is no JSON: never the first object alone.
    const auto file = scratch.root.getChildFile ("shared.json");
    ASSERT_TRUE (writeBytes (file, std::string ("{\"a\":1}\0{\"secret\":2}", 20)));
    EXPECT_TRUE (kestrine::outside::readJsonFile (file, 1 << 20).isVoid());
}

TEST (OutsideFiles, ALinkIsFollowedOnlyWhenAsked)
{
    ScratchFolder scratch;
    const auto outside = scratch.root.getChildFile ("outside.json");
    ASSERT_TRUE (outside.replaceWithText ("{\"secret\": 1}"));
    const auto link = scratch.root.getChildFile ("link.json");
    ASSERT_TRUE (outside.createSymbolicLink (link, true));

    EXPECT_TRUE (kestrine::outside::readFileText (link, 1 << 20).has_value());
    EXPECT_FALSE (kestrine::outside::readFileText (link, 1 << 20, kestrine::LinkAtName::refuse).has_value());

    kestrine::PlainFileBounds bounds;
    bounds.links = kestrine::LinkAtName::refuse;
    const auto read = kestrine::readPlainFile (link, "link.json", bounds);
    EXPECT_EQ (read.outcome, kestrine::PlainFileRead::Outcome::failed);
    EXPECT_EQ (read.error, "Could not read link.json: it is a symbolic link, which is never followed here.");
    EXPECT_EQ (kestrine::whyUnreadable (link, "link.json", bounds), read.error);
}

TEST (OutsideFiles, AHeadIsWholeLinesOfAFileOfAnySize)
{
    ScratchFolder scratch;
    const auto file = scratch.root.getChildFile ("huge.py");
    // 400 MB, nearly all of it a hole: the head holds the marker, then a line cut by the bound.
    const std::string head = "# \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x8e\xb9\nBRIDGE_VERSION = \"1.2.3\"\n" + std::string (100, 'x') + "\xe4\xb8\xad";
    ASSERT_TRUE (writeBytes (file, head));
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 400LL * 1024 * 1024), 0);

    const auto bound = (juce::int64) head.size() - 1; // inside the last character
    const auto read = kestrine::outside::readFileHead (file, bound);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->toStdString(), head.substr (0, head.find ("BRIDGE")) + "BRIDGE_VERSION = \"1.2.3\"\n");

    // Never read whole: past the bound it is nothing.
    EXPECT_FALSE (kestrine::outside::readFileText (file, 1 << 20).has_value());
    const auto bytes = kestrine::readPlainBytes (file, "huge.py", { 1 << 20, false, kestrine::LinkAtName::follow });
    EXPECT_TRUE (bytes.tooLarge);
    EXPECT_EQ (bytes.bytes.getSize(), 0u);

    // A file shorter than the bound is its whole text.
    const auto small = scratch.root.getChildFile ("small.py");
    ASSERT_TRUE (small.replaceWithText ("BRIDGE_VERSION = \"0.1.0\""));
    EXPECT_EQ (kestrine::outside::readFileHead (small, 1 << 16).value_or ("?"), "BRIDGE_VERSION = \"0.1.0\"");
}

// The path flips between a regular file and a named pipe while it is read again and again. A
// reader that looked at the path and then opened it the ordinary way would meet the pipe and
// wait for a writer; here the flipping thread opens the pipe for writing each time (which only
// succeeds while someone waits to read it), so such a reader would come back with an empty
// text instead of hanging.
TEST (OutsideFiles, APipeSwappedInWhileReadingNeverHoldsTheReaderUp)
{
    ScratchFolder scratch;
    const auto path = scratch.root.getChildFile (juce::String::fromUTF8 ("request \xe4\xb8\xad.json")).getFullPathName().toStdString();
    const auto regular = scratch.root.getChildFile ("regular").getFullPathName().toStdString();
    const auto pipe = scratch.root.getChildFile ("pipe").getFullPathName().toStdString();
    const auto spare = scratch.root.getChildFile ("spare").getFullPathName().toStdString();
    const std::string body = "{\"id\": \"r\xc3\xa9\"}";
    ASSERT_TRUE (writeBytes (juce::File (regular), body));
    ASSERT_EQ (::mkfifo (pipe.c_str(), 0600), 0);
    ASSERT_EQ (::link (regular.c_str(), path.c_str()), 0);

    std::atomic<bool> done { false };
    std::thread flipper ([&]
                         {
        for (bool toPipe = true; ! done.load(); toPipe = ! toPipe)
        {
            if (::link ((toPipe ? pipe : regular).c_str(), spare.c_str()) == 0)
                std::rename (spare.c_str(), path.c_str());
            const int writer = ::open (pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close (writer);
        } });

    bool sawText = false, sawRefusal = false;
    int reads = 0;
    std::optional<std::string> wrong;
    while (! wrong.has_value() && (reads < 2000 || ! sawText || ! sawRefusal))
    {
        ++reads;
        const auto text = kestrine::outside::readFileText (juce::File (juce::String::fromUTF8 (path.c_str())), 1 << 20);
        if (! text.has_value())
            sawRefusal = true;
        else if (text->toStdString() == body)
            sawText = true;
        else
            wrong = text->toStdString();
    }
    done = true;
    flipper.join();
    EXPECT_FALSE (wrong.has_value()) << "a read opened the pipe and took \"" << wrong.value_or ("") << "\" for the file";
}
} // namespace
