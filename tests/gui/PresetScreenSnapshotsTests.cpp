// The preset page's snapshot column and recall-safe area against a recording connection:
// the commands and what they send, the pending second, the selection the refresh makes,
// protected snapshots, rename, moves, the enabling rules, the recall-safe toggles, the
// Personal-mode recall in the mix itself and the split of user mode 10, and hostile lists.

#include "PresetPageFixture.h"
#include "gui/toolkit/InfoImageButton.h"
#include "model/RscUserList.h"

namespace
{
    // Works the page through its buttons and compares what the connection recorded, what the page
    // has selected and which buttons are enabled. A triggered click runs from the message queue,
    // so pump() follows it, and a refresh follows where the buttons must reflect a new selection.
    // A command leaves the page pending for a while; the tests end that early by calling
    // timerCallback by hand, or wait for the real timer where its firing is the point. The tests
    // of the local modes build a second page over a mix of the connection's user list, because
    // there the snapshots come from the mix and not from the processor's list.
    const juce::String takeAddress ("/VORNAgorvel/control/TakeSnaphot");
    const juce::String renameAddress ("/VORNAgorvel/control/RenameSnapshotById");
    const juce::String deleteSnapshotAddress ("/VORNAgorvel/control/DeleteSnaphotById");
    const juce::String nextAddress ("/VORNAgorvel/control/RecallNextSnapshot");
    const juce::String byIndexAddress ("/VORNAgorvel/control/RecallSnapshotByIndex");
    const juce::String recallSafeAddress ("/VORNAgorvel/control/RecallSafeSettings");

    // The position is not a field: it follows from the order in the list, and fillSnapshotList
    // numbers the entries from 0.
    struct Snap
    {
        int id;
        const char* name;
        bool active;
    };

    // The processor's list as the window's handler stores it.
    void fillSnapshotList (OscMsgSenderAdvanced& connection, std::initializer_list<Snap> snaps)
    {
        // Cleared first, so a shorter list leaves no entries of a longer one behind.
        connection.clearSnapshots();
        int index = 0;
        for (auto& s : snaps)
        {
            juce::PropertySet entry;
            entry.setValue ("Id", s.id);
            entry.setValue ("Name", juce::String (s.name));
            entry.setValue ("Index", index);
            entry.setValue ("Active", s.active);
            // The slot equals the stored "Index", because index moves on only in this call. The
            // full count goes with every entry: three snapshots are stored as slots 0, 1 and 2 of
            // 3.
            connection.setSnapshotEntry (index++, (int) snaps.size(), entry);
        }
    }

    // Keeps the codes in the order they arrive, repeats included, and ignores the flag.
    struct Notifications : OscMsgSender::ConnectionChangeListener
    {
        void connectionChanged (int code, bool) override { codes.add (code); }
        juce::Array<int> codes;
    };

    // The names by which findButton finds the buttons that depend on the selection and the pending
    // state. "Set Values" is not among them because it stays enabled through both, and is checked
    // by itself.
    const char* const snapshotButtons[] = { "Create", "Update", "DeleteSnapshot", "Move Up", "Move Down", "Recall",
                                            "First", "Next", "Previous", "Rename" };
}

class PresetScreenSnapshotsTests : public PresetTest
{
public:
    PresetScreenSnapshotsTests() : PresetTest ("Preset snapshots", "gui") {}

    void runTest() override
    {
        testCommands();
        testSelection();
        testEnabling();
        testRecallSafe();
        testLocalModes();
        testHostileLists();
    }

private:
    // index counts from 0, whereas getSelectedSnapshotPosition() counts from 1: entry 39 is
    // position 40.
    juce::Button* entry (PresetPageFixture& f, int index) { return f.page->getSnapshotEntry (index); }

    void select (PresetPageFixture& f, int index)
    {
        // triggerClick only posts the click, so the page handles it in pump(). The refresh
        // afterwards brings the buttons in line with the new selection.
        entry (f, index)->triggerClick();
        pump();
        f.page->updateFromState (false);
    }

    //==============================================================================
    void testCommands()
    {
        beginTest ("take: Create with nothing selected sends Snap and -1; the top bar sends the active position + 1");
        {
            PresetPageFixture f (30);
            fillSnapshotList (f.connection, { { 1, "Snap 1", false }, { 2, "Snap 2", true }, { 3, "Snap 3", false } });
            f.page->findButton ("Create")->triggerClick();
            pump();
            // Nothing is selected, and the -1 goes out although the second snapshot is active:
            // Create goes by the selection.
            expectSame (f.strings (takeAddress), { "Snap", "-1" });

            // Ends the command of the first take by hand, so that the second take does not fall
            // into its pending second.
            f.page->timerCallback (PresetScreen::snapshotCommandTimer);
            f.connection.clearSent();
            // Goes by the active snapshot instead: its index 1 plus 1 gives the 2 that is sent.
            f.page->takeSnapshot (false);
            expectSame (f.strings (takeAddress), { "Snap", "2" });
            // The record was cleared before this take, so the one request for the list belongs to
            // it.
            expectEquals (f.connection.count ("/VORNAgorvel/control/RequestListOfSnapshots"), 1);
        }

        beginTest ("a second command within the pending second is refused: every snapshot button but Set Values is off");
        {
            PresetPageFixture f (30);
            fillSnapshotList (f.connection, { { 1, "A", false }, { 2, "B", false }, { 3, "C", false } });
            f.page->updateFromState (true);
            expect (f.page->findButton ("Next")->isEnabled());

            // The first click disables the button. JUCE drops a posted click if the button is
            // disabled when the message is handled, so the second one sends nothing.
            for (int click = 0; click < 2; ++click)
            {
                f.page->findButton ("Next")->triggerClick();
                pump();
            }
            expectEquals (f.connection.count (nextAddress), 1, "the second click is refused");
            expect (f.page->isSnapshotCommandPending());
            for (auto* name : snapshotButtons)
                expect (! f.page->findButton (name)->isEnabled(), name);
            expect (f.page->findButton ("Set Values")->isEnabled());

            // The take is pending at once as well.
            f.page->timerCallback (PresetScreen::snapshotCommandTimer);
            // No refresh runs between the timer callback and this check, so the callback itself
            // has to enable the buttons again.
            expect (f.page->findButton ("Create")->isEnabled());
            // Two takes in a row without ending the first: the count must stay at 1, as it did for
            // Next.
            f.page->findButton ("Create")->triggerClick();
            pump();
            f.page->findButton ("Create")->triggerClick();
            pump();
            expectEquals (f.connection.count (takeAddress), 1);

            // Here the real timer has to fire, which shows that the pending state also ends
            // without a call from the test.
            expect (waitUntil ([&] { return ! f.page->isSnapshotCommandPending(); }), "timer 266 ends the command");
            expect (f.page->findButton ("Create")->isEnabled() && f.page->findButton ("Next")->isEnabled());
        }

        beginTest ("!Encore can be recalled and renamed, not updated or deleted; a rename keeps 10 characters");
        {
            PresetPageFixture f (30);
            // The second entry has index 1, position 2 and Id 7, three different numbers, so a
            // command that sends the wrong one is caught: Rename must send 7 and Recall 1.
            fillSnapshotList (f.connection, { { 1, "Snap 1", false }, { 7, "!Encore", false } });
            f.page->updateFromState (true);
            select (f, 1);
            expectEquals (f.page->getSelectedSnapshotId(), 7);
            expect (f.page->findButton ("Recall")->isEnabled() && f.page->findButton ("Rename")->isEnabled());
            expect (! f.page->findButton ("Update")->isEnabled() && ! f.page->findButton ("DeleteSnapshot")->isEnabled());

            f.page->findButton ("Rename")->triggerClick();
            // The dialog does not have to be open when the click returns, so its appearance is
            // waited for.
            expect (waitUntil ([&] { return f.page->getOpenDialog() != nullptr; }));
            auto* dialog = dynamic_cast<juce::AlertWindow*> (f.page->getOpenDialog());
            expect (dialog != nullptr && dialog->getName() == "RENAME SNAPSHOT");
            // The dialog is dereferenced below, so the test ends here without one.
            if (dialog == nullptr)
                return;
            expectEquals (dialog->getTextEditorContents ("Name"), juce::String ("!Encore"));
            // 14 letters, of which the first 10, A to J, are to reach the processor.
            dialog->getTextEditor ("Name")->setText ("ABCDEFGHIJKLMN");
            findDialogButton (dialog, "OK")->triggerClick();
            // The answer is handled as the dialog closes, so the sent message is read after that.
            expect (waitUntil ([&] { return f.page->getOpenDialog() == nullptr; }));
            expectSame (f.strings (renameAddress), { "7", "ABCDEFGHIJ" });

            f.page->findButton ("Recall")->triggerClick();
            pump();
            expectSame (f.strings (byIndexAddress), { "1" });
        }

        beginTest ("delete asks first: Cancel sends nothing, DELETE sends the Id and drops the entry at once");
        {
            PresetPageFixture f (30);
            fillSnapshotList (f.connection, { { 4, "A", false }, { 9, "B", false } });
            f.page->updateFromState (true);
            // Selects the entry with index 1 and Id 9, so the message shows whether the Id or the
            // index is sent.
            select (f, 1);

            // Cancel goes first and must leave both entries in place. After DELETE one of the two
            // remains; a Cancel that deleted as well would leave fewer.
            for (auto* answer : { "Cancel", "DELETE" })
            {
                f.page->findButton ("DeleteSnapshot")->triggerClick();
                expect (waitUntil ([&] { return f.page->getOpenDialog() != nullptr; }));
                expectSame (dialogButtonTexts (f.page->getOpenDialog()), { "Cancel", "DELETE" });
                findDialogButton (f.page->getOpenDialog(), answer)->triggerClick();
                expect (waitUntil ([&] { return f.page->getOpenDialog() == nullptr; }));
            }
            expectSame (f.strings (deleteSnapshotAddress), { "9" });
            // No processor answers in this test, so the page itself must have taken the entry out
            // of the connection's list.
            expectEquals (f.connection.getNumSnapshots(), 1);
        }

        beginTest ("a page deleted under its rename dialog drops the answer");
        {
            PresetPageFixture f (30);
            fillSnapshotList (f.connection, { { 1, "A", false } });
            f.page->updateFromState (true);
            select (f, 0);
            f.page->findButton ("Rename")->triggerClick();
            expect (waitUntil ([&] { return f.page->getOpenDialog() != nullptr; }));
            // Becomes null when the dialog is deleted, so it can be tested later without touching
            // freed memory.
            juce::Component::SafePointer<juce::Component> dialog (f.page->getOpenDialog());
            // Deletes the page while its dialog is still open, which leaves the dialog's answer
            // without a receiver.
            f.page.reset();
            // The dialog may already have gone with the page. findDialogButton gives null for a
            // null dialog, and then there is nothing to press.
            if (auto* ok = findDialogButton (dialog.getComponent(), "OK"))
                ok->triggerClick();
            // The dialog must disappear in either case; the count is read after that, when a late
            // answer would have been sent.
            expect (waitUntil ([&] { return dialog == nullptr; }));
            expectEquals (f.connection.count (renameAddress), 0);
        }
    }

    //==============================================================================
    void testSelection()
    {
        beginTest ("the second of 3 active, nothing selected: the first refresh selects it, the next turns it on unscrolled");
        {
            PresetPageFixture f (30);
            // The Ids 1, 3 and 5 differ from the positions 1, 2 and 3, except for the first, so
            // position 2 and Id 3 can't be confused.
            fillSnapshotList (f.connection, { { 1, "Snap1", false }, { 3, "Snap3", true }, { 5, "Snap5", false } });
            f.page->updateFromState (false);
            expectEquals (f.page->getSelectedSnapshotPosition(), 2);
            expectEquals (f.page->getSelectedSnapshotId(), 3);
            // The refresh that makes the selection does not yet show it on the entry. The toggle
            // follows with the next refresh, so a caller who needs it must refresh twice.
            expect (! entry (f, 1)->getToggleState());
            // The label is made of the position counted from 1, the name and the Id.
            expectEquals (entry (f, 1)->getButtonText(), juce::String ("#2 | Snap3 | ID:3"));
            expect (entry (f, 1)->findColour (InfoImageButton::textOffColourId) == juce::Colour (0xFF702482));

            f.page->updateFromState (false);
            expect (entry (f, 1)->getToggleState());
            // A selection taken over from the active snapshot leaves the list where the user has
            // scrolled it.
            expectEquals (f.page->getSnapshotViewport().getViewPositionY(), 0);
        }

        beginTest ("a selected position without an Id: the refresh scrolls the entry to mid-height and takes its Id");
        {
            PresetPageFixture f (30);
            f.connection.clearSnapshots();
            // 60 entries, enough for the list to be taller than its viewport. The Ids start at
            // 100, so they can't be taken for positions, and no entry is marked active, so the
            // refresh has nothing to select by itself.
            for (int i = 0; i < 60; ++i)
            {
                juce::PropertySet e;
                e.setValue ("Id", 100 + i);
                e.setValue ("Name", "S" + juce::String (i));
                f.connection.setSnapshotEntry (i, 60, e);
            }
            f.page->updateFromState (true);
            select (f, 39);
            expectEquals (f.page->getSelectedSnapshotPosition(), 40);
            // A click selects without scrolling; the entry was chosen by the user and the view
            // stays at the top.
            expectEquals (f.page->getSnapshotViewport().getViewPositionY(), 0);

            // A recall clears the Id at once and the position only when timer 265 fires.
            f.page->recallSnapshot (39);
            // No refresh is called here: recallSnapshot has refreshed the page itself, with the
            // position still at 40 and the Id cleared.
            auto& viewport = f.page->getSnapshotViewport();
            // Entry 39 was stored with Id 100 + 39 = 139.
            expectEquals (f.page->getSelectedSnapshotId(), 139, "the refresh takes the entry's Id again");
            // The view starts half its own height above the entry: with the entry at 1000 and a
            // viewport 300 high, that is 850.
            expectEquals (viewport.getViewPositionY(), juce::roundToInt (entry (f, 39)->getY() - viewport.getHeight() / 2.0));
            expect (viewport.getViewPositionY() > 0, "scrolled");
            expect (entry (f, 39)->getToggleState());
            // -1 stands for no position. The test waits for the real timer, since its firing is
            // what clears the selection.
            expect (waitUntil ([&] { return f.page->getSelectedSnapshotPosition() == -1; }), "timer 265 clears");
        }

        beginTest ("moves: Move Up at position 1 keeps 1, Move Down at the last keeps it; both send the Id");
        {
            PresetPageFixture f (30);
            fillSnapshotList (f.connection, { { 1, "A", false }, { 2, "B", false }, { 3, "C", false } });
            f.page->updateFromState (true);

            // from is an index counted from 0 and expected a position counted from 1. The first
            // entry moved up stays at 1 and the last moved down stays at 3, where plain steps
            // would give 0 and 4.
            struct Row { int from; const char* button; int expected; const char* address; };
            const Row rows[] = { { 0, "Move Up", 1, "/VORNAgorvel/control/MoveSnapshotUp" },
                                 { 0, "Move Down", 2, "/VORNAgorvel/control/MoveSnapshotDown" },
                                 { 1, "Move Up", 1, "/VORNAgorvel/control/MoveSnapshotUp" },
                                 { 2, "Move Down", 3, "/VORNAgorvel/control/MoveSnapshotDown" } };
            for (auto& row : rows)
            {
                // The previous row's move is still pending and would have its buttons disabled, so
                // it is ended first.
                f.page->timerCallback (PresetScreen::snapshotCommandTimer);
                select (f, row.from);
                // Read before the click, because the message must carry the Id of the entry that
                // was selected when the move was asked for.
                const auto id = juce::String (f.page->getSelectedSnapshotId());
                // At the ends of the list the button is disabled and JUCE would drop the click.
                // The handler is then called directly, which checks that it keeps the position in
                // range by itself.
                if (f.page->findButton (row.button)->isEnabled())
                    f.page->findButton (row.button)->triggerClick();
                else
                    f.page->handleButtonClick (f.page->findButton (row.button));
                pump();
                expectEquals (f.page->getSelectedSnapshotPosition(), row.expected, row.button);
                expectSame (f.strings (row.address), { id }, row.button);
                // The record is cleared for the next row. The list needs no reset: no processor
                // answers, so the three entries keep their order.
                f.connection.clearSent();
            }

            // Move Up on the first entry is disabled, Move Down on the last.
            f.page->timerCallback (PresetScreen::snapshotCommandTimer);
            // Here the disabled state itself is checked, which the loop above steps around.
            select (f, 0);
            expect (! f.page->findButton ("Move Up")->isEnabled() && f.page->findButton ("Move Down")->isEnabled());
            select (f, 2);
            expect (f.page->findButton ("Move Up")->isEnabled() && ! f.page->findButton ("Move Down")->isEnabled());
        }

        beginTest ("mend: a selected Id above the count stays while an entry holds it, and goes when none does");
        {
            PresetPageFixture f (30);
            // Both Ids are far above the count of 2, so a test of the Id against the number of
            // entries would wrongly drop the selection.
            fillSnapshotList (f.connection, { { 12, "A", false }, { 30, "B", false } });
            f.page->updateFromState (true);
            select (f, 1);
            f.page->updateFromState (false);
            expectEquals (f.page->getSelectedSnapshotId(), 30);
            // The same slot now holds Id 31. The count is unchanged, so the selection can be found
            // stale only by looking for its Id.
            fillSnapshotList (f.connection, { { 12, "A", false }, { 31, "C", false } });
            f.page->updateFromState (false);
            // Asks only that the old Id is gone; whether another entry is selected in its place is
            // left open.
            expect (f.page->getSelectedSnapshotId() != 30);
        }
    }

    //==============================================================================
    void testEnabling()
    {
        beginTest ("the enabling table");
        {
            struct Row
            {
                // An index as select() takes it, counted from 0.
                int selected;     // entry turned on, -1 none
                bool pending;
                juce::StringArray enabled;
            };

            // The middle entry is named "!B" and so lacks Update and DeleteSnapshot, though it can
            // be moved both ways. The first entry lacks Move Up and Previous, the last Move Down
            // and Next. With nothing selected, First, Next and Previous stay on, since they need
            // no chosen entry.
            const Row rows[] = {
                { -1, false, { "Create", "First", "Next", "Previous" } },
                { 0, false, { "Create", "Recall", "Rename", "Update", "DeleteSnapshot", "Move Down", "First", "Next" } },
                { 1, false, { "Create", "Recall", "Rename", "Move Up", "Move Down", "First", "Next", "Previous" } },
                { 2, false, { "Create", "Recall", "Rename", "Update", "DeleteSnapshot", "Move Up", "First", "Previous" } },
                { 2, true, {} },
            };

            for (auto& row : rows)
            {
                // A new page for every row, so no selection or pending command is carried over
                // from the row before.
                PresetPageFixture f (30);
                fillSnapshotList (f.connection, { { 1, "A", false }, { 2, "!B", false }, { 3, "C", false } });
                f.page->updateFromState (true);
                if (row.selected >= 0)
                    select (f, row.selected);
                // Puts the page into the pending state without a click, after the selection, which
                // the pending state must override.
                if (row.pending)
                    f.page->beginSnapshotCommand (false);

                // Both lists are sorted before they are compared, because the table does not keep
                // the order of snapshotButtons.
                juce::StringArray enabled, expected (row.enabled);
                for (auto* name : snapshotButtons)
                    if (f.page->findButton (name)->isEnabled())
                        enabled.add (name);
                enabled.sort (false);
                expected.sort (false);
                expectSame (enabled, expected, "selected " + juce::String (row.selected));
                expect (f.page->findButton ("Set Values")->isEnabled());
            }

            // No snapshots: nothing but Create.
            PresetPageFixture f (30);
            // The connection's list was never filled, so the first refresh meets an empty one.
            f.page->updateFromState (true);
            juce::StringArray enabled;
            for (auto* name : snapshotButtons)
                if (f.page->findButton (name)->isEnabled())
                    enabled.add (name);
            expectSame (enabled, { "Create" });
        }

        beginTest ("on a personal-mixer control surface and an application the column and the recall-safe area hide");
        {
            for (int type : { 6000, 200, 3000 })
            {
                PresetPageFixture f (30, type);
                f.connection.setDeviceType (type);
                fillSnapshotList (f.connection, { { 1, "A", false } });
                f.page->updateFromState (true);
                // Of the three types, 3000 alone shows the snapshot column and the recall-safe
                // area.
                const bool shown = type == 3000;
                for (auto* name : { "Create", "Recall", "Set Values", "Mix Volume", "Position", "ClearMixes" })
                    expectSame (f.page->findButton (name)->isVisible(), shown, juce::String (type) + " " + name);
                expectSame (f.page->getSnapshotViewport().isVisible(), shown);
                expectSame (f.page->getChannelViewport().isVisible(), shown);
                // Loading shows must stay possible on all three types, so these two are not tied
                // to shown.
                expect (f.page->findButton ("Load")->isVisible() && f.page->getShowCombo().isVisible());
            }
        }
    }

    //==============================================================================
    void testRecallSafe()
    {
        beginTest ("channel button 3 of a pair 3 and 4 puts and removes both, and sends the list");
        {
            PresetPageFixture f (30);
            auto* three = f.mix.addChannel ("Gtr L", 3);
            auto* four = f.mix.addChannel ("Gtr R", 4);
            f.mix.addChannel ("Vox", 5);
            // The link is set from channel 3, and the buttons of both channels are expected to
            // follow it.
            three->setLinkedStereoChannel (true, 4, &f.mix.getChannelSettingsList());
            expectEquals (three->getLinkedStereoChannel(), 4);
            juce::ignoreUnused (four);
            f.page->updateFromState (true);
            // The buttons at index 2 to 4 are used below, so with fewer than five the test ends
            // here.
            expect (f.page->getNumChannelButtons() >= 5, juce::String (f.page->getNumChannelButtons()));
            if (f.page->getNumChannelButtons() < 5)
                return;

            // The index is the input channel minus 1: index 2 is channel 3, as its component ID
            // confirms.
            auto* button = f.page->getChannelButton (2);
            expectEquals (button->getName(), juce::String ("ChannelSafe"));
            expectEquals (button->getComponentID(), juce::String ("3"));
            button->triggerClick();
            pump();
            auto& users = f.connection.getUserList();
            // One click on channel 3 must put both sides of the pair into the list, or a recall
            // would treat left and right differently.
            expect (users.getRecallSafeSettings().contains ("InputChannel:3")
                    && users.getRecallSafeSettings().contains ("InputChannel:4"));
            auto sent = f.strings (recallSafeAddress);
            expect (sent.contains ("InputChannel:3") && sent.contains ("InputChannel:4"), sent.joinIntoString (","));
            f.page->updateFromState (false);
            // The toggles are read after a refresh, since they are set from the list. Channel 5 is
            // not part of the pair and must stay off.
            expect (f.page->getChannelButton (2)->getToggleState() && f.page->getChannelButton (3)->getToggleState());
            expect (! f.page->getChannelButton (4)->getToggleState());

            // The same button again takes both out, which shows that the click goes by the present
            // state and not just adds.
            f.page->getChannelButton (2)->triggerClick();
            pump();
            expect (! users.getRecallSafeSettings().contains ("InputChannel:3")
                    && ! users.getRecallSafeSettings().contains ("InputChannel:4"));
            expect (f.strings (recallSafeAddress).isEmpty());

            // A channel the mix holds shows its icon; the others the transparent one.
            expectEquals (f.page->getChannelButton (2)->getProperties()["IconName"].toString(), three->getIcon());
            expectEquals (f.page->getChannelButton (0)->getProperties()["IconName"].toString(), juce::String ("transparent_svg"));
        }

        beginTest ("options, mixes, clear and invert edit the list; the toggles follow it");
        {
            PresetPageFixture f (30);
            f.mix.addChannel ("A", 1);
            f.mix.addChannel ("B", 2);
            auto& users = f.connection.getUserList();
            f.page->updateFromState (true);

            struct Row { const char* button; const char* attribute; };
            // Each row names one attribute that the button must add, not the whole set it may add.
            // Position brings the channel mode as well, which is checked after the loop.
            const Row options[] = { { "Mix Volume", "OutputLevel" }, { "Stage Mode", "Mode" }, { "Ch. Volume", "ChannelGain" },
                                    { "Position", "LocationX" }, { "Mute/Solo", "Solo" } };
            for (auto& row : options)
            {
                // The handler is called directly, so the list has changed when it returns and no
                // pump() is needed.
                f.page->handleButtonClick (f.page->findButton (row.button));
                expect (users.getRecallSafeSettings().contains (row.attribute), row.button);
                // The direct call did not go through the button's own click, so its toggle can
                // only be right if the refresh takes it from the list.
                f.page->updateFromState (false);
                expect (f.page->findButton (row.button)->getToggleState(), row.button);
            }
            expect (f.strings (recallSafeAddress).contains ("ChannelMode"), "positions carry the channel mode");

            // Mix buttons count from 0 and the stored names from 1: button 1 stands for
            // "UserOutput:2".
            f.page->handleButtonClick (f.page->getMixButton (1));
            expect (users.getRecallSafeSettings().contains ("UserOutput:2"));
            f.page->updateFromState (false);
            expect (f.page->getMixButton (1)->getToggleState());

            f.page->handleButtonClick (f.page->findButton ("InvertMixes"));
            // A copy, because of auto without a reference: it has to be read again after the next
            // change. Mix 2 was the one in the list, so inverting takes it out and puts in the
            // others; 1 and 16 are checked as the two ends.
            auto safe = users.getRecallSafeSettings();
            expect (! safe.contains ("UserOutput:2") && safe.contains ("UserOutput:1") && safe.contains ("UserOutput:16"));
            f.page->handleButtonClick (f.page->findButton ("ClearMixes"));
            // Goes over all 16 mixes, since after the inversion nearly all of them were in the
            // list.
            for (int n = 1; n <= 16; ++n)
                expect (! users.getRecallSafeSettings().contains ("UserOutput:" + juce::String (n)));

            f.page->handleButtonClick (f.page->findButton ("InvertChannels"));
            safe = users.getRecallSafeSettings();
            // Inverting covers the channels that the mix holds: 1 and 2 were out and come in,
            // while 3 is not in the mix and must not appear.
            expect (safe.contains ("InputChannel:1") && safe.contains ("InputChannel:2") && ! safe.contains ("InputChannel:3"),
                    safe.joinIntoString (","));
            f.page->handleButtonClick (f.page->findButton ("ClearChannels"));
            expect (! users.getRecallSafeSettings().contains ("InputChannel:1"));
        }
    }

    //==============================================================================
    void testLocalModes()
    {
        beginTest ("Personal mode: Next recalls in the mix, sends it without the personal attributes and notifies 5010");
        {
            PresetPageFixture f (20);
            auto& users = f.connection.getUserList();
            // Gives the user list 8 channels and 2 mixes, so that mix 1 and its channel 3 exist
            // below.
            users.setChannelAndMixCount (8, 2);
            auto* user = users.getUserForMix (1);
            expect (user != nullptr);
            if (user == nullptr)
                return;
            auto* channel = user->getChannelSettingsList().getChannelByNumber (3);
            channel->setChannelName ("Kick");
            channel->setIndex (0);
            // The two snapshots hold -10 and -30 dB, and the gain is then left at -50, which no
            // snapshot holds. A recall therefore always shows in the gain, and the value tells
            // which snapshot it was.
            channel->setChannelGainDb (-10.0f);
            users.takeSnapshot ("Snap", -1, false);
            channel->setChannelGainDb (-30.0f);
            users.takeSnapshot ("Snap", -1, false);
            channel->setChannelGainDb (-50.0f);

            // A page of its own on the mix that holds the snapshots; the fixture supplies the
            // window and the recording connection.
            PresetScreen page (user, &f.connection);
            f.host.addAndMakeVisible (page);
            page.setBounds (f.host.getLocalBounds());
            Notifications notifications;
            f.connection.addConnectionChangeListener (&notifications);

            expectEquals (page.getNumberOfSnapshots(), 2);
            // Taking a snapshot makes it the active one. The index counts from 0, so after two
            // takes it is 1.
            expectEquals (page.getActiveSnapshotIndex(), 1);
            // Goes from index 1 to 0 and so brings back the first snapshot's -10 dB, which leaves
            // Next somewhere to go.
            page.recallPreviousSnapshot();
            expectWithinAbsoluteError (channel->getChannelGainDb(), -10.0f, 0.01f);
            // The message of the step back is cleared away, so the first message found below
            // belongs to Next.
            f.connection.clearSent();
            page.findButton ("Next")->triggerClick();
            pump();
            expectWithinAbsoluteError (channel->getChannelGainDb(), -30.0f, 0.01f, "the mix model changed");
            expectEquals (page.getActiveSnapshotIndex(), 1);
            // The notice may arrive after the click has been handled, so it is waited for.
            expect (waitUntil ([&] { return notifications.codes.contains (5010); }));

            const auto sent = f.connection.withAddress (userXmlAddress);
            expect (! sent.empty());
            if (! sent.empty())
            {
                // oscpkt hands out the arguments one after the other, so they must be taken in the
                // order of the message: the mix as XML, a flag, the tag, and then one string for
                // each attribute left out, until none remain.
                auto args = sent.front().message.arg();
                std::string xml, tag;
                bool flag = false;
                args.popStr (xml).popBool (flag).popStr (tag);
                juce::StringArray options;
                while (args.nbArgRemaining() > 0)
                {
                    std::string s;
                    args.popStr (s);
                    options.add (s);
                }
                expectEquals (juce::String (tag), juce::String ("RecallSafeOptions"));
                expectSame (options, { "UseTracking", "Tracker", "Icon", "OutChannelLeft", "OutChannelRight", "Name" });
            }
            // The recall was done in the mix, so the processor must not be asked to step through
            // its own list as well.
            expectEquals (f.connection.count (nextAddress), 0, "nothing goes to the processor's snapshots");

            // Entries come from the mix; a rename stays local.
            page.updateFromState (true);
            // The connection's snapshot list was never filled here, so the two entries can only
            // come from the mix.
            expectEquals (page.getNumSnapshotEntries(), 2);
            page.getSnapshotEntry (0)->triggerClick();
            pump();
            page.updateFromState (false);
            page.findButton ("Rename")->triggerClick();
            expect (waitUntil ([&] { return page.getOpenDialog() != nullptr; }));
            if (auto* dialog = dynamic_cast<juce::AlertWindow*> (page.getOpenDialog()))
            {
                dialog->getTextEditor ("Name")->setText ("Intro");
                findDialogButton (dialog, "OK")->triggerClick();
            }
            // The name is looked up in the user list, where a local rename has to arrive, and the
            // connection must have recorded no rename.
            expect (waitUntil ([&] { return users.getSnapshotNameAt (0) == "Intro"; }));
            expectEquals (f.connection.count (renameAddress), 0);
        }

        beginTest ("user mode 10: recall works on the local list, Delete and Rename go to the processor");
        {
            PresetPageFixture f (10);
            auto& users = f.connection.getUserList();
            users.setChannelAndMixCount (8, 2);
            auto* user = users.getUserForMix (1);
            auto* channel = user->getChannelSettingsList().getChannelByNumber (3);
            channel->setChannelName ("Kick");
            channel->setIndex (0);
            channel->setChannelGainDb (-12.0f);
            // takeSnapshot gives the index of the new snapshot, and the Id is looked up from it:
            // the processor's list below and the delete message both use the Id.
            const int first = users.getSnapshotIdAt (users.takeSnapshot ("Snap", -1, false));
            channel->setChannelGainDb (-24.0f);
            users.takeSnapshot ("Snap", -1, false);
            // Makes the processor's list match the local one, with the same Ids in the same order,
            // so entry 0 means the same snapshot in both.
            fillSnapshotList (f.connection, { { first, "Snap", false }, { first + 1, "Snap", false } });

            PresetScreen page (user, &f.connection);
            f.host.addAndMakeVisible (page);
            page.setBounds (f.host.getLocalBounds());
            page.updateFromState (true);
            expectEquals (page.getNumberOfSnapshots(), 2);

            page.getSnapshotEntry (0)->triggerClick();
            pump();
            page.updateFromState (false);
            page.findButton ("Recall")->triggerClick();
            pump();
            // The gain stood at -24 dB, the second snapshot's value, so -12 can only come from
            // recalling the first one in the mix.
            expectWithinAbsoluteError (channel->getChannelGainDb(), -12.0f, 0.01f, "recalled in the mix");
            expectEquals (f.connection.count (byIndexAddress), 0);

            // The recall leaves the page pending and drops the selection, so the command is ended
            // and the entry chosen again; DeleteSnapshot would otherwise be disabled.
            page.timerCallback (PresetScreen::snapshotCommandTimer);
            page.getSnapshotEntry (0)->triggerClick();
            pump();
            page.updateFromState (false);
            page.findButton ("DeleteSnapshot")->triggerClick();
            expect (waitUntil ([&] { return page.getOpenDialog() != nullptr; }));
            findDialogButton (page.getOpenDialog(), "DELETE")->triggerClick();
            expect (waitUntil ([&] { return f.connection.count (deleteSnapshotAddress) == 1; }));
            // The deletion goes to the processor with the Id taken from the local snapshot.
            expectSame (f.strings (deleteSnapshotAddress), { juce::String (first) });
            // The local list is left alone although the message has gone out: it still holds the
            // two snapshots taken above.
            expectEquals (users.getNumSnapshots(), 2, "the mix keeps its snapshots: the processor answers");
        }
    }

    void testHostileLists()
    {
        beginTest ("a count of 100,000 is refused; 2,000 names of 10,000 characters build, and a rename sends 10");
        {
            PresetPageFixture f (30);
            juce::PropertySet e;
            e.setValue ("Id", 1);
            e.setValue ("Name", "X");
            // Slot 0 is an ordinary slot; it is the count of 100,000 given with it that must be
            // refused. The next call tries the last slot of the same count.
            f.connection.setSnapshotEntry (0, 100000, e);
            f.connection.setSnapshotEntry (99999, 100000, e);
            f.page->updateFromState (true);
            // Neither call may leave an entry behind, not even for the slot that was filled.
            expectEquals (f.page->getNumSnapshotEntries(), 0);

            const auto longName = juce::String::repeatedString ("N", 10000);
            // 2,000 names of 10,000 characters make 20 million characters for the page to build.
            // The Ids run from 0 to 1999 and so equal the index.
            for (int i = 0; i < 2000; ++i)
            {
                e.setValue ("Id", i);
                e.setValue ("Name", longName);
                f.connection.setSnapshotEntry (i, 2000, e);
            }
            // The first refresh builds the entries, the second runs over the finished list; the
            // count must be the same after both.
            f.page->updateFromState (true);
            f.page->updateFromState (false);
            expectEquals (f.page->getNumSnapshotEntries(), 2000);
            // The last entry is chosen, so the shorter list below no longer reaches the selected
            // position 2000.
            select (f, 1999);
            f.page->findButton ("Rename")->triggerClick();
            expect (waitUntil ([&] { return f.page->getOpenDialog() != nullptr; }));
            // OK is pressed without editing, so the present name of 10,000 characters is what must
            // be cut to its first 10.
            if (auto* ok = findDialogButton (f.page->getOpenDialog(), "OK"))
                ok->triggerClick();
            expect (waitUntil ([&] { return f.page->getOpenDialog() == nullptr; }));
            expectSame (f.strings (renameAddress), { "1999", "NNNNNNNNNN" });

            // The list shrinks to one: the entries go, the selection with them.
            fillSnapshotList (f.connection, { { 5, "A", false } });
            // One plain refresh has to remove 1,999 entries and the selection that pointed past
            // the new end.
            f.page->updateFromState (false);
            expectEquals (f.page->getNumSnapshotEntries(), 1);
            // The position must be given up and not moved to the one entry that is left, or the
            // next command would act on a snapshot nobody chose.
            expectEquals (f.page->getSelectedSnapshotPosition(), -1);
        }
    }
};

// Nothing refers to this object by name; constructing it enters the tests in JUCE's global list,
// from which the runner takes them.
static PresetScreenSnapshotsTests presetScreenSnapshotsTests;
