#pragma once

#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

// The messages that a window's connection sends to processors, to the in-process engine
// and to control surfaces. The sender appends the window's identifier unless a message is
// sent without it.
namespace ConnectionMessages
{
    constexpr const char* offlineEditorAddress = "/Vg/co/OfflineEditor";
    constexpr const char* stopOfflineEditorAddress = "/Vg/co/stopOfflineEditor";
    constexpr const char* adjustInputsUsersAddress = "/VORNAgorvel/control/AjustInputsUsers";
    constexpr const char* changeTrackerAddress = "/VORNAgorvel/control/changeTracker";
    constexpr const char* switchPlaybackFilesAddress = "/VORNAgorvel/convolver/switchPlaybackFiles";
    constexpr const char* startPlaybackAddress = "/VORNAgorvel/convolver/startPlayback";
    constexpr const char* startConvolverAddress = "/VORNAgorvel/convolver/startConvolver";
    constexpr const char* throughputTestAddress = "/Vg/co/oscTest";

    // The demo's song and its show.
    constexpr const char* demoSongName = "ZuduDi";
    constexpr const char* demoShowName = "ZuduDi.xml";

    // The zone of a processor's time: the application sends its local time with this word.
    constexpr const char* timeZoneWord = "UTC";

    // Port, version number, user mode and operating-system name of the searching window.
    oscpkt::Message makeConnectRequestMessage (int receivePort, int appVersion, int userMode, const juce::String& osName);

    // Output (mix), password and user mode.
    oscpkt::Message makeSwitchUserMessage (int output, const juce::String& password, int userMode);

    // Status subscription of the window at its receive port.
    oscpkt::Message makeKeepMePostedMessage (int receivePort, int appVersion);

    oscpkt::Message makeRequestUserListMessage();
    oscpkt::Message makeRequestListOfTrackersMessage();
    oscpkt::Message makeRequestListOfSnapshotsMessage();
    oscpkt::Message makeRequestUserInfoMessage (bool multicastArriving);

    // The local time as the framework's ISO 8601 text without separators, "UTC", the flag.
    oscpkt::Message makeCurrentTimeMessage (const juce::Time& localTime, bool flag);

    // The in-process engine as offline editor of a model, and as demo unit (200, 1, 1, true).
    oscpkt::Message makeOfflineEditorMessage (int deviceType, int users, int srMode, bool eqEnabled, int inputs);
    oscpkt::Message makeDemoUnitMessage();
    oscpkt::Message makeStopOfflineEditorMessage();

    // "/Vq/control/autoconnect": which device, output and processor address to connect to,
    // with the device type for a control surface that follows this window.
    oscpkt::Message makeAutoconnectMessage (const juce::String& deviceName, int output, const juce::String& address);
    oscpkt::Message makeFollowAutoconnectMessage (const juce::String& deviceName, int output,
                                                 const juce::String& address, int deviceType);

    // The demo's set-up, in the order the demo start sends it.
    oscpkt::Message makeAdjustInputsUsersMessage (int inputs, int users);
    oscpkt::Message makeSwitchPlaybackFilesMessage (const juce::String& songName);
    oscpkt::Message makeStartPlaybackMessage (bool on);
    oscpkt::Message makeStartConvolverMessage (bool on);
    oscpkt::Message makeNeutralOrientationMessage();
    oscpkt::Message makeChangeTrackerMessage (const juce::String& trackerName);

    // One numbered message of the throughput test.
    oscpkt::Message makeThroughputTestMessage (int sequenceNumber, int limit);
}
