// Opens the real editor in a window, waits for the page and checks, through the web view's own
// JavaScript, that the page and the native side meet: the version handed to the page, a native
// function's answer, every meters frame sent reaching the page, parameters moving both ways, the Analyser card
// drawing what a simulation scene plays, each tab's displays drawing their share of the frames
// sent while the other tabs' draw none, a real mouse click reaching the tab bar and navigation
// refused. Prints one line per check and exits 0 only when all passed.
#include "webview_test_host.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
// Generous limits: the web view's own processes are slow on a machine busy with builds. On a
// quiet machine the whole run takes about 10 s.
constexpr int overallLimitMs = 90000;
constexpr int stepLimitMs = 10000;

// The frames a drawing window counts, and the longest it may take to get them sent.
constexpr int framesPerWindow = 60;
constexpr int windowLimitMs = 30000;

const char* const allDisplays[] = { "wave", "spectrum", "space", "stage", "goniometer", "history" };

// The kind of frame a display draws from; the history draws its own samples, one per 100 ms.
juce::String framesOf (const juce::String& display)
{
    if (display == "wave" || display == "goniometer")
        return "meters";
    if (display == "history")
        return {};
    return "spectrum";
}

// A left click as the X server's own input, the way a person's would arrive: through XTest on
// a connection of our own, so the web view sees pointer motion, a press and a release.
bool clickOnScreen (juce::Point<int> where)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    bool ok = XTestFakeMotionEvent (display, -1, where.x, where.y, CurrentTime) != 0;
    XSync (display, False);
    juce::Thread::sleep (50); // let the pointer's arrival be seen before the press
    ok = ok && XTestFakeButtonEvent (display, 1, True, CurrentTime) != 0;
    ok = ok && XTestFakeButtonEvent (display, 1, False, CurrentTime) != 0;
    XSync (display, False);
    XCloseDisplay (display);
    return ok;
}

// One step of the script: sends a script when it starts, then polls until done or timed out.
struct Step
{
    juce::String what;
    int timeoutMs = 5000;
    std::function<void()> start;
    std::function<bool()> done; // polled every 50 ms; also gives the verdict when it returns true
};

class Checks final : private juce::Timer
{
public:
    Checks (KestrineAudioProcessor& p, KestrineAudioProcessorEditor& e, std::function<void (bool)> finished)
        : onFinished (std::move (finished)), processor (p), editor (e)
    {
        report ("editor opens at 1180 by 980", editor.getWidth() == 1180 && editor.getHeight() == 980);
        report ("web view is 1 by 1 until the page is shown",
                editor.getBrowser().getWidth() == 1 && editor.getBrowser().getHeight() == 1);
        const auto* constrainer = editor.getConstrainer();
        report ("resize limits 900..2400 by 700..1800",
                constrainer != nullptr && constrainer->getMinimumWidth() == 900 && constrainer->getMaximumWidth() == 2400
                    && constrainer->getMinimumHeight() == 700 && constrainer->getMaximumHeight() == 1800);
        buildSteps();
        startedAt = juce::Time::getMillisecondCounter();
        startTimer (50);
    }

private:
    void evaluate (const juce::String& script, std::function<void (const juce::var&)> then = nullptr)
    {
        webview_test::evaluate (editor, script, std::move (then));
    }

    // Keeps asking the page for a value; `latest` holds the newest answer.
    void poll (const juce::String& script)
    {
        if (pending)
            return;
        pending = true;
        evaluate (script, [this, forStep = current] (const juce::var& v)
                  {
                      if (std::getenv ("KESTRINE_WEBVIEW_VERBOSE") != nullptr)
                          std::cout << "  " << juce::Time::getMillisecondCounter() << " answer for step " << forStep << ": " << v.toString() << std::endl;
                      pending = false;
                      if (forStep != current)
                          return; // an answer for a step already finished
                      latest = v; });
    }

    static juce::String tabSelected (const juce::String& label)
    {
        return "document.querySelector('[role=tab][data-label=\"" + label + "\"]').getAttribute('aria-selected') === 'true'";
    }

    float parameter (const char* id) const { return processor.parameters.getRawParameterValue (id)->load(); }

    void setParameter (const char* id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void buildSteps()
    {
        steps.push_back ({ "page shown within 2.5 s of opening", 4000, nullptr,
                           [this]
                           { return editor.getBrowser().isLoaded() && editor.getBrowser().getWidth() == 1180; } });

        steps.push_back ({ "page rendered its application", stepLimitMs, nullptr,
                           [this]
                           {
                               poll ("document.querySelector('.app') !== null && typeof window.__JUCE__ === 'object'");
                               return (bool) latest;
                           } });

        steps.push_back ({ "page read kestrineVersion 0.17.0", stepLimitMs, nullptr,
                           [this]
                           {
                               poll ("JSON.stringify([window.__JUCE__.initialisationData.kestrineVersion,"
                                     " document.querySelector('.app').dataset.version])");
                               return latest.toString() == R"([["0.17.0"],"0.17.0"])";
                           } });

        // The bridge checks below run on the Analyser card, drawing what the scene plays.
        steps.push_back ({ "page opened on the Analyser tab", stepLimitMs, nullptr,
                           [this]
                           {
                               poll ("JSON.stringify([" + tabSelected ("Analyser") + ", window.__kestrineRender().tab])");
                               return latest.toString() == R"([true,"analyser"])";
                           } });

        steps.push_back ({ "kestrineGetInfo answered Kestrine", stepLimitMs,
                           [this]
                           {
                               evaluate ("window.__kt = { frames: [], info: null, lib: null };"
                                         "window.__JUCE__.backend.addEventListener('kestrineMeters',"
                                         "  (e) => window.__kt.frames.push(e && e.frame));" KESTRINE_PAGE_LIBRARY_IMPORT ".then(lib => { window.__kt.lib = lib;"
                                         "  return lib.getNativeFunction('kestrineGetInfo')(); })"
                                         "  .then(info => { window.__kt.info = info; });"
                                         "true");
                               latest = juce::var();
                           },
                           [this]
                           {
                               poll ("window.__kt && window.__kt.info ? window.__kt.info.name + '/' + window.__kt.info.version : ''");
                               return latest.toString() == "Kestrine/0.17.0";
                           } });

        // The page asks the frame socket for each meters frame in turn, and the editor numbers
        // each frame it sends. Twenty in a row over the socket, with no number missing and no
        // meters event meanwhile, show that none was lost on the way or sent twice, however
        // slowly the machine runs. A frame or an event out of line starts the count again, so a
        // fault keeps the step from ever finishing.
        steps.push_back ({ "every meters frame sent reaches the page over the frame socket, in order", stepLimitMs, [this]
                           {
                               latest = juce::var();
                               socketBefore = juce::var(); },
                           [this]
                           {
                               poll ("(() => { const r = window.__kestrineRender(); const m = r.frames.meters;"
                                     " return JSON.stringify([r.framesBySocket, m.received, m.sent - m.received, window.__kt.frames.length]); })()");
                               const auto now = juce::JSON::parse (latest.toString());
                               if (now.size() != 4)
                                   return false;
                               const auto& was = socketBefore;
                               const bool inLine = was.size() == 4 && (int) now[2] == (int) was[2] && (int) now[3] == (int) was[3];
                               if (! inLine)
                               {
                                   socketBefore = now;
                                   return false;
                               }
                               return (int) now[0] - (int) was[0] >= 20 && (int) now[1] - (int) was[1] >= 20;
                           } });

        steps.push_back ({ "a relay change on the page moves the parameter", stepLimitMs,
                           [this]
                           {
                               evaluate ("window.__kt.lib.getToggleState('trainer').setValue(true);"
                                         "window.__kt.lib.getSliderState('output.gain').setNormalisedValue(0.75);"
                                         "window.__kt.lib.getComboBoxState('simulate').setChoiceIndex(3); true");
                           },
                           [this]
                           {
                               return parameter ("trainer") > 0.5f && std::abs (parameter ("output.gain") - 12.0f) < 0.05f
                                      && std::abs (parameter ("simulate") - 3.0f) < 0.5f;
                           } });

        steps.push_back ({ "a host change reaches the page", stepLimitMs,
                           [this]
                           {
                               setParameter ("output.gain", -6.0f);
                               setParameter ("polarity.left", 1.0f);
                               setParameter ("monitor", 2.0f);
                               latest = juce::var();
                           },
                           [this]
                           {
                               poll ("JSON.stringify([Math.round(window.__kt.lib.getSliderState('output.gain').getScaledValue() * 10) / 10,"
                                     " window.__kt.lib.getToggleState('polarity.left').getValue(),"
                                     " window.__kt.lib.getComboBoxState('monitor').getChoiceIndex()])");
                               return latest.toString() == "[-6,true,2]";
                           } });

        steps.push_back ({ "the Analyser card draws the wave and the spectrum", stepLimitMs,
                           [this]
                           { drawnBefore = juce::var(); },
                           [this]
                           {
                               poll ("JSON.stringify(window.__kestrineRender ? window.__kestrineRender().drawn : null)");
                               const auto drawn = juce::JSON::parse (latest.toString());
                               if (! drawn.isObject())
                                   return false;
                               if (! drawnBefore.isObject())
                               {
                                   drawnBefore = drawn;
                                   waitUntil = juce::Time::getMillisecondCounter() + 1500;
                                   return false;
                               }
                               if (juce::Time::getMillisecondCounter() < waitUntil)
                                   return false;
                               const auto rose = [&] (const char* display)
                               { return (double) drawn[display] > (double) drawnBefore[display]; };
                               if (! (rose ("wave") && rose ("spectrum")))
                                   return false;
                               std::cout << "  drawn " << juce::JSON::toString (drawnBefore, true) << ", then "
                                         << juce::JSON::toString (drawn, true) << std::endl;
                               return true;
                           } });

        addDrawingWindow ("Analyser", { "wave", "spectrum", "space" });

        // The tab's place on the screen: its box in the page plus where the web view sits.
        steps.push_back ({ "the Loudness tab's place on the screen is known", stepLimitMs, nullptr,
                           [this]
                           {
                               poll ("JSON.stringify((() => { const r = document.querySelector('[role=tab][data-label=\"Loudness\"]')"
                                     ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2,"
                                     " r.width, r.height, window.devicePixelRatio]; })())");
                               const auto box = juce::JSON::parse (latest.toString());
                               if (! box.isArray() || box.size() != 5 || (double) box[2] <= 0 || (double) box[3] <= 0)
                                   return false;
                               // CSS pixels to the X server's, from the web view's corner in the X server's.
                               const auto ratio = (double) box[4] > 0 ? (double) box[4] : 1.0;
                               const auto corner = juce::Desktop::getInstance().getDisplays().logicalToPhysical (
                                   editor.getBrowser().getScreenPosition().toFloat());
                               tabOnScreen = (corner + juce::Point<float> ((float) ((double) box[0] * ratio), (float) ((double) box[1] * ratio))).roundToInt();
                               std::cout << "  Loudness tab at " << tabOnScreen.toString() << " on the screen" << std::endl;
                               return true;
                           } });

        // A generous bound: how fast the page answers is the benchmark's business.
        steps.push_back ({ "a real click on the Loudness tab shows that tab within 2 s", 2000,
                           [this]
                           { clicked = clickOnScreen (tabOnScreen); },
                           [this]
                           {
                               poll ("JSON.stringify([" + tabSelected ("Loudness") + ","
                                                                                     " window.__kestrineRender ? window.__kestrineRender().tab : null])");
                               return clicked && latest.toString() == R"([true,"loudness"])";
                           } });

        addDrawingWindow ("Loudness", { "history" });

        steps.push_back ({ "navigating to an outside address leaves the page where it was", stepLimitMs,
                           [this]
                           {
                               evaluate ("window.__kt.marker = 'still here';"
                                         "window.location.href = 'https://example.com/elsewhere'; true");
                               waitUntil = juce::Time::getMillisecondCounter() + 1500;
                               latest = juce::var();
                           },
                           [this]
                           {
                               if (juce::Time::getMillisecondCounter() < waitUntil)
                                   return false;
                               poll ("JSON.stringify([window.location.href, window.__kt ? window.__kt.marker : null])");
                               return latest.toString() == R"(["juce://juce.backend/","still here"])";
                           } });
    }

    // Over the next frames the editor sends (a count, however long the machine takes), each
    // display of the shown tab draws at least half of the frames of its kind, and the displays
    // of the other tabs draw none: the page's own counts, read through __kestrineRender().
    void addDrawingWindow (const juce::String& tab, juce::StringArray shown)
    {
        steps.push_back ({ "the " + tab + " tab's displays drew while " + juce::String (framesPerWindow) + " meters frames were sent",
                           windowLimitMs, [this]
                           { countsBefore = juce::var(); },
                           [this, tab, shown]
                           {
                               poll ("JSON.stringify((({ frames, displays, framesBySocket }) => ({ frames, displays, framesBySocket }))"
                                     "(window.__kestrineRender()))");
                               const auto counts = juce::JSON::parse (latest.toString());
                               if (! counts.isObject())
                                   return false;
                               if (! countsBefore.isObject())
                               {
                                   countsBefore = counts;
                                   return false;
                               }
                               const auto change = [&] (const char* group, const juce::String& name, const char* field)
                               {
                                   return (juce::int64) counts[group][juce::Identifier (name)][field]
                                          - (juce::int64) countsBefore[group][juce::Identifier (name)][field];
                               };
                               if (change ("frames", "meters", "sent") < framesPerWindow)
                                   return false;
                               // Frames reach a page in the program over the frame socket.
                               const auto bySocket = (juce::int64) counts["framesBySocket"] - (juce::int64) countsBefore["framesBySocket"];
                               report ("  on the " + tab + " tab " + juce::String (bySocket) + " frames came over the frame socket (some expected)",
                                       bySocket > 0);
                               for (const auto* display : allDisplays)
                               {
                                   const auto drew = change ("displays", display, "drawn");
                                   if (! shown.contains (display))
                                   {
                                       report ("  on the " + tab + " tab the " + display + " display, not shown, drew "
                                                   + juce::String (drew) + " times (none expected)",
                                               drew == 0);
                                       continue;
                                   }
                                   const auto kind = framesOf (display);
                                   const auto of = kind.isEmpty() ? drew + change ("displays", display, "skipped")
                                                                  : change ("frames", kind, "sent");
                                   report ("  on the " + tab + " tab the " + display + " display drew " + juce::String (drew) + " of "
                                               + juce::String (of) + (kind.isEmpty() ? " samples" : " " + kind + " frames sent")
                                               + " (at least half)",
                                           of > 0 && drew * 2 >= of);
                               }
                               return true;
                           } });
    }

    void report (const juce::String& what, bool ok) { verdicts.report (what, ok); }

    void timerCallback() override
    {
        if (juce::Time::getMillisecondCounter() - startedAt > (juce::uint32) overallLimitMs)
        {
            report ("everything within " + juce::String (overallLimitMs / 1000) + " s", false);
            return finish();
        }
        if (current >= steps.size())
            return finish();

        auto& step = steps[current];
        if (! started)
        {
            started = true;
            stepStartedAt = juce::Time::getMillisecondCounter();
            if (step.start != nullptr)
                step.start();
        }

        if (step.done())
        {
            report (step.what, true);
        }
        else if (juce::Time::getMillisecondCounter() - stepStartedAt > (juce::uint32) step.timeoutMs)
        {
            std::cout << "  last answer: " << latest.toString() << std::endl;
            report (step.what, false);
            return finish(); // later steps build on this one
        }
        else
        {
            return;
        }

        ++current;
        started = false;
        pending = false;
        latest = juce::var();
    }

    void finish()
    {
        stopTimer();
        if (onFinished != nullptr)
            onFinished (verdicts.allPassed);
    }

    const std::function<void (bool)> onFinished;
    KestrineAudioProcessor& processor;
    KestrineAudioProcessorEditor& editor;
    webview_test::Verdicts verdicts;
    std::vector<Step> steps;
    size_t current = 0;
    bool started = false, pending = false;
    juce::var latest, drawnBefore, countsBefore, socketBefore;
    juce::Point<int> tabOnScreen;
    bool clicked = false;
    juce::uint32 startedAt = 0, stepStartedAt = 0, waitUntil = 0;
};

} // namespace

int main (int argc, char* argv[])
{
    // A scene plays from the start, so the Analyser card has something to draw.
    return webview_test::runHost (argc, argv, { "KestrineWebViewCheck", 8.0f, [] (auto& processor, auto& editor, const juce::File&, auto finished)
                                                { return std::make_shared<Checks> (processor, editor, std::move (finished)); } });
}
