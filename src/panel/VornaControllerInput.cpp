// The front panel's key and encoder handling: one "/Vq/Vz" message at a time, on the
// message thread, with the element list held.

#include "VornaController.h"

#include "ControllerColourTest.h"
#include "ControllerTextWithChannelSettings.h"
#include "messaging/AppSettings.h"
#include "messaging/OscAddresses.h"
#include "messaging/VornaLog.h"
#include "model/RscUser.h"

namespace
{
    // n of "/Vq/Vz/rotaryRot/n/Down": the number after the last "/" once the last part is cut.
    int encoderNumber (const juce::String& address)
    {
        // Cuts in two steps: "/Vq/Vz/rotaryPush/3/Down" becomes "/Vq/Vz/rotaryPush/3", and the
        // text after its last "/" gives 3. A part that does not start with a number gives 0, which
        // the callers turn into index -1, so they must test the element they get for null.
        const auto cut = address.upToLastOccurrenceOf ("/", false, false);
        return cut.fromLastOccurrenceOf ("/", false, false).getIntValue();
    }

    // An int counts as true from 1 on, a bool as itself, anything else as false.
    bool readFlag (const oscpkt::Message& message)
    {
        // The reader walks over the arguments on its own, so the message stays complete for later
        // readers. The type is tested before each pop because a pop of the wrong type fails.
        auto reader = message.arg();
        if (reader.nbArgRemaining() == 0)
            return false;

        if (reader.isInt32())
        {
            std::int32_t v = 0;
            reader.popInt32 (v);
            return v >= 1;
        }

        if (reader.isBool())
        {
            bool v = false;
            reader.popBool (v);
            return v;
        }

        return false;
    }

    // The first argument when it is an int, else 0.
    int readInt (const oscpkt::Message& message)
    {
        // A float argument is not converted: it gives 0 like a missing one, so an encoder turn
        // sent as a float would rotate by 0.
        auto reader = message.arg();
        std::int32_t v = 0;
        if (reader.nbArgRemaining() > 0 && reader.isInt32())
            reader.popInt32 (v);
        return v;
    }
}

// Handles a message in two stages under one lock. The first deals with encoders or passes the
// message to handleButton; the second, the chain at the end, runs for every message and changes
// screens and push modes. The second stage therefore sees currentScreen and pushMode as the first
// one left them.
void VornaController::handleInput (const oscpkt::Message& message)
{
    namespace A = OscAddresses;
    const auto address = juce::String::fromUTF8 (message.addressPattern().c_str());
    const int hash = OscAddress::hashOf (address);
    const OscAddress received (address);

    const juce::GenericScopedLock<RscCriticalSection> sl (elementLock);

    if (address.startsWith ("/Vq/Vz/rotaryRot"))
    {
        float delta = (float) readInt (message);
        if (auto* e = elements[encoderNumber (address) - 1])
            e->rotate (delta);
    }
    else if (address.startsWith ("/Vq/Vz/rotaryPush"))
    {
        const int slot = encoderNumber (address) - 1;

        if (address.endsWith ("/Down"))
        {
            if (auto* e = elements[slot])
            {
                e->pushDown (pushMode);

                // In push mode 3, a press on a screen below 20 selects the channel bound to the
                // pressed element and opens screen 17. An element that carries no channel sets
                // selectedChannel to null, and the screen still opens.
                if (pushMode == 3 && currentScreen < 20)
                {
                    auto* withChannel = dynamic_cast<ControllerTextWithChannelSettings*> (elements[slot]);
                    selectedChannel = withChannel != nullptr ? withChannel->getChannel() : nullptr;
                    switchScreen (17);
                }
            }

            // Looks the slot up again instead of reusing the earlier pointer, because switchScreen
            // (17) may have run in between and the slot may hold another element by now.
            if (auto* e = elements[slot])
                e->renderDisplay (false);
        }
        else if (address.endsWith ("/Up"))
        {
            if (auto* e = elements[slot])
                e->pushUp (pushMode);
        }
    }
    else
    {
        handleButton (received, hash, message);
    }

    // Screen 24 comes first, so while it is shown the buttons below lose their usual meaning and
    // only serve the test.
    if (currentScreen == 24)
        handleTestScreenButton (hash, address);
    else if (hash == A::panelGroupsDown.getHash() && readPanelSetting ("PvrxGroupAvailable", true))
    {
        switchScreen (0);
        // A selectedGroup of -1 means that no group is selected. With group 2 selected and no
        // lock, the button drops the selection and sets push mode 3; with the lock on, group 2
        // stays selected.
        if (selectedGroup >= 0 && ! readPanelSetting ("PvrxGroupLock", false))
        {
            pushMode = 3;
            selectedGroup = -1;
        }
    }
    else if (hash == A::panelMuteDown.getHash() && isMuteSoloAvailable())
    {
        // The mode is stored twice because pushMode also takes the values 3 and 0 during
        // configuration, while lastMuteSoloMode keeps the last choice between mute (2) and solo
        // (1).
        pushMode = lastMuteSoloMode = 2;
    }
    else if (hash == A::panelSoloDown.getHash() && isMuteSoloAvailable())
    {
        pushMode = lastMuteSoloMode = 1;
    }
    else if (hash == A::panelAmbDown.getHash())
    {
        if (readPanelSetting ("PvrxAmbAuxCtrl", true) || readPanelSetting ("PvrxSaveLoad", true))
            switchScreen (19);
    }
    else if (! readPanelSetting ("PvrxGroupLock", false))
    {
        // The bank buttons work only while the group lock is off, because this whole branch
        // depends on that setting.
        if (hash == A::panelCh1to8Down.getHash())
            switchScreen (1);
        else if (hash == A::panelCh9to16Down.getHash())
            switchScreen (2);
        else if (hash == A::panelCh17to24Down.getHash())
            switchScreen (3);
    }
}

// Compares the hash with one known address after another and runs the first branch that fits; an
// unknown address does nothing. The caller already holds elementLock, which also covers the loop
// over the elements for the screenshot.
void VornaController::handleButton (const OscAddress& received, int hash, const oscpkt::Message& message)
{
    namespace A = OscAddresses;
    juce::ignoreUnused (received);

    if (hash == A::panelDisplayDim.getHash() || hash == A::panelDisplayDark.getHash())
    {
        const bool flag = readFlag (message);

        if (hash == A::panelDisplayDark.getHash())
        {
            // Adding and removing use the same text and type, so the removal describes the overlay
            // exactly as it was added.
            OverlayMessage dark;
            dark.text = "DARK";
            dark.type = OverlayMessage::darkType;

            if (flag)
                addOverlayText (dark.text, dark.type);
            else
                removeOverlaysLike (dark);
        }
        else
        {
            // Dimming is only stored as a setting here; this method does not touch an LED for it.
            getAppSettings()->setValue (PanelLeds::dimSetting, flag);
        }
    }
    else if (hash == A::panelOverlayMessage.getHash())
    {
        addOverlayMessage (message);
    }
    else if (hash == A::panelRemoveOverlayMessage.getHash())
    {
        removeOverlayMessage (message);
    }
    else if (hash == A::panelConfigDown.getHash())
    {
        // The order of these tests matters. Screen 17 is opened in push mode 3, so it must be
        // tested before pushMode == 3; otherwise the button would only restore the mute or solo
        // mode and not go back to the mix bank. On screens 1 to 16 the button toggles: one press
        // sets mode 3, the next one restores the former mode.
        if (currentScreen == 20)
        {
            restoreMuteSoloMode();
            restoreLastActiveMixBank();
        }
        else if (currentScreen > 20)
        {
            switchScreen (20);
        }
        else if (currentScreen == 17)
        {
            pushMode = 3;
            restoreLastActiveMixBank();
        }
        else if (pushMode == 3)
        {
            restoreMuteSoloMode();
        }
        else if (currentScreen == 18 || currentScreen == 19)
        {
        }
        else if (currentScreen >= 1 && currentScreen <= 16)
        {
            if (readPanelSetting ("PvrxChannelConfigAvailable", true))
                pushMode = 3;
        }
        else if (currentScreen == 0 && ! readPanelSetting ("PvrxGroupLock", false))
        {
            pushMode = 3;
        }
    }
    else if (hash == A::panelSoloLongDown.getHash())
    {
        // The value 2 blocks clearing all solos; a missing setting counts as 0 and allows it.
        if (getAppSettings()->getIntValue ("ExclusiveSolo", 0) != 2)
        {
            if (auto* user = getUser())
            {
                // The model is cleared first, because the messages are made from its state
                // afterwards. The unit's user and the local user are handled separately, so either
                // may be missing.
                user->clearAllSolo();
                sendMessagesToUnit (user->makeSoloMessages());
            }
            if (auto* local = localUser.get())
            {
                local->clearAllSolo();
                sendUserMessagesToLocal (local->makeSoloMessages());
            }
        }
    }
    else if (hash == A::panelMuteLongDown.getHash())
    {
        if (auto* user = getUser())
        {
            // Same order as for solo: change the model, then build the messages from it. No
            // setting blocks this one.
            user->unmuteAllChannels();
            sendMessagesToUnit (user->makeMuteMessages());
        }
        if (auto* local = localUser.get())
        {
            local->unmuteAllChannels();
            sendUserMessagesToLocal (local->makeMuteMessages());
        }
    }
    else if (hash == A::panelGroupsLongDown.getHash())
    {
        switchScreen (0);
        getAppSettings()->setValue ("PvrxGroupLock", juce::String());
    }
    else if (hash == A::panelAmbLongDown.getHash())
    {
        // Sets the flag that the long Config press tests before it opens screen 20. It takes
        // effect only on screen 19 or without a connection.
        if (currentScreen == 19 || ! isConnectedNow())
        {
            juce::Logger::writeToLog (" Activating: PvrxLocalConfigMenuAvailable");
            getAppSettings()->setValue ("PvrxLocalConfigMenuAvailable", true);
        }
    }
    else if (hash == A::panelConfigLongDown.getHash())
    {
        if (readPanelSetting ("PvrxLocalConfigMenuAvailable", true))
        {
            switchScreen (20);
            pushMode = 0;
        }
    }
    else if (hash == A::panelScreenshot.getHash())
    {
        for (auto* e : elements)
            e->saveDisplayPng();
    }
    else if (hash == A::panelGroupSpill.getHash())
    {
        if (readPanelSetting ("PvrxGroupAvailable", true) && ! readPanelSetting ("PvrxGroupLock", false))
        {
            // The screen changes only on the step from no group to a group: from -1 to 2 opens
            // bank 1, from 2 to 5 stays on the current screen, and a negative number just ends the
            // selection.
            const int before = selectedGroup;
            selectedGroup = readInt (message);
            if (before < 0 && selectedGroup >= 0)
                switchScreen (1);
        }
    }
}

// Lets someone check each control by using it: a button turns off its own LED, and an encoder
// press marks its display as done.
void VornaController::handleTestScreenButton (int hash, const juce::String& address)
{
    namespace A = OscAddresses;
    // These are the same seven LEDs that the builder of screen 24 sets blinking. A button added to
    // one list needs its entry in the other, or its LED could not be switched off here.
    const std::pair<const OscAddress*, int> ownLeds[] = {
        { &A::panelCh1to8Down, ch1to8Led }, { &A::panelCh9to16Down, ch9to16Led }, { &A::panelCh17to24Down, ch17to24Led },
        { &A::panelGroupsDown, groupsLed }, { &A::panelAmbDown, ambLed },         { &A::panelMuteDown, muteLed },
        { &A::panelSoloDown, soloLed }
    };

    for (auto& [button, led] : ownLeds)
    {
        if (hash == button->getHash())
        {
            getButtonLed (led).turnOff();
            return;
        }
    }

    if (hash == A::panelConfigDown.getHash())
    {
        switchScreen (0);
        int testMode = 2;
        if (auto* e = elements[1])
            e->pushDown (testMode);
        return;
    }

    if (address.startsWith ("/Vq/Vz/rotaryPush") && address.endsWith ("/Down"))
    {
        if (auto* e = elements[encoderNumber (address) - 1])
        {
            e->setInverted (true);
            // Only test elements get the final text. Marking them dirty makes the next refreshSlot
            // pass draw it.
            if (auto* test = dynamic_cast<ControllerColourTest*> (e))
            {
                test->setTitle ("DONE.");
                test->setBlinking (false);
                test->setDirty (true);
            }
        }
    }
}

void VornaController::sendUserMessagesToLocal (const std::vector<oscpkt::Message>& messages)
{
    // Sends to the loopback address, so the messages stay on this machine. Without a sender they
    // are dropped.
    if (auto* s = getSender())
        s->sendToMany (juce::IPAddress ("127.0.0.1"), PanelLeds::serverPort, messages, false, false, 0);
}
