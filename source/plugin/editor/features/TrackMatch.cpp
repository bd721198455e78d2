/*
 * Finds the track whose level moves together with this instance's own. candidatesIn picks the
 * tracks to compare, Run::add appends one level per candidate for each meter answer, and
 * Run::verdict ranks the candidates by correlation. Ranks are compared instead of the levels
 * themselves, so a gain or any other rising curve between the two signals does not lower the
 * score. Odd or missing values from the bridge are read as 0, which keeps the series equally long
 * and free of NaN.
 */
#include "plugin/editor/features/TrackMatch.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kestrine::trackmatch
{
namespace
{
// One marked device is enough. A track without a device array, or with entries that are no
// objects, counts as not carrying one.
bool carriesInstance (const juce::var& track)
{
    if (const auto* devices = track["devices"].getArray())
        for (const auto& device : *devices)
            if (device.isObject() && (bool) device["kestrine"])
                return true;
    return false;
}

// Strings, void and objects become 0 instead of being parsed, and so do NaN and infinity; a NaN
// would break the ordering that averageRanks sorts by.
double number (const juce::var& value)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()))
        return 0.0;
    const auto v = (double) value;
    return std::isfinite (v) ? v : 0.0;
}
} // namespace

std::vector<Candidate> candidatesIn (const juce::var& tracksResult)
{
    std::vector<Candidate> found;
    auto consider = [&found] (const juce::var& track, int index)
    {
        if (track.getDynamicObject() != nullptr && ! track.isArray() && carriesInstance (track))
            found.push_back ({ index, track["name"].toString() });
    };

    if (const auto* tracks = tracksResult["tracks"].getArray())
        for (const auto& track : *tracks)
            consider (track, (int) track["index"]);
    // The index -1 is what levelIn takes as the sign to read the master's level.
    consider (tracksResult["master"], -1);
    return found;
}

float levelIn (const juce::var& metersResult, int trackIndex)
{
    if (trackIndex < 0)
        return (float) number (metersResult["master"]);

    const auto* tracks = metersResult["tracks"].getArray();
    // The index is used as a position in the meters' track list, so that list has to run in index
    // order. A track past its end reads as silent.
    if (tracks == nullptr || trackIndex >= tracks->size())
        return 0.0f;
    return (float) number (tracks->getReference (trackIndex)["level"]);
}

// For 0.2, 0.5, 0.2 the sorted order is 0, 2, 1; the two equal values span ranks 0 and 1 and get
// 0.5 each, and the result is 0.5, 2, 0.5.
std::vector<double> averageRanks (const std::vector<float>& values)
{
    std::vector<size_t> order (values.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b)
                      { return values[a] < values[b]; });

    std::vector<double> ranks (values.size());
    for (size_t first = 0; first < order.size();)
    {
        auto last = first;
        // The values are sorted, so "not less" here means equal to the first of the group.
        while (last + 1 < order.size() && ! (values[order[first]] < values[order[last + 1]]))
            ++last;
        const auto shared = 0.5 * (double) (first + last);
        for (auto i = first; i <= last; ++i)
            ranks[order[i]] = shared;
        first = last + 1;
    }
    return ranks;
}

double rankCorrelation (const std::vector<float>& a, const std::vector<float>& b)
{
    // Both series are cut to the shorter length before ranking, since ranks from different lengths
    // would not be comparable.
    const auto m = std::min (a.size(), b.size());
    if (m < 4)
        return 0.0;

    const auto s = averageRanks ({ a.begin(), a.begin() + (std::ptrdiff_t) m });
    const auto c = averageRanks ({ b.begin(), b.begin() + (std::ptrdiff_t) m });
    const auto meanS = std::accumulate (s.begin(), s.end(), 0.0) / (double) m;
    const auto meanC = std::accumulate (c.begin(), c.end(), 0.0) / (double) m;

    double sxx = 0, syy = 0, sxy = 0;
    for (size_t i = 0; i < m; ++i)
    {
        sxx += (s[i] - meanS) * (s[i] - meanS);
        syy += (c[i] - meanC) * (c[i] - meanC);
        sxy += (s[i] - meanS) * (c[i] - meanC);
    }
    // A constant series gives each value the same rank and so a sum of zero; the check avoids
    // dividing by it.
    return sxx > 1e-9 && syy > 1e-9 ? sxy / std::sqrt (sxx * syy) : 0.0;
}

juce::var failure (const juce::String& error)
{
    auto* out = new juce::DynamicObject();
    out->setProperty ("ok", false);
    out->setProperty ("error", error);
    return juce::var (out);
}

// The score of 1.0 and the 0 samples are fixed values: no level was compared.
juce::var singleCandidateReply (const Candidate& only)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("name", only.name);
    entry->setProperty ("score", 1.0);

    auto* out = new juce::DynamicObject();
    out->setProperty ("ok", true);
    out->setProperty ("best", only.name);
    out->setProperty ("confident", true);
    out->setProperty ("samples", 0);
    out->setProperty ("candidates", juce::Array<juce::var> { juce::var (entry) });
    return juce::var (out);
}

// Each call lengthens selfLevels and each candidate's series by one, so the same position in all
// of them belongs to the same moment.
void Run::add (float selfLevel, const juce::var& metersResult)
{
    selfLevels.push_back (selfLevel);
    for (size_t i = 0; i < candidates.size(); ++i)
        samples[i].push_back (levelIn (metersResult, candidates[i].index));
}

// Needs at least one candidate, because the front of the scored list is read without a check. The
// sample count is tested before the swing, which also makes the minimum and maximum valid to
// dereference.
juce::var Run::verdict() const
{
    const auto n = selfLevels.size();
    if (n < minSamples)
        return failure (text::stoppedAnswering);

    const auto [low, high] = std::minmax_element (selfLevels.begin(), selfLevels.end());
    if (*high - *low < minSelfSwing)
        return failure (text::nothingPlaying);

    struct Scored
    {
        double score;
        size_t candidate;
    };
    std::vector<Scored> scored;
    for (size_t i = 0; i < candidates.size(); ++i)
        scored.push_back ({ rankCorrelation (selfLevels, samples[i]), i });
    // Equal scores keep the order Live lists the tracks in.
    std::stable_sort (scored.begin(), scored.end(), [] (const Scored& a, const Scored& b)
                      { return a.score > b.score; });

    const auto best = scored.front().score;
    // With a single candidate the runner-up counts as -1, the lowest possible correlation, so only
    // the 0.5 limit decides.
    const auto second = scored.size() > 1 ? scored[1].score : -1.0;

    juce::Array<juce::var> list;
    for (const auto& s : scored)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", candidates[s.candidate].name);
        entry->setProperty ("index", candidates[s.candidate].index);
        entry->setProperty ("score", s.score);
        list.add (juce::var (entry));
    }

    auto* out = new juce::DynamicObject();
    out->setProperty ("ok", true);
    out->setProperty ("best", candidates[scored.front().candidate].name);
    // Scores of 0.8 and 0.6 are confident; 0.8 and 0.7 are not, as the lead of 0.1 is below 0.15.
    out->setProperty ("confident", best >= 0.5 && best - second >= 0.15);
    out->setProperty ("samples", (int) n);
    out->setProperty ("candidates", list);
    return juce::var (out);
}
} // namespace kestrine::trackmatch
