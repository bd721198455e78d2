#include "common/AtomicJson.h"

#include "common/AtomicFile.h"
#include "common/JsonText.h"

namespace kestrine
{
bool writeAtomically (const juce::File& target, const juce::var& value)
{
    if (target == juce::File())
        return false;
    target.getParentDirectory().createDirectory(); // a failure shows as a failed write
    return replaceFileAtomically (target, formatJsonForFile (value));
}
} // namespace kestrine
