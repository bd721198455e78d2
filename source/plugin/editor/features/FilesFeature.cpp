#include "common/AtomicFile.h"
#include "common/OutsideText.h"
#include "common/PlainFile.h"
#include "common/ProductFolders.h"
#include "common/SafeChildPath.h"
#include "plugin/editor/EditorFeatures.h"
#include "plugin/editor/EditorRequest.h"
#include "common/SerialWorker.h"
#include "plugin/editor/features/SharedFiles.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace kestrine::sharedfiles
{
namespace
{
constexpr int maxNameLength = 200;

juce::var reply (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : fields)
        object->setProperty (key, value);
    return juce::var (object);
}

juce::var failure (const juce::String& error)
{
    return reply ({ { "ok", false }, { "error", error } });
}

bool isSharedFolder (const juce::String& folder)
{
    return folder == "live" || folder == "snapshots" || folder == "requests";
}

// The folder's "*.json" files in the file system's order. A missing folder is an empty list;
// a folder that cannot be read is a failure, never an empty list: readers would otherwise
// take it for "nobody publishes".
bool listJsonFiles (const juce::File& dir, juce::Array<juce::var>& names)
{
    DIR* handle = ::opendir (dir.getFullPathName().toRawUTF8());
    if (handle == nullptr)
        return errno == ENOENT;

    while (const auto* entry = ::readdir (handle))
    {
        const auto name = juce::String::fromUTF8 (entry->d_name);
        if (! name.endsWith (".json"))
            continue;
        // Only regular files, and no links: a pipe or device listed here would be opened by
        // whoever reads it, and a link is never followed out of the folder.
        struct stat info
        {};
        if (::lstat ((dir.getFullPathName() + "/" + name).toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
            names.add (name);
    }

    ::closedir (handle);
    return true;
}

PlainFileBounds readBounds()
{
    PlainFileBounds bounds;
    bounds.maxBytes = maxReadBytes;
    bounds.links = LinkAtName::refuse;
    return bounds;
}

// Line feeds travel as CR LF on disk, as every other shared file does.
juce::String withCrLf (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}
} // namespace

bool isFileName (const juce::String& name)
{
    // A control character (a line feed among them) would split the name across lines wherever
    // it is shown or logged, and ".json" alone names nothing.
    const auto hasControl = [&name]
    {
        for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 0x20 || *p == 0x7f)
                return true;
        return false;
    };
    return name.endsWith (".json") && name != ".json" && ! name.containsAnyOf ("/\\:") && ! name.contains ("..")
           && ! name.startsWithChar ('~') && name.length() <= maxNameLength && ! hasControl();
}

juce::var answer (const juce::File& productFolder, const juce::var& request)
{
    const auto action = request["action"].toString();
    const auto folder = request["folder"].toString();

    if (! isSharedFolder (folder))
        return failure ("No such Kestrine folder");

    const auto dir = childInside (productFolder, folder);

    if (action == "list")
    {
        juce::Array<juce::var> names;
        if (! listJsonFiles (dir, names))
            return failure ("Could not list the Kestrine folder " + folder + ".");
        return reply ({ { "ok", true }, { "files", names } });
    }

    const auto file = request["file"].toString();
    const auto target = isFileName (file) ? childInside (dir, file) : juce::File();
    if (target == juce::File())
        return failure ("Not a Kestrine file name");

    if (action == "read")
    {
        // No shared file comes near the bound; one far past it would only stall the page. A
        // link is never followed: it could lead anywhere out of Kestrine's folders.
        const auto read = readPlainFile (target, file, readBounds());
        if (read.tooLarge)
            return failure ("The Kestrine file " + file + " is too large to read.");
        if (read.outcome == PlainFileRead::Outcome::failed)
            return failure (read.error);
        return reply ({ { "ok", true }, { "text", read.outcome == PlainFileRead::Outcome::text ? juce::var (read.text) : juce::var() } });
    }

    if (action == "write")
    {
        // What could not be read was never seen: writing over it would lose it unseen.
        if (whyUnreadable (target, file, readBounds()).isNotEmpty())
            return failure ("Could not write " + file + ": the file there could not be read, so it was left as it is.");
        const bool written = dir.createDirectory().wasOk()
                             && replaceFileAtomically (target, withCrLf (request["text"].toString()));
        return written ? reply ({ { "ok", true } }) : failure ("Could not write " + file);
    }

    if (action == "remove")
    {
        target.deleteFile();
        return reply ({ { "ok", true } });
    }

    return failure ("Unknown action: " + action);
}

void define (EditorFunctionTable& table, std::function<juce::File()> productFolder, std::weak_ptr<bool> alive)
{
    table.define ("kestrineFiles",
                  [productFolder = std::move (productFolder), alive, worker = SerialWorker::shared (SerialWorker::Queue::sharedFiles)] (const auto& args, EditorFunctionTable::Completion complete)
                  {
                      // The page's object stays here: the worker gets its own copy of the four texts.
                      const auto page = request::objectFrom (args);
                      auto* copy = new juce::DynamicObject();
                      for (const auto* key : { "action", "folder", "file", "text" })
                          if (request::has (page, key))
                              copy->setProperty (key, page[key].toString());
                      const juce::var own (copy);
                      const auto folder = productFolder();

                      worker->post ([own, folder, alive, complete = std::move (complete)]
                                    {
                                        const auto reply = answer (folder, own);
                                        juce::MessageManager::callAsync ([alive, complete, reply]
                                                                         {
                                                                             if (alive.lock() != nullptr)
                                                                                 complete (reply);
                                                                         }); });
                  });
}
} // namespace kestrine::sharedfiles

namespace kestrine
{
namespace
{
class FilesFeature final : public EditorFeature
{
public:
    void defineFunctions (EditorFunctionTable& table) override
    {
        sharedfiles::define (
            table, []
            { return productFolder(); },
            alive);
    }

private:
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace

// kestrineFiles over the program's own product folder.
std::unique_ptr<EditorFeature> makeFilesFeature (EditorState&)
{
    return std::make_unique<FilesFeature>();
}
} // namespace kestrine
