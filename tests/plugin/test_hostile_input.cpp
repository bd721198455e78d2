// Text from outside the program, damaged or hostile: the bounds checked before JUCE's recursive
// readers see it, and each reader of such text (saved state, the standalone's settings file,
// snapshot files, the Live link's settings) fed truncated, oversized, deeply nested, wrongly
// typed, non-finite and invalid UTF-8 input. None of it may crash the program, and a reader
// treats it as it treats any unreadable input.
#include "PluginTestHelpers.h"
#include "ScratchFolder.h"
#include "assistant/AssistantSettings.h"
#include "common/OutsideText.h"
#include "live/LiveSettings.h"
#include "plugin/processor/InstanceNaming.h"
#include "plugin/processor/Parameters.h"
#include "plugin/processor/PluginProcessor.h"
#include "records/SnapshotStore.h"
#include "plugin/standalone/SavedSettingsCheck.h"

#include <sys/stat.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
using kestrine::test::getParameter;
using testsupport::ScratchFolder;

const int deep = 100000; // far past any bound, and past what a recursive reader survives

// One reservation up front keeps even the ten megabyte texts from being copied again as they grow.
// Zero gives an empty text, but times must not be negative: the cast to size_t would turn it into
// an enormous reservation.
std::string repeated (const std::string& piece, int times)
{
    std::string out;
    out.reserve (piece.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The openers come first and then as many closers, so a depth of 3 gives [[[]]] with nothing
// inside. Cases that need an unbalanced text call repeated() directly.
std::string nestedJson (int depth, const char* open = "[", const char* close = "]")
{
    return repeated (open, depth) + repeated (close, depth);
}

// A depth of 2 gives <a><a></a></a>. The result has a single root element, so it can stand alone
// or be placed inside another element, which then adds one level of its own.
std::string nestedXml (int depth)
{
    return repeated ("<a>", depth) + repeated ("</a>", depth);
}

// Passes the byte count and decodes as UTF-8, since JUCE's plain const char* constructor is meant
// for ASCII and would spoil the accents, CJK text and emoji used here.
juce::String text (const std::string& bytes)
{
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

// Both wrappers hand over the raw bytes without a juce::String in between, so a case with invalid
// UTF-8 reaches the check exactly as written and not after a decoder has changed it.
bool jsonWithin (const std::string& s) { return kestrine::outside::jsonNestingWithin (s.data(), s.size()); }
bool xmlWithin (const std::string& s) { return kestrine::outside::xmlNestingWithin (s.data(), s.size()); }

//==============================================================================
TEST (OutsideText, JsonNestingIsJudgedOutsideStrings)
{
    const auto limit = kestrine::outside::maxNesting;
    const struct
    {
        const char* what;
        std::string json;
        bool within;
    } cases[] = {
        { "arrays at the limit", nestedJson (limit), true },
        { "arrays one past the limit", nestedJson (limit + 1), false },
        { "objects at the limit", repeated ("{\"k\":", limit - 1) + "{}" + repeated ("}", limit - 1), true },
        { "objects far past it", repeated ("{\"k\":", deep) + "1" + repeated ("}", deep), false },
        { "unclosed brackets", repeated ("[", 65535), false },
        { "mixed, closed early", nestedJson (40) + nestedJson (40) + nestedJson (40), true },
        { "brackets in a double-quoted string", "[\"" + repeated ("[{", deep) + "\"]", true },
        { "brackets in a single-quoted string", "['" + repeated ("[", deep) + "']", true },
        { "an escaped quote keeps the string open", "[\"\\\"" + repeated ("[", deep) + "\"]", true },
        { "a double quote inside single quotes hides nothing", "['\"', " + nestedJson (deep) + "]", false },
        { "an escaped backslash ends the escape", "[\"\\\\\", " + nestedJson (deep) + "]", false },
        { "non-ASCII text and an emoji", "{\"n\": \"Basse \xc3\xa9t\xc3\xa9 \xe9\x9f\xb3 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x8e\xb8\"}", true },
        { "invalid UTF-8 around brackets", "\xff\xfe[\xc3(" + nestedJson (deep) + "]", false },
        { "closers alone", repeated ("]}", deep), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Only the depth is judged. Closers without openers pass although they are not valid JSON,
        // because they cannot make a recursive reader go deeper; refusing them is left to the
        // parser.
        EXPECT_EQ (jsonWithin (c.json), c.within);
        // A text within the bound is safe for JUCE's reader; the point of the check.
        if (c.within)
            (void) juce::JSON::parse (text (c.json));
    }
}

// Depth must fall again at a closing tag and at a self-closing one, or a long flat list would be
// refused as if it were deep. Unlike the JSON test, nothing is handed to JUCE's XML reader here;
// only the verdict is compared.
TEST (OutsideText, XmlNestingIsJudgedByElementsOnly)
{
    const auto limit = kestrine::outside::maxNesting;
    // The 100000 siblings inside <r> never go past two levels. In the attribute case each tag is
    // <a x="/>">, so limit of them inside <r> make limit + 1 levels and must be refused; a scan
    // that took the quoted /> for the end of the tag would see only closed siblings and let it
    // pass. Comments and CDATA hide their tags, and a lone < at the end must not lead the scan
    // past the text.
    const struct
    {
        const char* what;
        std::string xml;
        bool within;
    } cases[] = {
        { "elements at the limit", nestedXml (limit), true },
        { "one past the limit", nestedXml (limit + 1), false },
        { "far past it, unclosed", repeated ("<a>", deep), false },
        { "siblings that close themselves", "<r>" + repeated ("<a x=\"1\"/>", deep) + "</r>", true },
        { "siblings closed by tags", "<r>" + repeated ("<a></a>", deep) + "</r>", true },
        { "a \">\" and a \"/\" in an attribute", "<r>" + repeated ("<a x=\"/>\">", limit) + "</r>", false },
        { "tags in a comment", "<r><!--" + repeated ("<a>", deep) + "--></r>", true },
        { "tags in CDATA", "<r><![CDATA[" + repeated ("<a>", deep) + "]]></r>", true },
        { "declaration and header", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r>" + nestedXml (10), true },
        { "non-ASCII names and text", "<r n=\"\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb8\">\xe9\x9f\xb3</r>", true },
        { "a lone \"<\" at the end", "<r>text<", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (xmlWithin (c.xml), c.within);
    }
}

// The second argument is a bound in bytes and a refusal comes back as a void var. The small text
// is 13 bytes long, so it passes with 64 and fails with 8. The deep text is 200000 bytes, well
// under the 1048576 allowed, so only the nesting bound can refuse it.
TEST (OutsideText, ParseJsonRefusesPastEitherBound)
{
    EXPECT_TRUE (kestrine::outside::parseJson ("{\"a\": [1, 2]}", 64).isObject());
    EXPECT_TRUE (kestrine::outside::parseJson ("{\"a\": [1, 2]}", 8).isVoid());
    EXPECT_TRUE (kestrine::outside::parseJson (text (nestedJson (deep)), 1 << 20).isVoid());
}

TEST (OutsideText, FilesPastTheSizeAreNeverReadWhole)
{
    ScratchFolder scratch;
    const auto file = scratch.root.getChildFile ("f.json");
    const juce::String body = juce::String::fromUTF8 ("{\"n\": \"\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb8\"}");
    ASSERT_TRUE (file.replaceWithText (body));
    // The bound counts bytes on disk, not characters: this body has 14 characters but takes 19
    // bytes. A reader that compared the character count would still accept it at size - 1, which
    // the checks below rule out.
    const auto size = file.getSize();

    // A file of exactly the allowed size is still read, and comes back whole.
    const auto whole = kestrine::outside::readFileText (file, size);
    ASSERT_TRUE (whole.has_value());
    EXPECT_EQ (*whole, body);
    EXPECT_EQ (kestrine::outside::readJsonFile (file, size)["n"].toString(), juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb8"));
    // One byte too many gives no text at all rather than a shortened one, since a cut JSON text
    // could not be told from a damaged file.
    EXPECT_FALSE (kestrine::outside::readFileText (file, size - 1).has_value());
    EXPECT_TRUE (kestrine::outside::readJsonFile (file, size - 1).isVoid());
    EXPECT_FALSE (kestrine::outside::readFileText (scratch.root.getChildFile ("missing.json"), 100).has_value());
    // A folder exists but has no text to read. It must give the same empty optional as a missing
    // file, not an empty string that would look like an empty file.
    EXPECT_FALSE (kestrine::outside::readFileText (scratch.root, 1 << 20).has_value());
}

TEST (OutsideText, CutTextKeepsWholeCharacters)
{
    // The maximum counts characters and includes the ellipsis. "Live sent" with a maximum of 5
    // keeps four characters and adds the ellipsis, while "Live" with 4 fits and stays as it is.
    // The emoji counts as one character, so five characters cut to 4 give ab, one emoji and the
    // ellipsis. The "c" in that input is a literal of its own because it is a hex digit and would
    // otherwise join the \xb8 before it.
    const struct
    {
        const char* what;
        const char* input;
        int max;
        const char* expected;
    } cases[] = {
        { "short enough", "Live", 4, "Live" },
        { "cut ASCII", "Live sent", 5, "Live\xe2\x80\xa6" },
        { "accents", "\xc3\xa9t\xc3\xa9\xc3\xa9t\xc3\xa9", 4, "\xc3\xa9t\xc3\xa9\xe2\x80\xa6" },
        { "CJK", "\xe9\x9f\xb3\xe6\xa5\xbd\xe9\x9f\xb3\xe6\xa5\xbd", 3, "\xe9\x9f\xb3\xe6\xa5\xbd\xe2\x80\xa6" },
        { "an emoji outside the BMP at the cut", "ab\xf0\x9f\x8e\xb8\xf0\x9f\x8e\xb8"
                                                 "c",
          4, "ab\xf0\x9f\x8e\xb8\xe2\x80\xa6" },
        { "right to left", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\xd7\xa9", 3, "\xd7\xa9\xd7\x9c\xe2\x80\xa6" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto cut = kestrine::outside::cutText (juce::String::fromUTF8 (c.input), c.max);
        EXPECT_EQ (cut, juce::String::fromUTF8 (c.expected));
        EXPECT_LE (cut.length(), c.max);
        // Checks the bytes as well as the text: a cut inside a multi-byte character would leave a
        // sequence that is not valid UTF-8. The byte count leaves out the terminating zero.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (cut.toRawUTF8(), (int) cut.getNumBytesAsUTF8()));
    }
}

//==============================================================================
juce::MemoryBlock wrapStateText (const std::string& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // The block is a header number, the text's length, the text and a closing zero. writeInt puts
    // the low byte first, so the length fills bytes 4 to 7 with its highest byte at offset 7,
    // which the negative length case relies on.
    out.writeInt (0x21324356);
    // The length includes the closing zero: the four bytes of <a/> are stored with a length of 5.
    out.writeInt ((int) xml.size() + 1);
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return block;
}

void restore (KestrineAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A damaged state must be refused as a whole. Most of the bodies carry an instance name of their
// own, so a state that was partly applied would show up as a changed name even if no parameter had
// moved.
TEST (HostileState, DamagedStatesChangeNothing)
{
    KestrineAudioProcessor p;
    // A frequency and a name are set first, so a restore that falls back to a fresh state instead
    // of leaving things alone is noticed in the comparison below.
    kestrine::test::setParameter (p, "band.freq", 2500.0f);
    p.setInstanceName ("Keys");
    const auto before = p.parameters.state.toXmlString();

    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "elements nested far past the bound", wrapStateText (header + "<KestrineState instanceName=\"Deep\">" + nestedXml (deep) + "</KestrineState>") },
        { "unclosed nesting", wrapStateText (header + "<KestrineState>" + repeated ("<PARAM>", deep)) },
        { "negative length field", [&]
          {
              auto b = wrapStateText (header + "<KestrineState instanceName=\"Negative\"/>");
              // Offset 7 is the highest byte of the length field. The text here is 79 bytes,
              // stored as 80 or 0x00000050; with 0xff on top it becomes 0xff000050, which reads as
              // -16777136 in a signed int.
              static_cast<unsigned char*> (b.getData())[7] = 0xff;
              return b;
          }() },
        { "truncated inside a tag", wrapStateText (header + "<KestrineState instanceName=\"Cut \xc3\xa9") },
        { "invalid UTF-8", wrapStateText ("\xff\xfe<\xc3(KestrineState instanceName=\"\xff\"/>") },
    };
    // One processor takes the cases in turn and is compared with the same starting text after
    // each, so damage that gathers over several refused states would be seen too.
    for (const auto& [what, block] : cases)
    {
        SCOPED_TRACE (what);
        restore (p, block);
        EXPECT_EQ (p.getInstanceName(), "Keys");
        EXPECT_EQ (p.parameters.state.toXmlString(), before);
    }
}

// A state with an unusable number is still a good state: the rest of it is restored and only the
// affected parameter falls back to its default. This differs from the damaged states above, which
// are refused whole.
TEST (HostileState, ValuesThatAreNotFiniteNumbersKeepTheirDefaults)
{
    // 1e999 and -1e400 look like ordinary numbers but are beyond the range of a double and
    // overflow to infinity, so looking for the words nan and inf in the text would not catch them.
    // The 3.5 row proves that the state is read at all; without it, a restore that ignored its
    // input could pass for the wrong reason.
    const struct
    {
        const char* value;
        bool keepsDefault;
    } cases[] = {
        { "nan", true },
        { "NaN", true },
        { "inf", true },
        { "-inf", true },
        { "1e999", true },
        { "-1e400", true },
        { "3.5", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        KestrineAudioProcessor p;
        // A restore that merely skipped the bad value would leave the 6 and 2500 set here in
        // place, which the comparison with the defaults is there to catch.
        kestrine::test::setParameter (p, "output.gain", 6.0f);
        kestrine::test::setParameter (p, "band.freq", 2500.0f);
        const auto xml = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrineState instanceName=\"\xc3\x89t\xc3\xa9\">")
                         + "<PARAM id=\"output.gain\" value=\"" + c.value + "\"/><PARAM id=\"band.freq\" value=\"" + c.value
                         + "\"/></KestrineState>";
        restore (p, wrapStateText (xml));

        const auto* gain = p.parameters.getParameter ("output.gain");
        const auto* freq = p.parameters.getParameter ("band.freq");
        const auto gainNow = getParameter (p, "output.gain");
        EXPECT_TRUE (std::isfinite (gainNow));
        EXPECT_TRUE (std::isfinite (getParameter (p, "band.freq")));
        if (c.keepsDefault)
        {
            // getValue() and getDefaultValue() are both on JUCE's normalised scale from 0 to 1, so
            // they can be compared exactly without converting to the parameter's units.
            EXPECT_EQ (gain->getValue(), gain->getDefaultValue());
            EXPECT_EQ (freq->getValue(), freq->getDefaultValue());
        }
        else
        {
            // The tolerance allows for the rounding between the parameter's units and its
            // normalised value. band.freq gets the same 3.5 but is only held to being finite.
            EXPECT_NEAR (gainNow, 3.5f, 1e-4f);
        }

        // What is saved again holds no text that is not a finite number.
        juce::MemoryBlock saved;
        // Checks the other direction as well: a bad value that was kept in the state tree, though
        // not in the parameter, would be written out here and come back with the next session.
        p.getStateInformation (saved);
        const auto again = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (again, nullptr);
        for (const auto* param : again->getChildWithTagNameIterator ("PARAM"))
            EXPECT_TRUE (std::isfinite (param->getStringAttribute ("value").getDoubleValue())) << param->toString();
    }
}

TEST (HostileState, NamesFromAStateAreCutToTheStoredBoundInWholeCharacters)
{
    // The bound counts characters, so a kept name of accented letters takes twice this many bytes.
    const int bound = kestrine::maxStoredNameLength;
    const auto emoji = std::string ("\xf0\x9f\x8e\xb8");
    // Names are cut without an ellipsis and then trimmed. With bound - 1 letters and " tail" the
    // cut falls just after the blank, which is trimmed, so one character fewer than the bound
    // remains. The emoji case fills the last place with one whole emoji and drops the second. The
    // mixed case stores twice the bound and expects bound / 2 pairs, so it needs an even bound.
    // The long track name has 37 characters and must fit.
    const struct
    {
        const char* what;
        std::string stored;
        std::string expected;
    } cases[] = {
        { "ten megabytes", repeated ("x", 10 * 1024 * 1024), repeated ("x", bound) },
        { "accents", repeated ("\xc3\xa9", bound + 6), repeated ("\xc3\xa9", bound) },
        { "an emoji across the cut", repeated ("a", bound - 1) + emoji + emoji, repeated ("a", bound - 1) + emoji },
        { "CJK and right to left", repeated ("\xe9\x9f\xb3\xd7\xa9", bound), repeated ("\xe9\x9f\xb3\xd7\xa9", bound / 2) },
        { "blanks around", "   Bass   ", "Bass" },
        { "a blank at the cut", repeated ("b", bound - 1) + " tail", repeated ("b", bound - 1) },
        { "a long track name kept whole", "Lead Vocals Doubled Left Side \xc3\xa9 \xe9\x9f\xb3 \xd7\xa9 " + emoji,
          "Lead Vocals Doubled Left Side \xc3\xa9 \xe9\x9f\xb3 \xd7\xa9 " + emoji },
    };
    // The reference keys one at a time, since a peer and a snapshot exclude each other.
    for (const char* key : { "instanceName", "refPeer", "refSnapshot" })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (key) + ": " + c.what);
            // Every key and case starts with a new processor, so neither a name nor a reference
            // left by the previous restore can satisfy the checks.
            KestrineAudioProcessor p;
            auto root = juce::XmlElement ("KestrineState");
            root.setAttribute (key, text (c.stored));
            juce::MemoryBlock block;
            // JUCE builds this block itself, since these states are well formed and only their
            // names are extreme. The hand-made blocks of wrapStateText are for states JUCE would
            // not write.
            juce::AudioProcessor::copyXmlToBinary (root, block);
            restore (p, block);
            const auto kept = juce::String (key) == "instanceName" ? p.getInstanceName()
                              : juce::String (key) == "refPeer"    ? p.getReferencePeerName()
                                                                   : p.getReferenceSnapshotName();
            // The cut name has to be in both places: the getter serves the running plugin, and the
            // property in the state tree is checked so that the long text does not live on there.
            EXPECT_EQ (kept, text (c.expected));
            EXPECT_EQ (p.parameters.state.getProperty (key).toString(), text (c.expected));
            EXPECT_LE (kept.length(), bound);
        }
    }
}

//==============================================================================
// The standalone's settings file as JUCE's PropertiesFile writes it, with a "filterState" value.
std::string settingsWith (const std::string& filterState)
{
    // The value is put into the attribute without escaping, so it must hold no quote, < or &. The
    // output of encodedState and the short damaged values used below meet this.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\"/></VALUE>\n"
           "  <VALUE name=\"filterState\" val=\""
           + filterState + "\"/>\n</PROPERTIES>\n";
}

std::string encodedState (const std::string& xml)
{
    // MemoryBlock has its own text form, not standard Base64: the byte count in decimal, a dot,
    // then the encoded bytes. That is why the cases below can damage the length on its own.
    return wrapStateText (xml).toBase64Encoding().toStdString();
}

juce::MemoryBlock bytesOf (const std::string& s) { return juce::MemoryBlock (s.data(), s.size()); }

TEST (StandaloneSettings, DamagedSettingsAreFoundBeforeJuceReadsThem)
{
    const std::string goodState = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrineState instanceName=\"Basse \xc3\xa9t\xc3\xa9 \xe9\x9f\xb3 \xf0\x9f\x8e\xb8\"/>";
    const auto good = encodedState (goodState);
    // A file without a filterState is usable, but one that is present must have a plain positive
    // length, enough text for it, and decode to a KestrineState within the nesting bound. The
    // 2000000000 case keeps a good body and changes only the number in front of the dot, a size
    // that must be refused before memory is reserved for it. The file cut to 60 bytes ends inside
    // the first VALUE tag, at "<VALU".
    const struct
    {
        const char* what;
        std::string file;
        bool usable;
    } cases[] = {
        { "a good state", settingsWith (good), true },
        { "no state at all", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES/>", true },
        { "a negative length", settingsWith ("-1."), false },
        { "the smallest int as length", settingsWith ("-2147483648.AAAA"), false },
        { "a length the text cannot hold", settingsWith ("2000000000." + good.substr (good.find ('.') + 1)), false },
        { "a length with a sign", settingsWith ("+" + good), false },
        { "no length", settingsWith ("AAAA"), false },
        { "a zero length", settingsWith ("0."), false },
        { "a state nested far past the bound", settingsWith (encodedState ("<KestrineState>" + nestedXml (deep) + "</KestrineState>")), false },
        { "a state of another program", settingsWith (encodedState ("<OtherPlugin/>")), false },
        { "a state that is not XML", settingsWith (encodedState ("\xff\xfe not XML \xc3(")), false },
        { "settings nested far past the bound", "<PROPERTIES>" + nestedXml (deep) + "</PROPERTIES>", false },
        { "settings cut short", settingsWith (good).substr (0, 60), false },
        { "not a settings document", "<OTHER/>", false },
        { "invalid UTF-8", "\xff\xfe\xc3(", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto problem = kestrine::standalone::problemWithSettings (bytesOf (c.file));
        // An empty optional means usable. When the verdict is wrong, the reason is printed with
        // the failure, so an unexpected refusal explains itself.
        EXPECT_EQ (! problem.has_value(), c.usable) << (problem ? *problem : juce::String());
    }
}

TEST (StandaloneSettings, ADamagedFileIsKeptBesideItAndAGoodOneIsLeftAlone)
{
    ScratchFolder scratch;
    const auto settings = scratch.root.getChildFile ("Kestrine.settings");

    const auto damaged = settingsWith ("-1.");
    ASSERT_TRUE (settings.replaceWithData (damaged.data(), damaged.size()));
    // The result is the file's new place, or an empty File when nothing had to be moved. The
    // original path must be free afterwards so that new settings can be written there.
    const auto keptAs = kestrine::standalone::setAsideIfDamaged (settings);
    ASSERT_TRUE (keptAs.existsAsFile());
    EXPECT_FALSE (settings.exists());
    EXPECT_EQ (keptAs.getParentDirectory(), scratch.root);
    EXPECT_TRUE (keptAs.getFileName().startsWith ("Kestrine.settings.") && keptAs.getFileName().endsWith (".invalid"));
    juce::MemoryBlock kept;
    ASSERT_TRUE (keptAs.loadFileAsData (kept));
    EXPECT_EQ (kept, bytesOf (damaged)); // nothing lost
    EXPECT_TRUE (kestrine::standalone::setAsideNotice (keptAs).contains (keptAs.getFullPathName()));

    // A second damaged file beside the first gets its own name.
    ASSERT_TRUE (settings.replaceWithData (damaged.data(), damaged.size()));
    // Both files are set aside one right after the other, so the new name must be unique even
    // within a very short time; otherwise the second would replace the first.
    const auto second = kestrine::standalone::setAsideIfDamaged (settings);
    EXPECT_TRUE (second.existsAsFile());
    EXPECT_NE (second, keptAs);

    const auto good = settingsWith (encodedState ("<KestrineState instanceName=\"Keys\"/>"));
    ASSERT_TRUE (settings.replaceWithData (good.data(), good.size()));
    EXPECT_EQ (kestrine::standalone::setAsideIfDamaged (settings), juce::File());
    EXPECT_TRUE (settings.existsAsFile());
    // create() on a file that already exists changes nothing and reports success. A missing file,
    // checked next, is not damage either and gives an empty File.
    ASSERT_TRUE (settings.create().wasOk());
    EXPECT_EQ (kestrine::standalone::setAsideIfDamaged (scratch.root.getChildFile ("missing.settings")), juce::File());
}

TEST (StandaloneSettings, WhatIsNotARegularFileIsSetAsideUnopenedAndKeptWhole)
{
    // Each make function puts something other than a regular file at the settings path and reports
    // whether that worked. elsewhere is used only by the link case, as the pipe that the link
    // points at. The folder gets a child with a non-ASCII name to show that its contents move with
    // it.
    const struct
    {
        const char* what;
        std::function<bool (const juce::File&, const juce::File& elsewhere)> make;
        mode_t kind; // of what was there, as lstat sees it
    } cases[] = {
        { "a named pipe", [] (const juce::File& at, const juce::File&)
          { return ::mkfifo (at.getFullPathName().toRawUTF8(), 0600) == 0; },
          S_IFIFO },
        { "a folder", [] (const juce::File& at, const juce::File&)
          { return at.createDirectory() && at.getChildFile (juce::String::fromUTF8 ("\xe4\xb8\xad \xf0\x9f\x8e\xb9.txt")).replaceWithText ("keep"); },
          S_IFDIR },
        { "a link to a named pipe", [] (const juce::File& at, const juce::File& elsewhere)
          { return ::mkfifo (elsewhere.getFullPathName().toRawUTF8(), 0600) == 0 && elsewhere.createSymbolicLink (at, true); },
          S_IFLNK },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder scratch;
        const auto settings = scratch.root.getChildFile ("Kestrine.settings");
        const auto elsewhere = scratch.root.getChildFile (juce::String::fromUTF8 ("elsewhere \xc3\xa9"));
        ASSERT_TRUE (c.make (settings, elsewhere));

        // JUCE would open a pipe and wait for a writer for good: it is moved out of its way.
        const auto keptAs = kestrine::standalone::setAsideIfDamaged (settings);
        ASSERT_NE (keptAs, juce::File());
        EXPECT_EQ (keptAs.getParentDirectory(), scratch.root);
        EXPECT_TRUE (keptAs.getFileName().startsWith ("Kestrine.settings.") && keptAs.getFileName().endsWith (".invalid"));
        struct stat info
        {};
        // lstat looks at the entry itself. stat would follow the link and report the pipe behind
        // it, so the link case would see S_IFIFO instead of S_IFLNK.
        ASSERT_EQ (::lstat (keptAs.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & S_IFMT, c.kind);
        // lstat must fail here, which means that nothing is left at the old path, not even a link
        // whose target is gone.
        EXPECT_NE (::lstat (settings.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (kestrine::standalone::setAsideNotice (keptAs).contains (keptAs.getFullPathName()));
        if (c.kind == S_IFLNK)
        {
            EXPECT_TRUE (elsewhere.exists()); // the link moved, never what it points at
        }
        if (c.kind == S_IFDIR)
        {
            EXPECT_EQ (keptAs.getChildFile (juce::String::fromUTF8 ("\xe4\xb8\xad \xf0\x9f\x8e\xb9.txt")).loadFileAsString(), "keep");
        }
    }
}

//==============================================================================
// Texts a snapshot file may hold; only "good" and "non-finite" are snapshots.
std::vector<std::pair<std::string, std::string>> hostileSnapshotFiles()
{
    const std::string spectrum = "\"AACAPwAAAEAAAEBA\""; // three floats
    // Each pair is a file stem and its contents, and the name inside differs from the stem in most
    // of them, so a lookup by name has to go by what the file says. The truncated body stops
    // inside the spectrum's string. The oversized one is valid JSON whose filler alone is as long
    // as maxFileBytes, so only its size can rule it out.
    return {
        { "good", "{\"name\": \"Good \xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb8\", \"created\": \"2026\", \"spectrum\": " + spectrum + "}" },
        { "truncated", "{\"name\": \"Truncated\", \"spectrum\": " + spectrum.substr (0, 8) },
        { "deep arrays", nestedJson (deep) },
        { "deep in a field", "{\"name\": \"Deep\", \"spectrum\": " + spectrum + ", \"source\": " + nestedJson (deep) + "}" },
        { "unclosed", repeated ("[", 65535) },
        { "wrong types", "{\"name\": [\"Wrong\"], \"spectrum\": 5, \"sampleRate\": \"fast\", \"block\": {}}" },
        { "non-finite", "{\"name\": \"Infinite\", \"spectrum\": " + spectrum + ", \"sampleRate\": -1e999, \"block\": 1e999}" },
        { "invalid UTF-8", "\xff\xfe{\"name\": \"\xc3(\", \"spectrum\": " + spectrum + "}" },
        { "oversized", "{\"name\": \"Oversized\", \"spectrum\": " + spectrum + ", \"source\": \""
                           + repeated ("x", (int) kestrine::SnapshotStore::maxFileBytes) + "\"}" },
    };
}

TEST (HostileSnapshots, UnreadableFilesAreSkippedAndNeverWrittenOver)
{
    ScratchFolder scratch;
    for (const auto& [stem, body] : hostileSnapshotFiles())
        ASSERT_TRUE (scratch.root.getChildFile (stem + ".json").replaceWithData (body.data(), body.size()));

    // Numbers that are not finite read as missing ones: the snapshot keeps the defaults.
    std::map<juce::String, kestrine::Snapshot> listed;
    // Collected by name so the two snapshots can be looked up whatever order list() returns them
    // in.
    for (const auto& record : kestrine::SnapshotStore::list (scratch.root))
        listed[record.name] = record;
    ASSERT_EQ (listed.size(), 2u);
    EXPECT_EQ (listed.count (juce::String::fromUTF8 ("Good \xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb8")), 1u);
    ASSERT_EQ (listed.count ("Infinite"), 1u);
    // The file holds -1e999 and 1e999 for these two fields, which overflow to infinities. The
    // snapshot is kept and shows 48000 and 8192 in their place.
    EXPECT_EQ (listed["Infinite"].sampleRate, 48000.0);
    EXPECT_EQ (listed["Infinite"].block, 8192);

    // Apart from "nobody", which no file mentions, these are names written inside the unreadable
    // files. load() must fail for each instead of returning a half-filled record as found.
    for (const auto* name : { "Truncated", "Deep", "Wrong", "Oversized", "nobody" })
    {
        SCOPED_TRACE (name);
        kestrine::Snapshot record;
        EXPECT_FALSE (kestrine::SnapshotStore::load (name, record, scratch.root));
    }

    // A snapshot named like a file too large to read goes beside it, not over it.
    kestrine::Snapshot fresh;
    fresh.name = "oversized";
    fresh.spectrum = { -10.0f, -20.0f, -30.0f };
    ASSERT_TRUE (kestrine::SnapshotStore::save (fresh, scratch.root));
    // The file was larger than the limit before the save and still is, so the small new snapshot
    // cannot have replaced it. load() then finds the new one by its name although its file is
    // called something else.
    EXPECT_GT (scratch.root.getChildFile ("oversized.json").getSize(), kestrine::SnapshotStore::maxFileBytes);
    kestrine::Snapshot back;
    ASSERT_TRUE (kestrine::SnapshotStore::load ("oversized", back, scratch.root));
    EXPECT_EQ (back.spectrum, fresh.spectrum);
}

TEST (HostileSnapshots, ANamedPipeIsNobodysSnapshotAndHoldsNothingUp)
{
    ScratchFolder scratch;
    // The literal is split after \xad because the letter a that follows is a hex digit and would
    // be read as part of the escape.
    const auto pipe = scratch.root.getChildFile (juce::String::fromUTF8 ("Tuber\xc3\xad"
                                                                         "a \xe7\xae\xa1.json"));
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    kestrine::Snapshot good;
    good.name = "Good";
    good.spectrum = { -10.0f, -20.0f, -30.0f };
    ASSERT_TRUE (kestrine::SnapshotStore::save (good, scratch.root));

    // Opening the pipe would wait for a writer: each of these returns at once instead.
    EXPECT_FALSE (kestrine::outside::readFileText (pipe, 1 << 20).has_value());
    const auto listed = kestrine::SnapshotStore::list (scratch.root);
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].name, "Good");
    kestrine::Snapshot record;
    EXPECT_FALSE (kestrine::SnapshotStore::load (juce::String::fromUTF8 ("Tuber\xc3\xad"
                                                                         "a \xe7\xae\xa1"),
                                                 record, scratch.root));

    // A snapshot of the pipe's name goes beside it; the pipe is left as it was.
    kestrine::Snapshot named;
    named.name = juce::String::fromUTF8 ("Tuber\xc3\xad"
                                         "a \xe7\xae\xa1");
    named.spectrum = { -30.0f, -40.0f, -50.0f };
    ASSERT_TRUE (kestrine::SnapshotStore::save (named, scratch.root));
    struct stat info;
    ASSERT_EQ (::stat (pipe.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    // The name now belongs to a pipe and to a real snapshot beside it. load() must pass over the
    // first and return the second.
    ASSERT_TRUE (kestrine::SnapshotStore::load (named.name, record, scratch.root));
    EXPECT_EQ (record.spectrum, named.spectrum);
}

//==============================================================================
TEST (HostileLinkSettings, UnreadableFilesLeaveTheDefaults)
{
    ScratchFolder scratch;
    const auto file = scratch.root.getChildFile ("live-bridge.json");
    kestrine::live::LiveSettings defaults;
    // Chosen to differ from the 9900 in the files and from 1024, so each result tells which path
    // was taken: value read, defaults kept, or a readable file with an unusable port.
    defaults.port = 9878;

    // A file that cannot be read as a whole leaves the default of 9878. A file that parses but has
    // an array or an infinite number as its port gives 1024 instead, so wrong types are not
    // treated like damage here.
    const struct
    {
        const char* what;
        std::string body;
        int port;
    } cases[] = {
        { "good", "{\"port\": 9900, \"scriptDir\": \"\"}", 9900 },
        { "deep", "{\"port\": 9900, \"scriptDir\": " + nestedJson (deep) + "}", 9878 },
        { "truncated", "{\"port\": 99", 9878 },
        { "wrong types", "{\"port\": [9900], \"scriptDir\": {\"a\": 1}}", 1024 },
        { "non-finite", "{\"port\": 1e999}", 1024 },
        { "invalid UTF-8", "\xff{\"port\": 9900, \"scriptDir\": \"/\xc3(\"}", 9878 },
        { "oversized", "{\"port\": 9900, \"scriptDir\": \"/" + repeated ("d", 200000) + "\"}", 9878 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithData (c.body.data(), c.body.size()));
        EXPECT_EQ (kestrine::live::readLiveSettings (file, defaults).port, c.port);
    }
}

//==============================================================================
class MemoryStore final : public quor::CredentialStore
{
public:
    // Reading an account that was not written before adds an empty entry to the map and returns it
    // as a successful read with an empty secret.
    Read read (const juce::String& account) override { return { true, keys[account] }; }
    bool write (const juce::String& account, const juce::String& secret) override
    {
        keys[account] = secret;
        return true;
    }

private:
    // Secrets stay in this map and go with the store, which each case creates anew, so no case
    // sees the keys of another.
    std::map<juce::String, juce::String> keys;
};

TEST (HostileAssistantSettings, UnreadableFilesAreKeptAsideAndTheDefaultsServe)
{
    // What decides is whether the file can be read as JSON within the bounds, not whether its
    // fields make sense. Wrong types and an infinite number still parse, so that file stays where
    // it is; the others are moved aside.
    const struct
    {
        const char* what;
        std::string body;
        bool setAside;
    } cases[] = {
        { "deep", "{\"provider\": \"openai\", \"model\": " + nestedJson (deep) + "}", true },
        { "deep and unclosed", "{\"provider\": " + repeated ("[", 65535), true },
        { "truncated", "{\"provider\": \"openai\", \"model\": \"gpt", true },
        { "invalid UTF-8", "\xff\xfe{\"provider\": \"\xc3(\"}", true },
        { "oversized", "{\"provider\": \"openai\", \"model\": \"" + repeated ("m", 5 * 1024 * 1024) + "\"}", true },
        { "wrong types", "{\"provider\": [\"openai\"], \"model\": {\"a\": 1}, \"openaiModel\": 5}", false },
        { "non-finite", "{\"provider\": \"openai\", \"model\": 1e999}", false },
        { "readable, with non-ASCII", "{\"provider\": \"openai\", \"model\": \"mod\xc3\xa8le \xe9\x9f\xb3 \xf0\x9f\x8e\xb8\"}", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder scratch;
        const quor::AssistantSettingsPlaces places { scratch.root.getChildFile ("global").getChildFile ("assistant.json"),
                                                     scratch.root.getChildFile ("sibling.json") };
        // The settings live one folder down, and that folder has to exist before the file can be
        // written into it.
        ASSERT_TRUE (places.settings.getParentDirectory().createDirectory());
        ASSERT_TRUE (places.settings.replaceWithData (c.body.data(), c.body.size()));
        MemoryStore store;

        // Neither legacy.json nor sibling.json is created in this test, so what the reply contains
        // can only come from the settings file or from the defaults.
        const auto reply = quor::assistantSettings (juce::var(), scratch.root.getChildFile ("legacy.json"), places, store);
        ASSERT_TRUE (reply.isObject());
        const auto aside = places.settings.getParentDirectory().findChildFiles (juce::File::findFiles, false, "assistant.json.*.invalid");
        EXPECT_EQ (aside.size(), c.setAside ? 1 : 0);
        if (c.setAside)
        {
            EXPECT_EQ (reply["provider"].toString(), "anthropic");
            // Stops here if the count is wrong, because aside[0] on the next line needs an element
            // to refer to.
            ASSERT_EQ (aside.size(), 1);
            EXPECT_EQ (aside[0].getSize(), (juce::int64) c.body.size()); // nothing lost
        }
    }
}
} // namespace
