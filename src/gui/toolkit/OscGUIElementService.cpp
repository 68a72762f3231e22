// The element operations of the service side: the unit's level-warning thresholds and
// headphone sensitivity, the options kept in the application settings, the connection's
// mix icons and configured unit, and the report of how the window is connected.

#include "OscGUIElement.h"

#include "DiagnosticTexts.h"
#include "client/KnownUserRecord.h"
#include "gui/app/MainVORNAappComponent.h"
#include "devices/VORNAdeviceConfig.h"
#include "messaging/AppSettings.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/UntrustedXml.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // Checked by hasMoreThan24Channels() before it asks for a device configuration; a connection
    // of another type counts as having no more than 24 channels.
    constexpr int largeChannelType = 5000;
    // Taken by connectToConfiguredUnit() when the unit's settings hold no "Port".
    constexpr int defaultUnitPort = 9110;

    // These texts are the stored names of the options. Changing one orphans the value saved under
    // the old name, and getBoolOption() then reads the option as on.
    constexpr const char* demoModeAvailableKey = "DemoModeAvailable";
    constexpr const char* showAppsKey = "ShowAppsInConnectScreen";
    constexpr const char* showLostrepaneKey = "ShowLostrepaneInConnectScreen";
    constexpr const char* lastFixedIpKey = "LastSetFixedIpViaApp";
    // Display text with placeholders, not a usable address. It is returned both without a
    // connection and when no address has been stored, so test for it before parsing the result.
    constexpr const char* defaultLastFixedIp = "192.168.x.x/16";

    // A unit setting holding an XML document as text; what does not parse (or is missing)
    // stands as an empty element of the fallback tag.
    std::unique_ptr<juce::XmlElement> parseSettingDocument (const juce::String& text, const char* fallbackTag)
    {
        juce::String error;
        // The parser's error text is dropped, because callers only need an element to read from:
        // with the empty fallback, loops find no children and number attributes read as 0.
        auto xml = text.isNotEmpty() ? parseUntrustedXml (text, error) : nullptr;
        return xml != nullptr ? std::move (xml) : std::make_unique<juce::XmlElement> (fallbackTag);
    }

    // Visits the direct children tagged "Threshold", in any letter case and in document order. The
    // visitor returns true to go on and false to stop, which lets a search end at its first match.
    template <typename Visit>
    void forEachThreshold (const juce::XmlElement& thresholds, Visit&& visit)
    {
        for (auto* child : thresholds.getChildIterator())
            if (child->getTagName().equalsIgnoreCase ("Threshold"))
            {
                // Built anew for each child, so nothing loaded from one entry can linger in the
                // next.
                LevelWarningThreshold threshold;
                threshold.loadFromXml (*child);
                if (! visit (threshold))
                    return;
            }
    }
}

//==============================================================================
juce::String OscGUIElement::getThresholdsText()
{
    // Passing the setting through the parser means the caller gets an XML document even when the
    // stored text is missing or broken; it is then just an empty "Thresholds" element.
    const auto xml = parseSettingDocument (getUnitSettings().getValue ("Thresholds"), "Thresholds");
    return xml->toString (juce::XmlElement::TextFormat());
}

// Names come in document order, each spelling once. The comparison is case-sensitive, so "Loud"
// and "loud" would both be listed.
juce::StringArray OscGUIElement::getThresholdNames()
{
    juce::StringArray names;
    const auto xml = parseSettingDocument (getUnitSettings().getValue ("Thresholds"), "Thresholds");

    forEachThreshold (*xml, [&names] (const LevelWarningThreshold& t)
    {
        if (! names.contains (t.Name))
            names.add (t.Name);
        return true;
    });

    return names;
}

// Matches the name without regard to case, and the first match wins. An unknown name gives a
// default-constructed threshold, so the result itself does not tell whether anything was found.
LevelWarningThreshold OscGUIElement::getThresholdSettings (const juce::String& name)
{
    LevelWarningThreshold found;
    const auto xml = parseSettingDocument (getUnitSettings().getValue ("Thresholds"), "Thresholds");

    forEachThreshold (*xml, [&] (const LevelWarningThreshold& t)
    {
        if (! t.Name.equalsIgnoreCase (name))
            return true;

        found = t;
        return false;
    });

    return found;
}

// The pair holds the sensitivity first and the impedance second. Either is 0 when its attribute,
// the whole setting or the status lock is not available, so check before dividing by one of them.
std::pair<float, float> OscGUIElement::getHeadphoneSensitivity()
{
    const auto xml = parseSettingDocument (getUnitSettings().getValue ("HPSensitivity"), "HPSensitivity");
    return { (float) xml->getDoubleAttribute ("Sensitivity"), (float) xml->getDoubleAttribute ("Impedance") };
}

//==============================================================================
bool OscGUIElement::getBoolOption (const char* key) const
{
    // An option reads as on in two cases besides a stored true: without a connection, and when the
    // key was never stored.
    return sender.get() == nullptr || getAppSettings()->getBoolValue (key, true);
}

// Without a connection the change is dropped without notice, and getBoolOption() goes on answering
// true.
void OscGUIElement::setBoolOption (const char* key, bool on)
{
    if (sender.get() != nullptr)
        getAppSettings()->setValue (key, on ? 1 : 0);
}

bool OscGUIElement::isRelativeGroupMixing() const { return getBoolOption (AppSettingsKeys::relativeGroupMixing); }

// Saves at once, whereas the other option setters here only change the value and leave the saving
// to the settings object.
void OscGUIElement::setRelativeGroupMixing (bool on)
{
    if (sender.get() == nullptr)
        return;

    setBoolOption (AppSettingsKeys::relativeGroupMixing, on);
    getAppSettings()->saveIfNeeded();
}

bool OscGUIElement::isDemoModeAvailable() const { return getBoolOption (demoModeAvailableKey); }
void OscGUIElement::setDemoModeAvailable (bool on) { setBoolOption (demoModeAvailableKey, on); }
bool OscGUIElement::isShowAppsInConnectScreen() const { return getBoolOption (showAppsKey); }
void OscGUIElement::setShowAppsInConnectScreen (bool on) { setBoolOption (showAppsKey, on); }
bool OscGUIElement::isShowLostrepaneInConnectScreen() const { return getBoolOption (showLostrepaneKey); }
void OscGUIElement::setShowLostrepaneInConnectScreen (bool on) { setBoolOption (showLostrepaneKey, on); }

juce::String OscGUIElement::getLastFixedIpSetViaApp() const
{
    if (sender.get() == nullptr)
        return defaultLastFixedIp;

    return getAppSettings()->getValue (lastFixedIpKey, defaultLastFixedIp);
}

void OscGUIElement::setLastFixedIpSetViaApp (const juce::String& cidr)
{
    if (sender.get() != nullptr)
        getAppSettings()->setValue (lastFixedIpKey, cidr);
}

// Exactly 24 channels gives false, and so does a connection whose device configuration has not
// arrived.
bool OscGUIElement::hasMoreThan24Channels()
{
    auto* connection = sender.get();
    if (connection == nullptr || getConnectedDeviceType() != largeChannelType)
        return false;

    const auto config = connection->getDeviceConfig();
    return config != nullptr && config->getMaxActiveChannels() > 24;
}

juce::String OscGUIElement::getMixIcon (int output) const
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return {};

    // Read once before the walk, so that all records are compared with the same address even if
    // the connection's target changes meanwhile.
    const auto target = connection->getTargetAddress().toString();

    // The list may change while it is walked: the count is read again for every record.
    for (int i = 0; i < connection->getNumKnownUsers ({}, 1000); ++i)
    {
        // The record can be null although the index was below the count a moment ago, hence the
        // test before its first use. A record without an output value counts as output 0 and can
        // match a request for that output.
        const auto record = connection->getKnownUser (i, {}, 0);
        if (record != nullptr && record->getValue (KnownUserRecord::address) == target
            && record->getIntValue (KnownUserRecord::output, 0) == output)
            return record->getValue ("Icon");
    }

    return {};
}

// Takes the target from the "AppSettings" entry of the status tree, not from the application's own
// settings, and acts only while a control surface or application type is connected.
void OscGUIElement::connectToConfiguredUnit()
{
    auto* connection = sender.get();
    if (connection == nullptr || ! isConnectedDeviceTypeIn ({ controlSurfaceType, applicationType }))
        return;

    const auto settings = getRemoteAppSettings();
    // The user name marks a usable configuration. A busy status lock or a missing entry yields an
    // empty set, which also ends here instead of connecting to an empty address.
    if (! settings.containsKey ("UserName"))
        return;

    connection->connectToDevice (juce::IPAddress (settings.getValue ("IP")),
                                 settings.getIntValue ("Port", defaultUnitPort),
                                 settings.getIntValue ("UserID", 0), {});

    // The mix just connected shows on the FADERS screen, from its start.
    if (auto* main = getMainComponent())
        main->showFadersAt (0, false);
}

//==============================================================================
juce::String OscGUIElement::getConnectionInfoText()
{
    // May be null for the whole report. Each use below supplies 0 or an empty text instead, so the
    // report keeps its layout while disconnected.
    auto* connection = sender.get();
    juce::String text;

    text << "User Mode: " << (connection != nullptr ? connection->getTechnicianMode() : 0) << "\n";
    text << "Listening on Port: " << (connection != nullptr ? connection->getReceivePort() : 0) << " on \n";

    for (auto& address : getOwnIpAddresses())
        text << address.toString() << "\n";

    text << "Connected to: " << (connection != nullptr ? connection->getTargetAddress().toString() : juce::String())
         << ":" << (connection != nullptr ? connection->getTargetPort() : 0) << " and sending to : \n";

    // Zero without a connection, which also keeps the loop further down from using the null
    // pointer.
    const int secondaries = connection != nullptr ? connection->getNumSecondaryDevices() : 0;
    if (secondaries == 0)
    {
        const auto userName = connection != nullptr ? connection->getUserName() : juce::String();
        text << userName << ", " << userName << "@" << juce::IPAddress().toString() << ":0\n";
    }

    for (int i = 0; i < secondaries; ++i)
        text << connection->getSecondaryDeviceName (i) << ", " << connection->getSecondaryDeviceId (i) << "@"
             << connection->getSecondaryDeviceAddress (i) << ":" << connection->getSecondaryDevicePort (i) << "\n";

    text << "\nApp Settings:\n" << describeAppSettingsForReport (*getAppSettings());
    text << "\n" << getIncomingOscStatistics() << "\n" << getOutgoingOscStatistics() << "\n";
    text << "\nRemote Control info: \n" << getRemoteDevicesDump (true);
    return text;
}
