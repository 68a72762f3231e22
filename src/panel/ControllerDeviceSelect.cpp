#include "ControllerDeviceSelect.h"

#include "VornaController.h"
#include "client/KnownUserRecord.h"
#include "gui/toolkit/ColourTheme.h"
#include "hardware/UnitConfiguration.h"
#include "messaging/AppSettings.h"
#include "messaging/OscAddresses.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/SecretRedaction.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"

#include <utility>

namespace K = KnownUserRecord;

ControllerWithCoupledIndex::ControllerWithCoupledIndex (int n, OscMsgSenderAdvanced* s, VornaController* c)
    : ControllerWithIndex (n, s, c)
{
    setIndex (n - 2);
}

ControllerWithCoupledIndex::~ControllerWithCoupledIndex()
{
    setLeftNeighbour (nullptr);
    setRightNeighbour (nullptr);
}

void ControllerWithCoupledIndex::setLeftNeighbour (ControllerWithCoupledIndex* element)
{
    if (leftNeighbour == element)
        return;

    auto* old = std::exchange (leftNeighbour, element);
    if (old != nullptr && old->rightNeighbour == this)
        old->rightNeighbour = nullptr;
    if (element != nullptr && element->rightNeighbour != this)
        element->setRightNeighbour (this);
}

void ControllerWithCoupledIndex::setRightNeighbour (ControllerWithCoupledIndex* element)
{
    if (rightNeighbour == element)
        return;

    auto* old = std::exchange (rightNeighbour, element);
    if (old != nullptr && old->leftNeighbour == this)
        old->leftNeighbour = nullptr;
    if (element != nullptr && element->leftNeighbour != this)
        element->setLeftNeighbour (this);
}

void ControllerWithCoupledIndex::updateDisplayText()
{
    setLine3TextRight (juce::String (index));
}

void ControllerWithCoupledIndex::setIndex (int value)
{
    if (value == index)
        return;

    index = value;
    dirty = true;

    if (leftNeighbour != nullptr)
        leftNeighbour->setIndex (value - 1);
    if (rightNeighbour != nullptr)
        rightNeighbour->setIndex (value + 1);
}

void ControllerWithCoupledIndex::page()
{
    if (rightNeighbour == nullptr)
        setIndex (index + pageSize);
    if (leftNeighbour == nullptr)
        setIndex (juce::jmax (index - pageSize, -1));
}

void ControllerWithCoupledIndex::pushDown (int&)
{
    page();
}

//==============================================================================
int ControllerDeviceSelect::countDevices() const
{
    auto* s = getSender();
    return s != nullptr ? s->getNumKnownUsers ({}, s->getTechnicianMode()) : 0;
}

void ControllerDeviceSelect::updateDisplayText()
{
    auto* s = getSender();
    const int n = countDevices();
    const int i = index;
    const bool middle = hasLeftNeighbour() && hasRightNeighbour();
    juce::uint32 led = 0xffffff;

    if (i < 0)
    {
        clearTexts();
        setTitle ("SEARCH");
        setLine2Text ("<<>>");
        setLine3TextLeft (getOwnUnitName());
    }
    else if (n > 0 && i < n && middle)
    {
        auto entry = s != nullptr ? s->getKnownUser (i, {}, s->getTechnicianMode()) : nullptr;
        if (entry != nullptr)
        {
            device = std::make_unique<juce::PropertySet> (*entry);
            const auto deviceName = entry->getValue (K::deviceName);
            setLine2Text (deviceName);
            setTitle (entry->getValue (K::name));

            const bool outdated = versionStringToNumber (entry->getValue (K::version)) / 100
                                  != versionStringToNumber (VornaVersion::versionText) / 100;
            setLine3TextLeft (outdated ? "Pls Updt" : "");

            if (s->isConnected() && s->getUserName() == deviceName && s->getSelectedOutput() == entry->getIntValue (K::output))
                led = getVornaPurpleColour().getARGB() & 0xffffff;
        }
        else
        {
            device.reset();
            clearTexts();
        }
    }
    else if (n > 0 && i < n)
    {
        clearTexts();
    }
    else if (n > 0)
    {
        // Nothing to show here: blank and dark (a white LED would come back at every refresh).
        switchOff();
        return;
    }
    else if (i == 0)
    {
        setTitle ({});
        line2Alignment = left;
        setLine2Text ("No");
        setLine3TextLeft ("Devices");
        led = 0xff0000;
    }
    else if (i == 1)
    {
        const auto own = updateOwnIpAddresses();
        if (! own.isEmpty())
        {
            const auto& last = own.getReference (own.size() - 1);
            setIpAddressText (last.address[0], last.address[1], last.address[2], last.address[3]);
        }

        const int vlan = getController() != nullptr ? getController()->getControlVlanId() : -1;
        setTitle (vlan < 2 ? juce::String ("IP:") : "IP/" + juce::String (vlan));
    }
    else if (i == 2)
    {
        setTitle ("JQZ");
        setLine2Text (VornaVersion::versionText);
        setLine3TextRight (getOwnUnitName());
    }

    setColour (led, false);
}

void ControllerDeviceSelect::paintDisplay (juce::Graphics& g)
{
    ControllerText::paintDisplay (g);

    if (! hasLeftNeighbour() && index >= 0)
        drawArrow (-1, g);
    if (! hasRightNeighbour() && index < countDevices())
        drawArrow (1, g);
}

void ControllerDeviceSelect::pushDown (int&)
{
    const int before = index;
    page();

    auto* s = getSender();
    if (before == -1 && ! hasLeftNeighbour() && s != nullptr)
    {
        s->cleanUpKnownUsers (true, true);
        s->requestUserList (true);
        s->searchForServers (true, {}, false);
    }

    if (index < 0)
        setIndex (-1);

    const int n = countDevices();
    if (index >= n && ! hasRightNeighbour())
        setIndex (juce::jmax (n, 7));

    if (! hasLeftNeighbour() || ! hasRightNeighbour() || index < 0 || index >= n || device == nullptr || s == nullptr)
        return;

    juce::StringArray pairs;
    const auto& values = device->getAllProperties();
    for (int k = 0; k < values.size(); ++k)
    {
        const auto key = values.getAllKeys()[k];
        pairs.add (key + " = " + (SecretRedaction::isSecretKey (key) ? juce::String (SecretRedaction::redactedValue)
                                                                       : values.getAllValues()[k]));
    }

    VornaLog::write ("CRITICAL: User selected button " + juce::String (getDisplayNumber()) + " with index "
                     + juce::String (index) + " to switch to " + pairs.joinIntoString (", "));

    const auto address = device->getValue (K::address);
    const int port = device->getIntValue (K::port, 0);
    const int output = device->getIntValue (K::output, 0);

    if (address != s->getTargetAddress().toString())
    {
        getAppSettings()->setValue ("DanteFollowName", juce::String());
        VornaLog::write ("INFO: Resetting DanteFollowName due to unit change");
    }

    s->connectToDevice (juce::IPAddress (address), port, output, {});
    s->clearSecondaryDevices();

    oscpkt::Message target (OscAddresses::sensorSetTarget.getText().toStdString());
    target.pushStr (address.toStdString()).pushInt32 (port).pushInt32 (output);
    sendToLocal (target, trackingServicePort);
}
