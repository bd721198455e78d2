/*
 * Finds or lets the user choose the Live set, keeps its path in the plug-in state, and reads,
 * writes and lists note files in the folder that belongs to it or in the global folder. A scoped
 * call first settles its folder on the message thread, then hands owned copies to the worker,
 * where projectfiles::answer does the disk work. Replies return to the message thread and are
 * dropped once the feature is gone. Until a set is remembered through "locate" or "choose", only
 * the global scope is sure to have a folder.
 */
#include "assistant/SetLocation.h"
#include "common/AtomicFile.h"
#include "common/PlainFile.h"
#include "plugin/editor/EditorFeatures.h"
#include "plugin/editor/EditorRequest.h"
#include "plugin/editor/EditorState.h"
#include "plugin/editor/features/AssistantFeatures.h"
#include "plugin/editor/features/ProjectFiles.h"
#include "common/SerialWorker.h"
#include "plugin/processor/PluginProcessor.h"

namespace kestrine
{
namespace
{
// Key of the set's path in the plug-in's state tree, read by remembered() and written by
// remember() and chosen(). State saved under this key loses its set if the key is renamed.
const juce::Identifier alsProperty ("projectAls");

class DialogSetFileChooser final : public SetFileChooser
{
public:
    void open (std::function<void (const juce::File&)> chosen) override
    {
        // The call returns at once and the dialog stays open, so this object must be kept until
        // the callback has run. A cancelled dialog yields an empty File, which chosen() answers as
        // no choice.
        dialog.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                            [chosen = std::move (chosen)] (const juce::FileChooser& c)
                            { chosen (c.getResult()); });
    }

private:
    juce::FileChooser dialog { "Where is this set saved?", {}, "*.als" };
};

juce::var failure (const juce::String& dir, const juce::String& error)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("ok", false);
    // Left out when the folder is not known, so the page gets no empty path to mistake for one.
    if (dir.isNotEmpty())
        o->setProperty ("dir", dir);
    o->setProperty ("error", error);
    return juce::var (o);
}

// Returned as a bare pointer so that the caller can add properties. The caller must wrap it in a
// juce::var, which takes over its lifetime.
juce::DynamicObject* success (const juce::File& dir)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("ok", true);
    o->setProperty ("dir", dir.getFullPathName());
    return o;
}

// The page's text with every line ending written as CR LF.
juce::String withCrLf (const juce::String& text)
{
    // Existing CR LF pairs are reduced first; otherwise their LF would be expanded again into CR
    // CR LF. "a\r\nb\nc" becomes "a\nb\nc" and then "a\r\nb\r\nc". A lone CR is left as it is.
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

} // namespace
} // namespace kestrine

namespace kestrine::projectfiles
{
juce::var answer (const juce::String& action, const juce::File& dir, const juce::String& name, const juce::String& text)
{
    // Handled before the file name check below, because an empty name is valid here and means dir
    // itself.
    if (action == "list")
    {
        auto* reply = success (dir);
        juce::Array<juce::var> files;
        // A refused name or a folder that does not exist gives ok with an empty list, not a
        // failure.
        const auto folder = name.isEmpty() ? dir : quor::safeChild (dir, name);
        // Regular files only: a pipe or device listed here would be opened by whoever reads it.
        if (folder != juce::File() && folder.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
                if (isPlainFile (entry.getFile()))
                    files.add (entry.getFile().getFileName());
        reply->setProperty ("files", files);
        return juce::var (reply);
    }

    // An empty File marks a name that was refused. The check comes before any reading or writing,
    // so an unknown action with a refused name is answered with the name's error.
    const auto file = quor::safeChild (dir, name);
    if (file == juce::File())
        return failure (dir.getFullPathName(), "Not a file name here.");

    if (action == "read")
    {
        const auto read = readPlainFile (file, name);
        if (read.outcome == PlainFileRead::Outcome::failed)
            return failure (dir.getFullPathName(), read.error);
        auto* reply = success (dir);
        // Three outcomes are told apart: failed was answered above, text carries the content, and
        // anything else sends a void value, so the page can distinguish it from a file whose text
        // is empty.
        reply->setProperty ("text", read.outcome == PlainFileRead::Outcome::text ? juce::var (read.text) : juce::var());
        return juce::var (reply);
    }
    if (action == "write")
    {
        // What could not be read was never seen: writing over it would lose it unseen.
        if (whyUnreadable (file, name).isNotEmpty())
            return failure (dir.getFullPathName(), "Could not write " + name + ": the file there could not be read, so it was left as it is.");
        // The folder need not exist before the first note is written, so it is made here and not
        // when reading or listing.
        file.getParentDirectory().createDirectory();
        if (! replaceFileAtomically (file, withCrLf (text)))
            return failure (dir.getFullPathName(), "Could not write " + file.getFullPathName());
        return juce::var (success (dir));
    }
    return failure (dir.getFullPathName(), "Unknown action: " + action);
}
} // namespace kestrine::projectfiles

namespace kestrine
{
namespace
{
// quorProject: where the current Live set is saved, and the notes beside it and in the global
// folder. File work runs on the shared worker and is answered on the message thread.
class ProjectFeature final : public EditorFeature
{
public:
    ProjectFeature (EditorState& s, ProjectLinks l) : state (s), links (std::move (l)) {}

    ~ProjectFeature() override
    {
        // Members are destroyed in reverse order, so without this the dialog would outlast alive,
        // chooseGeneration and pending, which its callback relies on.
        chooser.reset();
    }

    void defineFunctions (EditorFunctionTable& table) override
    {
        table.define ("quorProject", [this] (const auto& arguments, EditorFunctionTable::Completion complete)
                      { handle (request::objectFrom (arguments), std::move (complete)); });
    }

private:
    juce::ValueTree tree() const { return state.processor.parameters.state; }
    juce::String remembered() const { return tree().getProperty (alsProperty).toString(); }

    // Runs work on the worker and delivers its result on the message thread. Work must own all it
    // uses, since the feature may be gone by the time it runs. The weak handle is tested only at
    // delivery, so a write already posted still happens after the editor closes; just its reply is
    // dropped.
    template <typename Work>
    void onWorker (Work work, EditorFunctionTable::Completion complete)
    {
        worker->post ([work = std::move (work), complete = std::move (complete), weak = std::weak_ptr<bool> (alive)]
                      {
                          auto reply = work();
                          juce::MessageManager::callAsync ([weak, complete, reply]
                                                           {
                                                               if (weak.lock() != nullptr)
                                                                   complete (reply);
                                                           }); });
    }

    // "title", "locate" and "choose" are answered before a folder is looked up, because they must
    // work while no set is known. The remaining actions need one.
    void handle (const juce::var& args, EditorFunctionTable::Completion complete)
    {
        const auto action = args["action"].toString();
        if (action == "title")
            return complete (juce::String()); // Live's window title is not available here
        if (action == "locate")
        {
            // The set found is remembered with the plug-in state, so its notes, chats and folder
            // work from now on; a set found later (the remembered one gone) replaces it.
            return worker->post ([this, remembered = remembered(), home = links.home, complete = std::move (complete), weak = std::weak_ptr<bool> (alive)]
                                 {
                                     // The remembered path and the home folder were copied when
                                     // the job was posted, so the worker does not read the plug-in
                                     // state. It only carries this along, for use after the check
                                     // on the message thread.
                                     const auto location = quor::locateSet ({}, remembered, home);
                                     juce::MessageManager::callAsync ([this, weak, complete, location]
                                                                      {
                                                                          if (weak.lock() == nullptr)
                                                                              return;
                                                                          // Stored before the reply, so a call the page makes
                                                                          // on receiving it already resolves to the new set's
                                                                          // folder.
                                                                          remember (location);
                                                                          complete (location.toVar());
                                                                      }); });
        }
        if (action == "choose")
            return choose (std::move (complete));

        juce::File dir;
        if (args["scope"].toString() == "global")
            dir = links.globalFolder();
        else
            dir = quor::projectFolderOf (remembered());
        if (dir == juce::File())
            return complete (failure ({}, "This set's folder is not known yet."));
        // The global folder belongs to no set, so its calls are served whichever set is
        // remembered.
        if (args["scope"].toString() != "global")
            if (const auto moved = whyAnotherSet (args, action); moved.isNotEmpty())
                return complete (failure (dir.getFullPathName(), moved));

        if (action == "open")
        {
            // The folder may not exist yet, and there must be something to reveal.
            dir.createDirectory();
            state.environment.opener->reveal (dir);
            return complete (juce::var (success (dir)));
        }
        // The folder is fixed at this point. Choosing another set while the job waits in the queue
        // does not redirect it.
        onWorker ([action, dir, name = args["file"].toString(), text = args["text"].toString()]
                  { return projectfiles::answer (action, dir, name, text); },
                  std::move (complete));
    }

    // A call that names the set it was made for ("set", the .als path the page was given) is
    // refused once another set is remembered: Find again or Choose may have moved on while it was
    // on its way, and its text belongs to the set it was read from. Calls naming no set are served
    // as before.
    juce::String whyAnotherSet (const juce::var& args, const juce::String& action) const
    {
        if (! args.hasProperty ("set"))
            return {};
        const auto named = args["set"].toString();
        const auto now = remembered();
        // The text must be an absolute path before a File is made from it, and anything else
        // counts as another set. With One.als named and Two.als remembered, a write is refused
        // with a message naming "Two".
        if (juce::File::isAbsolutePath (named) && juce::File (named) == juce::File (now))
            return {};
        const auto current = "\"" + juce::File (now).getFileNameWithoutExtension() + "\"";
        if (action == "write")
            return "Not written: Kestrine now works on the set " + current + ", not the one this was read from, so nothing in that set's folder was changed.";
        return "Not done: Kestrine now works on the set " + current + ", not the one this was asked for.";
    }

    // A search that found nothing, or something that is not a set file, leaves the remembered path
    // alone. An unchanged path is not written again, and the null undo manager keeps the change
    // out of undo history.
    void remember (const quor::SetLocation& location)
    {
        const auto path = location.als.getFullPathName();
        if (location.als != juce::File() && quor::isSetFile (path) && remembered() != path)
            tree().setProperty (alsProperty, path, nullptr);
    }

    void choose (EditorFunctionTable::Completion complete)
    {
        // A new dialog replaces the open one, whose call is answered as cancelled.
        if (pending != nullptr)
        {
            // Taken out of the member before it is called, so that an answer leading straight to
            // another "choose" finds nothing left to cancel twice.
            auto earlier = std::move (pending);
            pending = nullptr;
            (*earlier) (cancelled());
        }
        chooser.reset();
        // Ties each dialog's callback to the call that opened it. If the first dialog holds 1 and
        // a second raises the counter to 2, a late result from the first is ignored and cannot
        // complete the second call.
        const auto generation = ++chooseGeneration;
        pending = std::make_unique<EditorFunctionTable::Completion> (std::move (complete));
        chooser = links.makeChooser();
        chooser->open ([this, generation, weak = std::weak_ptr<bool> (alive)] (const juce::File& file)
                       {
                           if (weak.lock() != nullptr && generation == chooseGeneration)
                               chosen (file); });
    }

    // Has the same shape as the reply to a successful choice, but with no file in it, so the page
    // needs no separate case.
    static juce::var cancelled()
    {
        quor::SetLocation location;
        location.unsaved = false;
        return location.toVar();
    }

    // Completes the waiting call exactly once. Cancelling, or picking a file that is not a set, is
    // answered with an empty location and keeps the set remembered before.
    void chosen (const juce::File& file)
    {
        if (pending == nullptr)
            return;
        auto complete = std::move (pending);
        pending = nullptr;

        quor::SetLocation location;
        location.unsaved = false;
        if (file != juce::File() && quor::isSetFile (file.getFullPathName()))
        {
            location.als = file;
            location.name = file.getFileNameWithoutExtension();
            location.how = "chosen";
            if (remembered() != file.getFullPathName())
                tree().setProperty (alsProperty, file.getFullPathName(), nullptr);
        }
        (*complete) (location.toVar());
    }

    EditorState& state;
    const ProjectLinks links;
    const std::shared_ptr<SerialWorker> worker = SerialWorker::shared (SerialWorker::Queue::notes);
    std::unique_ptr<SetFileChooser> chooser;
    // The "choose" call still waiting for its dialog; null when none is. It is emptied before
    // being answered.
    std::unique_ptr<EditorFunctionTable::Completion> pending;
    int chooseGeneration = 0;
    // The only lasting strong handle. Callbacks hold weak ones, which expire with the feature and
    // tell them not to touch it.
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace

// The global folder and the dialog are given as functions, so they are obtained anew at each use,
// while the home folder is looked up once here.
ProjectLinks ProjectLinks::standard()
{
    return { juce::File::getSpecialLocation (juce::File::userHomeDirectory),
             []
             { return quor::globalDir(); },
             []
             { return std::make_unique<DialogSetFileChooser>(); } };
}

std::unique_ptr<EditorFeature> makeProjectFeature (EditorState& state, ProjectLinks links)
{
    return std::make_unique<ProjectFeature> (state, std::move (links));
}

std::unique_ptr<EditorFeature> makeProjectFeature (EditorState& state)
{
    return makeProjectFeature (state, ProjectLinks::standard());
}
} // namespace kestrine
