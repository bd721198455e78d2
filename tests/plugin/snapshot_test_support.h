// Helpers shared by the snapshot tests: a scratch folder and the independent Python reader
// (check_snapshot_file.py beside this file), run with an exact argument list and no shell.
#pragma once

#include "../support/ScratchFolder.h"
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace snapshot_test
{
inline juce::File checkerScript()
{
    return juce::File (__FILE__).getSiblingFile ("check_snapshot_file.py");
}

struct PythonAnswer
{
    int exitCode = -1;
    juce::var value; // the parsed JSON the script printed
    juce::String text;
};

inline PythonAnswer runChecker (const juce::String& mode, const juce::File& file)
{
    PythonAnswer answer;
    juce::ChildProcess process;

    if (! process.start (juce::StringArray { "python3", checkerScript().getFullPathName(), mode, file.getFullPathName() },
                         juce::ChildProcess::wantStdOut))
        return answer;

    answer.text = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    answer.exitCode = static_cast<int> (process.getExitCode());
    answer.value = juce::JSON::parse (answer.text);
    return answer;
}

inline std::uint32_t bitsOf (float value)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

inline std::uint64_t bitsOf (double value)
{
    std::uint64_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

// Bit patterns as the script prints them: lower-case hexadecimal, zero-padded.
inline juce::String hexBits (float value)
{
    return juce::String::toHexString (static_cast<juce::int64> (bitsOf (value))).paddedLeft ('0', 8);
}

inline juce::String hexBits (double value)
{
    return juce::String::toHexString (static_cast<juce::int64> (bitsOf (value))).paddedLeft ('0', 16);
}

inline juce::StringArray hexBits (const std::vector<float>& values)
{
    juce::StringArray out;
    for (auto v : values)
        out.add (hexBits (v));
    return out;
}

inline juce::StringArray textsOf (const juce::var& array)
{
    juce::StringArray out;
    if (auto* items = array.getArray())
        for (const auto& item : *items)
            out.add (item.toString());
    return out;
}

// A fresh, private, empty folder, removed with everything in it when the test ends.
class ScratchFolder : public testsupport::ScratchFolder
{
public:
    ScratchFolder() : testsupport::ScratchFolder ("kestrine-snapshot-test") {}
};
}
