// The CHANNELS page: group headers and channels in list order, folding, the header and its
// bottom buttons by user mode, the channel-order message and when it is sent, copy, paste
// and clone of the mix's settings, and hostile mix states.

#include "ConfigScreenTestSupport.h"
#include "devices/VORNAdeviceConfig.h"
#include "SnapshotSupport.h"
#include "gui/config/RoutingLayout.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/mix/InstrumentSettings.h"

namespace RoutingLayoutTestsDetail
{
    // The order checks and the hostile states both filter the recorded messages by this address,
    // so it must match what the page sends.
    constexpr const char* orderAddress = "/VORNAgorvel/user/updateChannelOrder";

    // Tests start from the mix that ConfigFixture supplies: channels 1 and 2 in group 0, channels
    // 3 and 4 in group 1, nothing folded. The base is constructed before the page, so the pointers
    // handed to the page are already valid.
    struct PageFixture : ConfigFixture
    {
        PageFixture()
        {
            host.addAndMakeVisible (page);
            // Later expectations are worked out from this size, for example the row height from
            // 900 and the button widths from 1000. Changing it means recalculating them.
            page.setBounds (0, 0, 1000, 900);
            page.updateFromState (true);
        }

        // The rows from the top: "G0" for a group header, "3" for channel 3; hidden rows left out.
        juce::String shownOrder()
        {
            // Each visible row is noted with its top edge, so the result reflects where rows
            // really lie and not the order in which the page stores them.
            std::vector<std::pair<int, juce::String>> rows;
            for (int i = 0; i < page.getNumGroupRows(); ++i)
                if (auto* row = page.getGroupRow (i); row->isVisible())
                    rows.push_back ({ row->getY(), "G" + juce::String (i) });
            // Rows without channel settings are skipped, because there would be no input number to
            // print for them.
            for (int i = 0; i < page.getNumChannelRows(); ++i)
                if (auto* row = page.getChannelRow (i); row->isVisible() && row->getChannelSettings() != nullptr)
                    rows.push_back ({ row->getY(), juce::String (row->getChannelSettings()->getInputChannel()) });
            // Only the top edge is compared. If two rows share one, the stable sort keeps headers
            // before channels, since headers were added first.
            std::stable_sort (rows.begin(), rows.end(), [] (auto& a, auto& b) { return a.first < b.first; });
            juce::StringArray names;
            for (auto& r : rows)
                names.add (r.second);
            return names.joinIntoString (" ");
        }

        // Looks a row up by the channel's input number, not by its position. Hidden rows are found
        // too, and the result is null when no row is bound to that input, so callers have to check
        // it.
        InstrumentSettings* rowOf (int input)
        {
            for (int i = 0; i < page.getNumChannelRows(); ++i)
                if (auto* c = page.getChannelRow (i)->getChannelSettings(); c != nullptr && c->getInputChannel() == input)
                    return page.getChannelRow (i);
            return nullptr;
        }

        // One string per sent message, holding its arguments joined by commas. The number of
        // strings is therefore the number of order messages since the last clearSent().
        juce::StringArray orderMessages() const { return sentArguments (orderAddress); }

        // As a member of the derived struct the page is destroyed before the user, connection and
        // host in the base, so its pointers never outlive their targets.
        RoutingLayout page { &user, &connection };
    };

class RoutingLayoutTests : public juce::UnitTest
{
public:
    RoutingLayoutTests() : juce::UnitTest ("RoutingLayout", "gui") {}

    // Each section builds its own fixture, so mix changes do not leak from one to the next. The
    // GUI test-mode flag is static and does leak, which is why the section that sets it clears it
    // again.
    void runTest() override
    {
        testRowsAndFolding();
        testHeaderAndModes();
        testChannelOrder();
        testCopyPaste();
        testHostileStates();
    }

    void testRowsAndFolding()
    {
        beginTest ("groups 0 and 2 with an empty group 1: header 0, its channels, header 1, header 2, its channels");
        {
            PageFixture f;
            // Three groups with channels 3 and 4 moved on to group 2 leave group 1 without a
            // channel. Its header must still appear, between the two groups that have some.
            f.user.setNumberOfGroups (3, false);
            f.user.getChannelSettingsList().getChannelByNumber (3)->setGroup (2);
            f.user.getChannelSettingsList().getChannelByNumber (4)->setGroup (2);
            f.page.updateFromState (true);
            expectEquals (f.page.getNumGroupRows(), 3);
            expectEquals (f.shownOrder(), juce::String ("G0 1 2 G1 G2 3 4"));
            // Integer division gives 900 / 21 = 42, which is below the limit of 80. The limit
            // takes over from a height of 80 * 21 = 1680.
            expectEquals (f.page.getRowHeight(), juce::jmin (80, 900 / 21), "rows of height / 21 below 1680");

            SnapshotFolder snapshots;
            // Only the validity of the image is checked. A changed look does not fail the test.
            expect (snapshots.snapshot (f.page, "channel-list-groups").isValid());

            // A group numbered above the last channel's group follows at the end.
            f.user.setNumberOfGroups (4, false);
            // Group 3 has no channel, so its header cannot come from walking the channels and has
            // to be added after the last of them.
            f.page.updateFromState (true);
            expectEquals (f.shownOrder(), juce::String ("G0 1 2 G1 G2 3 4 G3"));

            // A stereo pair: the second channel's row is never shown.
            auto& list = f.user.getChannelSettingsList();
            // The link is set on both channels, each naming the other's input number. Channel 4
            // then drops out of the shown order while channel 3 stands for the pair.
            list.getChannelByNumber (3)->setLinkedStereoChannel (true, 4, &list);
            list.getChannelByNumber (4)->setLinkedStereoChannel (true, 3, &list);
            f.page.updateFromState (true);
            expectEquals (f.shownOrder(), juce::String ("G0 1 2 G1 G2 3 G3"));
        }

        beginTest ("the fold button folds every group but keeps the headers, and shows the unfold image while folded");
        {
            PageFixture f;
            auto& fold = f.page.getFoldButton();
            expect (fold.getNormalImage() != nullptr);
            expect (! fold.getToggleState());
            // The handler is called directly, so the result is there on return without a mouse
            // event or a running message loop.
            f.page.handleButtonClick (&fold);
            // A set group flag means folded. The click must set it in the mix for both groups, not
            // just hide rows on the page.
            expect (f.page.hasAnyGroupFlag() && f.user.getGroupFlag (0) && f.user.getGroupFlag (1));
            expect (fold.getToggleState(), "the unfold image shows");
            expectEquals (f.shownOrder(), juce::String ("G0 G1"));

            SnapshotFolder snapshots;
            expect (snapshots.snapshot (f.page, "channel-list-folded").isValid());

            // One group folded: the click unfolds all.
            f.user.setGroupFlag (1, false);
            // A changed flag needs no rebuild: the light update is enough to bring back channels 3
            // and 4 of group 1.
            f.page.updateFromState (false);
            expectEquals (f.shownOrder(), juce::String ("G0 G1 3 4"));
            // With group 0 folded and group 1 open, the click counts the page as folded and clears
            // the remaining flag. It does not fold group 1 again.
            f.page.handleButtonClick (&fold);
            expect (! f.page.hasAnyGroupFlag() && ! fold.getToggleState());
            expectEquals (f.shownOrder(), juce::String ("G0 1 2 G1 3 4"));
        }

        beginTest ("a rebuild re-uses the rows, bound to the mix's channels in list order; rows beyond the mix go");
        {
            PageFixture f;
            // The old pointers are kept only to compare identity. The fourth channel row goes in
            // the rebuild, so its entry must not be dereferenced afterwards.
            juce::Array<InstrumentSettings*> channelRows, groupRows;
            for (int i = 0; i < f.page.getNumChannelRows(); ++i)
                channelRows.add (f.page.getChannelRow (i));
            for (int i = 0; i < f.page.getNumGroupRows(); ++i)
                groupRows.add (f.page.getGroupRow (i));

            // Another mix's three channels in place of the four.
            auto& list = f.user.getChannelSettingsList();
            // From here until updateFromState (true) the rows were last bound to channels that
            // have left the list, so the page is not called in between.
            list.clear();
            // The numbers are deliberately out of numeric order. A page that sorted by input
            // number would show 5 before 7 and fail.
            for (int n : { 7, 5, 6 })
                f.user.addChannel ("New " + juce::String (n), n)->setVisible (true);
            for (int n : { 7, 5, 6 })
                list.getChannelByNumber (n)->setGroup (n == 6 ? 1 : 0);
            int index = 0;
            // Index runs 0, 1, 2 over 7, 5, 6, which fixes the list order that the rows have to
            // follow.
            for (int n : { 7, 5, 6 })
                list.getChannelByNumber (n)->setIndex (index++);
            f.page.updateFromState (true);

            expectEquals (f.page.getNumChannelRows(), 3);
            expectEquals (f.shownOrder(), juce::String ("G0 7 5 G1 6"));
            // The loop ends at the new row count of three, which keeps it clear of the recorded
            // pointer to the removed row.
            for (int i = 0; i < f.page.getNumChannelRows(); ++i)
            {
                auto* row = f.page.getChannelRow (i);
                expect (row == channelRows[i], "channel row " + juce::String (i) + " is re-used");
                // An unbound row yields an empty name, which fails the prefix check below instead
                // of dereferencing null.
                const auto name = row->getChannelSettings() != nullptr ? row->getChannelSettings()->getChannelName (false) : juce::String();
                // Two things are proved here: the row is bound to a channel of the new mix, and
                // its label was refreshed, since a re-used row could still show the old text.
                expect (name.startsWith ("New ") && showsLabel (*row, name), "the row shows " + name);
            }
            for (int i = 0; i < f.page.getNumGroupRows(); ++i)
                expect (f.page.getGroupRow (i) == groupRows[i], "group row " + juce::String (i) + " is re-used");

            // One group fewer: its header goes, the first stays.
            list.getChannelByNumber (6)->setGroup (0);
            // Channel 6 was moved to group 0 first, so no channel refers to the group that is
            // taken away here.
            f.user.setNumberOfGroups (1, false);
            f.page.updateFromState (true);
            expectEquals (f.page.getNumGroupRows(), 1);
            expect (f.page.getGroupRow (0) == groupRows[0]);
            expectEquals (f.shownOrder(), juce::String ("G0 7 5 6"));
        }

        beginTest ("the test-mode step hands a run on to the first row, once");
        {
            PageFixture f;
            // The flag is shared by the whole process. It is cleared so that the step finds no run
            // in progress.
            OscGUIElement::setGuiTestModeActive (false);
            f.page.testModeStep();
            expect (OscGUIElement::isGuiTestModeActive(), "the step flags the run");
            auto* first = f.page.getChannelRow (0);
            // A failed expect() is only recorded and the test goes on, hence the separate null
            // check before the row is used.
            expect (first != nullptr && first->isTimerRunning(), "the first row's test timer runs");
            if (first != nullptr)
            {
                expectEquals (first->getTestModeInterval(), f.page.getTestModeInterval());
                // The timer has to be stopped here, or the check below could not tell an old timer
                // from one started by the second step.
                first->stopTestTimer();
            }

            // With the flag already set, the step must leave the first row alone. This is what
            // limits the hand-over to once per run.
            OscGUIElement::setGuiTestModeActive (true);
            f.page.testModeStep();
            expect (first != nullptr && ! first->isTimerRunning(), "a running test starts no further timer");
            // Left set, the flag would make later tests in this process believe that a test run is
            // active.
            OscGUIElement::setGuiTestModeActive (false);
        }
    }

    // Searches direct children only and wants the exact text. Visibility is not looked at, so a
    // hidden label counts as well.
    static bool showsLabel (juce::Component& row, const juce::String& text)
    {
        for (auto* child : row.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
                return true;
        return false;
    }

    void testHeaderAndModes()
    {
        beginTest ("modes 10 and 15 hide the bottom buttons, the list reaches the lower edge, no editor opens");
        {
            // Mode 30 is the counter-example: the same checks must give the opposite result there,
            // which shows that the mode makes the difference.
            for (int mode : { 10, 15, 30 })
            {
                PageFixture f;
                f.connection.setTechnicianMode (mode);
                f.page.updateFromState (true);
                f.page.resized();
                // The limits used in this section, above 20 here and from 20 for the editor, agree
                // for all three modes. Mode 20 itself is not covered.
                const bool editing = mode > 20;
                // ENABLE MAPPED is expected to stay hidden in all three modes, so in mode 30 four
                // of the five buttons show.
                for (auto* b : { &f.page.getCopyButton(), &f.page.getPasteButton(), &f.page.getCloneButton(),
                                 &f.page.getCloneMetaButton(), &f.page.getEnableMappedButton() })
                    expect (b->isVisible() == (editing && b != &f.page.getEnableMappedButton()),
                                  b->getButtonText() + " in mode " + juce::String (mode));
                // Comparing two booleans checks both directions: the list touches the lower edge
                // without the buttons and must stop short of it with them.
                expect ((f.page.getViewport().getBottom() == f.page.getHeight()) == ! editing, "the list reaches the lower edge");
                expect ((f.page.toggleChannelEditor (1, false, false) != nullptr) == (mode >= 20), "editor in mode " + juce::String (mode));
                // In mode 30 the call above has opened an editor in row 1, which is closed before
                // the fixture goes away.
                if (auto* row = f.rowOf (1))
                    row->closeDetailsView();
            }
        }

        beginTest ("bottom buttons: five of (width - 4 spacings) / 5, paste disabled without a copy; the header columns");
        {
            PageFixture f;
            f.page.resized();
            f.page.updateFromState (false);
            // Worked through: 1000 - 32 = 968, less four gaps of 16 leaves 904, and 904 / 5 gives
            // 180 after rounding down. The fifth button then starts at 4 * 196 = 784.
            const int listWidth = 1000 - 32;
            const int w = (listWidth - 4 * 16) / 5;
            expect (f.page.getCopyButton().getBounds() == juce::Rectangle<int> (0, 900 - 80, w, 80), f.page.getCopyButton().getBounds().toString());
            expectEquals (f.page.getEnableMappedButton().getX(), 4 * (w + 16));
            expect (! f.page.getPasteButton().isEnabled(), "nothing copied yet");
            // The buttons start at 900 - 80 = 820, so the list has to end at 804, one gap of 16
            // above them.
            expectEquals (f.page.getViewport().getBottom(), f.page.getPasteButton().getY() - 16);
            expectEquals (f.page.getHeaderLabel (RoutingLayout::onHeader).getText(), juce::String ("ON"));
            expect (! f.page.getHeaderLabel (RoutingLayout::mappingHeader).isVisible(), "MAPPING from mode 90");
            f.connection.setTechnicianMode (90);
            f.page.updateFromState (false);
            expect (f.page.getHeaderLabel (RoutingLayout::mappingHeader).isVisible());
        }

        beginTest ("a VORNA:tirne with at most 24 channels: the ON header counts the listed channels");
        {
            PageFixture f;
            f.connection.setDeviceType (5000);
            f.page.updateFromState (true);
            const auto text = f.page.getHeaderLabel (RoutingLayout::onHeader).getText();
            const auto config = f.connection.getDeviceConfig();
            // Both numbers are read from the mix and the device configuration, so the test follows
            // a changed limit and checks only how the text is put together.
            expectEquals (text, "ON (" + juce::String (f.user.getChannelSettingsList().countListedChannels()) + "/"
                                    + juce::String (config->getMaxActiveChannels()) + ")");
        }

        beginTest ("no rows: WAITING FOR INFO... in the band below the header");
        {
            // The plain ConfigFixture is used because PageFixture would bind the page to a mix
            // that has channels. The empty mix is declared before the page and so outlives it.
            ConfigFixture f;
            RscUser empty ("Empty");
            RoutingLayout page (&empty, &f.connection);
            f.host.addAndMakeVisible (page);
            page.setBounds (0, 0, 1000, 900);
            page.updateFromState (true);
            expectEquals (page.getNumChannelRows(), 0);
            SnapshotFolder snapshots;
            const auto image = snapshots.snapshot (page, "channel-list-waiting");
            const auto text = getTextColour();
            // Antialiased text has few pixels of the exact colour, so near matches within 40 are
            // counted in the band from y 80 to 160. More than 50 of them is taken as text,
            // whatever the font's exact shapes.
            expect (countPixels (image, { 0, 80, 1000, 80 }, [&] (juce::Colour c) { return closeTo (c, text, 40); }) > 50,
                    "the waiting text is drawn");
        }
    }

    void testChannelOrder()
    {
        beginTest ("a drag: four int32 per channel in list order, a pair as two records; an identical update sends nothing");
        {
            PageFixture f;
            auto& list = f.user.getChannelSettingsList();
            list.getChannelByNumber (3)->setLinkedStereoChannel (true, 4, &list);
            list.getChannelByNumber (4)->setLinkedStereoChannel (true, 3, &list);
            f.page.updateFromState (true);
            // Whatever building the page and linking the pair have sent is dropped, so the message
            // compared below comes from the drop alone.
            f.connection.clearSent();

            // Channel 1 dropped below channel 2.
            auto* one = f.rowOf (1);
            auto* two = f.rowOf (2);
            expect (one != nullptr && two != nullptr);
            // The drop is imitated by position alone: 5 pixels below the top of row 2 is enough,
            // because sendChannelOrder() takes the new order from where the rows lie.
            one->setTopLeftPosition (one->getX(), two->getY() + 5);
            f.page.sendChannelOrder();
            // Each record is input channel, Index, group and partner, with -1 for no partner. So
            // 2,0,0,-1 is channel 2 at Index 0 in group 0, and 3,2,1,4 is channel 3 at Index 2 in
            // group 1 linked to 4. The hidden channel 4 still gets its own record right after its
            // partner.
            expectEquals (f.orderMessages().joinIntoString ("|"), juce::String ("2,0,0,-1,1,1,0,-1,3,2,1,4,4,3,1,3"));
            expectEquals (list.getChannelByNumber (1)->getIndex(), 1);
            expectEquals (list.getChannel (0)->getInputChannel(), 2, "the list is sorted by the new Index");

            f.page.updateFromState (false);
            f.connection.clearSent();
            // The page compares with what it last sent, so a repeated update without a move causes
            // no traffic.
            f.page.sendChannelOrder();
            expect (f.orderMessages().isEmpty(), "nothing changed since the last update");

            // Another mix with the same order: the page sends it again (what went to the other mix
            // says nothing about this one).
            f.user.setOutputChannels (3, 4);
            // Changing the output channels makes the page treat the user as a different mix, and
            // the comparison with the last message no longer holds it back.
            f.page.sendChannelOrder();
            expectEquals (f.orderMessages().size(), 1, "sent after the mix switch");

            // Without a target nothing goes out, the list is renumbered all the same.
            f.connection.clearSent();
            f.connection.setTarget ({}, 0);
            // The outputs change once more so that the silence below is due to the missing target.
            // Otherwise the unchanged order alone would explain it.
            f.user.setOutputChannels (5, 6);
            f.page.sendChannelOrder();
            expect (f.orderMessages().isEmpty());
        }

        beginTest ("a dragged row moves into the group whose header lies above it, by one group at a time");
        {
            PageFixture f;
            f.user.setNumberOfGroups (3, false);
            f.page.updateFromState (true);
            auto* one = f.rowOf (1);
            auto* g2 = f.page.getGroupRow (2);
            expect (one != nullptr && g2 != nullptr);
            // expect() does not leave the test on failure, so this return is what prevents the
            // null pointers from being used.
            if (one == nullptr || g2 == nullptr)
                return;
            // Held on its handle and dragged below the header of group 2: one group further only.
            const juce::Point<float> down ((float) one->getWidth() - 5.0f, (float) one->getHeight() / 2.0f);
            // Mouse positions are relative to the dragged row. The distance added is from its own
            // top to 5 pixels below the top of header 2, and x stays the same for a straight
            // downward drag.
            const juce::Point<float> to (down.x, down.y + (float) (g2->getY() + 5 - one->getY()));
            // The press lies 5 pixels from the right edge at half height, where the handle is. The
            // drag below depends on starting there.
            one->mouseDown (makeMouseEvent (*one, down, down));
            one->mouseDrag (makeMouseEvent (*one, to, down));
            expect (one->isDragging());
            f.page.sendChannelOrder();
            // The row lies below header 2, two groups further than its own, but one update moves
            // it by one group only: 0 becomes 1.
            expectEquals (f.user.getChannelSettingsList().getChannelByNumber (1)->getGroup(), 1, "clamped to the next group");
            f.page.sendChannelOrder();
            // The row is still held, so the same position is evaluated again from group 1 and the
            // channel reaches group 2.
            expectEquals (f.user.getChannelSettingsList().getChannelByNumber (1)->getGroup(), 2, "the next update moves it further");
            one->mouseUp (makeMouseEvent (*one, to, down));
            expect (! one->isDragging());
        }
    }

    void testCopyPaste()
    {
        beginTest ("copy, then PASTE ALL, PASTE /w RECALL SAFES, CLONE ALL and ONLY CH NAMES send what the dialogs say");
        {
            PageFixture f;
            // Calling the handler bypasses the disabled state of the button, so this tests the
            // handler's own check for a copy.
            f.page.handleButtonClick (&f.page.getPasteButton());
            expect (f.page.getOpenDialog() == nullptr, "no dialog without a copy");
            expect (f.connection.withAddress ("/VORNAgorvel/user/UserXML").empty());

            f.page.handleButtonClick (&f.page.getCopyButton());
            expect (f.page.hasCopiedSettings());
            f.page.updateFromState (false);
            expect (f.page.getPasteButton().isEnabled());

            // This text is kept because the paste below must send exactly the same characters.
            const auto withGroups = f.page.createCopiedSettingsText (true);
            expect (withGroups.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), withGroups.substring (0, 60));
            expect (! withGroups.containsChar ('\n'), "one line");
            const auto parsed = juce::parseXML (withGroups);
            expect (parsed != nullptr && parsed->hasTagName ("User") && parsed->getChildByName ("ChannelSettingsList") != nullptr
                    && parsed->getChildByName ("Groups") != nullptr);
            // Four channel entries, one for each channel of the fixture's mix.
            if (parsed != nullptr)
                expectEquals (parsed->getChildByName ("ChannelSettingsList")->getNumChildElements(), 4);
            ScopedTempFolder temp;
            const auto file = temp.get().getChildFile ("paste.xml");
            file.replaceWithText (withGroups);
            juce::String lint;
            // A second, independent parser checks the text, which catches output that only JUCE
            // would accept. It needs xmllint at this path, and its output becomes the failure
            // message.
            expect (runTestCommand ({ "/usr/bin/xmllint", "--noout", file.getFullPathName() }, &lint), lint);
            expect (f.page.createCopiedSettingsText (false).indexOf ("<Groups") < 0);

            f.page.handleButtonClick (&f.page.getPasteButton());
            expect (f.page.getOpenDialog() != nullptr, "PASTE TO THIS MIX opens");
            if (auto* d = f.page.getOpenDialog())
                expectEquals (d->getName(), juce::String ("PASTE TO THIS MIX"));
            if (auto* d = f.page.getOpenDialog())
                d->exitModalState (0);

            f.connection.clearSent();
            // The dialog's result is passed in directly, since a modal callback would need the
            // message loop. The codes are 0 for Cancel, 1 for PASTE ALL and 2 for the paste with
            // recall safes.
            f.page.pasteDialogFinished (0);
            expect (f.connection.getSent().empty(), "Cancel sends nothing");

            f.page.pasteDialogFinished (1);
            const auto paste = f.sentArguments ("/VORNAgorvel/user/UserXML");
            expectEquals (paste.size(), 1);
            // PASTE ALL sends the text with the groups, and no name follows RecallSafeOptions.
            expectEquals (paste[0], withGroups + ",F,RecallSafeOptions");
            expectEquals ((int) f.connection.withAddress ("/VORNAgorvel/user/RequestUserInfo").size(), 1, "the mix is asked for");

            // With recall safes, against a unit older than 5.4.15: the names plus GroupID and Index.
            f.connection.getUserList().clearRecallSafeSettings();
            // One name is set by the user. GroupID and Index are expected behind it although
            // nobody added them, and the text goes out without the groups.
            f.connection.getUserList().addRecallSafeSetting ("Mute");
            f.connection.clearSent();
            f.page.pasteDialogFinished (2);
            expectEquals (f.sentArguments ("/VORNAgorvel/user/UserXML")[0],
                          f.page.createCopiedSettingsText (false) + ",F,RecallSafeOptions,Mute,GroupID,Index");

            f.connection.getUserList().clearRecallSafeSettings();
            f.connection.clearSent();
            f.page.pasteDialogFinished (2);
            // GroupID and Index are left out too: they accompany a chosen name and are not sent
            // alone.
            expectEquals (f.sentArguments ("/VORNAgorvel/user/UserXML")[0],
                          f.page.createCopiedSettingsText (false) + ",F,RecallSafeOptions", "an empty list sends no names");

            // A clone copies the shown mix first and goes to all mixes.
            f.user.getChannelSettingsList().getChannelByNumber (1)->setChannelName ("Renamed");
            f.connection.clearSent();
            // The copy held by the page was made before the rename, so finding the new name in the
            // message proves that the clone took a fresh copy.
            f.page.cloneDialogFinished (1);
            const auto clone = f.sentArguments ("/VORNAgorvel/control/ApplyXMLSettingsToAllUsers");
            expectEquals (clone.size(), 1);
            expect (clone[0].contains ("Renamed") && clone[0].contains ("<Groups"), clone[0].substring (0, 200));

            f.connection.clearSent();
            f.page.cloneMetaDialogFinished (2);
            const auto meta = f.connection.withAddress ("/VORNAgorvel/control/ApplyXMLSettingsToAllUsers");
            expectEquals ((int) meta.size(), 1);
            if (! meta.empty())
            {
                // Splitting at commas works only while the XML text contains none. A comma in a
                // channel name would shift the parts and break the count below.
                const auto parts = juce::StringArray::fromTokens (argumentsText (meta[0].message), ",", "");
                expect (! parts[0].contains ("<Groups"), "ONLY CH NAMES leaves the groups out");
                // The three parts taken off are the XML text, the flag and RecallSafeOptions, so
                // 23 parts leave 20 names.
                expectEquals (parts.size() - 3, 20, "twenty recall-safe names");
            }
        }
    }

    void testHostileStates()
    {
        beginTest ("hostile mix states: 0 and 256 groups, groups beyond them, self and missing partners, repeated and many channels");
        {
            // Every case starts as a regular mix of the given size. The spoil function then breaks
            // one property, so a failure points to that property.
            struct Case
            {
                const char* what;
                int groups, channels;
                std::function<void (RscUser&)> spoil;
            };

            // The text in the first field goes into the failure messages and is the only sign of
            // which case failed.
            const Case cases[] = {
                { "no group", 0, 8, [] (RscUser&) {} },
                { "256 groups", 256, 8, [] (RscUser&) {} },
                { "GroupID beyond the groups", 2, 8, [] (RscUser& u) { u.getChannelSettingsList().getChannel (3)->setGroup (40); } },
                { "linked to itself", 2, 8, [] (RscUser& u)
                  {
                      // The channel names its own input number as partner, so code that follows
                      // the link comes back to the same channel.
                      auto* c = u.getChannelSettingsList().getChannelByNumber (2);
                      c->setLinkedStereoChannel (true, 2, &u.getChannelSettingsList());
                  } },
                { "missing partner", 2, 8, [] (RscUser& u)
                  {
                      auto& list = u.getChannelSettingsList();
                      // Only inputs 1 to 8 exist, so a lookup of partner 99 finds no channel.
                      list.getChannelByNumber (5)->setLinkedStereoChannel (true, 99, &list);
                  } },
                { "repeated Index", 2, 8, [] (RscUser& u)
                  {
                      // All eight channels share one Index, so Index no longer decides their
                      // order.
                      for (int i = 0; i < u.getChannelSettingsList().size(); ++i)
                          u.getChannelSettingsList().getChannel (i)->setIndex (3);
                  } },
                { "1024 channels", 16, 1024, [] (RscUser&) {} },
            };

            for (auto& c : cases)
            {
                ConfigFixture f;
                RscUser user ("Hostile");
                user.setOutputChannels (1, 2);
                user.setNumberOfGroups (c.groups, false);
                for (int n = 1; n <= c.channels; ++n)
                {
                    auto* channel = user.addChannel ("Ch " + juce::String (n), n);
                    channel->setIndex (n - 1);
                    // The remainder spreads the channels in turn: with two groups they go 0, 1, 0,
                    // 1, so members of a group are not neighbours in the list. Without groups the
                    // division would be by zero, hence the fixed 0.
                    channel->setGroup (c.groups > 0 ? (n - 1) % c.groups : 0);
                }
                // The mix is spoilt before the page exists, so its very first build already meets
                // the broken state.
                c.spoil (user);

                RoutingLayout page (&user, &f.connection);
                f.host.addAndMakeVisible (page);
                page.setBounds (0, 0, 1000, 900);
                page.updateFromState (true);
                // Each channel has a row even where it is not shown, as with a bad link or a group
                // that does not exist.
                expectEquals (page.getNumChannelRows(), user.getChannelSettingsList().size(), c.what);
                page.sendChannelOrder();
                expect (! f.connection.withAddress (orderAddress).empty(), juce::String ("the order is sent: ") + c.what);
                // sendChannelOrder() has renumbered the mix by now, so the rebuild runs on the
                // state that the page itself produced.
                page.updateFromState (true);
                f.host.removeChildComponent (&page);
            }
        }
    }
};

// The juce::UnitTest constructor adds the object to the global list of tests, so defining it is
// all the registration needed.
static RoutingLayoutTests routingLayoutTests;
} // namespace RoutingLayoutTestsDetail
