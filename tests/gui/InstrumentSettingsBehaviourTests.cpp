/*
 * Drives rows and detail editors of the channel editor through clicks, mouse events and direct
 * calls, then compares the channel model, the widgets and the messages recorded by a fake
 * connection. Each test block builds its own EditorFixture, whose user, connection and rows are
 * shared by that block. The usual path is to set up the model, make a row, clear the recorded
 * messages, act, and read the messages back as text through sentArgs. Tests of console mappings
 * also put a translator into a process-wide list for the length of their scope. Some state
 * outlives a fixture, such as the highest input number, the console texts and the frozen clock, so
 * blocks reset it or allow for it.
 */
#include "ChannelEditorTestSupport.h"
#include "../client/ClientTestSupport.h"
#include "messaging/UserChannelMessages.h"
#include "model/FilterMessages.h"
#include "model/RscUserList.h"
#include "remote/RscOSCRemoteDevice.h"

namespace
{
    struct ArgTexts
    {
        std::vector<juce::String> texts;
        juce::String operator[] (size_t i) const { return i < texts.size() ? texts[i] : juce::String ("<none>"); }
        size_t size() const { return texts.size(); }
    };

    // Every argument of a message as text ("i5", "f0.5", "sName", "T", "F").
    ArgTexts argsOf (const oscpkt::Message& m)
    {
        // The reader is asked for the type before each pop, as each pop function fits one type.
        // Floats get three decimals, so 1.0f becomes "f1.000" and can be compared as text. The
        // last branch must pop too: an argument left in place would keep nbArgRemaining above zero
        // and the loop would not end.
        ArgTexts a;
        auto reader = m.arg();
        while (reader.nbArgRemaining() > 0)
        {
            if (reader.isInt32()) { int v = 0; reader.popInt32 (v); a.texts.push_back ("i" + juce::String (v)); }
            else if (reader.isFloat()) { float v = 0; reader.popFloat (v); a.texts.push_back ("f" + juce::String (v, 3)); }
            else if (reader.isStr()) { std::string v; reader.popStr (v); a.texts.push_back ("s" + juce::String (v)); }
            else if (reader.isBool()) { bool v = false; reader.popBool (v); a.texts.push_back (v ? "T" : "F"); }
            else { reader.pop(); a.texts.push_back ("?"); }
        }
        return a;
    }

    // One entry per recorded message with this address, in the order withAddress gives them. Tests
    // read the size as the number of messages and back() as the latest, so clear the recording
    // first where setup has already sent to the same address.
    std::vector<ArgTexts> sentArgs (const RecordingConnection& c, const juce::String& address)
    {
        std::vector<ArgTexts> all;
        for (auto& s : c.withAddress (address))
            all.push_back (argsOf (s.message));
        return all;
    }

    // A component that records the command messages posted to it.
    struct CommandRecorder : juce::Component
    {
        // Replaces the handling in juce::Component, so a posted command has no effect beyond its
        // id in the list. The ids keep the order of arrival, which the drag test compares as a
        // whole.
        void handleCommandMessage (int id) override { ids.push_back (id); }
        // Waits for a sentinel posted after everything before it.
        void flush()
        {
            // Posted commands arrive later through the message queue, in the order they were
            // posted. Once -7 is the last id, the commands posted before it have arrived too, and
            // "no command came" can be checked. The sentinel is then taken off, so callers see
            // just the ids of the code under test. A tested command must not use -7 itself.
            postCommandMessage (-7);
            waitUntil ([this] { return ! ids.empty() && ids.back() == -7; });
            ids.pop_back();
        }
        std::vector<int> ids;
    };

    // A console translator in the process-wide list, bound to a processor address; taken out
    // again at the end.
    struct ScopedTranslator
    {
        // The address decides which unit the translator belongs to. The default suits the
        // connection of the fixture; a second address stands for a translator of another unit, as
        // in the LINK test.
        explicit ScopedTranslator (const juce::String& unit = "127.0.0.1")
        {
            remote.setDeviceAddress (juce::IPAddress (unit));
            RemoteDeviceList::add (&remote);
        }
        // The list holds a plain pointer to the member. A destructor body runs before the members
        // are destroyed, so the remote leaves the list while it still exists.
        ~ScopedTranslator() { RemoteDeviceList::remove (&remote); }
        RscOSCRemoteDevice remote;
    };

    // Keeps just the reason codes and drops the flag; the ripple test searches them for 5010.
    struct ConnectionChangeRecorder : OscMsgSender::ConnectionChangeListener
    {
        void connectionChanged (int reason, bool) override { reasons.push_back (reason); }
        std::vector<int> reasons;
    };
}

// The blocks run from top to bottom in one runTest on one thread. An expect that fails is recorded
// and the test goes on, which is why many blocks check a size with expectEquals and then again
// with an if before they index.
class InstrumentSettingsBehaviourTests : public juce::UnitTest
{
public:
    InstrumentSettingsBehaviourTests() : juce::UnitTest ("Channel editor behaviour", "gui") {}

    void runTest() override
    {
        beginTest ("names: a side suffix on a linked channel goes, empty names take defaults, 18 characters at most");
        {
            EditorFixture f;
            f.channel (1)->setLinkedStereoChannel (true, 2, &f.user.getChannelSettingsList());
            auto& linked = f.makeRow (f.channel (1));
            auto& seventh = f.makeRow (f.addChannel ("Ch 7", 7));
            // The entry gets group number 2, and an empty name on its row must then give "GRP 2".
            // The channel with input 7 gives "CH 7" in the same way, not the "Ch 7" it was created
            // with.
            auto* entry = f.groupEntry (1);
            entry->setGroup (2);
            auto& group = f.makeRow (entry, InstrumentSettings::groupRow);

            struct Case { InstrumentSettings* row; const char* typed; const char* stored; };
            // The rows are used in this order on shared state: the seventh channel first falls
            // back to its default and then takes the long name. That name has 25 letters, A to Y,
            // and is cut after the 18th, R. The side suffix goes together with the space before
            // it, so "Bass L" leaves "Bass".
            const Case cases[] = { { &linked, "Bass L", "Bass" },
                                   { &linked, "Keys R", "Keys" },
                                   { &seventh, "", "CH 7" },
                                   { &group, "", "GRP 2" },
                                   { &seventh, "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQR" } };
            for (auto& c : cases)
            {
                // The text is set without notification and the callback is called by hand on the
                // next line, so each case runs the handler once and at a known moment.
                c.row->nameLabel->setText (c.typed, juce::dontSendNotification);
                c.row->labelTextChanged (c.row->nameLabel.get());
                expectEquals (c.row->getChannelSettings()->getChannelName (false), juce::String (c.stored), c.typed);
                expectEquals (c.row->nameLabel->getText(), juce::String (c.stored), "the label shows the stored text");
            }
            // The two addresses show the two paths of a name: a channel row sends the name of its
            // channel, a group row sends the settings of the group. The counts are lower limits,
            // as the seventh channel is renamed twice.
            expect (f.connection.count ("/Vg/ui/3/ch/7/name") >= 1, "the name goes to the processor");
            expect (f.connection.count ("/VORNAgorvel/user/GroupSettings") >= 1);
        }

        beginTest ("solo turns mute off and mute turns solo off; PROTECTED sends hide 20, then 0");
        {
            EditorFixture f;
            auto& row = f.makeRow (f.channel (2));
            auto& details = f.openDetails (row);
            auto* c = f.channel (2);

            // The three clicks build on each other. Mute leaves the channel muted, solo then has
            // to clear mute, and the second click on mute has to clear solo. Both the model and
            // the button are checked, because the button that was not clicked must follow as well.
            click (details, *details.muteButton);
            expect (c->isMuted() && details.muteButton->getToggleState());
            click (details, *details.soloButton);
            expect (c->isSolo() && ! c->isMuted(), "solo on a muted channel: mute off");
            expect (! details.muteButton->getToggleState());
            click (details, *details.muteButton);
            expect (c->isMuted() && ! c->isSolo(), "mute on a soloed channel: solo off");
            expect (! details.soloButton->getToggleState());

            // Two clicks give one message each. The first sends 20 and the second 0, and the model
            // ends at 0.
            click (row, *row.hideButton);
            click (row, *row.hideButton);
            const auto hides = sentArgs (f.connection, "/Vg/ui/3/ch/2/hide");
            expectEquals ((int) hides.size(), 2);
            if (hides.size() == 2)
            {
                expectEquals (hides[0][0], juce::String ("i20"));
                expectEquals (hides[1][0], juce::String ("i0"));
            }
            expectEquals (c->getHide(), 0);
        }

        beginTest ("NEXT and PREV wrap around and never show a pair's second channel; after a group move they show the old neighbours");
        {
            EditorFixture f;
            auto& list = f.user.getChannelSettingsList();
            // Both sides of the pair are linked, each with the number of the other. The click
            // order below depends on this: 4 is the second channel of the pair and is passed over
            // in both directions.
            f.channel (3)->setLinkedStereoChannel (true, 4, &list);
            f.channel (4)->setLinkedStereoChannel (true, 3, &list);
            auto& row = f.makeRow (f.channel (1));
            auto& details = f.openDetails (row);
            const auto shown = [&] { return details.getChannelSettings()->getInputChannel(); };

            struct Step { bool next; int expected; };
            // With 1, 2, 3/4 in the list the stops are 1, 2 and 3. Starting from 1, NEXT gives 2,
            // 3 and then wraps to 1; PREV wraps to 3 and goes on to 2 and 1, and a last PREV wraps
            // to 3 again. Each step starts where the one before it ended.
            const Step steps[] = { { true, 2 }, { true, 3 }, { true, 1 }, { false, 3 }, { false, 2 }, { false, 1 },
                                   { false, 3 } };
            for (auto& s : steps)
            {
                click (details, s.next ? *details.nextButton : *details.prevButton);
                expectEquals (shown(), s.expected, s.next ? "NEXT" : "PREV");
            }

            // Channel 2 joins group 1 (after 3/4); NEXT and PREV show its neighbours before the move.
            for (bool next : { true, false })
            {
                // Each direction needs a new fixture, since the move to the group changes the
                // order of the channels and the first NEXT or PREV after it is what counts.
                EditorFixture g;
                auto& channels = g.user.getChannelSettingsList();
                g.channel (3)->setLinkedStereoChannel (true, 4, &channels);
                g.channel (4)->setLinkedStereoChannel (true, 3, &channels);
                auto& view = g.openDetails (g.makeRow (g.channel (2)));
                expect (view.groupButtons.size() == 2);
                click (view, *view.groupButtons[1]);
                expectEquals (g.channel (2)->getGroup(), 1);
                expectEquals (g.connection.count ("/VORNAgorvel/user/appendChannelToGroup"), 1);
                click (view, next ? *view.nextButton : *view.prevButton);
                // After the move the order is 1, 3/4, 2, where NEXT from 2 would wrap to 1 and
                // PREV would reach 3. The expected values are the other way round, 3 for NEXT and
                // 1 for PREV, so the check fails if the new order is used.
                expectEquals (view.getChannelSettings()->getInputChannel(), next ? 3 : 1,
                              next ? "NEXT: the channel that followed it" : "PREV: the channel that preceded it");
            }
        }

        beginTest ("QUICK ORBIT of mode 2 on a linked channel: azimuth 0, the preset's width, no elevation");
        {
            EditorFixture f;
            auto& list = f.user.getChannelSettingsList();
            f.channel (1)->setLinkedStereoChannel (true, 2, &list);
            f.channel (2)->setLinkedStereoChannel (true, 1, &list);
            auto& details = f.openDetails (f.makeRow (f.channel (1)));
            auto& preset = *details.quickOrbitButtons[0];
            // The preset is given an azimuth of 40 and an elevation of 25 on purpose. Mode 2 on a
            // linked channel has to ignore both and take just the width of 60.
            preset.mode = 2;
            preset.azimuth = 40.0f;
            preset.elevation = 25.0f;
            preset.width = 60.0f;
            // Mode 3 with azimuth 30 puts the channel away from 0 first. Without this start the
            // final azimuth of 0 would prove nothing, and the expect below makes sure that the
            // start value was really taken.
            f.channel (1)->setChannelMode (3);
            f.channel (1)->setAzimuth (30.0f);
            expect (f.channel (1)->getAzimuth() != 0.0f);
            // Setting up the mode and azimuth may send messages of its own. They are dropped here,
            // so the counts of width and elevation messages belong to the click.
            f.connection.clearSent();
            click (details, preset);

            // The stereo plane of mode 2 already puts the pair at 0: the model sends no unchanged azimuth.
            for (auto& a : sentArgs (f.connection, "/Vg/ui/3/ch/1/azi"))
                expectEquals (a[0], juce::String ("f0.000"));
            expectEquals (f.channel (1)->getAzimuth(), 0.0f);
            expectEquals ((int) sentArgs (f.connection, "/Vg/ui/3/ch/1/width").size(), 1);
            expectEquals ((int) sentArgs (f.connection, "/Vg/ui/3/ch/1/ele").size(), 0);
            expectWithinAbsoluteError (f.channel (1)->getWidth(), 60.0f, 0.5f);
        }

        beginTest ("dragging: under 3 pixels on the handle re-sorts nothing; left of the handle the list scrolls");
        {
            EditorFixture f;
            juce::Viewport viewport;
            juce::Component content;
            CommandRecorder list;
            // The content is 1000 high in a view of 200, so the view can stand anywhere from 0 to
            // 800. The start at 200 leaves room for the scroll to 250 without reaching a limit,
            // and the row at 300 lies inside the visible part.
            viewport.setBounds (0, 0, 1200, 200);
            content.setSize (1200, 1000);
            viewport.setViewedComponent (&content, false);
            f.host.addAndMakeVisible (viewport);
            auto& row = f.makeRow (f.channel (1));
            content.addAndMakeVisible (row);
            row.setBounds (10, 300, 1160, 40);
            row.setListComponent (&list);
            viewport.setViewPosition (0, 200);
            // The row is painted once into an image before the handle position is read. The
            // temporary Graphics lives until the end of the full statement, which covers the paint
            // call.
            row.paint (*std::make_unique<juce::Graphics> (juce::Image (juce::Image::ARGB, 1160, 40, true)));

            // A point 10 pixels right of the handle's left edge and at half the row's height of
            // 40. In the events below the second argument is the current position and the third is
            // where the button went down, so their difference is the travel.
            const auto handle = juce::Point<float> ((float) row.getDragHandleX() + 10.0f, 20.0f);
            row.mouseDown (makeMouseEvent (row, handle, handle));
            expect (row.isDragging());
            // A travel of 2 pixels stays under the limit of 3 and counts as a click. The recorder
            // is flushed before the check, as a re-sort is posted and would otherwise arrive after
            // it.
            row.mouseUp (makeMouseEvent (row, handle + juce::Point<float> (0.0f, 2.0f), handle));
            list.flush();
            expect (list.ids.empty(), "no re-sort under 3 pixels");
            row.mouseDown (makeMouseEvent (row, handle, handle));
            row.mouseUp (makeMouseEvent (row, handle + juce::Point<float> (0.0f, 12.0f), handle));
            list.flush();
            expect (list.ids == std::vector<int> ({ 3, 1 }), "a drag of 12 pixels re-sorts and refreshes");
            list.ids.clear();

            // The row gets events that come from its child button, with positions in the button's
            // coordinates. A press there lies left of the handle and starts scrolling instead of a
            // drag of the row.
            auto& active = *row.activeButton;
            const auto left = juce::Point<float> (5.0f, 5.0f);
            row.mouseDown (makeMouseEvent (active, left, left));
            row.mouseDrag (makeMouseEvent (active, left + juce::Point<float> (0.0f, -30.0f), left));
            expectEquals (viewport.getViewPositionY(), 230, "the list scrolls by the travel");
            // The travel is measured from the press and not from the last event: 200 + 30 gives
            // 230, then 200 + 50 gives 250. Adding up the two drags would give 280.
            row.mouseDrag (makeMouseEvent (active, left + juce::Point<float> (0.0f, -50.0f), left));
            expectEquals (viewport.getViewPositionY(), 250);
            expectEquals (row.getY(), 300, "the row never moves");
            row.mouseUp (makeMouseEvent (active, left + juce::Point<float> (0.0f, -50.0f), left));
            list.flush();
            expect (list.ids.empty());
            // The fixture is declared first and so is destroyed last, after the content and the
            // recorder. The row refers to both, so it is taken out of the fixture's rows while
            // they still exist.
            f.rows.removeObject (&row);
        }

        beginTest ("ADD and DELETE GROUP send numberOfGroups; a colour is stored as lower-case ARGB without leading zeros");
        {
            EditorFixture f;
            auto* entry = f.groupEntry (1);
            auto& group = f.makeRow (entry, InstrumentSettings::groupRow);
            // The fixture starts with two groups, so ADD gives 3 and DELETE goes back to 2. Each
            // message carries the new count, "i3" and then "i2", not a difference.
            click (group, *group.addGroupButton);
            expectEquals (f.user.getGroupCount(), 3);
            click (group, *group.removeGroupButton);
            expectEquals (f.user.getGroupCount(), 2);
            const auto counts = sentArgs (f.connection, "/Vg/ui/3/numberOfGroups");
            expectEquals ((int) counts.size(), 2);
            if (counts.size() == 2)
                expect (counts[0][0] == "i3" && counts[1][0] == "i2");

            auto& row = f.makeRow (f.channel (1));
            // Three alpha and zero cases: a full eight digits, 0x00abcdef where the zero alpha
            // disappears and six digits are left, and 0x0000000f which shrinks to a single "f".
            // Code that reads a stored colour must accept such short strings.
            for (auto c : { std::pair<juce::uint32, const char*> { 0xff2a7fffu, "ff2a7fff" },
                            { 0x00abcdefu, "abcdef" }, { 0x0000000fu, "f" } })
            {
                row.colourSelector->setSelectedColour (c.first);
                // A colour selector reports its change asynchronously through the message queue.
                // The direct call handles it at once, so the model can be checked on the next
                // line.
                row.changeListenerCallback (row.colourSelector.get());
                expectEquals (f.channel (1)->getColour(), juce::String (c.second));
            }
        }

        beginTest ("icon choice: a known icon is stored, shown, highlighted and sent for the pair; an unknown one is stored and logged, and the button shows none");
        {
            EditorFixture f;
            auto& list = f.user.getChannelSettingsList();
            f.channel (1)->setLinkedStereoChannel (true, 2, &list);
            f.channel (2)->setLinkedStereoChannel (true, 1, &list);
            auto& details = f.openDetails (f.makeRow (f.channel (1)));
            details.openIconSelector();
            juce::Button* drums = nullptr;
            // The selector is not a named member here, so it is looked up among the children by
            // type and the button by its text, which is the icon's name.
            for (auto* child : details.getChildren())
                if (auto* selector = dynamic_cast<IconSelector*> (child))
                    for (int i = 0; i < selector->getNumButtons(); ++i)
                        if (selector->getButton (i)->getButtonText() == "inst_drumset")
                            drums = selector->getButton (i);
            expect (drums != nullptr, "the selector offers inst_drumset");
            // Going on would dereference a null pointer. The return leaves runTest as a whole, so
            // the blocks below do not run in that case.
            if (drums == nullptr)
                return;

            LogCapture log;
            f.connection.clearSent();
            click (details, *drums);
            expectEquals (f.channel (1)->getIcon(), juce::String ("inst_drumset"));
            expectEquals (f.channel (2)->getIcon(), juce::String ("inst_drumset"), "the partner takes the icon");
            expect (details.iconButton->getNormalImage() != nullptr, "the icon button shows the icon");
            expect (drums->getToggleState(), "the selector highlights the chosen icon");
            // The click on channel 1 must reach both channels of the pair. The last message to
            // each address is compared, so earlier ones to the same address do not matter.
            for (auto* address : { "/Vg/ui/3/ch/1/icon", "/Vg/ui/3/ch/2/icon" })
            {
                const auto icons = sentArgs (f.connection, address);
                expect (! icons.empty() && icons.back()[0] == "sinst_drumset", address);
            }

            // This button belongs to no selector. Its text serves as the name of the icon, which
            // lets the test choose one that the selector does not offer.
            juce::TextButton unknown ("iconSelect");
            unknown.setButtonText ("inst_nosuch");
            f.connection.clearSent();
            click (details, unknown);
            expectEquals (f.channel (1)->getIcon(), juce::String ("inst_nosuch"), "the name is stored all the same");
            expectEquals (log.countContaining ("Icon not found: inst_nosuch"), 1);
            expect (details.iconButton->getNormalImage() == nullptr, "the icon button is left empty");
            expectEquals (f.connection.count ("/Vg/ui/3/ch/1/icon"), 0, "nothing is sent for an unknown icon");
            // Storing the unknown name takes the highlight from the icon chosen before, so the
            // selector does not go on showing a choice that the model no longer has.
            expect (! drums->getToggleState());
        }

        beginTest ("MOVE GROUP swaps the group with its neighbour: names, colours and members follow, the groups' settings and the members' groups are sent");
        {
            EditorFixture f;
            auto& first = f.makeRow (f.groupEntry (0), InstrumentSettings::groupRow);
            struct Move { bool down; const char* firstName; const char* firstColour; int groupOfChannel1; };
            // The second move undoes the first. After DOWN group 0 is "Vocals" and channel 1 is in
            // group 1; after UP group 0 is "Drums" again and channel 1 is back in group 0.
            const Move moves[] = { { true, "Vocals", "ff3366cc", 1 }, { false, "Drums", "ffcc3333", 0 } };
            for (auto& m : moves)
            {
                // The row stands for group 0 down and, after the swap, group 1 up.
                auto* entry = first.getChannelSettings();
                // On a group entry the input channel number serves as the index of the group. DOWN
                // acts on group 0 and UP on group 1, so both clicks swap the same two groups.
                entry->setInputChannel (m.down ? 0 : 1);
                f.connection.clearSent();
                click (first, m.down ? *first.moveGroupDownButton : *first.moveGroupUpButton);
                expectEquals (f.user.getGroupName (0), juce::String (m.firstName));
                expectEquals (f.user.getGroupColour (0), juce::String (m.firstColour));
                expectEquals (f.channel (1)->getGroup(), m.groupOfChannel1, "the members move with their group");
                // Channel 3 starts in the other group of the two, so its group is 1 minus that of
                // channel 1: 0 after the first move and 1 after the second.
                expectEquals (f.channel (3)->getGroup(), 1 - m.groupOfChannel1);

                const auto settings = sentArgs (f.connection, "/VORNAgorvel/user/GroupSettings");
                expectEquals ((int) settings.size(), 2, "both groups' settings");
                if (settings.size() == 2)
                    expect (settings[0][0] == "i0" && settings[0][1] == "s" + juce::String (m.firstName));
                // Each of the four channels changes its group in a swap of two groups, so each
                // gets exactly one message, with the group the model now holds.
                for (int n = 1; n <= 4; ++n)
                {
                    const auto groups = sentArgs (f.connection, "/Vg/ui/3/ch/" + juce::String (n) + "/grp");
                    expect (groups.size() == 1 && groups[0][0] == "i" + juce::String (f.channel (n)->getGroup()),
                            "channel " + juce::String (n) + "'s group");
                }
            }

            // Nothing moves past either end.
            f.connection.clearSent();
            // With two groups, index 0 has no neighbour above and index 1 none below. Both clicks
            // must leave the names alone and send no group settings.
            first.getChannelSettings()->setInputChannel (0);
            click (first, *first.moveGroupUpButton);
            first.getChannelSettings()->setInputChannel (1);
            click (first, *first.moveGroupDownButton);
            expectEquals (f.user.getGroupName (0), juce::String ("Drums"));
            expectEquals (f.connection.count ("/VORNAgorvel/user/GroupSettings"), 0);
        }

        beginTest ("INPUT lists every input against its own, greys linked and unused inputs, and swaps in the offline editor only");
        {
            EditorFixture f;
            auto& list = f.user.getChannelSettingsList();
            f.channel (1)->setLinkedStereoChannel (true, 2, &list);
            f.channel (2)->setLinkedStereoChannel (true, 1, &list);
            auto& row = f.makeRow (f.channel (3));
            row.updateFromState (true);
            auto& box = *row.inputBox;
            // 16 unless an earlier editor of the process raised it.
            const int highest = InstrumentSettings::getHighestInputChannel();
            expect (highest >= 16);
            // Item positions start at 0 and item ids at 1, so item 0 stands for input 1. The row's
            // own input, 3, appears without an arrow.
            expectEquals (box.getNumItems(), highest);
            expectEquals (box.getItemText (0), juce::String ("1 <-> 3"));
            expectEquals (box.getItemText (1), juce::String ("2 <-> 3"));
            expectEquals (box.getItemText (2), juce::String ("3"));
            expectEquals (box.getItemText (3), juce::String ("4 <-> 3"));
            expectEquals (box.getItemText (15), juce::String ("16 <-> 3"));
            // Inputs 1 and 2 are greyed because they are linked, 5 and up because no channel uses
            // them. That leaves 3, the row's own, and 4. With a highest input of 16 the text is "1
            // 2 5 6" and so on up to 16.
            juce::String greyed, expectedGreyed ("1 2");
            for (int t = 5; t <= highest; ++t)
                expectedGreyed << " " << t;
            for (int t = 1; t <= highest; ++t)
                if (! box.isItemEnabled (t))
                    greyed << t << " ";
            expectEquals (greyed.trim(), expectedGreyed);
            expect (! box.isEnabled(), "not the offline editor");

            // The synchronous notification calls the listener before setSelectedId returns, even
            // though the box is disabled. So the handler has to refuse the swap itself.
            box.setSelectedId (4, juce::sendNotificationSync);
            expectEquals (f.connection.count ("/Vg/ui/3/ch/3/hwChannelSwap"), 0, "ignored outside the offline editor");

            f.connection.setLocalEngineStartedForTesting (true, false);
            // A combo box does not notify when the item already selected is chosen again. The
            // refresh has to bring the selection back from 4 for the second choice below to have
            // an effect, and it also enables the box for the new state.
            row.updateFromState (true);
            expect (box.isEnabled(), "enabled in the offline editor in mode 40 for an unlinked channel");
            box.setSelectedId (4, juce::sendNotificationSync);
            const auto swaps = sentArgs (f.connection, "/Vg/ui/3/ch/3/hwChannelSwap");
            expectEquals ((int) swaps.size(), 1);
            if (! swaps.empty())
                expect (swaps[0][0] == "i4" && swaps[0][1] == "T");
            // After the swap the channel found under number 4 is the one that was number 3, so it
            // still carries the name "Ch 3".
            expectEquals (f.user.getChannelSettingsList().getChannelByNumber (4)->getChannelName (false),
                          juce::String ("Ch 3"), "the numbers swapped");
            // Turns the engine state off again before the fixture is destroyed.
            f.connection.setLocalEngineStartedForTesting (false, false);
        }

        beginTest ("EQ: a template resets root and intensity for the pair; the curve point sets root and intensity");
        {
            EditorFixture f;
            auto& list = f.user.getChannelSettingsList();
            f.channel (1)->setLinkedStereoChannel (true, 2, &list);
            f.channel (2)->setLinkedStereoChannel (true, 1, &list);
            auto& row = f.makeRow (f.channel (1));
            row.inputEqBox->setSelectedId (18, juce::sendNotificationSync);
            for (int input : { 1, 2 })
            {
                // Builds the reference with root 0 and intensity 1, the values a template choice
                // resets to. The filter addresses start with /Vg/ui/1, unlike the mix addresses
                // with 3 in the other tests.
                const auto expected = makeFilterTemplateMessages ("Input", input, 18, 0.0f, 1.0f);
                const auto sent = sentArgs (f.connection, "/Vg/ui/1/ch/" + juce::String (input) + "/inputFilter/0");
                expectEquals ((int) sent.size(), 1, "band 0 of input " + juce::String (input));
                if (! sent.empty() && ! expected.empty())
                {
                    const auto want = argsOf (expected[0]);
                    expect (sent[0].texts == want.texts, "as makeFilterTemplateMessages builds it");
                    // Arguments 5, 6 and 7 are the template id, the root and the intensity. They
                    // are checked as literals too, as the comparison above would still pass if the
                    // builder and the row changed together.
                    expect (sent[0][5] == "i18" && sent[0][6] == "f0.000" && sent[0][7] == "f1.000");
                }
                expectEquals (f.connection.getUserList().getChannelFilterBand (input, 0)->templateId, 18);
            }

            auto& details = f.openDetails (row);
            click (details, *details.eqButton);
            expect (details.filterGraph != nullptr && details.eqButton->getToggleState());
            struct Case { float hz, dB, root, intensity; };
            // The frequency of the point gives the root and its gain the intensity. Moving from
            // 600 to 6000 Hz at 0 dB changes the root from 0 to 2 and leaves the intensity at 0;
            // 15 dB at 600 Hz gives intensity 1.5 with root 0.
            for (auto c : { Case { 600.0f, 0.0f, 0.0f, 0.0f }, Case { 6000.0f, 0.0f, 2.0f, 0.0f },
                            Case { 600.0f, 15.0f, 0.0f, 1.5f } })
            {
                f.connection.clearSent();
                // Setting the position of the control and reporting the change are two steps here.
                // The message is built in filterChanged, so the position must be in place first.
                details.filterGraph->getFilterControl (0)->setPosition (c.hz, c.dB, 1.0f);
                details.filterChanged (0);
                const auto sent = sentArgs (f.connection, "/Vg/ui/1/ch/1/inputFilter/0");
                expectEquals ((int) sent.size(), 1);
                if (! sent.empty())
                {
                    // The first character is the type letter "f" and has to go before the text can
                    // be read as a number. The tolerance also covers the rounding to three
                    // decimals.
                    expectWithinAbsoluteError (sent[0][6].substring (1).getFloatValue(), c.root, 0.02f, "root");
                    expectWithinAbsoluteError (sent[0][7].substring (1).getFloatValue(), c.intensity, 0.02f, "intensity");
                }
                expectEquals ((int) sentArgs (f.connection, "/Vg/ui/1/ch/2/inputFilter/0").size(), 1, "the partner too");
            }
            // The same button closes the graph again and the pointer goes back to null, so code
            // that uses filterGraph has to check it.
            click (details, *details.eqButton);
            expect (details.filterGraph == nullptr);
        }

        beginTest ("a linked pair with different templates shows both names; an editor not on screen changes nothing");
        {
            EditorFixture f;
            auto& list = f.user.getChannelSettingsList();
            f.channel (1)->setLinkedStereoChannel (true, 2, &list);
            f.channel (2)->setLinkedStereoChannel (true, 1, &list);
            auto& row = f.makeRow (f.channel (1));
            // Writes the template id into every band of one input directly in the user list, past
            // the row. The box has to learn about it from refreshEqTemplateBox, and the two inputs
            // can differ, which a choice in the box of a linked row does not produce.
            const auto setTemplate = [&] (int input, int t)
            {
                for (int b = 0; b < RscUserList::bandsPerChannel; ++b)
                    f.connection.getUserList().setChannelFilterBand (input, b, "None", 100.0f, 1.0f, 1.0f, t, 0.0f, 1.0f);
            };
            setTemplate (1, 18);
            setTemplate (2, 14);
            row.refreshEqTemplateBox();
            expectEquals (row.inputEqBox->getText(), juce::String ("Kick Drum/Bass"));

            // Made by hand and not through makeRow, and added to no parent, so it is not on
            // screen. It is built before the channel is renamed and linked, which means the old
            // name and the unlinked button must still be there after the update.
            InstrumentSettings hidden (&f.user, f.channel (3), &f.connection, 0, &list, 1160, 40);
            hidden.setColumnLayout (&f.layout);
            f.channel (3)->setChannelName ("Renamed");
            f.channel (3)->setLinkedStereoChannel (true, 4, &list);
            hidden.updateFromState (true);
            expectEquals (hidden.nameLabel->getText(), juce::String ("Ch 3"));
            expect (! hidden.linkButton->getToggleState());
        }

        beginTest ("a busy channel list: the INPUT refresh logs the timeout with its file and keeps its items");
        {
            EditorFixture f;
            auto& row = f.makeRow (f.channel (3));
            row.updateFromState (true);
            // The count is taken before channel 40 joins the list, so the refresh below has a
            // change it could show. The same count afterwards means that the box was left alone.
            const auto items = row.inputBox->getNumItems();
            f.addChannel ("Ch 40", 40);
            LogCapture log;
            {
                // The lock's wait runs on the real clock.
                VornaTime::freezeForTesting (false);
                // The hold has to outlast the lock's wait, or the refresh would get the lock and
                // log nothing. The inner scope ends the hold before the checks, and the clock is
                // frozen again for the blocks that follow.
                const ForeignWriteHold hold (f.user.getChannelSettingsList().getListLock(), 3000);
                row.refreshInputBox();
                VornaTime::freezeForTesting (true);
            }
            expectEquals (log.countContaining ("CRITICAL: Timeout: "), 1, log.getLines().joinIntoString ("|"));
            expectEquals (log.countContaining ("InstrumentSettingsRefresh"), 1);
            expectEquals (row.inputBox->getNumItems(), items);
        }

        beginTest ("LINK: the list's last channel does nothing; the partner by firmware; a partner linked elsewhere turns LINK off");
        {
            struct Case { int major, minor; int partner; };
            // Firmware 1.4 links no partner and sends the stereo message for channel 2 alone. From
            // 1.5 on the next channel, 3, becomes the partner and gets its own message.
            for (auto c : { Case { 1, 4, -1 }, Case { 1, 5, 3 }, Case { 2, 0, 3 } })
            {
                EditorFixture f;
                f.connection.setUnitVersion (c.major, c.minor, 0);
                f.connection.clearSent();
                auto& row = f.makeRow (f.channel (2));
                click (row, *row.linkButton);
                const auto label = juce::String (c.major) + "." + juce::String (c.minor);
                expectEquals (f.channel (2)->getLinkedStereoChannel(), c.partner, label);
                expect (f.connection.count ("/Vg/ui/3/ch/2/stereo") >= 1, label);
                // Compares two truth values: channel 3 must have a message when a partner is
                // expected and must have none otherwise.
                expect ((f.connection.count ("/Vg/ui/3/ch/3/stereo") > 0) == (c.partner > 0), label);
            }

            EditorFixture f;
            f.connection.setUnitVersion (2, 0, 0);
            // Channel 4 has no channel after it that could be its partner. This is checked before
            // 3 and 4 are linked below, while channel 4 is still single.
            auto& last = f.makeRow (f.channel (4));
            f.connection.clearSent();
            click (last, *last.linkButton);
            expect (f.connection.getSent().empty() && f.channel (4)->getLinkedStereoChannel() < 0, "the last channel");

            auto& list = f.user.getChannelSettingsList();
            // The channel after 2 is 3, which now belongs to 4. The click on 2 must fall back to
            // off, leave the pair 3/4 as it was and send nothing.
            f.channel (3)->setLinkedStereoChannel (true, 4, &list);
            f.channel (4)->setLinkedStereoChannel (true, 3, &list);
            auto& row = f.makeRow (f.channel (2));
            f.connection.clearSent();
            click (row, *row.linkButton);
            expect (! row.linkButton->getToggleState(), "LINK off");
            expect (f.channel (2)->getLinkedStereoChannel() < 0 && f.channel (3)->getLinkedStereoChannel() == 4);
            expect (f.connection.getSent().empty());
        }

        beginTest ("LINK: mode 40 for the current mix only, 45 with remote devices for every mix; other translators keep their map");
        {
            EditorFixture f;
            f.connection.setUnitVersion (2, 0, 0);
            // Both translators start with input 2 on console channel 12, and differ just in their
            // unit address. Linking channel 1 takes input 2 as the partner, which is then unmapped
            // on the first one alone. The mapping value 999 means "none".
            ScopedTranslator own, other ("127.0.0.2");
            own.remote.setInputMapping (2, 12, 128);
            other.remote.setInputMapping (2, 12, 128);
            auto& row = f.makeRow (f.channel (1));
            f.connection.clearSent();
            click (row, *row.linkButton);
            expect (f.connection.count ("/Vg/ui/3/ch/1/stereo") >= 1);
            expectEquals (own.remote.getInputMapping (2), 999, "the partner is unmapped on this unit's translator");
            expectEquals (other.remote.getInputMapping (2), 12, "another unit's translator keeps its map");
            const auto remoteInputs = sentArgs (f.connection, "/Vg/ui/3/ch/2/remoteInput");
            expectEquals ((int) remoteInputs.size(), 1);
            if (! remoteInputs.empty())
                expect (remoteInputs[0][0] == "i999" && remoteInputs[0][1] == "T" && remoteInputs[0][2] == "T");

            EditorFixture g;
            g.connection.setUnitVersion (2, 0, 0);
            g.connection.setTechnicianMode (45);
            g.connection.setDeviceType (3000);
            // Three mixes of the same unit are made known, with the numbers 1 to 3. In mode 45 the
            // click in one editor has to send the link to each of them. The two translators from
            // above are still in the process-wide list here.
            for (int m = 1; m <= 3; ++m)
                g.connection.updateKnownUser (makeAnnouncement ("Mix " + juce::String (m), "Unit", "ZJ000001",
                                                                "127.0.0.1", m));
            g.connection.setConnectionState (true, false, {});
            auto& all = g.makeRow (g.channel (1));
            g.connection.clearSent();
            click (all, *all.linkButton);
            for (int m = 1; m <= 3; ++m)
                expect (g.connection.count ("/Vg/ui/" + juce::String (m) + "/ch/1/stereo") >= 1,
                              "mix " + juce::String (m));
        }

        beginTest ("Enable Mapped Channels: from 5.5.0 one message; before, the legacy pass without the last mix");
        {
            EditorFixture f;
            ScopedTranslator console;
            auto& row = f.makeRow (f.channel (1));
            f.connection.setUnitVersion (5, 5, 0);
            // Channel 2 is hidden first so that a local change would be noticed: on 5.5.0 it has
            // to stay hidden, as the processor does the work. The legacy pass further down starts
            // from this same hidden channel.
            f.channel (2)->setVisible (false);
            f.connection.clearSent();
            row.scribbleMappedChannelsOn();
            // Joining all the addresses proves that this is the one message sent, not just that it
            // is among those sent.
            expectEquals (f.connection.getAddresses().joinIntoString (","), juce::String ("/Vg/scribbleAllMappedChOn"));
            expect (argsOf (f.connection.getSent()[0].message).size() == 0);
            expect (! f.channel (2)->isVisible() && f.channel (1)->isVisible(), "nothing changes locally");

            f.connection.clearSent();
            f.connection.setUnitVersion (5, 4, 9);
            f.connection.setDeviceType (3000);
            for (int m = 1; m <= 3; ++m)
                f.connection.updateKnownUser (makeAnnouncement ("Mix " + juce::String (m), "Unit", "ZJ000001",
                                                                "127.0.0.1", m));
            f.connection.setConnectionState (true, false, {});
            for (int m = 1; m <= 3; ++m)
                console.remote.setRemoteAux (m, 20 + m, 64);
            // Input 2 is the one mapped input. The legacy pass therefore shows channel 2 and hides
            // channels 1 and 3.
            console.remote.setInputMapping (2, 7, 128);
            LogCapture log;
            f.connection.clearSent();
            row.scribbleMappedChannelsOn();
            expectEquals (log.countContaining ("CRITICAL: Using legacy scribble as JQZ is a little older: 5.4.9"), 1);
            expect (f.channel (2)->isVisible(), "the mapped channel is shown");
            expect (! f.channel (1)->isVisible() && ! f.channel (3)->isVisible(), "unmapped channels are hidden");
            // Each of the first two mixes gets one visibility message per channel, for the mapped
            // channel as well as for the unmapped one. The last of the three mixes gets none; a
            // sum of 0 below means that both counts are 0.
            for (int m = 1; m <= 2; ++m)
            {
                expectEquals (f.connection.count ("/Vg/ui/" + juce::String (m) + "/ch/1/visible"), 1);
                expectEquals (f.connection.count ("/Vg/ui/" + juce::String (m) + "/ch/2/visible"), 1);
            }
            expectEquals (f.connection.count ("/Vg/ui/3/ch/1/visible") + f.connection.count ("/Vg/ui/3/ch/2/visible"),
                          0, "mix 3 of three unchanged");
        }

        beginTest ("RIPPLE DOWN from console 10 numbers the visible primaries; RIPPLE DOWN ALL the hidden ones too; CLEAR DOWN");
        {
            EditorFixture f;
            ScopedTranslator console;
            ConnectionChangeRecorder changes;
            f.connection.addConnectionChangeListener (&changes);
            auto& list = f.user.getChannelSettingsList();
            // The list becomes 1 to 8 with 3/4 as a pair and 6 hidden. That gives the ripple one
            // of each case: channels before the row, a second channel of a pair, a hidden one and
            // plain ones.
            for (int n = 5; n <= 8; ++n)
                f.addChannel ("Ch " + juce::String (n), n)->setVisible (true);
            f.channel (3)->setLinkedStereoChannel (true, 4, &list);
            f.channel (4)->setLinkedStereoChannel (true, 3, &list);
            f.channel (6)->setVisible (false);
            console.remote.setInputMapping (2, 10, 128);
            f.connection.setNumRemoteConsoles (1);
            juce::TemporaryFile file;
            // The file starts with a content that no save would leave, so finding the element name
            // in it later proves that the remote wrote itself during the ripple.
            file.getFile().replaceWithText ("x");
            console.remote.setDictionaryFile (file.getFile());
            auto& row = f.makeRow (f.channel (2));

            const auto maps = [&]
            {
                juce::StringArray m;
                for (int n = 1; n <= 8; ++n)
                    m.add (juce::String (console.remote.getInputMapping (n)));
                return m.joinIntoString (" ");
            };

            // The expected maps below are written for this order of the list. If it changed, they
            // would fail for a reason that has nothing to do with the ripple.
            juce::String order;
            for (int i = 0; i < list.size(); ++i)
                order << list.getChannel (i)->getInputChannel() << " ";
            expectEquals (order.trim(), juce::String ("1 2 3 4 5 6 7 8"));
            // With -1 the ripple starts from the row's own mapping, 10 on channel 2. Channel 1
            // lies before the row and stays at 999; 2 and 3 get 10 and 11, 4 is the second of its
            // pair, 5 gets 12, 6 is hidden, and 7 and 8 get 13 and 14. Input 9, past the list,
            // goes on with 15.
            row.rippleConsoleMapping (-1, false);
            expectEquals (maps(), juce::String ("999 10 11 999 12 999 13 14"));
            expect (file.getFile().loadFileAsString().contains ("OSCRemoteDevice"), "the remote saved itself");
            expect (std::find (changes.reasons.begin(), changes.reasons.end(), 5010) != changes.reasons.end());
            expectEquals (f.connection.count ("/Vg/ui/3/ch/5/remoteInput"), 1);
            expectEquals (console.remote.getInputMapping (9), 15, "the inputs beyond the list continue");

            // With true the hidden channel 6 takes a number as well, so it gets 13 and the
            // channels after it move up by one. Channel 4 still gets none, as it is not the first
            // of its pair.
            row.rippleConsoleMapping (-1, true);
            expectEquals (maps(), juce::String ("999 10 11 999 12 13 14 15"));

            // Starting at 996 the numbers run out: 2, 3 and 5 get 996, 997 and 998, the highest
            // console channel. The ones after them get 999, which means unmapped, and a channel
            // left without a mapping goes back to its default name.
            console.remote.setInputMapping (2, 996, 128);
            row.rippleConsoleMapping (-1, true);
            expectEquals (maps(), juce::String ("999 996 997 999 998 999 999 999"));
            expectEquals (f.channel (7)->getChannelName (false), f.channel (7)->getDefaultChannelName());

            f.channel (5)->setChannelName ("Named");
            // A start of 999 is the clear: each channel from the row on loses its mapping, and
            // "Named" gives way to the default "CH 5".
            row.rippleConsoleMapping (999, true);
            expectEquals (maps(), juce::String ("999 999 999 999 999 999 999 999"));
            expectEquals (f.channel (5)->getChannelName (false), juce::String ("CH 5"));

            // No remote maps channel 1: the listed channels keep their mapping.
            console.remote.setInputMapping (5, 30, 128);
            auto& unmapped = f.makeRow (f.channel (1));
            unmapped.rippleConsoleMapping (-1, false);
            expectEquals (console.remote.getInputMapping (5), 30);
            expectEquals (console.remote.getInputMapping (9), 999, "nothing beyond the list");
        }

        beginTest ("the REMOTE menu: 131 short items, console texts with formats and names, G16, the LINK warning, a direct choice");
        {
            EditorFixture f;
            ScopedTranslator console;
            juce::TemporaryFile file;
            file.getFile().replaceWithText ("x");
            console.remote.setDictionaryFile (file.getFile());
            console.remote.setVariable ("InputName5", "Kick");
            console.remote.setVariable ("InputStereo5", "2");
            // Channel 1 is mono and console channel 5 is marked as stereo, which is the mismatch
            // that the LINK warning below depends on.
            console.remote.setInputMapping (1, 5, 128);
            auto& row = f.makeRow (f.channel (1));
            row.createRemoteMappingBox();
            row.refreshRemoteMapping();
            expectEquals (row.remoteMappingBox->getNumItems(), 131, "the short menu");
            expectEquals (row.remoteButton->getButtonText(), juce::String ("5 St  | Kick"));
            // Console numbers are turned into text even where the short menu does not list them:
            // 400 gives "G16", and the unmapped 999 gives "-".
            expectEquals (row.getConsoleChannelText (400), juce::String ("G16"));
            expectEquals (row.getConsoleChannelText (999), juce::String ("-"));

            f.connection.setTechnicianMode (45);
            // The console texts are reached through static functions, so they are shared by the
            // rows and outlive a fixture. Forgetting the checksum makes the next menu read the
            // console's data afresh.
            InstrumentSettings::forgetConsoleChecksum();
            row.createRemoteMappingBox();
            row.refreshRemoteMapping();
            expectEquals (InstrumentSettings::getConsoleChannelTexts().size(), 998);
            // The single 1 in the sum is the item that a channel has when it is both mapped and
            // shown; the test of several rows below checks that a hidden one lacks it.
            expectEquals (row.remoteMappingBox->getNumItems(), 998 + 2 + 1 + 3, "mapped and shown");
            expectEquals (row.linkButton->getComponentID(), juce::String ("ErrorON"), "stereo console on a mono input");
            expect (! row.remoteMappingBox->isItemEnabled (5), "console 5 is taken");

            // Mode 2 leaves the name out of the text and keeps the stereo mark. Mode 1 is set
            // again before the choice below.
            f.connection.setDigiMappingMode (2);
            expectEquals (row.getConsoleChannelText (5), juce::String ("5 St "));
            f.connection.setDigiMappingMode (1);

            // A direct choice takes the whole path before the call returns: the translator's map,
            // the message to the processor and the saved file. Channel 8 has no stereo mark, so
            // the warning is gone after the next refresh.
            row.remoteMappingBox->setSelectedId (8, juce::sendNotificationSync);
            expectEquals (console.remote.getInputMapping (1), 8);
            const auto sent = sentArgs (f.connection, "/Vg/ui/3/ch/1/remoteInput");
            expectEquals ((int) sent.size(), 1);
            if (! sent.empty())
                expect (sent[0][0] == "i8" && sent[0][1] == "T" && sent[0][2] == "T");
            expect (file.getFile().loadFileAsString().contains ("Remote=\"8\""), "saved");
            row.createRemoteMappingBox();
            row.refreshRemoteMapping();
            expectEquals (row.linkButton->getComponentID(), juce::String ("ErrorOFF"));
        }

        beginTest ("a row icon without a file is logged once, however many rows show it");
        {
            EditorFixture f;
            LogCapture log;
            // The name is used nowhere else in these tests, so a line logged for it earlier cannot
            // hide this one. Two rounds over three channels make six rows, and still just one line
            // may be logged.
            for (int n = 1; n <= 3; ++n)
                f.channel (n)->setIcon ("inst_nosuch_row_icon");
            for (int round = 0; round < 2; ++round)
                for (int n = 1; n <= 3; ++n)
                    f.makeRow (f.channel (n));
            expectEquals (log.countContaining ("Icon not found: inst_nosuch_row_icon"), 1);
        }

        beginTest ("rows of one console state: each menu has its own head, and a console change reaches every row");
        {
            EditorFixture f;
            f.connection.setTechnicianMode (45);
            ScopedTranslator console;
            console.remote.setInputMapping (1, 5, 128);
            auto& mapped = f.makeRow (f.channel (1));
            auto& unmapped = f.makeRow (f.channel (2));
            // Three kinds of row share one console state: channel 1 is mapped and shown, 2 is
            // unmapped, and 3 is mapped to 6 but hidden. The visibility is set before the row is
            // made.
            f.channel (3)->setVisible (false);
            auto& hidden = f.makeRow (f.channel (3));
            console.remote.setInputMapping (3, 6, 128);
            InstrumentSettings::forgetConsoleChecksum();

            // The menu is built first and refreshed after it, for one row after the other, so the
            // later rows meet console texts that an earlier row has already brought up to date.
            // Each must still get its own items at the head.
            const auto refreshAll = [&]
            {
                for (auto* row : { &mapped, &unmapped, &hidden })
                {
                    row->createRemoteMappingBox();
                    row->refreshRemoteMapping();
                }
            };
            // Looks the item up by its id, since the items at the head differ between the rows and
            // shift the positions of those after them. An id that is missing gives an empty text.
            const auto textOf = [] (InstrumentSettings& row, int id)
            {
                auto& box = *row.remoteMappingBox;
                return box.getItemText (box.indexOfItemId (id));
            };

            for (int change = 0; change < 2; ++change)
            {
                // The second pass: a new name and a new mapping, as a console sends them.
                if (change == 1)
                {
                    // Both changes go straight into the translator, and the checksum is not
                    // forgotten this time. The rows have to notice the new data themselves in the
                    // next refresh.
                    console.remote.setVariable ("InputName7", "Snare");
                    console.remote.setInputMapping (2, 7, 128);
                }
                refreshAll();
                expectEquals (mapped.remoteMappingBox->getNumItems(), 998 + 2 + 1 + 3, "mapped and shown");
                expectEquals (textOf (mapped, 1004), juce::String ("RIPPLE DOWN ALL"));
                expectEquals (textOf (mapped, 1000), juce::String ("RIPPLE ONLY ON"));
                // One item fewer than the mapped and shown row. The missing one is id 1000, as the
                // next check confirms.
                expectEquals (hidden.remoteMappingBox->getNumItems(), 998 + 2 + 3, "mapped, not shown");
                expect (hidden.remoteMappingBox->indexOfItemId (1000) < 0);
                for (auto* row : { &mapped, &unmapped, &hidden })
                {
                    expectEquals (textOf (*row, 7), row->getConsoleChannelText (7));
                    // Console channels 5 and 6 are greyed in all three rows, including the row
                    // that holds the mapping itself. Channel 7 joins them after the change, while
                    // 8 stays free.
                    expect (! row->remoteMappingBox->isItemEnabled (5) && ! row->remoteMappingBox->isItemEnabled (6));
                    expect (row->remoteMappingBox->isItemEnabled (8));
                    expect (row->remoteMappingBox->isItemEnabled (7) == (change == 0), "console 7 taken after the change");
                }
                expectEquals (mapped.remoteMappingBox->getSelectedId(), 5);
                expectEquals (hidden.remoteMappingBox->getSelectedId(), 6);
            }

            expect (textOf (mapped, 7).endsWith ("| Snare"), textOf (mapped, 7));
            expectEquals (unmapped.remoteMappingBox->getNumItems(), 998 + 2 + 1 + 3, "mapped and shown since the change");
            expectEquals (unmapped.remoteMappingBox->getSelectedId(), 7);
        }

        beginTest ("the orbit display draws the channel's elevation, as the stage does");
        {
            EditorFixture f;
            auto* c = f.channel (1);
            c->setChannelMode (3);
            c->setAzimuth (40.0f);
            c->setElevation (30.0f);
            auto& details = f.openDetails (f.makeRow (c));
            details.updateFromState (true);
            // The first check compares the display with the model, the second with the value that
            // was set. With the first alone, a model and a display that had both lost the
            // elevation would still agree.
            expectWithinAbsoluteError (details.orbitDisplay->elevation, c->getElevation(), 0.01f);
            expectWithinAbsoluteError (details.orbitDisplay->elevation, 30.0f, 0.5f);
            expectEquals (details.orbitDisplay->mode, 3);
        }

        beginTest ("a remote list busy for longer than 2 s: the ripple logs the timeout and changes nothing");
        {
            EditorFixture f;
            ScopedTranslator console;
            console.remote.setInputMapping (1, 10, 128);
            auto& row = f.makeRow (f.channel (1));
            LogCapture log;
            {
                VornaTime::freezeForTesting (false);
                // The hold is longer than the 2 s that the ripple waits for the list, so the wait
                // has to end in a timeout. As before, the clock must run for it and is frozen
                // again afterwards.
                const ForeignWriteHold hold (RemoteDeviceList::getLock(), 4000);
                row.rippleConsoleMapping (-1, true);
                VornaTime::freezeForTesting (true);
            }
            expectEquals (log.countContaining ("CRITICAL: Timeout: "), 1);
            expectEquals (log.countContaining ("InstrumentSettingsMapping"), 1);
            // A ripple from 10 would have given input 2 the number 11. It still reads 999, and no
            // message went out for channel 1, where the ripple would have begun.
            expectEquals (console.remote.getInputMapping (2), 999);
            expectEquals (f.connection.count ("/Vg/ui/3/ch/1/remoteInput"), 0);
        }

        beginTest ("hostile console data: huge and empty names, format 7, channels 0, -1, 999, 5000, a checksum that always changes");
        {
            EditorFixture f;
            f.connection.setTechnicianMode (45);
            ScopedTranslator console;
            console.remote.setVariable ("InputName1", juce::String::repeatedString ("N", 10000));
            console.remote.setVariable ("InputName2", "");
            console.remote.setVariable ("InputStereo3", "7");
            console.remote.setVariable ("InputName3", "Odd");
            // Each pair is an input and a console channel. The first four have valid inputs with
            // unusual console values, the last three have unusual inputs with a valid console
            // channel. After all seven, input 4 reads 999 instead of 5000 and just one input
            // counts as mapped.
            for (auto c : { std::pair<int, int> { 1, 0 }, { 2, -1 }, { 3, 999 }, { 4, 5000 }, { 1030, 3 }, { -4, 3 },
                            { 5000, 3 } })
                console.remote.setInputMapping (c.first, c.second, 2000);
            expectEquals (console.remote.getInputMapping (4), 999);
            expectEquals (console.remote.getInputMapping (5000), 999, "beyond the map: nothing stored");
            expectEquals (console.remote.countMappedInputs(), 1);
            // Input 1500 lies past the highest console number, 998, so its row goes through the
            // menus and ripples with a number far outside the usual range.
            auto* far = f.addChannel ("Far", 1500);
            far->setVisible (true);
            auto& row = f.makeRow (f.channel (1));
            auto& farRow = f.makeRow (far);
            for (int i = 0; i < 5; ++i)
            {
                // A new value in each round changes the data of the console, so no round can rely
                // on texts built in the one before. Building the menu twice per row also covers a
                // rebuild straight after an update.
                console.remote.setVariable ("Counter", juce::String (i));
                for (auto* r : { &row, &farRow })
                {
                    r->createRemoteMappingBox();
                    r->updateFromState (true);
                    r->createRemoteMappingBox();
                    r->refreshRemoteMapping();
                }
            }
            // The texts start at index 0 for console channel 1, so index 2 is channel 3. The
            // unknown format 7 adds no mark, where format 2 gives "St", and the name of 10000
            // letters is kept whole.
            expectEquals (InstrumentSettings::getConsoleChannelTexts()[2], juce::String ("3 | Odd"));
            expect (InstrumentSettings::getConsoleChannelTexts()[0].length() > 10000);
            expectEquals (row.remoteButton->getButtonText(), juce::String ("-"));
            farRow.rippleConsoleMapping (-1, true);
            farRow.rippleConsoleMapping (999, true);
            // A start of 5000 is beyond the console range and leaves input 1 unmapped, as a start
            // of 999 would.
            row.rippleConsoleMapping (5000, true);
            expect (console.remote.getInputMapping (1) == 999);
        }
    }
};

// The constructor of juce::UnitTest enters the object into the global list of tests, so this
// instance is what makes the runner find the class.
static InstrumentSettingsBehaviourTests instrumentSettingsBehaviourTests;
