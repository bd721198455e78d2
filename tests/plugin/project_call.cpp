// One of quorProject's file actions from outside the editor, on a notes folder given by path:
// the request {action, file, text} as JSON in the second argument, the reply printed as JSON.
// Lets a test run the real file work as another user than the one running the tests.
//
//   plugin_project_call <notes folder> <request JSON>
#include "plugin/editor/features/ProjectFiles.h"
#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: plugin_project_call <notes folder> <request JSON>\n";
        return 2;
    }

    const juce::File folder { juce::String::fromUTF8 (argv[1]) };
    const auto request = juce::JSON::parse (juce::String::fromUTF8 (argv[2]));
    const auto reply = kestrine::projectfiles::answer (request["action"].toString(), folder, request["file"].toString(), request["text"].toString());
    std::cout << juce::JSON::toString (reply, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none)).toStdString() << std::endl;
    return 0;
}
