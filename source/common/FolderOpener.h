#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace kestrine
{
// Shows a folder in the desktop's file manager. An interface so tests can stand in for the
// desktop without opening anything.
class FolderOpener
{
public:
    virtual ~FolderOpener() = default;
    // Shows the folder, or the folder holding the file; false when nothing could be started.
    virtual bool reveal (const juce::File&) = 0;
};

// The desktop's own opener. On Linux the opener program ("xdg-open") is started with the
// folder as its one argument, never through a shell, so no character of the path is ever
// read as a command. Children are reaped on later calls.
class DesktopFolderOpener final : public FolderOpener
{
public:
    explicit DesktopFolderOpener (juce::String program = "xdg-open");
    bool reveal (const juce::File&) override;

private:
    const juce::String program;
    std::vector<std::unique_ptr<juce::ChildProcess>> children;
};
} // namespace kestrine
