#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OscMsgSenderAdvanced;

// The STATUS screen's services that a window uses before the screen itself exists.
namespace StatusScreen
{
    // Builds the status report from a window's merged status tree (caller holds the status lock).
    void buildStatusReport (const juce::XmlElement& statusTree);

    // Judges the power supplies in the status tree of a unit of the device type (caller
    // holds the status lock): false exactly when, on type 1000 with a ready "PSU" entry, V3
    // is above 15.1 V and V1 or V2 lies from 3.5 to 4.7 V, which can cause symbol errors;
    // true whenever nothing can be judged.
    bool checkPowerSupplyStatus (const juce::XmlElement* statusTree, int deviceType);

    // Starts uploading the stored firmware package file to the connected unit. For now the
    // request is counted and noted; the upload comes with the status screen.
    void startJqzUpload (bool flag);
    int getNumJqzUploadsStarted() noexcept;

    // A command of the settings menu (70 sync settings from another device, 97 gain steps).
    void handleSettingsMenuCommand (int id);

    // The number of reports built, for tests.
    int getNumReportsBuilt() noexcept;

    // The IP CONNECT dialog: an address to search for directly, e.g. a device that is not
    // discovered by the broadcasts. "Connect" asks the address with a forced search.
    void showIpConnectDialog (OscMsgSenderAdvanced* connection, juce::Component* parent);
    juce::AlertWindow* getIpConnectDialog();
    void closeIpConnectDialog();
}
