#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <optional>

namespace kestrine
{
// Reads the XML of a saved plug-in state from JUCE's binary wrapper (magic, length, text).
//
// JUCE's own parser grows an attribute's text one entity at a time with an exact-size copy, so
// a long text full of escaped characters (a chat transcript of a few megabytes) takes minutes
// to read. The root element's attributes named in longAttributes are therefore lifted out of
// the text and decoded here in one pass before JUCE parses what is left; the element that comes
// back is the same as JUCE's own reading would give. Nothing comes back for a text whose
// elements nest deeper than outside::maxNesting: JUCE's reader recurses once per level.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes,
                                                const juce::StringArray& longAttributes);

// Decodes an attribute's escaped UTF-8 text: the five named entities and numeric ones. Nothing
// when the text holds anything else after an ampersand (JUCE then reads it, errors and all).
std::optional<juce::String> decodeXmlText (const char* begin, const char* end);
} // namespace kestrine
