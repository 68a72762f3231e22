#include "StatusScreen.h"

#include "client/OscMsgSenderAdvanced.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "gui/toolkit/ScreenCalls.h"

#include <atomic>

namespace
{
    std::atomic<int> reportsBuilt { 0 };
    std::atomic<int> jqzUploadsStarted { 0 };

    constexpr const char* ipConnectTitle = "IP CONNECT";
    constexpr const char* ipField = "IP";

    std::unique_ptr<juce::AlertWindow>& ipConnectDialog()
    {
        static std::unique_ptr<juce::AlertWindow> dialog;
        return dialog;
    }
}

void StatusScreen::buildStatusReport (const juce::XmlElement&)
{
    ++reportsBuilt;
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

void StatusScreen::startJqzUpload (bool flag)
{
    ++jqzUploadsStarted;
    ScreenCalls::note ("StatusScreen::startJqzUpload " + juce::String (flag ? "true" : "false"));
}

int StatusScreen::getNumJqzUploadsStarted() noexcept
{
    return jqzUploadsStarted.load();
}

int StatusScreen::getNumReportsBuilt() noexcept
{
    return reportsBuilt.load();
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

void StatusScreen::closeIpConnectDialog()
{
    if (auto& dialog = ipConnectDialog(); dialog != nullptr && dialog->isCurrentlyModal())
        dialog->exitModalState (0);
}

void StatusScreen::handleSettingsMenuCommand (int id)
{
    ScreenCalls::note ("StatusScreen::handleSettingsMenuCommand " + juce::String (id));
}
