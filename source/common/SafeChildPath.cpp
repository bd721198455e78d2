#include "common/SafeChildPath.h"

namespace kestrine
{
juce::File childInside (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || name.isEmpty() || name == "." || name == ".." || name.startsWithChar ('~')
        || name.containsChar ('/') || name.containsChar ('\\'))
        return {};

    const auto file = folder.getChildFile (name);
    if (file.getParentDirectory() != folder || file.getFileName() != name)
        return {};
    return file;
}
} // namespace kestrine
