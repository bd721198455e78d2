#pragma once

// The ids of the 35 automatable parameters. The processor, the editor's relays and the page
// all name parameters through these, so they can never disagree.
namespace kestrine::ParamID
{
inline constexpr const char* hpFreq = "hp.freq";
inline constexpr const char* lpFreq = "lp.freq";
inline constexpr const char* bandMode = "band.mode";
inline constexpr const char* bandFreq = "band.freq";
inline constexpr const char* bandQ = "band.q";
inline constexpr const char* bandGain = "band.gain";
inline constexpr const char* trainer = "trainer";
inline constexpr const char* simulate = "simulate";

inline constexpr const char* listenIds[7] = { "listen.sub",  "listen.kickbass", "listen.lowmid", "listen.mid",
                                              "listen.presence", "listen.highs", "listen.air" };

inline constexpr const char* troubleIds[5] = { "trouble.100", "trouble.250", "trouble.500", "trouble.4k",
                                               "trouble.6k" };

inline constexpr const char* troubleCut = "trouble.cut";
inline constexpr const char* xoverLow = "xover.low";
inline constexpr const char* xoverHigh = "xover.high";
inline constexpr const char* xoverSlope = "xover.slope";
inline constexpr const char* gainLow = "xover.gain.low";
inline constexpr const char* gainMid = "xover.gain.mid";
inline constexpr const char* gainHigh = "xover.gain.high";
inline constexpr const char* soloLow = "xover.solo.low";
inline constexpr const char* soloMid = "xover.solo.mid";
inline constexpr const char* soloHigh = "xover.solo.high";
inline constexpr const char* polarityLeft = "polarity.left";
inline constexpr const char* polarityRight = "polarity.right";
inline constexpr const char* monitor = "monitor";
inline constexpr const char* levelMatch = "levelmatch";
inline constexpr const char* outputGain = "output.gain";

inline constexpr int count = 35;
} // namespace kestrine::ParamID
