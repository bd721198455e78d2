/*
 * Names each instance's readings file after its process and reads the process id back out of such
 * names, so that files left behind by ended processes can be deleted. instanceIdFor() and
 * processIdOfFile() have to agree on the format: a name that does not parse gives 0, and its file
 * is kept.
 */
#include "assistant/ReadingsFiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>

namespace kestrine::readings
{
namespace
{
// A number as the publisher writes it: decimal digits without leading zeros, within int.
bool readNumber (const juce::String& text, int& value)
{
    // Ten digits at most, so the 64-bit read cannot overflow.
    if (text.isEmpty() || text.length() > 10 || ! text.containsOnly ("0123456789"))
        return false;
    const auto number = text.getLargeIntValue();
    if (number > INT_MAX || juce::String (number) != text)
        return false;
    value = (int) number;
    return true;
}
} // namespace

juce::String instanceIdFor (int processId, int registryId)
{
    // Shared by the whole process, so instances without a registry id still get different names:
    // "4321-0-1", then "4321-0-2".
    static std::atomic<int> slotless { 0 };

    const auto prefix = juce::String (processId) + "-";
    if (registryId > 0)
        return prefix + juce::String (registryId);
    return prefix + "0-" + juce::String (++slotless);
}

int processIdOfFile (const juce::String& fileName)
{
    if (! fileName.endsWith (".json"))
        return 0;

    juce::StringArray parts;
    parts.addTokens (fileName.dropLastCharacters (5), "-", {});

    int pid = 0, id = 0, number = 0;
    // Accepts "4321-7.json" and "4321-0-2.json".
    const auto fits = (parts.size() == 2 && readNumber (parts[0], pid) && readNumber (parts[1], id))
                      || (parts.size() == 3 && readNumber (parts[0], pid) && parts[1] == "0"
                          && readNumber (parts[2], number) && number > 0);
    return fits && pid > 0 ? pid : 0;
}

bool processHasEnded (int processId)
{
    // Never 0 or below: kill would then reach a whole process group.
    return processId > 0 && ::kill ((pid_t) processId, 0) != 0 && errno == ESRCH;
}

void removeFilesOfEndedProcesses (const juce::File& liveFolder)
{
    for (const auto& file : liveFolder.findChildFiles (juce::File::findFiles, false, "*.json"))
        if (processHasEnded (processIdOfFile (file.getFileName())))
            file.deleteFile();
}
} // namespace kestrine::readings
