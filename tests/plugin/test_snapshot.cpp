// The snapshot record: its Base64 float arrays, reading from parsed JSON, the file text and
// the resampling of a stored spectrum onto another FFT grid.
#include "common/Base64Floats.h"
#include "records/Snapshot.h"

#include "snapshot_test_support.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

namespace
{
using namespace snapshot_test;
using namespace kestrine;

juce::String hexOf (const std::vector<std::uint8_t>& bytes)
{
    // A group size of 0 leaves out the spaces between bytes, so the digits can be compared with
    // the checker's text as they are.
    return juce::String::toHexString (bytes.data(), static_cast<int> (bytes.size()), 0);
}

juce::String utf8 (const char* text)
{
    // The plain char constructor of juce::String is meant for ASCII, so text with bytes above 127
    // has to come through here.
    return juce::String::fromUTF8 (text);
}

// Each text decoded by our decoder and by Python's strict one; null stands for an error.
juce::var decodeWithPython (const juce::StringArray& texts, const juce::File& folder)
{
    juce::Array<juce::var> cases;
    for (const auto& t : texts)
        cases.add (t);

    const auto file = folder.getChildFile ("cases.json");
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a var.
    EXPECT_TRUE (file.replaceWithText (juce::JSON::toString (juce::var (cases))));

    // All the texts go to the checker in one file, so one run answers for the whole list, in the
    // same order.
    const auto answer = runChecker ("b64", file);
    EXPECT_EQ (answer.exitCode, 0) << answer.text;
    return answer.value;
}

// "error", or "bytes:" and their hexadecimal digits.
// Decodes with both readers, the one over a string and the one over bytes (which the frames
// use), and expects them to agree.
juce::String ourDecoding (const juce::String& text)
{
    std::vector<std::uint8_t> bytes;
    const bool decoded = decodeBase64Strict (text, bytes);
    std::vector<std::uint8_t> fromBytes { 7, 7 }; // whatever it held before goes
    // The view has an explicit length that leaves out the terminating zero, which would otherwise
    // count as a character outside the alphabet.
    EXPECT_EQ (decodeBase64Strict (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()), fromBytes), decoded) << text;
    // Compared after a refusal too, so both readers must leave the same contents when they fail.
    EXPECT_EQ (fromBytes, bytes) << text;
    return decoded ? "bytes:" + hexOf (bytes) : juce::String ("error");
}

juce::String pythonDecoding (const juce::var& result)
{
    // The prefix keeps a text that decodes to no bytes apart from an error.
    return result.isString() ? "bytes:" + result.toString() : juce::String ("error");
}

TEST (SnapshotBase64, AgreesWithPythonsStrictDecoder)
{
    // One literal below is split before its last "A" because a hexadecimal escape takes in all the
    // hex digits that follow, and that letter would become part of it.
    const juce::StringArray texts {
        "", "AAAA", "AACAPw==", "AAAAAA==", "AAAAAAA=", "AAAAAAAA", "+/+/", "QUJD",
        "AAAA\n", "AAAA\r\n", "AAAA ", " AAAA", "AA AA", "\tAAAA", // line breaks and blanks
        "=AAA", "A=AA", "A===", "====", "AA===", "AAA==",          // "=" where it may not be
        "A", "AA", "AAA", "AAAAA", "AA=", "AAAAAA=",               // groups cut short
        utf8 ("AA\xc3\xa9"
              "A"),
        utf8 ("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"), utf8 ("AAAA\xe2\x9c\x93"), // non-ASCII
        "AA-_", "AA.A",                                                       // not the standard alphabet
    };

    ScratchFolder scratch;
    const auto python = decodeWithPython (texts, scratch.root);
    // Both checks stop the test, since the loop below indexes the answers by the position of the
    // text.
    ASSERT_TRUE (python.isArray());
    ASSERT_EQ (python.size(), texts.size());

    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ (ourDecoding (texts[i]), pythonDecoding (python[i])) << "input: \"" << texts[i].replace ("\n", "\\n") << "\"";
}

// Where the stored format's rule and Python's strict decoder part ways: a group ending in "="
// may be followed by more groups, and "=" third may stand before an alphabet character (Python
// refuses both); "=" can never open a group, not even after a whole one (Python 3.11 lets
// "AAAA=" through).
TEST (SnapshotBase64, FollowsTheStoredFormatWherePythonDiffers)
{
    struct Case
    {
        const char* text;
        const char* hex; // nullptr: an error
    };
    // A group with "=" third yields one byte whatever stands fourth, so "QQ=A" gives 41 just as
    // "QQ==" would. In "QQ==QUI=" the first group gives one byte and the second two, which join to
    // 414142 with no gap.
    const Case cases[] = {
        { "AA==AAAA", "00000000" },
        { "QQ==QUI=", "414142" },
        { "QQ=A", "41" },
        { "AAAA=", nullptr },
        { "AAAA====", nullptr },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ourDecoding (c.text), c.hex == nullptr ? juce::String ("error") : "bytes:" + juce::String (c.hex)) << c.text;
}

TEST (SnapshotBase64, AnErrorKeepsNothingAndPartialFloatsAreDropped)
{
    // The vector starts with contents so that a refusal has something to clear.
    std::vector<std::uint8_t> bytes { 1, 2, 3 };
    // The first eight characters are two good groups, yet none of their six bytes may remain once
    // the newline is refused.
    EXPECT_FALSE (decodeBase64Strict ("AAAAAAAA\n", bytes));
    EXPECT_TRUE (bytes.empty());
    bytes = { 1, 2, 3 };
    // The length must be given: a view built from the pointer alone would end at the NUL and see
    // only "AAAA", which is accepted.
    EXPECT_FALSE (decodeBase64Strict (std::string_view ("AAAA\0AAA", 8), bytes)); // a NUL inside
    EXPECT_TRUE (bytes.empty());

    EXPECT_TRUE (base64ToFloats ("AACAPwAAAEA=\n").empty());              // a trailing newline
    EXPECT_EQ (base64ToFloats ("AACAPwA="), std::vector<float> { 1.0f }); // 5 bytes: one float
    EXPECT_TRUE (base64ToFloats ("AAA=").empty());                        // 2 bytes: none
    EXPECT_EQ (floatsToBase64 (std::vector<float> {}), "");
    // Two floats are 8 bytes, so the third group carries only two of them and ends in one "=".
    EXPECT_EQ (floatsToBase64 (std::vector<float> { 1.0f, 2.0f }), "AACAPwAAAEA=");
}

TEST (SnapshotBase64, EveryFloatBitPatternSurvivesTheRoundTrip)
{
    // The list takes in a negative zero, a value below the smallest normal float, both infinities
    // and a NaN, whose bits a detour through decimal text could lose.
    const std::vector<float> values { 0.0f, -0.0f, 1.0f, -140.0f, FLT_MIN / 4.0f, FLT_MAX,
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::quiet_NaN() };

    // Each float adds 4 bytes, so the byte count modulo 3 runs through 0, 1 and 2 as the count
    // grows. That covers texts with no "=", with two and with one.
    for (size_t count = 0; count <= values.size(); ++count)
    {
        const std::vector<float> part (values.begin(), values.begin() + static_cast<long> (count));
        // Bits are compared instead of floats because NaN does not equal itself and -0.0 equals
        // 0.0, so a float comparison would fail on one and miss a change in the other.
        EXPECT_EQ (hexBits (base64ToFloats (floatsToBase64 (part))), hexBits (part)) << count << " values";
    }
}

//==============================================================================
struct FromVarCase
{
    const char* what;
    // What fromVar should return. The fields after it are checked even when this is false, since
    // an object that makes no valid record is still read into it.
    bool valid;
    double sampleRate;
    int block;
    size_t spectrumSize;
    size_t spaceLSize;
    float lufsI;
    float lra;
    const char* name;
};

// Three floats: 1, 2, 3.
const char* const three = "AACAPwAAAEAAAEBA";

TEST (SnapshotFromVar, DefaultsForMissingKeysOtherKindsConvertedAsVarDoesAndValidity)
{
    const auto s = juce::String (three);
    // Row i here belongs to row i of the table after it. The doubled backslash leaves a JSON
    // escape in the text, so the newline reaches the Base64 decoder only after parsing.
    const juce::String cases[] = {
        "{}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\"}",
        "{\"name\": \"a\", \"spectrum\": \"AACAPwAAAEA=\"}", // 2 values
        "{\"name\": \"\", \"spectrum\": \"" + s + "\"}",
        "{\"name\": 5, \"spectrum\": \"" + s + "\"}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\\n\"}",                   // bad Base64
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"spaceL\": \"AAA\"}", // bad spaceL only
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"spaceL\": \"" + s + "\"}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"block\": 0}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"block\": -5}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"block\": 1e30}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"block\": -1e30}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"block\": 4096.9}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"block\": \"4096\"}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"sampleRate\": 0}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"sampleRate\": \"96000\"}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"sampleRate\": 96000, \"lufsI\": null, \"lra\": true}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"lufsI\": -1e300, \"lra\": 1e300}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"lufsI\": \"-14\", \"lra\": 7}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"sampleRate\": \"fast\"}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"block\": \"99999999999\"}",
        "{\"name\": \"a\", \"spectrum\": \"" + s + "\", \"block\": \"512.9\", \"sampleRate\": \" 44100 \"}",
        "{\"name\": 1.5, \"spectrum\": \"" + s + "\"}",
        "{\"name\": true, \"spectrum\": \"" + s + "\"}",
        "{\"name\": [\"a\"], \"spectrum\": \"" + s + "\"}",
        "{\"name\": {\"a\": 1}, \"spectrum\": \"" + s + "\"}",
        "{\"name\": \"a\", \"spectrum\": 1234}",
    };
    // A row is valid when the name is not empty, the spectrum has its three values, and block and
    // sampleRate are above 0; a bad spaceL only leaves that array empty. Limiting comes before the
    // validity check: block 1e30 becomes INT_MAX and passes, -1e30 becomes INT_MIN and fails. A
    // null lufsI gives the default -100, but the text "fast" as a rate gives 0, not the default
    // 48000, and so fails.
    const FromVarCase expected[] = {
        { "{}", false, 48000, 8192, 0, 0, -100, 0, "" },
        { "minimal", true, 48000, 8192, 3, 0, -100, 0, "a" },
        { "2 values", false, 48000, 8192, 2, 0, -100, 0, "a" },
        { "empty name", false, 48000, 8192, 3, 0, -100, 0, "" },
        { "number name", true, 48000, 8192, 3, 0, -100, 0, "5" },
        { "bad spectrum", false, 48000, 8192, 0, 0, -100, 0, "a" },
        { "bad spaceL", true, 48000, 8192, 3, 0, -100, 0, "a" },
        { "spaceL", true, 48000, 8192, 3, 3, -100, 0, "a" },
        { "block 0", false, 48000, 0, 3, 0, -100, 0, "a" },
        { "block -5", false, 48000, -5, 3, 0, -100, 0, "a" },
        { "huge block", true, 48000, INT_MAX, 3, 0, -100, 0, "a" },
        { "huge negative block", false, 48000, INT_MIN, 3, 0, -100, 0, "a" },
        { "fractional block", true, 48000, 4096, 3, 0, -100, 0, "a" },
        { "text block", true, 48000, 4096, 3, 0, -100, 0, "a" },
        { "rate 0", false, 0, 8192, 3, 0, -100, 0, "a" },
        { "text rate", true, 96000, 8192, 3, 0, -100, 0, "a" },
        { "null and bool", true, 96000, 8192, 3, 0, -100, 1, "a" },
        { "out of float range", true, 48000, 8192, 3, 0, -FLT_MAX, FLT_MAX, "a" },
        { "text lufsI", true, 48000, 8192, 3, 0, -14, 7, "a" },
        { "text rate that is no number", false, 0, 8192, 3, 0, -100, 0, "a" },
        { "text block beyond int", true, 48000, INT_MAX, 3, 0, -100, 0, "a" },
        { "text block and rate with a fraction and blanks", true, 44100, 512, 3, 0, -100, 0, "a" },
        { "fractional name", true, 48000, 8192, 3, 0, -100, 0, "1.5" },
        { "bool name", true, 48000, 8192, 3, 0, -100, 0, "1" },
        { "array name", false, 48000, 8192, 3, 0, -100, 0, "" },
        { "object name", false, 48000, 8192, 3, 0, -100, 0, "" },
        { "number spectrum", false, 48000, 8192, 0, 0, -100, 0, "a" },
    };
    // A row added to one table alone stops the build. It cannot notice rows in a different order,
    // so insert at the same place in both.
    static_assert (std::size (cases) == std::size (expected));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& e = expected[i];
        const auto parsed = juce::JSON::parse (cases[i]);
        // Separates a mistake in the test's own JSON from a refusal by fromVar.
        ASSERT_TRUE (parsed.isObject()) << e.what;

        kestrine::Snapshot record;
        // These three start away from their defaults, so a value left over from before the call
        // would show.
        record.name = "before";
        record.lufsS = 3.0f;
        record.truePeak = 9.0f;

        EXPECT_EQ (kestrine::Snapshot::fromVar (parsed, record), e.valid) << e.what;
        EXPECT_EQ (record.sampleRate, e.sampleRate) << e.what;
        EXPECT_EQ (record.block, e.block) << e.what;
        EXPECT_EQ (record.spectrum.size(), e.spectrumSize) << e.what;
        EXPECT_EQ (record.spaceL.size(), e.spaceLSize) << e.what;
        EXPECT_EQ (record.lufsI, e.lufsI) << e.what;
        EXPECT_EQ (record.lra, e.lra) << e.what;
        EXPECT_EQ (record.name, e.name) << e.what;
        // Fields not in the text are reset to their defaults.
        EXPECT_EQ (record.lufsS, -100.0f) << e.what;
        EXPECT_EQ (record.truePeak, 0.0f) << e.what;
        EXPECT_EQ (record.created, "") << e.what;
    }
}

TEST (SnapshotFromVar, AValueThatIsNotAnObjectLeavesTheRecordUntouched)
{
    // JSON::fromString is needed because JSON::parse accepts only an object or an array at the top
    // level. Text that cannot be parsed gives a void var.
    for (const auto* text : { "[1, 2]", "\"name\"", "42", "null", "not json" })
    {
        kestrine::Snapshot record;
        record.name = "kept";
        record.block = 1024;
        // Unlike "{}", which also returns false but resets the fields, a value of another kind
        // must return before anything is written.
        EXPECT_FALSE (kestrine::Snapshot::fromVar (juce::JSON::fromString (text), record)) << text;
        EXPECT_EQ (record.name, "kept") << text;
        EXPECT_EQ (record.block, 1024) << text;
    }
}

TEST (SnapshotFile, NonFiniteNumbersAreWrittenAsTheFieldsNoneValue)
{
    // JSON has no way to write an infinity or NaN as a number.
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    kestrine::Snapshot silent;
    silent.name = "Silent";
    // Three values, because fromVar refuses a shorter spectrum and the record could not be read
    // back.
    silent.spectrum = { -140.0f, -140.0f, -140.0f };
    silent.lufsI = -inf;
    silent.lufsS = nan;
    silent.lra = nan;
    silent.truePeak = inf;
    silent.correlation = nan;

    const auto text = silent.toFileText();
    // The values read back would not reveal a null, since a null lufsI also reads as -100, so the
    // text itself is searched.
    EXPECT_FALSE (text.contains ("null")) << text;

    kestrine::Snapshot back;
    ASSERT_TRUE (kestrine::Snapshot::fromVar (juce::JSON::parse (text), back)) << text;
    EXPECT_EQ (back.lufsI, -100.0f);
    EXPECT_EQ (back.lufsS, -100.0f);
    EXPECT_EQ (back.lra, 0.0f);
    // Positive infinity becomes the none value as well, not the largest float.
    EXPECT_EQ (back.truePeak, 0.0f);
    EXPECT_EQ (back.correlation, 0.0f);
}

//==============================================================================
TEST (SnapshotResample, MapsOntoAFinerGridWithInterpolationAndTilt)
{
    // Source bins 1000 Hz apart, destination bins 500 Hz apart.
    const std::vector<float> source { -10.0f, -20.0f, -40.0f };
    // The tilt is counted in octaves from 1000 Hz, where it adds nothing; below that it turns
    // negative.
    const float octaveBelow = std::log2 (500.0f / 1000.0f); // -1
    const float halfOctave = std::log2 (1500.0f / 1000.0f);

    struct Case
    {
        float tilt;
        std::vector<float> expected;
    };
    // Bin 3 lies at 1500 Hz, midway between the source values -20 and -40, so it gets -30, and a
    // tilt of 3 adds 3 * 0.585 for about -28.25. Past the last source bin at 2000 Hz its -40 is
    // held and only the tilt goes on growing: bin 8 at 4000 Hz gets -34. Bin 0 takes no tilt, as
    // log2 of 0 is not finite.
    const Case cases[] = {
        { 0.0f, { -10, -15, -20, -30, -40, -40, -40, -40, -40, -40 } },
        { 3.0f, { -10, -15 + 3 * octaveBelow, -20, -30 + 3 * halfOctave, -40 + 3, -40 + 3 * std::log2 (2.5f), -40 + 3 * std::log2 (3.0f), -40 + 3 * std::log2 (3.5f), -40 + 3 * 2, -40 + 3 * std::log2 (4.5f) } },
    };

    for (const auto& c : cases)
    {
        // Starts with one stale value, which has to give way to exactly the ten bins asked for.
        std::vector<float> out { 1.0f };
        kestrine::Snapshot::resample (source, 8000.0, 8, out, 10, 8000.0, 16, c.tilt);
        ASSERT_EQ (out.size(), c.expected.size());

        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR (out[i], c.expected[i], 1e-4f) << "tilt " << c.tilt << ", bin " << i;
    }
}

TEST (SnapshotResample, GivesTheFloorWhenThereIsNothingToMap)
{
    const std::vector<float> source { -10.0f, -20.0f, -40.0f };
    // Its length matches the bin count of 4 passed below: the output keeps its full size even when
    // nothing can be mapped.
    const std::vector<float> floor (4, -140.0f);

    struct Case
    {
        const char* what;
        std::vector<float> src;
        double srcRate;
        int srcBlock;
        double dstRate;
        int dstBlock;
    };
    // Each row spoils one input of a call that would otherwise work. One source value is too few
    // because interpolation needs a pair. NaN has its own row because it fails every ordered
    // comparison, so a test for a rate at or below 0 would not catch it.
    const Case cases[] = {
        { "one source value", { -10.0f }, 8000.0, 8, 8000.0, 16 },
        { "source block 0", source, 8000.0, 0, 8000.0, 16 },
        { "source rate 0", source, 0.0, 8, 8000.0, 16 },
        { "source rate NaN", source, std::nan (""), 8, 8000.0, 16 },
        { "destination block 0", source, 8000.0, 8, 8000.0, 0 },
        { "destination rate -1", source, 8000.0, 8, -1.0, 16 },
    };

    for (const auto& c : cases)
    {
        std::vector<float> out;
        // The tilt of 3 must not show in the result, since the floor is given as it is.
        kestrine::Snapshot::resample (c.src, c.srcRate, c.srcBlock, out, 4, c.dstRate, c.dstBlock, 3.0f);
        EXPECT_EQ (out, floor) << c.what;
    }

    // With no bins asked for, the output is emptied even though the source and both grids are
    // usable.
    std::vector<float> out { 1.0f, 2.0f };
    kestrine::Snapshot::resample (source, 8000.0, 8, out, 0, 8000.0, 16, 0.0f);
    EXPECT_TRUE (out.empty());
}
}
