/*
 * Remembers by file name what was judged about each request, together with a mark of the file's
 * state at that time. The scan takes the mark, asks isKnownNotFor, and only on false reads the
 * file and records the outcome; keepOnly bounds the memory to the files still listed.
 */
#include "assistant/RequestMemory.h"

#include <set>
#include <sys/stat.h>

namespace kestrine::requests
{
// An unknown mark equals nothing, not even itself, so a file whose state cannot be read is never
// skipped.
bool RequestMemory::Mark::operator== (const Mark& other) const
{
    return known && other.known && size == other.size && modifiedNs == other.modifiedNs && device == other.device
           && inode == other.inode;
}

RequestMemory::Mark RequestMemory::markOf (const juce::File& file)
{
    Mark mark;
    struct stat info
    {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return mark;
    mark.known = true;
    mark.size = (std::int64_t) info.st_size;
#if defined(__APPLE__)
    mark.modifiedNs = (std::int64_t) info.st_mtimespec.tv_sec * 1000000000 + info.st_mtimespec.tv_nsec;
#else
    mark.modifiedNs = (std::int64_t) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
#endif
    mark.device = (std::uint64_t) info.st_dev;
    mark.inode = (std::uint64_t) info.st_ino;
    return mark;
}

bool RequestMemory::isKnownNotFor (const juce::File& file, const Mark& mark, const juce::String& instanceName) const
{
    const auto found = judged.find (file.getFileName());
    if (found == judged.end() || ! (found->second.mark == mark))
        return false;
    const auto& judgement = found->second;
    // With target "Bass", an instance named "bass" gets false and reads the file, while "Drums"
    // gets true and skips it.
    return ! judgement.usable || judgement.target.isEmpty() || ! judgement.target.equalsIgnoreCase (instanceName);
}

void RequestMemory::rememberUnusable (const juce::File& file, const Mark& mark)
{
    if (mark.known)
        judged[file.getFileName()] = Judgement { mark, false, {} };
}

void RequestMemory::rememberTarget (const juce::File& file, const Mark& mark, const juce::String& target)
{
    // An overlong target is stored as empty, which isKnownNotFor takes as meant for nobody.
    if (mark.known && target.isNotEmpty())
        judged[file.getFileName()] = Judgement { mark, true, target.length() <= longestTarget ? target : juce::String() };
}

void RequestMemory::keepOnly (const juce::Array<juce::File>& listed)
{
    std::set<juce::String> names;
    for (const auto& file : listed)
        names.insert (file.getFileName());
    // erase returns the following entry, so the loop must not advance again after it.
    for (auto it = judged.begin(); it != judged.end();)
        it = names.count (it->first) > 0 ? std::next (it) : judged.erase (it);
}
} // namespace kestrine::requests
