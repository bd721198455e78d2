// One kestrineFiles call from outside the editor: the request as JSON in the second argument,
// the reply printed as JSON. Lets a page-side test drive the real native function against the
// product folder running instances publish into.
//
//   plugin_files_call <product folder> <request JSON>
#include "plugin/editor/features/SharedFiles.h"
#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: plugin_files_call <product folder> <request JSON>\n";
        return 2;
    }

    const juce::File product { juce::String::fromUTF8 (argv[1]) };
    const auto reply = kestrine::sharedfiles::answer (product, juce::JSON::parse (juce::String::fromUTF8 (argv[2])));
    std::cout << juce::JSON::toString (reply, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none)).toStdString() << std::endl;
    return 0;
}
