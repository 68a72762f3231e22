/*
 * Builds the OSC messages of a window's connection and sends none of them. Each function starts a
 * message at one address, taken from OscAddresses or from the constants in the header, pushes its
 * arguments and returns the finished message by value. OSC arguments travel without names, so the
 * order and the type of the pushes are the wire format: moving, adding or retyping one changes
 * what the receiver reads at that position. No state is kept between calls.
 */
#include "ConnectionMessages.h"

#include "messaging/OscAddresses.h"

namespace ConnectionMessages
{
    namespace
    {
        // JUCE hands the text over as UTF-8, so names with accents or other scripts keep their
        // characters.
        std::string text (const juce::String& s)
        {
            return s.toStdString();
        }

        oscpkt::Message at (const OscAddress& address)
        {
            return oscpkt::Message (text (address.getText()));
        }
    }

    // The pushes chain because each one returns the message; the three integers come before the
    // text.
    oscpkt::Message makeConnectRequestMessage (int receivePort, int appVersion, int userMode, const juce::String& osName)
    {
        auto m = at (OscAddresses::controlConnectRequest);
        m.pushInt32 (receivePort).pushInt32 (appVersion).pushInt32 (userMode).pushStr (text (osName));
        return m;
    }

    oscpkt::Message makeSwitchUserMessage (int output, const juce::String& password, int userMode)
    {
        auto m = at (OscAddresses::controlSwitchUser);
        m.pushInt32 (output).pushStr (text (password)).pushInt32 (userMode);
        return m;
    }

    // The leading true takes the first position, so the port and the version are the second and
    // third arguments here, while the connect request has them first and second.
    oscpkt::Message makeKeepMePostedMessage (int receivePort, int appVersion)
    {
        auto m = at (OscAddresses::hardwareKeepMePosted);
        m.pushBool (true).pushInt32 (receivePort).pushInt32 (appVersion);
        return m;
    }

    oscpkt::Message makeRequestUserListMessage()        { return at (OscAddresses::controlRequestUserList); }
    oscpkt::Message makeRequestListOfTrackersMessage()  { return at (OscAddresses::controlRequestListOfTrackers); }
    oscpkt::Message makeRequestListOfSnapshotsMessage() { return at (OscAddresses::controlRequestListOfSnapshots); }

    oscpkt::Message makeRequestUserInfoMessage (bool multicastArriving)
    {
        auto m = at (OscAddresses::userRequestUserInfo);
        m.pushBool (multicastArriving);
        return m;
    }

    // The time text carries its own offset, for example 20240305T143005.250+0100, and the word
    // after it is the same constant in whatever zone the computer runs.
    oscpkt::Message makeCurrentTimeMessage (const juce::Time& localTime, bool flag)
    {
        auto m = at (OscAddresses::controlCurrentTime);
        m.pushStr (text (localTime.toISO8601 (false))).pushStr (timeZoneWord).pushBool (flag);
        return m;
    }

    oscpkt::Message makeOfflineEditorMessage (int deviceType, int users, int srMode, bool eqEnabled, int inputs)
    {
        oscpkt::Message m (offlineEditorAddress);
        m.pushInt32 (deviceType).pushInt32 (users).pushInt32 (srMode).pushBool (eqEnabled).pushInt32 (inputs);
        return m;
    }

    // Shares its address with the offline editor message but has four arguments instead of five:
    // there is no input count at the end.
    oscpkt::Message makeDemoUnitMessage()
    {
        oscpkt::Message m (offlineEditorAddress);
        m.pushInt32 (200).pushInt32 (1).pushInt32 (1).pushBool (true);
        return m;
    }

    oscpkt::Message makeStopOfflineEditorMessage()
    {
        return oscpkt::Message (stopOfflineEditorAddress);
    }

    oscpkt::Message makeAutoconnectMessage (const juce::String& deviceName, int output, const juce::String& address)
    {
        auto m = at (OscAddresses::appControlAutoconnect);
        m.pushStr (text (deviceName)).pushInt32 (output).pushStr (text (address));
        return m;
    }

    // Extends the plain autoconnect message, so the first three arguments stay identical in both
    // and the device type is a fourth. A change to makeAutoconnectMessage changes this message
    // too.
    oscpkt::Message makeFollowAutoconnectMessage (const juce::String& deviceName, int output,
                                                 const juce::String& address, int deviceType)
    {
        auto m = makeAutoconnectMessage (deviceName, output, address);
        m.pushInt32 (deviceType);
        return m;
    }

    oscpkt::Message makeAdjustInputsUsersMessage (int inputs, int users)
    {
        oscpkt::Message m (adjustInputsUsersAddress);
        m.pushInt32 (inputs).pushInt32 (users);
        return m;
    }

    oscpkt::Message makeSwitchPlaybackFilesMessage (const juce::String& songName)
    {
        oscpkt::Message m (switchPlaybackFilesAddress);
        m.pushStr (text (songName));
        return m;
    }

    oscpkt::Message makeStartPlaybackMessage (bool on)
    {
        oscpkt::Message m (startPlaybackAddress);
        m.pushBool (on);
        return m;
    }

    oscpkt::Message makeStartConvolverMessage (bool on)
    {
        oscpkt::Message m (startConvolverAddress);
        m.pushBool (on);
        return m;
    }

    // All four components are sent as floats; integer zeros would give the arguments another OSC
    // type.
    oscpkt::Message makeNeutralOrientationMessage()
    {
        auto m = at (OscAddresses::quaselOrientation);
        m.pushFloat (0.0f).pushFloat (0.0f).pushFloat (0.0f).pushFloat (0.0f);
        return m;
    }

    oscpkt::Message makeChangeTrackerMessage (const juce::String& trackerName)
    {
        oscpkt::Message m (changeTrackerAddress);
        m.pushStr (text (trackerName));
        return m;
    }

    // The limit is the third argument; the second is the same in each message of a test.
    oscpkt::Message makeThroughputTestMessage (int sequenceNumber, int limit)
    {
        oscpkt::Message m (throughputTestAddress);
        m.pushInt32 (sequenceNumber).pushInt32 (1000).pushInt32 (limit);
        return m;
    }
}
