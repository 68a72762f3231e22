// The actions of the CONNECT page: its service buttons, a click on a row, the identify
// sequence, drag scrolling of the list and the automatic test step.

#include "ConnectScreen.h"

#include "ConnectScreenTexts.h"
#include "client/KnownUserRecord.h"
#include "engine/Convolver.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/WebPages.h"
#include "gui/config/UserMenu.h"
#include "gui/toolkit/TestModeRandom.h"
#include "gui/status/StatusScreen.h"
#include "gui/toolkit/UpdateInfo.h"
#include "messaging/AppSettings.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/VornaTime.h"
#include "server/ClientIdentity.h"

#include <atomic>
#include <mutex>

namespace T = ConnectScreenTexts;
namespace K = KnownUserRecord;

namespace
{
    // The limit itself is still a normal press: refreshClicked() needs more than 5000 ms.
    constexpr int longPressMs = 5000;

    oscpkt::Message makeMessage (const char* address)
    {
        return oscpkt::Message (address);
    }

    oscpkt::Message makeMessage (const char* address, const juce::String& text)
    {
        oscpkt::Message m (address);
        m.pushStr (text.toStdString());
        return m;
    }

    oscpkt::Message makeMessage (const char* address, int value)
    {
        oscpkt::Message m (address);
        m.pushInt32 (value);
        return m;
    }

    juce::String getAppDownloadPage()
    {
        // A stored setting overrides the built-in downloads page.
        return getAppSettings()->getValue (UpdateInfoKeys::appDownloadPage, WebPages::getPageAddress ("downloads"));
    }

}

//==============================================================================
void ConnectScreen::handleButtonClick (juce::Button* button)
{
    // These steps run for every click, even one that is dropped below as the end of a drag.
    noteUserActivity();
    if (auto* tips = getTooltipWindow())
        tips->hideTip();
    updateOwnIpAddresses();

    // mouseDrag() raises isDragging while a row is pulled, so letting go after scrolling the list
    // does not connect to that row.
    if (isDragging || button == nullptr)
        return;

    auto* main = getMainComponent();

    if (button == &aboutButton)
    {
        if (main != nullptr)
            main->getUserMenu().showLicenseText();
    }
    else if (button == refreshButton.get())
    {
        // The time is unsigned, and a value of 0x7fffffff or more is not passed on as an int,
        // where it could turn negative. It becomes 0, which counts as a short press.
        refreshClicked (refreshButton->getMillisecondsSinceButtonDown() < 0x7fffffff
                            ? (int) refreshButton->getMillisecondsSinceButtonDown() : 0);
    }
    else if (button == updateAppButton.get())
    {
        // Only the first word of the system's name is appended, so "Windows 11" gives "Windows"; a
        // name without a space is used whole.
        if (main != nullptr)
            main->openWebPage (T::updatePagePrefix
                                   + juce::SystemStats::getOperatingSystemName().upToFirstOccurrenceOf (" ", false, false),
                               {}, {});
    }
    else if (button == uidButton.get())
    {
        juce::Logger::writeToLog (T::newUidLog);
        if (auto* connection = sender.get())
            connection->createUuid();
        repaint();
        if (main != nullptr)
            main->showConfirmation (T::newUidConfirmation, false, false);
    }
    else if (button == &ipConnectButton)
    {
        // The automatic test can click this button as well, so no dialog is opened while it is
        // active.
        if (! isGuiTestModeActive() && main != nullptr)
            if (auto* page = main->getUserMenu().getStatusScreen())
                page->showIpConnectDialog();
    }
    else if (button == &stopExtCtrlButton)
    {
        setDigiSyncDirection (0);
    }
    else if (button == &identifyButton)
    {
        identify();
    }
    else if (button == &onlineHelpButton)
    {
        if (main != nullptr)
            main->openWebPage (T::helpPage, {}, {});
    }
    else if (button->getComponentID() == rowId)
    {
        // Rows come and go, so they are recognised by their shared component ID and not by
        // comparing pointers as for the fixed buttons above.
        if (auto* row = dynamic_cast<InfoImageButton*> (button))
            rowClicked (*row);
    }
}

void ConnectScreen::refreshClicked (int heldDownMs)
{
    if (heldDownMs > longPressMs)
    {
        // A long press flips the stored demo setting before the normal refresh. A missing setting
        // counts as 1, so the first long press stores 0 and the next one 1.
        auto* settings = getAppSettings();
        settings->setValue (T::demoModeAvailableKey, settings->getIntValue (T::demoModeAvailableKey, 1) < 1);
    }

    // Has to be set before the delayed search that refreshDeviceList() starts. That search runs
    // after 200 ms and the layout after 500 ms, so the scroll to the selection comes after the
    // search has gone out.
    searchGloballyNext = true;
    refreshDeviceList();
    startTimer (layoutTimer, 500);
    scrollToSelection = true;
}

//==============================================================================
void ConnectScreen::rowClicked (InfoImageButton& row)
{
    auto* connection = sender.get();
    auto* main = getMainComponent();
    if (connection == nullptr)
        return;

    // While connected, a click that leaves its row switched off is ignored; without a connection
    // the click goes on in either state.
    if (! row.getToggleState() && connection->isConnected())
        return;

    const int port = row.getIntValue (K::port, 0);
    const auto addressText = row.getValue (K::address);
    const juce::IPAddress address (addressText);
    const auto name = row.getButtonText();
    // The special names count only together with the local address, so a device on the network
    // that happens to bear one of them is still treated as a normal mix.
    const bool local = addressText == T::localAddress;
    const bool demoRow = local && name.equalsIgnoreCase (T::demoRowName);
    const bool offlineRow = local && name.equalsIgnoreCase (T::offlineRowName);
    const bool wizardRow = local && name.equalsIgnoreCase (T::wizardName);

    // Leaving the demo for another device, or for the offline editor, stops its playback.
    bool ownAddress = address == juce::IPAddress::local();
    // This machine can appear under any of its own addresses, not only the loopback one, and
    // choosing it under one of them must not stop the demo.
    for (auto& own : ClientIdentity::getOwnAddresses())
        ownAddress = ownAddress || own == address;

    // The offline editor's row carries the local address and would pass as this machine, so it is
    // tested separately. The stop messages go out and the send thread is woken before the
    // connection is pointed at a new target below.
    if (connection->isDemoMode() && (! ownAddress || offlineRow))
    {
        sendToUnit (makeMessage (T::startPlaybackAddress, 0));
        sendToUnit (makeMessage (T::startConvolverAddress, 0));
        wakeSendThread();
    }

    // Secondary devices are kept if the row is already the target or one of them, and dropped for
    // a choice outside that set.
    if (! connection->isKnownUserOnTargetOrSecondary (row))
        connection->clearSecondaryDevices();

    const auto deviceName = row.getValue (K::deviceName);
    // checkVersion() uses the connection without testing it, so it relies on the null check at the
    // top of this method.
    checkVersion (deviceName, row.getValue (K::typeName), row.getValue (K::version));

    if (deviceName.endsWith (T::recoverySuffix))
    {
        // The box is asynchronous: the call returns at once and the connection attempt below still
        // takes place.
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, T::recoveryTitle,
                                                "Device in recovery mode. Please visit "
                                                    + WebPages::getPageAddress (T::recoveryPage)
                                                    + " to get instructions for recovery.");
        if (main != nullptr)
            main->openWebPage (T::recoveryPage, {}, {});
    }

    // Must come before connectTo(), which passes this member on to the connection.
    selectedOutput = row.getIntValue (K::output, 0);

    // With the demo already running, its row matches none of the special cases and ends in the
    // plain connectTo() at the bottom, so the demo is not started twice.
    if (demoRow && ! connection->isDemoMode())
    {
        connectTo (address, port);
        connection->startDemoMode();
        if (main != nullptr)
        {
            main->showStageWhenDemoConnects();
            if (Convolver::isOnBlockClock())
                main->showConfirmation (T::noAudioOutputText, false, true);
        }
    }
    else if (wizardRow)
    {
        if (main != nullptr)
            main->showQuickStartWizard();
    }
    else if (offlineRow)
    {
        connection->startOfflineEditor();
    }
    else
    {
        connectTo (address, port);
    }

    // Reached for every kind of row, the wizard's included; only the two early returns at the top
    // leave it out.
    connection->setMixChosenByUser (true);
}

void ConnectScreen::checkVersion (const juce::String& deviceName, const juce::String& typeName,
                                  const juce::String& version)
{
    // A device name is handled once in the page's lifetime, so repeated clicks do not repeat the
    // message. Sensors are passed over and not recorded.
    if (versionCheckedDevices.contains (deviceName) || typeName == T::sensorTypeName)
        return;

    // Recorded before the text is parsed, so a device with an unusable version is not tried again
    // either.
    versionCheckedDevices.add (deviceName);

    const auto parts = juce::StringArray::fromTokens (version, ".", {});
    // At least major and minor are needed: "5" stops here, without a message and without
    // setUnitVersion().
    if (parts.size() < 2)
        return;

    // A missing third part reads as an empty string and so as 0: "5.6" gives 5, 6 and 0.
    const int major = parts[0].getIntValue(), minor = parts[1].getIntValue(), patch = parts[2].getIntValue();
    auto* connection = sender.get();
    auto* main = getMainComponent();

    // Messages appear only from technician mode 30, but the version is handed to the connection in
    // any mode.
    if (connection->getTechnicianMode() >= 30 && main != nullptr)
    {
        // These two numbers are kept apart from appVersionText in the header and must be changed
        // together with it.
        constexpr int appMajor = 5, appMinor = 6;

        // Any other major version gets the stronger message, and the minor is then not looked at.
        // With appMinor 6 the accepted minors reach from -4 to 7, so 5.7 passes quietly and 5.8 is
        // reported.
        if (major != appMajor)
            main->showConfirmation (juce::String ("Major Revision conflict (This VORNA:app: ") + appVersionText
                                        + " vs VORNA hardware: " + version
                                        + "). This will most probably not work. Please consider updating this "
                                          "VORNA:app and/or JQZ on hardware: "
                                        + getAppDownloadPage(),
                                    true, false);
        else if (minor < appMinor - 10 || minor > appMinor + 1)
            main->showConfirmation (juce::String ("Minor Revision difference (This VORNA:app:  ") + appVersionText
                                        + " vs VORNA hardware:" + version
                                        + ") . Some features may not work as expected. Please consider updating this "
                                          "VORNA:app and/or JQZ on hardware: "
                                        + getAppDownloadPage(),
                                    false, true);
    }

    connection->setUnitVersion (major, minor, patch);
}

//==============================================================================
void ConnectScreen::identify()
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    if (auto* main = getMainComponent())
        main->showConfirmation (T::identifyConfirmationStart + getUnitName() + T::identifyConfirmationEnd, false, false);

    // One time stamp serves all the messages, so entries in different logs can be matched to the
    // same click.
    const auto now = juce::Time::getCurrentTime();
    const auto stamp = now.toISO8601 (true) + " " + now.getTimeZone();
    const auto marker = T::identifyMarkerStart + stamp + T::markerEnd;
    // The broadcast has its own opening text, which lets a reader of a log tell whether an entry
    // came directly or by broadcast.
    const auto broadcastMarker = T::broadcastMarkerStart + stamp + T::markerEnd;
    const auto target = connection->getTargetAddress();

    // The unit is told to blink and to log the marker, and the broadcast carries the second
    // marker. The remaining messages go to firstReceivePort, at the target's address and at the
    // broadcast addresses.
    sendToUnit (makeMessage (T::displayBlinkAddress));
    sendToUnit (makeMessage (T::logMessageAddress, marker));
    connection->broadcastMessage (makeMessage (T::logMessageAddress, broadcastMarker));
    connection->sendAndDestroy (target, MainVORNAappComponent::firstReceivePort,
                                makeMessage (T::appConfirmationAddress, juce::String (T::identifyAppConfirmation)));
    connection->sendAndDestroy (target, MainVORNAappComponent::firstReceivePort, makeMessage (T::appLogAddress, marker));
    connection->sendToBroadcastAddresses (MainVORNAappComponent::firstReceivePort,
                                          makeMessage (T::appLogAddress, broadcastMarker));
}

//==============================================================================
void ConnectScreen::mouseDrag (const juce::MouseEvent& e)
{
    // Events from other components are ignored, so only a drag that began on a row scrolls the
    // list.
    if (e.eventComponent == nullptr || e.eventComponent->getComponentID() != rowId)
        return;

    const int d = e.getDistanceFromDragStartY();
    const auto view = listViewport.getViewPosition();
    // The distance counts from the start of the drag, so only its change since the last event may
    // move the view. Distances of 10 and then 25 move it by -10 and -15, which is -25 in total.
    listViewport.setViewPosition (view.x, view.y + dragOffset - d);
    dragOffset = d;

    // A move of at most a fifth of the row's height leaves the flag down, so a slightly shaky
    // click still counts: at a height of 40, 8 pixels do not raise it.
    if (d > (int) (e.eventComponent->getHeight() * 0.2))
        isDragging = true;
}

void ConnectScreen::mouseUp (const juce::MouseEvent&)
{
    // Without this reset the next drag would begin with a jump by the distance of the last one.
    dragOffset = 0;
    isDragging = false;
    updateFromState (true);
}

//==============================================================================
void ConnectScreen::testModeStep()
{
    if (isVisible() && getNumChildComponents() > 1)
    {
        const int n = getNumChildComponents();
        const auto u = (double) nextTestRandom() / 4294967296.0;
        auto* child = getChildComponent ((int) (u * (n - 1)));

        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            // Rows are left out here because the second half of this method clicks them at its
            // own, slower pace.
            if (button->isVisible() && button->getComponentID() != rowId)
                button->triggerClick();
        }
        else if (auto* page = dynamic_cast<OscGUIElement*> (child))
        {
            if (! isGuiTestModeActive())
                page->startTestMode (getTestModeInterval());
        }
    }

    auto* connection = sender.get();
    const auto now = VornaTime::getMillisecondCounter();

    // Row clicks need technician mode 41 and more than testRowClickInterval since the last one,
    // 15000 ms unless a test sets another value.
    if (! rows.isEmpty() && connection != nullptr && (int) (now - lastTestRowClick) > testRowClickInterval
        && connection->getTechnicianMode() >= 41)
    {
        // Stamped before the name is looked at, so drawing a demo row clicks nothing but still
        // uses up the interval.
        lastTestRowClick = now;
        auto* row = rows[testRandom.nextInt (rows.size())];
        if (! row->getButtonText().startsWithIgnoreCase ("Demo"))
            row->triggerClick();
    }
}
