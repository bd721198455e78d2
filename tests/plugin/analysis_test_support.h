// Shared by the tests of the spectrum frame, the peer and snapshot functions and debug dumps:
// an editor core without a web view, with its own clock, event log, folders and opener.
#pragma once

#include "../support/MessageLoop.h"
#include "../support/ScratchFolder.h"
#include "common/Base64Floats.h"
#include "plugin/editor/EditorCore.h"
#include "plugin/editor/EditorFeatures.h"
#include "plugin/processor/PluginProcessor.h"
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace analysis_test
{
struct FakeClock final : kestrine::EditorClock
{
    std::uint32_t ms = 5000;
    double highRes = 0.0;
    std::uint32_t millisecondCounter() override { return ms; }
    double highResolutionMs() override { return highRes; }
};

struct EventLog final : kestrine::EventSink
{
    void emit (const juce::Identifier& eventId, const juce::var& payload) override
    {
        if (eventId.toString() == "kestrineSpectrum")
            spectra.push_back (payload);
    }
    // Stands in for a page that takes only some frames: a frame it would not take is dropped
    // after it was built, as the editor's pacer drops it.
    bool frameWillReachPage (const juce::Identifier&) const override { return reaches == nullptr || reaches(); }
    std::vector<juce::var> spectra;
    std::function<bool()> reaches;
};

struct FakeOpener final : kestrine::FolderOpener
{
    explicit FakeOpener (juce::StringArray& log) : opened (log) {}
    bool reveal (const juce::File& f) override
    {
        opened.add (f.getFullPathName());
        return true;
    }
    juce::StringArray& opened;
};

struct Scratch : testsupport::ScratchFolder
{
    Scratch() : testsupport::ScratchFolder ("kestrine-analysis-test") {}
};

inline std::vector<juce::String> keysOf (const juce::var& object)
{
    std::vector<juce::String> keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.push_back (p.name.toString());
    return keys;
}

inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        o->setProperty (key, value);
    return juce::var (o);
}

inline juce::var array (std::initializer_list<juce::var> items)
{
    return juce::Array<juce::var> (items);
}

inline std::vector<float> floatsOf (const juce::var& text)
{
    return kestrine::base64ToFloats (text.toString());
}

// Writes a block of stereo audio through an engine so its scope rings hold it.
template <typename Signal>
void feed (QuorEngine* engine, int frames, Signal&& signal, int firstFrame = 0)
{
    std::vector<float> l (512), r (512);
    for (int done = 0; done < frames; done += 512)
    {
        const int n = std::min (512, frames - done);
        for (int i = 0; i < n; ++i)
            signal (firstFrame + done + i, l[(size_t) i], r[(size_t) i]);
        quor_engine_process_with_reference (engine, l.data(), r.data(), nullptr, nullptr, (std::uint64_t) n);
    }
}

inline auto sines (std::vector<double> hz, float amplitude, double rate = 48000.0)
{
    return [hz, amplitude, rate] (int i, float& l, float& r)
    {
        double v = 0.0;
        for (auto f : hz)
            v += amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * f * i / rate);
        l = r = static_cast<float> (v);
    };
}

// Stands in for a later feature: each part it adds is whatever the test sets.
struct ProbeFeature final : kestrine::EditorFeature
{
    void duringSpectrumFrame() override
    {
        if (duringSpectrum)
            duringSpectrum();
    }
    void addToSnapshotState (kestrine::SnapshotCaptureStatus& status) const override
    {
        if (snapshotState)
            snapshotState (status);
    }
    void addToDebugState (juce::DynamicObject& state) const override
    {
        if (debugState)
            debugState (state);
    }

    std::function<void()> duringSpectrum;
    std::function<void (kestrine::SnapshotCaptureStatus&)> snapshotState;
    std::function<void (juce::DynamicObject&)> debugState;
};

// The editor's own features and a probe, on this test's folders, clock and opener.
struct AnalysisFixture : ::testing::Test
{
    AnalysisFixture()
    {
        prepare (processor);
        environment.snapshots = scratch.root.getChildFile ("snapshots");
        environment.debug = scratch.root.getChildFile ("debug");
        environment.wallClock = [this]
        { return wallTime; };
        environment.opener = std::make_shared<FakeOpener> (opened);
        core = std::make_unique<kestrine::EditorCore> (
            processor, events, clock, environment,
            [this] (kestrine::EditorState& state)
            {
                auto features = kestrine::createEditorFeatures (state);
                auto ownProbe = std::make_unique<ProbeFeature>();
                probe = ownProbe.get();
                features.push_back (std::move (ownProbe));
                return features;
            });
        editor = &core->state();
    }

    static void prepare (KestrineAudioProcessor& p)
    {
        p.setRateAndBufferSizeDetails (48000.0, 512);
        p.prepareToPlay (48000.0, 512);
    }

    juce::var call (const char* name, juce::var argument = {}, bool withArgument = true)
    {
        int completions = 0;
        juce::var reply;
        juce::Array<juce::var> arguments;
        if (withArgument && ! argument.isVoid())
            arguments.add (argument);
        core->functions().call (name, arguments, [&] (juce::var v)
                                {
                                    ++completions;
                                    reply = v; });
        // Functions with file work answer later, on this (the message) thread.
        EXPECT_TRUE (testsupport::pumpUntil ([&]
                                             { return completions > 0; }))
            << name;
        EXPECT_EQ (completions, 1) << name;
        return reply;
    }

    juce::var frame (bool referenceActive = false)
    {
        const auto json = editor->spectrum.emitSpectrum (referenceActive);
        return juce::JSON::parse (juce::String::fromUTF8 (json.data(), (int) json.size()));
    }

    Scratch scratch;
    kestrine::EditorEnvironment environment;
    KestrineAudioProcessor processor;
    EventLog events;
    FakeClock clock;
    juce::Time wallTime { 2024, 2, 9, 14, 3, 59, 250, false }; // 9 March 2024 (months count from 0)
    juce::StringArray opened;
    std::unique_ptr<kestrine::EditorCore> core;
    kestrine::EditorState* editor = nullptr;
    ProbeFeature* probe = nullptr;
};
} // namespace analysis_test
