/*
 * Builds OSC messages for presets, mix settings, passwords, confirmations, overlays and
 * application properties and returns them by value; sending is left to the caller. The named
 * builders choose an address and pass it to the makeAddress helpers further down, which create the
 * message and push one typed argument. Builders that need more arguments push them onto that
 * result. OSC arguments carry types but no names, so their order and types are the contract with
 * the receiver. The last functions do related text work, such as writing a message as a command
 * line.
 */
#include "ControlMessages.h"

#include "CodeTexts.h"
#include "OscAddresses.h"
#include "OscMessageText.h"
#include "VornaLog.h"

namespace
{
    // An address that the address table does not hold.
    const juce::String appSetPropertyAddress ("/VORNAapp/control/SetProperty");

    // Both strings are pushed even when empty, so the message has two arguments in every case.
    // toStdString gives the text as UTF-8.
    oscpkt::Message makeTwoStringMessage (const juce::String& address, const juce::String& first,
                                          const juce::String& second)
    {
        auto m = makeAddressMessage (address);
        m.pushStr (first.toStdString()).pushStr (second.toStdString());
        return m;
    }
}

// Engine control

oscpkt::Message makePresetSelectMessage (const juce::String& presetName)
{
    return makeAddressStringMessage (OscAddresses::controlPresetSelect.getText(), presetName);
}

oscpkt::Message makeSelectDefaultPresetMessage()
{
    return makePresetSelectMessage ("default");
}

oscpkt::Message makePresetSaveMessage (const juce::String& name, bool compressed)
{
    // The engine saves only when the first flag is true.
    auto m = makeAddressBoolMessage (OscAddresses::controlPresetSave.getText(), true);
    // The push calls return the message and so can be chained; the arguments end up in the order
    // true, name, compressed.
    m.pushStr (name.toStdString()).pushBool (compressed);
    return m;
}

oscpkt::Message makePresetLoadCompleteMessage (const juce::String& text)
{
    return makeAddressStringMessage (OscAddresses::appControlPresetLoadComplete.getText(), text);
}

oscpkt::Message makePresetSaveCompleteMessage (const juce::String& text)
{
    return makeAddressStringMessage (OscAddresses::appControlPresetSaveComplete.getText(), text);
}

// The names come last because their number varies: two names give five arguments, and an empty
// list gives three, ending with "RecallSafeOptions". thisUserOnly changes only the address, not
// the arguments.
oscpkt::Message makeApplyUserSettingsMessage (const juce::String& settingsText, const juce::StringArray& recallSafeNames,
                                              bool thisUserOnly)
{
    auto m = makeAddressMessage (thisUserOnly ? OscAddresses::userUserXML.getText()
                                              : OscAddresses::controlApplyXMLSettingsToAllUsers.getText());

    // The false: the mix's output is not made recall-safe as well.
    m.pushStr (settingsText.toStdString()).pushBool (false).pushStr ("RecallSafeOptions");

    for (auto& name : recallSafeNames)
    {
        VornaLog::write (" recallsafes: " + name);
        m.pushStr (name.toStdString());
    }

    return m;
}

// Removing a password still sends two strings, the second one empty.
oscpkt::Message makeSetPasswordMessage (const juce::String& levelName, const juce::String& password)
{
    return makeTwoStringMessage (OscAddresses::shortCoSetPW.getText(), levelName, password);
}

// Confirmations and overlays

oscpkt::Message makeConfirmationMessage (const juce::String& text, int code, bool isError, bool isWarning)
{
    auto m = makeAddressStringMessage (OscAddresses::appControlConfirmation.getText(), text);
    m.pushInt32 (code).pushBool (isError).pushBool (isWarning);
    return m;
}

oscpkt::Message makeOverlayMessage (const juce::String& title, const juce::String& text)
{
    return makeTwoStringMessage (OscAddresses::panelOverlayMessage.getText(), title, text);
}

oscpkt::Message makeOverlayTextMessage (const juce::String& title, const juce::String& text)
{
    return makeOverlayMessage (title, text);
}

oscpkt::Message makeRemoveOverlayMessage (const juce::String& title, const juce::String& text)
{
    return makeTwoStringMessage (OscAddresses::panelRemoveOverlayMessage.getText(), title, text);
}

// Each inner message is built as usual, turned into text and carried as the single string argument
// of a relay message. The confirmation's text becomes the overlay's title, and the overlay's own
// text stays empty.
std::vector<oscpkt::Message> makeRelayedConfirmationMessages (const juce::String& text, int code, bool isError,
                                                              bool isWarning)
{
    const auto& relay = OscAddresses::controlRelayToOthers.getText();

    return { makeAddressStringMessage (relay, oscMessageToString (makeConfirmationMessage (text, code, isError, isWarning))),
             makeAddressStringMessage (relay, oscMessageToString (makeOverlayTextMessage (text, {}))) };
}

// Application properties

oscpkt::Message makeAppSetPropertyMessage (const juce::String& key, const juce::String& value)
{
    return makeTwoStringMessage (appSetPropertyAddress, key, value);
}

// The masked value is sent as decimal text from "0" to "255": 300 becomes "44" and -1 becomes
// "255".
oscpkt::Message makeAppSetPropertyByteMessage (const juce::String& key, int value)
{
    return makeAppSetPropertyMessage (key, juce::String (value & 0xff));
}

oscpkt::Message makeAppSetPropertyIntMessage (const juce::String& key, int value)
{
    return makeAppSetPropertyMessage (key, juce::String (value));
}

// Messages with a given address

oscpkt::Message makeAddressMessage (const juce::String& address)
{
    return oscpkt::Message (address.toStdString());
}

oscpkt::Message makeAddressBoolMessage (const juce::String& address, bool flag)
{
    auto m = makeAddressMessage (address);
    m.pushBool (flag);
    return m;
}

oscpkt::Message makeAddressStringMessage (const juce::String& address, const juce::String& text)
{
    auto m = makeAddressMessage (address);
    m.pushStr (text.toStdString());
    return m;
}

oscpkt::Message makeAddressFloatMessage (const juce::String& address, float value)
{
    auto m = makeAddressMessage (address);
    m.pushFloat (value);
    return m;
}

oscpkt::Message makeAddressIntMessage (const juce::String& address, int value)
{
    auto m = makeAddressMessage (address);
    m.pushInt32 (value);
    return m;
}

// Tags are compared exactly, so "t" is not "T" and falls through to the bare address. The value
// text is ignored for "T" and "F".
oscpkt::Message makeCustomOscMessage (const juce::String& address, const juce::String& typeTag,
                                      const juce::String& valueText)
{
    // The flag comes from a number: "1" gives true, while "0", "-1" and the word "true", which
    // reads as 0, give false.
    if (typeTag == "b")
        return makeAddressBoolMessage (address, valueText.getIntValue() > 0);
    if (typeTag == "T")
        return makeAddressBoolMessage (address, true);
    if (typeTag == "F")
        return makeAddressBoolMessage (address, false);
    if (typeTag == "s")
        return makeAddressStringMessage (address, valueText);
    if (typeTag == "f")
        return makeAddressFloatMessage (address, valueText.getFloatValue());
    if (typeTag == "i")
        return makeAddressIntMessage (address, valueText.getIntValue());

    return makeAddressMessage (address);
}

juce::String makeTextCommandLine (const juce::IPAddress& ipAddress, int port, const juce::String& address,
                                  const juce::String& typeTag, const juce::String& valueText)
{
    const bool carriesNoValue = typeTag == "T" || typeTag == "F" || typeTag.isEmpty();

    // The separating spaces are written even around empty parts: a "T" line ends in "T" and one
    // space, a line without a type in two spaces after the address.
    return "VORNAosc " + ipAddress.toString() + " " + juce::String (port) + " " + address + " " + typeTag + " "
           + (carriesNoValue ? juce::String() : valueText);
}

int deviceTypeFromString (const juce::String& text)
{
    // Tries the codes 0, 100, 200 up to 10000 in rising order, so the lowest code wins if two
    // share a name. The plus flag stays at its default, so the plus form of 5000's name is not
    // asked for.
    for (int code = 0; code <= 10000; code += 100)
        if (getDeviceTypeName (code).equalsIgnoreCase (text))
            return code;

    // Code 0 is also the first one tried, so a caller cannot tell a match on it from no match.
    return 0;
}

juce::String getBackupFileExtension()
{
    return ".wup";
}
