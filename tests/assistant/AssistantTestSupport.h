#pragma once

// Shared by the assistant tests: a private home folder, clocks a test moves by hand, and a
// processor driven block by block with a scripted transport.
#include "assistant/ReadingsPublisher.h"
#include "plugin/processor/PluginProcessor.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace kestrine::test
{
// Points the user's folders at a fresh temporary folder before anything reads them, so no
// test touches a real product folder or serves a real request. Call from a static initialiser.
inline bool usePrivateHome()
{
    char pattern[] = "/tmp/kestrine-assistant-XXXXXX";
    if (const auto* made = ::mkdtemp (pattern))
    {
        ::setenv ("HOME", made, 1);
        ::unsetenv ("XDG_CONFIG_HOME");
    }
    return true;
}

struct FakeClock
{
    juce::int64 wall = 1700000000000;
    juce::uint32 counter = 5000;

    PublisherClock clock()
    {
        return { [this]
                 { return wall; },
                 [this]
                 { return counter; } };
    }
};

struct ScriptedPlayHead final : juce::AudioPlayHead
{
    PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    void set (bool playing, double ppq, int num = 4, int den = 4, double bpm = 120.0)
    {
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setTimeSignature (TimeSignature { num, den });
        info.setTimeInSamples ((juce::int64) (ppq * 60.0 / bpm * 48000.0));
    }
};

// A stereo processor at 48 kHz whose publisher writes into `folder`, runs on FakeClock and
// ticks only when the test says so.
struct PublisherRig
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 480;

    juce::File folder;
    FakeClock clock;
    std::unique_ptr<KestrineAudioProcessor> processor = std::make_unique<KestrineAudioProcessor>();
    ScriptedPlayHead head;
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;
    juce::int64 frame = 0; // frames processed so far

    explicit PublisherRig (const juce::File& productFolder) : folder (productFolder)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (juce::AudioChannelSet::disabled());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor->setBusesLayout (layout);
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        processor->setPlayHead (&head);
        remakePublisher();
    }

    ~PublisherRig()
    {
        if (processor != nullptr)
            processor->setPlayHead (nullptr);
    }

    void remakePublisher()
    {
        processor->usePublisher (nullptr);
        ReadingsPublisher::Options options;
        options.clock = clock.clock();
        options.folder = folder;
        options.startTimer = false;
        processor->usePublisher (std::make_unique<ReadingsPublisher> (processor->readingsSource(), options));
    }

    ReadingsPublisher& publisher() { return processor->getPublisher(); }

    // Processes `frames` frames (a multiple of the block) of signal (frame index, channel).
    void process (int frames, const std::function<float (juce::int64, int)>& signal)
    {
        for (int done = 0; done < frames; done += block)
        {
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, signal (frame + i, ch));
            processor->processBlock (buffer, midi);
            frame += block;
        }
    }

    // A quarter second of audio, then one tick as the timer would run it.
    void tickAfter (const std::function<float (juce::int64, int)>& signal)
    {
        process ((int) (rate / 4), signal);
        clock.wall += ReadingsPublisher::periodMs;
        clock.counter += ReadingsPublisher::periodMs;
        publisher().timerCallback();
    }

    void tickSilently()
    {
        clock.wall += ReadingsPublisher::periodMs;
        clock.counter += ReadingsPublisher::periodMs;
        publisher().timerCallback();
    }

    juce::var readings() const
    {
        return juce::JSON::parse (processor->getPublisher().getReadingsFile().loadFileAsString());
    }
};

inline juce::var at (const juce::var& v, const char* key)
{
    return v.getProperty (key, {});
}
} // namespace kestrine::test
