#pragma once

#include <quor_dsp.h>
#include <array>
#include <cstddef>

namespace kestrine
{
// How a meter value reads in the readings document, which shows levels in dB and never a
// value JSON cannot hold.
enum class ReadingAs
{
    levelDb, // 20 log10, floored at -140
    finiteOrZero,
    finiteOrFloor,  // -140 when not finite
    loudness,       // LUFS, -140 when not finite
    loudnessOrZero, // LU, 0 when not finite
};

// One field of the engine's meter record and its name in each document that carries it: the
// meters frame, the debug dump's "meters" and the readings document's "meters". A document
// that does not carry a field has no name for it. The documents write the fields in the
// order of the table (the readings document by its groups, see readingsGroups).
struct MeterField
{
    const char* frameKey;
    const char* dumpKey;
    std::size_t offset;                      // in QuorMeters
    int count;                               // 1, or the length of the array
    const char* readingsGroup;               // nullptr: not in the readings document
    std::array<const char*, 3> readingsKeys; // nullptr where the group itself is the value
    ReadingAs readingAs;

    const float* in (const QuorMeters& m) const noexcept
    {
        return reinterpret_cast<const float*> (reinterpret_cast<const char*> (&m) + offset);
    }
};

#define KESTRINE_METER(member) offsetof (QuorMeters, member)

inline constexpr std::array<MeterField, 26> meterFields { {
    { "rmsL", "rmsL", KESTRINE_METER (rmsL), 1, "rmsDb", { "l" }, ReadingAs::levelDb },
    { "rmsR", "rmsR", KESTRINE_METER (rmsR), 1, "rmsDb", { "r" }, ReadingAs::levelDb },
    { "peakL", "peakL", KESTRINE_METER (peakL), 1, "peakDb", { "l" }, ReadingAs::levelDb },
    { "peakR", "peakR", KESTRINE_METER (peakR), 1, "peakDb", { "r" }, ReadingAs::levelDb },
    { "corr", "corr", KESTRINE_METER (corr), 1, "correlation", {}, ReadingAs::finiteOrZero },
    { "refActive", "refActive", KESTRINE_METER (refActive), 1, nullptr, {}, ReadingAs::finiteOrZero },
    { "refRms", "refRms", KESTRINE_METER (refRms), 1, nullptr, {}, ReadingAs::finiteOrZero },
    { "refPeak", nullptr, KESTRINE_METER (refPeak), 1, nullptr, {}, ReadingAs::finiteOrZero },
    { "refCorr", "refCorr", KESTRINE_METER (refCorr), 1, nullptr, {}, ReadingAs::finiteOrZero },
    { "refLowCorr", "refLowCorr", KESTRINE_METER (refLowCorr), 1, nullptr, {}, ReadingAs::finiteOrZero },
    { "refLowSum", "refLowSum", KESTRINE_METER (refLowSum), 1, nullptr, {}, ReadingAs::finiteOrZero },
    { "refLowBandSum", "refLowBandSum", KESTRINE_METER (refLowBandSum), 3, nullptr, {}, ReadingAs::finiteOrZero },
    { "refLowBandLevel", "refLowBandLevel", KESTRINE_METER (refLowBandLevel), 3, nullptr, {}, ReadingAs::finiteOrZero },
    { "harshCrest", "harshCrest", KESTRINE_METER (harshCrest), 2, "harsh", { "crest3k", "crest7k" }, ReadingAs::finiteOrZero },
    { "harshLevel", "harshLevel", KESTRINE_METER (harshLevel), 2, "harsh", { "level3k", "level7k" }, ReadingAs::finiteOrFloor },
    { "truePeakL", nullptr, KESTRINE_METER (truePeakL), 1, "truePeakDb", { "l" }, ReadingAs::levelDb },
    { "truePeakR", nullptr, KESTRINE_METER (truePeakR), 1, "truePeakDb", { "r" }, ReadingAs::levelDb },
    { "maxTruePeak", "truePeak", KESTRINE_METER (maxTruePeak), 1, "maxTruePeakDb", {}, ReadingAs::levelDb },
    { "clips", "clips", KESTRINE_METER (clips), 1, "clips", {}, ReadingAs::finiteOrZero },
    { "lufsM", "lufsM", KESTRINE_METER (lufsM), 1, "lufs", { "momentary" }, ReadingAs::loudness },
    { "lufsS", "lufsS", KESTRINE_METER (lufsS), 1, "lufs", { "short" }, ReadingAs::loudness },
    { "lufsI", "lufsI", KESTRINE_METER (lufsI), 1, "lufs", { "integrated" }, ReadingAs::loudness },
    { "lra", "lra", KESTRINE_METER (lra), 1, "lufs", { "range" }, ReadingAs::loudnessOrZero },
    { "maxM", nullptr, KESTRINE_METER (maxM), 1, "lufs", { "maxMomentary" }, ReadingAs::loudness },
    { "maxS", nullptr, KESTRINE_METER (maxS), 1, "lufs", { "maxShort" }, ReadingAs::loudness },
    { "matchGain", "matchGain", KESTRINE_METER (matchGain), 1, nullptr, {}, ReadingAs::finiteOrZero },
} };

#undef KESTRINE_METER

// The readings document's "meters" groups in its order; "crestDb" is worked out from the
// peaks and RMS levels rather than read from one field.
inline constexpr std::array<const char*, 9> readingsGroups { "rmsDb", "peakDb", "truePeakDb", "maxTruePeakDb", "clips",
                                                             "correlation", "crestDb", "lufs", "harsh" };
} // namespace kestrine
