#include "common/SetAside.h"

#include <cstdio>
#include <sys/stat.h>

namespace kestrine
{
namespace
{
bool somethingAt (const juce::File& file)
{
    struct stat info
    {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}
} // namespace

juce::File setAsideBeside (const juce::File& file)
{
    if (file == juce::File() || ! somethingAt (file))
        return {};

    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto aside = file.getSiblingFile (file.getFileName() + "." + stamp + ".invalid");
    for (int n = 2; somethingAt (aside); ++n)
        aside = file.getSiblingFile (file.getFileName() + "." + stamp + "-" + juce::String (n) + ".invalid");

    // A plain rename: juce::File::moveFileTo would copy when the rename fails, and copying a
    // pipe waits for a writer.
    if (std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        return {};
    return aside;
}
} // namespace kestrine
