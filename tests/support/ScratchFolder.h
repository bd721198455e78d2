// A fresh, private, empty folder for one test, removed with everything in it afterwards. Made
// with mkdtemp, so tests running side by side in other processes never share one.
#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>
#include <string>

namespace testsupport
{
class ScratchFolder
{
public:
    explicit ScratchFolder (const char* prefix = "kestrine-test")
        : root (make (prefix))
    {
    }

    ~ScratchFolder() { root.deleteRecursively(); }

    const juce::File root;

private:
    static juce::File make (const char* prefix)
    {
        auto pattern = (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + "/" + prefix + "-XXXXXX").toStdString();
        if (mkdtemp (pattern.data()) == nullptr)
            return {};
        return juce::File (juce::String (pattern));
    }
};
} // namespace testsupport
