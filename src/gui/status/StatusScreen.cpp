#include "StatusScreen.h"

#include "TaggedReportText.h"

#include "client/OscMsgSenderAdvanced.h"
#include "gui/factory/JQZUpdateDownloadAndUpload.h"
#include "gui/toolkit/ColourTheme.h"
#include "hardware/DownloadTask.h"

#include <atomic>

namespace
{
    std::atomic<int> reportsBuilt { 0 };

    constexpr const char* ipConnectTitle = "IP CONNECT";
    constexpr const char* ipField = "IP";

    std::unique_ptr<juce::AlertWindow>& ipConnectDialog()
    {
        static std::unique_ptr<juce::AlertWindow> dialog;
        return dialog;
    }
}

StatusScreen::StatusScreen (RscUser* user, OscMsgSenderAdvanced* connection)
    : OscGUIElement (user, nullptr, connection)
{
    setComponentID ("StatusScreen");

    reportText.setComponentID (reportText.getName());
    reportText.setMultiLine (true, true);
    reportText.setReadOnly (false);
    reportText.setScrollbarsShown (true);
    reportText.setEnabled (false);
    reportText.addListener (this);
    addAndMakeVisible (reportText);

    for (auto* button : { &collectLogsButton, &copyLogButton, &setButton, &updateButton })
    {
        button->setComponentID (button->getName());
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    setHelpTooltip (setButton, setButtonTooltip, {}, 0.0f);
}

StatusScreen::~StatusScreen()
{
    // Stops and joins the downloads before the jobs they run go.
    logPool.reset();
    logJobs.clear();

    if (updateTask != nullptr)
        updateTask->stopThread (JQZUpdateDownloadAndUpload::cancelWaitMs);
    updateTask.reset();
    serviceDialog.reset();
}

void StatusScreen::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());
}

void StatusScreen::resized()
{
    const int unit = getThemeUnitSize();
    const int gap = juce::jmax (2, getThemeGap());
    auto area = getLocalBounds().reduced (gap);

    auto buttons = area.removeFromBottom (juce::jmin (area.getHeight() / 4, unit));
    area.removeFromBottom (gap);
    reportText.setBounds (area);

    const int width = (buttons.getWidth() - 3 * gap) / 4;
    for (auto* button : { &collectLogsButton, &copyLogButton, &updateButton, &setButton })
    {
        button->setBounds (buttons.removeFromLeft (width));
        buttons.removeFromLeft (gap);
    }
}

void StatusScreen::visibilityChanged()
{
    if (isVisible())
        updateFromState (true);
}

juce::StringArray StatusScreen::makeReportLines()
{
    // The connection's own report stands in for the unit's status report.
    juce::StringArray lines;
    lines.addLines (getConnectionInfoText());
    lines.removeEmptyStrings();
    return lines;
}

void StatusScreen::updateFromState (bool)
{
    const int running = getNumLogJobsRunning();
    const bool collecting = isCollectingLogs();

    juce::String collectText = isDeviceNewerThan50306() ? "Collect Logs" : "Copy Log to Email";
    if (collecting && running > 0)
        collectText = "Waiting for " + juce::String (running) + " Log" + (running > 1 ? "s" : "");
    else if (collecting)
        collectText = "Save Logs as ZIP";

    collectLogsButton.setButtonText (collectText);
    if (collecting && running == 0)
        collectLogsButton.setEnabled (true);
    copyLogButton.setButtonText (collecting ? "Cancel" : "Copy Log to USB");

    if (collecting)
        return;

    const auto lines = makeReportLines();
    if (lines.size() != lastReportLineCount)
    {
        reportText.clear();
        lastReportLineCount = lines.size();
    }

    reportText.setColour (juce::TextEditor::textColourId, getTextColour());
    formatTaggedReportText (reportText, lines, this);
}

void StatusScreen::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);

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
    menuHoldOffTime = juce::Time::currentTimeMillis() + (juce::int64) (delay.inSeconds() * 1000.0);
}

bool StatusScreen::isCollectingLogs() const
{
    for (const juce::Component* c = &reportText; c != nullptr; c = c->getParentComponent())
        if (! c->isEnabled())
            return false;
    return true;
}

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
    const juce::SpinLock::ScopedLockType sl (multicastGroupLock);
    return multicastGroupText;
}

//==============================================================================
void StatusScreen::buildStatusReport (const juce::XmlElement&)
{
    ++reportsBuilt;
}

int StatusScreen::getNumReportsBuilt() noexcept
{
    return reportsBuilt.load();
}

bool StatusScreen::checkPowerSupplyStatus (const juce::XmlElement* statusTree, int deviceType)
{
    if (statusTree == nullptr || deviceType != 1000)
        return true;

    const juce::XmlElement* status = nullptr;
    const juce::XmlElement* settings = nullptr;
    for (auto* child : statusTree->getChildIterator())
    {
        if (status == nullptr && child->getTagName().equalsIgnoreCase ("Status"))
            status = child;
        if (settings == nullptr && child->getTagName().equalsIgnoreCase ("Settings"))
            settings = child;
    }

    if (status == nullptr || settings == nullptr)
        return true;

    auto* psu = status->getChildByAttribute ("Name", "PSU");
    if (psu == nullptr || ! psu->getBoolAttribute ("Ready"))
        return true;

    // Rails 1 to 4; a rail the entry does not report reads 0 V.
    float volts[5] = {};
    for (auto* measurement : psu->getChildIterator())
    {
        const int id = measurement->getIntAttribute ("ID");
        if (id >= 1 && id <= 4 && measurement->getStringAttribute ("Type").equalsIgnoreCase ("Voltage"))
            volts[id] = (float) measurement->getDoubleAttribute ("Measured");
    }

    const auto inLowBand = [] (float v) { return v >= 3.5f && v <= 4.7f; };
    return ! ((double) volts[3] > 15.1 && (inLowBand (volts[1]) || inLowBand (volts[2])));
}

void StatusScreen::showIpConnectDialog (OscMsgSenderAdvanced* connection, juce::Component* parent)
{
    auto& dialog = ipConnectDialog();
    if (dialog != nullptr)
        return;

    dialog = std::make_unique<VornaAlertWindow> (ipConnectTitle, "Enter the IP address of the device.");
    dialog->addTextEditor (ipField, {});
    dialog->addButton ("Connect", 1);
    dialog->addButton ("Cancel", 0);
    if (parent != nullptr)
        dialog->centreAroundComponent (parent, dialog->getWidth(), dialog->getHeight());

    juce::WeakReference<OscMsgSenderAdvanced> target (connection);
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([target] (int result)
    {
        auto& open = ipConnectDialog();
        const auto text = open != nullptr ? open->getTextEditorContents (ipField).trim() : juce::String();

        // Only a dotted IPv4 address is asked; anything else is left alone.
        const juce::IPAddress address (text);
        if (result == 1 && target != nullptr && ! address.isNull() && address.toString() == text)
            target->searchForServers (true, text, false);

        open.reset();
    }));
}

juce::AlertWindow* StatusScreen::getIpConnectDialog()
{
    return ipConnectDialog().get();
}

void StatusScreen::deleteIpConnectDialog()
{
    ipConnectDialog().reset();
}

void StatusScreen::closeIpConnectDialog()
{
    if (auto& dialog = ipConnectDialog(); dialog != nullptr && dialog->isCurrentlyModal())
        dialog->exitModalState (0);
}
