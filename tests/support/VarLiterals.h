// Writing and reading the vars the editor's functions take and give: an object from key and
// value pairs, and compact JSON text to compare with.
#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace testsupport
{
inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : keys)
        o->setProperty (key, value);
    return juce::var (o);
}

inline std::string json (const juce::var& v)
{
    return juce::JSON::toString (v, true).toStdString();
}
} // namespace testsupport
