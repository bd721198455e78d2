// The frames' JSON text: what the page receives must mean what it meant when the frames were
// var trees serialised by JUCE. Fixtures in frame_goldens/ hold that older output for fixed
// inputs (long strings, the Base64 arrays, as their length and hash); each case builds the same
// frame today and compares key by key. Run with KESTRINE_WRITE_FRAME_GOLDENS=1 to write them
// anew after a deliberate change of a frame.
#include "analysis_test_support.h"
#include "common/Base64Floats.h"
#include "plugin/editor/EditorEvents.h"
#include "plugin/editor/FrameMailbox.h"
#include "plugin/editor/frames/JsonFrameWriter.h"
#include "plugin/editor/frames/MetersFrame.h"
#include "records/SnapshotStore.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>

using namespace analysis_test;

namespace
{
const juce::File goldenFolder = juce::File (__FILE__).getSiblingFile ("frame_goldens");

bool writingGoldens()
{
    return juce::SystemStats::getEnvironmentVariable ("KESTRINE_WRITE_FRAME_GOLDENS", {}).isNotEmpty();
}

juce::String textOf (std::string_view json)
{
    return juce::String::fromUTF8 (json.data(), static_cast<int> (json.size()));
}

// Long strings stand for themselves by length and hash, so a fixture stays small and exact.
juce::var compact (const juce::var& v)
{
    if (v.isString() && v.toString().length() > 200)
        return "#" + juce::String (v.toString().length()) + ":" + juce::String::toHexString (v.toString().hashCode64());
    if (auto* a = v.getArray())
    {
        juce::Array<juce::var> out;
        for (const auto& item : *a)
            out.add (compact (item));
        return out;
    }
    if (auto* o = v.getDynamicObject())
    {
        auto* out = new juce::DynamicObject();
        for (const auto& p : o->getProperties())
            out->setProperty (p.name, compact (p.value));
        return juce::var (out);
    }
    return v;
}

// Fields that hold doubles: these must read back as the same double (JUCE wrote fifteen
// decimals, hence the tolerance); every other number was a float and must read back as the
// same float.
const std::set<juce::String> doubleKeys { "hostMs", "meters", "spectrum", "peers", "bpm", "ppq", "barStart",
                                          "waveMs", "waveBeats", "sampleRate", "progress" };

void compare (const juce::var& was, const juce::var& now, const juce::String& path, juce::StringArray& faults)
{
    const auto fault = [&] (const juce::String& what)
    { faults.add (path + ": " + what); };
    const auto key = path.fromLastOccurrenceOf (".", false, false);

    if (auto* o = was.getDynamicObject())
    {
        auto* n = now.getDynamicObject();
        if (n == nullptr)
            return fault ("not an object");
        const auto& a = o->getProperties();
        const auto& b = n->getProperties();
        if (a.size() != b.size())
            fault ("has " + juce::String (b.size()) + " keys, was " + juce::String (a.size()));
        for (int i = 0; i < std::min (a.size(), b.size()); ++i)
        {
            if (a.getName (i) != b.getName (i))
                fault ("key " + juce::String (i) + " is " + b.getName (i).toString() + ", was " + a.getName (i).toString());
            else
                compare (a.getValueAt (i), b.getValueAt (i), path + "." + a.getName (i).toString(), faults);
        }
        return;
    }
    if (auto* arr = was.getArray())
    {
        if (now.getArray() == nullptr || now.size() != arr->size())
            return fault ("array differs in length");
        for (int i = 0; i < arr->size(); ++i)
            compare ((*arr)[i], now[i], path + "[" + juce::String (i) + "]", faults);
        return;
    }
    if (was.isDouble())
    {
        if (! now.isDouble())
            return fault ("not a double: " + now.toString());
        const auto a = (double) was, b = (double) now;
        const bool same = doubleKeys.count (key) > 0 ? std::abs (a - b) <= 1.0e-15 + 1.0e-13 * std::abs (a)
                                                     : juce::exactlyEqual (static_cast<float> (a), static_cast<float> (b));
        if (! same)
            fault (juce::String (b, 20) + " was " + juce::String (a, 20));
        return;
    }
    if (was.isInt() || was.isInt64())
    {
        if (! (now.isInt() || now.isInt64()) || (juce::int64) was != (juce::int64) now)
            fault ("integer " + now.toString() + " was " + was.toString());
        return;
    }
    if (was.isBool() != now.isBool() || was.isString() != now.isString() || was.isVoid() != now.isVoid()
        || was.toString() != now.toString())
        fault ("'" + now.toString() + "' was '" + was.toString() + "'");
}

// Compares text with the fixture of the same name, or writes that fixture.
void checkAgainstGolden (const juce::String& name, std::string_view text)
{
    juce::var parsed;
    const auto result = juce::JSON::parse (textOf (text), parsed);
    ASSERT_TRUE (result.wasOk()) << name << ": " << result.getErrorMessage();
    ASSERT_TRUE (parsed.isObject()) << name;

    const auto file = goldenFolder.getChildFile (name + ".json");
    if (writingGoldens())
    {
        goldenFolder.createDirectory();
        file.replaceWithText (juce::JSON::toString (compact (parsed), false) + "\n");
        return;
    }
    const auto golden = juce::JSON::parse (file);
    ASSERT_TRUE (golden.isObject()) << "no fixture " << file.getFullPathName();

    juce::StringArray faults;
    compare (golden, compact (parsed), name, faults);
    EXPECT_TRUE (faults.isEmpty()) << faults.joinIntoString ("\n");
}

// Names a user can type: quotes, backslashes, line breaks, a control character, the two
// script line separators, letters beyond ASCII.
const juce::String oddName = juce::String::fromUTF8 ("Mix \"v2\" \\ final\n\tbus\x01 \xe2\x80\xa8\xe2\x80\xa9 caf\xc3\xa9 \xf0\x9f\x8e\xb8 'lead'");

//==============================================================================
// Meters
struct MetersCase
{
    const char* name;
    bool referenceActive;
    bool feedReference;
    int referenceSource;
    bool snapshotLoaded;
    bool oddNames;
    bool nonFinite;
};

void feedKnown (QuorEngine* engine, bool withReference)
{
    std::uint32_t seed = 99;
    const auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (float) ((seed >> 8) & 0xffff) / 65536.0f - 0.5f;
    };
    std::vector<float> l (512), r (512), rl (512), rr (512);
    for (int block = 0; block < 24; ++block)
    {
        for (size_t i = 0; i < 512; ++i)
        {
            l[i] = next();
            r[i] = 0.5f * next();
            rl[i] = next();
            rr[i] = next();
        }
        quor_engine_process_with_reference (engine, l.data(), r.data(), withReference ? rl.data() : nullptr,
                                            withReference ? rr.data() : nullptr, 512);
    }
}

class MetersText : public ::testing::TestWithParam<MetersCase>
{
};

TEST_P (MetersText, MeansWhatTheVarTreeMeant)
{
    const auto& c = GetParam();
    auto* engine = quor_engine_create (512, 48000.0f);
    feedKnown (engine, c.feedReference);

    QuorMeters m {};
    quor_engine_get_meters (engine, &m);
    m.lufsI = 0.1f; // no short form as a float
    m.clips = 5000000000ull;
    if (c.nonFinite)
    {
        m.rmsL = std::numeric_limits<float>::quiet_NaN();
        m.peakR = std::numeric_limits<float>::infinity();
        m.lufsM = -std::numeric_limits<float>::infinity();
        m.lra = std::numeric_limits<float>::denorm_min();
        m.maxS = 3.0e38f;
        m.refLowBandSum[1] = std::numeric_limits<float>::quiet_NaN();
    }

    kestrine::MetersFrameInputs in;
    in.engine = engine;
    in.sampleRate = 48000.0;
    in.transport = { true, 123.456789, 1.0 / 3.0, 1.0e-9, 7, 8 };
    in.costs = { 0.1 + 0.2, 2.0 / 3.0, 12.0, c.nonFinite ? std::numeric_limits<double>::quiet_NaN() : 1.0e-7 };
    in.referenceSource = c.referenceSource;
    in.referencePeerName = c.oddNames ? oddName : juce::String ("Bass");
    in.referenceSnapshot.loaded = c.snapshotLoaded;
    in.referenceSnapshot.name = c.oddNames ? oddName : juce::String ("Demo mix");
    in.referenceSnapshot.rms = 0.3f;
    in.referenceSnapshot.peak = 0.7071f;

    kestrine::MetersFrameBuilder builder;
    checkAgainstGolden (juce::String ("meters-") + c.name, builder.build (m, c.referenceActive, in));
    quor_engine_destroy (engine);
}

INSTANTIATE_TEST_SUITE_P (Frames, MetersText,
                          ::testing::Values (MetersCase { "referenceOff", false, false, 0, false, false, false },
                                             MetersCase { "liveReference", true, true, 1, false, false, false },
                                             MetersCase { "snapshotReference", false, false, 0, true, true, false },
                                             MetersCase { "peerOddNamesNonFinite", true, true, 2, true, true, true }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });

//==============================================================================
// Spectrum
struct SpectrumCase
{
    const char* name;
    bool referenceActive;
    bool snapshotReference;
    bool overlays;
    int frames; // the frame compared is the last; the second carries the peer traces
};

struct SpectrumText : AnalysisFixture, ::testing::WithParamInterface<SpectrumCase>
{
};

TEST_P (SpectrumText, MeansWhatTheVarTreeMeant)
{
    const auto& c = GetParam();
    feed (processor.engine(), 16384, sines ({ 1000.0, 3100.0 }, 0.25f));

    auto snapshot = kestrine::SnapshotShelf::makeSimReference (true, 44100.0, "2024-03-09T14:03:59.250Z");
    snapshot.name = oddName;
    ASSERT_TRUE (kestrine::SnapshotStore::save (snapshot, environment.snapshots));
    if (c.snapshotReference)
        processor.setReferenceSnapshot (oddName);

    call ("kestrineSetAnalyser", object ({ { "block", 1024 }, { "slope", 4.5 }, { "maxMode", 1 }, { "space", true }, { "showPeers", true }, { "crowd", true } }));
    call ("kestrineSnapshots"); // the list is read off the message thread; the frames then carry it

    std::string_view text;
    for (int i = 0; i < c.frames; ++i)
    {
        clock.ms += 40;
        if (c.overlays && i == c.frames - 1) // overlays go out in the frame after they change
            call ("kestrineSetAnalyser", object ({ { "overlaySnapshots", array ({ oddName, "Missing" }) } }));
        text = editor->spectrum.emitSpectrum (c.referenceActive);
    }
    checkAgainstGolden (juce::String ("spectrum-") + c.name, text);
}

INSTANTIATE_TEST_SUITE_P (Frames, SpectrumText,
                          ::testing::Values (SpectrumCase { "liveReference", true, false, false, 1 },
                                             SpectrumCase { "snapshotReferenceOverlays", false, true, true, 2 }),
                          [] (const auto& p)
                          { return std::string (p.param.name); });
} // namespace

namespace
{
//==============================================================================
// The writer's strings and numbers, and the script the editor builds from its text.
const juce::String awkwardStrings[] = {
    "",
    "plain",
    oddName,
    juce::String::fromUTF8 ("back\\\\slash at the end\\"),
    juce::String::fromUTF8 ("quote ' apostrophe \" </script> \x7f \x1f"),
    juce::String::fromUTF8 ("\xe2\x80\xa8\xe2\x80\xa9"),
};

// A frame-shaped text holding every awkward string and number once.
std::string_view awkwardText (kestrine::JsonFrameWriter& w)
{
    w.reset();
    w.beginObject();
    w.key ("names");
    w.beginArray();
    for (const auto& s : awkwardStrings)
        w.string (s);
    w.endArray();
    const float floats[] = { 0.1f, -0.0f, 1.0f, 3.0e38f, 1.0e-45f, 16777216.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity() };
    w.key ("floats");
    w.floatArray (floats, std::size (floats));
    w.key ("doubles");
    w.beginArray();
    for (double d : { 0.1 + 0.2, 1.0 / 3.0, 1.0e300, 2.2250738585072014e-308, 48000.0, -std::numeric_limits<double>::infinity() })
        w.number (d);
    w.endArray();
    w.key ("base64");
    w.base64Floats (floats, 7); // 28 bytes: a partial group at the end
    w.key (oddName.toStdString());
    w.value (juce::JSON::parse (R"({"a":[1,2.5,true,null,"x"],"b":{}})"));
    w.endObject();
    return w.text();
}

TEST (FrameText, AwkwardStringsAndNumbersReadBackThroughJuce)
{
    kestrine::JsonFrameWriter w;
    const auto parsed = juce::JSON::parse (textOf (awkwardText (w)));
    ASSERT_TRUE (parsed.isObject()) << awkwardText (w);

    for (int i = 0; i < (int) std::size (awkwardStrings); ++i)
        EXPECT_EQ (parsed["names"][i].toString(), awkwardStrings[i]) << i;

    const float floats[] = { 0.1f, -0.0f, 1.0f, 3.0e38f, 1.0e-45f, 16777216.0f, std::numeric_limits<float>::quiet_NaN() };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE (parsed["floats"][i].isDouble()) << i; // JUCE reads whole numbers without ".0" as ints
        EXPECT_TRUE (juce::exactlyEqual ((float) (double) parsed["floats"][i], floats[i])) << i;
    }
    EXPECT_TRUE (parsed["floats"][6].isVoid()); // non-finite is null, as JUCE writes it
    EXPECT_TRUE (parsed["floats"][7].isVoid());

    const double doubles[] = { 0.1 + 0.2, 1.0 / 3.0, 1.0e300, 2.2250738585072014e-308, 48000.0 }; // JUCE misreads subnormals
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (juce::exactlyEqual ((double) parsed["doubles"][i], doubles[i])) << i;
    EXPECT_TRUE (parsed["doubles"][5].isVoid());

    EXPECT_EQ (parsed["base64"].toString(), kestrine::floatsToBase64 (floats, 7));
    const auto& props = parsed.getDynamicObject()->getProperties();
    EXPECT_EQ (props.getName (props.size() - 1).toString(), oddName);
    EXPECT_EQ (props.getValueAt (props.size() - 1)["a"].size(), 5);
}

// Runs a program with the given arguments; its output, or nothing when it is not installed.
juce::String runTool (const juce::StringArray& arguments, bool& ran)
{
    juce::ChildProcess child;
    ran = child.start (arguments, juce::ChildProcess::wantStdOut) && child.waitForProcessToFinish (20000)
          && child.getExitCode() == 0;
    return ran ? child.readAllProcessOutput() : juce::String();
}

// Reads a fetched frame as the page must: Python's json, struct and base64 are the reference.
// For each pair of files (the JSON text posted, the bytes fetched) it checks the layout, that
// every {"f16": [first, count]} holds exactly the halves Python's struct makes of the floats the
// Base64 text held (nearest, ties to even; whole floats only; a finite float past the largest
// half is that half), and that everything else in the text is what was posted.
constexpr const char* frameBytesReader = R"(import base64, json, struct, sys

def half_bits(value):
    try:
        return struct.unpack('<H', struct.pack('<e', value))[0]
    except OverflowError:
        return 0xfbff if value < 0 else 0x7bff

def halves_of(text):
    raw = base64.b64decode(text, validate=True)
    raw = raw[: len(raw) // 4 * 4]
    return [half_bits(v) for v in struct.unpack('<%df' % (len(raw) // 4), raw)]

def same(posted, fetched, halves, path):
    if isinstance(fetched, dict) and set(fetched) == {'f16'}:
        first, count = fetched['f16']
        assert isinstance(posted, str) and count > 0, path
        assert halves[first:first + count] == halves_of(posted), (path, halves[first:first + count], halves_of(posted))
        return 1
    if isinstance(posted, dict):
        assert isinstance(fetched, dict) and list(posted) == list(fetched), path
        return sum(same(posted[k], fetched[k], halves, path + '.' + k) for k in posted)
    if isinstance(posted, list):
        assert isinstance(fetched, list) and len(posted) == len(fetched), path
        return sum(same(p, f, halves, path + '[%d]' % i) for i, (p, f) in enumerate(zip(posted, fetched)))
    assert posted == fetched, (path, posted, fetched)
    return 0

for posted_file, fetched_file, arrays in zip(sys.argv[1::3], sys.argv[2::3], sys.argv[3::3]):
    posted = json.loads(open(posted_file, 'rb').read().decode('utf-8'))
    body = open(fetched_file, 'rb').read()
    assert body[:4] == b'KFB2', posted_file
    (length,) = struct.unpack_from('<I', body, 4)
    text = body[8:8 + length].decode('utf-8')
    at = (8 + length + 3) // 4 * 4
    assert body[8 + length:at] == b'\0' * (at - 8 - length)
    assert (len(body) - at) % 2 == 0
    halves = list(struct.unpack_from('<%dH' % ((len(body) - at) // 2), body, at))
    found = same(posted, json.loads(text), halves, posted_file)
    assert found == int(arrays), (posted_file, found, arrays)
print('read')
)";

struct FrameBytesCase
{
    const char* name;
    std::function<void (kestrine::JsonFrameWriter&)> write;
    int arrays; // how many arrays the fetched frame carries as floats
};

// Frame-shaped texts: arrays at the top and inside traces, names that are Base64 too, text in
// several scripts, JUCE's spacing inside a cached part, and arrays that must stay text.
std::vector<FrameBytesCase> frameBytesCases()
{
    // Halves' edges: zero's sign, the subnormals and where they meet the normals, ties between
    // two halves (1 + 2^-11 goes down to 1, 1 + 3 * 2^-11 up), the largest half and beyond.
    static const float wave[] = { 0.5f, -0.25f, 1.0e-45f, -0.0f, 3.0e38f, 16777216.0f, 0.1f, -96.3f, -140.0f,
                                  2.9802322e-8f, 2.0e-7f, 6.1e-5f, 6.1035156e-5f, 1.00048828125f, 1.00146484375f,
                                  65504.0f, 65519.0f, -65520.0f, 1.0e-3f };
    static const float nan[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    const auto names = [] (kestrine::JsonFrameWriter& w)
    {
        for (const auto* text : { "QUJDRA==", "Crème brûlée", "低音 🎸", "שלום עולם" })
        {
            w.key (text);
            w.string (std::string_view (text));
        }
        w.key ("blank");
        w.string (std::string_view());
    };
    return {
        { "arraysAtTheTop", [&] (kestrine::JsonFrameWriter& w)
          {
              w.base64Floats ("wave", wave, std::size (wave));
              w.base64Floats ("waveRef", wave, 0); // empty: stays ""
              w.base64Floats ("scope", nan, std::size (nan));
              names (w);
          },
          2 },
        { "arraysInTraces", [&] (kestrine::JsonFrameWriter& w)
          {
              w.key ("peerTraces");
              w.beginArray();
              for (const auto* name : { "QUJDRA==", "Bass — Basse 🎸" })
              {
                  w.beginObject();
                  w.key ("name");
                  w.string (std::string_view (name));
                  w.base64Floats ("bands", wave, 3);
                  w.base64Floats ("bandsL", wave + 1, 5);
                  w.endObject();
              }
              w.endArray();
              w.key ("snapshot");
              w.value (juce::JSON::parse (R"({"list": [{"name": "QUJDRA==", "peak": 0.5, "avg": "AACAPw=="}], "ref": "not Base64!"})"));
          },
          5 },
        { "textThatIsNotAnArray", [&] (kestrine::JsonFrameWriter& w)
          {
              w.key ("avg");
              w.string (std::string_view ("AAC AP8=")); // a blank inside
              w.key ("ref");
              w.string (std::string_view ("AACAPw")); // no padding
              w.key ("name");
              w.string (std::string_view ("AACAPw=="));
              w.key ("spaceL");
              w.string (std::string_view ("AAE=")); // one byte: no whole float
              names (w);
          },
          0 },
    };
}

// The page fetches a frame from the mailbox as a resource, with its float arrays as raw floats.
TEST (FrameText, TheMailboxHandsTheFrameToThePageWithItsArraysAsFloats)
{
    kestrine::FrameMailbox mailbox;
    EXPECT_FALSE (mailbox.fetch ("/frames/kestrineMeters").has_value()) << "nothing posted yet";
    mailbox.post ("kestrineMeters", "{}");
    EXPECT_FALSE (mailbox.fetch ("/frames/kestrineSpectrum").has_value());
    EXPECT_FALSE (mailbox.fetch ("/assets/kestrineMeters").has_value());

    std::vector<std::unique_ptr<juce::TemporaryFile>> files;
    juce::StringArray arguments { "python3", "-c", frameBytesReader };
    const auto keep = [&files, &arguments] (std::string_view bytes)
    {
        files.push_back (std::make_unique<juce::TemporaryFile> (".bin"));
        EXPECT_TRUE (files.back()->getFile().replaceWithData (bytes.data(), bytes.size()));
        arguments.add (files.back()->getFile().getFullPathName());
    };

    kestrine::JsonFrameWriter w;
    for (const auto& c : frameBytesCases())
    {
        SCOPED_TRACE (c.name);
        w.reset();
        w.beginObject();
        c.write (w);
        w.endObject();
        const auto text = std::string (w.text());
        ASSERT_TRUE (juce::JSON::parse (textOf (text)).isObject()) << text;
        mailbox.post ("kestrineMeters", text);
        const auto resource = mailbox.fetch ("/frames/kestrineMeters?n=1");
        ASSERT_TRUE (resource.has_value());
        EXPECT_EQ (resource->mimeType, "application/octet-stream");
        const std::string full (reinterpret_cast<const char*> (resource->data.data()), resource->data.size());
        keep (text);
        keep (full);
        arguments.add (juce::String (c.arrays));

        // Lean: the same frame up to where its floats begin.
        mailbox.post ("kestrineMeters", text);
        const auto lean = mailbox.fetch ("/frames/kestrineMeters?n=2&lean");
        ASSERT_TRUE (lean.has_value());
        const std::string leanBytes (reinterpret_cast<const char*> (lean->data.data()), lean->data.size());
        const auto textLength = static_cast<size_t> (juce::ByteOrder::littleEndianInt (full.data() + 4));
        EXPECT_EQ (leanBytes.size(), (8 + textLength + 3) / 4 * 4);
        EXPECT_EQ (full.compare (0, leanBytes.size(), leanBytes), 0);
    }

    bool pythonThere = false;
    runTool ({ "python3", "--version" }, pythonThere);
    if (! pythonThere)
        GTEST_SKIP() << "python3 is not installed";
    juce::ChildProcess reader;
    ASSERT_TRUE (reader.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto said = reader.readAllProcessOutput();
    EXPECT_EQ (said.trim(), "read") << said;
}

// The page taking a frame is what lets the next one go; each fetch counts once.
TEST (FrameMailbox, AFetchMarksItsFrameTakenOnce)
{
    kestrine::FrameMailbox mailbox;
    EXPECT_FALSE (mailbox.takeTaken ("kestrineMeters"));
    mailbox.post ("kestrineMeters", "{\"a\":1}");
    mailbox.post ("kestrineSpectrum", "{\"b\":2}");
    EXPECT_FALSE (mailbox.takeTaken ("kestrineMeters"));
    ASSERT_TRUE (mailbox.fetch ("/frames/kestrineMeters").has_value());
    EXPECT_TRUE (mailbox.takeTaken ("kestrineMeters"));
    EXPECT_FALSE (mailbox.takeTaken ("kestrineMeters"));
    EXPECT_FALSE (mailbox.takeTaken ("kestrineSpectrum"));
    EXPECT_EQ (mailbox.post ("kestrineMeters", "{\"a\":2}"), 2u);
    EXPECT_FALSE (mailbox.takeTaken ("kestrineMeters")) << "a new frame is not taken until fetched";
}

namespace
{
// A frame as the page reads it: its text and its 16-bit values.
struct ReadFrame
{
    juce::var text;
    std::vector<std::uint16_t> values;
};

ReadFrame readFrame (const juce::WebBrowserComponent::Resource& resource)
{
    const std::string bytes (reinterpret_cast<const char*> (resource.data.data()), resource.data.size());
    ReadFrame frame;
    if (bytes.size() < 8 || bytes.compare (0, 4, "KFB2") != 0)
        return frame;
    const auto textLength = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes.data() + 4));
    frame.text = juce::JSON::parse (textOf (std::string_view (bytes).substr (8, textLength)));
    for (size_t at = (8 + textLength + 3) / 4 * 4; at + 1 < bytes.size(); at += 2)
        frame.values.push_back (static_cast<std::uint16_t> (static_cast<std::uint8_t> (bytes[at]) | (static_cast<std::uint8_t> (bytes[at + 1]) << 8)));
    return frame;
}

// The values an array of the frame holds, or nullopt where the key holds no array of values.
std::optional<std::vector<std::uint16_t>> arrayOf (const ReadFrame& frame, const juce::Identifier& key)
{
    const auto& where = frame.text[key]["f16"];
    if (! where.isArray() || where.size() != 2)
        return std::nullopt;
    const auto first = static_cast<size_t> ((int) where[0]);
    const auto count = static_cast<size_t> ((int) where[1]);
    if (first + count > frame.values.size())
        return std::nullopt;
    return std::vector<std::uint16_t> (frame.values.begin() + (long) first, frame.values.begin() + (long) (first + count));
}
} // namespace

// A page that shows no wave asks for the meters frame without it: every other field and array
// arrives as it would have, the wave's arrays read as empty, and their values are not carried.
TEST (FrameMailbox, WithoutTheWaveAFrameKeepsAllButTheWaveValues)
{
    const std::vector<float> scope { 0.5f, -0.5f, 0.25f, -0.25f, 0.125f, 0.0f };
    const std::vector<float> wave { 0.75f, -0.75f, 0.5f, -0.5f };
    const std::vector<float> waveRef { 0.1f, 0.2f, 0.3f, 0.4f };
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const std::vector<float>*>> arrays; // in the frame's order
        size_t valuesLeftOut;
    };
    const std::vector<float> none;
    const Case cases[] = {
        { "scope, wave and its reference", { { "scope", &scope }, { "wave", &wave }, { "waveRef", &waveRef } }, 8 },
        { "a wave before the scope", { { "wave", &wave }, { "scope", &scope }, { "waveRef", &none } }, 4 },
        { "no reference", { { "scope", &scope }, { "wave", &wave }, { "waveRef", &none } }, 4 },
        { "no wave at all", { { "avg", &scope }, { "peak", &wave } }, 0 },
    };

    kestrine::JsonFrameWriter w;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        w.reset();
        w.beginObject();
        w.key ("name");
        w.string (std::string_view ("Élodie 🎧 مرحبا 東京"));
        w.number ("lufsM", -14.5);
        for (const auto& [key, values] : c.arrays)
            w.base64Floats (key, values->data(), values->size());
        w.boolean ("waveAnchored", true);
        w.endObject();

        kestrine::FrameMailbox mailbox;
        mailbox.post ("kestrineMeters", w.text());
        const auto full = mailbox.fetch ("/frames/kestrineMeters");
        const auto withoutWave = mailbox.fetch ("/frames/kestrineMeters?nowave");
        ASSERT_TRUE (full.has_value() && withoutWave.has_value());
        mailbox.post ("kestrineMeters", w.text());
        const auto leanToo = mailbox.fetch ("/frames/kestrineMeters?lean&nowave");
        const auto lean = mailbox.fetch ("/frames/kestrineMeters?lean");
        ASSERT_TRUE (leanToo.has_value() && lean.has_value());
        EXPECT_EQ (leanToo->data, lean->data) << "lean already leaves out every array";

        const auto a = readFrame (*full);
        const auto b = readFrame (*withoutWave);
        ASSERT_TRUE (a.text.isObject() && b.text.isObject());
        EXPECT_EQ (a.values.size() - b.values.size(), c.valuesLeftOut);
        if (c.valuesLeftOut == 0)
        {
            EXPECT_EQ (full->data, withoutWave->data);
        }

        const auto* fields = a.text.getDynamicObject();
        ASSERT_EQ (fields->getProperties().size(), b.text.getDynamicObject()->getProperties().size());
        for (const auto& field : fields->getProperties())
        {
            SCOPED_TRACE (field.name.toString().toStdString());
            const auto before = arrayOf (a, field.name);
            const auto after = arrayOf (b, field.name);
            if (! before)
            {
                EXPECT_EQ (juce::JSON::toString (field.value), juce::JSON::toString (b.text[field.name]));
                continue;
            }
            ASSERT_TRUE (after.has_value());
            const bool isWave = field.name == juce::Identifier ("wave") || field.name == juce::Identifier ("waveRef");
            if (isWave)
                EXPECT_TRUE (after->empty());
            else
                EXPECT_EQ (*after, *before);
        }
    }
}

TEST (FrameText, PythonReadsTheSameValuesAndNoNonStandardNumbers)
{
    kestrine::JsonFrameWriter w;
    juce::TemporaryFile text (".json");
    const auto json = awkwardText (w);
    text.getFile().replaceWithData (json.data(), json.size());

    bool pythonThere = false;
    runTool ({ "python3", "--version" }, pythonThere);
    if (! pythonThere)
        GTEST_SKIP() << "python3 is not installed";

    // Python accepts NaN and Infinity tokens that JSON.parse refuses; writing back with
    // allow_nan off fails on them, so a clean run means the text had none.
    bool ran = false;
    const auto echoed = runTool ({ "python3", "-c",
                                   "import json,sys; print(json.dumps(json.load(open(sys.argv[1], encoding='utf-8')), "
                                   "allow_nan=False, ensure_ascii=True))",
                                   text.getFile().getFullPathName() },
                                 ran);
    ASSERT_TRUE (ran);

    juce::StringArray faults;
    compare (juce::JSON::parse (textOf (json)), juce::JSON::parse (echoed), "python", faults);
    EXPECT_TRUE (faults.isEmpty()) << faults.joinIntoString ("\n");
}
} // namespace
