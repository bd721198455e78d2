/*
 * Checks how a scope settings object takes values from an argument array and reports them back,
 * and how the request helpers convert and look up such values. Scope values are wrapped in an
 * object and an array, passed to apply, then read through load or through the reply of describe,
 * which also takes a sample rate. Expected values sit in tables, and table rows get a fresh
 * settings object, so no row depends on the one before. The request tests call the helpers
 * directly, so a failure there points at conversion or lookup and not at clamping.
 */
#include "plugin/editor/EditorRequest.h"
#include "plugin/editor/ScopeSettings.h"
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace
{
juce::var objectWith (const char* key, const juce::var& value)
{
    // The object is reference counted and the var built below takes hold of it, so nothing here
    // deletes it.
    auto* o = new juce::DynamicObject();
    o->setProperty (key, value);
    return juce::var (o);
}

juce::Array<juce::var> args (const juce::var& first)
{
    return { first };
}

// One row sends a single key. The result is kept as a double, which holds the int and bool
// settings exactly, so one comparison serves all five.
struct ClampCase
{
    const char* key;
    juce::var sent;
    double stored;
};

double storedValue (const kestrine::ScopeValues& v, const juce::String& key)
{
    if (key == "windowMs") return v.windowMs;
    if (key == "windowBeats") return v.windowBeats;
    if (key == "windowBars") return v.windowBars;
    if (key == "anchorBeat") return v.anchorBeat;
    // Whatever is not matched above reads as trigger, so a new setting needs its own line before
    // this one.
    return v.trigger ? 1.0 : 0.0;
}

TEST (ScopeSettings, EachKeyIsConvertedAndClamped)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Integer settings drop their fraction toward zero (12.9 gives 12, 3.7 gives 3), while
    // windowBars and windowBeats keep theirs. The limits are 5 to 5000 for windowMs, 1 to 16 for
    // anchorBeat, 0 to 16 for windowBars and 0 to 64 for windowBeats. NaN ends at the lower limit.
    const ClampCase cases[] = {
        { "windowMs", 2, 5 },
        { "windowMs", 9000, 5000 },
        { "windowMs", "250", 250 },
        { "windowMs", 12.9, 12 },
        { "windowMs", -12.9, 5 },
        { "windowMs", juce::var(), 5 }, // null is present and reads as 0
        { "windowMs", 1e12, 5000 },
        { "windowMs", 1e300, 5000 },
        { "windowMs", -1e300, 5 },
        { "windowMs", std::nan (""), 5 },
        { "windowMs", (juce::int64) 1 << 40, 5000 },
        { "windowMs", "40 ms", 40 },
        { "anchorBeat", 0, 1 },
        { "anchorBeat", 40, 16 },
        { "anchorBeat", 3.7, 3 },
        { "anchorBeat", 1e300, 16 },
        { "windowBars", -3, 0 },
        { "windowBars", 2.5, 2.5 },
        { "windowBars", 99, 16 },
        { "windowBars", inf, 16 },
        { "windowBeats", 100, 64 },
        { "windowBeats", 0.75, 0.75 },
        { "windowBeats", -inf, 0 },
        { "windowBeats", std::nan (""), 0 },
        { "trigger", false, 0 },
        { "trigger", 0, 0 },
        { "trigger", juce::var(), 0 },
    };

    for (const auto& c : cases)
    {
        kestrine::ScopeSettings settings;
        // trigger keeps its default of true in this copy, so the rows that send it must turn it
        // off to pass.
        auto before = settings.load();
        before.windowMs = 77; // away from every clamp so a change shows
        before.anchorBeat = 2;
        before.windowBars = 1;
        before.windowBeats = 3;
        settings.store (before);

        settings.apply (args (objectWith (c.key, c.sent)));
        const auto after = settings.load();
        EXPECT_DOUBLE_EQ (storedValue (after, c.key), c.stored) << c.key << " = " << c.sent.toString();

        // Only the key sent changes.
        for (const char* other : { "windowMs", "trigger", "windowBeats", "windowBars", "anchorBeat" })
        {
            // The juce::String makes this a comparison of text; two plain char pointers would be
            // compared by address.
            if (juce::String (other) != c.key)
            {
                EXPECT_DOUBLE_EQ (storedValue (after, other), storedValue (before, other)) << c.key << " touched " << other;
            }
        }
    }
}

TEST (ScopeSettings, RequestsThatAreNotObjectsChangeNothing)
{
    juce::Array<juce::var> array;
    array.add (objectWith ("windowMs", 20));
    auto* withMethod = new juce::DynamicObject();
    // setMethod files the function among the object's properties, so a lookup by name alone would
    // find it.
    withMethod->setMethod ("windowMs", [] (const juce::var::NativeFunctionArgs&)
                           { return juce::var (20); });

    const juce::Array<juce::var> requests[] = {
        {},                                           // no argument
        args (juce::var (new juce::DynamicObject())), // empty object
        args (juce::var (array)),                     // an array holding an object
        args ("windowMs=20"),
        args (20),
        args (juce::var()),
        args (juce::var (withMethod)), // a method is not a value
    };

    for (const auto& request : requests)
    {
        kestrine::ScopeSettings settings;
        settings.apply (request);
        const auto v = settings.load();
        // These are the defaults of a fresh object, so matching them shows that the request wrote
        // nothing.
        EXPECT_EQ (v.windowMs, 100);
        EXPECT_TRUE (v.trigger);
        EXPECT_EQ (v.windowBeats, 0.0);
        EXPECT_EQ (v.windowBars, 0.0);
        EXPECT_EQ (v.anchorBeat, 1);

        // The reply still describes what is in force.
        const auto reply = settings.describe (48000.0);
        EXPECT_EQ ((int) reply["windowMs"], 100);
    }
}

TEST (ScopeSettings, TheReplyListsTheValuesInForceInOrder)
{
    kestrine::ScopeSettings settings;
    auto* request = new juce::DynamicObject();
    request->setProperty ("windowMs", 250);
    request->setProperty ("trigger", false);
    request->setProperty ("windowBeats", 2.5);
    request->setProperty ("windowBars", 1);
    request->setProperty ("anchorBeat", 3);
    settings.apply (args (juce::var (request)));

    const auto reply = settings.describe (48000.0);
    auto* object = reply.getDynamicObject();
    // Stops the test here, because the next line dereferences the pointer.
    ASSERT_NE (object, nullptr);
    const auto& props = object->getProperties();
    // JUCE keeps properties in the order they were set, so the order in which describe adds them
    // is the order in the JSON text checked below.
    const char* expectedKeys[] = { "windowMs", "trigger", "windowBeats", "windowBars", "anchorBeat", "maxWindowMs" };
    ASSERT_EQ (props.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (props.getName (i).toString(), expectedKeys[i]);

    EXPECT_TRUE (reply["windowMs"].isInt());
    EXPECT_EQ ((int) reply["windowMs"], 250);
    EXPECT_TRUE (reply["trigger"].isBool());
    EXPECT_FALSE ((bool) reply["trigger"]);
    EXPECT_DOUBLE_EQ ((double) reply["windowBeats"], 2.5);
    EXPECT_DOUBLE_EQ ((double) reply["windowBars"], 1.0);
    EXPECT_EQ ((int) reply["anchorBeat"], 3);
    // windowBars was sent as the integer 1 but is stored as a double, so it is written as 1.0.
    // windowMs and anchorBeat stay integers and have no decimal point.
    EXPECT_EQ (juce::JSON::toString (reply, true),
               R"({"windowMs": 250, "trigger": false, "windowBeats": 2.5, "windowBars": 1.0, "anchorBeat": 3, "maxWindowMs": 5461})");
}

TEST (ScopeSettings, LongestWindowAtEachRate)
{
    // The results are 262144000 divided by the rate, with the fraction dropped: at 48000 that is
    // 5461.33, so 5461. Rates below 1, and NaN, give the same answer as a rate of 1, which avoids
    // dividing by zero.
    const std::pair<double, int> cases[] = {
        { 48000.0, 5461 },
        { 44100.0, 5944 },
        { 96000.0, 2730 },
        { 192000.0, 1365 },
        { 0.5, 262144000 },
        { 0.0, 262144000 },
        { std::nan (""), 262144000 },
    };
    for (const auto& [rate, ms] : cases)
    {
        EXPECT_EQ (kestrine::maxWindowMs (rate), ms) << rate;
        kestrine::ScopeSettings settings;
        EXPECT_EQ ((int) settings.describe (rate)["maxWindowMs"], ms) << rate;
    }
}

TEST (EditorRequest, SaturatingIntegerConversion)
{
    using kestrine::request::toInt;
    const double inf = std::numeric_limits<double>::infinity();
    // Values outside the int range stop at its ends instead of wrapping: 5000000000 cut to its low
    // 32 bits would be 705032704. Text is read as a number first, and text without one, null and
    // arrays give 0.
    const std::pair<juce::var, int> cases[] = {
        { 12.9, 12 },
        { -12.9, -12 },
        { 1e12, INT_MAX },
        { -1e12, INT_MIN },
        { 1e300, INT_MAX },
        { inf, INT_MAX },
        { -inf, INT_MIN },
        { std::nan (""), 0 },
        { "250", 250 },
        { "12.9", 12 },
        { "abc", 0 },
        { juce::var(), 0 },
        { true, 1 },
        { false, 0 },
        { (juce::int64) 5000000000, INT_MAX },
        { juce::var (juce::Array<juce::var> { 3 }), 0 },
        { 2147483647.0, INT_MAX },
        { 2147483647.9, INT_MAX },
        { -2147483648.0, INT_MIN },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ (toInt (value), expected) << value.toString();

    // Casting a double this large straight to a 64-bit integer is undefined behaviour, so the
    // limit has to be applied before the cast.
    EXPECT_EQ (kestrine::request::saturatingInt64 (1e30), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ (kestrine::request::saturatingInt64 (4294967296.0), 4294967296LL);
}

TEST (EditorRequest, OnlyARealObjectIsARequest)
{
    using namespace kestrine::request;
    auto* object = new juce::DynamicObject();
    object->setProperty ("a", juce::var());
    object->setMethod ("m", [] (const juce::var::NativeFunctionArgs&)
                       { return juce::var(); });
    // This var keeps the object alive, so the raw pointer can still be compared at the end of the
    // test.
    const juce::var request (object);

    EXPECT_TRUE (hasObject ({ request }));
    EXPECT_TRUE (hasObject ({ request, 3 }));
    EXPECT_FALSE (hasObject ({}));
    EXPECT_FALSE (hasObject ({ juce::var (juce::Array<juce::var>()) }));
    EXPECT_FALSE (hasObject ({ 3, request })); // only the first argument counts

    EXPECT_TRUE (has (request, "a"));  // present with null
    EXPECT_FALSE (has (request, "m")); // a method is not a key
    EXPECT_FALSE (has (request, "b"));
    EXPECT_FALSE (has (juce::var (juce::Array<juce::var> { 1 }), "0"));

    // Without a usable argument the caller still gets an empty object, so it can look up keys
    // without testing for null.
    EXPECT_TRUE (objectFrom ({}).getDynamicObject() != nullptr);
    EXPECT_EQ (objectFrom ({}).getDynamicObject()->getProperties().size(), 0);
    // Comparing addresses shows that the caller's own object comes back and not a copy.
    EXPECT_EQ (objectFrom ({ request }).getDynamicObject(), object);
}
} // namespace
