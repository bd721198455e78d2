#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>

// How every native function reads the page's argument list: one request object or nothing.
namespace kestrine::request
{
// The first argument when it is a real object (not an array, not a method); otherwise an
// empty object, so a call without arguments or with a non-object acts on an empty request.
juce::var objectFrom (const juce::Array<juce::var>& arguments);

// True when the first argument is a real object.
bool hasObject (const juce::Array<juce::var>& arguments);

// A key counts as present when the object has a property of that name that is not a method;
// a key set to null is present and converts as null does (0, false, empty text).
bool has (const juce::var& object, const juce::Identifier& key);

// The page's numbers may be anything JSON carries (1e300, -1e12); they are clamped as doubles
// before the cut to an integer, so the result is always defined. Not-a-number reads as 0, text
// by its leading number, true as 1, anything without a number as 0.
int toInt (const juce::var& value) noexcept;
std::int64_t toInt64 (const juce::var& value) noexcept;
double toDouble (const juce::var& value) noexcept; // finite: not-a-number reads as 0
bool toBool (const juce::var& value) noexcept;

// The same saturating cut for a double computed here.
int saturatingInt (double value) noexcept;
std::int64_t saturatingInt64 (double value) noexcept;
} // namespace kestrine::request
