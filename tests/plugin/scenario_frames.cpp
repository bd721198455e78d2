// Plays each built-in scenario through a fresh processor and writes the meters and spectrum
// frames the editor would send for it, for the page's check that each scenario trips the alert
// its coverage row names. With "envelope" the two simulated references are stored and ticked
// first, as the alerts popover does.
//
// argv: output folder. Writes <scene>-meters.json and <scene>-spectrum.json for scenes 1 to 10.
#include "../support/MessageLoop.h"
#include "plugin/editor/EditorCore.h"
#include "plugin/editor/EditorEvents.h"
#include "plugin/processor/PluginProcessor.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Clock final : kestrine::EditorClock
{
    std::uint32_t ms = 1000;
    std::uint32_t millisecondCounter() override { return ms; }
    double highResolutionMs() override { return ms; }
};

struct Sink final : kestrine::EventSink
{
    void emit (const juce::Identifier&, const juce::var&) override {}
    void emitJson (const juce::Identifier& eventId, std::string_view json) override
    {
        const std::string text (json);
        last[eventId.toString().toStdString()] = text;
        // Snapshot traces come only when they change; the page keeps them from that frame.
        if (text.find ("\"snapshotTraces\"") != std::string::npos)
            last["traces"] = text;
    }
    std::map<std::string, std::string> last;
};

void setParameter (KestrineAudioProcessor& p, const juce::String& id, float normalised)
{
    for (auto* parameter : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter); withId != nullptr && withId->paramID == id)
            withId->setValueNotifyingHost (normalised);
}

bool writeScene (const juce::File& folder, int scene)
{
    KestrineAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto work = juce::File::createTempFile ("scenario-frames");
    kestrine::EditorEnvironment environment;
    environment.snapshots = work.getChildFile ("snapshots");
    environment.debug = work.getChildFile ("debug");
    Sink sink;
    Clock clock;
    kestrine::EditorCore core (processor, sink, clock, environment);

    auto callFunction = [&core] (const char* name, juce::var argument)
    {
        juce::var reply;
        bool answered = false;
        core.functions().call (name, juce::Array<juce::var> { argument }, [&] (juce::var v)
                               {
                                   reply = v;
                                   answered = true; });
        // Functions with file work answer later, on the message thread.
        testsupport::pumpUntil ([&]
                                { return answered; });
        return reply;
    };

    juce::StringArray ticked;
    if (scene == 7) // the envelope row's scenario: the two simulated references, ticked
    {
        const auto reply = callFunction ("kestrineSimSnapshots", {});
        if (auto* names = reply["names"].getArray())
            for (const auto& n : *names)
                ticked.add (n.toString());
        auto* settings = new juce::DynamicObject();
        settings->setProperty ("showPeers", true);
        juce::Array<juce::var> list;
        for (const auto& n : ticked)
            list.add (n);
        settings->setProperty ("overlaySnapshots", list);
        callFunction ("kestrineSetAnalyser", juce::var (settings));
    }

    setParameter (processor, "simulate", (float) scene / 10.0f);
    juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels() > 2 ? processor.getTotalNumInputChannels() : 2, blockSize);
    juce::MidiBuffer midi;
    // Three seconds of audio, with the editor's ticks between the blocks as in the program.
    for (int block = 0; block < (int) (3.0 * sampleRate / blockSize); ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        if (block % 3 == 0)
        {
            clock.ms += 33;
            core.tick (true);
        }
    }
    clock.ms += 1000;
    core.tick (true);
    core.shutdown();

    bool ok = true;
    const std::map<std::string, std::string> files { { "meters", "kestrineMeters" }, { "spectrum", "kestrineSpectrum" }, { "traces", "traces" } };
    for (const auto& [kind, key] : files)
    {
        const auto text = sink.last[key];
        if (kind == "traces" && text.empty())
            continue;
        auto out = folder.getChildFile (juce::String (scene) + "-" + kind + ".json");
        ok = ok && ! text.empty() && out.replaceWithText (juce::String::fromUTF8 (text.data(), (int) text.size()));
    }
    auto overlay = folder.getChildFile (juce::String (scene) + "-ticked.txt");
    ok = ok && overlay.replaceWithText (ticked.joinIntoString ("\n"));
    work.deleteRecursively();
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
        return 1;
    for (int scene = 1; scene <= 10; ++scene)
        if (! writeScene (folder, scene))
        {
            std::fprintf (stderr, "scene %d wrote no frames\n", scene);
            return 1;
        }
    return 0;
}
