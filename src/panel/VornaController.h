#pragma once

#include "OverlayMessage.h"
#include "VornaOSCLEDs.h"
#include "gui/toolkit/OscGUIElement.h"
#include "messaging/OscPacket.h"
#include "messaging/RscCriticalSection.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class ControllerDisplayWithRGBLED;
class RscUsersChannelSettings;

// The logic of the personal-mixer control surface: eight push-rotary encoders, each under a
// 36 x 24 display lit by an RGB LED, and eight buttons with LEDs (GROUPS, CH 1-8, CH 9-16,
// CH 17-24, AMB, SOLO, MUTE, CONFIG). The surface's key and encoder events arrive as "/Vq/Vz"
// messages on any thread (addMessage) and are handled on the message thread at the next
// refresh. The controller keeps the screen (what the encoders do), the push mode (what
// pushing a channel encoder does: 0 none, 1 solo, 2 mute, 3 channel select), the last bank
// and the overlay list; it builds the eight elements of each screen and re-sends every LED
// and display to the local LED server every 500 ms.
//
// Screens: 0 groups, 1-16 channel banks, 17 channel settings, 18 empty, 19 AMB/AUX, 20
// configuration menu, 21 expert network, 22 mix selection, 23 audio, 24 LED test, 25/26
// quick save/load, 27-29 IP, mask and gateway editors, 30 network settings.
//
// Locks (entered in this order only): inbox, work array, elements; the LED list alone.
class VornaController : public OscGUIElement,
                       public juce::MultiTimer
{
public:
    using Slots = juce::OwnedArray<ControllerDisplayWithRGBLED>;

    /** Fills the eight slots for a screen (the slots are empty when it is called). */
    using ScreenBuilder = std::function<void (VornaController&, int screen, Slots&)>;

    static constexpr int numSlots = 8;
    static constexpr int timerId = 999;
    static constexpr int timerIntervalMs = 500;
    static constexpr int maxQueuedMessages = 1000;
    static constexpr int maxOverlayEntries = 100;
    static constexpr int mixSelectionScreen = 22;

    enum ButtonLed { groupsLed, ch1to8Led, ch9to16Led, ch17to24Led, ambLed, soloLed, muteLed, configLed, numButtonLeds };

    /** Binds to the window's user and connection, takes the start screen, builds it and
        starts the 500 ms timer. Without a builder the standard one is used. */
    VornaController (RscUser* user, void* unused, OscMsgSenderAdvanced* sender, ScreenBuilder builder = {});
    ~VornaController() override;

    /** Copies the message into the inbox; any thread. Beyond 1000 waiting ones are dropped. */
    void addMessage (const oscpkt::Message& message);

    /** The pull-refresh: handles the inbox, then the connection, overlay and LED rules. */
    void updateFromState (bool force) override;
    void resized() override {}
    void testModeStep() override {}

    using OscGUIElement::timerCallback;
    void timerCallback (int id) override;

    void handleInput (const oscpkt::Message& message);
    void switchScreen (int screen);
    void buildScreen (bool force);
    int startMixBank();
    void restoreLastActiveMixBank();
    int getLastActiveMixBank();
    void setLastActiveMixBank (int bank);
    void restoreMuteSoloMode();
    void keepMuteAsLastMode();
    static int getBankChannelOffset (int bank);

    bool isOverlayActive();
    juce::String getOverlayLine (int line) const;
    void addOverlayMessage (const oscpkt::Message& message);
    void addOverlayText (const juce::String& text, int type);
    void removeOverlayMessage (const oscpkt::Message& message);
    void removeShownOverlay();

    //==============================================================================
    int getCurrentScreen() const noexcept { return currentScreen; }
    int getPreviousScreen() const noexcept { return previousScreen; }
    int getShownScreen() const noexcept { return shownScreen; }
    int getPushMode() const noexcept { return pushMode; }
    void setPushMode (int mode) noexcept { pushMode = mode; }
    int getLastMuteSoloMode() const noexcept { return lastMuteSoloMode; }
    int getSelectedGroup() const noexcept { return selectedGroup; }
    bool isGroupPage() const noexcept { return groupPage; }
    RscUsersChannelSettings* getSelectedChannel() const;
    void setSelectedChannel (RscUsersChannelSettings* channel);
    void setGroupPage (bool set) noexcept { groupPage = set; }
    juce::Array<OverlayMessage> getOverlayList() const;
    int getNumQueuedMessages() const;
    juce::StringArray getQueuedAddresses() const;

    VornaOSCSingleLED& getButtonLed (int which) { return *buttonLeds[(size_t) which]; }

    /** Runs fn with the element list held; the elements stay alive for the call. */
    void withSlots (const std::function<void (Slots&)>& fn);
    int getNumSlots();
    juce::String getSlotClassName (int slot);

    void setLocalUser (RscUser* user);

    /** The screen builder: the elements of every screen (the overlay screen is -1). */
    static void buildStandardScreen (VornaController& controller, int screen, Slots& slots);
    /** The configuration screens 20, 21, 23 and 27 to 30. */
    static void buildConfigScreen (VornaController& controller, int screen, Slots& slots);

    static constexpr int overlayScreen = -1;
    static constexpr int channelSettingsScreen = 17;
    static constexpr int ambAuxScreen = 19;

    /** The owned channel settings of the AMB/AUX screen's local faders ("AmbMic", "Aux In"). */
    RscUsersChannelSettings& getOwnedLocalChannel (int which);

    /** The network edit buffers of the configuration screens: four bytes each, byte 1 first. */
    using IpBytes = std::array<juce::uint8, 4>;
    struct NetworkEdit
    {
        IpBytes ip {}, mask {}, gateway {};
        bool applyPending = false;
        int controlVlanId = 1, danteVlanId = 1;
        bool vlanChanged = false;
    };
    NetworkEdit& getNetworkEdit() noexcept { return networkEdit; }

    /** Where the configuration screens read this machine's own addresses (re-read each time). */
    using OwnAddressSource = std::function<juce::Array<juce::IPAddress>()>;
    void setOwnAddressSource (OwnAddressSource source) { ownAddressSource = std::move (source); }

    /** The unit's USB drive can take logs and presets: one drive with its partition sda1 ready. */
    bool isUsbDriveUsable();
    /** This unit is the control surface with IP core (its serial names device type 6000). */
    static bool isLostrepaneIPCoreDevice();
    /** An address text as four bytes; 0.0.0.0 when it does not parse. */
    static IpBytes parseIpBytes (const juce::String& text);
    static juce::String ipBytesToText (const IpBytes& bytes);
    /** The mask as p one bits, p counted byte by byte from the left. */
    static int normaliseMask (IpBytes& mask);

protected:
    // What the slot refresh asks for when a slot's class no longer fits the state.
    bool refreshSlots();
    void updateButtonLeds();
    void updateOverlayLeds();
    void refreshOverlayElements();
    void refreshAmbAux (Slots& slots);
    void refreshConfigScreen (Slots& slots);
    void prepareConfigScreen (int screen);
    void refreshSlot (int k, ControllerDisplayWithRGBLED& element, bool& rebuild);

private:
    // A front-panel setting of the application's settings ("Pvrx...").
    static bool readPanelSetting (const char* key, bool fallback);
    bool isMuteSoloAvailable() const;
    bool isConnectedNow() const;
    void sortOverlays();
    void addOverlay (const OverlayMessage& message);
    void removeOverlaysLike (const OverlayMessage& message);
    void drainInbox();
    void freeRetiredElements();
    void handleButton (const OscAddress& address, int hash, const oscpkt::Message& message);
    void handleTestScreenButton (int hash, const juce::String& address);
    void sendUserMessagesToLocal (const std::vector<oscpkt::Message>& messages);

    // Read by the window's announcement rule on its OSC worker thread.
    std::atomic<int> currentScreen { 0 };
    int previousScreen = 0;
    int lastActiveMixBank = 0;
    int shownScreen = 0;
    int pushMode = 2;
    int lastMuteSoloMode = 2;

    mutable RscCriticalSection inboxLock, workLock;
    juce::OwnedArray<oscpkt::Message> inbox, work;
    bool inboxBoundLogged = false;

    juce::WeakReference<RscUsersChannelSettings> selectedChannel;
    juce::WeakReference<RscUser> localUser;
    bool blinkPhase = false;
    bool groupPage = false;
    bool lastConnected = false;

    juce::Array<OverlayMessage> overlays;
    bool overlayBoundLogged = false;

    int selectedGroup = -1;

    std::array<std::unique_ptr<VornaOSCSingleLED>, numButtonLeds> buttonLeds;
    RscCriticalSection ledListLock;
    juce::Array<VornaOSCSingleLED*> ledList;

    RscCriticalSection elementLock;
    Slots elements;
    // Elements replaced while one of them was running (a push that changes the screen): freed
    // at the next top-level entry (refresh, timer), not under the caller's feet.
    Slots retired;

    std::unique_ptr<RscUsersChannelSettings> ownedLocalChannels[2];
    NetworkEdit networkEdit;
    OwnAddressSource ownAddressSource;

    ScreenBuilder screenBuilder;
    bool building = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VornaController)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornaController)
};
