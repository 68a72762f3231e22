/*
 * Links GUI elements to the connected unit: it sends their messages, answers what the unit is and
 * allows, paces refreshes and reads sizes and fonts from the look-and-feel. A refresh runs through
 * updateElement, which checks the holds and waiting times, takes the message manager lock and then
 * calls the subclass's updateFromState. Messages leave through the connection in sender, which may
 * be null. Holds, test mode, help flag and the pending status request are process-wide, so setting
 * them through one element affects the others. Constructor and destructor must stay paired,
 * because they count shares of the tooltip window and icon cache.
 */
#include "OscGUIElement.h"

#include "UpdateInfo.h"

#include "MainComponentRegistry.h"
#include "SvgIcons.h"
#include "VORNALookAndFeel.h"

#include "gui/app/MainVORNAappComponent.h"
#include "messaging/AppSettings.h"
#include "messaging/OscAddresses.h"
#include "messaging/ProcessFigures.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"
#include "remote/RscOSCRemoteDevice.h"

#include <atomic>
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    constexpr int firstChannelToneVersion = 50603;
    constexpr int demoUnitType = 1000;
    constexpr int highestSendablePort = 11999;
    constexpr int applicationPort = 9111;
    constexpr juce::int64 statusRequestSpacingMs = 1000;
    constexpr int userInfoWaitMs = 100;

    // A change of the mix in either form: the short "/Vg/ui/" one or the long
    // "/VORNAgorvel/user/" one (a mix or channel document, a group command), but not the
    // long form's requests, wishes, keep-alives, meters and monitor link, which change no
    // value of the mix.
    bool isMixChange (const std::string& address)
    {
        // Searching backwards from position 0 can match only at the start, so this is a plain
        // prefix test. Short addresses return here, before the exclusions that apply to the long
        // form.
        if (address.rfind ("/Vg/ui/", 0) == 0)
            return true;

        static const std::string longForm ("/VORNAgorvel/user/");
        if (address.rfind (longForm, 0) != 0)
            return false;

        const auto rest = address.substr (longForm.size());
        // These words exclude an address only at the start of the remainder, whereas "Meter"
        // excludes it at whatever position. So "/VORNAgorvel/user/RequestMix" leaves "RequestMix"
        // and gives false, while "/VORNAgorvel/user/3/Volume" passes both tests and gives true.
        // The comparison is case-sensitive.
        for (auto* start : { "Request", "KeepMeAlive", "wants", "DeviceWants", "LinkMonitorOutput" })
            if (rest.rfind (start, 0) == 0)
                return false;
        return rest.find ("Meter") == std::string::npos;
    }

    void noteIfMixChange (OscMsgSenderAdvanced& connection, const oscpkt::Message& message)
    {
        if (isMixChange (message.addressPattern()))
            connection.noteMixChangeSent();
    }

    const char* const statusUpdateAddress = "/VORNAgorvel/Hardware/StatusUpdate";

    // The lock guards the list against elements being created or deleted while startGuiTestMode or
    // stopGuiTestMode walks through it. The list holds plain pointers and owns nothing.
    struct ElementRegistry
    {
        juce::CriticalSection lock;
        juce::Array<OscGUIElement*> elements;
    };

    // The registry is built on first use, so it exists for the first element whatever the order in
    // which other static objects are initialised.
    ElementRegistry& getElementRegistry()
    {
        static ElementRegistry registry;
        return registry;
    }

    // Tips appear only through help mode, shown by a click over the clicked control and so
    // mostly under the pointer. The framework's window hides a tip that the pointer enters,
    // and its timer hides one after any click or once the pointer is over none of the
    // program's components (as it is when the tip lies under it): rules for tips that follow
    // the pointer, which would end a help tip as it opens. A help tip ends with the next click
    // in help mode, a screen's click, or when help mode ends.
    struct HelpTooltipWindow : juce::TooltipWindow
    {
        void mouseEnter (const juce::MouseEvent&) override {}

        void timerCallback() override
        {
            if (isVisible() && ! OscGUIElement::isGlobalHelpModeActive())
                hideTip();
        }
    };

    // The tooltip window that every element shares: created with the first share, deleted
    // with the last.
    struct SharedTooltip
    {
        juce::SpinLock lock;
        int shares = 0;
        std::unique_ptr<juce::TooltipWindow> window;
    };

    SharedTooltip& getSharedTooltip()
    {
        static SharedTooltip shared;
        return shared;
    }

    // Each call takes one share and needs one releaseTooltipWindow in return. Count and creation
    // sit under the same lock, so two first callers cannot both build a window. The pointer stays
    // owned by the shared state and must not be deleted by the caller.
    juce::TooltipWindow* acquireTooltipWindow()
    {
        auto& shared = getSharedTooltip();
        const juce::SpinLock::ScopedLockType sl (shared.lock);

        if (shared.shares++ == 0)
            shared.window = std::make_unique<HelpTooltipWindow>();

        return shared.window.get();
    }

    void releaseTooltipWindow()
    {
        // Declared outside the inner block, so the window is destroyed only after the spin lock is
        // released. Its destructor can then take its time without another thread spinning on the
        // lock.
        std::unique_ptr<juce::TooltipWindow> last;
        {
            auto& shared = getSharedTooltip();
            const juce::SpinLock::ScopedLockType sl (shared.lock);

            if (--shared.shares == 0)
                last = std::move (shared.window);
        }
    }

    // State shared by all elements in the process, not kept per window or per connection. The
    // values are atomic so that they can be read and set without a lock; related values, such as
    // the hold flag and its start time, still depend on the order in which they are written.
    std::atomic<bool> guiTestMode { false };
    std::atomic<bool> mainWindowCreated { false };
    std::atomic<bool> helpFlag { false };
    std::atomic<bool> holdForStatus { false };
    std::atomic<juce::uint32> holdForStatusSince { 0 };
    std::atomic<juce::int64> lastClockSelectionTime { 0 };

    // A status hold older than its limit is released once, with one log line.
    void releaseExpiredStatusHold()
    {
        if (! holdForStatus.load())
            return;

        const auto now = VornaTime::getMillisecondCounter();
        if (VornaTime::millisecondsUntil (holdForStatusSince.load() + OscGUIElement::statusHoldLimitMs, now) >= 0)
            return;

        // The exchange returns the former value, so if several callers find the hold expired at
        // once, only the one that really cleared it writes the log line.
        if (holdForStatus.exchange (false))
            VornaLog::write ("WARNING: No status update merged within " + juce::String (OscGUIElement::statusHoldLimitMs)
                             + " ms of a clock-source choice: refreshes resume.");
    }
    std::atomic<bool> holdForUserInfo { false };
    std::atomic<bool> statusRequestPending { false };
    std::atomic<juce::int64> nextAllowedStatusRequest { 0 };
    std::atomic<bool> technicianModeCache { false };
    std::atomic<int> liveElements { 0 };

    bool isMessageThread()
    {
        // Asks for an existing message manager without creating one. Where there is none, the
        // answer is false.
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }
}

//==============================================================================
OscGUIElement::OscGUIElement (RscUser* boundUser, RscUsersChannelSettings* boundChannel,
                              OscMsgSenderAdvanced* connection)
    : sender (connection),
      tooltipWindow (acquireTooltipWindow()),
      user (boundUser),
      channel (boundChannel)
{
    // Once registered, the element is reached by startGuiTestMode and stopGuiTestMode. The lock
    // covers just the insertion, not the icon loading further down.
    auto& registry = getElementRegistry();
    {
        const juce::ScopedLock sl (registry.lock);
        registry.elements.add (this);
    }

    SvgIcons::acquireCache();
    ++liveElements;

    if (! SvgIcons::isCached ("VORNA_G"))
        getSvgIcon ("VORNA_G_on", true);
}

OscGUIElement::~OscGUIElement()
{
    // Stopped first, so that no tick starts on an element that is already being taken apart.
    stopTimer();

    auto& registry = getElementRegistry();
    {
        const juce::ScopedLock sl (registry.lock);
        registry.elements.removeFirstMatchingValue (this);
    }

    // The update information lives as long as any element does.
    if (--liveElements == 0)
        closeUpdateInfo();

    SvgIcons::releaseCache();
    // Turns weak references to this element into null before its members are cleared, so their
    // holders find null and not a dead object.
    masterReference.clear();

    channel = nullptr;
    user = nullptr;
    // The raw pointer is dropped before the share is returned, because returning the last share
    // deletes the window.
    tooltipWindow = nullptr;
    releaseTooltipWindow();
    sender = nullptr;
}

int getNumLiveGuiElements()
{
    return liveElements.load();
}

//==============================================================================
void OscGUIElement::timerCallback()
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    // Outside test mode the timer is a single shot: one unforced refresh, then it stops. In test
    // mode it keeps running and steps the element only while connected, so a lost connection
    // pauses the test without ending it.
    if (! guiTestMode.load())
    {
        updateElement (false);
        stopTimer();
    }
    else if (connection->isConnected())
    {
        testModeStep();
    }

    // Sends a request that sendStatusUpdateRequest put off earlier. The flag is shared, so the
    // tick of one element can send what another asked for.
    if (connection->isConnected() && statusRequestPending.load())
        sendStatusUpdateRequest();
}

bool OscGUIElement::isTechnicianMode()
{
    return isTechnicianModeRefreshed (false);
}

bool OscGUIElement::isMidiRemoteActive()
{
    // Checked without the lock, so the common case of no remote device costs no waiting. The list
    // may still change before the lock is taken, which is why the first entry is tested for null
    // below.
    if (RemoteDeviceList::size() == 0)
        return false;

    // Waits at most statusLockTimeoutMs. On a timeout the answer is false, the same as for no MIDI
    // remote, so a caller cannot tell the two apart.
    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), statusLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    auto* first = getRemoteDevice (0);
    return first != nullptr && first->isMidiRemote();
}

bool OscGUIElement::isTechnicianModeRefreshed (bool reread)
{
    // A control surface or an offline editor gives false before the cache is looked at, whatever
    // value it holds, and leaves that value unchanged.
    if (getConnectedDeviceType() == controlSurfaceType)
        return false;

    if (isOfflineEditor())
        return false;

    // Only the message thread reads the settings again, and only on request. Other threads get the
    // value of the last reread, which is false until one has taken place.
    if (! reread || ! isMessageThread())
        return technicianModeCache.load();

    const auto settings = getRemoteAppSettings();
    const auto key = juce::String ("TechnicianMode");
    // The stored mode must be above adminMode; a value equal to it, or a missing key, gives false.
    technicianModeCache = settings.containsKey (key) && settings.getIntValue (key) > adminMode;
    return technicianModeCache.load();
}

bool OscGUIElement::returnsTrue()
{
    return true;
}

void OscGUIElement::setStatusXml (juce::XmlElement* xml)
{
    const WriteLockTryGuard guard (getStatusLock(), statusLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    statusXml = xml;
}

void OscGUIElement::requestUserInfoUpdate()
{
    if (auto* main = getMainComponent())
    {
        // The main component handles the request for the elements that belong to it. The
        // comparison keeps it from calling itself without end when it reaches this base version.
        if (static_cast<OscGUIElement*> (main) != this)
            main->requestUserInfoUpdate();
        return;
    }

    // Reached only when no main component is found. The pause blocks the calling thread for 100 ms
    // before the request goes out.
    juce::Thread::sleep (userInfoWaitMs);

    if (auto* connection = sender.get())
        connection->requestUserInfo (false);
}

bool OscGUIElement::isHelpModeActive()
{
    return isGlobalHelpModeActive();
}

bool OscGUIElement::isGlobalHelpModeActive()
{
    // The modifiers of the last input event: reading the keyboard itself needs a display.
    return helpFlag.load() || juce::ModifierKeys::currentModifiers.isAltDown();
}

void OscGUIElement::handleButtonClick (juce::Button*)
{
    noteUserActivity();

    if (tooltipWindow != nullptr)
        tooltipWindow->hideTip();
}

//==============================================================================
void OscGUIElement::updateElement (bool force)
{
    // Runs before the holds are tested, so an expired status hold no longer blocks this same call.
    // The hold for user info has no such limit.
    releaseExpiredStatusHold();

    // Either hold stops a forced refresh too; force overrides only the waiting times checked
    // further down.
    if (holdForUserInfo.load() || holdForStatus.load())
        return;

    // Lets an element join a test that is already running, for example after setGuiTestModeActive,
    // which sets the flag but starts no timer.
    if (force && guiTestMode.load() && ! isTimerRunning())
        startTimer (testModeInterval);

    force = force || refreshPending;

    if (! isRefreshDue() && ! force)
        return;

    // Refreshes touch components, so a call from another thread must hold the message manager
    // lock. If that thread is told to exit while waiting, the lock is not gained and the element,
    // its time stamp and refreshPending stay as they were.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return;

    updateFromState (force);
    lastRefreshTime = VornaTime::getApproximateMillisecondCounter();
    refreshPending = false;
}

bool OscGUIElement::isRefreshDue()
{
    const auto now = VornaTime::getApproximateMillisecondCounter();

    // A stamp later than the current time means that the counter has wrapped. Moving it to now
    // makes this call not due, and the next refresh follows after one normal interval.
    if (now < lastRefreshTime)
        lastRefreshTime = now;

    // Differences, not sums: a sum of the stamp and the hold-off wraps with the counter
    // and would hold the refresh for about 49 days.
    return now - lastRefreshTime > minimumRefreshInterval
        && now - lastInteractionTime > (juce::uint32) interactionHoldOff;
}

void OscGUIElement::stampRefreshTime()
{
    lastRefreshTime = VornaTime::getApproximateMillisecondCounter();
}

void OscGUIElement::stampInteractionTime()
{
    lastInteractionTime = VornaTime::getApproximateMillisecondCounter();
}

void OscGUIElement::holdRefreshForStatusUpdate (bool hold)
{
    // The start time is stored before the flag, so a thread that sees the new hold does not
    // measure it against an old start and release it at once.
    if (hold)
        holdForStatusSince = VornaTime::getMillisecondCounter();
    holdForStatus = hold;

    if (hold)
        sendStatusUpdateRequest();
}

void OscGUIElement::holdRefreshForUserInfo (bool hold)
{
    // Lasts until a call with false, as updateElement releases only the status hold. The flag is
    // set before the request, so refreshes are already held while requestUserInfoUpdate may be
    // waiting.
    holdForUserInfo = hold;

    if (hold)
        requestUserInfoUpdate();
}

void OscGUIElement::setLastClockSelectionTime (juce::int64 millisSince1970) noexcept
{
    lastClockSelectionTime = millisSince1970;
}

juce::int64 OscGUIElement::getLastClockSelectionTime() noexcept
{
    return lastClockSelectionTime.load();
}

bool OscGUIElement::isRefreshHeldForStatusUpdate() noexcept
{
    return holdForStatus.load();
}

bool OscGUIElement::isRefreshHeldForUserInfo() noexcept
{
    return holdForUserInfo.load();
}

bool OscGUIElement::sendStatusUpdateRequest()
{
    const auto now = VornaTime::currentTimeMillis();

    // A request within the second after the last one waits; it stays pending until a
    // later call (an element's tick, the window's timer) sends it.
    const auto nextAllowed = nextAllowedStatusRequest.load();

    // A next-allowed time more than the spacing ahead means the clock went back: it does
    // not hold the requests until the clock has caught up again.
    if (nextAllowed >= now && nextAllowed - now <= statusRequestSpacingMs)
    {
        statusRequestPending = true;
        return false;
    }

    bool sent = false;

    if (auto* connection = sender.get())
    {
        const auto target = connection->getTargetAddress();
        const auto port = connection->getTargetPort();

        if (target != juce::IPAddress() && port <= highestSendablePort)
        {
            oscpkt::Message request (statusUpdateAddress);
            request.pushInt32 (connection->getReceivePort());
            connection->sendMessage (target, port, request, false, true, 0, true);
            sent = true;
        }
    }

    // Runs whether or not a message was sent: the pending flag is cleared and a new second of
    // spacing begins. The return value tells whether a message was handed to the connection.
    statusRequestPending = false;
    nextAllowedStatusRequest = VornaTime::currentTimeMillis() + statusRequestSpacingMs;
    return sent;
}

bool OscGUIElement::isStatusRequestPending() noexcept
{
    return statusRequestPending.load();
}

//==============================================================================
void OscGUIElement::sendToAddress (const oscpkt::Message& message, const juce::IPAddress& address, int port,
                                   bool withoutId, bool alsoToSecondaryDevices, int limit)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    // A default IPAddress stands for no target, and ports above 11999 are refused. Neither case
    // ends the method, so secondary devices can still get the message below.
    if (address != juce::IPAddress() && port <= highestSendablePort)
    {
        noteIfMixChange (*connection, message);
        connection->sendMessage (address, port, message, withoutId, true, limit, true);
    }

    // The limit applies to the main target only; secondary devices are sent to with 0.
    if (alsoToSecondaryDevices)
        connection->sendToSecondaryDevices (message, withoutId, 0);
}

void OscGUIElement::sendToUnit (const oscpkt::Message& message, bool withoutId, bool alsoToSecondaryDevices, int limit)
{
    sendToAddress (message, getUnitIPAddress(), getUnitPort(), withoutId, alsoToSecondaryDevices, limit);
}

void OscGUIElement::sendToUnitAppPort (const oscpkt::Message& message)
{
    sendToAddress (message, getUnitIPAddress(), applicationPort, false, false, 0);
}

void OscGUIElement::sendMessagesToUnit (const std::vector<oscpkt::Message>& messages)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    // Target and port are read once, so the whole batch goes to one destination in the order of
    // the vector, even if the connection's target changes meanwhile.
    const auto target = getUnitIPAddress();
    const auto port = getUnitPort();

    for (auto& m : messages)
    {
        noteIfMixChange (*connection, m);
        connection->sendMessage (target, port, m, false, true, 0, true);
    }
}

void OscGUIElement::broadcastToNetwork (const oscpkt::Message& message)
{
    if (auto* connection = sender.get())
        connection->broadcastMessage (message, false);
}

//==============================================================================
bool OscGUIElement::isConnected() const
{
    auto* connection = sender.get();
    return connection != nullptr && connection->isConnected();
}

juce::IPAddress OscGUIElement::getUnitIPAddress() const
{
    auto* connection = sender.get();
    return connection != nullptr ? connection->getTargetAddress() : juce::IPAddress();
}

int OscGUIElement::getUnitPort() const
{
    auto* connection = sender.get();
    return connection != nullptr ? connection->getTargetPort() : 0;
}

bool OscGUIElement::isConnectedToLocalOfflineEditor() const
{
    auto* connection = sender.get();
    return connection != nullptr && connection->isOfflineEditor();
}

bool OscGUIElement::isOfflineEditor() const
{
    // The connection is asked first, and the received status only if it says no. The cast is there
    // because isStatusOfflineEditor is called from a const method.
    return isConnectedToLocalOfflineEditor() || const_cast<OscGUIElement*> (this)->isStatusOfflineEditor();
}

RscUser* OscGUIElement::getUser() const
{
    return user.get();
}

RscUsersChannelSettings* OscGUIElement::getChannelSettings() const
{
    return channel.get();
}

void OscGUIElement::setUser (RscUser* newUser)
{
    user = newUser;
}

void OscGUIElement::setChannel (RscUsersChannelSettings* newChannel)
{
    channel = newChannel;
}

int OscGUIElement::getConnectedDeviceType() const
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return 0;

    // Demo mode replaces the real device type with 1000, so type checks elsewhere do not match the
    // device behind it. Without a connection the type is 0.
    return connection->isDemoMode() ? demoUnitType : connection->getDeviceType();
}

bool OscGUIElement::isConnectedDeviceType (int type) const
{
    // The connection is tested separately because a missing one yields type 0; asking for type 0
    // then gives false and not a match.
    return sender.get() != nullptr && getConnectedDeviceType() == type;
}

bool OscGUIElement::isConnectedDeviceTypeIn (std::initializer_list<int> types) const
{
    if (sender.get() == nullptr)
        return false;

    const auto type = getConnectedDeviceType();
    return std::find (types.begin(), types.end(), type) != types.end();
}

//==============================================================================
bool OscGUIElement::isTechnicianAdmin()
{
    auto* connection = sender.get();
    return isTechnicianModeRefreshed (false) && connection != nullptr && connection->getTechnicianMode() >= adminMode;
}

int OscGUIElement::getNumRemoteControlledDevices()
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return 0;

    const auto mode = connection->getTechnicianMode();

    // The order of these cases matters. Up to adminMode an active MIDI remote decides first, even
    // when the connected device is a control surface, for which the next test would return 0.
    if (mode <= adminMode && isMidiRemoteActive())
        return RemoteDeviceList::size();

    if (isConnectedDeviceTypeIn ({ applicationType, controlSurfaceType }))
        return 0;

    if (mode < adminMode)
        return 0;

    if (mode == adminMode)
        return isTechnicianModeRefreshed (false) ? 1 : 0;

    // Above adminMode at least one device counts: no secondary devices gives 1, three give 3.
    return juce::jmax (1, connection->getNumSecondaryDevices());
}

bool OscGUIElement::isControllerMuteSoloAvailable() const
{
    if (getAppSettings()->getBoolValue ("PvrxMuteSoloAvailable", true))
        return true;

    auto* connection = sender.get();
    return connection != nullptr && connection->getTechnicianMode() >= adminMode;
}

bool OscGUIElement::isDetailedInfoMode()
{
    return getUnitLogLevel() >= 4 || isMaintenanceMode();
}

bool OscGUIElement::isMaintenanceMode() const
{
    auto* connection = sender.get();
    return connection != nullptr && connection->getTechnicianMode() == maintenanceMode;
}

bool OscGUIElement::areBetaFeaturesEnabled() const
{
    return getAppSettings()->getBoolValue (AppSettingsKeys::betaFeatures, false) || isMaintenanceMode();
}


bool OscGUIElement::isChannelToneAvailable() const
{
    auto* connection = sender.get();

    // Beta features and a live connection are required in every case. An offline editor or demo
    // then needs nothing more, while real hardware must be second generation with version 50603 or
    // later.
    if (! areBetaFeaturesEnabled() || connection == nullptr || ! connection->isConnected())
        return false;

    if (isConnectedToLocalOfflineEditor() || connection->isDemoMode())
        return true;

    return connection->isSecondGenerationDevice() && getUnitVersionNumber() >= firstChannelToneVersion;
}

//==============================================================================
MainVORNAappComponent* OscGUIElement::getMainComponent() const
{
    // With a connection, the lookup by connection is final, even if it finds nothing. The search
    // through enclosing components serves only elements without one.
    if (auto* connection = sender.get())
        return MainComponentRegistry::findByConnection (connection);

    return MainComponentRegistry::findEnclosing (dynamic_cast<const juce::Component*> (this));
}

MainVORNAappComponent* OscGUIElement::findMainComponent (const OscGUIElement* element)
{
    const auto registered = MainComponentRegistry::size();

    // A single registered main component is returned even for an element outside it. With several,
    // the enclosing one wins, and the first registered is the fallback.
    if (registered == 1)
        return MainComponentRegistry::at (0);

    if (element != nullptr)
        if (auto* main = MainComponentRegistry::findEnclosing (dynamic_cast<const juce::Component*> (element)))
            return main;

    return registered > 0 ? MainComponentRegistry::at (0) : nullptr;
}

float OscGUIElement::getChannelLevel (int channelNumber) const
{
    auto* main = getMainComponent();
    return main != nullptr ? main->getChannelLevel (channelNumber) : -130.0f;
}

namespace
{
    // The look-and-feel installed on the element's window, when it is the application's.
    const VORNALookAndFeel* findLookAndFeel (const OscGUIElement& element, bool throughRegistry)
    {
        const juce::Component* component = nullptr;

        if (throughRegistry)
        {
            if (auto* main = OscGUIElement::findMainComponent (&element))
                component = main;
        }
        else if (auto* main = element.getMainComponent())
        {
            component = main;
        }

        if (component == nullptr)
            component = dynamic_cast<const juce::Component*> (&element);

        if (component == nullptr)
            return nullptr;

        return dynamic_cast<const VORNALookAndFeel*> (&component->getLookAndFeel());
    }
}

int OscGUIElement::getThemeUnitSize() const
{
    auto* lf = findLookAndFeel (*this, false);
    return lf != nullptr ? lf->getBaseUnit() : 10;
}

int OscGUIElement::getThemeSpacing() const
{
    auto* lf = findLookAndFeel (*this, true);
    return lf != nullptr ? lf->getSpacing() : 0;
}

int OscGUIElement::getThemeWideUnit() const
{
    auto* lf = findLookAndFeel (*this, false);
    return lf != nullptr ? lf->getWideUnit() : 0;
}

float OscGUIElement::getThemeScale() const
{
    // The layout units scale with the base unit; its initial value is 80.
    auto* lf = findLookAndFeel (*this, false);
    return lf != nullptr ? (float) lf->getBaseUnit() / 80.0f : 0.0f;
}

int OscGUIElement::getThemeMargin() const
{
    auto* lf = findLookAndFeel (*this, false);
    // Twice the spacing, but at least 10: a spacing of 3 gives 10, a spacing of 8 gives 16.
    return lf != nullptr ? juce::jmax (10, 2 * lf->getSpacing()) : 0;
}

int OscGUIElement::getThemeFontHeight (int style) const
{
    auto* lf = findLookAndFeel (*this, false);
    return lf != nullptr ? VORNALookAndFeel::getFontHeightForStyle (style, lf->getBaseUnit()) : 18;
}

juce::Font OscGUIElement::getThemeFont (int style) const
{
    auto* lf = findLookAndFeel (*this, false);
    return lf != nullptr ? lf->getUnitFont (style) : juce::Font();
}

juce::Font OscGUIElement::getThemeBlackFont (int style) const
{
    auto* lf = findLookAndFeel (*this, false);
    return lf != nullptr ? lf->getUnitBoldFont (style) : juce::Font();
}

juce::Font OscGUIElement::getDefaultThemeFont() const
{
    auto* lf = findLookAndFeel (*this, true);
    return lf != nullptr ? lf->getUnitFont (5) : juce::Font();
}

int OscGUIElement::getGridLength (int cells, int gapSize, bool outer) const
{
    if (findLookAndFeel (*this, false) == nullptr)
        return 0;

    // Counts one gap per cell, plus one more with outer. Four cells of 10 with a gap of 2 give 48,
    // or 50 with outer.
    return cells * getThemeUnitSize() + gapSize * (cells + (outer ? 1 : 0));
}

int OscGUIElement::getGridLengthForCellSize (int cells, int cellSize, int gapSize, bool outer) const
{
    return cells * cellSize + gapSize * (cells + (outer ? 1 : 0));
}

float OscGUIElement::getCellLength (int total, int count, int gapSize, bool outer)
{
    // Takes the gaps between cells off the total, and two more with outer. A total of 100 with 4
    // cells and a gap of 4 leaves 88, so 22 per cell; with outer it leaves 80, so 20. The 64-bit
    // sum avoids overflow, a count of 0 divides by 1, and gaps wider than the total give a
    // negative length.
    const auto usable = (juce::int64) total - (juce::int64) gapSize * ((juce::int64) count - 1 + (outer ? 2 : 0));
    return (float) usable / (float) juce::jmax (count, 1);
}

int OscGUIElement::getThemeGap() const
{
    auto* lf = findLookAndFeel (*this, true);
    return lf != nullptr ? lf->getGap() : 0;
}

juce::Font OscGUIElement::getThemeFontForHeight (float maxHeight) const
{
    auto* lf = findLookAndFeel (*this, false);
    // The cast cuts off the fraction, so 17.9 asks for a font for height 17 and not 18.
    return lf != nullptr ? VORNALookAndFeel::getFontForHeight ((int) maxHeight, lf->getBaseUnit()) : juce::Font();
}

//==============================================================================
void OscGUIElement::setHelpTooltip (juce::Component& component, const juce::String& text, const juce::String& shortcut,
                                    float width)
{
    const auto widthTag = width > 0.0f ? "<w=" + juce::String (width) + ">" : juce::String();

    // A single pass halves runs of spaces but does not remove them all: four spaces become two.
    // Spaces that start a continued line go as well, as long as one remains at most.
    auto folded = text.replace ("  ", " ").replace ("\n ", "\n").trim();

    if (shortcut.isNotEmpty())
        folded += "\n\nSHORTCUT: " + shortcut;

    // The text is kept as a property of the component, with the width tag at the very end, after
    // the shortcut. A width of 0 or less adds no tag.
    component.getProperties().set ("Tooltip", folded + widthTag);
}

void OscGUIElement::setHelpFlag (bool on) noexcept
{
    helpFlag = on;
}

bool OscGUIElement::isHelpFlagSet() noexcept
{
    return helpFlag.load();
}

void OscGUIElement::startTestMode (int intervalMs)
{
    guiTestMode = true;
    // Remembered so that updateElement can restart the timer at the same pace.
    testModeInterval = intervalMs;
    startTimer (intervalMs);
}

void OscGUIElement::stopTestTimer()
{
    // Clears the flag for all elements but stops only this one's timer. The others take the normal
    // branch of timerCallback at their next tick, refresh once and stop by themselves.
    guiTestMode = false;
    stopTimer();
}

bool OscGUIElement::isGuiTestModeActive() noexcept
{
    return guiTestMode.load();
}

void OscGUIElement::setGuiTestModeActive (bool active) noexcept
{
    guiTestMode = active;
}

void OscGUIElement::setMainWindowCreated (bool created) noexcept
{
    mainWindowCreated = created;
}

bool OscGUIElement::isMainWindowCreated() noexcept
{
    return mainWindowCreated.load();
}

void startGuiTestMode (int intervalMs)
{
    // Set before the timers start, since a tick that found the flag still off would refresh once
    // and stop its timer.
    guiTestMode = true;

    auto& registry = getElementRegistry();
    const juce::ScopedLock sl (registry.lock);
    for (auto* element : registry.elements)
    {
        element->setTestModeInterval (intervalMs);
        element->startTimer (intervalMs);
    }
}

void stopGuiTestMode()
{
    guiTestMode = false;

    // Holding the lock during the loop makes an element that is being deleted on another thread
    // wait in its destructor until the loop is done.
    auto& registry = getElementRegistry();
    const juce::ScopedLock sl (registry.lock);
    for (auto* element : registry.elements)
        element->stopTimer();
}

void noteUserActivity()
{
    setLastUserActivityTime (VornaTime::getMillisecondCounter());
}
