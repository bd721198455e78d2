#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <vector>

// Find my track without Live or the editor: which Live tracks carry an instance, their levels
// sampled beside this instance's own, and the verdict. The Live feature feeds it from the
// bridge's answers and the tick.
namespace kestrine::trackmatch
{
inline constexpr std::uint32_t runLimitMs = 6000;
inline constexpr std::uint32_t pollIntervalMs = 100;
inline constexpr int pollTimeoutMs = 1500;
inline constexpr size_t maxSamples = 40;
inline constexpr size_t minSamples = 8;
inline constexpr float minSelfSwing = 0.001f;

namespace text
{
inline constexpr const char* alreadyLooking = "Already looking.";
inline constexpr const char* noCandidate = "No track in Live has Kestrine on it yet.";
inline constexpr const char* stoppedAnswering = "Live stopped answering while I was listening.";
inline constexpr const char* nothingPlaying =
    "Nothing is playing through this instance. Start Live's transport and try again.";
}

struct Candidate
{
    int index = 0; // Live track index; -1 for the master track
    juce::String name;
};

// The tracks of a "get_tracks" result that carry an instance, tracks first, then the master.
std::vector<Candidate> candidatesIn (const juce::var& tracksResult);

// A candidate's level in a "get_all_meters" result; a missing or null level counts as 0.
float levelIn (const juce::var& metersResult, int trackIndex);

// Ranks from 0 in ascending order; equal values share the average of the ranks they span, so a
// constant series has no order at all.
std::vector<double> averageRanks (const std::vector<float>& values);

// Pearson correlation of the two series' ranks over their common length; 0 when either has no
// spread or fewer than four values are shared.
double rankCorrelation (const std::vector<float>& a, const std::vector<float>& b);

// The answer when only one track carries an instance: nothing to compare, so it is the one.
juce::var singleCandidateReply (const Candidate&);

// The levels of one run, and its verdict.
struct Run
{
    std::vector<Candidate> candidates;
    std::vector<float> selfLevels;
    std::vector<std::vector<float>> samples; // one series per candidate

    explicit Run (std::vector<Candidate> c) : candidates (std::move (c)), samples (candidates.size()) {}

    void add (float selfLevel, const juce::var& metersResult);
    juce::var verdict() const;
};

juce::var failure (const juce::String& error);
} // namespace kestrine::trackmatch
