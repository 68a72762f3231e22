/*
 * Holds the constants that Status.cpp reaches through its alias S. Tags, attributes, the message
 * address and the settings keys are agreed with the sensor or with stored settings, so changing
 * one cuts the panel off from that data; captions and button texts are for display. Being
 * constexpr, they can be included in several source files without clashing.
 */
#pragma once

// The texts, keys and names of the sensor status panel, each once.
namespace StatusTexts
{
    // The status element.
    constexpr const char* statusWhat = "sensor status";
    // Element and attribute names are matched with case, so the mixed spellings below must stay as
    // they are.
    constexpr const char* receivedIndexAttribute = "ReceivedIndex";
    constexpr const char* networkTag = "Network";
    constexpr const char* wifiTag = "Wifi";
    constexpr const char* vgTag = "Vg";
    constexpr const char* batteryTag = "Battery";
    constexpr const char* knownSsidsTag = "KnownSSIDs";
    constexpr const char* ssidAttribute = "SSID";
    constexpr const char* targetIpAttribute = "TargetIP";
    constexpr const char* targetSerialAttribute = "TargetSerial";
    constexpr const char* userIdAttribute = "USERID";
    constexpr const char* percentageAttribute = "PERCENTAGE";

    // Status elements longer than this are refused unread.
    constexpr int maxStatusTextLength = 65536;

    // Network names offered in the list at most (the sensor may report any number).
    constexpr int maxKnownSsids = 256;

    // Lists and labels.
    constexpr const char* customSsid = "Custom";
    constexpr const char* selectUser = "Select user for VORNA:quasel";
    constexpr const char* noProcessorFound = "No VORNA:gorvel found";
    constexpr const char* noneUser = "NONE";
    // These five serve both as component names and as the first text of the value labels.
    constexpr const char* ssidValue = "NetworkTargetSSID";
    constexpr const char* userValue = "TargetUSER";
    constexpr const char* batteryValue = "valueBatteryVoltage";
    constexpr const char* targetIpValue = "NetworkTargetIP";
    constexpr const char* targetSerialValue = "NetworkTargetSerial";
    constexpr const char* currentUserPlaceholder = "HERE CURRENT USER";
    // The leading space separates the sign from the number, as in "87.65 %".
    constexpr const char* percentSuffix = " %";
    constexpr const char* dataReceived = "Data Rcv.";

    // Captions.
    constexpr const char* nameCaption = "DEVICE NAME:";
    constexpr const char* wlanCaption = "ASSIGN WLAN:";
    constexpr const char* userCaption = "ASSIGN USER:";
    constexpr const char* statusCaption = "STATUS:";
    constexpr const char* batteryCaption = "Battery: ";
    constexpr const char* targetIpCaption = "Target IP address: ";
    constexpr const char* targetDeviceCaption = "Target device: ";

    // The WLAN dialog and what it sends and stores.
    constexpr const char* wlanDialogTitle = "QUASEL WLAN SETTING";
    // The two field names are shown above the editors and are also the keys for reading them back.
    constexpr const char* wlanSsidField = "WLAN SSID";
    constexpr const char* wlanPasswordField = "WLAN PW";
    constexpr const char* sendButton = "Send";
    constexpr const char* cancelButton = "Cancel";
    constexpr const char* connectAddress = "/ZQ/CONNECT";
    // Renaming a key makes a value stored under the old one unreachable.
    constexpr const char* wlanSsidKey = "QuaselTargetSSID";
    constexpr const char* wlanPasswordKey = "QuaselTargetPW";

    // Icons.
    constexpr const char* indicatorIcon = "vorna_receive_indicator";
    // Looked up by name through getSvgIcon.
    constexpr const char* batteryOutlineIcon = "vorna_battery_outline";
    constexpr const char* batteryChargingIcon = "vorna_battery_charging";
}
