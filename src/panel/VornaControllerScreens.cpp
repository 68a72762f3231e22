// The screen builder and the slot refresh of the front panel: which elements each screen
// shows and how the refresh keeps them current.
#include "VornaController.h"

#include "ControllerChannelEdit.h"
#include "ControllerChannelPosition.h"
#include "ControllerColourTest.h"
#include "ControllerDeviceSelect.h"
#include "ControllerFaders.h"
#include "ControllerGroup.h"
#include "ControllerPresetHandling.h"
#include "ControllerTriggers.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/ColourTheme.h"
#include "hardware/UnitConfiguration.h"
#include "messaging/AppSettings.h"
#include "messaging/DataFolders.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"

namespace
{
    bool flag (const char* key, bool fallback) { return getAppSettings()->getBoolValue (key, fallback); }

    juce::Colour overlayTypeColour (int type)
    {
        // The first match wins: 0, 1 and everything from 13 up are purple, 3, 4, 7 and 8 use the
        // info colour, and 11 is an error. Types that no test catches get the warning colour.
        if (type == 0 || type == 1 || type >= 13)
            return getVornaPurpleColour();
        if (type == 3 || type == 4 || type == 7 || type == 8)
            return getInfoColour();
        if (type == 11)
            return getErrorColour();
        if (type == OverlayMessage::darkType)
            return juce::Colours::black;
        return getWarningColour();
    }

    // The builder's colours go out with the next 500 ms re-send, not at once.
    void setLed (ControllerDisplayWithRGBLED& e, juce::Colour c)
    {
        e.setColour (c.getARGB(), true);
    }

    // The date of the slot's own file, or "<EMPTY>" without one.
    juce::String slotDate (int k)
    {
        const auto file = ControllerPresetHandling::getOwnSlotFile (k);
        return file.existsAsFile() ? ControllerPresetHandling::dateText (file) : juce::String ("<EMPTY>");
    }

    oscpkt::Message presetCommand (const char* address, int k)
    {
        oscpkt::Message m (address);
        m.pushStr (("SLOT_" + ControllerPresetHandling::twoDigits (k)).toStdString());
        return m;
    }

    int hideLimitOf (OscMsgSenderAdvanced* sender)
    {
        // The builder and refreshSlot both take the limit from here, so they count the same
        // channels as visible and agree on which one is the nth. Without a sender the limit is 20.
        return sender != nullptr ? sender->getTechnicianMode() : 20;
    }

    // The cast cuts towards zero and does not round: -12.7 becomes -12.
    int wholeDb (float dB) { return (int) dB; }
}

// Creates the channel on first use and returns the same object afterwards, so changes made to it
// survive a screen rebuild. The controller owns it; refreshAmbAux hands its address to a fader, so
// it must not be replaced while that fader exists. Any value other than 0 selects the second
// channel.
RscUsersChannelSettings& VornaController::getOwnedLocalChannel (int which)
{
    auto& owned = ownedLocalChannels[which == 0 ? 0 : 1];
    if (owned == nullptr)
    {
        owned = std::make_unique<RscUsersChannelSettings>();
        owned->setChannelName (which == 0 ? "AmbMic" : "Aux In");
        owned->setChannelGainDb (0.0f);
        owned->setColour (getVornaPurpleColour().toString());
    }
    return *owned;
}

//==============================================================================
void VornaController::buildStandardScreen (VornaController& controller, int screen, Slots& slots)
{
    // Fills slots for one screen, and each branch returns when it is done. The order of the add
    // calls decides the position on the panel, and the refresh methods find elements by that
    // position, so a branch that leaves something out puts a blank element in its place. The user
    // and the sender may both be null here.
    auto* sender = controller.getSender();
    auto* user = controller.getUser();
    auto* c = &controller;
    const bool connected = controller.isConnectedNow();

    if (screen == overlayScreen)
    {
        for (int k = 1; k <= numSlots; ++k)
        {
            auto* e = new ControllerOverlayMessage (k, sender, c);
            e->clearTexts();
            if (k < numSlots)
            {
                e->setTitle (controller.getOverlayLine (k - 1));
            }
            else
            {
                e->setTitle ("   OK");
                e->setLine2Centred();
                e->setInverted (true);
                e->setBlinking (true);
            }
            slots.add (e);
        }
        return;
    }

    if (screen == 0)
    {
        // The second page is aligned to the end of the list. With 12 groups and 8 slots the offset
        // is 4, so the page shows groups 4 to 11, counted from 0. If all groups fit, the offset is
        // 0 and groupPage falls back to false, which also stops the Groups LED from blinking.
        const int offset = controller.groupPage && user != nullptr ? juce::jmax (0, user->getGroupCount() - numSlots) : 0;
        controller.groupPage = offset != 0;
        controller.getButtonLed (groupsLed).setBlinking (controller.groupPage);

        for (int k = 1; k <= numSlots; ++k)
        {
            auto* g = new ControllerGroup (k, sender, c);
            g->setUser (user);
            g->setGroup (offset + k - 1);
            slots.add (g);
        }
        return;
    }

    if (screen >= 1 && screen <= 16)
    {
        // With 8 slots, screen 2 has offset 8 and starts with the 9th visible channel. Hidden
        // channels are not counted, so this is a place in the visible list and not a channel
        // number.
        const int offset = (screen - 1) * numSlots;
        for (int k = 1; k <= numSlots; ++k)
        {
            RscUsersChannelSettings* channel = nullptr;
            if (user != nullptr)
                channel = user->getChannelSettingsList().getNthVisibleChannel (offset + k, hideLimitOf (sender),
                                                                               controller.selectedGroup);
            // Only the very first slot explains that there are no channels. refreshSlot knows this
            // exception and requests a rebuild once a channel turns up for that slot.
            if (channel == nullptr && k == 1 && screen == 1)
            {
                auto* none = new ControllerText (k, sender, c);
                none->setTitle ("NO");
                none->setLine2Text ("active");
                none->setLine3TextLeft ("Channels");
                setLed (*none, juce::Colours::white);
                slots.add (none);
                continue;
            }

            // A slot without a channel still gets a fader, only switched off, so that refreshSlot
            // can bind a channel to it later without rebuilding the screen.
            auto* fader = new ControllerChannelWithFaderAndMeters (k, sender, c);
            fader->setChannelSettings (channel);
            fader->setUser (user);
            if (channel == nullptr)
                fader->switchOff();
            slots.add (fader);
        }
        return;
    }

    if (screen == channelSettingsScreen)
    {
        auto* channel = controller.getSelectedChannel();
        // Gives each element the same channel and user and appends it, so the order of the calls
        // below is the slot order. The channel is null when the pressed element carried none, and
        // it is passed on all the same.
        auto bind = [&] (ControllerTextWithChannelSettings* e)
        {
            e->setChannelSettings (channel);
            e->setUser (user);
            slots.add (e);
            return e;
        };

        bind (new ControllerChannelEditName (sender, c));
        auto* level = new ControllerChannelWithFaderAndMeters (2, sender, c);
        level->setShowChannelName (false);
        // -200 stands for no level, as in the refresh methods. refreshSlot sets no meter on this
        // screen, so the value stays.
        level->setMonoMeterLevel (-200);
        bind (level);
        bind (new ControllerChannelWithMode (sender, c));
        bind (new ControllerChannelWithAzi (sender, c));
        bind (new ControllerChannelWithEle (sender, c));
        bind (new ControllerChannelWithWidth (sender, c));

        // Both variants fill slots 7 and 8. With the assign element in slot 7, the colour element
        // moves to slot 8; without it, colour takes slot 7 and slot 8 is blank.
        if (flag ("PvrxLocalConfigMenuAvailable", true) && flag ("PvrxGroupAvailable", true))
        {
            bind (new ControllerChannelWithAssign (sender, c));
            bind (new ControllerChannelWithColour (8, sender, c));
        }
        else
        {
            bind (new ControllerChannelWithColour (7, sender, c));
            slots.add (new ControllerTextOff (8, sender, c));
        }
        return;
    }

    // This screen adds no elements. The loop in refreshSlots runs to elements.size(), so it simply
    // has nothing to do.
    if (screen == 18)
        return;

    if (screen == ambAuxScreen)
    {
        const bool ambAux = flag ("PvrxAmbAuxCtrl", true);
        const auto purple = getVornaPurpleColour();
        const auto danteColour = controller.areDanteSubscriptionsResolved() ? purple : juce::Colours::red;

        // The two faders get no channel, user or target here; refreshAmbAux binds them on its next
        // pass.
        for (int k = 1; k <= 2; ++k)
        {
            if (ambAux)
            {
                auto* local = new ControllerChannelWithFaderAndMeters (k, sender, c);
                local->setTitle (k == 1 ? "AMBMIC" : "AUX IN");
                setLed (*local, purple);
                slots.add (local);
            }
            else
            {
                slots.add (new ControllerTextOff (k, sender, c));
            }
        }

        // Without a connection, slot 3 becomes a blinking red way to the mix selection.
        // refreshAmbAux checks the type of the element in this slot, so it passes over this
        // variant.
        if (connected)
        {
            auto* master = new ControllerMasterWithFaderAndMeters (3, sender, c);
            master->setUser (user);
            setLed (*master, danteColour);
            slots.add (master);
        }
        else
        {
            auto* notFound = new ControllerScreenChange (3, sender, c);
            notFound->setTitle ("Mix");
            notFound->setLine2TextRight ("NOT");
            notFound->setLine3TextRight ("found!");
            setLed (*notFound, juce::Colours::red);
            notFound->setBlinking (true);
            notFound->setScreen (mixSelectionScreen);
            slots.add (notFound);
        }

        if (flag ("PvrxGroupLock", false))
        {
            auto* off = new ControllerTextOff (4, sender, c);
            setLed (*off, danteColour);
            slots.add (off);
        }
        else
        {
            auto* unit = new ControllerMasterWithFaderAndMeters (4, sender, c);
            unit->setTitle (getOwnUnitName());
            unit->setLine3TextRight ("Meters");
            setLed (*unit, purple);
            slots.add (unit);
        }

        // Presets need both the setting and a connection. Slots 5 and 6 lead to the quick save
        // screen 25 and the quick load screen 26; otherwise all four slots are blank.
        if (flag ("PvrxSaveLoad", true) && connected)
        {
            for (int k = 5; k <= 6; ++k)
            {
                auto* quick = new ControllerScreenChange (k, sender, c);
                quick->setTitle ("QUICK");
                quick->setLine2Text (k == 5 ? "SAVE" : "LOAD");
                quick->setScreen (k == 5 ? 25 : 26);
                slots.add (quick);
            }
            auto* saver = new ControllerPresetHandling (7, sender, c);
            saver->setMode (ControllerPresetHandling::save);
            slots.add (saver);
            auto* loader = new ControllerPresetHandling (8, sender, c);
            loader->setMode (ControllerPresetHandling::load);
            slots.add (loader);
        }
        else
        {
            for (int k = 5; k <= 8; ++k)
                slots.add (new ControllerTextOff (k, sender, c));
        }
        return;
    }

    if (screen == mixSelectionScreen)
    {
        for (int k = 1; k <= numSlots; ++k)
            slots.add (new ControllerDeviceSelect (k, sender, c));

        // Linking needs a second loop because the right neighbour does not exist yet while the
        // first one is filling the slots. The static casts hold because that loop adds nothing but
        // ControllerDeviceSelect, and they rely on slots being empty on entry.
        for (int i = 0; i < numSlots; ++i)
        {
            auto* e = static_cast<ControllerDeviceSelect*> (slots[i]);
            if (i > 0)
                e->setLeftNeighbour (static_cast<ControllerDeviceSelect*> (slots[i - 1]));
            if (i < numSlots - 1)
                e->setRightNeighbour (static_cast<ControllerDeviceSelect*> (slots[i + 1]));
        }

        if (user != nullptr && sender != nullptr)
        {
            // Turns the left output channel into the number of its stereo pair: 1 gives 1, 3 gives
            // 2 and 5 gives 3.
            const int mix = (user->getOutChannelLeft() - 1) / 2 + 1;
            const int position = sender->findKnownUserIndex (mix, controller.getUnitName());
            // Starts the list three entries before the current one: position 5 sets the first slot
            // to index 2. At positions below 3 there is no room for that, so the index stays as it
            // is.
            if (position >= 3)
                static_cast<ControllerDeviceSelect*> (slots[0])->setIndex (position - 3);
        }
        return;
    }

    if (screen == 24)
    {
        for (int k = 1; k <= numSlots; ++k)
        {
            auto* test = new ControllerColourTest (k, sender, c);
            test->setBlinking (true);
            slots.add (test);
        }
        // Each of these LEDs blinks until its button is pressed; handleTestScreenButton then turns
        // it off.
        for (int led : { (int) groupsLed, (int) ambLed, (int) muteLed, (int) soloLed, (int) ch1to8Led, (int) ch9to16Led,
                         (int) ch17to24Led })
            controller.getButtonLed (led).blinkAtFullBrightness();
        return;
    }

    if (screen == 25 || screen == 26)
    {
        // Both screens share this loop. Saving offers every slot, with or without a file, and
        // returns to the amb/aux screen.
        const bool saving = screen == 25;
        for (int k = 1; k <= numSlots; ++k)
        {
            auto* slot = new ControllerOscToLocalTriggerWithScreenChange (k, sender, c);
            slot->setTitle ("SLOT " + (saving ? ControllerPresetHandling::twoDigits (k) : juce::String (k)));
            slot->setLine3TextLeft (slotDate (k));
            slot->setPort (ControllerPresetHandling::localPort);

            if (saving)
            {
                slot->setScreen (ambAuxScreen);
                setLed (*slot, juce::Colours::red);
                slot->setBlinking (true);
                slot->setMessage (presetCommand ("/Vq/control/PresetSave", k));
                slot->setOverlayText ("PRESET SAVED");
            }
            else
            {
                // Only a slot with a file can be loaded. An empty one gets no message, no target
                // screen and no blinking, just its title, the "<EMPTY>" line and the colour set
                // below.
                if (ControllerPresetHandling::getOwnSlotFile (k).existsAsFile())
                {
                    slot->setBlinking (true);
                    slot->setMessage (presetCommand ("/Vq/control/PresetLoad", k));
                    slot->setScreen (ambAuxScreen);
                    slot->setOverlayText ("PRESET LOADED");
                }
                slot->setColour (0.0f, 1.0f, 0.0f, false);
            }
            slots.add (slot);
        }
        return;
    }

    // Every screen number that no branch above has taken ends up here.
    buildConfigScreen (controller, screen, slots);
}

//==============================================================================
void VornaController::refreshOverlayElements()
{
    // Allows one rebuild per call at most, even if several slots hold the wrong kind of element.
    // The lock is taken before the elements are examined and stays held during the rebuild.
    bool rebuilt = false;
    const juce::GenericScopedLock<RscCriticalSection> sl (elementLock);
    // The newest overlay sets the colour for the whole screen. With no overlay left the type
    // counts as 0, which gives purple.
    const auto type = overlays.isEmpty() ? 0 : overlays.getLast().type;
    const auto colour = overlayTypeColour (type);

    for (int k = 1; k <= numSlots; ++k)
    {
        auto* e = dynamic_cast<ControllerOverlayMessage*> (elements[k - 1]);
        // The cast fails while the elements of another screen are still in place. The screen is
        // then rebuilt and the slot looked up again, because the old pointers no longer count. The
        // test of building keeps this from starting a second build inside a running one.
        if (e == nullptr && ! rebuilt && ! building)
        {
            rebuilt = true;
            buildScreen (false);
            e = dynamic_cast<ControllerOverlayMessage*> (elements[k - 1]);
        }
        if (e == nullptr)
            continue;

        if (k < numSlots)
        {
            setLed (*e, colour);
            e->setTitle (getOverlayLine (k - 1));
        }
        else
        {
            // A dark overlay colours the other slots black; the OK slot gets a fixed colour
            // instead, so it can still be found.
            setLed (*e, colour == juce::Colours::black ? juce::Colour ((juce::uint32) 0xFF702482) : colour);
        }
    }

    for (auto* e : elements)
    {
        // Runs before the dirty test, so a change it makes to the element is drawn in the same
        // pass.
        e->updateDisplayText();
        if (e->isDirty())
            e->renderDisplay (false);
    }
}

void VornaController::refreshAmbAux (Slots& slots)
{
    // Without a main component both lambdas report -120 dB, so the meters can be set without
    // further null tests.
    auto* main = getMainComponent();
    auto hardwareIn = [main] (int i) { return wholeDb (main != nullptr ? main->getAmbMicLevel (i) : -120.0f); };
    auto hardwareOut = [main] (int i) { return wholeDb (main != nullptr ? main->getMasterMeterLevel (i) : -120.0f); };
    auto* local = localUser.get();

    for (int which = 0; which < 2; ++which)
    {
        auto* fader = dynamic_cast<ControllerChannelWithFaderAndMeters*> (slots[which]);
        // The slot holds a blank element when PvrxAmbAuxCtrl is off, and then there is nothing to
        // update.
        if (fader == nullptr)
            continue;

        if (local != nullptr)
        {
            // The binding is repeated on each pass, so a fader from a fresh build or a local user
            // that appears later is picked up without special handling. Commands go to the
            // loopback address, not to the unit.
            fader->setUser (local);
            fader->setTarget (juce::IPAddress ("127.0.0.1"), PanelLeds::serverPort);
            fader->setChannelSettings (&getOwnedLocalChannel (which));
            // Each fader takes a pair of hardware inputs: the first one uses 1 and 2, the second
            // one 3 and 4.
            fader->setStereoMeterLevels (hardwareIn (1 + 2 * which), hardwareIn (2 + 2 * which));
        }
        else
        {
            if (which == 0)
                setLed (*fader, getVornaPurpleColour());
            fader->setStereoMeterLevels (-200, -200);
        }
    }

    if (slots.size() >= 3)
    {
        if (auto* master = dynamic_cast<ControllerMasterWithFaderAndMeters*> (slots[2]))
        {
            // The colour is set on each pass, so the slot turns from red to purple once the
            // subscriptions are resolved, without a rebuild.
            setLed (*master, areDanteSubscriptionsResolved() ? getVornaPurpleColour() : juce::Colours::red);
            if (auto* user = getUser())
            {
                master->setUser (user);
                master->setStereoMeterLevels (wholeDb (user->getOutputMeterLeft()), wholeDb (user->getOutputMeterRight()));
            }
            else
            {
                master->setStereoMeterLevels (-200, -200);
            }
        }
    }

    // The fourth slot shows the hardware outputs 1 and 2. With the group lock on it holds a blank
    // element, which the cast skips.
    if (slots.size() >= 4)
        if (auto* unit = dynamic_cast<ControllerMasterWithFaderAndMeters*> (slots[3]))
            unit->setStereoMeterLevels (hardwareOut (1), hardwareOut (2));
}

void VornaController::refreshSlot (int k, ControllerDisplayWithRGBLED& element, bool& rebuild)
{
    // Here k counts from 0, while the builder counts from 1. The method sets rebuild to true but
    // never clears it, so one slot that needs another kind of element is enough for the whole
    // pass.
    const int screen = shownScreen;
    auto* user = getUser();

    if (screen == 0)
    {
        if (auto* group = dynamic_cast<ControllerGroup*> (&element))
        {
            // The group meter shows its loudest audible channel, gain included: -30 with +6 dB
            // gives -24, -20 with -10 dB gives -30, so the meter shows -24. Hidden and muted
            // channels do not count, nor do channels without solo while any solo is active. A
            // group with nothing left shows -200.
            float level = -200.0f;
            bool found = false;
            if (user != nullptr)
            {
                auto& list = user->getChannelSettingsList();
                const bool soloActive = user->isSoloActive();
                for (int i = 0; i < list.size(); ++i)
                {
                    auto* ch = list.getChannel (i);
                    if (ch == nullptr || ch->getGroup() != group->getGroup() || ! ch->isVisible() || ch->isMuted()
                        || (soloActive && ! ch->isSolo()))
                        continue;
                    const float l = getChannelLevel (ch->getInputChannel()) + ch->getChannelGainDb();
                    level = found ? juce::jmax (level, l) : l;
                    found = true;
                }
            }
            group->setMeterLevel (wholeDb (level));
        }
    }
    else if (screen >= 1 && screen <= 16)
    {
        // Must pick the same channel as the builder: with 8 slots, screen 2 and k = 0 give 8 + 0 +
        // 1 = 9, the builder's offset of 8 plus its k of 1.
        RscUsersChannelSettings* channel = nullptr;
        if (user != nullptr)
            channel = user->getChannelSettingsList().getNthVisibleChannel ((screen - 1) * numSlots + k + 1,
                                                                           hideLimitOf (getSender()), selectedGroup);

        if (auto* fader = dynamic_cast<ControllerChannelWithFaderAndMeters*> (&element))
        {
            if (channel != nullptr)
            {
                // Binding again on each pass lets the faders follow a changed visible list or
                // group selection without a rebuild.
                fader->setChannelSettings (channel);
                fader->setUser (user);
                const int own = wholeDb (getChannelLevel (channel->getInputChannel()));
                // A link below 1 means that the channel has no stereo partner and gets a mono
                // meter.
                if (channel->getLinkedStereoChannel() < 1)
                {
                    fader->setMonoMeterLevel (own);
                }
                else
                {
                    // The user cannot be null here, since the channel came from its list. If the
                    // partner is not found, both sides show the channel's own level.
                    auto* partner = user->getChannelSettingsList().getChannelByNumber (channel->getLinkedStereoChannel());
                    fader->setStereoMeterLevels (own, partner != nullptr ? wholeDb (getChannelLevel (partner->getInputChannel()))
                                                                         : own);
                }
            }
            else
            {
                fader->setChannelSettings (nullptr);
                fader->switchOff();
            }
        }
        else if (channel != nullptr || ! (k == 0 && screen == 1))
        {
            // Only bank 1's "NO active Channels" element stands where no fader fits.
            rebuild = true;
        }
    }

    // Applies to every screen, including those without a branch above, so their changed elements
    // are drawn as well.
    element.updateDisplayText();
    if (element.isDirty())
        element.renderDisplay (false);
}

bool VornaController::refreshSlots()
{
    // Reports whether the caller has to rebuild the screen. It does not rebuild by itself, because
    // the loop below is still walking over the elements.
    bool rebuild = false;
    const juce::GenericScopedLock<RscCriticalSection> sl (elementLock);

    // refreshAmbAux checks sizes and types on its own, so it can run even with other elements in
    // place. refreshConfigScreen is called only with a full set of slots and without an overlay,
    // whose elements would otherwise stand where it expects its own.
    if (shownScreen == ambAuxScreen)
        refreshAmbAux (elements);
    else if (! isOverlayActive() && elements.size() == numSlots
             && (shownScreen == 20 || shownScreen == 21 || shownScreen == 23 || shownScreen >= 27))
        refreshConfigScreen (elements);

    // Comes after the refresh of the whole screen, so the values set there are drawn in this same
    // pass.
    for (int k = 0; k < elements.size(); ++k)
        refreshSlot (k, *elements.getUnchecked (k), rebuild);

    return rebuild;
}
