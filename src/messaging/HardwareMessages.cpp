/*
 * Builds the OSC messages that set up and maintain a unit's hardware, such as clock, network,
 * restart, display, boosts and level warnings. The functions mostly fix an address and an argument
 * order, and leave creating the message to the makeAddress helpers of ControlMessages. Nothing is
 * sent or remembered here, so callers may build messages in any order. A few builders do more than
 * pack their arguments: they fetch the maintenance password, check a MAC address, add the current
 * time or lay out a threshold as name and value pairs.
 */
#include "HardwareMessages.h"

#include "ControlMessages.h"
#include "MaintenancePassword.h"
#include "OscAddresses.h"
#include "SerialNumbers.h"
#include "UserChannelMessages.h"
#include "VornaLog.h"
#include "messaging/LevelWarningThreshold.h"

#include <cstdio>

namespace
{
    // Addresses that the address table does not hold.
    const juce::String hardwareSetPropertyAddress ("/VORNAgorvel/Hardware/SetProperty");
    const juce::String headphoneGainSelectAddress ("/VORNAgorvel/Hardware/HeadphoneGainSelect");
    const juce::String micBoostAddress ("/VORNAgorvel/Hardware/MicBoost");
    const juce::String digitalBoostAddress ("/VORNAgorvel/Hardware/DigitalBoost");
    const juce::String masterVolumeThresholdAddress ("/VORNAgorvel/Hardware/MasterVolumeThreshold");
    const juce::String masterVolumeDeleteThresholdAddress ("/VORNAgorvel/Hardware/MasterVolumeDeleteThreshold");

    // Empty strings are pushed too, so a value keeps its position whatever the others hold.
    oscpkt::Message makeThreeStringMessage (const juce::String& address, const juce::String& a, const juce::String& b,
                                            const juce::String& c)
    {
        auto m = makeAddressMessage (address);
        m.pushStr (a.toStdString()).pushStr (b.toStdString()).pushStr (c.toStdString());
        return m;
    }

    oscpkt::Message makeVlanMessage (int first, int second)
    {
        auto m = makeAddressBoolMessage (OscAddresses::hardwareVLANFiltering.getText(), false);
        m.pushInt32 (first).pushInt32 (second);
        return m;
    }
}

// Gives six digits after the decimal point: -3.5 becomes "-3.500000". snprintf cuts the text at 63
// characters, which only matters for numbers of more than fifty digits.
juce::String toSixDecimalsText (double value)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%f", value);
    return buffer;
}

oscpkt::Message makeClockSourceMessage (const juce::String& clockName)
{
    return makeAddressStringMessage (OscAddresses::hardwareClockSource.getText(), clockName);
}

// Uses the address of makeClockSourceMessage, but with an integer argument where that one sends a
// name as a string.
oscpkt::Message makeNetworkClockSourceMessage()
{
    return makeAddressIntMessage (OscAddresses::hardwareClockSource.getText(), 6);
}

// The sink comes before the source. The password is a third argument that exists only when
// withPassword is set.
oscpkt::Message makeConnectSinkToSourceMessage (int sink, int source, bool withPassword)
{
    auto m = makeAddressIntMessage (OscAddresses::hardwareConnectSinkToSource.getText(), sink);
    m.pushInt32 (source);

    if (withPassword)
    {
        const auto password = MaintenancePassword::get();

        // A missing password is logged but does not stop the message: an empty string is pushed,
        // so the argument count stays at three.
        if (password.isEmpty())
            VornaLog::write ("WARNING: No maintenance password available for ConnectSinkToSource");

        m.pushStr (password.toStdString());
    }

    return m;
}

oscpkt::Message makeSetNumberOfInputsAndOutputsMessage (int inputs, int outputs)
{
    auto m = makeAddressIntMessage (OscAddresses::hardwareSetNumberOfInputsAndOutputs.getText(), inputs);
    m.pushInt32 (outputs);
    return m;
}

oscpkt::Message makeSetSRModeMessage (int mode)
{
    return makeAddressIntMessage (OscAddresses::hardwareSetSRMode.getText(), mode);
}

oscpkt::Message makeSetEQModeMessage (bool on)
{
    return makeAddressBoolMessage (OscAddresses::hardwareSetEQMode.getText(), on);
}

// The first string selects the kind of restart: "Reboot", or empty for a restart without one. The
// free text follows as the second string in both cases.
oscpkt::Message makeRestartMessage (bool reboot, const juce::String& text)
{
    auto m = makeAddressStringMessage (OscAddresses::hardwareRestart.getText(), reboot ? "Reboot" : "");
    m.pushStr (text.toStdString());
    return m;
}

oscpkt::Message makeRestartDefaultMessage()
{
    return makeRestartMessage (true, {});
}

oscpkt::Message makeFixedIpMessage (const juce::String& address, const juce::String& mask, const juce::String& gateway)
{
    return makeThreeStringMessage (OscAddresses::hardwareFixedIP.getText(), address, mask, gateway);
}

oscpkt::Message makeDanteIpMessage (const juce::String& address, const juce::String& mask, const juce::String& gateway)
{
    return makeThreeStringMessage (OscAddresses::hardwareDanteIP.getText(), address, mask, gateway);
}

// Sends three empty strings in place of address, mask and gateway, so the message keeps the shape
// of makeDanteIpMessage.
oscpkt::Message makeDanteIpDhcpMessage()
{
    return makeDanteIpMessage ({}, {}, {});
}

oscpkt::Message makeVlanFilteringMessage (int first, int second)
{
    return makeVlanMessage (first, second);
}

oscpkt::Message makeVlanFilteringOffMessage (int first, int second)
{
    return makeVlanMessage (first, second);
}

oscpkt::Message makeIgmpSnoopingMessage (bool snooping, int querier)
{
    auto m = makeAddressBoolMessage (OscAddresses::hardwareIGMPsnooping.getText(), snooping);
    m.pushInt32 (querier);
    return m;
}

oscpkt::Message makeAllowMulticastsMessage (bool on)
{
    return makeAddressBoolMessage (OscAddresses::hardwareAllowMulticasts.getText(), on);
}

oscpkt::Message makeMulticastJoinMessage (const juce::String& group)
{
    return makeAddressStringMessage (OscAddresses::hardwareMulticastJoin.getText(), group);
}

oscpkt::Message makeMulticastLeaveMessage (const juce::String& group)
{
    return makeAddressStringMessage (OscAddresses::hardwareMulticastLeave.getText(), group);
}

// Only the low 8 bits are sent, so 256 becomes 0 and -1 becomes 255.
oscpkt::Message makeSetIpCoreMessage (int value)
{
    return makeAddressIntMessage (OscAddresses::hardwareSetIPCore.getText(), value & 0xff);
}

oscpkt::Message makeAppNameMessage (const juce::String& name)
{
    return makeAddressStringMessage (OscAddresses::hardwareAppName.getText(), name);
}

oscpkt::Message makeSerialMessage (const juce::String& serial)
{
    return makeAddressStringMessage (OscAddresses::hardwareSerial.getText(), serial);
}

// An invalid MAC address gives the result of makeEmptyMessage instead of a factory message, so
// callers must be ready for that before sending.
oscpkt::Message makeFactoryEepromMessage (const juce::String& serial, const juce::String& mac)
{
    if (! isValidMacAddress (mac))
        return makeEmptyMessage();

    // Local time, e.g. 20240131T235959.250+0100, or ...Z at UTC.
    const auto now = juce::Time (juce::Time::currentTimeMillis()).toISO8601 (false);
    return makeThreeStringMessage (OscAddresses::hardwareFactoryEEPROM.getText(), serial, mac, now);
}

// sensorOnly changes the target address, not the argument. A wrong flag therefore resets something
// else without any difference in the message's form.
oscpkt::Message makeFactoryResetMessage (const juce::String& text, bool sensorOnly)
{
    return makeAddressStringMessage (sensorOnly ? OscAddresses::zqSettingsReset.getText()
                                                : OscAddresses::hardwareFactoryReset.getText(),
                                     text);
}

oscpkt::Message makeDisplayBlinkMessage()
{
    return makeAddressMessage (OscAddresses::hardwareDisplayBlink.getText());
}

// The display number is part of the address, not an argument: index 2 appends "2" to it. The
// bitmap travels as one hexadecimal number in lower case, so bits 1 and 3 alone give "a". Leading
// zeros are not written, so the text's length does not tell the size of the picture.
oscpkt::Message makeDisplayContentMessage (int displayIndex, const juce::BigInteger& bitmap)
{
    return makeAddressStringMessage (OscAddresses::hardwareDisplayContent.getText() + juce::String (displayIndex),
                                     bitmap.isZero() ? juce::String ("0") : bitmap.toString (16).toLowerCase());
}

oscpkt::Message makeLogLevelMessage (int level)
{
    return makeAddressIntMessage (OscAddresses::hardwareLogLevel.getText(), level);
}

oscpkt::Message makeStartStressTestMessage()
{
    return makeAddressMessage (OscAddresses::hardwareStartStressNG.getText());
}

oscpkt::Message makeResetCountersMessage()
{
    return makeAddressMessage (OscAddresses::hardwareResetCounters.getText());
}

// Sends five fixed arguments in the order integer, integer, flag, integer, integer. The types are
// part of the message, so the flag must not be replaced by a number.
oscpkt::Message makeHardwareSelfTestMessage()
{
    auto m = makeAddressIntMessage (OscAddresses::hardwareSelfTest.getText(), 5);
    m.pushInt32 (1).pushBool (true).pushInt32 (0).pushInt32 (0);
    return m;
}

oscpkt::Message makeHardwareSetPropertyMessage (const juce::String& key, const juce::String& value)
{
    auto m = makeAddressStringMessage (hardwareSetPropertyAddress, key);
    m.pushStr (value.toStdString());
    return m;
}

// Pushes the value's bytes as they are, without the detour through juce::String that the other
// overload takes.
oscpkt::Message makeHardwareSetPropertyMessage (const juce::String& key, const std::string& value)
{
    auto m = makeAddressStringMessage (hardwareSetPropertyAddress, key);
    m.pushStr (value);
    return m;
}

// A plain C string as the value would fit both overloads above equally well and not compile. Here
// both texts are read explicitly as UTF-8, so characters beyond ASCII survive, and the
// juce::String overload is chosen.
oscpkt::Message makeHardwareSetPropertyTextMessage (const char* key, const char* value)
{
    return makeHardwareSetPropertyMessage (juce::String (juce::CharPointer_UTF8 (key)),
                                           juce::String (juce::CharPointer_UTF8 (value)));
}

oscpkt::Message makeHeadphoneGainSelectMessage (const juce::String& gainText)
{
    return makeAddressStringMessage (headphoneGainSelectAddress, gainText);
}

oscpkt::Message makeMicBoostMessage (float dB)
{
    return makeAddressFloatMessage (micBoostAddress, dB);
}

oscpkt::Message makeDigitalBoostMessage (float dB)
{
    return makeAddressFloatMessage (digitalBoostAddress, dB);
}

// The message holds strings only: one leading string that identifies the entry, then name and
// value pairs. With a key there are six pairs and 13 strings; without one there are five pairs and
// 11 strings, since the name itself leads. The parameter key and the field threshold.Key are
// separate values, and both are sent when a key is given.
oscpkt::Message makeMasterVolumeThresholdMessage (const LevelWarningThreshold& threshold, const juce::String& key)
{
    auto m = makeAddressMessage (masterVolumeThresholdAddress);

    auto pair = [&m] (const char* name, const juce::String& value)
    {
        m.pushStr (name).pushStr (value.toStdString());
    };

    // A key names the entry to change; without one the threshold is a new entry.
    if (key.isNotEmpty())
    {
        m.pushStr (key.toStdString());
        // The name is sent as a pair here because the key already holds the leading place; this
        // lets a change also rename the entry.
        pair ("Name", threshold.Name);
    }
    else
    {
        m.pushStr (threshold.Name.toStdString());
    }

    pair ("Key", threshold.Key);
    pair ("Unit", threshold.Unit);
    // The level goes out as text like the other values, so -3 dB is sent as "-3.000000".
    pair ("LevelWarndB", toSixDecimalsText (threshold.LevelWarndB));
    pair ("WarningMessage", threshold.WarningMessage);
    pair ("Seriousness", threshold.Seriousness);
    return m;
}

// Only the name is sent to identify the entry; the threshold's other fields play no part.
oscpkt::Message makeMasterVolumeDeleteThresholdMessage (const LevelWarningThreshold& threshold)
{
    return makeAddressStringMessage (masterVolumeDeleteThresholdAddress, threshold.Name);
}
