// Local shows sent to the processor and its cascade: segments or the whole file by the unit's
// version, names and extensions, the cascade's suffixes, and what is refused; against a
// recording connection, python3 peers posing as cascade processors on 127.0.0.2 to 127.0.0.4,
// and the window's in-process offline editor.

#include "PresetPageFixture.h"
#include "StartedApplicationSupport.h"
#include "gui/config/UserMenu.h"

namespace
{
    // A transfer uses one of these two addresses: the first carries one piece of a show with its
    // place in the row, the second the whole file in one message.
    const juce::String segAddress ("/VORNAgorvel/control/presetSeg"), wholeAddress ("/VORNAgorvel/control/presetCopyFromRemote");
    const juce::String confirmationPrefix ("CRITICAL: CONFIRMATION: ");
    const juce::String mismatch ("Cascade Device Mismatch. Transferring to this device but not to ALL devices of the cascade.");

    // One transfer message as sent: its target, name, bytes and segment fields.
    struct Sent
    {
        juce::String target, name, key;
        juce::MemoryBlock bytes;
        // A whole message has no segment fields and leaves index and count at -1, so an index of 0
        // or more marks a segment.
        int index = -1, count = -1, option = 0;
        bool load = false, local = false;
    };

    // Picks the transfer messages out of all that the connection recorded, in the order they were
    // sent, and unpacks them. Since it reads the whole record each time, a test that makes several
    // transfers clears the record in between or counts the sum.
    std::vector<Sent> transfers (const RecordingConnection& connection)
    {
        std::vector<Sent> result;
        for (auto& s : connection.getSent())
        {
            const juce::String address (s.message.addressPattern());
            if (address != segAddress && address != wholeAddress)
                continue;

            Sent t;
            t.target = s.target.toString() + ":" + juce::String (s.port);
            t.option = s.option;
            t.local = s.deliverLocally;
            std::string name, key;
            std::vector<char> blob;
            // The reader moves on with each pop, so the pops must follow the order of the
            // arguments: name and bytes in both kinds of message, then index, count, key and load
            // flag in a segment.
            auto args = s.message.arg();
            args.popStr (name).popBlob (blob);
            if (address == segAddress)
            {
                std::int32_t index = -1, count = -1;
                args.popInt32 (index).popInt32 (count).popStr (key).popBool (t.load);
                t.index = index;
                t.count = count;
            }
            t.name = name;
            t.key = key;
            t.bytes = juce::MemoryBlock (blob.data(), blob.size());
            result.push_back (t);
        }
        return result;
    }

    // Joins the bytes in sending order and does not look at the index. The result equals the file
    // only if the segments went out in order, none missing and none twice; with no message to the
    // target it is empty.
    juce::MemoryBlock joinedBytesTo (const std::vector<Sent>& sent, const juce::String& target)
    {
        juce::MemoryBlock all;
        for (auto& s : sent)
            if (s.target == target)
                all.append (s.bytes.getData(), s.bytes.getSize());
        return all;
    }

    // A page on a processor of the given version whose mix is the first of a cascade of three
    // (A on 127.0.0.2, B on 127.0.0.3, C on 127.0.0.4, all on port).
    void makeCascade (PresetPageFixture& f, int port)
    {
        // The connected processor is also the first of the devices added below. A transfer has to
        // treat the two as one, because sending to it twice would double the bytes that
        // joinedBytesTo collects for it.
        f.connection.setTarget (juce::IPAddress ("127.0.0.2"), port);
        f.connection.setUserName ("Mix 1 (A)");
        // The names differ only in the letter in brackets, the same letter that the show files of
        // a cascade carry, as in Gig(B).
        const char* names[] = { "Mix 1 (A)", "Mix 1 (B)", "Mix 1 (C)" };
        const char* hosts[] = { "127.0.0.2", "127.0.0.3", "127.0.0.4" };
        for (int i = 0; i < 3; ++i)
            f.connection.addSecondaryDevice (names[i], names[i], juce::IPAddress (hosts[i]), port, 3000);
    }
}

class ShowTransferTests : public PresetTest
{
public:
    ShowTransferTests() : PresetTest ("Show transfer", "gui") {}

    void runTest() override
    {
        testVersionsAndNames();
        testRefusals();
        testCascade();
        testCascadePeers();
        testInProcessEngine();
    }

private:
    void testVersionsAndNames()
    {
        beginTest ("a 2500-byte show: three segments from version 40100, one whole message below");
        {
            ScopedShowFiles files;
            // 2500 bytes make two full segments of 1000 and a last one of 500, so both a full and
            // a partly filled segment are covered.
            const auto content = makeShowBytes (2500, 1);
            files.add ("XferA.VORNAshow", content);

            // 4.1.0 is the first version that takes segments and 4.0.99 sits just under it, so the
            // two rows pin the limit from both sides. The other two lie well away from it.
            struct Case { int major, minor, patch; bool segments; };
            for (auto c : { Case { 4, 1, 0, true }, Case { 5, 6, 12, true }, Case { 4, 0, 99, false }, Case { 3, 2, 0, false } })
            {
                const juce::String what (juce::String (c.major) + "." + juce::String (c.minor) + "." + juce::String (c.patch));
                PresetPageFixture f (30);
                f.connection.setUnitVersion (c.major, c.minor, c.patch);
                f.page->scanLocalPresets();
                LogCapture log;
                f.page->transferPresetToProcessor ("XferA (THIS APP)", true);
                const auto sent = transfers (f.connection);

                // The announcement is the same for segments and for a whole file, so it is checked
                // before the two ways part.
                expectEquals (log.countStartingWith (confirmationPrefix + "Transferring preset XferA to processor and loading it "
                                                                   "automatically afterwards."), 1, what);
                if (c.segments)
                {
                    expectEquals ((int) sent.size(), 3, what);
                    // The loop runs over what was really sent, so a wrong number of messages fails
                    // the count above without reading past the end.
                    for (int i = 0; i < (int) sent.size(); ++i)
                    {
                        expectEquals (sent[(size_t) i].name, juce::String ("XferA.VORNAshow"));
                        expectEquals ((int) sent[(size_t) i].bytes.getSize(), i < 2 ? 1000 : 500);
                        expectEquals (sent[(size_t) i].index, i);
                        expectEquals (sent[(size_t) i].count, 3);
                        expectEquals (sent[(size_t) i].key, juce::String());
                        expect (sent[(size_t) i].load, "the load flag");
                        expectEquals (sent[(size_t) i].target, juce::String ("127.0.0.1:9110"));
                        expectEquals (sent[(size_t) i].option, 10000);
                        expect (! sent[(size_t) i].local, "no in-process hand-off");
                    }
                }
                else
                {
                    expectEquals ((int) sent.size(), 1, what);
                    // transfers() accepts both addresses, so a lone segment would also give a size
                    // of 1. This count makes sure that the one message is the whole file.
                    expectEquals (f.connection.count (wholeAddress), 1, what);
                    if (! sent.empty())
                        expectEquals (sent[0].name, juce::String ("XferA.VORNAshow"));
                }
                // Joining works for both ways: three pieces or one message have to give the same
                // 2500 bytes.
                expect (joinedBytesTo (sent, "127.0.0.1:9110") == content, what + ": the bytes are the file's");
            }
        }

        beginTest ("names: a backup goes under its show's name; extensions by device type and source");
        {
            ScopedShowFiles files;
            // Ten bytes fit into one segment, so one message is expected whichever way the version
            // selects.
            files.add ("Gig_[bkup_2024].VORNAshow", makeShowBytes (10, 2));
            files.add ("MyMix.wup", makeShowBytes (10, 3));
            files.add ("Own.VORNAshow", makeShowBytes (10, 4));

            // The rows with type 6000 show that the type alone does not decide the extension: the
            // user preset goes as .wup, the app's own show as .VORNAshow. The backup rows lose the
            // underscore and the bracket after the show's name.
            struct Case { int type, major; const char* entry; const char* expected; };
            const Case cases[] = {
                { 3000, 5, "Gig_[bkup_2024] (BACKUP)", "Gig.VORNAshow" },
                { 3000, 4, "Gig_[bkup_2024] (BACKUP)", "Gig.VORNAshow" },
                { 6000, 5, "MyMix (USER PRESET)", "MyMix.wup" },
                { 200, 5, "MyMix (USER PRESET)", "MyMix.wup" },
                { 6000, 5, "Own (THIS APP)", "Own.VORNAshow" },
            };
            for (auto& c : cases)
            {
                PresetPageFixture f (30, c.type);
                f.connection.setUnitVersion (c.major, 6, 12);
                f.page->scanLocalPresets();
                f.page->transferPresetToProcessor (c.entry, false);
                const auto sent = transfers (f.connection);
                expectEquals ((int) sent.size(), 1, c.entry);
                if (! sent.empty())
                {
                    expectEquals (sent[0].name, juce::String (c.expected), c.entry);
                    expectEquals (sent[0].target, juce::String ("127.0.0.1:9110"), c.entry);
                    // Only a segment carries the load flag; in a whole message the field would
                    // just hold its default.
                    if (sent[0].index >= 0)
                        expect (! sent[0].load, "transfer only");
                }
            }
        }
    }

    void testRefusals()
    {
        beginTest ("an empty file, a missing one, and a show the processor already has send nothing, each with its message");
        {
            ScopedShowFiles files;
            files.add ("Empty.VORNAshow", {});
            // 1500 bytes need two segments but only one whole message, which gives the two counts
            // at the end of the loop.
            files.add ("There.VORNAshow", makeShowBytes (1500, 5));

            // 5.0.0 sends segments and 4.0.0 whole files, so each refusal is checked on both ways.
            for (int major : { 5, 4 })
            {
                PresetPageFixture f (30);
                f.connection.setUnitVersion (major, 0, 0);
                // The processor lists its shows by bare name, without extension or source, and the
                // transfer has to match the label There (THIS APP) against that.
                f.connection.addToPresetList ("There");
                f.page->scanLocalPresets();
                LogCapture log;

                // Below 40100 an empty file would go as an empty show.
                f.page->transferPresetToProcessor ("Empty (THIS APP)", false);
                // No file of this name was added, so the label leads to nothing in the folder.
                f.page->transferPresetToProcessor ("Nowhere (THIS APP)", false);
                f.page->transferPresetToProcessor ("There (THIS APP)", true);
                // One count covers all three calls: had any of them sent something, it would not
                // be 0.
                expectEquals ((int) transfers (f.connection).size(), 0, "version " + juce::String (major));
                expectEquals (log.countStartingWith (confirmationPrefix + "Preset Empty is empty and was not transferred."), 1);
                expectEquals (log.countStartingWith (confirmationPrefix + "Preset Nowhere cannot be transferred as it cannot be found."), 1);
                expectEquals (log.countStartingWith (confirmationPrefix + "Preset There already exists on the processor and was not "
                                                                   "transferred."), 1, "the promised load is answered");

                // The GUI test mode sends it all the same.
                OscGUIElement::setGuiTestModeActive (true);
                f.page->transferPresetToProcessor ("There (THIS APP)", false);
                OscGUIElement::setGuiTestModeActive (false);
                // The refused transfers left nothing in the record, so the sum is this one
                // transfer: 1000 and 500 bytes as two segments, or one whole message.
                expectEquals ((int) transfers (f.connection).size(), major >= 5 ? 2 : 1);
            }
        }
    }

    void testCascade()
    {
        beginTest ("a cascade of three: Gig(A) goes as each processor's own file; Gig only to the connected one, after three warnings");
        {
            ScopedShowFiles files;
            // The three files differ in size and in the second argument, so a file sent to the
            // wrong processor cannot pass for the right one. They need 2, 1 and 3 segments.
            const juce::MemoryBlock a = makeShowBytes (1200, 10), b = makeShowBytes (900, 11), c = makeShowBytes (2100, 12);
            files.add ("Gig(A).VORNAshow", a);
            files.add ("Gig(B).VORNAshow", b);
            files.add ("Gig(C).VORNAshow", c);
            files.add ("Gig.VORNAshow", makeShowBytes (300, 13));

            PresetPageFixture f (30);
            makeCascade (f, 9110);
            f.connection.setUnitVersion (5, 6, 12);
            f.page->scanLocalPresets();
            LogCapture log;

            // Only the file for A is named. Those for B and C have to be found by putting each
            // processor's own letter in the brackets.
            f.page->transferPresetToProcessor ("Gig(A) (THIS APP)", false);
            auto sent = transfers (f.connection);
            expect (joinedBytesTo (sent, "127.0.0.2:9110") == a, "A gets Gig(A)");
            expect (joinedBytesTo (sent, "127.0.0.3:9110") == b, "B gets Gig(B)");
            expect (joinedBytesTo (sent, "127.0.0.4:9110") == c, "C gets Gig(C)");
            for (auto& s : sent)
                expectEquals (s.name, juce::String ("Gig.VORNAshow"), "the segments' name is cut before its bracket");
            expectEquals (log.countContaining (mismatch), 0);

            // The record of sent messages is cleared but the log runs on, so the counts below
            // cover both transfers.
            f.connection.clearSent();
            f.page->transferPresetToProcessor ("Gig (THIS APP)", false);
            sent = transfers (f.connection);
            expectEquals ((int) sent.size(), 1);
            expect (! sent.empty() && sent[0].target == "127.0.0.2:9110", "only the connected processor");
            // The first transfer logged no mismatch, as checked above, so all three warnings
            // belong to this one. The two INFO lines stand for B and C, which get nothing because
            // the name Gig has no letter to exchange.
            expectEquals (log.countStartingWith (confirmationPrefix + mismatch), 3);
            expectEquals (log.countStartingWith ("INFO: Not sending to 127.0.0."), 2);

            // Below 40100 the whole file keeps the bracket in its name.
            f.connection.clearSent();
            f.connection.setUnitVersion (4, 0, 0);
            f.page->transferPresetToProcessor ("Gig(A) (THIS APP)", false);
            sent = transfers (f.connection);
            // Below the limit the size no longer matters: each processor gets one message, so
            // three in all.
            expectEquals ((int) sent.size(), 3);
            for (auto& s : sent)
                expectEquals (s.name, juce::String ("Gig(A).VORNAshow"));
        }
    }

    void testCascadePeers()
    {
        beginTest ("python3 peers on 127.0.0.2 to 127.0.0.4 reassemble each processor's file (cmp), then take whole files");
        {
            ScopedShowFiles files;
            ScopedTempFolder temp;
            // The sizes try the edges of a segment: 2500 bytes need 3, exactly 1000 need 1 with no
            // empty one after it, and 3001 need 4, the last holding a single byte.
            const juce::File sources[] = { files.add ("Tour(A).VORNAshow", makeShowBytes (2500, 20)),
                                           files.add ("Tour(B).VORNAshow", makeShowBytes (1000, 21)),
                                           files.add ("Tour(C).VORNAshow", makeShowBytes (3001, 22)) };
            const juce::String hosts[] = { "127.0.0.2", "127.0.0.3", "127.0.0.4" };
            constexpr int port = 11467;

            for (int major : { 5, 4 })
            {
                // Each round has its own output folder and ready file, so that nothing the first
                // round left behind can satisfy the second.
                const auto out = temp.get().getChildFile ("out" + juce::String (major));
                out.createDirectory();
                const auto ready = temp.get().getChildFile ("ready" + juce::String (major));

                TestChildProcess peer;
                // One script plays all three processors. It gets the port, the folder for what it
                // receives, the file that tells it is listening, and the addresses.
                expect (peer.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/transfer_peer.py", juce::String (port),
                                                        out.getFullPathName(), ready.getFullPathName(), "20", "1.5",
                                                        hosts[0], hosts[1], hosts[2] }));
                // Messages sent before the script listens would be lost, so the transfer waits for
                // the ready file.
                expect (waitUntil ([&] { return ready.existsAsFile(); }), "the peers listen");

                // Of the page fixtures here, only this one gets the third argument, and only its
                // messages have to reach another process.
                PresetPageFixture f (30, 3000, true);
                makeCascade (f, port);
                f.connection.setUnitVersion (major, 0, 0);
                f.page->scanLocalPresets();
                f.page->transferPresetToProcessor ("Tour(A) (THIS APP)", true);

                bool ended = false;
                const auto report = readChildOutputWithin (peer, "transfer_peer.py", generousWaitMs, ended);
                // Output that is not JSON, such as an error text of the script, fails the next
                // check and is shown as its message.
                auto json = juce::JSON::parse (report);
                expect (json.isObject(), report);

                for (int i = 0; i < 3; ++i)
                {
                    const auto& seen = json[hosts[i].toRawUTF8()];
                    // Each processor gets its own file; the whole message names the show as chosen.
                    const juce::String name (major >= 5 ? "Tour.VORNAshow" : "Tour(A).VORNAshow");
                    const auto received = out.getChildFile (hosts[i] + "_" + name);

                    TestChildProcess compare;
                    expect (compare.start (juce::StringArray { "/usr/bin/cmp", sources[i].getFullPathName(), received.getFullPathName() }));
                    compare.waitForProcessToFinish (5000);
                    // cmp ends with 0 only for equal files; a difference gives 1 and a missing
                    // file 2, so a show that never arrived fails here too.
                    expectEquals ((int) compare.getExitCode(), 0, hosts[i] + " " + report);

                    const int segments = seen["segments"].size();
                    if (major >= 5)
                    {
                        // The division rounds up: 2500 + 999 gives 3, 1000 + 999 gives 1 and 3001
                        // + 999 gives 4.
                        const int expected = (int) (sources[i].getSize() + 999) / 1000;
                        expectEquals (segments, expected, hosts[i]);
                        for (int k = 0; k < segments; ++k)
                        {
                            // The fields are read by position, 0 being the index and 1 the count.
                            // An index equal to k shows that the segments were listed in order.
                            const auto& s = seen["segments"][k];
                            expectEquals ((int) s[0], k);
                            expectEquals ((int) s[1], expected);
                            expectEquals (s[3].toString(), juce::String());
                            expect ((bool) s[4], "the load flag");
                        }
                        expectEquals (seen["whole"].size(), 0);
                    }
                    else
                    {
                        expectEquals (segments, 0, hosts[i]);
                        expectEquals (seen["whole"].size(), 1, hosts[i]);
                    }
                }
            }
        }
    }

    void testInProcessEngine()
    {
        beginTest ("the window's offline editor stores a transferred 2500-byte show as its own file, byte for byte");
        {
            // The scoped helpers come before the application, so they are destroyed after it and
            // still cover whatever it does while closing.
            ScopedConnectionSettings connectionSettings;
            ScopedShowFiles files;
            const auto content = makeShowBytes (2500, 30);
            files.add ("XferEngine.VORNAshow", content);
            // Page and engine share one folder, where the name XferEngine is taken by the source.
            // The engine's copy is therefore expected under the name with a 2 added.
            const auto stored = files.track (getPresetsFolder().getChildFile ("XferEngine2.VORNAshow"));
            // A file left from an earlier run would satisfy the wait below before the engine had
            // written anything.
            stored.deleteFile();

            StartedApplication app;
            auto* main = app.getMain();
            expect (main != nullptr);
            // A failed expect does not end the test, so the null pointer has to be turned away
            // here.
            if (main == nullptr)
                return;

            auto& connection = main->getConnection();
            connection.setTechnicianMode (40);
            expect (app.connectToOfflineEditor(), "the window on the offline editor");

            main->setCurrentScreen (MainVORNAappComponent::configScreen);
            main->getUserMenu().setVisible (true);
            main->getUserMenu().showPage (UserMenu::presetPage);
            auto* page = main->getUserMenu().getPresetPage();
            expect (page != nullptr);
            if (page == nullptr)
                return;

            // The offline editor lists the shows of the same folder: only this page's entries count.
            connection.setUnitVersion (5, 6, 12);
            // The editor may already list XferEngine, since it reads the same folder. With that
            // name in the list the transfer would be refused as already existing, as testRefusals
            // shows.
            connection.clearPresetList();
            page->scanLocalPresets();
            // Makes sure that the show goes as segments, so that the engine has to put three
            // pieces together.
            expect (page->getUnitVersionNumber() >= 40100, juce::String (page->getUnitVersionNumber()));
            page->transferPresetToProcessor ("XferEngine (THIS APP)", false);

            // The file can exist before it is complete, so the wait also asks for the full size;
            // the bytes are compared only after that.
            expect (waitUntil ([&] { return stored.existsAsFile() && stored.getSize() == 2500; }),
                    "the engine writes the show beside the one it came from");
            juce::MemoryBlock written;
            stored.loadFileAsData (written);
            expect (written == content, "the engine's file equals the one sent");
        }
    }
};

static ShowTransferTests showTransferTests;
