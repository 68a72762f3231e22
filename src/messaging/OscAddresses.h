/*
 * Gives the whole program one shared set of protocol addresses, plus lookups that list them or
 * classify an address by its prefix. The constants are declared extern because a const at
 * namespace scope would otherwise be private to each source file; this way there is a single
 * object per address, and pointers to it compare equal everywhere. A new constant needs a
 * declaration here and a definition in the source file, and an entry in getAll's list if it is to
 * be found there. A missing definition shows up as a link error once the constant is used, a
 * missing list entry does not show up at all.
 */
#pragma once

#include "OscAddress.h"

#include <vector>

// The fixed addresses of the protocol, each created once at start-up with its hash.
// Senders take their address text from here; handlers compare against these.
namespace OscAddresses
{
    // Roots
    extern const OscAddress rootShort;
    // Common start of the control, Hardware, user and quasel long forms. The short forms under
    // rootShort are separate constants with their own text; nothing here converts one form into
    // the other.
    extern const OscAddress rootLong;
    extern const OscAddress rootUser;

    // Engine control, long form
    extern const OscAddress controlPresetSelect;
    extern const OscAddress controlPresetSave;
    extern const OscAddress controlPresetDelete;
    extern const OscAddress controlPresetCopyToUSB;
    extern const OscAddress controlPresetCopyToInternal;
    extern const OscAddress controlPresetSeg;
    extern const OscAddress controlPresetCopyFromRemote;
    extern const OscAddress controlTakeSnaphot;
    extern const OscAddress controlRecallSnapshotById;
    extern const OscAddress controlCurrentTime;
    extern const OscAddress controlInputBiQuat;
    extern const OscAddress controlOutputBiQuat;
    extern const OscAddress controlEnableInputFilter;
    extern const OscAddress controlEnableOutputFilter;
    // Both classifiers answer true for this one, the only constant for which they do: a newer copy
    // may replace a waiting one, and its arguments count as carrying a password. Code that acts on
    // one of the two answers must not take it to exclude the other.
    extern const OscAddress controlSwitchUser;
    extern const OscAddress controlConnectRequest;
    extern const OscAddress controlRelayToOthers;
    extern const OscAddress controlRequestListOfTrackers;
    extern const OscAddress controlRequestListOfSnapshots;
    extern const OscAddress controlApplyXMLSettingsToAllUsers;
    extern const OscAddress controlRequestUserList;
    extern const OscAddress controlRecallSafeSettings;
    extern const OscAddress controlLoadDefaultSettings;

    // Short-form engine control
    extern const OscAddress shortCoRequestLogFile;
    extern const OscAddress shortPing;
    extern const OscAddress shortRequestAll;
    extern const OscAddress shortScribbleAllMappedChOn;
    extern const OscAddress shortQ;

    // Hardware commands
    extern const OscAddress hardwareKeepMePosted;
    extern const OscAddress hardwareStatusUpdate;
    extern const OscAddress hardwareDisplayBrightness;
    extern const OscAddress hardwareRoutingToLog;
    extern const OscAddress hardwareDisplayBlink;
    extern const OscAddress hardwareLogLevel;
    extern const OscAddress hardwareLogMessage;
    // isPasswordCarrying matches this and no other Hardware address of the table. If a password or
    // override word is ever added to the arguments of another one, that address has to join the
    // list behind getPasswordCarrying too.
    extern const OscAddress hardwareConnectSinkToSource;
    extern const OscAddress hardwareRoute;
    extern const OscAddress hardwareRouteEnableBatchMode;
    extern const OscAddress hardwareMulticastJoin;
    extern const OscAddress hardwareMulticastLeave;
    extern const OscAddress hardwareRouteDirect;
    extern const OscAddress hardwareRouteDirectZynq;
    extern const OscAddress hardwareHRTFCONFIG;
    extern const OscAddress hardwareSystemCall;
    extern const OscAddress hardwareReRoute;
    extern const OscAddress hardwareFlushRouting;
    extern const OscAddress hardwareClockSource;
    extern const OscAddress hardwareFixedIP;
    extern const OscAddress hardwareDhcpIP;
    extern const OscAddress hardwareJQZUpdateFromWeb;
    extern const OscAddress hardwareVLANFiltering;
    extern const OscAddress hardwareIGMPsnooping;
    extern const OscAddress hardwareAdvancedRoutingMode;
    extern const OscAddress hardwareSetNumberOfInputsAndOutputs;
    extern const OscAddress hardwareRestart;
    extern const OscAddress hardwareSetIPCore;
    extern const OscAddress hardwareUpdate;
    extern const OscAddress hardwareCheck;
    extern const OscAddress hardwareSetMadiTX;
    extern const OscAddress hardwareSetMadiDirections;
    extern const OscAddress hardwareSetSRMode;
    extern const OscAddress hardwareSetEQMode;
    extern const OscAddress hardwareDSPDebug;
    extern const OscAddress hardwareMuteDAC;
    extern const OscAddress hardwarePowerOnDAC;
    extern const OscAddress hardwareResetDAC;
    extern const OscAddress hardwareI2CTest;
    extern const OscAddress hardwareUnitName;
    extern const OscAddress hardwareAppName;
    extern const OscAddress hardwareSerial;
    extern const OscAddress hardwareSyncFromOtherUnit;
    extern const OscAddress hardwareAllowMulticasts;
    extern const OscAddress hardwareZSLED;
    extern const OscAddress hardwareFactoryEEPROM;
    extern const OscAddress hardwareProgrammForceEEPROM;
    extern const OscAddress hardwareStartStressNG;
    extern const OscAddress hardwareSelfTest;
    extern const OscAddress hardwareSegFault;
    extern const OscAddress hardwareFactoryReset;
    extern const OscAddress hardwareDeleteAllPresets;
    extern const OscAddress hardwareResetCounters;
    extern const OscAddress hardwareResetErrorCounters;
    extern const OscAddress hardwareResetRouting;
    extern const OscAddress hardwareListDevices;
    extern const OscAddress hardwareRenewIPs;
    extern const OscAddress hardwareDanteConnect;
    extern const OscAddress hardwareDanteFollowName;
    extern const OscAddress hardwareDisplayContrast;
    extern const OscAddress hardwareDanteIP;
    extern const OscAddress hardwareDisplayContent;
    extern const OscAddress hardwareLostrepanePresetTransferUSBtoInternal;
    extern const OscAddress hardwareLostrepanePresetTransferInternaltoUSB;

    // Per-user engine requests, long form
    extern const OscAddress userRequestUserInfo;
    extern const OscAddress userWantsMeterUpdates;
    extern const OscAddress userChannelSettingsXML;
    extern const OscAddress userUserXML;
    extern const OscAddress userMasterSlider;
    extern const OscAddress userDeviceWantsRelayedMessages;
    extern const OscAddress userMode;
    extern const OscAddress userChangeHRTF;
    extern const OscAddress userChannelFader;
    extern const OscAddress userChannelMute;
    extern const OscAddress userChannelSolo;
    extern const OscAddress userChannelVisible;
    extern const OscAddress userChannelFilter;
    extern const OscAddress userOutputFilter;
    extern const OscAddress userChannelPhaseInvert;
    extern const OscAddress userOutputPhaseInvert;
    extern const OscAddress userChannelStereoMode;
    extern const OscAddress userChannelPosition;
    extern const OscAddress userRawChannelPosition;
    extern const OscAddress userSwitchChannelOrder;
    extern const OscAddress userUpdateChannelOrder;
    extern const OscAddress userAppendChannelToGroup;
    extern const OscAddress userChangeHardwareChannel;
    extern const OscAddress userChangeGroupID;
    // Not supersedable, unlike userInputMeters: the two texts part after
    // "/VORNAgorvel/user/Input", at "L" against "M", so the InputMeters entry does not catch this
    // address. The output pair, userOutputLevelMeterUpdate and userOutputMeters, behaves the same
    // way.
    extern const OscAddress userInputLevelMeterUpdate;
    extern const OscAddress userInputMeters;
    extern const OscAddress userOutputLevelMeterUpdate;
    extern const OscAddress userOutputMeters;
    extern const OscAddress userIconSelect;
    extern const OscAddress userGroupLevelUp;
    extern const OscAddress userGroupLevelDown;
    extern const OscAddress userGroupSolo;
    extern const OscAddress userClearSolo;
    extern const OscAddress userGroupMute;
    extern const OscAddress userGroupSettings;
    extern const OscAddress userLinkMonitorOutput;
    extern const OscAddress userEnableLowPass;
    extern const OscAddress userEnableOutputEQ;
    extern const OscAddress userKeepMeAlive;

    // Head-tracking sensor device
    extern const OscAddress quaselOrientation;
    extern const OscAddress quaselIgnorePitchAndRoll;
    extern const OscAddress quaselStatus;
    // Ends in "/quasel/Status" just like quaselStatus but starts with "/VORNAapp", so the two are
    // told apart by the root alone and a comparison of the last elements would confuse them.
    extern const OscAddress appQuaselStatus;
    extern const OscAddress sensorSetRef;
    extern const OscAddress sensorSetNod;
    extern const OscAddress sensorSetTarget;
    extern const OscAddress zqSetName;

    // The sensor's WLAN assignment: network name and password.
    extern const OscAddress zqConnect;
    // Declared after zqConnect but defined before it. That has no effect: the definitions set the
    // order of construction, and getAll's order comes from its own written list, which holds this
    // constant and not zqConnect.
    extern const OscAddress zqSettingsReset;

    // Application control, short form
    extern const OscAddress appPing;
    extern const OscAddress appHereIam;
    extern const OscAddress appControlPresetLoadComplete;
    extern const OscAddress appControlPresetSaveComplete;
    extern const OscAddress appControlInitConsole;
    extern const OscAddress appRemoteRippleMappedOn;
    extern const OscAddress appRemoteRemoteTurnVornaEnableOff;
    extern const OscAddress appControlConfirmation;
    extern const OscAddress appControlPresetLoad;
    extern const OscAddress appControlPresetSave;
    extern const OscAddress appControlPresetDelete;
    extern const OscAddress appControlAutoconnect;
    // The text has "/Vq/Control" with a capital C, unlike the other "/Vq/control" constants of
    // this group, so a case-sensitive prefix test for "/Vq/control/" misses it.
    extern const OscAddress appCapitalControlDanteFollowName;

    // Front-panel keys and displays
    extern const OscAddress panelSoloDown;
    // The Down and LongDown texts differ right after the key's name ("solo/Down",
    // "solo/LongDown"), so neither is a prefix of the other and they can be tested in either
    // order.
    extern const OscAddress panelSoloLongDown;
    extern const OscAddress panelMuteDown;
    extern const OscAddress panelMuteLongDown;
    extern const OscAddress panelConfigDown;
    extern const OscAddress panelConfigLongDown;
    extern const OscAddress panelAmbDown;
    extern const OscAddress panelAmbLongDown;
    extern const OscAddress panelGroupsDown;
    extern const OscAddress panelGroupsLongDown;
    // From here to panelRotaryRotDown the table has a Down address for each but no LongDown one,
    // unlike the solo, mute, config, amb and groups keys above.
    extern const OscAddress panelCh1to8Down;
    extern const OscAddress panelCh9to16Down;
    extern const OscAddress panelCh17to24Down;
    extern const OscAddress panelRotaryPushDown;
    extern const OscAddress panelRotaryRotDown;
    extern const OscAddress panelScreenshot;
    extern const OscAddress panelGroupSpill;
    extern const OscAddress panelOverlayMessage;
    extern const OscAddress panelRemoveOverlayMessage;
    extern const OscAddress panelDisplayDim;
    extern const OscAddress panelDisplayDark;

    // The requests whose newer copy supersedes an older one still waiting for the same peer
    // (switching users, user info, connecting, status, trackers, orientation, time, applied
    // settings, user lists, meters): true when the address begins with one of them.
    bool startsWithSupersedableRequest (const juce::String& address);

    // Every constant of the table, in table order.
    const std::vector<const OscAddress*>& getAll();

    // Password commands and the password prompt, beside the table.
    extern const OscAddress controlSetPW;
    // The short spelling of controlSetPW, as an independent constant. Code that handles or hides
    // password commands by comparing with single constants has to name both; isPasswordCarrying
    // already covers the two.
    extern const OscAddress shortCoSetPW;
    extern const OscAddress shortCoRemovePWs;
    // Starts with "/VORNAapp", outside both rootShort and rootLong, so a filter on those two roots
    // does not see it. isPasswordCarrying recognises it because its full address is in the list.
    extern const OscAddress appAskForPW;

    // The messages whose arguments carry a password in the clear, or give one back (the
    // prompt's 64-bit hash of the Show password): switching users, setting and removing
    // passwords, the prompt, hardware routing with its maintenance override word, and the
    // sensor's WLAN assignment.
    const std::vector<const OscAddress*>& getPasswordCarrying();

    // True when the address is, or begins with, one of them (relayed copies included).
    bool isPasswordCarrying (const juce::String& address);
}
