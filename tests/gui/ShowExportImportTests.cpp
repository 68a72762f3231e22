// Shows exported from the preset folder to a file the user picks, plain or as stored, and
// files imported into it; the platform's file chooser is answered by the test.

#include "PresetPageFixture.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/platform/FileChoosers.h"

namespace
{
    // Answers every chooser of the scope with the files of the next answer and keeps the
    // requests it saw.
    struct ScopedChooserAnswer
    {
        // The stored answer captures this, so the object must stay where it was made. A chooser
        // opened in its scope is answered from next as it stands at that moment, and an empty next
        // acts as a cancel.
        ScopedChooserAnswer()
        {
            FileChoosers::setAnswerForTesting ([this] (const FileChoosers::Request& r)
            {
                requests.push_back (r);
                return next;
            });
        }

        // An empty function replaces the answer, so that no chooser opened later calls into an
        // object that is gone.
        ~ScopedChooserAnswer() { FileChoosers::setAnswerForTesting ({}); }

        juce::Array<juce::File> next;
        std::vector<FileChoosers::Request> requests;
    };

    // The result is the same for the same text, so the tests can call it again to compare a stored
    // file byte for byte.
    juce::MemoryBlock zlibOf (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        {
            // The compressor writes its last bytes when it is destroyed. The inner scope has to
            // close before the block is read, or the zlib data would be cut short.
            juce::GZIPCompressorOutputStream zipped (out, 9);
            // The byte count leaves out the terminating zero, which therefore never gets into the
            // show.
            zipped.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        }
        return out.getMemoryBlock();
    }

    // A file that cannot be read gives an empty block, just like an empty file, so a test that
    // must tell the two apart also asks for existence.
    juce::MemoryBlock contentOf (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return block;
    }

    // The same show with LF and with CRLF line ends. A file equal to the second was written anew
    // as XML; one equal to the first was at most unpacked or copied.
    const juce::String show ("<BinauralMonitorSettings Name=\"Gig\">\n  <UserList/>\n</BinauralMonitorSettings>\n");
    const juce::String showCrlf ("<BinauralMonitorSettings Name=\"Gig\">\r\n  <UserList/>\r\n</BinauralMonitorSettings>\r\n");
    // This prefix parts from the one of a local message right after the word CONFIRMATION, so
    // counting lines that start with one does not count the other.
    const juce::String everywhere ("CRITICAL: CONFIRMATION to all instances: ");
}

// The tests call the page directly, then compare files byte for byte and count log lines. The
// chooser's answer and the GUI test mode are global, so each case that sets them puts them back
// before it ends.
class ShowExportImportTests : public PresetTest
{
public:
    ShowExportImportTests() : PresetTest ("Show export and import", "gui") {}

    void runTest() override
    {
        testExport();
        testImport();
    }

private:
    void testExport()
    {
        beginTest ("plain export: a compressed .xml show stays in the folder as plain XML; the copy has CRLF line ends");
        {
            // These helpers are declared before the page, so they are destroyed after it: the page
            // never outlives the files or the chooser's answer it works with.
            ScopedShowFiles files;
            ScopedTempFolder temp;
            ScopedChooserAnswer chooser;
            const auto stored = files.add ("PlainGig.xml", zlibOf (show));
            // The test does not create the folder picked, so the export has to make it before it
            // can write the copy.
            const auto target = temp.get().getChildFile ("picked/PlainGig.xml");
            chooser.next = { target };

            PresetPageFixture f (30);
            f.page->scanLocalPresets();
            // The show is named by its list label, the name and its source in brackets. The flag
            // asks for plain XML; it changes nothing for a show that is not compressed, as the
            // AsIs case below checks.
            f.page->exportShowFile ("PlainGig (THIS APP)", true);

            expect (stored.existsAsFile(), "the show is left in the preset folder");
            // A plain export of an .xml show also changes the stored file, in place. The next case
            // checks that a .VORNAshow source is left compressed.
            expect (contentOf (stored) == utf8BytesOf (showCrlf), "rewritten as plain XML");
            expect (contentOf (target) == utf8BytesOf (showCrlf), "the copy is plain XML");
            expectEquals ((int) chooser.requests.size(), 1);
            // A failed expect does not stop the test, so the vector is checked before its first
            // element is read.
            if (! chooser.requests.empty())
            {
                const auto& r = chooser.requests[0];
                expectEquals (r.title, juce::String ("Save VORNA Show File as xml"));
                expectSame (r.initialFile, getDocumentsFolder().getChildFile ("PlainGig.xml"));
                expectEquals (r.patterns, juce::String ("*.xml"));
                expect (r.saving);
            }
            // Visible entries and dot files are counted apart. The one visible entry is the copy,
            // and a hidden temporary file left from writing would show up in the second count.
            expectEquals (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                             | juce::File::ignoreHiddenFiles, "*"), 1);
            expectEquals (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0,
                          "nothing left beside the copy");
        }

        beginTest ("plain export of a compressed .VORNAshow leaves a stored show of the same name as .xml untouched");
        {
            ScopedShowFiles files;
            ScopedTempFolder temp;
            ScopedChooserAnswer chooser;
            const auto stored = files.add ("Dup.VORNAshow", zlibOf (show));
            // This show has other content on purpose: a plain version written into the preset
            // folder under the .xml name would overwrite it and be noticed.
            const auto other = files.add ("Dup.xml", utf8BytesOf ("<BinauralMonitorSettings Name=\"Other\"/>"));
            const auto target = temp.get().getChildFile ("Dup.xml");
            chooser.next = { target };

            // On a control surface the page lists no .xml shows.
            PresetPageFixture f (30, 6000);
            f.page->scanLocalPresets();
            f.page->exportShowFile ("Dup (THIS APP)", true);

            expect (contentOf (target) == utf8BytesOf (showCrlf), "the copy is plain XML");
            expect (contentOf (stored) == zlibOf (show), "the show stays compressed");
            expect (contentOf (other) == utf8BytesOf ("<BinauralMonitorSettings Name=\"Other\"/>"), "the other show is kept");
        }

        beginTest ("export as stored: a plain show is copied as it is and replaces an older copy; cancel copies nothing");
        {
            ScopedShowFiles files;
            ScopedTempFolder temp;
            ScopedChooserAnswer chooser;
            files.add ("AsIs.VORNAshow", utf8BytesOf (show));
            const auto target = temp.get().getChildFile ("AsIs.VORNAshow");
            // The older copy serves twice. While next is empty its text has to survive the export,
            // and once next names it, the text has to be replaced.
            target.replaceWithText ("old");

            PresetPageFixture f (30);
            f.page->scanLocalPresets();
            f.page->exportShowFile ("AsIs (THIS APP)", true);
            expect (contentOf (target) == utf8BytesOf ("old"), "cancelled: nothing copied");

            chooser.next = { target };
            f.page->exportShowFile ("AsIs (THIS APP)", true);
            // The LF line ends are still there, so the show was not rewritten, although the plain
            // flag was set.
            expect (contentOf (target) == utf8BytesOf (show), "a plain show is no compressed one: copied as it is");
            expectEquals (chooser.requests.back().title, juce::String ("Save VORNA Show File as VORNAshow"));

            OscGUIElement::setGuiTestModeActive (true);
            f.page->exportShowFile ("AsIs (THIS APP)", false);
            OscGUIElement::setGuiTestModeActive (false);
            // The two requests are the cancelled and the answered export; the third call must not
            // add one.
            expectEquals ((int) chooser.requests.size(), 2, "the GUI test mode opens no chooser");
        }

        beginTest ("an export that cannot be written is reported and leaves what was there");
        {
            ScopedShowFiles files;
            ScopedTempFolder temp;
            ScopedChooserAnswer chooser;
            files.add ("Blocked.VORNAshow", utf8BytesOf (show));
            const auto folder = temp.get().getChildFile ("Blocked.VORNAshow");
            // A folder with a file in it cannot be replaced by a file, so the write fails without
            // any change of permissions.
            folder.createDirectory();
            folder.getChildFile ("inside").replaceWithText ("kept");
            chooser.next = { folder };

            PresetPageFixture f (30);
            f.page->scanLocalPresets();
            LogCapture log;
            f.page->exportShowFile ("Blocked (THIS APP)", false);
            expect (folder.getChildFile ("inside").loadFileAsString() == "kept");
            expectEquals (log.countStartingWith ("CRITICAL: CONFIRMATION: ERROR: Preset Blocked could not be exported to "), 1,
                          log.getLines().joinIntoString ("\n"));
        }
    }

    void testImport()
    {
        beginTest ("the import chooser: title, initial file and patterns by mode and device; the page owns one at a time");
        {
            ScopedChooserAnswer chooser;
            // Both conditions have to hold for the long pattern list: mode 20 on type 3000 gets
            // only .wup, and so does mode 40 on types 6000 and 200.
            struct Case { int mode, type; const char* patterns; };
            for (auto c : { Case { 30, 3000, "*.wup;*.xml;*.VORNAshow" }, Case { 20, 3000, "*.wup" }, Case { 40, 6000, "*.wup" },
                            Case { 40, 200, "*.wup" } })
            {
                PresetPageFixture f (c.mode, c.type);
                // With next empty nothing is imported, so this case judges the request alone.
                f.page->openImportChooser();
                auto* first = f.page->getImportChooser();
                expect (first != nullptr);
                expectEquals (chooser.requests.back().title, juce::String ("Import VORNA Show Files:"));
                expectSame (chooser.requests.back().initialFile, getDocumentsFolder().getChildFile ("Showfile"));
                expectEquals (chooser.requests.back().patterns, juce::String (c.patterns));
                expect (! chooser.requests.back().saving);
            }
        }

        beginTest ("importing My Show.VORNAshow and My%20Mix.wup stores MyShow.VORNAshow and MyMix.wup, announced everywhere");
        {
            ScopedShowFiles files;
            ScopedTempFolder temp;
            ScopedChooserAnswer chooser;
            const auto a = temp.get().getChildFile ("My Show.VORNAshow"), b = temp.get().getChildFile ("My%20Mix.wup");
            a.replaceWithData (zlibOf (show).getData(), zlibOf (show).getSize());
            b.replaceWithText ("<BinauralMonitor/>");
            // The import creates these two files, not the test, so their paths are handed to the
            // scope before the files exist.
            const auto storedA = files.track (getPresetsFolder().getChildFile ("MyShow.VORNAshow"));
            const auto storedB = files.track (getPresetsFolder().getChildFile ("MyMix.wup"));
            chooser.next = { a, b };

            PresetPageFixture f (30);
            LogCapture log;
            f.page->openImportChooser();
            // The call above returns before the import is done. Waiting for both announcements
            // keeps the comparisons below from reading files that are not there yet.
            expect (waitUntil ([&] { return log.countStartingWith (everywhere) == 2; }));
            expect (contentOf (storedA) == zlibOf (show));
            expect (contentOf (storedB) == utf8BytesOf ("<BinauralMonitor/>"));
            expectEquals (log.countStartingWith (everywhere + "Preset MyShow.VORNAshow imported into VORNA:app."), 1);
            expectEquals (log.countStartingWith (everywhere + "Preset MyMix.wup imported into VORNA:app."), 1);
        }

        beginTest ("with two windows open, each shows that the import is done");
        {
            ScopedShowFiles files;
            ScopedTempFolder temp;
            const auto chosen = temp.get().getChildFile ("Two Windows.wup");
            chosen.replaceWithText ("<BinauralMonitor/>");
            files.track (getPresetsFolder().getChildFile ("TwoWindows.wup"));

            MainVORNAappComponent first (true, findFreeUdpPort (9700)), second (false, findFreeUdpPort (9800));
            PresetPageFixture f (30);
            // The overlays are read straight after this call, so the message has to reach both
            // windows before it returns.
            f.page->importPresetFiles ({ chosen });

            for (auto* main : { &first, &second })
            {
                auto& overlay = main->getConfirmationDialog();
                juce::StringArray texts;
                for (int i = 0; i < overlay.getNumItems(); ++i)
                    texts.add (overlay.getItem (i).text);
                expect (texts.contains ("Preset TwoWindows.wup imported into VORNA:app."), texts.joinIntoString ("|"));
            }
        }

        beginTest ("a file that cannot be read is reported and the stored show of that name is kept");
        {
            ScopedShowFiles files;
            ScopedTempFolder temp;
            const auto kept = files.add ("Keep.VORNAshow", utf8BytesOf (show));

            PresetPageFixture f (30);
            LogCapture log;
            // Nothing was written at this path in the temporary folder, so reading it fails, while
            // its name is that of the stored show which a successful import would replace.
            f.page->importPresetFiles ({ temp.get().getChildFile ("Keep.VORNAshow") });
            expect (contentOf (kept) == utf8BytesOf (show), "the previous show stays");
            expectEquals (log.countStartingWith (everywhere + "ERROR: Preset could not be imported into VORNA:app."), 1);
            // A dot file with the show's name would be the remains of a write that was begun and
            // given up.
            expectEquals (getPresetsFolder().getNumberOfChildFiles (juce::File::findFiles, ".Keep*"), 0, "no half-written file");

            OscGUIElement::setGuiTestModeActive (true);
            f.page->importPresetFiles ({ temp.get().getChildFile ("Keep.VORNAshow") });
            OscGUIElement::setGuiTestModeActive (false);
            // The log covers both imports. The one line is the error of the first, so the second
            // has added none.
            expectEquals (log.countStartingWith (everywhere), 1, "the GUI test mode shows nothing");
        }

        beginTest ("a page deleted before the chooser answers imports nothing");
        {
            ScopedShowFiles files;
            ScopedTempFolder temp;
            ScopedChooserAnswer chooser;
            const auto chosen = temp.get().getChildFile ("Late.VORNAshow");
            chosen.replaceWithText ("<x/>");
            const auto stored = files.track (getPresetsFolder().getChildFile ("Late.VORNAshow"));
            chooser.next = { chosen };
            {
                PresetPageFixture f (30);
                // The answer is still pending when this call returns, and the scope ends at once,
                // so the page is gone before the answer can arrive.
                f.page->openImportChooser();
            }
            // The pending answer gets 100 ms to arrive. Without this the check below would pass
            // simply because nothing had been delivered.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            expect (! stored.exists());
        }
    }
};

// Constructing the object enters it in the framework's list of tests, so no other code has to name
// it.
static ShowExportImportTests showExportImportTests;
