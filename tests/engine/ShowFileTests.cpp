/*
 * Tests the saving and loading of whole shows through ShowFile, with real files in temporary
 * folders. On the usual path a filled ShowFixture builds the text, writeShowFile() or a helper
 * puts it on disk, and a second fixture reads it back. Results are judged by the list's state as
 * XML text, by the captured log and by the replies meant for the client. Several tests of refused
 * input keep the target's state from before the load and demand the same text afterwards. The test
 * methods share no folder or fixture, so their order does not matter.
 */
#include "TestHelpers.h"
#include "engine/ShowFile.h"
#include "messaging/ProcessFigures.h"
#include "messaging/RscLockGuards.h"
#include "model/LockHolder.h"
#include "model/MixTestSupport.h"
#include "model/RscUserList.h"
#include <vector>

namespace
{
    // A user list with a show in it, its state lock and the show file over both.
    struct ShowFixture
    {
        // The number of mixes is also the number of users the tests count on: a fixture with 16
        // mixes stands for a unit with 16 users.
        explicit ShowFixture (int inputs = 8, int mixes = 2)
        {
            list.setChannelAndMixCount (inputs, mixes);
            show.setPausesEnabled (false);
        }

        // Gains, names, a remote link each way, a channel EQ band, a recall-safe setting and
        // a snapshot: something of every section the document carries.
        void fill()
        {
            for (auto* user : list)
                addNamedChannels (*user, list.getNumInputs());

            // User 1 has left output 3, so its channel 5 gets -1.5 * 5 - 3 = -10.5 dB, the value
            // testRoundTrips() looks for. With gains that depend on both channel and user, a
            // mix-up of either shows.
            for (auto* user : list)
                for (int i = 1; i <= list.getNumInputs(); ++i)
                    channelOf (*user, i).setChannelGainDb (-1.5f * (float) i - (float) user->getOutChannelLeft());

            list.getUser (0)->setName ("Drums", false, false);
            // Input 3 is linked to remote channel 17, and output 1 below to 5. Later tests look
            // for these two numbers to tell a kept map from a cleared one.
            list.setInputMapEntry (3, 17, list.getNumInputs());
            list.setOutputMapEntry (1, 5, list.getNumMixes());
            list.setChannelFilterBand (2, 1, "PeakFilter", 1000.0f, 2.0f, 1.5f, 3, 0.0f, 1.0f);
            list.addRecallSafeSetting ("Gain");
            list.takeSnapshot ("Verse", -1, false);
            show.setShowName ("Concert");
        }

        // Makes the text by way of an element tree. testSettingsText() uses this as the reference
        // for writeSettingsText(), which writes straight to text.
        std::unique_ptr<juce::MemoryOutputStream> buildText (int detail = 100)
        {
            juce::XmlElement root (ShowFile::rootTag);
            show.buildSettingsXml (detail, root);
            return ShowFile::toText (root, 1024);
        }

        // Members are built in this order and destroyed in reverse, so the list and the lock exist
        // before the show that works on them, and outlast it.
        RscUserList list;
        RscCriticalSection lock;
        ShowFile show { list, lock };
    };

    // The whole model as the list writes it: two lists in the same state give the same text.
    juce::String stateXmlOf (RscUserList& list)
    {
        juce::XmlElement element ("State");
        list.writeToXml (&element, 100);
        return element.toString();
    }

    // What the show operations told the clients.
    struct RecordedReplies
    {
        // The callbacks write into this object, so it has to outlive the Replies made from it. A
        // part that is switched off stays an empty function, which is how a caller without a
        // device list or a client looks to the show.
        ShowFile::Replies make (bool withDeviceList = true, bool withClient = true)
        {
            ShowFile::Replies replies;
            if (withDeviceList)
                replies.progress = [this] (float v) { progress.add (v); };
            if (withClient)
            {
                replies.confirm = [this] (const juce::String& t) { confirmations.add (t); };
                replies.error = [this] (const juce::String& t) { errors.add (t); };
            }
            return replies;
        }

        juce::Array<float> progress;
        juce::StringArray confirmations, errors;
    };

    juce::MemoryBlock zlibCompress (const void* data, size_t size)
    {
        juce::MemoryOutputStream out;
        {
            // The inner scope is needed: the compressor writes its remaining data when it is
            // destroyed, so taking the block from the output earlier would give a cut-off stream.
            juce::GZIPCompressorOutputStream zip (out, 1);
            zip.write (data, size);
        }
        return out.getMemoryBlock();
    }

    juce::MemoryBlock zlibCompress (const juce::String& text)
    {
        // The size counts UTF-8 bytes, not characters, and leaves out the closing zero.
        return zlibCompress (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // Builds a show whose root holds a user list and then a chain of elements, each inside the one
    // before, "depth" levels deep. The ">" in the quoted attribute is legal XML, so whatever
    // counts the levels must not take it for the end of a tag.
    juce::String nested (int depth)
    {
        juce::MemoryOutputStream text;
        text << "<BinauralMonitorSettings Name=\"Deep\"><UserList/>";
        for (int i = 0; i < depth; ++i)
            text << "<a x=\"1>2\">";
        for (int i = 0; i < depth; ++i)
            text << "</a>";
        text << "</BinauralMonitorSettings>";
        return text.toString();
    }
}

class ShowFileTests : public juce::UnitTest
{
public:
    ShowFileTests() : juce::UnitTest ("ShowFile", "engine") {}

    void runTest() override
    {
        testDocumentShape();
        testSettingsText();
        testRoundTrips();
        testRootNames();
        testHostileFiles();
        testMemoryGuard();
        testWriteProgress();
        testWriteReplacesTarget();
        testReadProgressAndReplies();
        testShowNames();
        testHardwareSettings();
        testRecallSafeClearing();
    }

private:
    void testDocumentShape()
    {
        beginTest ("the document: root, version, name and the sections in order, on one line");

        ShowFixture source;
        source.fill();
        const auto text = source.buildText()->toString();

        expect (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        expect (! text.containsChar ('\n'), "one line");

        auto root = juce::parseXML (text);
        expect (root != nullptr && root->hasTagName ("BinauralMonitorSettings"));
        expectEquals (root->getStringAttribute ("Version"), juce::String ("5.6.12"));
        expectEquals (root->getStringAttribute ("Name"), juce::String ("Concert"));

        juce::StringArray children;
        for (auto* child : root->getChildIterator())
            children.add (child->getTagName());
        expectEquals (children.joinIntoString (","), juce::String ("UserList,RecallSafeList,Snapshots,IIRFilters"));

        beginTest ("a document with text between elements is written whole, without line breaks");
        {
            // Text next to elements is the delicate case: a line break or indentation added there
            // would become part of the content.
            auto mixed = juce::parseXML ("<BinauralMonitorSettings><Snapshots>text<Snapshot Id=\"1\">"
                                         "more<UserList/></Snapshot></Snapshots></BinauralMonitorSettings>");
            expect (mixed != nullptr);
            const auto written = ShowFile::toText (*mixed, 64)->toString();
            expect (! written.containsChar ('\n'));
            auto back = juce::parseXML (written);
            // The false makes the order of attributes count as well.
            expect (back != nullptr && back->isEquivalentTo (mixed.get(), false));
        }

        beginTest ("a build that cannot have the state lock leaves the element as it was; no text is written then");
        LogCapture log;
        juce::XmlElement untouched (ShowFile::rootTag);
        int timeoutsOfBuild = 0;
        std::unique_ptr<juce::MemoryOutputStream> lockedOutText;
        {
            // The holder moves the clock past the show's wait for the lock, which then gives up at once.
            const LockHolder holder (source.lock);
            source.show.buildSettingsXml (100, untouched);
            // Counted before the second call, because both calls log the same prefix. The total
            // below is then 2, one from each.
            timeoutsOfBuild = log.countStartingWith ("INFO: Timeout: ShowFile.cpp:");
            // A null result lets the caller tell a refused lock from a show that is merely empty.
            lockedOutText = source.show.writeSettingsText (100, 64);
        }
        expectEquals (untouched.getNumAttributes(), 0);
        expectEquals (untouched.getNumChildElements(), 0);
        expectEquals (timeoutsOfBuild, 1);
        expect (lockedOutText == nullptr, "no text written straight without the lock");
        expectEquals (log.countStartingWith ("INFO: Timeout: ShowFile.cpp:"), 2, "one timeout line each");
    }

    void testSettingsText()
    {
        beginTest ("the settings text written straight is the text of the document built into an empty root");
        {
            for (const int detail : { 1, 50, 75, 100, 200 })
            {
                ShowFixture source;
                source.fill();
                // The ampersand and the quotes have to be escaped in the attribute, so this also
                // checks that both ways of writing escape alike.
                source.list.getUser (1)->setName ("Bass & \"Keys\"", false, false);
                expectEquals (source.show.writeSettingsText (detail, 1024)->toString(), source.buildText (detail)->toString(),
                              "detail " + juce::String (detail));
            }
        }

        beginTest ("a stored snapshot with an element after text: the whole show indented, as the built document is");
        {
            ShowFixture source;
            source.fill();
            const auto withText = juce::parseXML ("<BinauralMonitorSettings><UserList/><Snapshots LastId=\"1\" ActiveID=\"-1\">"
                                                  "<Snapshot Id=\"1\" Name=\"Note\">a note<UserList/></Snapshot>"
                                                  "</Snapshots></BinauralMonitorSettings>");
            // Going through a load puts the text into a stored snapshot, from where it comes out
            // again when the settings are written.
            expect (source.show.applySettingsXml (withText.get(), {}, nullptr));
            expectEquals (source.list.getNumSnapshots(), 1);

            const auto text = source.show.writeSettingsText (100, 1024)->toString();
            expectEquals (text, source.buildText (100)->toString());
            // Two spaces are added for each level, but the line end is empty, so the indentation
            // follows straight on the previous tag. The user list is one level down and therefore
            // stands after two spaces.
            expect (text.contains ("\">  <UserList>"), "indented with empty line ends");
            // An element that follows text gets no indentation, as the spaces would join the text.
            // The closing tag of the snapshot is two levels down and gets its four spaces.
            expect (text.contains ("a note<UserList/>    </Snapshot>"), "the element after text as the framework writes it");
        }
    }

    void testRoundTrips()
    {
        beginTest ("compressed, plain and old-style indented CRLF shows load to the same state");

        ScopedTempFolder folder;
        ShowFixture source;
        source.fill();
        const auto text = source.buildText();

        juce::XmlElement oldStyle (ShowFile::rootTag);
        source.show.buildSettingsXml (100, oldStyle);
        // The version differs from the one that is written today, so a load that insisted on the
        // current number would fail here.
        oldStyle.setAttribute ("Version", "2.2.0");
        const auto indented = oldStyle.toString().replace ("\n", "\r\n");
        expect (indented.contains ("\r\n  <"), "the old form is indented");

        const auto compressedFile = folder.get().getChildFile ("Compressed.VORNAshow");
        const auto plainFile = folder.get().getChildFile ("Plain.VORNAshow");
        const auto oldFile = folder.get().getChildFile ("Old.xml");
        expect (source.show.writeShowFile (*text, compressedFile, true, {}));
        expect (source.show.writeShowFile (*text, plainFile, false, {}));
        expect (oldFile.replaceWithText (indented));

        juce::MemoryBlock compressedBytes;
        compressedFile.loadFileAsData (compressedBytes);
        // The compressed and the plain file have the same extension and nothing marks the form, so
        // the reader has to find it out from the content.
        expect (! compressedBytes.toString().startsWith ("<?xml"), "no marker, no plain text");
        expectEquals (plainFile.loadFileAsString(), text->toString());

        juce::StringArray states;
        for (const auto& file : { compressedFile, plainFile, oldFile })
        {
            ShowFixture target;
            LogCapture log;
            // The document has no hardware settings. Without "Routing" among the recall-safe names
            // the load would log a line with "ERROR" about that, and the count below would be 1
            // instead of 0.
            expect (target.show.readShowFile (file.getFullPathName(), { "Routing" }, {}, nullptr), file.getFileName());
            expectEquals (log.countContaining ("ERROR"), 0, file.getFileName());
            states.add (stateXmlOf (target.list));

            expectWithinAbsoluteError (channelOf (*target.list.getUser (1), 5).getChannelGainDb(), -10.5f, 0.01f);
            expectEquals (target.list.getUser (0)->getName(), juce::String ("Drums"));
            expectEquals (target.list.getInputMapEntry (3), 17);
            expectEquals (target.list.getOutputMapEntry (1), 5);
            expectEquals (target.list.getChannelFilterBand (2, 1)->type, juce::String ("PeakFilter"));
            expectEquals (target.list.getNumSnapshots(), 1);
            expect (target.list.getRecallSafeSettings().contains ("Gain"));
        }

        // The single checks above name the field that broke; comparing the state texts covers the
        // rest of what the list writes.
        expectEquals (states[1], states[0], "plain as compressed");
        expectEquals (states[2], states[0], "old form as compressed");

        beginTest ("the built-in shows load by their asset names");
        for (auto asset : { "default_VORNAshow", "defaultOFF_VORNAshow" })
        {
            ShowFixture target (128, 16);
            LogCapture log;
            // These names are not paths but are found among the built-in assets. A name that is
            // neither is refused, as testHostileFiles() shows.
            expect (target.show.readShowFile (asset, { "Routing" }, {}, nullptr), asset);
            expectEquals (log.countContaining ("ERROR"), 0, asset);
            expectEquals (target.list.size(), 16, asset);
        }
    }

    void testRootNames()
    {
        beginTest ("only the show and snapshot roots are applied; another root changes nothing");

        struct Case { const char* root; bool accepted; };
        // The comparison respects case, so the lower-case form of the right name is refused.
        // "UserList" is refused too, although it is a real section inside a show.
        const Case cases[] { { "BinauralMonitorSettings", true }, { "Snapshot", true }, { "Show", false },
                             { "binauralmonitorsettings", false }, { "UserList", false } };

        for (const auto& c : cases)
        {
            ScopedTempFolder folder;
            ShowFixture donor;
            donor.list.getUser (0)->setName ("FromFile", false, false);
            juce::XmlElement root (c.root);
            donor.show.buildSettingsXml (100, root);
            // Set once more after the build, so the file carries the name under test whatever the
            // build did to the root.
            root.setTagName (c.root);
            // This name exists only in the document. A refused file must leave the target with
            // "Concert", taking neither this name nor the one of the file.
            root.setAttribute ("Name", "Renamed");
            const auto file = folder.get().getChildFile ("Other.VORNAshow");
            const auto packed = zlibCompress (root.toString());
            file.replaceWithData (packed.getData(), packed.getSize());

            ShowFixture target;
            target.fill();
            const auto before = stateXmlOf (target.list);

            LogCapture log;
            RecordedReplies replies;
            const bool read = target.show.readShowFile (file.getFullPathName(), { "Routing" }, replies.make(), nullptr);

            expect (read == c.accepted, c.root);
            expectEquals (log.countContaining ("XML seems corrupted."), c.accepted ? 0 : 1, c.root);
            if (c.accepted)
            {
                expectEquals (target.list.getUser (0)->getName(), juce::String ("FromFile"), c.root);
                // The donor set no maps, while the target had 17 here. The load therefore replaces
                // the map and does not merge the two.
                expectEquals (target.list.getInputMapEntry (3), RscUserList::noRemoteLink, "maps replaced by the show's");
            }
            else
            {
                expectEquals (stateXmlOf (target.list), before, c.root);
                expectEquals (target.show.getShowName(), juce::String ("Concert"), c.root);
                expect (! replies.confirmations.joinIntoString ("|").contains ("Preset loaded"), c.root);
            }
        }
    }

    void testHostileFiles()
    {
        beginTest ("truncated, corrupt and hostile files are refused and change nothing");

        ShowFixture donor;
        donor.fill();
        const auto good = donor.buildText()->toString();
        const auto goodZip = zlibCompress (good);

        // The fixed seed gives the same noise on each run, so a failure can be repeated.
        juce::Random random (7);
        juce::MemoryBlock noise (5000);
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        // The first two bytes of a zlib stream are its header. With a valid header in front, the
        // data looks compressed and the fault appears only while it is being inflated.
        juce::MemoryBlock zlibThenNoise (goodZip.getData(), 2);
        zlibThenNoise.append (noise.getData(), 300);

        struct Case { const char* what; juce::MemoryBlock bytes; };
        // Plain and compressed variants are both here because the reader handles them on different
        // paths. The entities grow by a factor of six: a is 10 characters, b is 60 and c is 360.
        // In the broken attribute the equals sign is left out, so its quote stays open until the
        // next attribute and the 20000 opening tags between them look like quoted text to a simple
        // scan.
        const std::vector<Case> cases {
            { "empty file", {} },
            { "random bytes", noise },
            { "compressed, truncated", juce::MemoryBlock (goodZip.getData(), goodZip.getSize() / 2) },
            { "zlib header, then noise", zlibThenNoise },
            { "compressed text that is not XML", zlibCompress ("not <xml at all") },
            { "plain, truncated", utf8BytesOf (good.substring (0, good.length() / 2)) },
            { "nesting deeper than the parser can take", utf8BytesOf (nested (20000)) },
            { "compressed deep nesting", zlibCompress (nested (300)) },
            { "entities of a document type declaration",
              utf8BytesOf ("<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY a \"xxxxxxxxxx\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
                       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]><BinauralMonitorSettings Name=\"&c;\"><UserList/></BinauralMonitorSettings>") },
            { "a broken attribute that hides deep nesting in quotes",
              utf8BytesOf (nested (2).replace ("<UserList/>", "<UserList x\"/>" + juce::String::repeatedString ("<b>", 20000))) },
            { "a multi-byte character cut off at the end", [&]
              {
                  // The byte 0xf0 announces a character of four bytes, but only 0x9f follows
                  // before the data ends. A decoder that trusts the announced length would read
                  // past the block. The document in front is complete, so the cut is met at the
                  // very end.
                  auto bytes = utf8BytesOf ("<BinauralMonitorSettings><UserList/></BinauralMonitorSettings><");
                  const char cut[] { (char) 0xf0, (char) 0x9f };
                  bytes.append (cut, sizeof (cut));
                  return zlibCompress (bytes.getData(), bytes.getSize());
              }() },
            { "a lead byte alone after one character", zlibCompress ("w\xf0", 2) },
            { "processing instruction followed by text inside the document",
              utf8BytesOf ("<BinauralMonitorSettings><UserList/><?pi x?>text</BinauralMonitorSettings>") },
        };

        for (const auto& c : cases)
        {
            ScopedTempFolder folder;
            const auto file = folder.get().getChildFile ("Hostile.VORNAshow");
            // Writing no bytes would delete the file instead.
            expect (c.bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

            ShowFixture target;
            target.fill();
            const auto before = stateXmlOf (target.list);

            LogCapture log;
            RecordedReplies replies;
            expect (! target.show.readShowFile (file.getFullPathName(), {}, replies.make(), nullptr), c.what);
            expectEquals (stateXmlOf (target.list), before, c.what);
            expectEquals (target.show.getShowName(), juce::String ("Concert"), c.what);
            // 101 stands for a failed load. A good one ends at 100, or at 70 for the default
            // shows.
            expect (replies.progress.getLast() == 101.0f, c.what);
            expectEquals (log.countStartingWith ("Error loading xml-file: "), 1, c.what);

            juce::String parseErrors;
            for (auto& line : log.getLines())
                if (line.startsWith ("ERROR: parsing compressed XML: \n"))
                    parseErrors = line;
            // The reader tries the data as compressed and as plain text, and reports both failures
            // in one log entry that starts with the first heading and holds the second further in.
            // If no such entry was logged, parseErrors is still empty and this check fails.
            expect (parseErrors.contains ("ERROR: parsing uncompressed XML: \n"), c.what);
        }

        beginTest ("nesting within the limit, comments and quoted brackets still load");
        {
            ScopedTempFolder folder;
            const auto file = folder.get().getChildFile ("Nested.VORNAshow");
            // 200 levels have to load while the 300 above are refused, so the limit lies between
            // them. The opening tags inside the comments and the CDATA section are mere text and
            // must not count as levels.
            file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- saved <a><a> -->"
                                  + nested (200).replace ("<UserList/>", "<!-- <a><a><a> --><UserList/><![CDATA[<b><b>]]>"));
            ShowFixture target;
            expect (target.show.readShowFile (file.getFullPathName(), {}, {}, nullptr));
            // The document calls itself "Deep", but the file name takes precedence.
            expectEquals (target.show.getShowName(), juce::String ("Nested"));
        }

        beginTest ("a missing source is refused quietly");
        {
            ShowFixture target;
            RecordedReplies replies;
            LogCapture log;
            for (auto name : { "/no/such/folder/show.VORNAshow", "not_an_asset_or_path" })
                expect (! target.show.readShowFile (name, {}, replies.make(), nullptr), name);
            // This differs from a file that exists but cannot be parsed: here not even the 101 is
            // sent.
            expect (replies.progress.isEmpty() && replies.errors.isEmpty() && replies.confirmations.isEmpty());
            expectEquals (log.countStartingWith ("Error loading xml-file: "), 0);
        }
    }

    void testMemoryGuard()
    {
        beginTest ("a load above the unit's memory limit stops with [PRST-LD 01] before the model is touched");

        ScopedTempFolder folder;
        ShowFixture donor;
        donor.fill();
        const auto file = folder.get().getChildFile ("Big.VORNAshow");
        expect (donor.show.writeShowFile (*donor.buildText(), file, true, {}));

        expectEquals (ShowFile::getDefaultMemoryLimitMegabytes(), 1000, "the application's limit");

        const juce::String expected ("ERROR: This preset is too big for this unit. Please remove some snapshots and re-try. [PRST-LD 01]");
        {
            ShowFixture target;
            target.fill();
            const auto before = stateXmlOf (target.list);
            // The file is an ordinary show. Lowering the limit to 1 MB makes it count as too big,
            // which spares the test a huge document.
            target.show.setMemoryLimitMegabytes (1);

            LogCapture log;
            RecordedReplies replies;
            expect (! target.show.readShowFile (file.getFullPathName(), {}, replies.make(), nullptr));
            expectEquals (replies.errors.joinIntoString ("|"), expected);
            expectEquals (log.countContaining (expected), 1);
            expectEquals (log.countStartingWith ("INFO: FLUSH. Memory load is "), 1);
            expectEquals (stateXmlOf (target.list), before);
        }

        beginTest ("a small file that inflates past the limit is stopped while reading");
        {
            // 24 MB of zeros shrink to less than 200 KB, so the file size gives no hint. The limit
            // of 20 MB set below is smaller than the inflated size, so the reader has to notice it
            // from the amount that comes out.
            const juce::MemoryBlock zeros (24 * 1024 * 1024, true);
            const auto bomb = zlibCompress (zeros.getData(), zeros.getSize());
            expect (bomb.getSize() < 200 * 1024);
            const auto bombFile = folder.get().getChildFile ("Bomb.VORNAshow");
            bombFile.replaceWithData (bomb.getData(), bomb.getSize());

            ShowFixture target;
            target.show.setMemoryLimitMegabytes (20);
            RecordedReplies replies;
            expect (! target.show.readShowFile (bombFile.getFullPathName(), {}, replies.make(), nullptr));
            expectEquals (replies.errors.joinIntoString ("|"), expected);
            // One step at the start, one for each chunk up to 20 MB, and one at the end. Inflating
            // the full 24 MB would add a fifth more chunk steps.
            expectEquals (replies.progress.size(), 1 + 20 * 1024 * 1024 / ShowFile::chunkBytes + 1,
                          "stopped at the limit, not at the end of the data");
        }
    }

    void testWriteProgress()
    {
        beginTest ("a 100000-byte write reports 50.72, 81.44, 95, then 100, compressed or plain");

        ScopedTempFolder folder;
        juce::MemoryOutputStream text;
        // The content is not XML: writeShowFile() stores the bytes it is given, so the text only
        // needs the right length and a pattern that shows lost or shifted bytes.
        for (int i = 0; i < 100000; ++i)
            text.writeByte ((char) ('a' + i % 26));

        for (bool compress : { true, false })
        {
            ShowFixture fixture;
            RecordedReplies replies;
            const auto file = folder.get().getChildFile (compress ? "Z.VORNAshow" : "P.VORNAshow");
            expect (fixture.show.writeShowFile (text, file, compress, replies.make()));

            // The first three values follow 20 + 75 * written / 100000 after 40960, 81920 and
            // 100000 bytes: 20 + 30.72 = 50.72, 20 + 61.44 = 81.44 and 20 + 75 = 95. The 100 comes
            // last, once the save is done.
            const float expected[] { 50.72f, 81.44f, 95.0f, 100.0f };
            expectEquals (replies.progress.size(), 4);
            // expectEquals() records a failure and goes on, so the smaller of the two counts keeps
            // the loop inside both lists.
            for (int i = 0; i < juce::jmin (4, replies.progress.size()); ++i)
                expectWithinAbsoluteError (replies.progress[i], expected[i], 0.001f);
            expectEquals (replies.confirmations.joinIntoString ("|"), "Preset " + file.getFileName() + " saved.");

            juce::MemoryBlock stored;
            file.loadFileAsData (stored);
            if (compress)
            {
                juce::MemoryInputStream in (stored, false);
                juce::GZIPDecompressorInputStream unzip (in);
                juce::MemoryBlock inflated;
                unzip.readIntoMemoryBlock (inflated);
                stored = inflated;
            }
            expect (stored == text.getMemoryBlock(), compress ? "compressed content" : "plain content");
        }

        beginTest ("without a device list or a client nothing is sent");
        {
            ShowFixture fixture;
            RecordedReplies replies;
            // The save has to succeed with empty callbacks, so they must be tested before they are
            // called.
            expect (fixture.show.writeShowFile (text, folder.get().getChildFile ("Q.VORNAshow"), true, replies.make (false, false)));
            expect (replies.progress.isEmpty() && replies.confirmations.isEmpty());
        }
    }

    void testWriteReplacesTarget()
    {
        beginTest ("a save creates missing folders, replaces an old show whole and leaves no temporary file");

        ScopedTempFolder folder;
        ShowFixture fixture;
        juce::MemoryOutputStream shortText;
        shortText << "<short/>";

        const auto target = folder.get().getChildFile ("new/sub/Show.VORNAshow");
        expect (fixture.show.writeShowFile (shortText, target, false, {}));
        expectEquals (target.loadFileAsString(), juce::String ("<short/>"));

        // 9000 characters of old content against 8 of new: writing over the start without dropping
        // the rest would leave old text behind the new.
        target.replaceWithText (juce::String::repeatedString ("old show ", 1000));
        expect (fixture.show.writeShowFile (shortText, target, false, {}));
        expectEquals (target.loadFileAsString(), juce::String ("<short/>"));
        expectEquals (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                         | juce::File::ignoreHiddenFiles, "*"), 1);
        expectEquals (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1,
                      "no hidden temporary file either");

        beginTest ("a failed save keeps what was there and says so");

        // "opens" tells where the save fails. With a folder at the path the output can be written
        // and the failure comes at the end; with a plain file as parent it cannot even be opened.
        // Only the first kind is reported to the client, so the two are checked differently below.
        struct Case { const char* what; juce::File destination; bool opens; };
        const auto blocker = folder.get().getChildFile ("plainfile");
        blocker.replaceWithText ("x");
        const auto folderInTheWay = folder.get().getChildFile ("Taken.VORNAshow");
        // create() makes the folder along with the file. The file inside keeps the folder from
        // being empty and shows later that it was left alone.
        folderInTheWay.getChildFile ("inside").create();

        const Case cases[] {
            { "a folder stands at the path", folderInTheWay, true },
            { "the parent is a file", blocker.getChildFile ("Show.VORNAshow"), false },
        };

        for (const auto& c : cases)
        {
            LogCapture log;
            RecordedReplies replies;
            expect (! fixture.show.writeShowFile (shortText, c.destination, true, replies.make()), c.what);
            expect (blocker.existsAsFile() && folderInTheWay.getChildFile ("inside").existsAsFile(), c.what);
            // The three entries are "new" from the first part, "plainfile" and "Taken.VORNAshow".
            // The count does not go into subfolders, and a fourth entry would be a temporary file
            // left behind.
            expectEquals (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3, c.what);

            if (c.opens)
            {
                expectEquals (replies.errors.joinIntoString ("|"), juce::String ("Preset Taken.VORNAshow could not be saved."));
                expectEquals (log.countStartingWith ("Error: Preset write: " + c.destination.getFullPathName()), 1);
                expectEquals (log.countContaining ("Error: Problem saving preset ... df -H:"), 1);
                // The progress still runs to 100 here; the client learns of the failure from the
                // error text.
                expect (replies.progress.getLast() == 100.0f);
            }
            else
            {
                expectEquals (log.countStartingWith ("Error: Could not open stream Show.VORNAshow . Disk space left: "), 1);
                expect (replies.errors.isEmpty() && replies.progress.isEmpty(), "only logged");
            }
        }
    }

    void testReadProgressAndReplies()
    {
        beginTest ("read progress: steps from 50 (20 for the default shows), 101 on failure");

        ScopedTempFolder folder;
        ShowFixture donor;
        donor.fill();
        const auto text = donor.buildText();
        // The expected steps depend on the size of the compressed file, so the helper has to
        // compress to the same size as writeShowFile() does. A change of compression level in one
        // of them needs the same change in the other.
        const auto size = (double) zlibCompress (text->toString()).getSize();

        struct Case { const char* fileName; bool compress; std::vector<float> expected; };
        // 0.6 * 40960 is 24576, so a compressed size of 2000 bytes gives 50 + 12.288 = 62.288, and
        // sizes below about 820 bytes reach the cap of 80. The lists below hold a single step of
        // this kind; if fill() grew the show beyond one chunk, more would be needed.
        const float pass = (float) juce::jmin (80.0, 50.0 + 0.6 * 40960.0 / size);
        const float defaultPass = (float) juce::jmin (80.0, 20.0 + 0.6 * 40960.0 / size);
        // A plain file runs through the attempt to inflate it first, which is why its progress
        // falls back from 80 to 60 before it goes on. For the two default shows the fixed steps
        // are 30 lower: 51 becomes 21 and 100 becomes 70.
        const Case cases[] {
            { "Plain.VORNAshow", false, { 51, 80, 60, 65, 70, 95, 100 } },
            { "Packed.VORNAshow", true, { 51, pass, 80, 95, 100 } },
            { "default.VORNAshow", true, { 21, defaultPass, 50, 65, 70 } },
            { "defaultOFF.VORNAshow", false, { 21, 50, 30, 35, 40, 65, 70 } },
        };

        for (const auto& c : cases)
        {
            const auto file = folder.get().getChildFile (c.fileName);
            expect (donor.show.writeShowFile (*text, file, c.compress, {}));

            ShowFixture target;
            RecordedReplies replies;
            expect (target.show.readShowFile (file.getFullPathName(), { "Routing" }, replies.make(), nullptr), c.fileName);
            expectEquals (replies.progress.size(), (int) c.expected.size(), c.fileName);
            for (int i = 0; i < juce::jmin (replies.progress.size(), (int) c.expected.size()); ++i)
                expectWithinAbsoluteError (replies.progress[i], c.expected[(size_t) i], 0.001f, c.fileName);
            expectEquals (replies.confirmations.joinIntoString ("|"),
                          "Preset loaded: " + file.getFileNameWithoutExtension(), c.fileName);
        }

        beginTest ("a read restarts the autosave interval, even when the document does not parse");
        {
            ShowFixture target;
            int reads = 0;
            target.show.onDocumentRead = [&] { ++reads; };
            const auto bad = folder.get().getChildFile ("Bad.VORNAshow");
            bad.replaceWithText ("<BinauralMonitorSettings>");
            target.show.readShowFile (bad.getFullPathName(), {}, {}, nullptr);
            // This file is left over from the loop above, so that loop has to run first. The
            // broken file and this one count as read; the third does not exist and gives no
            // document, which makes two.
            target.show.readShowFile (folder.get().getChildFile ("Plain.VORNAshow").getFullPathName(), {}, {}, nullptr);
            target.show.readShowFile (folder.get().getChildFile ("Missing.VORNAshow").getFullPathName(), {}, {}, nullptr);
            expectEquals (reads, 2);
        }
    }

    void testShowNames()
    {
        beginTest ("the show name comes from the file name, except for autosaves");

        ScopedTempFolder folder;
        ShowFixture donor;
        donor.show.setShowName ("FromDocument");
        const auto text = donor.buildText();

        struct Case { const char* fileName; const char* expected; };
        // Only the last extension is cut, so "My.Show.v2" keeps its dots, and a name without one
        // is used as it is. The two autosave files take the name stored in the document instead.
        const Case cases[] { { "Concert.VORNAshow", "Concert" }, { "My.Show.v2.VORNAshow", "My.Show.v2" },
                             { "autosave.xml", "FromDocument" }, { "autosave1.xml", "FromDocument" },
                             { "NoExtension", "NoExtension" } };

        for (const auto& c : cases)
        {
            // The folder does not exist yet and is made by the save. Its name, with a space in it,
            // must not find its way into the show name.
            const auto file = folder.get().getChildFile ("any folder").getChildFile (c.fileName);
            expect (donor.show.writeShowFile (*text, file, true, {}));

            ShowFixture target;
            // Differs from each expected name, so a load that sets no name at all is noticed.
            target.show.setShowName ("Before");
            expect (target.show.readShowFile (file.getFullPathName(), {}, {}, nullptr), c.fileName);
            expectEquals (target.show.getShowName(), juce::String (c.expected), c.fileName);
        }
    }

    void testHardwareSettings()
    {
        beginTest ("mismatching hardware settings warn the client; a show without them logs the routing line");

        ScopedTempFolder folder;
        ShowFixture donor (8, 16);
        juce::XmlElement root (ShowFile::rootTag);
        donor.show.buildSettingsXml (100, root);

        juce::PropertySet hardware;
        // 8 users against the 16 of the fixture bring the warning. The number of inputs matches,
        // so no second mismatch mixes into the replies.
        hardware.setValue ("NumberOfUsers", 8);
        hardware.setValue ("NumberOfInputs", 8);
        auto settings = hardware.createXml ("HardwareSettings");
        // release() passes ownership to the root, which deletes the element from then on. The true
        // given to removeChildElement() below deletes it at the moment of removal.
        root.addChildElement (settings.release());

        const auto withHardware = folder.get().getChildFile ("Mismatch.VORNAshow");
        withHardware.replaceWithText (root.toString());
        root.removeChildElement (root.getChildByName ("HardwareSettings"), true);
        const auto withoutHardware = folder.get().getChildFile ("NoHardware.VORNAshow");
        withoutHardware.replaceWithText (root.toString());

        const juce::String routingLine ("ERROR: RoutingRecall requested but not available in Preset.");
        {
            ShowFixture target (8, 16);
            LogCapture log;
            RecordedReplies replies;
            expect (target.show.readShowFile (withHardware.getFullPathName(), {}, replies.make(), nullptr));
            // A mismatch does not stop the load: the warning and the advice come first, and the
            // confirmation still follows.
            expectEquals (replies.confirmations.joinIntoString ("|"),
                          juce::String ("Warning: Mismatching number of users. 16 on Unit vs 8 in Preset."
                                        "|Please check Users and Channels and consider re-saving the Preset."
                                        "|Preset loaded: Mismatch"));
            expectEquals (log.countContaining ("Warning: Mismatching number of users. 16 on Unit vs 8 in Preset."), 1);
            expectEquals (log.countContaining (routingLine), 0);
        }

        struct Case { juce::StringArray recallSafe; int routingLines; };
        // Both cases read the show without hardware settings. With nothing recall-safe the routing
        // is wanted and its absence is logged once; with "Routing" it is not wanted and the log
        // stays silent.
        for (const auto& c : { Case { {}, 1 }, Case { { "Routing" }, 0 } })
        {
            ShowFixture target (8, 16);
            LogCapture log;
            expect (target.show.readShowFile (withoutHardware.getFullPathName(), c.recallSafe, {}, nullptr));
            expectEquals (log.countContaining (routingLine), c.routingLines);
        }
    }

    void testRecallSafeClearing()
    {
        beginTest ("a load empties the remote maps and channel EQs unless they are recall-safe");

        ScopedTempFolder folder;
        const auto bare = folder.get().getChildFile ("Bare.VORNAshow");
        // The show brings neither maps nor filters, so whatever is still there after the load was
        // kept and cannot have come from the file.
        bare.replaceWithText ("<BinauralMonitorSettings Name=\"Bare\"><UserList/></BinauralMonitorSettings>");

        struct Case { juce::StringArray recallSafe; bool mapsKept, eqKept; };
        // Either of two names keeps both maps, and "IIRFilters" keeps the channel EQs.
        // "ChannelIIRs" sounds alike but protects nothing here.
        const Case cases[] {
            { {}, false, false },
            { { "RemoteSettings" }, true, false },
            { { "ExcludeRemoteData" }, true, false },
            { { "IIRFilters" }, false, true },
            { { "RemoteSettings", "IIRFilters" }, true, true },
            { { "ChannelIIRs" }, false, false },
        };

        for (const auto& c : cases)
        {
            const auto what = c.recallSafe.joinIntoString (",");
            ShowFixture target;
            target.fill();
            expect (target.show.readShowFile (bare.getFullPathName(), c.recallSafe, {}, nullptr), what);
            expectEquals (target.list.getInputMapEntry (3), c.mapsKept ? 17 : RscUserList::noRemoteLink, what);
            expectEquals (target.list.getOutputMapEntry (1), c.mapsKept ? 5 : RscUserList::noRemoteLink, what);
            const auto band = target.list.getChannelFilterBand (2, 1);
            // Clearing resets a band and does not remove it, so the band has to exist in each case
            // and only its type tells whether the EQ was kept.
            expect (band.has_value(), what);
            expect ((band->type == "PeakFilter") == c.eqKept, what);
            expectEquals (target.list.getChannelFilterBandCount (8), 4, "every input keeps its four bands");
        }

        beginTest ("a show the user list refuses as a whole leaves the maps and channel EQs too");
        {
            const auto hostile = folder.get().getChildFile ("Hostile.VORNAshow");
            // Local channel 5000 lies far outside the 8 inputs of the fixture. This one entry
            // makes the list refuse the show as a whole, and by then the old maps and EQs must not
            // have been cleared.
            hostile.replaceWithText ("<BinauralMonitorSettings Name=\"Hostile\"><UserList><RemoteSettings><InputMap>"
                                     "<Channel Local=\"5000\" Remote=\"3\"/></InputMap></RemoteSettings></UserList>"
                                     "</BinauralMonitorSettings>");
            ShowFixture target;
            target.fill();
            const auto before = stateXmlOf (target.list);
            RecordedReplies replies;
            expect (! target.show.readShowFile (hostile.getFullPathName(), {}, replies.make(), nullptr),
                    "a refused show is not reported as loaded");
            expectEquals (stateXmlOf (target.list), before);
            expectEquals (target.show.getShowName(), juce::String ("Concert"));
            expect (! replies.confirmations.joinIntoString ("|").contains ("Preset loaded:"));

            auto document = juce::parseXML (hostile);
            // Handing the parsed document over directly shows that the refusal comes from applying
            // it and not from reading the file.
            expect (document != nullptr && ! target.show.applySettingsXml (document.get(), {}, nullptr));
            expectEquals (target.show.getShowName(), juce::String ("Concert"), "the refused document's name is not taken");
        }
    }
};

static ShowFileTests showFileTests;
