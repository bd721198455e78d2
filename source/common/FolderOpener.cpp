#include "common/FolderOpener.h"

#include <algorithm>

namespace kestrine
{
DesktopFolderOpener::DesktopFolderOpener (juce::String programToRun) : program (std::move (programToRun))
{
}

bool DesktopFolderOpener::reveal (const juce::File& target)
{
    const auto folder = target.isDirectory() ? target : target.getParentDirectory();
    if (! folder.isDirectory())
        return false;

#if JUCE_MAC
    juce::ignoreUnused (program);
    target.revealToUser(); // the Finder, through the workspace: no shell involved
    return true;
#else
    // Finished openers are collected here so none lingers as a zombie.
    children.erase (std::remove_if (children.begin(), children.end(), [] (const auto& c)
                                    { return ! c->isRunning(); }),
                    children.end());

    auto child = std::make_unique<juce::ChildProcess>();
    // No output streams: the opener writes to /dev/null instead of a pipe nobody reads.
    if (! child->start (juce::StringArray { program, folder.getFullPathName() }, 0))
        return false;
    children.push_back (std::move (child));
    return true;
#endif
}
} // namespace kestrine
