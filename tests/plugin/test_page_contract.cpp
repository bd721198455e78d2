// The page and the native side name the same things: every native function the page calls
// (its wrappers and its mock backend) is in the editor's function table and the table holds
// nothing the mock backend does not offer; the page's parameter list is the native
// parameter table, id by id and kind by kind, in host order.
#include "plugin/editor/EditorCore.h"
#include "plugin/processor/Parameters.h"
#include "plugin/processor/PluginProcessor.h"
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
const juce::File ui = juce::File (KESTRINE_SOURCE_DIR).getChildFile ("ui");

struct PageFile
{
    juce::File file;
    std::string text;
};

// The page's source files under a folder, tests left out.
std::vector<PageFile> pageSources (const juce::File& folder, const juce::String& pattern)
{
    std::vector<PageFile> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, pattern))
        if (! f.getFileName().contains (".test.") && ! f.getFullPathName().contains ("/node_modules/"))
            files.push_back ({ f, f.loadFileAsString().toStdString() });
    return files;
}

// The one file of the folder holding the text, or none.
PageFile fileHolding (const juce::File& folder, const juce::String& pattern, const std::string& marker)
{
    for (auto& f : pageSources (folder, pattern))
        if (f.text.find (marker) != std::string::npos)
            return f;
    return {};
}

// The text between the marker and the first closing character after it.
std::string blockAfter (const std::string& text, const std::string& marker, char closing)
{
    const auto start = text.find (marker);
    if (start == std::string::npos)
        return {};
    const auto body = start + marker.size();
    return text.substr (body, text.find (closing, body) - body);
}

std::set<std::string> tableNames()
{
    KestrineAudioProcessor processor;
    struct NoEvents final : kestrine::EventSink
    {
        void emit (const juce::Identifier&, const juce::var&) override {}
    } events;
    kestrine::SystemEditorClock clock;
    kestrine::EditorCore core (processor, events, clock);
    std::set<std::string> names;
    for (const auto& name : core.functions().names())
        names.insert (name.toStdString());
    return names;
}

const std::regex nameLiteral (R"("((?:kestrine|quor)[A-Z]\w*)\")");

TEST (PageContract, EveryFunctionThePageCallsIsInTheTableAndTheMockOffersTheWholeTable)
{
    const auto table = tableNames();

    // The page's wrappers: a name given as the first argument of a call; events the page
    // listens to are not functions.
    const std::regex callWithName (R"((\w+)\(\s*"((?:kestrine|quor)[A-Z]\w*)\")");
    std::set<std::string> called;
    for (const auto& f : pageSources (ui.getChildFile ("src"), "*.ts*"))
        for (std::sregex_iterator it (f.text.begin(), f.text.end(), callWithName), end; it != end; ++it)
            if ((*it)[1] != "listenToNative")
                called.insert ((*it)[2]);
    ASSERT_FALSE (called.empty()) << "no native calls found under " << ui.getChildFile ("src").getFullPathName();
    for (const auto& name : called)
        EXPECT_EQ (table.count (name), 1u) << name << " is called by the page but not in the editor's table";

    const auto mock = fileHolding (ui.getChildFile ("e2e"), "*.mjs", "export const NATIVE_FUNCTIONS");
    ASSERT_FALSE (mock.text.empty()) << "the mock backend's function list was not found";
    const auto list = blockAfter (mock.text, "export const NATIVE_FUNCTIONS", ']');
    std::set<std::string> offered;
    for (std::sregex_iterator it (list.begin(), list.end(), nameLiteral), end; it != end; ++it)
        offered.insert ((*it)[1]);
    EXPECT_EQ (offered, table) << "the mock backend (" << mock.file.getFullPathName() << ") and the editor's table differ";
}

TEST (PageContract, PageParameterListIsTheParameterTable)
{
    const auto params = fileHolding (ui.getChildFile ("src"), "*.ts", "export const PARAMS = {");
    ASSERT_FALSE (params.text.empty()) << "the page's parameter list was not found";
    const auto list = blockAfter (params.text, "export const PARAMS = {", '}');

    // `"hp.freq": log(10, 20000, 10),` or `trainer: toggle,`
    const std::regex entry (R"re((?:"([\w.]+)"|(\w+))\s*:\s*(log|lin|toggle|combo)\b)re");
    std::vector<std::pair<std::string, kestrine::RelayKind>> page;
    for (std::sregex_iterator it (list.begin(), list.end(), entry), end; it != end; ++it)
    {
        const auto id = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
        const auto kind = (*it)[3].str();
        page.emplace_back (id, kind == "toggle"  ? kestrine::RelayKind::toggle
                               : kind == "combo" ? kestrine::RelayKind::combo
                                                 : kestrine::RelayKind::slider);
    }

    ASSERT_EQ (page.size(), kestrine::parameterTable.size()) << params.file.getFullPathName();
    for (size_t i = 0; i < page.size(); ++i)
    {
        const auto& row = kestrine::parameterTable[i];
        EXPECT_EQ (page[i].first, row.id) << "position " << i;
        EXPECT_EQ (page[i].second, row.relay) << row.id;
    }
}
} // namespace
