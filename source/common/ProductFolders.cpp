#include "common/ProductFolders.h"

namespace kestrine
{
juce::File productFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Quorvell")
        .getChildFile ("Kestrine");
}

juce::File snapshotsFolder()
{
    return productFolder().getChildFile ("snapshots");
}
}
