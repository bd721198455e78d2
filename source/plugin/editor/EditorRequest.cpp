#include "plugin/editor/EditorRequest.h"

#include <cmath>
#include <limits>

namespace kestrine::request
{
namespace
{
bool isRealObject (const juce::var& value)
{
    return value.isObject() && ! value.isArray() && value.getDynamicObject() != nullptr;
}

template <typename Int>
Int saturating (double value) noexcept
{
    // Not-a-number fails both comparisons below and would reach the cast, which is undefined for
    // it.
    if (std::isnan (value))
        return 0;

    // The minimum is a power of two and exact as a double. The 64-bit maximum is not: it rounds up
    // to 2^63, so the upper limit steps back to the next double, 2^63 - 1024, and anything from
    // there on returns the maximum.
    constexpr auto lowest = static_cast<double> (std::numeric_limits<Int>::min());
    // The largest double below 2^63 (or 2^31 exactly representable) keeps the cast defined.
    const auto highest = std::nextafter (static_cast<double> (std::numeric_limits<Int>::max()) + 1.0, 0.0);

    if (value <= lowest)
        return std::numeric_limits<Int>::min();
    if (value >= highest)
        return std::numeric_limits<Int>::max();
    return static_cast<Int> (value); // truncation toward zero
}
} // namespace

bool hasObject (const juce::Array<juce::var>& arguments)
{
    return ! arguments.isEmpty() && isRealObject (arguments.getReference (0));
}

juce::var objectFrom (const juce::Array<juce::var>& arguments)
{
    if (hasObject (arguments))
        return arguments.getReference (0);
    return juce::var (new juce::DynamicObject());
}

bool has (const juce::var& object, const juce::Identifier& key)
{
    auto* dynamic = isRealObject (object) ? object.getDynamicObject() : nullptr;
    return dynamic != nullptr && dynamic->hasProperty (key) && ! dynamic->getProperty (key).isMethod();
}

double toDouble (const juce::var& value) noexcept
{
    if (value.isVoid() || value.isUndefined() || value.isObject() || value.isMethod() || value.isBinaryData())
        return 0.0;

    const auto number = static_cast<double> (value);
    return std::isnan (number) ? 0.0 : number;
}

int saturatingInt (double value) noexcept { return saturating<int> (value); }
std::int64_t saturatingInt64 (double value) noexcept { return saturating<std::int64_t> (value); }

int toInt (const juce::var& value) noexcept { return saturatingInt (toDouble (value)); }
std::int64_t toInt64 (const juce::var& value) noexcept { return saturatingInt64 (toDouble (value)); }

bool toBool (const juce::var& value) noexcept
{
    return static_cast<bool> (value);
}
} // namespace kestrine::request
