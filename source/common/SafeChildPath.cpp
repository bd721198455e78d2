#include "common/SafeChildPath.h"

namespace kestrine
{
juce::File childInside (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || name.isEmpty() || name == "." || name == ".." || name.containsChar ('/')
        || name.containsChar ('\\'))
        return {};

    // Joined by hand: getChildFile would read a name beginning with "~" as a path from a home
    // folder. The folder's full path is absolute, so the joined path never begins with "~".
    const juce::File file (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
    if (file.getParentDirectory() != folder || file.getFileName() != name)
        return {};
    return file;
}
} // namespace kestrine
