// Rewrites one shared file through kestrineFiles in a loop, alternating two texts of very
// different lengths, so a reader in another process can check it only ever sees one of them
// whole. Prints "ready" after the first write; quits when the stop file appears or after the
// time limit.
//
//   plugin_files_rewriter <product folder> <stop file> <seconds>
#include "plugin/editor/features/SharedFiles.h"
#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::cerr << "usage: plugin_files_rewriter <product folder> <stop file> <seconds>\n";
        return 2;
    }

    const juce::File product { juce::String::fromUTF8 (argv[1]) };
    const juce::File stopFile { juce::String::fromUTF8 (argv[2]) };
    const auto limitMs = juce::String (argv[3]).getIntValue() * 1000;
    const juce::String texts[] = { "{\"long\": \"" + juce::String::repeatedString ("a", 300000) + "\"}\n",
                                   "{\"short\": 1}\n" };

    const auto start = juce::Time::getMillisecondCounter();
    for (int n = 0; ! stopFile.exists() && (int) (juce::Time::getMillisecondCounter() - start) < limitMs; ++n)
    {
        auto* request = new juce::DynamicObject();
        request->setProperty ("action", "write");
        request->setProperty ("folder", "live");
        request->setProperty ("file", "race.json");
        request->setProperty ("text", texts[n % 2]);
        if (! (bool) kestrine::sharedfiles::answer (product, juce::var (request))["ok"])
        {
            std::cerr << "a write failed\n";
            return 1;
        }
        if (n == 0)
            std::cout << "ready" << std::endl;
    }
    return 0;
}
