// The preset page on the desktop against a recording connection: its widgets by user mode,
// layout and drawing, the list poll, the show list's sections, the show buttons following
// the chosen entry, and the show actions with their messages and dialogs.

#include "PresetPageFixture.h"
#include "messaging/AppSettings.h"
#include "gui/presets/PresetScreen.h"
#include "assets/EmbeddedAssets.h"
#include "gui/toolkit/ScreenCalls.h"
#include "messaging/DataFolders.h"
#include "model/RscUserList.h"
#include "gui/presets/PresetNames.h"

#include <unistd.h>

namespace
{
    // The tests find what the page sent by these addresses in the recording connection, so they
    // have to match the page's own strings letter for letter.
    const juce::String listRequest ("/VORNAgorvel/control/RequestListOfPresets");
    const juce::String snapshotRequest ("/VORNAgorvel/control/RequestListOfSnapshots");
    const juce::String selectAddress ("/VORNAgorvel/control/presetSelect");
    const juce::String saveAddress ("/VORNAgorvel/control/presetSave");
    const juce::String presetDeleteAddress ("/VORNAgorvel/control/presetDelete");
}

// Each step builds its own PresetPageFixture, which holds a page, its host and a recording
// connection, so a mode, a chosen entry or a sent message does not carry over to the next case. A
// step puts entries on the connection, calls updateFromState or choose, works a button or calls
// the page directly, and then reads the messages, the list or the files. The preset folder and the
// application settings are shared by the steps, so a step that changes them has to put them back.
class PresetScreenTests : public PresetTest
{
public:
    PresetScreenTests() : PresetTest ("Preset page", "gui") {}

    // The steps do not build on each other's results. A failed expect is only logged and the run
    // goes on, which is why the code below guards pointers right after checking them.
    void runTest() override
    {
        testWidgets();
        testLayoutAndSnapshots();
        testPolling();
        testLists();
        testButtonsFollowTheShow();
        testActions();
        testDialogs();
        testLastLocalPreset();
        testHostileLists();
        testFolderLinks();
    }

    // Builds three loops of links in the preset folder, then runs both the page's scan and the
    // single-file search over them. A walk that followed the links would not end, or would list a
    // preset again under every path that leads to it.
    void testFolderLinks()
    {
        beginTest ("links in the preset folder that lead back into it: the scan ends and lists each preset once");
        {
            ScopedPresetFiles files;
            files.add ("Looped_1.wup");
            files.add ("inner/Deeper_1.wup");
            // The three links cover a relative way to the parent, an absolute path and a folder
            // that contains itself. A relative target is resolved from the folder the link lies
            // in, so ".." in inner/up means the preset folder.
            for (auto& link : { std::pair<const char*, juce::String> { "inner/up", ".." },
                                std::pair<const char*, juce::String> { "inner/top", getPresetsFolder().getFullPathName() },
                                std::pair<const char*, juce::String> { "self", "." } })
                expect (::symlink (link.second.toRawUTF8(), files.folder.getChildFile (link.first).getFullPathName().toRawUTF8()) == 0,
                        link.first);

            PresetPageFixture f (20);
            f.page->scanLocalPresets();
            // Entries are counted by prefix instead of looked up with contains, because a second
            // listing by way of inner/up or self would still satisfy contains but makes the count
            // 2.
            int looped = 0, deeper = 0;
            for (auto& entry : f.connection.getPresetList())
            {
                looped += entry.startsWith ("Looped_1") ? 1 : 0;
                deeper += entry.startsWith ("Deeper_1") ? 1 : 0;
            }
            expectEquals (looped, 1);
            expectEquals (deeper, 1);

            // The search has to give the plain path inner/Deeper_1.wup, not one that runs through
            // a link such as self/inner/Deeper_1.wup, since files are compared by their full path.
            const auto found = findPresetFileInFolder (getPresetsFolder(), "Deeper_1.wup");
            expect (found == files.folder.getChildFile ("inner/Deeper_1.wup"), found.getFullPathName());
            // A name that does not exist is the harder case, because no early match can end the
            // walk. The result is then a default juce::File.
            expect (findPresetFileInFolder (getPresetsFolder(), "Absent.wup") == juce::File());
        }
    }

    // Compares the buttons with a table in mode 30, then builds a page per mode for the one button
    // whose text and help depend on it.
    void testWidgets()
    {
        beginTest ("widgets: names, texts, icons and help texts; the fourth show button by user mode");
        {
            PresetPageFixture f (30);
            auto& page = *f.page;

            struct Row
            {
                // The id is the name findButton looks up, not the visible text: Delete and
                // DeleteSnapshot both show "Delete" and can only be told apart by id.
                const char* id;
                const char* text;
                const char* helpStart;
            };
            // Help texts are compared by their beginning only, so their later sentences can change
            // without touching this table. An empty text marks a button that shows nothing but its
            // icon.
            const Row rows[] = {
                { "LoadMix", "Load Mix", "Load mix settings from a file on the currently selected mix" },
                { "SaveMix", "Save Mix", "Save mix settings of this mix to a file." },
                { "Load", "Load", "Load the currently selected VORNA showfile" },
                { "Save", "Save", "Save the current settings (and any created list of snapshots)" },
                { "Delete", "Delete", "Delete the currently selected show file, e.g. on a processor" },
                { "Create", "Create", "Capture the current mix settings of all mixes" },
                { "DeleteSnapshot", "Delete", "Delete the currently selected snapshot in the list." },
                { "MoveUp", "Move Up", "Move the currently selected snapshot one position up" },
                { "SetValues", "Set Values", "Set channel parameters to a manually entered value." },
                { "MixVolume", "Mix Volume", "If enabled, the mix volume will not be altered" },
                { "ChVolume", "Ch. Volume", "If enabled, the channel levels will not be altered" },
                { "MuteSolo", "Mute/Solo", "If enabled, mute and solo states will not be altered" },
                { "ClearMixes", "", "Clear any selected mixes in the recall safe settings." },
                { "InvertChannels", "", "Invert the selected channel in the recall safe settings." },
            };

            for (auto& row : rows)
            {
                auto* b = page.findButton (row.id);
                expect (b != nullptr, row.id);
                // The check above does not stop the test, so without this the next lines would use
                // a null pointer when an id is not found.
                if (b == nullptr)
                    continue;
                expectEquals (b->getButtonText(), juce::String (row.text), row.id);
                expect (b->getProperties()["Tooltip"].toString().startsWith (row.helpStart), row.id);
                expect (b->getNormalImage() != nullptr, juce::String (row.id) + " has its icon");
            }

            // The Load help holds real line breaks.
            expect (page.findButton ("Load")->getProperties()["Tooltip"].toString().contains ("\n"));
            expectEquals (page.getShowCombo().getName(), juce::String ("presetCombo"));
            expect (page.getShowCombo().getProperties()["Tooltip"].toString().startsWith ("Dropdown list of all VORNA showfiles"));
            expectEquals (page.getNumMixButtons(), 16);
            expectEquals (page.findButton ("16")->getButtonText(), juce::String ("16"));
            // The mix buttons and the recall safe buttons such as Position hold an on or off
            // state, while ClearMixes is a plain push button that must not stay down.
            expect (page.findButton ("16")->getClickingTogglesState());
            expect (page.findButton ("Position")->getClickingTogglesState());
            expect (! page.findButton ("ClearMixes")->getClickingTogglesState());

            // getEmbeddedAsset writes the length into size. It is read after the call because &&
            // evaluates its left side first.
            int size = 0;
            for (auto* icon : { "vorna_presetscreen_shows01_svg", "vorna_presetscreen_show_transfer01_svg",
                                "vorna_presetscreen_snapshot_mutesolo_on01_svg", "vorna_selection_invert_svg",
                                "vorna_presetscreen_snapshot01_svg" })
                expect (getEmbeddedAsset (icon, size) != nullptr && size > 0, icon);
        }

        beginTest ("the fourth button: Export with the export help in mode 20, Transfer with its help in 30, the export help in 10");
        {
            struct Case
            {
                int mode;
                const char* text;
                const char* helpStart;
            };
            // Text and help do not change together: mode 10 shows the text of mode 30 with the
            // help of mode 20. A change that derives both from one condition breaks the third row.
            for (auto& c : { Case { 20, "Export", "Export the currently selected personal show file" },
                             Case { 30, "Transfer", "Transfer the currently selected VORNA show file" },
                             Case { 10, "Transfer", "Export the currently selected personal show file" } })
            {
                PresetPageFixture f (c.mode);
                auto* transfer = f.page->findButton ("Transfer");
                expectEquals (transfer->getButtonText(), juce::String (c.text), juce::String (c.mode));
                expect (transfer->getProperties()["Tooltip"].toString().startsWith (c.helpStart), juce::String (c.mode));
            }
        }
    }

    // Checks exact pixel positions at a small size first, then draws the page at 1000 by 700 and
    // compares two pixels of the image.
    void testLayoutAndSnapshots()
    {
        beginTest ("layout: 400 px with B 80 and G 2 gives XR 200, J 48 and two mix buttons per row");
        {
            PresetPageFixture f (40);
            auto& page = *f.page;
            expectEquals (page.getLayoutUnit(), 80);
            expectEquals (page.getLayoutGap(), 2);
            // The right half starts at 200 and holds four show buttons with gaps of 2: (200 - 4 *
            // 2) / 4 = 48. The next button therefore starts at 200 + 48 + 2 = 250 and the fourth
            // at 350.
            expectEquals (page.getShowButtonWidth(), 48);
            expectEquals (page.getMixButtonsPerRow(), 2);
            expectSame (page.findButton ("Save")->getBounds(), juce::Rectangle<int> (200, 2, 48, 80));
            expectEquals (page.findButton ("Load")->getX(), 250);
            expectEquals (page.findButton ("Delete")->getX(), 350);
            expectSame (page.findButton ("SaveMix")->getBounds(), juce::Rectangle<int> (300, 86, 48, 80));
            // Mix button 2 stands one button and one gap to the right of the half's start: 200 +
            // 80 + 2 = 282. With two buttons per row, button 3 opens the next row, 80 + 2 = 82
            // lower.
            expectSame (page.findButton ("2")->getBounds(), juce::Rectangle<int> (282, 84 + 160 + 6, 80, 80));
            expectEquals (page.findButton ("3")->getY(), 84 + 160 + 6 + 82);
            expectSame (page.findButton ("Create")->getBounds(), juce::Rectangle<int> (100, 168, 48, 80));
            // The column starts at y 170 and is 228 high, so it ends at 398, one gap above the
            // lower edge of the 400 px page.
            expectSame (page.getSnapshotViewport().getBounds(), juce::Rectangle<int> (2, 170, 94, 400 - 168 - 4));
        }

        beginTest ("snapshots in modes 20 and 40: the title row, the line and the snapshot column");
        {
            SnapshotFolder snapshots;
            for (int mode : { 20, 40 })
            {
                PresetPageFixture f (mode);
                f.host.setSize (1000, 700);
                f.page->setBounds (f.host.getLocalBounds());
                f.host.lf.setWindowSize (990, 540);
                // Setting the window size on the look-and-feel does not change the page's bounds,
                // so JUCE would not call resized by itself. The explicit call lays the page out
                // with the new window size.
                f.page->resized();
                f.connection.addToPresetList ("Gig");
                f.page->updateFromState (true);
                // The checks run on the image as written and read back, so they cover the same
                // picture that is left in the snapshot folder.
                const auto image = snapshots.writeAndReadBack (f.page->createComponentSnapshot (f.page->getLocalBounds()),
                                                               "PresetScreen_mode" + juce::String (mode));
                expectEquals (image.getWidth(), 1000);
                // The background and the snapshot column's pad differ.
                const auto pad = image.getPixelAt (5, f.page->getSnapshotViewport().getBottom() - 1);
                // This point lies 20 px left of the middle and 3 px above the lower edge, at (480,
                // 697) here. The other sample is taken on the last pixel row inside the snapshot
                // viewport.
                const auto ground = image.getPixelAt (f.page->getWidth() / 2 - 20, f.page->getHeight() - 3);
                expect (pad != ground, pad.toString() + " " + ground.toString());
            }
        }
    }

    // The timer callback is called directly instead of waiting for it, so the intervals of 1000
    // and 10000 ms are checked without the test taking that long.
    void testPolling()
    {
        beginTest ("polling: showing asks for both lists; after requestLists 1000 ms, then 10000 ms");
        {
            PresetPageFixture f (30);
            auto& page = *f.page;
            // The page is hidden first so that showing it is a real change. Clearing in between
            // leaves only what the showing itself sends.
            page.setVisible (false);
            f.connection.clearSent();
            page.setVisible (true);
            expectEquals (f.connection.count (listRequest), 1);
            expectEquals (f.connection.count (snapshotRequest), 1);
            expectEquals (page.getTimerInterval (PresetScreen::listPollTimer), 10000);

            page.requestLists();
            expectEquals (page.getTimerInterval (PresetScreen::listPollTimer), 1000);
            page.timerCallback (PresetScreen::listPollTimer);
            expectEquals (page.getTimerInterval (PresetScreen::listPollTimer), 10000);
            // The count runs on from the clearing above: one request came from showing the page,
            // and requestLists and the poll bring it to 3.
            expectEquals (f.connection.count (listRequest), 3);
            expectEquals (f.connection.count (snapshotRequest), 3);
        }

        beginTest ("hidden in mode 40 the poll stops and nothing is sent; in mode 45 it goes on");
        {
            for (int mode : { 40, 45 })
            {
                PresetPageFixture f (mode);
                auto& page = *f.page;
                // Starts the poll before the page is hidden, so that a stopped timer in mode 40 is
                // the effect of hiding and not of a timer that never ran.
                page.requestLists();
                page.setVisible (false);
                f.connection.clearSent();
                expectSame (page.isTimerRunning (PresetScreen::listPollTimer), mode == 45, juce::String (mode));
                page.timerCallback (PresetScreen::listPollTimer);
                page.requestListOfPresets();
                // In mode 45 the timer callback and the direct request send one message each,
                // which makes 2. In mode 40 both are held back while the page is hidden, even when
                // called by hand.
                expectEquals (f.connection.count (listRequest), mode == 45 ? 2 : 0, juce::String (mode));
            }
        }

        beginTest ("a target port of 12000 or above gets nothing");
        {
            // Mode 45 sends even when the page is hidden, so a count of 0 here can only come from
            // the port. 12000 is the lowest port that is refused.
            PresetPageFixture f (45);
            f.connection.setTarget (juce::IPAddress ("127.0.0.1"), 12000);
            f.connection.clearSent();
            f.page->requestListOfPresets();
            f.page->timerCallback (PresetScreen::listPollTimer);
            expectEquals (f.connection.count (listRequest), 0);
        }
    }

    // Covers how the box's entries come about: from the connection's list, from the unit's
    // firmware, from the empty slots of a control surface and from the scan of the preset folder.
    void testLists()
    {
        beginTest ("lists: the built-in section, its load mode from firmware 5.5.0 on, and default and defaultOFF without one");
        {
            PresetPageFixture f (30);
            f.connection.addToPresetList ("Gig");
            f.page->updateFromState (true);
            // Each item reads as its number, a colon and its text. The two built-in entries take
            // numbers 1 and 2 although the connection did not list them, so the first listed show
            // gets 3.
            auto items = f.items();
            expectEquals (items[0], juce::String ("1:default"));
            expectEquals (items[1], juce::String ("2:defaultOFF"));
            expect (items.contains ("3:Gig"), items.joinIntoString (", "));

            // The numbers hold major, minor and patch in two digits each: 50409 gives 50409 /
            // 10000 = 5, 50409 / 100 % 100 = 4 and 50409 % 100 = 9, so 5.4.9, a firmware below the
            // limit of 5.5.0.
            for (auto version : { 50500, 50409 })
            {
                PresetPageFixture g (30);
                g.connection.setUnitVersion (version / 10000, version / 100 % 100, version % 100);
                for (auto* e : { "default (PRESET)", "defaultOFF (PRESET)", "default2 (PRESET)" })
                    g.connection.addToPresetList (e);
                g.page->updateFromState (true);
                auto list = g.items();
                expectEquals (list[0], juce::String ("1:default (PRESET)"));
                // The position of defaultOFF is searched, as other built-in entries may stand
                // before it. If it is not found, off stays -1 and the check after the loop reports
                // it.
                int off = -1;
                for (int i = 0; i < list.size(); ++i)
                    if (list[i].endsWith (":defaultOFF (PRESET)"))
                        off = i;
                expect (off > 0, list.joinIntoString (", "));
                // Only the text after the colon is compared, because the number depends on how
                // many entries come before. From 5.5.0 on the row after defaultOFF is its load
                // mode; below that the built-in section has ended and the local entry follows.
                expectEquals (list[off + 1].fromFirstOccurrenceOf (":", false, false),
                              version == 50500 ? juce::String ("defaultOFF *All in last group* (PRESET)")
                                               : juce::String ("Manage Local Presets"),
                              list.joinIntoString (", "));
            }
        }

        beginTest ("lists: a control surface without slots lists SLOT_01 to SLOT_64 empty and asks again");
        {
            PresetPageFixture f (30, 6000);
            // Cleared after the page was built, so the request counted at the end comes from
            // updateFromState, which asks again as long as no slots have arrived.
            f.connection.clearSent();
            f.page->updateFromState (true);
            const auto items = f.items();
            expect (items.contains ("1:SLOT_01 (USER SHOW) *[EMPTY]"), items.joinIntoString (", "));
            expect (items.contains ("64:SLOT_64 (USER SHOW) *[EMPTY]"));
            expect (! items.contains ("1:default"));
            expect (f.connection.count (listRequest) >= 1);
        }

        beginTest ("lists: the scan leaves out autosaves and hidden files, finds sub-folders, lists xml from mode 30");
        {
            // The five files each stand for one rule: an autosave by its name, a hidden file by
            // its leading dot, a show in a sub-folder, an xml file and a personal preset. The
            // entry shows the bare name with a suffix for the kind of file, so
            // sub/Show_1.VORNAshow becomes "Show_1 (THIS APP)".
            ScopedPresetFiles files;
            files.add ("autosave1.VORNAshow");
            files.add (".hidden.xml");
            files.add ("sub/Show_1.VORNAshow");
            files.add ("Older_9.xml");
            files.add ("Mine_1.wup");

            PresetPageFixture f (30);
            f.page->scanLocalPresets();
            auto list = f.connection.getPresetList();
            expect (list.contains ("Show_1 (THIS APP)"), list.joinIntoString (", "));
            expect (list.contains ("Older_9 (THIS APP)"));
            expect (list.contains ("Mine_1 (USER PRESET)"));
            expect (! list.contains ("autosave1 (THIS APP)") && ! list.contains (".hidden (THIS APP)"));
            f.page->updateFromState (true);
            expect (f.items().joinIntoString ("|").contains ("Show_1 (THIS APP)"));

            // The same files are scanned again by a page in mode 20. Only Older_9.xml may drop
            // out; the VORNAshow and wup files are listed in both modes.
            PresetPageFixture personal (20);
            personal.page->scanLocalPresets();
            list = personal.connection.getPresetList();
            expect (list.contains ("Show_1 (THIS APP)") && list.contains ("Mine_1 (USER PRESET)"));
            expect (! list.contains ("Older_9 (THIS APP)"), "xml files are listed from mode 30 on");
        }
    }

    // The class of an entry comes from its suffix and from whether the connection lists it, and it
    // decides both which buttons are enabled and what they say.
    void testButtonsFollowTheShow()
    {
        beginTest ("the show buttons follow the chosen entry by its class");
        {
            struct Case
            {
                const char* entry;
                bool load, save, del, transfer;
                const char* loadText;
                const char* saveText;
                const char* transferText;
            };

            // "Gig" and "Newer" differ only in that the connection lists "Gig": a listed show can
            // be loaded, updated and deleted, while an unlisted name can only be saved. "Gig
            // (USB)" cannot be loaded directly and has to be transferred first.
            const Case cases[] = {
                { "default (PRESET)", true, false, false, false, "Load Default", "Save", "Transfer" },
                { "Gig", true, true, true, true, "Load", "Update", "Transfer" },
                { "Newer", false, true, false, false, "Load", "Save", "Transfer" },
                { "Gig (USB)", false, false, true, true, "Load", "Save", "Transfer from USB" },
                { "Local (THIS APP)", true, true, true, true, "Transfer+Load", "Export", "Transfer from App" },
                { "Select Show", false, false, false, false, "Load", "Save", "Transfer" },
            };

            for (auto& c : cases)
            {
                // A new page per case keeps the button states of one entry from hiding an update
                // that failed to happen for the next.
                PresetPageFixture f (30);
                f.connection.setUnitVersion (5, 6, 0);
                f.connection.addToPresetList ("Gig");
                f.choose (c.entry);
                auto& page = *f.page;
                const juce::String what (c.entry);
                expectSame (page.findButton ("Load")->isEnabled(), c.load, what);
                expectSame (page.findButton ("Save")->isEnabled(), c.save, what);
                expectSame (page.findButton ("Delete")->isEnabled(), c.del, what);
                expectSame (page.findButton ("Transfer")->isEnabled(), c.transfer, what);
                expectEquals (page.findButton ("Load")->getButtonText(), juce::String (c.loadText), what);
                expectEquals (page.findButton ("Save")->getButtonText(), juce::String (c.saveText), what);
                expectEquals (page.findButton ("Transfer")->getButtonText(), juce::String (c.transferText), what);
            }
        }

        beginTest ("Manage Local Presets reveals the folder and leaves no item chosen");
        {
            // The opener set in the next line writes into this array by reference, so the array
            // has to live until the opener is taken away again.
            juce::Array<juce::File> shown;
            setShellOpenerForTests (shown);
            PresetPageFixture f (30);
            f.choose ("Manage Local Presets");
            expect (shown.contains (getPresetsFolder()));
            // Id 0 is how a JUCE combo box reports that nothing is selected. The entry is a
            // command, so it must not stay chosen as if it were a show.
            expectEquals (f.page->getShowCombo().getSelectedId(), 0);
            // Has to run before shown goes out of scope; a later call of the opener would
            // otherwise write into an array that no longer exists.
            restoreShellOpener();
        }
    }

    // Checks the exact arguments of the messages for load, save, delete, transfer and sending a
    // mix. Where a button's handler or a dialog's result method is called directly the effect is
    // immediate; triggerClick only posts a message, so those cases run the dispatch loop before
    // they look.
    void testActions()
    {
        beginTest ("an empty box loads the placeholder; a load logs its line and asks for the snapshots");
        {
            LogCapture log;
            PresetPageFixture f (30);
            // The active preset becomes the box's placeholder on updateFromState. With the box
            // emptied afterwards, "Live" can reach the message only by way of the placeholder.
            f.connection.setActivePreset ("Live");
            f.connection.addToPresetList ("Live");
            f.page->updateFromState (true);
            f.choose ({});
            f.connection.clearSent();
            f.page->handleButtonClick (f.page->findButton ("Load"));
            expectSame (f.strings (selectAddress), juce::StringArray { "Live" });
            expectEquals (f.connection.count (snapshotRequest), 1);
            expectEquals (log.countStartingWith ("CRITICAL: Loading Preset: Live on VORNA processor."), 1);
        }

        beginTest ("the load mode's post-send texts follow the options; a suffix is cut");
        {
            PresetPageFixture f (40);
            // The entry is cut to the bare name "defaultOFF", and the part that was cut selects
            // the load mode. The arguments keep this order: name, the caller's options, then the
            // texts that the mode adds.
            f.page->loadPreset ("defaultOFF *All in last group* (PRESET)", { "Routing" }, false);
            expectSame (f.strings (selectAddress),
                          juce::StringArray { "defaultOFF", "Routing", "OSC_POST_SEND:/Vg/ui/1:16/numberOfGroups i 16",
                                              "OSC_POST_SEND:/Vg/ui/1:16/ch/1:128/grp i 15" });
        }

        beginTest ("default in mode 90 without ExcludeRemoteData switches to mode 40; with it the mode stays");
        {
            PresetPageFixture f (90);
            // The call with the option comes first, because the other one changes the mode to 40
            // for good and the check for 90 could then no longer hold.
            f.page->loadPreset ("default", { "ExcludeRemoteData" }, false);
            expectEquals (f.connection.getTechnicianMode(), 90);
            f.page->loadPreset ("default (PRESET)", {}, false);
            expectEquals (f.connection.getTechnicianMode(), 40);
        }

        beginTest ("Save sends presetSave with the file-name form and lists it; an empty box without placeholder saves under the time");
        {
            // The clock stands still so that the time used as file name during the save equals the
            // time read again in the last check. With a running clock the two could differ by a
            // millisecond.
            ScopedFrozenClock clock;
            PresetPageFixture f (30);
            f.choose ("My Gig *[2020]");
            f.page->findButton ("Save")->triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            // The part from " *[" on is cut and the space is taken out, so "My Gig *[2020]" is
            // saved as "MyGig". The list and the placeholder must carry the same form.
            expectSame (f.strings (saveAddress), juce::StringArray { "T", "MyGig", "T" });
            expect (f.connection.getPresetList().contains ("MyGig"));
            expectEquals (f.page->getShowPlaceholder(), juce::String ("MyGig"));

            // The save above left "MyGig" as placeholder, and an empty box would be saved under
            // it. Only with the placeholder cleared as well does the page fall back to the time in
            // milliseconds.
            f.page->getShowCombo().setTextWhenNothingSelected ({});
            f.choose ({});
            f.page->savePersonalPreset ({}, false);
            expectEquals (f.strings (saveAddress)[1], juce::String (VornaTime::currentTimeMillis()));
        }

        beginTest ("a USB show is deleted with its suffix and transferred by its bare name");
        {
            PresetPageFixture f (30);
            f.connection.addToPresetList ("Gig (USB)");
            f.choose ("Gig (USB)");
            // Passes the dialog's result straight to its handler, without opening the dialog: 1
            // deletes the chosen show, 0 at the end of this case is the cancelled dialog.
            f.page->deleteShowDialogFinished (1);
            expectSame (f.strings (presetDeleteAddress), juce::StringArray { "T", "Gig (USB).xml" });

            f.choose ("Gig (USB)");
            f.page->findButton ("Transfer")->triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            // The delete message needs the suffix to name the copy on the USB medium, while the
            // transfer takes the bare name: "Gig (USB)" gives "Gig (USB).xml" there and "Gig.xml"
            // here.
            expectSame (f.strings ("/VORNAgorvel/control/presetCopyToInternal"), juce::StringArray { "Gig.xml" });

            f.choose ("Gig");
            f.page->deleteShowDialogFinished (1);
            expectSame (f.strings (presetDeleteAddress), juce::StringArray { "T", "Gig.xml" });
            const int sent = f.connection.count (presetDeleteAddress);
            f.page->deleteShowDialogFinished (0);
            expectEquals (f.connection.count (presetDeleteAddress), sent);
        }

        beginTest ("a mix of 16 inputs goes as three UserXML messages of 8 channels, the last empty");
        {
            // 16 channels split into 8 and 8, and a third message without channels closes the
            // series. Each message repeats the same option arguments, so each can be read by
            // itself.
            PresetPageFixture f (40);
            f.mix.getChannelSettingsList().setNumberOfInputs (16);
            for (int i = 1; i <= 16; ++i)
                f.mix.addChannel ("Ch " + juce::String (i), i);
            f.page->sendUserWithRecallSafeOptions (&f.mix, { "ChannelGain" });
            const auto sent = f.connection.withAddress ("/VORNAgorvel/user/UserXML");
            expectEquals ((int) sent.size(), 3);
            juce::Array<int> counts;
            for (size_t i = 0; i < sent.size(); ++i)
            {
                const auto args = f.strings ("/VORNAgorvel/user/UserXML", (int) i);
                expectEquals (args.size(), 4);
                expectEquals (args[1], juce::String ("T"));
                expectEquals (args[2], juce::String ("RecallSafeOptions"));
                expectEquals (args[3], juce::String ("ChannelGain"));
                auto xml = juce::parseXML (args[0]);
                expect (xml != nullptr && xml->hasTagName ("UserList"));
                int channels = 0;
                if (xml != nullptr)
                {
                    // The type is written out because a lambda declared with auto could not call
                    // itself. The walk counts ChannelSettings at any depth, so the check does not
                    // depend on how the elements are nested.
                    std::function<void (const juce::XmlElement&)> walk = [&] (const juce::XmlElement& e)
                    {
                        if (e.hasTagName ("ChannelSettings"))
                            ++channels;
                        for (auto* c : e.getChildIterator())
                            walk (*c);
                    };
                    walk (*xml);
                }
                counts.add (channels);
            }
            expectEquals (counts[0], 8);
            expectEquals (counts[1], 8);
            // juce::Array gives a default value, here 0, for an index past its end. That a third
            // message was really sent is therefore shown by the size check above, not by this
            // line.
            expectEquals (counts[2], 0);
        }
    }

    // Opens the real dialogs by clicking and presses their buttons. Both the click and the
    // dialog's closing arrive through the message loop, so each step waits for its condition
    // instead of checking at once.
    void testDialogs()
    {
        beginTest ("SHOW FILE LOAD: results 1, 12 and 13 give no options, Routing and ExcludeRemoteData");
        {
            struct Case
            {
                const char* button;
                juce::StringArray expected;
            };
            for (auto& c : { Case { "LOAD", { "Gig" } }, Case { "LOAD w/ Routing", { "Gig", "Routing" } },
                             Case { "LOAD Unmapped Only", { "Gig", "ExcludeRemoteData" } } })
            {
                PresetPageFixture f (45);
                f.connection.addToPresetList ("Gig");
                f.choose ("Gig");
                // The page sees this as the time the button was held. In mode 45 a held Load opens
                // the dialog, while a short click loads at once, as the next case shows.
                f.heldMs = 2500;
                f.page->findButton ("Load")->triggerClick();
                expect (waitUntil ([&] { return f.page->getOpenDialog() != nullptr; }), c.button);
                auto* dialog = f.page->getOpenDialog();
                expectSame (dialogButtonTexts (dialog),
                              juce::StringArray { "Cancel", "LOAD", "LOAD w/ Routing", "LOAD Unmapped Only" });
                if (auto* b = findDialogButton (dialog, c.button))
                    b->triggerClick();
                expect (waitUntil ([&] { return f.connection.count (selectAddress) == 1; }), c.button);
                // The show's name comes first and the option of the pressed button second; plain
                // LOAD adds none.
                expectSame (f.strings (selectAddress), c.expected, c.button);
                expect (waitUntil ([&] { return f.page->getOpenDialog() == nullptr; }));
            }
        }

        beginTest ("a built-in preset never offers LOAD w/ Routing, and only when held; mode 20 never shows the dialog");
        {
            PresetPageFixture f (45);
            f.choose ("default (PRESET)");
            // No held time is set yet, so this click loads without asking and the count is already
            // 1.
            f.page->findButton ("Load")->triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            expect (f.page->getOpenDialog() == nullptr);
            expectEquals (f.connection.count (selectAddress), 1);

            // The load put the bare name in the box; the entry is chosen again.
            f.choose ("default (PRESET)");
            f.heldMs = 2500;
            f.page->findButton ("Load")->triggerClick();
            expect (waitUntil ([&] { return f.page->getOpenDialog() != nullptr; }));
            expect (! dialogButtonTexts (f.page->getOpenDialog()).contains ("LOAD w/ Routing"));
            // Closes the dialog without an answer, so that it is not still open when the second
            // page is built.
            f.page->closeOpenDialog();

            ScopedPresetFiles files;
            files.add ("Heldtest_1.wup");
            ScreenCalls::clear();
            PresetPageFixture personal (20);
            personal.heldMs = 2500;
            personal.page->scanLocalPresets();
            personal.choose ("Heldtest_1 (USER PRESET)");
            // A disabled button ignores triggerClick, and then no dialog would appear either.
            // Checking this first, and the stored setting afterwards, shows that the load did run
            // and simply did not ask.
            expect (personal.page->findButton ("Load")->isEnabled());
            personal.page->findButton ("Load")->triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            expect (personal.page->getOpenDialog() == nullptr);
            expectEquals (getAppSettings()->getValue ("LastLocalPreset"), juce::String ("Heldtest_1.wup"),
                          "the personal preset is applied");
            // The setting outlives this page. Left in place, it would make later pages try to
            // restore the preset.
            getAppSettings()->removeValue ("LastLocalPreset");
        }

        beginTest ("DELETE PRESET: Cancel sends nothing; DELETE deletes; a page deleted under its dialog drops the answer");
        {
            PresetPageFixture f (30);
            f.connection.addToPresetList ("Gig");
            f.choose ("Gig");
            f.page->findButton ("Delete")->triggerClick();
            expect (waitUntil ([&] { return f.page->getOpenDialog() != nullptr; }));
            expectSame (dialogButtonTexts (f.page->getOpenDialog()), juce::StringArray { "Cancel", "DELETE" });
            findDialogButton (f.page->getOpenDialog(), "Cancel")->triggerClick();
            expect (waitUntil ([&] { return f.page->getOpenDialog() == nullptr; }));
            expectEquals (f.connection.count (presetDeleteAddress), 0);

            f.choose ("Gig");
            f.page->findButton ("Delete")->triggerClick();
            expect (waitUntil ([&] { return f.page->getOpenDialog() != nullptr; }));
            // Becomes null by itself once the dialog is deleted. A raw pointer would dangle and
            // could not show that the dialog has gone.
            juce::Component::SafePointer<juce::Component> dialog (f.page->getOpenDialog());
            // Deletes the page while its dialog is open. The answer given afterwards has to find
            // that its page is gone and drop out, without touching it. The connection belongs to
            // the fixture and lives on, so it can still be asked what was sent.
            f.page.reset();
            expect (dialog != nullptr, "the dialog stays open");
            if (auto* b = findDialogButton (dialog.getComponent(), "DELETE"))
                b->triggerClick();
            expect (waitUntil ([&] { return dialog == nullptr; }), "the dialog goes");
            expectEquals (f.connection.count (presetDeleteAddress), 0);
        }
    }

    // Each file but the good one breaks a single rule, so a restore that drops one of the checks
    // fails on exactly that row. The user name "Restored" stands in the files' user lists and
    // shows whether one was applied.
    void testLastLocalPreset()
    {
        beginTest ("LastLocalPreset: a file inside the folder is applied once; outside, broken or foreign files load nothing");
        {
            ScopedPresetFiles files;
            const auto good = "<BinauralMonitor Version=\"5.6.12\" Name=\"Mine\"><UserList><User Name=\"Restored\" "
                              "OutChannelLeft=\"1\" OutChannelRight=\"2\"/></UserList></BinauralMonitor>";
            files.add ("Restored_1.wup", good);
            // The replacement changes the opening and the closing tag alike, so the file stays
            // well-formed XML and only its root element is wrong.
            files.add ("Foreign_1.wup", juce::String (good).replace ("BinauralMonitor", "Other"));
            files.add ("Broken_1.wup", "<BinauralMonitor><UserList>");
            // Holds the same content as the accepted preset, one level above the folder, so it can
            // only be refused for where it lies.
            getAppDataFolder().getChildFile ("Outside_1.wup").replaceWithText (good);

            // The personal-preset reader's guards: UTF-8 only, nesting up to 64, 32 MiB at most.
            const std::string latin1 = "<BinauralMonitor Name=\"Caf\xe9\"><UserList><User Name=\"Restored\" "
                                       "OutChannelLeft=\"1\" OutChannelRight=\"2\"/></UserList></BinauralMonitor>";
            // Written as raw bytes, since going through juce::String would not keep the single
            // byte 0xE9. Followed by a quote, that byte is not valid UTF-8.
            files.add ("Latin1_1.wup").replaceWithData (latin1.data(), latin1.size());
            // The 100 nested elements lie inside the root and the UserList, which gives a depth of
            // 102, above the limit of 64. All of them are closed again, so depth is the only
            // reason to refuse the file.
            juce::String deep ("<BinauralMonitor><UserList><User Name=\"Restored\" OutChannelLeft=\"1\" OutChannelRight=\"2\"/>");
            for (int i = 0; i < 100; ++i)
                deep << "<a>";
            for (int i = 0; i < 100; ++i)
                deep << "</a>";
            files.add ("Deep_1.wup", deep + "</UserList></BinauralMonitor>");
            {
                const auto huge = files.add ("Huge_1.wup", good);
                juce::FileOutputStream out (huge);
                // The padding goes behind the end tag, where XML allows white space, so the
                // document stays well formed. 33 blocks of 1 << 20 bytes are 33 MiB, just above
                // the limit of 32. The braces close the stream before the file is read.
                out.setPosition (huge.getSize());
                const juce::String spaces (juce::String::repeatedString (" ", 1 << 20));
                for (int i = 0; i < 33; ++i)
                    out.writeText (spaces, false, false, nullptr);
            }

            struct Case
            {
                const char* setting;
                bool applied;
            };
            for (auto& c : { Case { "../Outside_1.wup", false }, Case { "Foreign_1.wup", false }, Case { "Broken_1.wup", false },
                             Case { "Latin1_1.wup", false }, Case { "Deep_1.wup", false }, Case { "Huge_1.wup", false },
                             Case { "Restored_1.wup", true } })
            {
                LogCapture log;
                // Has to be set before updateFromState below, as the restore takes place during
                // that call.
                getAppSettings()->setValue ("LastLocalPreset", c.setting);
                PresetPageFixture f (20);
                f.connection.getUserList().addUser ("Mix 1")->setOutputChannels (1, 2);
                f.page->updateFromState (true);
                // The restore counts as done for a refused file too, so a bad setting is tried
                // once and not again with every update.
                expect (f.page->isLastLocalPresetRestoreDone(), c.setting);
                bool restored = false;
                for (int i = 0; i < f.connection.getUserList().size(); ++i)
                    restored = restored || f.connection.getUserList().getUser (i)->getName() == "Restored";
                expectSame (restored, c.applied, c.setting);
                // A refused file inside the folder must leave exactly one error line. For the path
                // that leads out of the folder only the refusal itself is checked.
                if (! c.applied && ! juce::String (c.setting).startsWith ("../"))
                    expectEquals (log.countStartingWith ("ERROR: Last local preset"), 1, c.setting);
            }

            getAppDataFolder().getChildFile ("Outside_1.wup").deleteFile();
            getAppSettings()->removeValue ("LastLocalPreset");
        }
    }

    // Feeds the page names that a processor could send and checks that they lead to no file
    // outside the preset folder. The second half draws the line between entries that the page's
    // own scan listed and entries that only look like it.
    void testHostileLists()
    {
        beginTest ("a list of 10,000 hostile names builds; their actions touch nothing outside the preset folder");
        {
            ScopedPresetFiles files;
            const auto outside = getAppDataFolder().getChildFile ("keep_me.VORNAshow");
            outside.replaceWithText ("<BinauralMonitorSettings/>");

            PresetPageFixture f (40);
            // The fixed seed gives the same 10,000 names in every run, so a failure can be
            // repeated.
            juce::Random random (7);
            const char* parts[] = { "/", "..", "*", "?", "\x01", "\t", " (THIS APP)", " (USER PRESET)", " (USB)", "../keep_me",
                                    "*[", " *[EMPTY]", "[bkup_", ".VORNAshow", ".wup", "\\" };
            for (int i = 0; i < 10000; ++i)
            {
                juce::String name;
                // The limit is drawn anew at each check of the condition. The first check always
                // holds, as 0 < 1, and k can never pass 4, so a name has one to five parts, with
                // short names more frequent.
                for (int k = 0; k < 1 + random.nextInt (5); ++k)
                    name << parts[random.nextInt ((int) std::size (parts))] << juce::String (random.nextInt (50));
                f.connection.addToPresetList (name);
            }
            f.connection.addToPresetList ("../keep_me (THIS APP)");
            f.page->updateFromState (true);
            expect (f.page->getShowCombo().getNumItems() > 1000);

            for (auto& entry : { juce::String ("../keep_me (THIS APP)"), juce::String ("../keep_me"), juce::String ("*"),
                                 juce::String ("keep_me (THIS APP)") })
            {
                const auto path = f.page->getLocalPresetFile (entry);
                // Either answer is fine: no path at all, or one below the preset folder. The
                // delete is called in both cases, so it has to cope with an entry that has no
                // local file.
                expect (path.isEmpty() || juce::File (path).isAChildOf (getPresetsFolder()), entry + " -> " + path);
                f.page->deletePreset (entry);
            }
            expect (outside.existsAsFile(), "the file beside the preset folder stays");
            outside.deleteFile();

            // A processor's entry with this application's suffix is no local file unless the
            // page's own scan listed it: the autosave it would name stays.
            const auto autosave = files.add ("autosave7.VORNAshow");
            // The scan runs with the autosave on disk but leaves it out of its list. The entry is
            // added afterwards through the connection, so its suffix is all that speaks for a
            // local file.
            f.page->scanLocalPresets();
            f.connection.addToPresetList ("autosave7 (THIS APP)");
            expect (f.page->getLocalPresetFile ("autosave7 (THIS APP)").isEmpty());
            f.page->deletePreset ("autosave7 (THIS APP)");
            expect (autosave.existsAsFile());

            // One the scan listed is found and deleted.
            const auto listed = files.add ("Listed_7.VORNAshow");
            // Listed_7 was created after the last scan, so it needs a new one before the page
            // accepts the entry as its own.
            f.page->scanLocalPresets();
            expectEquals (f.page->getLocalPresetFile ("Listed_7 (THIS APP)"), listed.getFullPathName());
            f.page->deletePreset ("Listed_7 (THIS APP)");
            expect (! listed.existsAsFile());
        }
    }

private:
    // Only declared here; the bodies follow the class, after the header that declares the opener
    // they set.
    static void setShellOpenerForTests (juce::Array<juce::File>& shown);
    static void restoreShellOpener();
};

#include "gui/app/platform/ShellOpen.h"

// Puts an opener in place that notes the file in shown and reports success, so no file manager
// opens during the tests. The array is held by reference and has to outlive the opener.
void PresetScreenTests::setShellOpenerForTests (juce::Array<juce::File>& shown)
{
    setShellOpenerForTesting ([&shown] (const juce::File& f) { shown.add (f); return true; });
}

void PresetScreenTests::restoreShellOpener()
{
    // An empty function takes the test's opener away again.
    setShellOpenerForTesting ({});
}

// A juce::UnitTest enters itself in the global list of tests when it is constructed. Without this
// object the file would still build, but none of its tests would run.
static PresetScreenTests presetScreenTests;
