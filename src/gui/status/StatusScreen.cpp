/*
 * Draws the status page and keeps its report and buttons in step with the connected unit.
 * updateFromState does the central work: under the status lock it rebuilds the report, unless logs
 * are being collected, and then derives captions, colours and visibility from the pending jobs,
 * the connection and the available updates. Whether logs are being collected is not stored in a
 * flag of its own: it is the enabled state of the report field, which resizing and refreshing both
 * consult before they touch the text. Button clicks are passed on to the log, menu and update
 * methods.
 */
#include "StatusScreen.h"

#include "StatusDialogResult.h"
#include "TaggedReportText.h"

#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/AppSettings.h"

#include "client/OscMsgSenderAdvanced.h"
#include "gui/factory/JQZUpdateDownloadAndUpload.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/app/UpdateCheck.h"
#include "gui/toolkit/UpdateInfo.h"
#include "hardware/DownloadTask.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

#include <cmath>

namespace
{
    constexpr int statusLockTimeoutMs = 2000;
    // Shortest time between two redraws of a report that already shows text; an empty field does
    // not wait for it.
    constexpr juce::int64 renderIntervalMs = 15000;
    constexpr int trackerType = 100;

    constexpr const char* usbButtonTooltip =
        "Export all log files, all settings and presets to a empty USB drive connected to the VORNA processor.";
    constexpr const char* logButtonTooltip =
        "Collect log files from all VORNA devices on the network. They will be zipped and can be used as a backup or "
        "sent to VORNA support for troubleshooting.";
    constexpr const char* updateButtonTooltip = "Update JQZ to the latest available version.";
}

StatusScreen::StatusScreen (RscUser* user, OscMsgSenderAdvanced* connection)
    : OscGUIElement (user, nullptr, connection)
{
    setComponentID ("StatusScreen");

    pingSmoother.timeConstant = 10000.0f;
    pingSmoother.value = -90.0f;
    pingSmoother.lastTime = 0;
    pingSmoother.smoothRise = true;
    pingSmoother.smoothFall = true;
    pingSmoother.minimumCoefficient = 0.0f;
    pingSmoother.maximumCoefficient = 1.0f;

    reportText.setComponentID (reportText.getName());
    reportText.setFont (getThemeFont (5));
    reportText.setJustification (juce::Justification::centredLeft);
    // Disabled is the normal state, because isCollectingLogs reads this flag. Enabling the field
    // turns the page into its log collection mode.
    reportText.setEnabled (false);
    reportText.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    reportText.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    reportText.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    reportText.setWantsKeyboardFocus (true);
    reportText.setMultiLine (true, true);
    // JUCE treats a disabled editor as read-only, so the report cannot be edited, yet the user can
    // type as soon as the field is enabled.
    reportText.setReadOnly (false);
    reportText.setScrollbarsShown (true);
    reportText.setCaretVisible (false);
    reportText.addListener (this);
    addAndMakeVisible (reportText);

    for (auto* button : { &collectLogsButton, &copyLogButton, &setButton, &updateButton })
    {
        // The ID comes from the name given at construction and does not follow later caption
        // changes: copyLogButton keeps "connectButton" whatever it reads.
        button->setComponentID (button->getName());
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    copyLogButton.setButtonText ("Copy Log to USB");
    setButton.setButtonText ("Set Menu");

    setHelpTooltip (setButton, setButtonTooltip, {}, 0.0f);
    setHelpTooltip (copyLogButton, usbButtonTooltip, {}, 0.0f);
    setHelpTooltip (collectLogsButton, logButtonTooltip, {}, 0.0f);
    setHelpTooltip (updateButton, updateButtonTooltip, {}, 0.0f);

    // An opaque component must cover its whole area, which paint does by filling the background
    // first.
    setOpaque (true);
}

StatusScreen::~StatusScreen()
{
    // Stops and joins the downloads before the jobs they run go.
    logPool.reset();
    logJobs.clear();

    // The thread is given up to cancelWaitMs to end before its object is deleted.
    if (updateTask != nullptr)
        updateTask->stopThread (JQZUpdateDownloadAndUpload::cancelWaitMs);
    updateTask.reset();
    hostScan.reset();
    serviceDialog.reset();
}

void StatusScreen::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());

    const auto font = getThemeFont (3);
    // Rounded up so that the two footer lines, stacked from the bottom edge, have room for the
    // full font height. They use the right 70 percent: at a width of 1000, x is 300 and w is 700.
    const int h = juce::roundToInt (std::ceil (font.getHeight()));
    const int x = juce::roundToInt (0.3 * getWidth()), w = juce::roundToInt (0.7 * getWidth());
    g.setFont (font);

    const auto addresses = describeOwnIpAddresses (getReceivePort(), false);
    // An exclamation mark in the address text is what switches it to the warning colour.
    g.setColour (addresses.containsChar ('!') ? getWarningColour() : getTextColour());
    g.drawText (addresses, x, getHeight() - h, w, h, juce::Justification::centredRight, true);

    auto* connection = sender.get();
    juce::String version;
    if (connection != nullptr && connection->getTechnicianMode() > 39 && hasUpdateInfoFromWeb())
        version << "INET | ";
    if (connection != nullptr)
        version << connection->getVersionText();

    g.setColour (UpdateCheck::isNewerAppAvailable() ? getWarningColour() : getTextColour());
    g.drawText (version, x, getHeight() - 2 * h, w, h, juce::Justification::centredRight, true);
}

void StatusScreen::resized()
{
    const int u = getThemeUnitSize(), wide = getThemeWideUnit(), m = getThemeMargin();
    const int w = getWidth(), h = getHeight();

    // Leaves a gap of two margins above the button row: with h = 600, u = 40 and m = 5 the field
    // is 550 high and the buttons start at 560. jmax keeps a very small page from producing
    // negative sizes.
    reportText.setBounds (0, 0, juce::jmax (0, w - 2 * m), juce::jmax (0, h - 2 * m - u));
    reportText.setFont (getThemeFont (5));
    // The report is drawn again at the new size; while logs are collected the area holds the
    // user's description of the fault, which a resize must not take.
    if (! isCollectingLogs())
        reportText.clear();

    int x = 0;
    for (auto* button : { &setButton, &collectLogsButton, &copyLogButton, &updateButton })
    {
        button->setBounds (x, h - u, wide, u);
        x += wide + m;
    }
}

void StatusScreen::visibilityChanged()
{
    // Forced, so that an unchanged report can also be drawn when the page appears.
    updateFromState (true);
}

void StatusScreen::updateFromState (bool force)
{
    // Stored ahead of the lock, so isPageShowing is current even when the refresh gives up below.
    pageShowing = isShowing();
    const int pending = getNumLogJobsRunning();

    // Held to the end of the method, since the tree is read and the report built under it. After a
    // timeout neither the text nor the buttons change until the next call.
    const ReadLockTryGuard guard (getStatusLock(), statusLockTimeoutMs);
    if (! guard.isEntered())
    {
        VornaLog::write ("INFO: Timeout: StatusScreen.cpp:" + juce::String (__LINE__));
        return;
    }

    const bool collecting = isCollectingLogs();
    if (! collecting)
    {
        if (auto* tree = getStatusXml())
        {
            // Built even when it will not be drawn, so a hidden page still renews the summary text
            // and adopts the unit's log level.
            const auto report = buildStatusReport (tree, false);
            const int hash = report.hashCode();
            const auto now = VornaTime::currentTimeMillis();

            // After a draw at 100000 ms, changed text arriving at 110000 is held back and is drawn
            // by a call at 115001. The hash is stored only on drawing, so a held-back change still
            // counts as new at the next call.
            if ((hash != lastReportHash || force) && isShowing()
                && (reportText.isEmpty() || now - lastRefreshTime > renderIntervalMs))
            {
                lastRefreshTime = now;
                const auto lines = juce::StringArray::fromLines (report);
                if (lines.size() != lastReportLineCount)
                {
                    lastReportLineCount = lines.size();
                    reportText.clear();
                }

                reportText.setColour (juce::TextEditor::textColourId, getTextColour());
                formatTaggedReportText (reportText, lines, this);
                lastReportHash = hash;
            }
        }
        else
        {
            reportText.setText ({}, true);
        }
    }

    reportText.setCaretVisible (collecting);

    // For this device type neither pending jobs nor the collecting state alters the buttons.
    if (isConnectedDeviceType (trackerType))
    {
        copyLogButton.setEnabled (false);
        collectLogsButton.setEnabled (true);
        setButton.setEnabled (true);
    }
    else
    {
        collectLogsButton.setEnabled (pending == 0);
        // Pending jobs are tested before the collecting state, so the ZIP can be saved only after
        // the last download has ended. In both states copyLogButton serves as "Cancel". One job
        // reads "Waiting for 1 Log", three read "Waiting for 3 Logs".
        if (pending >= 1)
        {
            collectLogsButton.setButtonText ("Waiting for " + juce::String (pending) + " Log" + (pending > 1 ? "s" : ""));
            collectLogsButton.setColour (juce::TextButton::buttonColourId, getWarningColour());
            copyLogButton.setButtonText ("Cancel");
        }
        else if (collecting)
        {
            collectLogsButton.setButtonText ("Save Logs as ZIP");
            collectLogsButton.setColour (juce::TextButton::buttonColourId, getLockedColour());
            setHelpTooltip (collectLogsButton,
                            "Save logs as ZIP and mail to " + getSupportEmailAddress()
                                + " for troubleshooting along with a description.",
                            {}, 0.0f);
            copyLogButton.setButtonText ("Cancel");
        }
        else
        {
            collectLogsButton.setButtonText (isDeviceNewerThan50306() ? "Collect Logs" : "Copy Log to Email");
            copyLogButton.setButtonText ("Copy Log to USB");
            collectLogsButton.setColour (juce::TextButton::buttonColourId, getButtonOffBackgroundColour());
            copyLogButton.setColour (juce::TextButton::buttonColourId, getButtonOffBackgroundColour());
        }

        setButton.setEnabled (true);
        copyLogButton.setEnabled (true);
        collectLogsButton.setVisible (true);
        setButton.setVisible (true);
        // Newer firmware hides this button except during collection, when it is needed to cancel.
        copyLogButton.setVisible (collecting || ! isDeviceNewerThan50306());
    }

    auto* connection = sender.get();
    // Without a connection the version is 0, so any available version above 0 counts as newer.
    const int unitFirmware = connection != nullptr ? connection->getDeviceFirmwareVersionNumber() : 0;
    updateButton.setVisible (isRemoteUpdateAvailable()
                             || (isFirmwareUpdateAvailable()
                                 && versionStringToNumber (getAvailableFirmwareVersion()) > unitFirmware));
    updateButton.setEnabled (true);
    updateButton.setColour (juce::TextButton::buttonColourId, getWarningColour());

    // Done last so that it overrides the theme's text colour. Afterwards only the background is
    // reset here; the text colour returns when the next report is drawn.
    if (collecting)
    {
        reportText.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
        reportText.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    }
    else
    {
        reportText.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    }
}

void StatusScreen::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);

    // Buttons are told apart by address, not caption, so copyLogClicked also runs when its button
    // reads "Cancel".
    if (button == &collectLogsButton)
        collectLogsClicked();
    else if (button == &copyLogButton)
        copyLogClicked();
    else if (button == &setButton)
        openSettingsMenu();
    else if (button == &updateButton)
        startJqzUpdate();
}

void StatusScreen::handleCommandMessage (int commandId)
{
    handleSettingsMenuCommand (commandId, this);
}

void StatusScreen::setMenuHoldOff (juce::RelativeTime delay)
{
    // Stored as an absolute time: a delay of 2 s becomes now + 2000 ms. A later call replaces the
    // earlier end, even with a sooner one.
    menuHoldOffTime = juce::Time::currentTimeMillis() + (juce::int64) (delay.inSeconds() * 1000.0);
}

// True only while the report field and all its parents are enabled, so disabling an enclosing
// component also reads as not collecting.
bool StatusScreen::isCollectingLogs() const
{
    for (const juce::Component* c = &reportText; c != nullptr; c = c->getParentComponent())
        if (! c->isEnabled())
            return false;
    return true;
}

// Strictly newer: 50306 itself gives false, as does a missing connection.
bool StatusScreen::isDeviceNewerThan50306() const
{
    auto* connection = sender.get();
    return connection != nullptr && connection->getDeviceFirmwareVersionNumber() > 50306;
}

void StatusScreen::setMulticastGroupText (const juce::String& text)
{
    const juce::SpinLock::ScopedLockType sl (multicastGroupLock);
    multicastGroupText = text;
}

juce::String StatusScreen::getMulticastGroupText() const
{
    // The returned copy is made before the lock is released, so a concurrent setMulticastGroupText
    // cannot change the string while it is being copied.
    const juce::SpinLock::ScopedLockType sl (multicastGroupLock);
    return multicastGroupText;
}
