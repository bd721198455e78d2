/*
 * Only joins path names, so either folder may be missing on disk until a caller creates it.
 */
#include "common/ProductFolders.h"
#include "common/ProductVersion.h"

namespace kestrine
{
juce::File productFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (companyName)
        .getChildFile (productName);
}

juce::File snapshotsFolder()
{
    return productFolder().getChildFile ("snapshots");
}
}
