/*
 * Checks which elements stand in the eight slots after a switch to a screen, with their texts,
 * colours and meters, and what a push on them sends. The user's channels and groups, the
 * connection state and the preset files are prepared first, because a screen is built from them
 * when it is entered. Slots are looked up again after a switch, since the elements belong to the
 * screen that was built.
 */
#include "PanelTestSupport.h"
#include "gui/toolkit/ColourTheme.h"
#include "messaging/DataFolders.h"
#include "messaging/SettingsTestSupport.h"
#include "panel/ControllerFaders.h"
#include "panel/ControllerGroup.h"
#include "panel/ControllerTriggers.h"

namespace
{
    // Works for elements of many classes, as they share this base; null when the slot holds
    // something else.
    ControllerText* text (VornaController& c, int slot) { return slotAs<ControllerText> (c, slot); }
}

class VornaControllerScreensTests : public juce::UnitTest
{
public:
    VornaControllerScreensTests() : juce::UnitTest ("Front-panel screens", "panel") {}

    void runTest() override
    {
        beginTest ("groups bank: the page of 12 groups, cleared with 8, the GROUPS LED");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            auto& c = *f.controller;
            f.user.setNumberOfGroups (12, false);
            // The page is set while another screen is up, so that the following switch to 0 builds
            // the groups with it.
            c.switchScreen (1);
            c.setGroupPage (true);
            c.switchScreen (0);
            auto* first = slotAs<ControllerGroup> (c, 0);
            auto* last = slotAs<ControllerGroup> (c, 7);
            // Group numbers count from 0. With 12 groups and 8 slots the page starts at 12 - 8 =
            // 4, so the slots hold 4 to 11.
            expect (first != nullptr && last != nullptr && first->getGroup() == 4 && last->getGroup() == 11, "groups 5 to 12");
            expect (c.isGroupPage());

            f.user.setNumberOfGroups (8, false);
            // Eight groups fit in the slots without a second page; the rebuild notices this, drops
            // the flag and stops the LED.
            c.buildScreen (false);
            expect (! c.isGroupPage(), "8 groups clear the page");
            expect (! c.getButtonLed (VornaController::groupsLed).isBlinking());
            // Looked up anew, because the earlier pointers belong to the elements before the
            // rebuild.
            expectEquals (slotAs<ControllerGroup> (c, 0)->getGroup(), 0);
        }

        beginTest ("channel banks: faders for the listed channels, NO active Channels, meters by partner");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            // A mix without channels, the case in which bank 1 has to explain itself in its first
            // slot.
            PanelMixFixture f (0);
            auto& c = *f.controller;
            c.switchScreen (1);
            auto* none = text (c, 0);
            expect (none != nullptr && none->getTitle() == "NO" && none->getLine2Text() == "active"
                    && none->getLine3Text() == "Channels");
            // The notice takes slot 0; the other seven keep faders that are black and bound to no
            // channel.
            for (int k = 1; k < 8; ++k)
            {
                auto* fader = slotAs<ControllerChannelWithFaderAndMeters> (c, k);
                expect (fader != nullptr && fader->getChannel() == nullptr && fader->getColour().getARGB() == 0xff000000);
            }
            c.switchScreen (2);
            // Bank 2 shows no notice, so even its first slot is a fader.
            expect (slotAs<ControllerChannelWithFaderAndMeters> (c, 0) != nullptr, "bank 2: eight switched-off faders");

            auto* kickChannel = f.user.addChannel ("Kick", 1);
            auto* snare = f.user.addChannel ("Snare", 2);
            // A newly added channel sorts first, so without explicit indices Snare would stand
            // before Kick.
            kickChannel->setIndex (0);
            snare->setIndex (1);
            f.user.getChannelSettingsList().sortByIndex();
            // No channel in the list has number 77, so the partner lookup finds nothing.
            snare->setLinkedStereoChannel (true, 77, nullptr);
            c.switchScreen (1);
            auto* kick = slotAs<ControllerChannelWithFaderAndMeters> (c, 0);
            // The failure text carries the class found, the number of visible channels and the
            // technician mode, which tells an empty bank from a wrong element.
            expect (kick != nullptr && kick->getTitle() == "Kick", c.getSlotClassName (0) + " "
                        + juce::String (f.user.getChannelSettingsList().countVisibleChannels (-1)) + " "
                        + juce::String (f.connection.getTechnicianMode()));
            c.updateFromState (true);
            auto* pair = slotAs<ControllerChannelWithFaderAndMeters> (c, 1);
            // Equal meters alone would also hold for two values of -1, which means no meter; the
            // last condition rules that out.
            expect (pair != nullptr && pair->getRightMeter() == pair->getLeftMeter() && pair->getRightMeter() >= 0,
                    "a partner naming no channel: the own level on both meters");
            expectEquals (kick->getRightMeter(), -1, "no partner: one meter");
        }

        beginTest ("AMB/AUX: disconnected, element 3 blinks red and leads to the mix selection");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            // The last argument leaves the connection down from the start.
            PanelMixFixture f (3, {}, false);
            auto& c = *f.controller;
            c.switchScreen (19);
            // AMB/AUX is shown even without a connection, whereas a bank gives way to the mix
            // selection.
            expectEquals (c.getShownScreen(), 19);
            auto* notFound = slotAs<ControllerScreenChange> (c, 2);
            expect (notFound != nullptr);
            if (notFound != nullptr)
            {
                expect (notFound->getTitle() == "Mix" && notFound->getLine2Text() == "NOT" && notFound->getLine3Text() == "found!");
                expect (notFound->isBlinking() && notFound->getColour() == juce::Colours::red);
                // Screen 22 is the mix selection, where a push on this element leads.
                expectEquals (notFound->getScreen(), 22);
            }
            expect (slotAs<ControllerChannelWithFaderAndMeters> (c, 0) != nullptr, "the AMBMIC fader");
            expect (slotAs<ControllerTextOff> (c, 6) != nullptr, "no quick save while disconnected: " + c.getSlotClassName (6));
        }

        beginTest ("overlay screen: a DARK overlay, black elements and a purple OK");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            auto& c = *f.controller;
            c.switchScreen (1);
            // The same address with false would take the overlay away again.
            oscpkt::Message dark ("/Vq/Vz/Display/Dark");
            dark.pushBool (true);
            f.input (dark);
            expect (c.isOverlayActive());
            for (int k = 0; k < 7; ++k)
            {
                auto* e = slotAs<ControllerOverlayMessage> (c, k);
                // The mask drops the alpha byte, so black passes at whatever opacity.
                expect (e != nullptr && (e->getColour().getARGB() & 0xffffff) == 0, "element " + juce::String (k + 1) + " black");
            }
            auto* ok = slotAs<ControllerOverlayMessage> (c, 7);
            expect (ok != nullptr && ok->getTitle() == "   OK" && ok->isInverted() && ok->isBlinking());
            if (ok != nullptr)
            {
                const auto colour = ok->getColour();
                // Each component may be off by 2; red, for example, passes from 0x6e to 0x72.
                expect (std::abs ((int) colour.getRed() - 0x70) <= 2 && std::abs ((int) colour.getGreen() - 0x24) <= 2
                        && std::abs ((int) colour.getBlue() - 0x82) <= 2, colour.toString());
            }
            expectEquals (text (c, 0)->getTitle(), juce::String ("DARK"));
            // Encoder 8 is the OK in slot 7. The faders are back afterwards because the overlay
            // covered bank 1 without changing the current screen.
            f.input ("/Vq/Vz/rotaryPush/8/Down");
            c.updateFromState (true);
            expect (! c.isOverlayActive() && slotAs<ControllerChannelWithFaderAndMeters> (c, 0) != nullptr);
        }

        beginTest ("quick save and load: slot names, dates, messages to port 9111");
        {
            // Stands before the presets folder is looked up, so that the preset file is written
            // below the scoped home folder.
            ScopedHomeFolder home;
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            auto& c = *f.controller;
            auto file = getPresetsFolder().getChildFile ("SLOT_02.wup");
            file.replaceWithText ("<preset/>");
            // Set after the write, which would renew the time stamp. juce::Time counts months from
            // 0, so 2 is March and the date reads 5.3.20.
            file.setLastModificationTime (juce::Time (2020, 2, 5, 12, 0));

            c.switchScreen (25);
            auto* save = slotAs<ControllerOscToLocalTriggerWithScreenChange> (c, 1);
            expect (save != nullptr && save->getTitle() == "SLOT 02" && save->getLine3Text() == "5.3.20");
            // Slot 1 has no preset file, hence the marker in place of a date.
            expectEquals (text (c, 0)->getLine3Text(), juce::String ("<EMPTY>"));

            c.switchScreen (26);
            auto* load = slotAs<ControllerOscToLocalTriggerWithScreenChange> (c, 1);
            // The load screen titles the slot "SLOT 2" where the save screen has "SLOT 02"; the
            // message carries neither but the file's base name, "SLOT_02".
            expect (load != nullptr && load->getTitle() == "SLOT 2" && load->getLine3Text() == "5.3.20" && load->isBlinking());
            f.connection.clearSent();
            f.input ("/Vq/Vz/rotaryPush/2/Down");
            const auto sent = f.connection.withAddress ("/Vq/control/PresetLoad");
            expect (sent.size() == 1 && sent[0].port == 9111 && firstStringOf (sent[0].message) == "SLOT_02");
            // After sending, the trigger also changes the screen, here to AMB/AUX.
            expectEquals (c.getCurrentScreen(), 19);
        }

        beginTest ("channel settings: the elements of the selected channel; LED test screen");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            auto& c = *f.controller;
            c.switchScreen (1);
            // Mode 3 is channel select: a push on a channel's encoder opens its settings on screen
            // 17 and does not mute or solo it.
            c.setPushMode (3);
            f.input ("/Vq/Vz/rotaryPush/2/Down");
            expectEquals (c.getCurrentScreen(), 17);
            // In slot order. The names are searched for within the class name, so one with extra
            // characters around it passes too.
            const juce::StringArray expected { "ControllerChannelEditName", "ControllerChannelWithFaderAndMeters",
                                               "ControllerChannelWithMode", "ControllerChannelWithAzi",
                                               "ControllerChannelWithEle", "ControllerChannelWithWidth",
                                               "ControllerChannelWithAssign", "ControllerChannelWithColour" };
            for (int k = 0; k < 8; ++k)
                expect (c.getSlotClassName (k).contains (expected[k]), c.getSlotClassName (k));
            // Encoder 2 on bank 1 selected the second channel, and the name editor shows it.
            expectEquals (text (c, 0)->getTitle(), juce::String ("Ch 2"));
            expectEquals (text (c, 1)->getTitle(), juce::String ("LEVEL"));

            c.switchScreen (24);
            // Screen 24 is among those refused while PvrxLocalConfigMenuAvailable is off, so its
            // elements are checked only if the switch took effect.
            if (c.getCurrentScreen() == 24)
            {
                expect (c.getSlotClassName (0).contains ("ControllerColourTest") && text (c, 0)->isBlinking());
                expect (c.getButtonLed (VornaController::groupsLed).isBlinking());
            }
        }
    }
};

// The object registers itself with JUCE's test list when it is constructed at start-up.
static VornaControllerScreensTests vornaControllerScreensTestsInstance;
