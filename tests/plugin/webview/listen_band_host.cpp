// A listen band switched on from the Bands card, in the real editor and a real web view while
// pink noise plays: the click goes through the page's relay to the plug-in parameter, the engine
// hears it, and the level bars the page draws from the meters frames fall. Prints one line per
// check and exits 0 only when all passed.
#include "webview_test_host.h"

#include <cmath>

namespace
{
// Generous: the web view's own processes are slow on a machine busy with builds.
constexpr juce::uint32 overallLimitMs = 90000;
constexpr juce::uint32 settleMs = 1500;

// Clicks the first element matching a selector whose text is exactly `text`; true when found.
juce::String clickScript (const juce::String& selector, const juce::String& text)
{
    return "(() => { const e = [...document.querySelectorAll(" + juce::JSON::toString (selector) + ")]"
                                                                                                   ".find(x => x.textContent.trim() === "
           + juce::JSON::toString (text) + ");"
                                           " if (!e) return false; e.click(); return true; })()";
}

// The left level bar's height in percent of its −60..0 dB scale, or -1 while it is not shown.
const juce::String leftBarScript =
    "(() => { const e = document.querySelector('.level-bar[data-channel=\"L\"] .level-bar__fill');"
    " return e ? parseFloat(e.style.height) : -1; })()";

float decibels (float linear) { return 20.0f * std::log10 (std::max (linear, 1e-9f)); }

class Checks final : private webview_test::StagedChecks
{
public:
    Checks (KestrineAudioProcessor& p, KestrineAudioProcessorEditor& e, std::function<void (bool)> finished)
        : StagedChecks (e, std::move (finished), overallLimitMs), processor (p)
    {
        begin();
    }

private:
    void step() override
    {
        switch (stage)
        {
            case 0:
                waitForPage();
                break;
            case 1:
                ask (clickScript ("[role=tab]", "Phase"), [this] (const juce::var& v)
                     { if ((bool) v) next (settleMs); });
                break;
            case 2: // the full band: the bars show the noise
                ask (leftBarScript, [this] (const juce::var& v)
                     {
                    barBefore = (float) (double) v;
                    engineBefore = decibels (processor.getMeters().rmsL);
                    std::cout << "  full band: bar " << barBefore << " %, engine " << engineBefore << " dB" << std::endl;
                    if (! report ("the level bars show the scene before the listen band", barBefore > 20.0f))
                        return finish();
                    next(); });
                break;
            case 3:
                ask (clickScript ("[role=tab]", "Bands"), [this] (const juce::var& v)
                     { if ((bool) v) next (300); });
                break;
            case 4:
                ask (clickScript (".chip", "Sub <50"), [this] (const juce::var& v)
                     {
                    if (! report ("the Bands card shows the Sub chip", (bool) v))
                        return finish();
                    next (300); });
                break;
            case 5:
            {
                const auto* listen = processor.parameters.getRawParameterValue ("listen.sub");
                report ("the click reached the listen.sub parameter", listen != nullptr && listen->load() > 0.5f);
                ask (clickScript ("[role=tab]", "Phase"), [this] (const juce::var& v)
                     { if ((bool) v) next (settleMs); });
                break;
            }
            case 6:
                ask (leftBarScript, [this] (const juce::var& v)
                     {
                    const auto barAfter = (float) (double) v;
                    const auto engineAfter = decibels (processor.getMeters().rmsL);
                    std::cout << "  sub only: bar " << barAfter << " %, engine " << engineAfter << " dB" << std::endl;
                    // Pink noise below 50 Hz holds a small share of the whole: several dB less.
                    report ("the engine hears only the sub band (at least 3 dB quieter)", engineAfter < engineBefore - 3.0f);
                    report ("the page's level bar falls with the meters frames (at least 3 % of the scale)", barAfter < barBefore - 3.0f);
                    finish(); });
                break;
            default:
                break;
        }
    }

    KestrineAudioProcessor& processor;
    float barBefore = 0.0f, engineBefore = 0.0f;
};
} // namespace

int main (int argc, char* argv[])
{
    // "Quiet, not thin": pink noise in the main signal from the start.
    return webview_test::runHost (argc, argv, { "KestrineListenBandCheck", 10.0f, [] (auto& processor, auto& editor, const juce::File&, auto finished)
                                                { return std::make_shared<Checks> (processor, editor, std::move (finished)); } });
}
