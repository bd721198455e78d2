/*
 * Looks up parameter ids in parameterTable during compilation, so that an id is spelled only in
 * its table row and a changed one reaches the users of these constants by recompiling. Each
 * constant passes an engine parameter index to forEngine and keeps the id pointer of the matching
 * row.
 */
#pragma once

#include "plugin/processor/ParameterTable.h"

// Names for the ids of the parameter table, for code that means one parameter. Each is found
// in the table by the engine parameter it drives, when the program is compiled: a name whose
// row is missing does not compile.
namespace kestrine::ParamID
{
constexpr const char* forEngine (std::uint32_t engineIndex)
{
    // The first match wins, so if two rows drove the same engine parameter, the later one could
    // not be reached through these names.
    for (const auto& row : parameterTable)
        if (row.engineIndex == engineIndex)
            return row.id;
    // A throw cannot be evaluated at compile time, so reaching it while initialising a constexpr
    // name stops the build. A call made at run time would throw instead.
    throw "no parameter drives this engine parameter";
}

inline constexpr const char* hpFreq = forEngine (QUOR_PARAM_HP_FREQ);
inline constexpr const char* lpFreq = forEngine (QUOR_PARAM_LP_FREQ);
inline constexpr const char* bandMode = forEngine (QUOR_PARAM_BAND_MODE);
inline constexpr const char* bandFreq = forEngine (QUOR_PARAM_BAND_FREQ);
inline constexpr const char* bandQ = forEngine (QUOR_PARAM_BAND_Q);
inline constexpr const char* bandGain = forEngine (QUOR_PARAM_BAND_GAIN);
inline constexpr const char* trainer = forEngine (QUOR_PARAM_TRAINER);
inline constexpr const char* simulate = forEngine (QUOR_PARAM_SIMULATE);

// Relies on the engine numbering these parameters consecutively: entry 3 is the row for
// QUOR_PARAM_LISTEN_FIRST + 3. The order here is therefore the engine's, whatever the order of the
// table rows.
inline constexpr const char* listenIds[7] = {
    forEngine (QUOR_PARAM_LISTEN_FIRST + 0),
    forEngine (QUOR_PARAM_LISTEN_FIRST + 1),
    forEngine (QUOR_PARAM_LISTEN_FIRST + 2),
    forEngine (QUOR_PARAM_LISTEN_FIRST + 3),
    forEngine (QUOR_PARAM_LISTEN_FIRST + 4),
    forEngine (QUOR_PARAM_LISTEN_FIRST + 5),
    forEngine (QUOR_PARAM_LISTEN_FIRST + 6),
};

// Built on consecutive numbers too. A number without a row fails to compile, but one that belongs
// to another parameter would silently give that parameter's id.
inline constexpr const char* troubleIds[5] = {
    forEngine (QUOR_PARAM_TROUBLE_FIRST + 0),
    forEngine (QUOR_PARAM_TROUBLE_FIRST + 1),
    forEngine (QUOR_PARAM_TROUBLE_FIRST + 2),
    forEngine (QUOR_PARAM_TROUBLE_FIRST + 3),
    forEngine (QUOR_PARAM_TROUBLE_FIRST + 4),
};

inline constexpr const char* troubleCut = forEngine (QUOR_PARAM_TROUBLE_CUT);
inline constexpr const char* xoverLow = forEngine (QUOR_PARAM_XOVER_LOW);
inline constexpr const char* xoverHigh = forEngine (QUOR_PARAM_XOVER_HIGH);
inline constexpr const char* xoverSlope = forEngine (QUOR_PARAM_XOVER_SLOPE);
inline constexpr const char* gainLow = forEngine (QUOR_PARAM_XOVER_GAIN_LOW);
inline constexpr const char* gainMid = forEngine (QUOR_PARAM_XOVER_GAIN_MID);
inline constexpr const char* gainHigh = forEngine (QUOR_PARAM_XOVER_GAIN_HIGH);
inline constexpr const char* soloLow = forEngine (QUOR_PARAM_XOVER_SOLO_LOW);
inline constexpr const char* soloMid = forEngine (QUOR_PARAM_XOVER_SOLO_MID);
inline constexpr const char* soloHigh = forEngine (QUOR_PARAM_XOVER_SOLO_HIGH);
inline constexpr const char* polarityLeft = forEngine (QUOR_PARAM_POLARITY_LEFT);
inline constexpr const char* polarityRight = forEngine (QUOR_PARAM_POLARITY_RIGHT);
inline constexpr const char* monitor = forEngine (QUOR_PARAM_MONITOR);
inline constexpr const char* levelMatch = forEngine (QUOR_PARAM_LEVEL_MATCH);
inline constexpr const char* outputGain = forEngine (QUOR_PARAM_OUTPUT_GAIN);

// Counts the table's rows, not the names above, so a row without a name here is included.
inline constexpr int count = (int) parameterTable.size();
} // namespace kestrine::ParamID
