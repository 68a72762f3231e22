#pragma once

#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

// The control UserInfo announcement "/VORNAapp/control/UserInfo" in its three forms: one
// per mix and own address (18 arguments), one per application instance of this computer
// that is registered for announcement to others (17), and the notice that tells an older
// application it cannot use this unit (15). Applications read the arguments after the
// tenth as optional.
namespace UserInfoAnnouncements
{
    constexpr const char* address = "/VORNAapp/control/UserInfo";
    constexpr const char* engineVersion = "5.6.12";
    constexpr const char* hiddenMixIcon = "inst_hide_on";
    constexpr const char* instanceIcon = "inst_app";
    constexpr const char* versionMismatchName = "Version Mismatch";
    constexpr int hiddenMixIconFromMode = 20;

    // What every form says about this unit.
    struct Unit
    {
        juce::String serial;
        int port = 9110;
        juce::String typeName;              // the model's type name with its name suffix
        juce::String typeNameWithoutSuffix;
        juce::String instanceTypeName;      // the type name of the application itself
        int deviceType = 200;
        int instanceDeviceType = 200;
        juce::String appName;               // "GorvelName" of mixes and instances
        juce::String unitName;              // "GorvelName" of the mismatch notice
        int numInputs = 0;
        int numOutputs = 0;
        int hardCueOut = 0;
        bool wantsPassword = false;
    };

    struct Mix
    {
        juce::String name;
        juce::String icon;
        int output = 0;
        int linkedOutput = 0;
        int hideMode = 0;  // the user's "MixHide" value
    };

    // The announcement of a mix at one own address. The first mix of each address carries
    // the error codes and machine identifier; the others carry "0" and "".
    oscpkt::Message makeMixAnnouncement (const Unit& unit, const Mix& mix, const juce::String& ipAddress,
                                         bool firstOfAddress, const juce::String& errorCodes,
                                         const juce::String& machineId);

    oscpkt::Message makeInstanceAnnouncement (const Unit& unit, const juce::String& name, int key,
                                              const juce::String& ipAddress, const juce::String& errorCodes);

    oscpkt::Message makeVersionMismatchNotice (const Unit& unit, const juce::String& ipAddress);
}
