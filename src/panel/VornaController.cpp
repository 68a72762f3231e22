/*
 * Runs the front panel: it chooses which screen's elements fill the slots, handles queued key
 * messages and keeps the button LEDs and overlay texts. addMessage only queues; updateFromState
 * drains the queue, rebuilds slots that no longer fit the connection or overlay, and refreshes
 * them, while the timer renders and sends the result. currentScreen is the screen asked for and
 * shownScreen the one displayed when no overlay covers it; they can differ while disconnected.
 * Update and timer share the elements under elementLock, and replaced elements wait in retired
 * until the next update or tick.
 */
#include "VornaController.h"

#include "ControllerDeviceSelect.h"
#include "ControllerTriggers.h"
#include "gui/toolkit/DisplayHelpers.h"
#include "messaging/AppSettings.h"
#include "messaging/OscAddresses.h"
#include "messaging/VornaLog.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"

namespace
{
    // The position matters: LED i gets name i in its address, so this order must match the LED
    // indices.
    const char* const buttonLedNames[] = { "Groups", "Ch1to8", "Ch9to16", "Ch17to24", "Amb", "Solo", "Mute", "Config" };

    // Screens 22, 25 and 26 are left out, so switchScreen lets them through even when the local
    // config menu is switched off.
    bool isConfigScreen (int t)
    {
        return t == 20 || t == 21 || t == 23 || t == 24 || t >= 27;
    }
}

bool VornaController::readPanelSetting (const char* key, bool fallback)
{
    return getAppSettings()->getBoolValue (key, fallback);
}

VornaController::VornaController (RscUser* user, void*, OscMsgSenderAdvanced* sender, ScreenBuilder builder)
    : OscGUIElement (user, nullptr, sender),
      screenBuilder (builder ? std::move (builder) : ScreenBuilder (&VornaController::buildStandardScreen))
{
    // Mode 1 is solo and mode 2 is mute, as the LED code shows; an ExclusiveSolo setting of 2
    // starts the panel in solo.
    pushMode = getAppSettings()->getIntValue ("ExclusiveSolo", 0) == 2 ? 1 : 2;

    for (int i = 0; i < numButtonLeds; ++i)
    {
        buttonLeds[(size_t) i] = std::make_unique<VornaOSCSingleLED> (
            "127.0.0.1", juce::String (PanelLeds::addressPrefix) + "/" + buttonLedNames[i], sender);
        ledList.add (buttonLeds[(size_t) i].get());
    }

    // The LEDs must exist by now, because the first build can go through switchScreen, which turns
    // them off. The timer starts last, so no tick meets slots that are still being built.
    currentScreen = previousScreen = shownScreen = startMixBank();
    lastConnected = isConnectedNow();
    buildScreen (false);
    juce::MultiTimer::startTimer (timerId, timerIntervalMs);
}

VornaController::~VornaController()
{
    // The timer goes first because its callback walks the elements and ledList. ledList holds
    // plain pointers into buttonLeds and is emptied before those LEDs are destroyed with the other
    // members.
    juce::MultiTimer::stopTimer (timerId);

    {
        const juce::GenericScopedLock<RscCriticalSection> sl (elementLock);
        elements.clear();
        retired.clear();
    }
    {
        const juce::GenericScopedLock<RscCriticalSection> sl (ledListLock);
        ledList.clear();
    }
    const juce::GenericScopedLock<RscCriticalSection> in (inboxLock);
    const juce::GenericScopedLock<RscCriticalSection> wk (workLock);
    inbox.clear();
    work.clear();
}

//==============================================================================
void VornaController::addMessage (const oscpkt::Message& message)
{
    // Copied before taking the lock, so other users of the queue do not wait for the allocation.
    auto copy = std::make_unique<oscpkt::Message> (message);
    const juce::GenericScopedLock<RscCriticalSection> sl (inboxLock);

    // When the queue is full the new message is dropped and the waiting ones stay. The warning is
    // written once, then not again until drainInbox has emptied the queue.
    if (inbox.size() >= maxQueuedMessages)
    {
        if (! inboxBoundLogged)
            VornaLog::write ("WARNING: Front panel: more than " + juce::String (maxQueuedMessages)
                             + " key messages waiting; further ones are dropped");
        inboxBoundLogged = true;
        return;
    }

    inbox.add (copy.release());
}

int VornaController::getNumQueuedMessages() const
{
    const juce::GenericScopedLock<RscCriticalSection> sl (inboxLock);
    return inbox.size();
}

juce::StringArray VornaController::getQueuedAddresses() const
{
    const juce::GenericScopedLock<RscCriticalSection> sl (inboxLock);
    juce::StringArray addresses;
    for (auto* m : inbox)
        addresses.add (juce::String::fromUTF8 (m->addressPattern().c_str()));
    return addresses;
}

void VornaController::drainInbox()
{
    {
        const juce::GenericScopedLock<RscCriticalSection> sl (inboxLock);
        if (inbox.isEmpty())
            return;
    }

    // Both locks stay held during handling, inbox before work as in the destructor. Other threads
    // cannot add meanwhile, so if handling leads back here through buildScreen (true), the inbox
    // is empty and the nested call returns before it could swap work under the loop.
    const juce::GenericScopedLock<RscCriticalSection> in (inboxLock);
    const juce::GenericScopedLock<RscCriticalSection> wk (workLock);
    inbox.swapWith (work);
    inboxBoundLogged = false;

    for (auto* m : work)
        handleInput (*m);

    work.clear();
}

//==============================================================================
bool VornaController::isConnectedNow() const
{
    auto* s = getSender();
    return s != nullptr && s->isConnected();
}

bool VornaController::isMuteSoloAvailable() const
{
    return isControllerMuteSoloAvailable();
}

void VornaController::freeRetiredElements()
{
    const juce::GenericScopedLock<RscCriticalSection> sl (elementLock);
    retired.clear();
}

void VornaController::updateFromState (bool)
{
    freeRetiredElements();
    drainInbox();

    const bool connected = isConnectedNow();
    if (connected != lastConnected)
    {
        // Stored before the rebuild, because buildScreen (true) calls this method again and would
        // otherwise find the same change without end.
        lastConnected = connected;
        buildScreen (true);
        return;
    }

    // An overlay element in the last slot means the overlay screen is what was built last. If that
    // disagrees with isOverlayActive, because a message came, was dismissed or timed out, the
    // slots are rebuilt.
    bool overlaySlot = false;
    {
        const juce::GenericScopedLock<RscCriticalSection> sl (elementLock);
        overlaySlot = elements.size() == numSlots && dynamic_cast<ControllerOverlayMessage*> (elements[numSlots - 1]) != nullptr;
    }

    if (overlaySlot != isOverlayActive())
        buildScreen (false);

    // While an overlay shows, the normal slots and LEDs are not refreshed, so nothing overwrites
    // it.
    if (isOverlayActive())
    {
        refreshOverlayElements();
        updateOverlayLeds();
        return;
    }

    bool rebuild = false;
    // Without a connection the screens up to 18 give way to device selection. The mute LED blinks,
    // and a first slot that is no device selector asks for a rebuild.
    if (! isConnectedNow() && currentScreen <= 18)
    {
        auto& mute = getButtonLed (muteLed);
        mute.setBlinking (true);
        mute.setBrightness (1.0f);

        const juce::GenericScopedLock<RscCriticalSection> sl (elementLock);
        rebuild = ! elements.isEmpty() && dynamic_cast<ControllerDeviceSelect*> (elements[0]) == nullptr;
    }
    else if (currentScreen != 24)
    {
        updateButtonLeds();
    }

    // refreshSlots stands first so that it runs even when a rebuild is already due; the other way
    // round, the short circuit would skip it.
    rebuild = refreshSlots() || rebuild;

    if (rebuild)
        buildScreen (false);
}

void VornaController::updateButtonLeds()
{
    const bool groupSelected = selectedGroup >= 0;
    auto set = [this] (int led, bool lit, bool blinking)
    {
        auto& l = getButtonLed (led);
        l.setBlinking (blinking);
        l.setBrightness (lit ? 1.0f : 0.0f);
    };

    set (groupsLed, currentScreen == 0 || groupSelected, groupSelected);
    // Screens 1, 4 and 7 share a key because switchScreen pages through the banks in steps of 3.
    set (ch1to8Led, currentScreen == 1 || currentScreen == 4 || currentScreen == 7, false);
    set (ch9to16Led, currentScreen == 2 || currentScreen == 5 || currentScreen == 8, false);
    set (ch17to24Led, currentScreen == 3 || currentScreen == 6 || currentScreen == 9, false);
    set (ambLed, currentScreen == 19, false);
    // Steady on the config screens and on 17; it blinks in push mode 3 on screens other than 17.
    set (configLed, pushMode == 3 || currentScreen == 17 || currentScreen >= 20, pushMode == 3 && currentScreen != 17);

    bool soloActive = false;
    if (auto* user = getUser())
        soloActive = user->isSoloActive();
    if (auto* local = localUser.get())
        soloActive = soloActive || local->isSoloActive();

    // Lit in solo mode even with nothing soloed. It blinks once a solo is active for the user or
    // the local user, whatever the push mode.
    set (soloLed, pushMode == 1 || soloActive, soloActive);
    set (muteLed, pushMode == 2, false);
}

void VornaController::updateOverlayLeds()
{
    // Relies on the LED indices from groupsLed to muteLed being consecutive; the config LED is set
    // separately below.
    for (int led = groupsLed; led <= muteLed; ++led)
    {
        auto& l = getButtonLed (led);
        l.setBlinking (false);
        l.setBrightness (0.0f);
    }

    auto& config = getButtonLed (configLed);
    config.setBlinking (true);
    config.setBrightness (0.2f);
}

//==============================================================================
void VornaController::timerCallback (int id)
{
    if (id != timerId)
        return;

    freeRetiredElements();
    // One phase serves elements and LEDs, so everything that blinks does so in step, with a full
    // cycle every two ticks.
    blinkPhase = ! blinkPhase;

    {
        const juce::GenericScopedLock<RscCriticalSection> sl (elementLock);
        for (auto* e : elements)
        {
            if (e->isBlinking())
                e->toggleOn (blinkPhase);

            e->renderDisplay (true);
            e->sendState();
            e->setActive (false);
        }
    }

    // elementLock has been released by the end of the block above, so the two locks are not held
    // together here.
    const juce::GenericScopedLock<RscCriticalSection> sl (ledListLock);
    for (auto* led : ledList)
    {
        if (led->isBlinking())
            led->toggleOn (blinkPhase);

        led->sendState();
    }
}

//==============================================================================
void VornaController::withSlots (const std::function<void (Slots&)>& fn)
{
    // The callback runs under the lock. It must not keep element pointers afterwards, since a
    // rebuild retires the elements and they are then deleted.
    const juce::GenericScopedLock<RscCriticalSection> sl (elementLock);
    fn (elements);
}

int VornaController::getNumSlots()
{
    const juce::GenericScopedLock<RscCriticalSection> sl (elementLock);
    return elements.size();
}

juce::String VornaController::getSlotClassName (int slot)
{
    const juce::GenericScopedLock<RscCriticalSection> sl (elementLock);
    if (auto* e = elements[slot])
    {
        // GCC and Clang put the length before the name, as in 22ControllerScreenChange, so leading
        // digits are cut off. A slot out of range gives an empty string.
        juce::String name (typeid (*e).name());
        return name.trimCharactersAtStart ("0123456789");
    }
    return {};
}

RscUsersChannelSettings* VornaController::getSelectedChannel() const
{
    return selectedChannel.get();
}

void VornaController::setLocalUser (RscUser* user)
{
    localUser = user;
}

void VornaController::buildScreen (bool force)
{
    const bool connected = isConnectedNow();

    // If the group screen is unavailable, switchScreen (1) does the build itself and nothing is
    // left to do. While disconnected it refuses screen 1, currentScreen stays 0, and the build
    // goes on with the mix selection.
    if (currentScreen == 0 && ! readPanelSetting ("PvrxGroupAvailable", true))
    {
        switchScreen (1);
        if (currentScreen != 0)
            return;
    }

    if (! isMuteSoloAvailable() && (pushMode == 1 || pushMode == 2))
        pushMode = 0;

    // currentScreen keeps the requested screen while the mix selection stands in for it, so the
    // rebuild on reconnection brings it back. An overlay changes only the local screen, not
    // shownScreen.
    shownScreen = (! connected && currentScreen <= 18) ? mixSelectionScreen : currentScreen.load();
    const int screen = isOverlayActive() ? overlayScreen : shownScreen;

    {
        const juce::GenericScopedLock<RscCriticalSection> sl (elementLock);

        // The channel settings are built for a selected channel only; without one the slots stay.
        if (screen == channelSettingsScreen && selectedChannel.get() == nullptr && elements.size() == numSlots)
            return;

        while (! elements.isEmpty())
            retired.add (elements.removeAndReturn (elements.size() - 1));
        prepareConfigScreen (screen);
        screenBuilder (*this, screen, elements);

        // Fills the slots the builder left free, since other code expects numSlots of them.
        // Displays count from 1, so with five elements present the next one gets display 6.
        while (elements.size() < numSlots)
            elements.add (new ControllerTextOff (elements.size() + 1, getSender(), this));

        for (auto* e : elements)
        {
            e->updateDisplayText();
            e->renderDisplay (false);
        }
    }

    if (screen == overlayScreen)
    {
        // The overlay refresh rebuilds when a slot is no overlay element, but not from here.
        const juce::ScopedValueSetter<bool> inBuild (building, true);
        refreshOverlayElements();
    }

    if (force)
        updateFromState (true);
}

void VornaController::setSelectedChannel (RscUsersChannelSettings* channel)
{
    selectedChannel = channel;
}

//==============================================================================
int VornaController::startMixBank()
{
    // A setting that is absent counts as LAST; a text matching none of the names leads to the
    // group screen, 0.
    const auto start = getAppSettings()->getValue ("PvrxStartMixBank", "LAST");

    if (start == "LAST")
        return getLastActiveMixBank();
    if (start == "CH1-8")
        return 1;
    if (start == "CH9-16")
        return 2;
    if (start == "CH17-24")
        return 3;
    if (start == "AMB/AUX")
        return 19;
    return 0;
}

void VornaController::restoreLastActiveMixBank()
{
    switchScreen (getLastActiveMixBank());
}

int VornaController::getLastActiveMixBank()
{
    lastActiveMixBank = getAppSettings()->getIntValue ("PvrxLastActiveMixBank", 0);
    return lastActiveMixBank;
}

void VornaController::setLastActiveMixBank (int bank)
{
    lastActiveMixBank = bank;
    getAppSettings()->setValue ("PvrxLastActiveMixBank", bank);
}

void VornaController::restoreMuteSoloMode()
{
    // Modes 1 and 2 are kept if available; 0 and 3 give way to the last mute or solo mode. With
    // mode 3 and last mode 2 the result is 2, or 0 when mute and solo are unavailable.
    if (shownScreen >= 20)
        return;

    if (pushMode == 0 || pushMode == 3)
        pushMode = lastMuteSoloMode;

    if ((pushMode == 1 || pushMode == 2) && ! isMuteSoloAvailable())
        pushMode = 0;
}

void VornaController::keepMuteAsLastMode()
{
    if (pushMode == 2)
        lastMuteSoloMode = 2;
}

int VornaController::getBankChannelOffset (int bank)
{
    // Bank 1 starts at channel offset 0, bank 3 at 16 and bank 16 at 120; anything else gives 0.
    return bank >= 1 && bank <= 16 ? (bank - 1) * 8 : 0;
}

//==============================================================================
void VornaController::switchScreen (int t)
{
    // The loop exists for the mix lock below, which replaces the requested screen and starts over;
    // the other paths return.
    for (;;)
    {
        if (isConfigScreen (t) && ! readPanelSetting ("PvrxLocalConfigMenuAvailable", true))
            return;

        bool changed = t != currentScreen;

        for (int led : { (int) groupsLed, (int) ambLed, (int) soloLed })
            getButtonLed (led).setDimmed();
        for (int led : { (int) groupsLed, (int) ambLed, (int) muteLed, (int) soloLed, (int) ch1to8Led, (int) ch9to16Led,
                         (int) ch17to24Led })
            getButtonLed (led).turnOff();

        // Screen 24 skips the rest: previousScreen, the selected channel and the stored mix bank
        // stay as they are. updateFromState also leaves its LEDs alone, so they remain off.
        if (t == 24)
        {
            pushMode = 0;
            currentScreen = 24;
            buildScreen (false);
            return;
        }

        const bool connected = isConnectedNow();
        if (! connected && t < 19)
            return;

        previousScreen = currentScreen;

        if (t == 0)
        {
            // Asking for the group screen again flips the group page. A rebuild follows only with
            // more than 8 groups, as fewer fit on one page.
            if (currentScreen == 0)
            {
                groupPage = ! groupPage;
                if (auto* user = getUser(); user != nullptr && user->getGroupCount() > 8)
                    changed = true;
            }
            else
            {
                restoreMuteSoloMode();
            }
        }
        else if (t == 17 || t == 19)
        {
            restoreMuteSoloMode();
        }

        // With LockToMix on, a request for the mix selection falls back to the current screen. If
        // the selection is already showing, it moves on to the groups or, where those are
        // unavailable, to bank 1.
        if (t == mixSelectionScreen && readPanelSetting ("LockToMix", false) && connected)
        {
            if (currentScreen == mixSelectionScreen)
            {
                switchScreen (readPanelSetting ("PvrxGroupAvailable", true) ? 0 : 1);
                return;
            }

            t = currentScreen;
            continue;
        }

        // Pressing the key of the bank column already shown pages on by three banks. With 30
        // listed channels, key 1 goes from bank 1 to 4, as 30 exceeds the 24 channels before bank
        // 4; the next press tries 7, where 48 come before, and returns to 1.
        if (readPanelSetting ("PvrxAllChannels", false) && t >= 1 && t <= 3 && (currentScreen - t) % 3 == 0)
        {
            int next = currentScreen + 3;
            int listed = 0;
            if (auto* user = getUser())
                listed = user->getChannelSettingsList().countChannelsBelowHide (getSender() != nullptr ? getSender()->getTechnicianMode() : 0,
                                                                                 selectedGroup);
            if (listed <= (next - 1) * 8)
                next = ((next - 1) % 3) + 1;

            setLastActiveMixBank (next);
            changed = next != currentScreen;
            currentScreen = next;
        }
        else
        {
            currentScreen = t;
            if (t < 17)
                setLastActiveMixBank (t);
        }

        // currentScreen is stored rather than t, because paging may have turned key 1 into bank 4.
        if (t == 19 || (t >= 0 && t <= 16))
            setLastActiveMixBank (t == 19 ? 19 : currentScreen.load());

        if (t >= 1 && t <= 19)
        {
            // shownScreen still describes the screen being left, as the rebuild comes later. When
            // leaving a screen above 19, the push mode therefore stays as it is.
            if ((pushMode == 0 || pushMode == 3) && shownScreen <= 19)
            {
                pushMode = lastMuteSoloMode;
                if ((pushMode == 1 || pushMode == 2) && ! isMuteSoloAvailable())
                    pushMode = 0;
            }
        }
        else
        {
            // The channel selection survives only on screens 1 to 19; the group and config screens
            // drop it.
            selectedChannel = nullptr;
        }

        if (t == 19)
        {
            // Both messages go out on each request for screen 19, even when it is already current
            // and no rebuild follows.
            if (auto* s = getSender())
            {
                const juce::IPAddress local ("127.0.0.1");
                oscpkt::Message switchUser (OscAddresses::controlSwitchUser.getText().toStdString());
                switchUser.pushInt32 (1).pushStr ("").pushInt32 (20);
                s->sendMessage (local, PanelLeds::serverPort, switchUser);

                oscpkt::Message user (OscAddresses::rootUser.getText().toStdString());
                user.pushBool (false);
                s->sendMessage (local, PanelLeds::serverPort, user);
            }
        }

        if (changed)
            buildScreen (true);
        return;
    }
}

//==============================================================================
void VornaController::sortOverlays()
{
    // The last entry is the one shown, so the highest type wins and, within a type, the newest.
    // Types 2, 0 and 11 end up as 0, 2, 11, and the error shows.
    std::stable_sort (overlays.begin(), overlays.end(), [] (const OverlayMessage& a, const OverlayMessage& b)
    {
        return a.type != b.type ? a.type < b.type : a.created < b.created;
    });
}

void VornaController::addOverlay (const OverlayMessage& message)
{
    // A repeated message is ignored and the first keeps its creation time, so sending it again
    // does not make it last longer.
    for (auto& o : overlays)
        if (o.isSameAs (message))
            return;

    if (overlays.size() >= maxOverlayEntries)
    {
        if (! overlayBoundLogged)
            VornaLog::write ("WARNING: Front panel: more than " + juce::String (maxOverlayEntries)
                             + " overlay messages; the oldest are dropped");
        overlayBoundLogged = true;

        // The oldest entry goes, whatever its type.
        int oldest = 0;
        for (int i = 1; i < overlays.size(); ++i)
            if (overlays.getReference (i).created < overlays.getReference (oldest).created)
                oldest = i;
        overlays.remove (oldest);
    }

    overlays.add (message);
    sortOverlays();
}

void VornaController::removeOverlaysLike (const OverlayMessage& message)
{
    overlays.removeIf ([&] (const OverlayMessage& o) { return o.isSameAs (message); });
    sortOverlays();

    if (overlays.size() < maxOverlayEntries)
        overlayBoundLogged = false;
}

void VornaController::addOverlayMessage (const oscpkt::Message& message)
{
    addOverlay (OverlayMessage::fromOsc (message));
}

void VornaController::addOverlayText (const juce::String& text, int type)
{
    OverlayMessage m;
    m.text = text;
    m.type = type;
    m.created = VornaTime::currentTimeMillis();
    addOverlay (m);
}

void VornaController::removeOverlayMessage (const oscpkt::Message& message)
{
    removeOverlaysLike (OverlayMessage::fromOsc (message));
}

void VornaController::removeShownOverlay()
{
    if (overlays.isEmpty())
        return;

    // A copy is needed: removal compares each entry with this message while deleting, and a
    // reference into the list would not survive that.
    const auto shown = overlays.getLast();
    removeOverlaysLike (shown);
}

bool VornaController::isOverlayActive()
{
    if (overlays.isEmpty())
        return false;

    // Asking also expires: a message whose time is up is removed here, at most one distinct
    // message per call. Time counts from creation, not from first showing, so a default message
    // made at 1000 ms goes once the clock passes 3000. Those hidden below are checked when they
    // become last.
    const auto& shown = overlays.getReference (overlays.size() - 1);
    if (shown.hasTimeOut()
        && VornaTime::currentTimeMillis() > shown.created + (juce::int64) (shown.getDurationSeconds() * 1000.0f))
        removeShownOverlay();

    // A last entry with empty text counts as no overlay, though it stays in the list.
    return ! overlays.isEmpty() && overlays.getLast().text.isNotEmpty();
}

juce::String VornaController::getOverlayLine (int line) const
{
    if (overlays.isEmpty())
        return {};

    const auto& text = overlays.getReference (overlays.size() - 1).text;
    // Line -1 asks for the whole text unwrapped; other numbers pick a line of the wrapped text,
    // which is worked out anew on each call.
    if (line == -1)
        return text;

    return wrapTextToDisplayLines (text)[line];
}

juce::Array<OverlayMessage> VornaController::getOverlayList() const
{
    return overlays;
}
