#pragma once

// The names of the INFO page's dialog fields and choices that both a dialog's builder or
// result and the page's reactions to typing and choosing use.
namespace ServiceDialogFields
{
    // IP CONNECT and the fixed-IP wizard (whose fields are named after the wizard's choice)
    constexpr const char* ipField = "IP Address to connect to:";
    constexpr const char* scanChoice = "Scan Network Interface:";
    constexpr const char* pingableChoice = "Show only pingable:";
    constexpr const char* hostsChoice = "IPs on Network:";
    constexpr const char* wizardChoice = "Quick IP Wizard:";

    // EXPERT NETWORK SETTINGS
    constexpr const char* switchChoice = "Dante Switch Mode:";
    constexpr const char* vlanChoice = "Control VLAN ID:";

    // HEADPHONE SENSITIVITY
    constexpr const char* formatChoice = "Headphone Sensitivity Datasheet Format";
    constexpr const char* impedanceField = "Impedance (Ohm)";
    constexpr const char* termsChoice = "tncs";
    constexpr float defaultImpedance = 50.0f;

    // The headphone volume warning
    constexpr const char* levelWarningChoice = "idLevelWarning";
    constexpr const char* criteriaChoice = "idMonitoringCriteria";
    constexpr const char* warningNameField = "idWarningName";
    constexpr const char* thresholdField = "idThresholdLevel";
    constexpr const char* warningMessageField = "idWarningMessage";

    // SET SHOW/ADMIN PASSWORD
    constexpr const char* passwordField = "NEW PW:";
}
