/*
 * Handles the page's debug calls: adding a trace line, writing a dump and showing a dump folder. A
 * dump picks an unused folder, describes the processor, editor and features as one JSON object,
 * and then writes the merged trace beside it. Everything is read from the shared EditorState at
 * the moment of the call, and nothing is kept between calls. Showing a folder is limited to the
 * debug root and what lies below it.
 */
#include "plugin/editor/features/DebugDump.h"
#include "plugin/editor/EditorState.h"
#include "common/AtomicFile.h"
#include "common/ProductVersion.h"
#include "plugin/editor/EditorRequest.h"
#include "common/JsonText.h"
#include "common/MeterFields.h"
#include "plugin/processor/PluginProcessor.h"
#include "records/SnapshotStore.h"
#include "live/LiveBridge.h"

#include <algorithm>

namespace kestrine
{
namespace
{
// The meter record under the dump's names, in the table's order.
juce::var metersObject (const QuorMeters& m)
{
    // Fields without a dump name are left out. A field with a count of 1 becomes a plain number
    // and any other an array, so a reader of the dump meets both forms.
    auto* o = new juce::DynamicObject();
    for (const auto& field : meterFields)
        if (field.dumpKey != nullptr)
            o->setProperty (field.dumpKey, field.count == 1 ? juce::var (static_cast<double> (*field.in (m)))
                                                            : floatsToVar (field.in (m), (size_t) field.count));
    return juce::var (o);
}

juce::var textReply (bool ok, const juce::String& error)
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", ok);
    reply->setProperty ("error", error);
    return juce::var (reply);
}

// The file's "experiment" key: idle until a feature describes its own.
juce::var idleExperiment()
{
    auto* idle = new juce::DynamicObject();
    idle->setProperty ("phase", "idle");
    return juce::var (idle);
}

// Compares whole parts between slashes of either kind: "a/../b" splits into "a", ".." and "b" and
// is caught, while a name such as "mix..old" passes.
bool hasDotParts (const juce::String& path)
{
    auto parts = juce::StringArray::fromTokens (path, "/\\", {});
    return parts.contains (".") || parts.contains ("..");
}
} // namespace

DebugDump::DebugDump (EditorState& s) : state (s)
{
}

juce::var DebugDump::handle (const juce::Array<juce::var>& arguments)
{
    const auto r = request::objectFrom (arguments);
    const auto action = r["action"].toString();

    if (action == "trace")
    {
        // Adding a line answers plain true, and an unknown action answers a plain string, so a
        // caller can't count on an object with "ok" from each action.
        state.trace.addPageLine (r["line"].toString());
        return true;
    }
    if (action == "dump")
        return debugDump (r["page"]);
    if (action == "open")
        return open (r["dir"].toString());

    return "Unknown action: " + action;
}

// Only picks the name and creates nothing, so the caller has to make the folder before asking
// again, or it gets the same one.
juce::File DebugDump::newDumpFolder() const
{
    const auto root = state.environment.debug;
    const auto stem = state.trace.now().formatted ("%Y%m%d-%H%M%S") + "-"
                      + SnapshotStore::sanitise (state.processor.getInstanceName());

    // Two dumps within one second get folders of their own instead of overwriting.
    auto folder = root.getChildFile (stem);
    // Counting starts at 2 because the bare stem is the first: a second dump in that second gets
    // "stem (2)", a third "stem (3)".
    for (int n = 2; folder.exists(); ++n)
        folder = root.getChildFile (stem + " (" + juce::String (n) + ")");
    return folder;
}

juce::var DebugDump::describeState (const juce::var& page)
{
    auto& p = state.processor;
    const auto& costs = state.costs;

    auto* s = new juce::DynamicObject();
    // The var takes shared ownership of the object at once, and the raw pointer stays valid for
    // filling it as long as the var lives.
    juce::var described (s);
    s->setProperty ("version", productVersion);
    s->setProperty ("format", juce::AudioProcessor::getWrapperTypeDescription (p.wrapperType));
    s->setProperty ("host", juce::String (juce::PluginHostType().getHostDescription()));
    s->setProperty ("os", juce::SystemStats::getOperatingSystemName());
    s->setProperty ("sampleRate", p.getSampleRate());
    s->setProperty ("blockSize", p.getBlockSize());
    s->setProperty ("instance", p.getInstanceName());
    s->setProperty ("refPeer", p.getReferencePeerName());
    s->setProperty ("refSnapshot", p.getReferenceSnapshotName());
    s->setProperty ("refSource", p.getReferenceSource());
    s->setProperty ("peers", state.peers.describePeers (true));
    s->setProperty ("snapshots", state.snapshots.describeSnapshots());
    s->setProperty ("live", p.getLiveBridge().describe());
    // Set before the features run, so the key is there even when no feature fills it.
    s->setProperty ("experiment", idleExperiment());
    s->setProperty ("hostCostMs", costs.tickMs);
    s->setProperty ("hostMetersMs", costs.metersMs);
    s->setProperty ("hostSpectrumMs", costs.spectrumMs);
    s->setProperty ("hostPeersMs", costs.peersMs);

    const auto t = p.getTransport();
    auto* transport = new juce::DynamicObject();
    transport->setProperty ("playing", t.playing);
    transport->setProperty ("bpm", t.bpm);
    transport->setProperty ("ppq", t.ppq);
    transport->setProperty ("barStart", t.barStartPpq);
    // The signature is held to at least 1/1, so a transport that reports 0/0 doesn't put a zero
    // denominator in the dump.
    transport->setProperty ("sigNum", std::max (1, t.numerator));
    transport->setProperty ("sigDen", std::max (1, t.denominator));
    s->setProperty ("transport", juce::var (transport));

    // Zeroed first, then filled by the engine through the pointer.
    QuorMeters meters {};
    quor_engine_get_meters (p.engine(), &meters);
    s->setProperty ("meters", metersObject (meters));

    const auto scope = state.scope.load();
    const auto an = state.settings.load();
    auto* scopeObject = new juce::DynamicObject();
    scopeObject->setProperty ("windowMs", scope.windowMs);
    scopeObject->setProperty ("windowBeats", scope.windowBeats);
    scopeObject->setProperty ("windowBars", scope.windowBars);
    scopeObject->setProperty ("anchorBeat", scope.anchorBeat);
    scopeObject->setProperty ("trigger", scope.trigger);
    scopeObject->setProperty ("anBlock", an.block);
    scopeObject->setProperty ("anRefreshMs", state.settings.refreshMs());
    scopeObject->setProperty ("showPeers", an.showPeers);
    s->setProperty ("scope", juce::var (scopeObject));

    // Undefined has no JSON form, so it is stored as a void value and the key "page" is there
    // either way.
    s->setProperty ("page", page.isUndefined() ? juce::var() : page);

    auto* parameters = new juce::DynamicObject();
    // Only ranged parameters carry an ID to use as the key, so others are skipped. The value is
    // the text a user would see, not the normalised number.
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters->setProperty (ranged->getParameterID(), ranged->getCurrentValueAsText());
    s->setProperty ("parameters", juce::var (parameters));

    // The features' own parts; a key set above keeps its place when a feature fills it.
    state.features.addToDebugState (*s);
    return described;
}

juce::StringArray DebugDump::traceFileLines() const
{
    // Merged by the moment each line was written, so that one reads what happened in order.
    return TraceLog::merge (state.trace.entries(), "editor  ", state.processor.getLiveBridge().traceEntries(), "bridge  ");
}

juce::var DebugDump::debugDump (const juce::var& page)
{
    const auto folder = newDumpFolder();
    // Without the folder nothing can be written, so the dump ends here with the system's reason
    // and no trace line.
    if (const auto made = folder.createDirectory(); made.failed())
        return textReply (false, "Could not create " + folder.getFullPathName() + ": " + made.getErrorMessage());

    juce::Array<juce::var> files;
    // A file is listed only once it has been written, so "ok" stands for the folder and "files"
    // tells what is in it. The state is described before the trace is gathered, so a line traced
    // while describing is still in this dump.
    if (replaceFileAtomically (folder.getChildFile ("state.json"), formatJsonForFile (describeState (page))))
        files.add ("state.json");

    const auto text = traceFileLines().joinIntoString ("\n") + "\n";
    // The lines are joined with plain line feeds, and one replacement then turns each of them, the
    // last included, into a Windows line ending.
    if (replaceFileAtomically (folder.getChildFile ("trace.txt"), text.replace ("\n", "\r\n")))
        files.add ("trace.txt");

    // Written after the files: this line belongs to the next dump.
    state.trace.add ("debug dump -> " + folder.getFullPathName());

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", true);
    reply->setProperty ("dir", folder.getFullPathName());
    reply->setProperty ("files", files);
    reply->setProperty ("screenshot", false);
    return juce::var (reply);
}

juce::var DebugDump::open (const juce::String& dir)
{
    const auto& root = state.environment.debug;
    const auto refuse = textReply (false, "Only folders of Kestrine's debug reports can be opened.");

    // The raw text is checked before a File is made from it. The tilde needs its own test because
    // JUCE counts a path starting with it as absolute on some systems and expands it to a home
    // folder. Dot parts are refused because the test below compares parent paths.
    if (dir.isEmpty() || dir.startsWithChar ('~') || ! juce::File::isAbsolutePath (dir) || hasDotParts (dir))
        return refuse;

    const juce::File target (dir);
    // The root itself is allowed as well as anything below it. This comes before the existence
    // check, so a path outside gets the same refusal whether it exists or not.
    if (target != root && ! target.isAChildOf (root))
        return refuse;
    if (! target.exists())
        return textReply (false, "The folder " + target.getFullPathName() + " does not exist.");
    if (! state.environment.opener->reveal (target))
        return textReply (false, "The folder " + target.getFullPathName() + " could not be opened.");
    return true;
}
} // namespace kestrine
