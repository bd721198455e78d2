// Reading a saved state's XML: the fast path for long root attributes must give exactly what
// JUCE's own reading gives.
#include "plugin/processor/StateXml.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

namespace
{
// Checks kestrine::readStateXml by giving the same wrapped bytes to it and to JUCE's reader and
// comparing the element trees. wrapText builds the blocks by hand, which allows input that JUCE's
// writer would not produce, such as odd entities, comments and broken text. Further tests cover
// refused blocks, a very long attribute that must come back unchanged, and decodeXmlText by
// itself, which either decodes a whole text or returns nothing.
juce::MemoryBlock wrapText (const juce::String& text)
{
    // JUCE's binary wrapper: magic, length, the text and a zero byte.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Lists assistantChat as the attribute for the fast path, so the other attributes and the children
// show how the rest is read.
std::unique_ptr<juce::XmlElement> readFast (const juce::MemoryBlock& block)
{
    return kestrine::readStateXml (block.getData(), (int) block.getSize(), { "assistantChat" });
}

// Used only for its static function. AudioProcessor's pure virtual methods stay undefined here, so
// no object of this type can be made.
struct JuceProcessorAccess : juce::AudioProcessor
{
    static std::unique_ptr<juce::XmlElement> read (const juce::MemoryBlock& block)
    {
        return getXmlFromBinary (block.getData(), (int) block.getSize());
    }
};

TEST (StateXml, ReadsWhatJuceReads)
{
    const char* cases[] {
        R"(<?xml version="1.0" encoding="UTF-8"?><KestrineState assistantChat="{&quot;a&quot;:&quot;&lt;b&gt; &amp; &apos;c&apos;&#13;&#10;&#9;&#x1F3B9;&quot;}" instanceName="Bass"><PARAM id="gain" value="1.5"/></KestrineState>)",
        R"(<KestrineState instanceName="A" assistantChat='single &quot;quoted&quot;'/>)",
        R"(<KestrineState assistantChat="" />)",
        R"(<KestrineState instanceName="no chat"><PARAM id="x" value="0"/></KestrineState>)",
        // Only the root's attribute is lifted; a child's of the same name is JUCE's.
        R"(<KestrineState><Child assistantChat="&lt;inner&gt;"/></KestrineState>)",
        // Entities in any letter case, as JUCE accepts them.
        R"(<KestrineState assistantChat="&AMP;&Quot;&LT;"/>)",
        // Text this reader does not decode is left to JUCE.
        R"(<KestrineState assistantChat="&nbsp; &#0; &#xZZ;" instanceName="odd"/>)",
        R"(<!-- saved --><KestrineState
             assistantChat = "spaced &amp; wrapped"   refPeer="Drums"/>)",
        "<KestrineState assistantChat=\"caf\xc3\xa9 \xe2\x99\xab\"/>",
    };
    for (const auto* text : cases)
    {
        SCOPED_TRACE (text);
        const auto block = wrapText (juce::String::fromUTF8 (text));
        const auto expected = JuceProcessorAccess::read (block);
        const auto actual = readFast (block);
        // Both results are checked before they are dereferenced. The first check also proves that
        // the case is one JUCE accepts, so two null results can't pass as agreement.
        ASSERT_NE (expected, nullptr);
        ASSERT_NE (actual, nullptr);
        // The second argument makes the comparison ignore the order of attributes, so the lifted
        // one may end up in another place.
        EXPECT_TRUE (actual->isEquivalentTo (expected.get(), true))
            << actual->toString().toStdString() << "\n"
            << expected->toString().toStdString();
    }
}

TEST (StateXml, RefusesWhatJuceRefuses)
{
    // Eight bytes have room for the magic number and the length but for no text.
    juce::MemoryBlock tooShort ("12345678", 8);
    EXPECT_EQ (readFast (tooShort), nullptr);

    auto wrongMagic = wrapText ("<KestrineState/>");
    static_cast<char*> (wrongMagic.getData())[0] ^= 1;
    EXPECT_EQ (readFast (wrongMagic), nullptr);

    EXPECT_EQ (readFast (wrapText ("not xml at all")), nullptr);
    EXPECT_EQ (kestrine::readStateXml (nullptr, 100, {}), nullptr);

    // A length field longer than the data reads what is there.
    auto cut = wrapText (R"(<KestrineState instanceName="A"/>)");
    juce::ByteOrder::littleEndianInt (cut.getData());
    // The second 32-bit word is the length field. The block has 42 bytes, so the reader must go by
    // the size it was given and not by the 100000 claimed here.
    static_cast<juce::uint32*> (cut.getData())[1] = 100000;
    const auto read = readFast (cut);
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getStringAttribute ("instanceName"), "A");
}

TEST (StateXml, ARoundTripOfALongEscapedTextKeepsEveryCharacter)
{
    // Dense in characters XML escapes: JUCE's own reader takes minutes over this much.
    const auto piece = juce::String::fromUTF8 ("{\"a\":\"<&>'\\n\r\t\xf0\x9f\x8e\xb9 \xc3\xa9\"}");
    // The piece has 19 characters, so 105264 copies give 2000016, and the cut leaves exactly
    // 2000000. Without the extra copy the text would be three characters short.
    const auto text = juce::String::repeatedString (piece, 2000000 / piece.length() + 1).substring (0, 2000000);

    juce::XmlElement state ("KestrineState");
    state.setAttribute ("instanceName", "Keys");
    state.setAttribute ("assistantChat", text);
    state.createNewChildElement ("PARAM")->setAttribute ("id", "gain");

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    const auto read = readFast (block);
    ASSERT_NE (read, nullptr);
    // A plain comparison, since EXPECT_EQ would print both long texts on a failure.
    EXPECT_TRUE (read->getStringAttribute ("assistantChat") == text);
    EXPECT_EQ (read->getStringAttribute ("instanceName"), "Keys");
    // The child after the long attribute must still be found once that attribute has been taken
    // out.
    EXPECT_EQ (read->getNumChildElements(), 1);
}

TEST (StateXml, DecodesEntitiesOrDeclines)
{
    struct Case
    {
        const char* escaped;
        // Empty when the decoder must decline, which is different from decoding to an empty
        // string.
        std::optional<const char*> decoded;
    };
    // The numeric forms spell A in decimal, then B and C in hexadecimal with either case of x. The
    // declined ones lack a semicolon, a known name or digits, or give a number that is no
    // character: 0xD800 is a surrogate, and 123456789 lies beyond the last code point, 1114111.
    const Case cases[] {
        { "plain", "plain" },
        { "&lt;&gt;&amp;&quot;&apos;", "<>&\"'" },
        { "&#65;&#x42;&#X43;", "ABC" },
        { "&#x1F3B9;", "\xf0\x9f\x8e\xb9" },
        { "a&", std::nullopt },
        { "&unknown;", std::nullopt },
        { "&#;", std::nullopt },
        { "&#xD800;", std::nullopt },
        { "&#123456789;", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.escaped);
        // The range is a start and an end pointer, with the closing zero byte left out.
        const auto result = kestrine::decodeXmlText (c.escaped, c.escaped + std::strlen (c.escaped));
        ASSERT_EQ (result.has_value(), c.decoded.has_value());
        if (c.decoded)
            EXPECT_EQ (*result, juce::String::fromUTF8 (*c.decoded));
    }
}
} // namespace
