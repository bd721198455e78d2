// Saved state, instance naming and the reference choice of the processor.
#include "PluginTestHelpers.h"
#include "plugin/processor/InstanceNaming.h"
#include "plugin/processor/Parameters.h"
#include "plugin/processor/PluginProcessor.h"
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace
{
using kestrine::test::getParameter;
using kestrine::test::flushPostedMessages;
using kestrine::test::pumpUntil;
using kestrine::test::setParameter;

// Drives whole processors through their public calls and checks what survives a save, who gets
// which name, and which slot a reference points at. State travels as memory blocks from saveState
// to restoreState, or from hand-written XML through wrapXml, and parameterValues snapshots both
// ends for comparison. Processors alive at the same time share one InstanceRegistry, so the order
// in which locals are created and destroyed decides which names and slots are free. Renames from
// the host and late changes of a peer need the message loop, so those tests call
// flushPostedMessages or pumpUntil before they check.
juce::MemoryBlock saveState (KestrineAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restoreState (KestrineAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Text that doesn't parse gives an empty block, not a failure, so a typo in a literal turns the
// test into a restore of no data.
juce::MemoryBlock wrapXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto xml = juce::parseXML (xmlText);
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// A missing property reads as an empty string, so a comparison with "" holds both for a cleared
// property and for one that was never set.
juce::String stateProperty (KestrineAudioProcessor& p, const char* key)
{
    return p.parameters.state.getProperty (key).toString();
}

// A value for every parameter that is not its default: the upper part of its range.
void moveEveryParameterOffDefault (KestrineAudioProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        // Works on normalised values from 0 to 1. A default of 0.3 moves to 0.8 and one of 0.5
        // moves to 0.2, so the value asked for is at least 0.3 away from the default, in whichever
        // direction has room.
        ranged->setValueNotifyingHost (ranged->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
    }
}

// Takes its ids from parameterTable and its numbers from the live parameters, not from the state
// tree, so a restore that filled the tree but missed the parameters would show up.
std::map<juce::String, float> parameterValues (KestrineAudioProcessor& p)
{
    std::map<juce::String, float> values;
    for (const auto& row : kestrine::parameterTable)
        values[row.id] = getParameter (p, row.id);
    return values;
}

void expectSameValues (const std::map<juce::String, float>& actual, const std::map<juce::String, float>& expected)
{
    // The sizes must agree first, because at() below throws for an absent id. ASSERT only leaves
    // this helper; the calling test carries on.
    ASSERT_EQ (actual.size(), expected.size());
    // The tolerance grows with the value, as float rounding does: 2500 may be off by about 0.025,
    // while 0 may be off by only 0.000001.
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), value, std::abs (value) * 1e-5f + 1e-6f) << id;
}

// Decodes a state blob with Python's standard library alone: the wrapper, the XML and the
// parameter values, printed as JSON.
const char* pythonDecoder = R"PY(
import json, struct, sys
import xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
magic, length = struct.unpack_from('<II', data, 0)
text = data[8:8 + length].decode('utf-8')
root = ET.fromstring(data[8:8 + length])
print(json.dumps({
    'magic': magic,
    'lengthMatches': length == len(data) - 9,
    'endsWithZero': data[-1] == 0,
    'oneLine': '\n' not in text and '\r' not in text,
    'header': text.startswith('<?xml version="1.0" encoding="UTF-8"?>'),
    'root': root.tag,
    'props': dict(root.attrib),
    'params': {c.get('id'): float(c.get('value')) for c in root if c.tag == 'PARAM'},
    'children': len(list(root)),
}))
)PY";

// Gives a void value when the file can't be written or Python can't be started, so callers must
// check isObject before they read fields.
juce::var decodeWithPython (const juce::MemoryBlock& block)
{
    // The file is deleted when this object goes out of scope, so it has to outlive the child
    // process that reads it.
    juce::TemporaryFile blobFile (".blob");
    if (! blobFile.getFile().replaceWithData (block.getData(), block.getSize()))
        return {};
    const auto python = juce::File ("/usr/bin/python3").existsAsFile() ? juce::String ("/usr/bin/python3")
                                                                       : juce::String ("python3");
    juce::ChildProcess child;
    // Only standard output is captured. A Python traceback therefore stays out of the text, and a
    // script that fails before printing leaves nothing that parses as an object.
    if (! child.start (juce::StringArray { python, "-c", pythonDecoder, blobFile.getFile().getFullPathName() },
                       juce::ChildProcess::wantStdOut))
        return {};
    // The output is read to its end before the wait. In the other order a child with a full pipe
    // would block on writing while this side waits for it to exit.
    const auto out = child.readAllProcessOutput();
    child.waitForProcessToFinish (10000);
    return juce::JSON::parse (out);
}

//==============================================================================
TEST (SavedState, BlobIsTheStandardXmlWrapperAsPythonReadsIt)
{
    KestrineAudioProcessor p;
    moveEveryParameterOffDefault (p);
    // The two UTF-8 bytes of the accented letter check that a name outside ASCII passes through
    // the XML encoding unchanged.
    const auto unicodeName = juce::String (juce::CharPointer_UTF8 ("Vocals \xc3\xbc"));
    p.setInstanceName (unicodeName);
    p.setReferenceSnapshot ("Mix bus");
    // Set directly on the tree, without a processor call, to show that a root property which is
    // not a parameter is saved too.
    p.parameters.state.setProperty ("projectAls", "/sets/song.als", nullptr);

    const auto block = saveState (p);
    // Eight header bytes and the closing zero make 9, so a larger block has some XML in it.
    ASSERT_GT (block.getSize(), 9u);

    const auto decoded = decodeWithPython (block);
    ASSERT_TRUE (decoded.isObject()) << "python3 could not decode the state";
    EXPECT_EQ ((juce::int64) decoded["magic"], 0x21324356);
    // The length field counts the XML alone: 100 bytes of XML make a block of 109 with a length of
    // 100.
    EXPECT_TRUE ((bool) decoded["lengthMatches"]);
    EXPECT_TRUE ((bool) decoded["endsWithZero"]);
    EXPECT_TRUE ((bool) decoded["oneLine"]);
    EXPECT_TRUE ((bool) decoded["header"]);
    EXPECT_EQ (decoded["root"].toString(), "KestrineState");
    EXPECT_EQ (decoded["props"]["instanceName"].toString(), unicodeName);
    EXPECT_EQ (decoded["props"]["refSnapshot"].toString(), "Mix bus");
    EXPECT_EQ (decoded["props"]["refPeer"].toString(), "");
    EXPECT_EQ (decoded["props"]["projectAls"].toString(), "/sets/song.als");
    // One child for each parameter and nothing else; names, references and the project path are
    // attributes of the root.
    EXPECT_EQ ((int) decoded["children"], 35);

    for (const auto& [id, value] : parameterValues (p))
        EXPECT_NEAR ((double) decoded["params"][juce::Identifier (id)], value, std::abs (value) * 1e-5 + 1e-5) << id;
}

TEST (SavedState, RestoreIntoAFreshProcessorBringsBackEverything)
{
    // Lives through the whole test, so that the saved peer name can be resolved to a slot during
    // the restore itself, without pumping messages.
    KestrineAudioProcessor peer;
    peer.setInstanceName ("Bass");

    juce::MemoryBlock block;
    std::map<juce::String, float> saved;
    {
        KestrineAudioProcessor original;
        moveEveryParameterOffDefault (original);
        original.setInstanceName ("Drums");
        original.setReferencePeer ("Bass");
        original.parameters.state.setProperty ("assistantChat", "{\"v\":1}", nullptr);
        saved = parameterValues (original);
        block = saveState (original);
    } // the original is gone, so its name is free again

    KestrineAudioProcessor restored;
    restoreState (restored, block);
    expectSameValues (parameterValues (restored), saved);
    EXPECT_EQ (restored.getInstanceName(), "Drums");
    EXPECT_EQ (stateProperty (restored, "instanceName"), "Drums");
    EXPECT_EQ (restored.getReferencePeerName(), "Bass");
    // The blob holds the peer's name, and the slot is looked up again from it on restore.
    EXPECT_EQ (restored.getReferenceSlot(), peer.slot());
    EXPECT_EQ (stateProperty (restored, "assistantChat"), "{\"v\":1}");
    EXPECT_EQ (restored.parameters.state.getType().toString(), "KestrineState");

    // Saving again gives the same values back.
    KestrineAudioProcessor again;
    // The restored processor still holds the name "Drums" here, so the second copy can't have it
    // as well. That is why only the parameter values are compared.
    restoreState (again, saveState (restored));
    expectSameValues (parameterValues (again), saved);
}

TEST (SavedState, SnapshotReferenceIsRestored)
{
    KestrineAudioProcessor original;
    // The blanks at both ends are trimmed when the name is set, so the state already holds the
    // short form.
    original.setReferenceSnapshot (" Reference mix ");
    const auto block = saveState (original);

    KestrineAudioProcessor restored;
    // Gives the processor a peer first, so the restore has something to clear: a saved snapshot
    // must displace a peer chosen earlier.
    restored.setReferencePeer ("Someone");
    restoreState (restored, block);
    EXPECT_EQ (restored.getReferenceSnapshotName(), "Reference mix");
    EXPECT_EQ (restored.getReferencePeerName(), "");
    EXPECT_EQ (stateProperty (restored, "refPeer"), "");
    // A slot of -1 means that no running instance is the reference.
    EXPECT_EQ (restored.getReferenceSlot(), -1);
}

TEST (SavedState, BadDataChangesNothing)
{
    KestrineAudioProcessor p;
    setParameter (p, "band.freq", 2500.0f);
    p.setInstanceName ("Keys");
    p.setReferenceSnapshot ("Snap");

    KestrineAudioProcessor donor;
    // The donor differs from p in frequency and name, so a bad blob that was partly applied would
    // be visible in p.
    setParameter (donor, "band.freq", 300.0f);
    donor.setInstanceName ("Donor");
    const auto good = saveState (donor);

    const auto before = parameterValues (p);
    // The tree is kept as text as well, which also catches a changed property or child that the
    // getters don't report.
    const auto beforeTree = p.parameters.state.toXmlString();

    auto truncated = good;
    // Half the block keeps a valid magic number, but its length field now promises more than is
    // there and the XML breaks off before the root is closed.
    truncated.setSize (good.getSize() / 2);
    auto badMagic = good;
    static_cast<char*> (badMagic.getData())[0] ^= 0x5a;
    const juce::String garbageText = "definitely not a plug-in state";

    // The cases run one after another on the same processor, and each is compared with the state
    // from before the first, so a change made by one case isn't hidden by the next.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "truncated", truncated },
        { "wrong magic", badMagic },
        { "garbage", juce::MemoryBlock (garbageText.toRawUTF8(), garbageText.getNumBytesAsUTF8()) },
        { "wrong root", wrapXml ("<OtherPlugin instanceName=\"X\"><PARAM id=\"band.freq\" value=\"100\"/></OtherPlugin>") },
        { "not XML inside", []
          {
              juce::MemoryBlock b;
              juce::MemoryOutputStream out (b, false);
              // The header is correct, with a length of 6 for five brackets and a zero byte, so
              // the refusal has to come from parsing the text.
              out.writeInt (0x21324356);
              out.writeInt (6);
              out.write ("<<<<<\0", 6);
              return b;
          }() },
    };
    for (const auto& [what, block] : cases)
    {
        SCOPED_TRACE (what);
        restoreState (p, block);
        expectSameValues (parameterValues (p), before);
        EXPECT_EQ (p.getInstanceName(), "Keys");
        EXPECT_EQ (p.getReferenceSnapshotName(), "Snap");
        EXPECT_EQ (p.parameters.state.toXmlString(), beforeTree);
    }
    // A null pointer with a positive size must be turned down before a byte is read.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (p.getInstanceName(), "Keys");
}

TEST (SavedState, OlderStateWithoutNewerValuesLoadsDefaults)
{
    KestrineAudioProcessor p;
    // Starts away from the defaults, so a default found after the restore was put there by the
    // restore and isn't just left over.
    moveEveryParameterOffDefault (p);
    const auto defaultName = p.getInstanceName();

    // A state from an older version: a few parameters, no name, no references; the root's
    // letter case differs as well.
    restoreState (p, wrapXml ("<kestrinestate>"
                              "<PARAM id=\"hp.freq\" value=\"80\"/>"
                              "<PARAM id=\"band.mode\" value=\"2\"/>"
                              "<PARAM id=\"no.such.param\" value=\"1\"/>"
                              "</kestrinestate>"));

    EXPECT_NEAR (getParameter (p, "hp.freq"), 80.0f, 1e-3f);
    EXPECT_EQ (getParameter (p, "band.mode"), 2.0f);
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        const auto id = ranged->getParameterID();
        if (id != "hp.freq" && id != "band.mode")
        {
            // Parameters absent from the state go back to their defaults; they don't keep the
            // values they had before loading.
            EXPECT_FLOAT_EQ (ranged->getValue(), ranged->getDefaultValue()) << id;
        }
    }
    // Without a saved name the instance keeps the one it has, and that name is written into the
    // new tree, so the next save contains it.
    EXPECT_EQ (p.getInstanceName(), defaultName);
    EXPECT_EQ (stateProperty (p, "instanceName"), defaultName);
    // The tree takes the processor's own spelling of the root type, not the lower-case one that
    // was loaded.
    EXPECT_EQ (p.parameters.state.getType().toString(), "KestrineState");

    // What it saves now has every parameter.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (p).getData(), (int) saveState (p).getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KestrineState");
    int paramChildren = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        paramChildren += child->hasAttribute ("value") ? 1 : 0;
    EXPECT_EQ (paramChildren, 36); // 35 known and the unknown one, kept as it came
}

// A saved name is a wish, not a claim: a running instance keeps it and the restored one gets a
// number. The tree must follow, or the next save would store a name this instance doesn't bear.
TEST (SavedState, RestoredNameTakenByAnotherInstanceGetsASuffix)
{
    KestrineAudioProcessor running;
    running.setInstanceName ("Guitar");
    KestrineAudioProcessor p;
    restoreState (p, wrapXml ("<KestrineState instanceName=\"Guitar\"/>"));
    EXPECT_EQ (p.getInstanceName(), "Guitar 2");
    EXPECT_EQ (stateProperty (p, "instanceName"), "Guitar 2");
}

//==============================================================================
TEST (Naming, DefaultNameRule)
{
    // After trimming, a name counts as default when it is empty, is the bare product name, or is
    // that name followed by blanks and one run of digits. Letter case matters, and so does the
    // blank: "Kestrine 3" is default, "Kestrine3" is not.
    const std::pair<const char*, bool> cases[] = {
        { "", true },
        { "   ", true },
        { "Kestrine", true },
        { "Kestrine 3", true },
        { "Kestrine  12", true },
        { " Kestrine 7 ", true },
        { "Kestrine 3 2", false },
        { "Kestrine A", false },
        { "Kestrine3", false },
        { "kestrine 3", false },
        { "Drums", false },
        { "Kestrine -1", false },
        { "Kestrine 1.5", false },
    };
    for (const auto& [name, isDefault] : cases)
        EXPECT_EQ (kestrine::isDefaultInstanceName (name), isDefault) << "'" << name << "'";
}

// Slots and ids behave differently: a freed slot is handed out again, an id is not. With a first
// id of 5, the three instances are called 5, 6 and 7, although the third sits in the first one's
// slot.
TEST (Naming, InstancesAreNumberedAndIdsNeverReused)
{
    auto first = std::make_unique<KestrineAudioProcessor>();
    auto second = std::make_unique<KestrineAudioProcessor>();
    auto& registry = kestrine::InstanceRegistry::get();
    // Read from the registry, not assumed to be 1, since processors made by earlier tests in the
    // same process have used up ids.
    const auto firstId = registry.idOf (first->slot());

    EXPECT_EQ (first->getInstanceName(), "Kestrine " + juce::String (firstId));
    EXPECT_EQ (second->getInstanceName(), "Kestrine " + juce::String (firstId + 1));
    EXPECT_EQ (stateProperty (*first, "instanceName"), first->getInstanceName());
    // The name the host sees for the plug-in is fixed and doesn't follow the instance name.
    EXPECT_EQ (first->getName(), "Kestrine");

    const auto firstSlot = first->slot();
    first.reset();
    KestrineAudioProcessor third;
    EXPECT_EQ (third.slot(), firstSlot);
    EXPECT_EQ (third.getInstanceName(), "Kestrine " + juce::String (firstId + 2));

    // A blank name brings back the numbered default built from the instance's own id, which the
    // slot changes in between haven't altered.
    second->setInstanceName ("  ");
    EXPECT_EQ (second->getInstanceName(), "Kestrine " + juce::String (firstId + 1));
    second->setInstanceName (third.getInstanceName());
    EXPECT_EQ (second->getInstanceName(), third.getInstanceName() + " 2");
}

// A track name may replace a name the plug-in made up, but not one that was chosen. A default name
// with a clash suffix falls on the chosen side, because isDefaultInstanceName accepts just one
// number.
TEST (Naming, HostTrackNameReplacesOnlyDefaultNames)
{
    KestrineAudioProcessor defaultNamed, userNamed, suffixed;
    userNamed.setInstanceName ("My Lead");
    suffixed.setInstanceName (defaultNamed.getInstanceName()); // "Kestrine N 2" is not a default name
    const auto suffixedName = suffixed.getInstanceName();

    juce::AudioProcessor::TrackProperties track;
    track.name = "  Lead Vox ";
    defaultNamed.updateTrackProperties (track);
    userNamed.updateTrackProperties (track);
    suffixed.updateTrackProperties (track);

    // The rename is posted to the message thread, not done in the call.
    EXPECT_NE (defaultNamed.getInstanceName(), "Lead Vox");
    // Runs what was posted. The checks that names stayed the same mean something only after this,
    // since before it no rename could have happened.
    ASSERT_TRUE (flushPostedMessages());
    EXPECT_EQ (defaultNamed.getInstanceName(), "Lead Vox");
    EXPECT_EQ (stateProperty (defaultNamed, "instanceName"), "Lead Vox");
    EXPECT_EQ (userNamed.getInstanceName(), "My Lead");
    EXPECT_EQ (suffixed.getInstanceName(), suffixedName);

    // No name, or only blanks: nothing is posted.
    KestrineAudioProcessor untouched;
    const auto name = untouched.getInstanceName();
    untouched.updateTrackProperties ({});
    juce::AudioProcessor::TrackProperties blank;
    blank.name = "   ";
    untouched.updateTrackProperties (blank);
    ASSERT_TRUE (flushPostedMessages());
    EXPECT_EQ (untouched.getInstanceName(), name);
}

// Every way a name enters keeps it whole up to one bound and cuts it there, the saved state
// the same as the host, the page and Live.
TEST (Naming, EveryEntryKeepsANameWholeUpToOneBound)
{
    const int bound = kestrine::maxStoredNameLength;
    const auto mixed = juce::String::fromUTF8 ("Lead Vocals Doubled Left Side \xc3\xa9t\xc3\xa9 \xe9\x9f\xb3\xe6\xa5\xbd "
                                               "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x8e\xb8");
    // Two bytes per character, so this string has twice as many bytes as the bound. A limit
    // counted in bytes would cut it in half.
    const auto atTheBound = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), bound);
    const auto pastTheBound = atTheBound + "tail";

    using Enter = std::function<juce::String (KestrineAudioProcessor&, const juce::String&)>;
    const std::pair<const char*, Enter> entries[] = {
        { "a saved state", [] (KestrineAudioProcessor& p, const juce::String& name)
          {
              // The XML is built by hand because a name set on a donor processor would already be
              // cut before it was saved.
              juce::XmlElement root ("KestrineState");
              root.setAttribute ("instanceName", name);
              juce::MemoryBlock block;
              juce::AudioProcessor::copyXmlToBinary (root, block);
              restoreState (p, block);
              return p.getInstanceName();
          } },
        { "the page or Live", [] (KestrineAudioProcessor& p, const juce::String& name)
          {
              p.setInstanceName (name);
              return p.getInstanceName();
          } },
        { "the host's track", [] (KestrineAudioProcessor& p, const juce::String& name)
          {
              juce::AudioProcessor::TrackProperties track;
              track.name = name;
              p.updateTrackProperties (track);
              EXPECT_TRUE (flushPostedMessages());
              return p.getInstanceName();
          } },
        { "a chosen peer", [] (KestrineAudioProcessor& p, const juce::String& name)
          {
              p.setReferencePeer (name);
              // The tree has to hold the same cut name as the getter, or a reload would bring back
              // a different one.
              EXPECT_EQ (stateProperty (p, "refPeer"), p.getReferencePeerName());
              return p.getReferencePeerName();
          } },
        { "a chosen snapshot", [] (KestrineAudioProcessor& p, const juce::String& name)
          {
              p.setReferenceSnapshot (name);
              EXPECT_EQ (stateProperty (p, "refSnapshot"), p.getReferenceSnapshotName());
              return p.getReferenceSnapshotName();
          } },
    };
    const std::pair<juce::String, juce::String> names[] = {
        { mixed, mixed },
        { atTheBound, atTheBound },
        { pastTheBound, atTheBound },
        { juce::String::repeatedString ("x", 10 * 1024 * 1024), juce::String::repeatedString ("x", bound) },
    };
    for (const auto& [what, enter] : entries)
    {
        for (const auto& [given, kept] : names)
        {
            // Names the case by its length, as the longest input has over ten million characters.
            SCOPED_TRACE (juce::String (what) + ", " + juce::String (given.length()) + " characters");
            // A new processor for each pair starts with a default name, which the track entry
            // needs in order to rename, and the previous one has released the name it held.
            KestrineAudioProcessor p;
            // Compared inside EXPECT_TRUE so that a failure doesn't print both strings in full.
            EXPECT_TRUE (enter (p, given) == kept);
        }
    }
}

TEST (Naming, ALongNameComesBackWholeAndThePeerThatChoseItKeepsIt)
{
    const juce::String name ("Lead Vocals Doubled Left Side");
    juce::MemoryBlock saved;
    {
        // The inner scope frees the long name, so that the reopened instance can get it back
        // without a suffix.
        KestrineAudioProcessor first;
        first.setInstanceName (name);
        saved = saveState (first);
    }
    KestrineAudioProcessor chooser;
    chooser.setReferencePeer (name);
    ASSERT_EQ (chooser.getReferenceSlot(), -1); // nobody bears the name yet

    KestrineAudioProcessor reopened;
    restoreState (reopened, saved);
    EXPECT_EQ (reopened.getInstanceName(), name);
    // Nothing asks the chooser to look again; it finds the new instance by itself while messages
    // are pumped.
    EXPECT_TRUE (pumpUntil ([&]
                            { return chooser.getReferenceSlot() == reopened.slot(); }));
}

TEST (Naming, ProcessorDeletedBeforeThePostedRenameRuns)
{
    const auto generation = kestrine::InstanceRegistry::get().getGeneration();
    {
        auto p = std::make_unique<KestrineAudioProcessor>();
        juce::AudioProcessor::TrackProperties track;
        track.name = "Gone Track";
        p->updateTrackProperties (track);
    }
    // Taken before the flush, so the rename still waiting in the queue can be judged on its own.
    // From a generation of 10, creating and deleting gives 12, and running the queue must leave it
    // at 12.
    const auto afterDelete = kestrine::InstanceRegistry::get().getGeneration();
    EXPECT_EQ (afterDelete, generation + 2); // the claim and the release, nothing else
    ASSERT_TRUE (flushPostedMessages());
    EXPECT_EQ (kestrine::InstanceRegistry::get().getGeneration(), afterDelete);
    EXPECT_EQ (kestrine::InstanceRegistry::get().slotForName ("Gone Track"), -1);
}

//==============================================================================
TEST (References, PeerAndSnapshotExcludeEachOther)
{
    KestrineAudioProcessor peer;
    peer.setInstanceName ("Bass");
    KestrineAudioProcessor p;

    p.setReferenceSnapshot ("Snap");
    // Choosing a peer clears the snapshot both in the processor and in the tree, so a save can't
    // contain two references.
    p.setReferencePeer (" Bass ");
    EXPECT_EQ (p.getReferencePeerName(), "Bass");
    EXPECT_EQ (p.getReferenceSnapshotName(), "");
    EXPECT_EQ (stateProperty (p, "refSnapshot"), "");
    EXPECT_EQ (stateProperty (p, "refPeer"), "Bass");
    EXPECT_EQ (p.getReferenceSlot(), peer.slot());

    p.setReferenceSnapshot ("");
    EXPECT_EQ (p.getReferencePeerName(), "Bass"); // an empty snapshot leaves the peer alone

    p.setReferenceSnapshot ("Snap");
    EXPECT_EQ (p.getReferencePeerName(), "");
    EXPECT_EQ (stateProperty (p, "refPeer"), "");
    EXPECT_EQ (p.getReferenceSlot(), -1);

    p.setReferencePeer ("");
    EXPECT_EQ (p.getReferenceSnapshotName(), "Snap"); // an empty peer leaves the snapshot alone
}

TEST (References, NeverItselfAndUnknownNamesKept)
{
    KestrineAudioProcessor p;
    // Its own name does match a running instance, yet it must not resolve to its own slot.
    p.setReferencePeer (p.getInstanceName());
    EXPECT_EQ (p.getReferenceSlot(), -1);

    p.setReferencePeer ("Nobody Here");
    EXPECT_EQ (p.getReferenceSlot(), -1);
    EXPECT_EQ (p.getReferencePeerName(), "Nobody Here");
    EXPECT_EQ (stateProperty (p, "refPeer"), "Nobody Here");

    // The peer appears later: the processor's own timer follows it, no editor needed.
    KestrineAudioProcessor late;
    late.setInstanceName ("Nobody Here");
    EXPECT_TRUE (pumpUntil ([&]
                            { return p.getReferenceSlot() == late.slot(); }));
}

TEST (References, ReleasedAndReclaimedSlotIsDroppedWithoutAnEditor)
{
    KestrineAudioProcessor reader;
    auto peer = std::make_unique<KestrineAudioProcessor>();
    peer->setInstanceName ("Pad");
    reader.setReferencePeer ("Pad");
    const auto slot = peer->slot();
    ASSERT_EQ (reader.getReferenceSlot(), slot);

    peer.reset();
    KestrineAudioProcessor newcomer; // takes the freed slot under another name
    ASSERT_EQ (newcomer.slot(), slot);
    // No messages ran between the release and the new claim, so the reader never saw the slot
    // empty. It has to notice that the slot now belongs to another name.
    EXPECT_TRUE (pumpUntil ([&]
                            { return reader.getReferenceSlot() == -1; }));
    // The chosen name outlives the lost slot; it is what lets the reference come back below.
    EXPECT_EQ (reader.getReferencePeerName(), "Pad");

    // Renamed to the chosen name, the newcomer becomes the reference.
    newcomer.setInstanceName ("Pad");
    // Called directly, so the result is there at once without waiting for the timer.
    reader.resolveReferencePeerIfRegistryChanged();
    EXPECT_EQ (reader.getReferenceSlot(), slot);
}
} // namespace
