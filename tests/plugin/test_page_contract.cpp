// The page and the native side name the same things: every native function the page calls
// (its wrappers and its mock backend) is in the editor's function table and the table holds
// nothing the mock backend does not offer; the page's parameter list is the native
// parameter table, entry by entry and field by field, in host order.
#include "plugin/editor/EditorCore.h"
#include "plugin/processor/Parameters.h"
#include "plugin/processor/PluginProcessor.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The literal strings of a piece of the page's source, in order.
std::vector<std::string> stringLiterals (const std::string& text)
{
    static const std::regex literal (R"re("((?:[^"\\]|\\.)*)")re");
    std::vector<std::string> found;
    for (std::sregex_iterator it (text.begin(), text.end(), literal), end; it != end; ++it)
        found.push_back ((*it)[1]);
    return found;
}

std::vector<float> numbers (const std::string& text)
{
    std::vector<float> found;
    for (const auto& part : juce::StringArray::fromTokens (juce::String (text), ",", ""))
        if (part.trim().isNotEmpty())
            found.push_back (part.trim().getFloatValue());
    return found;
}

// One entry of the page's list: `"hp.freq": log(10, 20000, 10),`, `trainer: toggle,`,
// `"band.mode": combo("Off", "Solo"),` or `simulate: combo(...SCENARIOS),`.
struct PageParameter
{
    std::string id, kind;
    std::vector<float> range; // start, end, value
    std::vector<std::string> choices;
};

std::vector<PageParameter> pageParameters (const std::string& source)
{
    const auto list = blockAfter (source, "export const PARAMS = {", '}');
    const std::regex entry (R"re((?:"([\w.]+)"|(\w+))\s*:\s*(log|lin|toggle|combo)\b(?:\(([^)]*)\))?)re");
    const std::regex spread (R"re(^\s*\.\.\.(\w+)\s*$)re");
    std::vector<PageParameter> page;
    for (std::sregex_iterator it (list.begin(), list.end(), entry), end; it != end; ++it)
    {
        PageParameter p { (*it)[1].matched ? (*it)[1].str() : (*it)[2].str(), (*it)[3].str(), {}, {} };
        const auto arguments = (*it)[4].str();
        std::smatch named;
        if (p.kind == "combo" && std::regex_match (arguments, named, spread))
            p.choices = stringLiterals (blockAfter (source, "export const " + named[1].str() + " = [", ']'));
        else if (p.kind == "combo")
            p.choices = stringLiterals (arguments);
        else if (p.kind != "toggle")
            p.range = numbers (arguments);
        page.push_back (std::move (p));
    }
    return page;
}

// The number a page constant is set to, or NaN when the page has no such constant.
float pageConstant (const std::string& source, const std::string& name)
{
    const std::regex constant ("export const " + name + R"re(\s*=\s*([-0-9.]+)\s*;)re");
    std::smatch found;
    return std::regex_search (source, found, constant) ? std::stof (found[1].str()) : std::nanf ("");
}

std::vector<std::string> pageIdList (const std::string& source, const std::string& name)
{
    return stringLiterals (blockAfter (source, "export const " + name + " = [", ']'));
}

// The page's list is the native table entry by entry: id, order, kind, mapping, range, default
// and choice labels; so are its listen and trouble id lists and the filters' off ends.
TEST (PageContract, PageParameterListIsTheParameterTable)
{
    const auto params = fileHolding (ui.getChildFile ("src"), "*.ts", "export const PARAMS = {");
    ASSERT_FALSE (params.text.empty()) << "the page's parameter list was not found";
    const auto page = pageParameters (params.text);
    SCOPED_TRACE (params.file.getFullPathName());

    ASSERT_EQ (page.size(), kestrine::parameterTable.size());
    const auto near = [] (float a, float b)
    { return std::abs (a - b) <= 1e-6f * std::max (1.0f, std::abs (b)); };
    for (size_t i = 0; i < page.size(); ++i)
    {
        const auto& row = kestrine::parameterTable[i];
        const auto& p = page[i];
        SCOPED_TRACE (row.id);
        EXPECT_EQ (p.id, row.id) << "position " << i;
        switch (row.relay)
        {
            case kestrine::RelayKind::slider:
            {
                EXPECT_EQ (p.kind, row.mapping == kestrine::Mapping::logarithmic ? "log" : "lin");
                ASSERT_EQ (p.range.size(), 3u);
                EXPECT_TRUE (near (p.range[0], row.min)) << p.range[0] << " against " << row.min;
                EXPECT_TRUE (near (p.range[1], row.max)) << p.range[1] << " against " << row.max;
                EXPECT_TRUE (near (p.range[2], row.defaultValue)) << p.range[2] << " against " << row.defaultValue;
                break;
            }
            case kestrine::RelayKind::toggle: EXPECT_EQ (p.kind, "toggle"); break;
            case kestrine::RelayKind::combo:
            {
                EXPECT_EQ (p.kind, "combo");
                const std::vector<std::string> labels (row.choices.labels, row.choices.labels + row.choices.count);
                EXPECT_EQ (p.choices, labels);
                break;
            }
        }
    }

    EXPECT_EQ (pageIdList (params.text, "LISTEN_IDS"),
               std::vector<std::string> (std::begin (kestrine::ParamID::listenIds), std::end (kestrine::ParamID::listenIds)));
    EXPECT_EQ (pageIdList (params.text, "TROUBLE_IDS"),
               std::vector<std::string> (std::begin (kestrine::ParamID::troubleIds), std::end (kestrine::ParamID::troubleIds)));
    EXPECT_FLOAT_EQ (pageConstant (params.text, "HP_OFF_HZ"), QUOR_HIGH_PASS_OFF_HZ);
    EXPECT_FLOAT_EQ (pageConstant (params.text, "LP_OFF_HZ"), QUOR_LOW_PASS_OFF_HZ);
}

// The reader above finds what it is meant to find, so a page list it misreads cannot pass.
TEST (PageContract, ParameterListReaderReadsEveryForm)
{
    const std::string source = R"ts(
export const NAMES = ["Off", "Zwölf, straße", "日本語", "🎚️ fader", "עברית"];
export const PARAMS = {
  "a.freq": log(10, 20000, 10),
  "a.gain": lin(-24, 24, 0),
  trainer: toggle,
  "a.mode": combo("Off", "Solo"),
  names: combo(...NAMES),
} as const;
export const HP_OFF_HZ = 10.5;
)ts";
    const auto page = pageParameters (source);
    ASSERT_EQ (page.size(), 5u);
    EXPECT_EQ (page[0].id, "a.freq");
    EXPECT_EQ (page[0].kind, "log");
    EXPECT_EQ (page[0].range, (std::vector<float> { 10, 20000, 10 }));
    EXPECT_EQ (page[1].range, (std::vector<float> { -24, 24, 0 }));
    EXPECT_EQ (page[2].id, "trainer");
    EXPECT_EQ (page[2].kind, "toggle");
    EXPECT_EQ (page[3].choices, (std::vector<std::string> { "Off", "Solo" }));
    EXPECT_EQ (page[4].choices,
               (std::vector<std::string> { "Off", "Zwölf, straße", "日本語", "🎚️ fader", "עברית" }));
    EXPECT_FLOAT_EQ (pageConstant (source, "HP_OFF_HZ"), 10.5f);
    EXPECT_TRUE (std::isnan (pageConstant (source, "LP_OFF_HZ")));
}
} // namespace
