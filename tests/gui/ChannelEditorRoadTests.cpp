// The channel editor against the application's window on its in-process offline editor:
// the confirmations of LINK and INPUT, an independent python3-liblo client of mix 1
// receiving what the editor's actions relay, with the values the row shows, and another one
// whose rename of a channel the CHANNELS row shows at its next refresh.

#include "ChannelEditorTestSupport.h"
#include "RoadTestSupport.h"
#include "gui/config/RoutingLayout.h"
#include "gui/config/UserMenu.h"
#include "gui/presets/PresetScreen.h"

namespace
{
    // A value of the engine's mix 1 channel; the fallback when it cannot be read.
    template <typename Value, typename Read>
    Value readEngineChannel (int number, Value fallback, Read read)
    {
        return readEngineMix ([&] (RscUser& user)
        {
            auto* channel = user.getChannelSettingsList().getChannelByNumber (number);
            return channel != nullptr ? read (*channel) : fallback;
        });
    }

    int engineLink (int number)
    {
        return readEngineChannel (number, 0, [] (RscUsersChannelSettings& c) { return c.getLinkedStereoChannel(); });
    }

    juce::String engineName (int number)
    {
        return readEngineChannel (number, juce::String(), [] (RscUsersChannelSettings& c) { return c.getChannelName(); });
    }

    juce::String engineColour (int number)
    {
        return readEngineChannel (number, juce::String(), [] (RscUsersChannelSettings& c) { return c.getColour(); });
    }

    InstrumentSettings* findChannelRow (RoutingLayout& page, int number)
    {
        for (int i = 0; i < page.getNumChannelRows(); ++i)
            if (auto* row = page.getChannelRow (i))
                if (auto* channel = row->getChannelSettings(); channel != nullptr && channel->getInputChannel() == number)
                    return row;
        return nullptr;
    }

    int mixGroups (RoutingLayout& page)
    {
        auto* user = page.getUser();
        return user != nullptr ? user->getGroupCount() : 0;
    }

    // The relayed messages of one address as "address args..." lines.
    juce::StringArray relayedLines (const juce::var& result)
    {
        juce::StringArray lines;
        if (auto* relayed = result["relayed"].getArray())
            for (auto& entry : *relayed)
            {
                juce::String line = entry[0].toString();
                if (auto* args = entry[1].getArray())
                    for (auto& a : *args)
                        line << " " << a.toString();
                lines.add (line);
            }
        return lines;
    }
}

class ChannelEditorRoadTests : public juce::UnitTest
{
public:
    ChannelEditorRoadTests() : juce::UnitTest ("Channel editor road", "gui") {}

    void runTest() override
    {
        beginTest ("on the offline editor: the LINK and INPUT confirmations, and the other client of the mix hears the row's changes");
        {
            RoadApplication road;
            if (! road.open (*this, [&] { return road.holdsMix(); }, "the window follows the offline editor"))
                return;

            auto* main = road.main;
            auto& log = road.log;
            auto& connection = main->getConnection();
            // The listener stays until it has heard what the row's changes relay.
            const juce::StringArray wantedRelays { "/Vg/ui/1/ch/3/name/Relayed Kick In", "/Vg/ui/1/ch/3/hide/Relayed 20",
                                                   "/Vg/ui/1/ch/3/stereo/Relayed 4", "/Vg/ui/1/ch/3/inputFilter/0/Relayed 0" };
            RoadPeer listener;
            const auto joined = road.file ("joined");
            juce::StringArray listenerArguments { "9351", "9110", "120", "/Vg/ui/1/ch/", "pyER", joined.getFullPathName() };
            listenerArguments.addArray (wantedRelays);
            expect (listener.start ("relay_listener.py", listenerArguments));
            expect (RoadPeer::isClientOfEngine ("pyER", generousWaitMs), "the peer is a client of the engine");
            expect (waitUntil ([&] { return joined.existsAsFile() || ! listener.process.isRunning(); }) && joined.existsAsFile(),
                    "the peer switched to mix 1");
            // The other client that renames a channel joins now and sends only at the end.
            RoadPeer renamer;
            const auto goFile = road.file ("rename");
            expect (renamer.start ("channel_editor_peer.py", { "9344", "9110", "5", "Peer Bass", "ff3366cc",
                                                               goFile.getFullPathName(), "120" }));
            expect (RoadPeer::isClientOfEngine ("pyCE", generousWaitMs), "the renaming peer is a client of the engine");

            // A row of the window's connection for mix 1, inputs 3 and 4 in the list.
            RscUser mix ("Mix 1");
            mix.setOutputChannels (1, 2);
            for (int n = 3; n <= 4; ++n)
                mix.addChannel ("Ch " + juce::String (n), n)->setVisible (true);
            for (int n = 3; n <= 4; ++n)
                mix.getChannelSettingsList().getChannelByNumber (n)->setIndex (n - 3);
            mix.getChannelSettingsList().sortByIndex();
            ChannelRowLayout layout;
            layout.update (1200, 40, 38, 40, 2);
            InstrumentSettings row (&mix, mix.getChannelSettingsList().getChannelByNumber (3), &connection, 0,
                                    &mix.getChannelSettingsList(), 1160, 40);
            row.setColumnLayout (&layout);
            main->addAndMakeVisible (row);
            row.setBounds (0, 100, 1160, 40);
            row.toFront (false);

            row.nameLabel->setText ("Kick In", juce::dontSendNotification);
            row.labelTextChanged (row.nameLabel.get());
            click (row, *row.hideButton);

            // The offline editor's firmware: the next channel becomes the partner.
            connection.setUnitVersion (5, 6, 0);
            connection.setTechnicianMode (40);
            log.clear();
            click (row, *row.linkButton);
            expectEquals (log.countContaining ("Input channel 3: stereo link enabled for ALL mixes."), 1);
            expectEquals (mix.getChannelSettingsList().getChannelByNumber (3)->getLinkedStereoChannel(), 4);

            row.inputEqBox->setSelectedId (18, juce::sendNotificationSync);

            // The sender lets a newer message to the same address replace a queued one: the
            // link must reach the engine before the unlink is sent.
            expect (waitUntil ([] { return engineLink (3) == 4; }), "the engine links channel 3 to 4");
            // The engine's relay of it to the other client is replaced in the engine's queue by
            // a newer one to the same address too: the unlink waits until the peer has heard it.
            const auto heard = road.file ("joined.heard");
            const bool linkHeard = waitUntil ([&] { return heard.loadFileAsString().contains ("/Vg/ui/1/ch/3/stereo/Relayed 4"); });
            expect (linkHeard, "the peer hears the link: " + heard.loadFileAsString());

            // Unlinked again, the INPUT swap with a snapshot in the show.
            click (row, *row.linkButton);
            juce::PropertySet snapshot;
            snapshot.setValue ("Name", "Verse");
            connection.setSnapshotEntry (0, 1, snapshot);
            row.updateFromState (true);
            expect (row.inputBox->isEnabled(), "INPUT is enabled in the offline editor");
            log.clear();
            row.inputBox->setSelectedId (4, juce::sendNotificationSync);
            expectEquals (log.countContaining ("Input channels 3 and 4 have been swapped in ALL mixes."), 1);
            expectEquals (log.countContaining ("WARNING:Input channel swap in combination with VORNA snapshots might cause problems."), 1);

            main->removeChildComponent (&row);

            // The CHANNELS page of the window's mix (the CONFIG screen that holds it in the
            // window is not built yet), registered as the window's list page.
            auto* windowMix = main->getUser();
            expect (windowMix != nullptr, "the window holds its mix");
            if (windowMix == nullptr)
                return;
            RoutingLayout page (windowMix, &connection);
            main->addAndMakeVisible (page);
            page.setBounds (0, 0, 1200, 600);
            page.toFront (false);
            main->setChannelListPage (&page);

            page.updateFromState (true);
            auto* shown = findChannelRow (page, 5);
            expect (shown != nullptr, "a CHANNELS row for channel 5");

            expect (listener.finish(), listener.output);
            expect ((bool) listener.result["switched"], listener.output);
            const auto relayed = relayedLines (listener.result).joinIntoString ("\n");
            for (auto& wanted : wantedRelays)
                expect (relayed.contains (wanted), "the peer receives " + wanted + ":\n" + relayed);

            // Another client of the mix renames and colours channel 5, which the window has not
            // touched: the engine takes both, the window's mix follows, and the page's next
            // refresh shows them in the row.
            goFile.create();
            expect (renamer.finish(), renamer.output);
            expect ((bool) renamer.result["switched"] && (bool) renamer.result["sent"], renamer.output);
            expect (waitUntil ([] { return engineName (5) == "Peer Bass" && engineColour (5) == "ff3366cc"; }),
                    "the engine takes the other client's name and colour: " + engineName (5) + " " + engineColour (5));
            const auto follows = [&]
            {
                auto* c = windowMix->getChannelSettingsList().getChannelByNumber (5);
                return c != nullptr && c->getChannelName() == "Peer Bass" && c->getColour() == "ff3366cc";
            };
            // The window takes another client's change with a state of its mix, which it asks
            // for by itself every 30 s: asked for at once here.
            main->requestUserInfoUpdate();
            expect (waitUntil (follows), "the window's mix follows the other client's rename");
            page.updateFromState (true);
            shown = findChannelRow (page, 5);
            expect (shown != nullptr, "a CHANNELS row for channel 5 after the refresh");
            if (shown != nullptr)
                expectEquals (shown->nameLabel->getText(), juce::String ("Peer Bass"));

            // The orbit display of a row's details view jumps to the window's stage and closes the view.
            if (shown != nullptr)
            {
                shown->openDetailsView();
                expect (shown->getDetailsView() != nullptr);
                if (auto* details = shown->getDetailsView())
                {
                    main->setCurrentScreen (3);
                    click (*details, *details->orbitDisplay);
                    expectEquals (main->getCurrentScreen(), 2, "the stage is shown");
                    expect (waitUntil ([&] { return shown->getDetailsView() == nullptr; }), "the details view is closed");
                }
            }

            // The page's group buttons refresh the page once their handler has returned: the
            // refresh rebuilds every row, the clicked one included.
            page.updateFromState (true);
            expect (page.getNumGroupRows() > 0);
            const int groups = mixGroups (page);
            if (auto* group = page.getGroupRow (page.getNumGroupRows() - 1))
            {
                click (*group, *group->foldGroupButton);
                auto* last = page.getGroupRow (page.getNumGroupRows() - 1);
                click (*last, *last->addGroupButton);
                expect (waitUntil ([&] { return page.getNumGroupRows() == groups + 1; }),
                        "the page shows the added group");
            }

            // MOVE GROUP down on the first group: the page's first group row shows the second
            // group's name once the page has refreshed.
            if (auto* group = page.getGroupRow (0); group != nullptr && windowMix->getGroupCount() >= 2)
            {
                const auto second = windowMix->getGroupName (1);
                expect (second != windowMix->getGroupName (0), "two groups of different names");
                click (*group, *group->moveGroupDownButton);
                expectEquals (windowMix->getGroupName (0), second);
                expect (waitUntil ([&]
                        {
                            auto* first = page.getGroupRow (0);
                            return first != nullptr && first->nameLabel->getText() == second;
                        }), "the page shows the moved group second, " + second + " first");
            }

            // DELETE GROUP on the last group row: the page shows one group less.
            if (auto* last = page.getGroupRow (page.getNumGroupRows() - 1))
            {
                const int before = page.getNumGroupRows();
                click (*last, *last->removeGroupButton);
                expect (waitUntil ([&] { return page.getNumGroupRows() == before - 1; }),
                        "the page shows the removed group gone");
            }

            main->setChannelListPage (nullptr);
            main->removeChildComponent (&page);

            // The engine keeps its state for the next application of the run: the built-in
            // default show puts back the names, the swapped inputs and the groups.
            main->setCurrentScreen (MainVORNAappComponent::configScreen);
            main->getUserMenu().setVisible (true);
            main->getUserMenu().showPage (UserMenu::presetPage);
            auto* presets = main->getUserMenu().getPresetPage();
            expect (presets != nullptr, "the preset page");
            if (presets != nullptr)
            {
                presets->loadPreset ("default", {}, false);
                expect (waitUntil ([] { return engineName (3) != "Kick In" && engineName (4) != "Kick In"; }),
                        "the default show is back");
            }
        }
    }
};

static ChannelEditorRoadTests channelEditorRoadTests;
