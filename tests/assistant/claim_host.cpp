// A process holding several processors whose publishers serve capture requests. Their ticks
// run back to back on a shared counter clock that moves 250 ms per tick, so a two-second
// capture takes a fraction of a second; wall-clock time, which ages the request files, stays
// real. Prints "ready" once serving; quits when the stop file appears or after the time limit.
//
//   assistant_claim_host <instances> <stop file> <seconds>
#include "assistant/ReadingsPublisher.h"
#include "plugin/processor/PluginProcessor.h"
#include <juce_events/juce_events.h>
#include <iostream>
#include <memory>
#include <vector>

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::cerr << "usage: assistant_claim_host <instances> <stop file> <seconds>\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto instances = juce::jlimit (1, 24, juce::String (argv[1]).getIntValue());
    const juce::File stopFile { juce::String::fromUTF8 (argv[2]) };
    const auto limitMs = juce::String (argv[3]).getIntValue() * 1000;

    auto counter = std::make_shared<juce::uint32> (1000);
    std::vector<std::unique_ptr<KestrineAudioProcessor>> processors;
    for (int i = 0; i < instances; ++i)
    {
        auto processor = std::make_unique<KestrineAudioProcessor>();
        kestrine::ReadingsPublisher::Options options;
        options.clock.counterMillis = [counter]
        { return *counter; };
        options.startTimer = false;
        processor->usePublisher (std::make_unique<kestrine::ReadingsPublisher> (processor->readingsSource(), options));
        processors.push_back (std::move (processor));
    }

    std::cout << "ready" << std::endl;

    const auto start = juce::Time::getMillisecondCounter();
    while (! stopFile.exists() && (int) (juce::Time::getMillisecondCounter() - start) < limitMs)
    {
        for (auto& processor : processors)
            processor->getPublisher().timerCallback();
        *counter += kestrine::ReadingsPublisher::periodMs;
        juce::Thread::sleep (10);
    }

    processors.clear();
    return 0;
}
