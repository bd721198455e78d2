// What the user types reaches the native side intact, in the real editor and a real web view
// while a scene plays: a table of texts in many scripts goes through every native function that
// carries text (instance name, chat, notes, shared files and their listing, snapshot names, a
// Live command's parameters, a Claude Code prompt) and is read back character for character,
// on disk and through the page; a chat saved with the plug-in state and restored three times
// comes back unchanged. Prints one line per check and exits 0 only when all passed.
#include "webview_test_host.h"

#include "assistant/AssistantSettings.h"
#include "common/ProductFolders.h"

#include <sys/stat.h>
#include <vector>

namespace
{
// Generous: seven snapshot captures of two seconds each, the fake Live and seven runs of the fake
// claude, in web-view processes that are slow on a busy machine or under a sanitizer.
constexpr juce::uint32 overallLimitMs = 240000;
// Each round takes two stages in chatRound(), so the chat rounds occupy stages 8 to 13, and a
// change here moves the two closing stages along with it.
constexpr int chatRounds = 3;

// One row of the table: the text itself and the names derived from it. textsAsVar() and listsAll
// pick a field by member pointer, so the three strings need to keep one type.
struct TypedText
{
    // Only used to name the text in a failure message; it points at a string literal and so needs
    // no owner.
    const char* what;
    juce::String text;
    juce::String snapshotStem; // the snapshot's file name without ".json": the first 64 characters
    juce::String fileStem;     // a file name's stem: the text, cut where a file name would grow too long
};

// Decodes the bytes explicitly as UTF-8, then cuts by character, not by byte. The 150 e-acutes
// (300 bytes) give a snapshot stem of 64 characters (128 bytes) and a file stem of 100 (200
// bytes); the other texts are shorter than 64 characters, so both stems equal the text.
TypedText typed (const char* what, const char* utf8)
{
    const auto text = juce::String::fromUTF8 (utf8);
    return { what, text, text.substring (0, 64), text.substring (0, 100) };
}

// Written as UTF-8 bytes here, so what the page sends is checked against an independent spelling.
const std::vector<TypedText>& typedTexts()
{
    // Built once and then only read. The position in this table is the index that ties the page's
    // answers to their texts, so all the lists sent and received share its order. In the
    // combining-marks row the literal is split before the last "e", because that letter is a hex
    // digit and would otherwise be read as part of the escape \x88.
    static const std::vector<TypedText> texts {
        typed ("accented Latin", "Mischung f\xc3\xbcr B\xc3\xa4ss caf\xc3\xa9"),
        typed ("a dash and a tick", "Bass \xe2\x80\x93 \xe2\x9c\x93 done"),
        typed ("CJK", "\xe6\xb7\xb7\xe9\x9f\xb3\xe3\x83\x9f\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9"),
        typed ("an emoji outside the BMP", "Kick \xf0\x9f\xa5\x81 and \xf0\x9f\x8e\x9b"),
        typed ("combining marks", "e\xcc\x81te\xcc\x81 Zo\xcc\x88"
                                  "e"),
        typed ("right-to-left", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"),
        typed ("150 characters of e-acute", juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 150).toRawUTF8()),
    };
    return texts;
}

juce::String asciiJson (const juce::var& v)
{
    return juce::JSON::toString (v, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none).withEncoding (juce::JSON::Encoding::ascii));
}

juce::var textsAsVar (juce::String TypedText::*field, const juce::String& prefix = {}, const juce::String& suffix = {})
{
    juce::Array<juce::var> list;
    for (const auto& t : typedTexts())
        list.add (prefix + t.*field + suffix);
    return list;
}

// Runs in the page through its own bridge library, one text after the other; every answer lands
// in window.__tt.
const char* roundTripScript = R"JS(
window.__tt = undefined;
(async () => {
  const out = { setName: [], chat: [], notes: [], files: [], notesListed: null, listed: null, snapshots: null,
                live: [], liveTracks: [], claude: [], error: '' };
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const claudeEvents = [];
  window.__JUCE__.backend.addEventListener('quorClaudeCode', (e) => claudeEvents.push(e));
  try {
    const lib = await )JS" KESTRINE_PAGE_LIBRARY_IMPORT R"JS(;
    const call = (name, arg) => { window.__ttAt = name + ' ' + String(JSON.stringify(arg)).slice(0, 60); return lib.getNativeFunction(name)(arg); };
    const snapshotNames = async () => ((await call('kestrineSnapshots')).list || []).map((s) => s.name);
    for (let i = 0; i < TEXTS.length; i++) {
      const t = TEXTS[i];
      out.setName.push((await call('kestrineSetName', { name: t })).self.name);
      await call('quorChat', { action: 'set', text: t });
      out.chat.push(await call('quorChat', { action: 'get' }));
      await call('quorProject', { action: 'write', scope: 'global', file: NOTES[i], text: t });
      out.notes.push((await call('quorProject', { action: 'read', scope: 'global', file: NOTES[i] })).text);
      await call('kestrineFiles', { action: 'write', folder: 'snapshots', file: FILES[i], text: t });
      out.files.push((await call('kestrineFiles', { action: 'read', folder: 'snapshots', file: FILES[i] })).text);
      out.live.push((await call('kestrineLive', { action: 'command', type: 'set_track_name', params: { track_index: 0, name: t } })).result);
      const tracks = (await call('kestrineLive', { action: 'command', type: 'get_tracks', params: {} })).result;
      out.liveTracks.push(tracks && tracks.tracks && tracks.tracks[0] ? tracks.tracks[0].name : tracks);
      const id = 'typed-' + i;
      const run = await call('quorClaudeCode', { action: 'run', id, prompt: t, system: 'Be brief.' });
      window.__ttAt = 'waiting for the end of ' + id;
      while (run.ok && !claudeEvents.some((e) => e.id === id && e.done)) await wait(20);
      out.claude.push(run.ok ? claudeEvents.filter((e) => e.id === id && typeof e.line === 'string').map((e) => JSON.parse(e.line).result) : run);
      await call('kestrineSnapshotCapture', { name: t, seconds: 2 });
      while (!(await snapshotNames()).includes(t)) { window.__ttAt = 'waiting for snapshot ' + i; await wait(100); }
    }
    out.notesListed = (await call('quorProject', { action: 'list', scope: 'global' })).files;
    out.listed = (await call('kestrineFiles', { action: 'list', folder: 'snapshots' })).files;
    out.snapshots = await snapshotNames();
  } catch (e) {
    out.error = String(e && e.message || e);
  }
  window.__tt = out;
})();
true;
)JS";

// One round of the chat as the page keeps it: read the stored chat and store what it read.
const char* chatRoundScript = R"JS(
window.__tc = undefined;
)JS" KESTRINE_PAGE_LIBRARY_IMPORT R"JS(.then(async (lib) => {
  const call = (arg) => lib.getNativeFunction('quorChat')(arg);
  const read = await call({ action: 'get' });
  await call({ action: 'set', text: read });
  window.__tc = { read };
}, (e) => { window.__tc = { error: String(e) }; });
true;
)JS";

// Runs as a sequence of stages: 0 to 3 get the page and the fake Live ready, 4 and 5 send the
// table through the native functions and check the answers, 6 and 7 store the whole table as one
// chat, and from 8 on that chat is saved and restored. The later stages rely on what the earlier
// ones left behind.
class Checks final : private webview_test::StagedChecks
{
public:
    Checks (KestrineAudioProcessor& p, KestrineAudioProcessorEditor& e, const juce::File& h, std::function<void (bool)> finished)
        : StagedChecks (e, std::move (finished), overallLimitMs), processor (p), home (h)
    {
        const auto tests = juce::File (KESTRINE_SOURCE_DIR).getChildFile ("tests");
        // Has to exist before the runner starts, since the runner reports through "ready" and is
        // told to stop through "quit" in this folder.
        control.createDirectory();
        // The script folder passed here is still empty; the page fills it in stage 1. The port is
        // the same one the page later sets with setPort, so both ends meet. The final 0 asks for
        // no output capture, so there is no pipe that would need draining.
        const bool fakeLiveStarted = fakeLive.start (juce::StringArray { "/usr/bin/python3", tests.getChildFile ("live/fake_live_runner.py").getFullPathName(),
                                                                         tests.getChildFile ("live").getFullPathName(),
                                                                         scripts.getChildFile ("KestrineLive").getFullPathName(), "studio",
                                                                         control.getFullPathName(), juce::String (port) },
                                                     0);
        report ("the fake Live started", fakeLiveStarted && port > 0);

        const auto claude = home.getChildFile (".local/bin/claude");
        claude.getParentDirectory().createDirectory();
        // The steps are chained: the copy must succeed before it is made executable for its owner,
        // and only then is the settings file written. One failed step fails the whole check.
        report ("the fake claude is in the private home",
                tests.getChildFile ("plugin/fake_claude.py").copyFileTo (claude) && ::chmod (claude.getFullPathName().toRawUTF8(), 0700) == 0
                    && home.getChildFile (".claude.json").replaceWithText (R"({"mcpServers": {"veltrane": {"command": "veltrane-mcp"}}})"));
        // Comes last, so that both fakes are set up before the first stage can run.
        begin();
    }

    // Asks the runner to quit and gives it five seconds before killing it, so that no child
    // process outlives the check, also when a stage ended the run early.
    ~Checks() override
    {
        control.getChildFile ("quit").create();
        if (! fakeLive.waitForProcessToFinish (5000))
            fakeLive.kill();
    }

private:
    // Does the work of the current stage. It is called again for as long as the stage stays the
    // same, so a stage that is still waiting simply returns, and next() is what moves on.
    void step() override
    {
        switch (stage)
        {
            case 0:
                waitForPage();
                break;
            case 1:
            {
                // The juce::var made from this pointer below takes shared ownership of the object,
                // so it is not deleted by hand.
                auto* install = new juce::DynamicObject();
                install->setProperty ("action", "install");
                install->setProperty ("dir", scripts.getFullPathName());
                // Clears the slot first so that stage 2 cannot pick up an old value. The script
                // awaits the install before it sets the port, and fills the slot only after both
                // answers. The closing "true" gives the evaluation a plain result at once, while
                // the calls go on in the background.
                ask ("window.__tl = undefined; " KESTRINE_PAGE_LIBRARY_IMPORT ".then(async (lib) => {"
                     " const live = lib.getNativeFunction('kestrineLive');"
                     " const install = await live("
                         + asciiJson (juce::var (install)) + ");"
                                                             " const port = await live({ action: 'setPort', port: "
                         + juce::String (port) + " });"
                                                 " window.__tl = { install: install.installOk, port: port.port }; }); true",
                     [this] (const juce::var&)
                     { next(); });
                break;
            }
            case 2:
                awaitSlot ("__tl", [this] (const juce::var& r)
                           {
                    report ("the page installed the Live script and moved the link", (bool) r["install"] && (int) r["port"] == port);
                    next(); });
                break;
            case 3: // the fake Live has loaded the installed script and listens
                // "ready" is looked for first, and a runner that has ended without it fails the
                // run here instead of using up the overall limit. While it is still starting,
                // neither branch applies and the next step looks again.
                if (control.getChildFile ("ready").exists())
                    next();
                else if (! fakeLive.isRunning())
                    report ("the fake Live loaded the installed script", false), finish();
                break;
            case 4:
                // Puts the three lists in front of the script, which walks them with one index.
                // For the 150 e-acutes TEXTS holds the full text, while the NOTES name is 5 + 100
                // + 3 = 108 characters, or 208 bytes in UTF-8, which stays below the usual limit
                // of 255 bytes for a file name.
                ask (juce::String ("const TEXTS = ") + asciiJson (textsAsVar (&TypedText::text)) + ";\n"
                         + "const NOTES = " + asciiJson (textsAsVar (&TypedText::fileStem, "note ", ".md")) + ";\n"
                         + "const FILES = " + asciiJson (textsAsVar (&TypedText::fileStem, "note ", ".json")) + ";\n"
                         + roundTripScript,
                     [this] (const juce::var&)
                     { next(); });
                break;
            case 5:
                // Until the answers are there, where the page is, printed when it moves on.
                ask ("window.__tt === undefined ? 'at ' + " + webview_test::asciiJsonScript ("window.__ttAt || ''") + " : "
                         + webview_test::asciiJsonScript ("window.__tt"),
                     [this] (const juce::var& v)
                     {
                         const auto text = v.toString();
                         // The finished answer is the JSON of an object and begins with a brace,
                         // so it cannot be mistaken for a progress line.
                         if (text.startsWith ("at "))
                         {
                             // Prints a position only when it differs from the last one; the
                             // assignment inside the output remembers it for the next poll.
                             if (text != lastProgress)
                                 std::cout << "  page " << (lastProgress = text) << std::endl;
                             // Leaves without next(), so the stage stays at 5 and the page is
                             // asked again.
                             return;
                         }
                         checkRoundTrips (juce::JSON::parse (text));
                         next();
                     });
                break;
            case 6:
                // Replaces the chat the round trips left, which was the table's last text alone,
                // with the whole table. Stage 7 waits for the answer, so the first round cannot
                // read before this is stored.
                ask ("window.__tc0 = undefined; " + webview_test::callNativeScript ("quorChat", asciiJson (chatSet()), "__tc0"),
                     [this] (const juce::var&)
                     { next(); });
                break;
            case 7:
                awaitSlot ("__tc0", [this] (const juce::var&)
                           { next(); });
                break;
            // From stage 8 on the number itself says which round is running and which half of it,
            // so chatRound() works it out instead of having a case for each.
            default:
                chatRound();
                break;
        }
    }

    // The page fills its slot even when a call threw, so the answers may be incomplete here. The
    // error is reported first, and the lists are then checked all the same.
    void checkRoundTrips (const juce::var& r)
    {
        if (r["error"].toString().isNotEmpty())
            report ("the page's calls ran without an error: " + r["error"].toString(), false);

        const auto& texts = typedTexts();
        // Checks one list of answers against the table and reports it as a single line, with each
        // mismatch named. The predicate gets the index too, so it can look up the text expected at
        // that place.
        const auto checkEach = [&] (const juce::String& what, const juce::String& field, std::function<bool (size_t, const juce::var&)> holds)
        {
            const auto* answers = r[juce::Identifier (field)].getArray();
            juce::StringArray wrong;
            // The length is tested for every text, so a list that is missing or too short marks
            // all of them wrong. If the page stopped at the fourth text, a list has at most four
            // of the seven answers, and even those that match are listed.
            for (size_t i = 0; i < texts.size(); ++i)
                if (answers == nullptr || answers->size() != (int) texts.size() || ! holds (i, (*answers)[(int) i]))
                    wrong.add (juce::String (texts[i].what) + " -> " + (answers != nullptr ? asciiJson ((*answers)[(int) i]) : "nothing"));
            report (what + (wrong.isEmpty() ? juce::String() : ": " + wrong.joinIntoString ("; ")), wrong.isEmpty());
        };
        // Insists on a string, so that an object returned in place of the text fails instead of
        // being converted and compared.
        const auto same = [&texts] (size_t i, const juce::var& v)
        { return v.isString() && v.toString() == texts[i].text; };

        checkEach ("kestrineSetName keeps the name as typed", "setName", same);
        checkEach ("quorChat gives back the chat as stored", "chat", same);
        checkEach ("quorProject reads the notes back as written", "notes", same);
        checkEach ("kestrineFiles reads the file back as written", "files", same);
        checkEach ("a Live command carries its text parameter", "live", [&texts] (size_t i, const juce::var& v)
                   { return v["name"].toString() == texts[i].text; });
        // Read with a separate get_tracks call after the rename, so it shows that the name was
        // kept and not merely echoed. When no track came back the page stores the whole result
        // instead, which is no string and fails here.
        checkEach ("Live's track list gives the name back", "liveTracks", same);
        // Each entry is the list of results from the program's output lines, and exactly one is
        // expected, repeating the prompt after a fixed phrase. If the run was refused, the entry
        // is the refusal itself, which has no elements and so fails.
        checkEach ("the Claude Code prompt reaches the program as typed", "claude", [&texts] (size_t i, const juce::var& v)
                   { return v.size() == 1 && v[0].toString() == "The fake does not know " + texts[i].text; });

        // On disk, in the private home: the files' bytes are the texts' UTF-8.
        juce::StringArray wrongOnDisk;
        // Looks at the files without going through the page: a name or text garbled in the same
        // way on writing and on reading would still pass the round trips above.
        for (const auto& t : texts)
        {
            const auto note = quor::globalDir().getChildFile ("note " + t.fileStem + ".md");
            // Shares its folder with the snapshots; the "note " prefix keeps "note X.json" apart
            // from the snapshot "X.json".
            const auto file = kestrine::snapshotsFolder().getChildFile ("note " + t.fileStem + ".json");
            // A snapshot's file is named after its first 64 characters.
            const auto snapshot = kestrine::snapshotsFolder().getChildFile (t.snapshotStem + ".json");
            // A missing note or file loads as an empty string, which equals none of the texts, so
            // it counts as wrong too. For the snapshot only its presence is tested, because its
            // content is not the typed text.
            for (const auto& [where, holds] : { std::pair { note.getFullPathName(), note.loadFileAsString() == t.text },
                                                std::pair { file.getFullPathName(), file.loadFileAsString() == t.text },
                                                std::pair { snapshot.getFullPathName(), snapshot.existsAsFile() } })
                if (! holds)
                    wrongOnDisk.add (where);
        }
        report ("the notes, files and snapshots are on disk under the names typed"
                    + (wrongOnDisk.isEmpty() ? juce::String() : ": missing or different: " + wrongOnDisk.joinIntoString ("; ")),
                wrongOnDisk.isEmpty());

        // Asks only that each expected name is present and lets other entries be, since the
        // snapshots folder holds the captures beside the files written here. A listing that never
        // arrived is no array and fails.
        const auto listsAll = [&texts] (const juce::var& listed, juce::String TypedText::*field, const juce::String& prefix, const juce::String& suffix)
        {
            for (const auto& t : texts)
                if (! listed.getArray() || ! listed.getArray()->contains (prefix + t.*field + suffix))
                    return false;
            return true;
        };
        report ("quorProject lists the notes under their names", listsAll (r["notesListed"], &TypedText::fileStem, "note ", ".md"));
        report ("kestrineFiles lists the files under their names", listsAll (r["listed"], &TypedText::fileStem, "note ", ".json"));
        // Compared with the full text and not the stem: the name of the 150-character snapshot
        // must survive whole, although its file name is cut to 64 characters.
        report ("the snapshot list holds every snapshot under the name typed", listsAll (r["snapshots"], &TypedText::text, {}, {}));
        // The page set the names in table order, so the last row is the one that should remain.
        report ("the instance keeps the last name typed", processor.getInstanceName() == texts.back().text);
    }

    // The whole table as one chat, one text a line.
    static juce::String chatText()
    {
        juce::StringArray lines;
        for (const auto& t : typedTexts())
            lines.add (t.text);
        return lines.joinIntoString ("\n");
    }

    // The argument for the page's "set" call; the returned var keeps the object alive.
    static juce::var chatSet()
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("action", "set");
        o->setProperty ("text", chatText());
        return juce::var (o);
    }

    // Stages 8 onwards: the page reads and stores the chat, then the plug-in state is saved and
    // restored, as closing and reopening a set does; three times, and the chat is what was typed.
    void chatRound()
    {
        // With three rounds afterRounds is 8 + 2 * 3 = 14. Stages 8, 10 and 12 start a round in
        // the page, 9, 11 and 13 finish it with a save and restore, 14 looks at the restored
        // state, and 15 compares what the page reads from it.
        constexpr int firstRound = 8, afterRounds = firstRound + 2 * chatRounds;
        if (stage == afterRounds)
        {
            // Looks at the state property itself, before the page is asked, so a failure tells
            // whether the chat was lost in the state or on its way to the page.
            report ("the restored plug-in state holds the chat as typed",
                    processor.parameters.state.getProperty ("assistantChat").toString() == chatText());
            ask (webview_test::callNativeScript ("quorChat", "{ action: 'get' }", "__tcf"), [this] (const juce::var&)
                 { next(); });
            return;
        }
        if (stage > afterRounds)
        {
            // Each round reads before it saves, so this last read is the one that covers the final
            // restore.
            awaitSlot ("__tcf", [this] (const juce::var& r)
                       {
                report ("a chat saved and restored " + juce::String (chatRounds) + " times is unchanged", r.toString() == chatText());
                finish(); });
            return;
        }
        // An even distance from the first round starts a round: stage 10 is 2 away and runs the
        // script, stage 11 is 3 away and waits for its result.
        if ((stage - firstRound) % 2 == 0)
        {
            // The script clears its slot before it calls anything, so the following stage cannot
            // take the previous round's answer for this one.
            ask (chatRoundScript, [this] (const juce::var&)
                 { next(); });
            return;
        }
        // The slot is filled only after the page's "set" call has been answered, so the state
        // saved below already contains what the page stored in this round.
        awaitSlot ("__tc", [this] (const juce::var& r)
                   {
            // Integer division gives both stages of a round the same number: stage 11 gives 3 / 2
            // + 1 = 2.
            const auto round = (stage - firstRound) / 2 + 1;
            // Ends the run at the first round that differs, as later rounds would only pass the
            // damaged chat on. A script error leaves "read" unset, which compares as empty text
            // and ends here as well.
            if (! report ("round " + juce::String (round) + ": the page read the chat as typed", r["read"].toString() == chatText()))
                return finish();
            // Saved from and restored into the same processor. The block stays in scope during the
            // restore, which is handed only a pointer and a size.
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
            next(); });
    }

    // Not owned; it has to outlive this object, whose later stages still save, restore and read
    // it.
    KestrineAudioProcessor& processor;
    // Must stay above the two folders below: members are initialised in the order of declaration,
    // and both are derived from it.
    const juce::File home;
    const juce::File scripts = home.getChildFile ("live-link/Remote Scripts");
    const juce::File control = home.getChildFile ("live-link/control");
    // Chosen once for the run, since the fake Live's command line and the page's setPort call must
    // name the same port. The constructor counts a value that is not positive as a failed start.
    const int port = webview_test::freePort();
    juce::ChildProcess fakeLive;
    juce::String lastProgress;
};
} // namespace

int main (int argc, char* argv[])
{
    // Unlike an editor-only check, this one also takes the processor, which it needs for the
    // instance name and for saving and restoring the state. The fakes, the script folder and the
    // control folder all lie under the home passed in here.
    return webview_test::runHost (argc, argv, { "KestrineTypedTextCheck", 8.0f, [] (auto& processor, auto& editor, const juce::File& home, auto finished)
                                                { return std::make_shared<Checks> (processor, editor, home, std::move (finished)); } });
}
