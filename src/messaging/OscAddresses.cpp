/*
 * Defines the protocol's address constants and answers two questions about an address by its
 * prefix: does it carry a password, and may a newer copy replace a waiting one. The constants are
 * built during static initialisation in the order written here and do not change afterwards.
 * getAll and the two classifiers work on hand-written lists of pointers to them, so the lists own
 * nothing and must be kept in step with the definitions. Both classifiers hand their list to
 * startsWithAny. Static initialisers in another source file cannot count on the constants being
 * built yet.
 */
#include "OscAddresses.h"

namespace
{
    // Stops at the first entry whose text the address begins with, so the order of a list changes
    // the number of comparisons but not the answer. The template serves both list types used
    // below, the vector and the plain pointer array; taking the array by reference keeps its
    // length, which the range-for needs. The match is case-sensitive and knows nothing of path
    // elements: "/Vg/co/setPW" accepts "/Vg/co/setPW/2" and would equally accept "/Vg/co/setPWx".
    template <typename Addresses>
    bool startsWithAny (const juce::String& address, const Addresses& prefixes)
    {
        // Entries are dereferenced unchecked, so a list must hold no null pointer. An entry with
        // empty text would match every address, since every string begins with the empty one.
        for (auto* p : prefixes)
            if (address.startsWith (p->getText()))
                return true;

        // An empty list ends here too, as does an empty address, because none of the listed texts
        // is empty.
        return false;
    }
}

namespace OscAddresses
{
    // Roots
    const OscAddress rootShort ("/Vg");
    // The third character already differs from rootShort ("O" against "g"), so neither root is a
    // prefix of the other and a test for one does not cover the other.
    const OscAddress rootLong ("/VORNAgorvel");
    // Starts with rootLong, so a prefix test against rootLong accepts user addresses too; where
    // the two must be told apart, the longer text has to be tried first. It has no closing slash,
    // so as a bare prefix it would also accept "/VORNAgorvel/users".
    const OscAddress rootUser ("/VORNAgorvel/user");

    // Engine control, long form
    const OscAddress controlPresetSelect ("/VORNAgorvel/control/presetSelect");
    const OscAddress controlPresetSave ("/VORNAgorvel/control/presetSave");
    const OscAddress controlPresetDelete ("/VORNAgorvel/control/presetDelete");
    const OscAddress controlPresetCopyToUSB ("/VORNAgorvel/control/presetCopyToUSB");
    const OscAddress controlPresetCopyToInternal ("/VORNAgorvel/control/presetCopyToInternal");
    const OscAddress controlPresetSeg ("/VORNAgorvel/control/presetSeg");
    const OscAddress controlPresetCopyFromRemote ("/VORNAgorvel/control/presetCopyFromRemote");
    // The text is what peers see, down to the spelling TakeSnaphot. Changing a letter here changes
    // the protocol, and a peer that still uses the present text would no longer match.
    const OscAddress controlTakeSnaphot ("/VORNAgorvel/control/TakeSnaphot");
    const OscAddress controlRecallSnapshotById ("/VORNAgorvel/control/RecallSnapshotById");
    const OscAddress controlCurrentTime ("/VORNAgorvel/control/CurrentTime");
    const OscAddress controlInputBiQuat ("/VORNAgorvel/control/InputBiQuat");
    const OscAddress controlOutputBiQuat ("/VORNAgorvel/control/OutputBiQuat");
    const OscAddress controlEnableInputFilter ("/VORNAgorvel/control/EnableInputFilter");
    const OscAddress controlEnableOutputFilter ("/VORNAgorvel/control/EnableOutputFilter");
    const OscAddress controlSwitchUser ("/VORNAgorvel/control/SwitchUser");
    const OscAddress controlConnectRequest ("/VORNAgorvel/control/ConnectRequest");
    const OscAddress controlRelayToOthers ("/VORNAgorvel/control/RelayToOthers");
    const OscAddress controlRequestListOfTrackers ("/VORNAgorvel/control/RequestListOfTrackers");
    // Shares its first 34 characters with controlRequestListOfTrackers and parts from it at the
    // next one, "S" against "T". Of the two, only the tracker request is in the supersedable list,
    // and since a prefix must match in full, that entry does not catch this address.
    const OscAddress controlRequestListOfSnapshots ("/VORNAgorvel/control/RequestListOfSnapshots");
    const OscAddress controlApplyXMLSettingsToAllUsers ("/VORNAgorvel/control/ApplyXMLSettingsToAllUsers");
    const OscAddress controlRequestUserList ("/VORNAgorvel/control/RequestUserList");
    const OscAddress controlRecallSafeSettings ("/VORNAgorvel/control/RecallSafeSettings");
    const OscAddress controlLoadDefaultSettings ("/VORNAgorvel/control/LoadDefaultSettings");

    // Short-form engine control
    const OscAddress shortCoRequestLogFile ("/Vg/co/requestLogFile");
    // One letter away from appPing: "/Vg/Ping" here, "/Vq/Ping" there. Mixing up the g and the q
    // still gives a valid constant, so the compiler will not notice.
    const OscAddress shortPing ("/Vg/Ping");
    const OscAddress shortRequestAll ("/Vg/requestAll");
    const OscAddress shortScribbleAllMappedChOn ("/Vg/scribbleAllMappedChOn");
    const OscAddress shortQ ("/Vg/Q");

    // Hardware commands
    const OscAddress hardwareKeepMePosted ("/VORNAgorvel/Hardware/KeepMePosted");
    const OscAddress hardwareStatusUpdate ("/VORNAgorvel/Hardware/StatusUpdate");
    const OscAddress hardwareDisplayBrightness ("/VORNAgorvel/Hardware/DisplayBrightness");
    const OscAddress hardwareRoutingToLog ("/VORNAgorvel/Hardware/RoutingToLog");
    const OscAddress hardwareDisplayBlink ("/VORNAgorvel/Hardware/DisplayBlink");
    const OscAddress hardwareLogLevel ("/VORNAgorvel/Hardware/LogLevel");
    const OscAddress hardwareLogMessage ("/VORNAgorvel/Hardware/LogMessage");
    const OscAddress hardwareConnectSinkToSource ("/VORNAgorvel/Hardware/ConnectSinkToSource");
    // This text is a prefix of hardwareRouteEnableBatchMode, hardwareRouteDirect and
    // hardwareRouteDirectZynq. Code that tests by prefix must try those three before this one, the
    // longest first, and adding this address to either classifier list would pull them in as well.
    const OscAddress hardwareRoute ("/VORNAgorvel/Hardware/Route");
    const OscAddress hardwareRouteEnableBatchMode ("/VORNAgorvel/Hardware/RouteEnableBatchMode");
    const OscAddress hardwareMulticastJoin ("/VORNAgorvel/Hardware/MulticastJoin");
    const OscAddress hardwareMulticastLeave ("/VORNAgorvel/Hardware/MulticastLeave");
    const OscAddress hardwareRouteDirect ("/VORNAgorvel/Hardware/RouteDirect");
    const OscAddress hardwareRouteDirectZynq ("/VORNAgorvel/Hardware/RouteDirectZynq");
    const OscAddress hardwareHRTFCONFIG ("/VORNAgorvel/Hardware/HRTFCONFIG");
    const OscAddress hardwareSystemCall ("/VORNAgorvel/Hardware/SystemCall");
    const OscAddress hardwareReRoute ("/VORNAgorvel/Hardware/ReRoute");
    const OscAddress hardwareFlushRouting ("/VORNAgorvel/Hardware/FlushRouting");
    const OscAddress hardwareClockSource ("/VORNAgorvel/Hardware/ClockSource");
    const OscAddress hardwareFixedIP ("/VORNAgorvel/Hardware/FixedIP");
    const OscAddress hardwareDhcpIP ("/VORNAgorvel/Hardware/DhcpIP");
    const OscAddress hardwareJQZUpdateFromWeb ("/VORNAgorvel/Hardware/JQZUpdateFromWeb");
    const OscAddress hardwareVLANFiltering ("/VORNAgorvel/Hardware/VLANFiltering");
    const OscAddress hardwareIGMPsnooping ("/VORNAgorvel/Hardware/IGMPsnooping");
    const OscAddress hardwareAdvancedRoutingMode ("/VORNAgorvel/Hardware/AdvancedRoutingMode");
    const OscAddress hardwareSetNumberOfInputsAndOutputs ("/VORNAgorvel/Hardware/SetNumberOfInputsAndOutputs");
    const OscAddress hardwareRestart ("/VORNAgorvel/Hardware/Restart");
    const OscAddress hardwareSetIPCore ("/VORNAgorvel/Hardware/SetIPCore");
    const OscAddress hardwareUpdate ("/VORNAgorvel/Hardware/Update");
    const OscAddress hardwareCheck ("/VORNAgorvel/Hardware/Check");
    const OscAddress hardwareSetMadiTX ("/VORNAgorvel/Hardware/SetMadiTX");
    const OscAddress hardwareSetMadiDirections ("/VORNAgorvel/Hardware/SetMadiDirections");
    const OscAddress hardwareSetSRMode ("/VORNAgorvel/Hardware/SetSRMode");
    const OscAddress hardwareSetEQMode ("/VORNAgorvel/Hardware/SetEQMode");
    const OscAddress hardwareDSPDebug ("/VORNAgorvel/Hardware/DSPDebug");
    const OscAddress hardwareMuteDAC ("/VORNAgorvel/Hardware/MuteDAC");
    const OscAddress hardwarePowerOnDAC ("/VORNAgorvel/Hardware/PowerOnDAC");
    const OscAddress hardwareResetDAC ("/VORNAgorvel/Hardware/ResetDAC");
    const OscAddress hardwareI2CTest ("/VORNAgorvel/Hardware/I2CTest");
    const OscAddress hardwareUnitName ("/VORNAgorvel/Hardware/UnitName");
    const OscAddress hardwareAppName ("/VORNAgorvel/Hardware/AppName");
    const OscAddress hardwareSerial ("/VORNAgorvel/Hardware/Serial");
    const OscAddress hardwareSyncFromOtherUnit ("/VORNAgorvel/Hardware/SyncFromOtherUnit");
    const OscAddress hardwareAllowMulticasts ("/VORNAgorvel/Hardware/AllowMulticasts");
    const OscAddress hardwareZSLED ("/VORNAgorvel/Hardware/ZSLED");
    const OscAddress hardwareFactoryEEPROM ("/VORNAgorvel/Hardware/FactoryEEPROM");
    const OscAddress hardwareProgrammForceEEPROM ("/VORNAgorvel/Hardware/ProgrammForceEEPROM");
    const OscAddress hardwareStartStressNG ("/VORNAgorvel/Hardware/StartStressNG");
    const OscAddress hardwareSelfTest ("/VORNAgorvel/Hardware/SelfTest");
    const OscAddress hardwareSegFault ("/VORNAgorvel/Hardware/SegFault");
    const OscAddress hardwareFactoryReset ("/VORNAgorvel/Hardware/FactoryReset");
    const OscAddress hardwareDeleteAllPresets ("/VORNAgorvel/Hardware/DeleteAllPresets");
    const OscAddress hardwareResetCounters ("/VORNAgorvel/Hardware/ResetCounters");
    const OscAddress hardwareResetErrorCounters ("/VORNAgorvel/Hardware/ResetErrorCounters");
    const OscAddress hardwareResetRouting ("/VORNAgorvel/Hardware/ResetRouting");
    const OscAddress hardwareListDevices ("/VORNAgorvel/Hardware/ListDevices");
    // The text has a small r although the constant's name has a capital one. In a case-sensitive
    // comparison the text, not the name, decides what matches.
    const OscAddress hardwareRenewIPs ("/VORNAgorvel/Hardware/renewIPs");
    const OscAddress hardwareDanteConnect ("/VORNAgorvel/Hardware/DanteConnect");
    const OscAddress hardwareDanteFollowName ("/VORNAgorvel/Hardware/DanteFollowName");
    const OscAddress hardwareDisplayContrast ("/VORNAgorvel/Hardware/DisplayContrast");
    const OscAddress hardwareDanteIP ("/VORNAgorvel/Hardware/DanteIP");
    const OscAddress hardwareDisplayContent ("/VORNAgorvel/Hardware/DisplayContent");
    const OscAddress hardwareLostrepanePresetTransferUSBtoInternal ("/VORNAgorvel/Hardware/LostrepanePresetTransferUSBtoInternal");
    const OscAddress hardwareLostrepanePresetTransferInternaltoUSB ("/VORNAgorvel/Hardware/LostrepanePresetTransferInternaltoUSB");

    // Per-user engine requests, long form
    const OscAddress userRequestUserInfo ("/VORNAgorvel/user/RequestUserInfo");
    const OscAddress userWantsMeterUpdates ("/VORNAgorvel/user/wantsMeterUpdates");
    const OscAddress userChannelSettingsXML ("/VORNAgorvel/user/ChannelSettingsXML");
    const OscAddress userUserXML ("/VORNAgorvel/user/UserXML");
    const OscAddress userMasterSlider ("/VORNAgorvel/user/MasterSlider");
    const OscAddress userDeviceWantsRelayedMessages ("/VORNAgorvel/user/DeviceWantsRelayedMessages");
    const OscAddress userMode ("/VORNAgorvel/user/mode");
    const OscAddress userChangeHRTF ("/VORNAgorvel/user/ChangeHRTF");
    const OscAddress userChannelFader ("/VORNAgorvel/user/ChannelFader");
    const OscAddress userChannelMute ("/VORNAgorvel/user/ChannelMute");
    const OscAddress userChannelSolo ("/VORNAgorvel/user/ChannelSolo");
    const OscAddress userChannelVisible ("/VORNAgorvel/user/ChannelVisible");
    const OscAddress userChannelFilter ("/VORNAgorvel/user/ChannelFilter");
    const OscAddress userOutputFilter ("/VORNAgorvel/user/OutputFilter");
    const OscAddress userChannelPhaseInvert ("/VORNAgorvel/user/ChannelPhaseInvert");
    const OscAddress userOutputPhaseInvert ("/VORNAgorvel/user/OutputPhaseInvert");
    const OscAddress userChannelStereoMode ("/VORNAgorvel/user/ChannelStereoMode");
    const OscAddress userChannelPosition ("/VORNAgorvel/user/ChannelPosition");
    const OscAddress userRawChannelPosition ("/VORNAgorvel/user/RawChannelPosition");
    const OscAddress userSwitchChannelOrder ("/VORNAgorvel/user/switchChannelOrder");
    const OscAddress userUpdateChannelOrder ("/VORNAgorvel/user/updateChannelOrder");
    const OscAddress userAppendChannelToGroup ("/VORNAgorvel/user/appendChannelToGroup");
    const OscAddress userChangeHardwareChannel ("/VORNAgorvel/user/changeHardwareChannel");
    const OscAddress userChangeGroupID ("/VORNAgorvel/user/changeGroupID");
    const OscAddress userInputLevelMeterUpdate ("/VORNAgorvel/user/InputLevelMeterUpdate");
    const OscAddress userInputMeters ("/VORNAgorvel/user/InputMeters");
    const OscAddress userOutputLevelMeterUpdate ("/VORNAgorvel/user/OutputLevelMeterUpdate");
    const OscAddress userOutputMeters ("/VORNAgorvel/user/OutputMeters");
    const OscAddress userIconSelect ("/VORNAgorvel/user/IconSelect");
    const OscAddress userGroupLevelUp ("/VORNAgorvel/user/GroupLevelUp");
    const OscAddress userGroupLevelDown ("/VORNAgorvel/user/GroupLevelDown");
    const OscAddress userGroupSolo ("/VORNAgorvel/user/GroupSolo");
    const OscAddress userClearSolo ("/VORNAgorvel/user/ClearSolo");
    const OscAddress userGroupMute ("/VORNAgorvel/user/GroupMute");
    const OscAddress userGroupSettings ("/VORNAgorvel/user/GroupSettings");
    const OscAddress userLinkMonitorOutput ("/VORNAgorvel/user/LinkMonitorOutput");
    const OscAddress userEnableLowPass ("/VORNAgorvel/user/EnableLowPass");
    const OscAddress userEnableOutputEQ ("/VORNAgorvel/user/EnableOutputEQ");
    const OscAddress userKeepMeAlive ("/VORNAgorvel/user/KeepMeAlive");

    // Head-tracking sensor device
    const OscAddress quaselOrientation ("/VORNAgorvel/quasel/Orientation");
    const OscAddress quaselIgnorePitchAndRoll ("/VORNAgorvel/quasel/IgnorePitchAndRoll");
    const OscAddress quaselStatus ("/VORNAgorvel/quasel/Status");
    const OscAddress appQuaselStatus ("/VORNAapp/quasel/Status");
    // A root of its own: "/VORNAquasel" does not begin with "/VORNAgorvel", so a filter on
    // rootLong passes over the three sensorSet addresses while it takes in quaselOrientation,
    // quaselIgnorePitchAndRoll and quaselStatus.
    const OscAddress sensorSetRef ("/VORNAquasel/SetRef");
    const OscAddress sensorSetNod ("/VORNAquasel/SetNod");
    const OscAddress sensorSetTarget ("/VORNAquasel/SetTarget");
    const OscAddress zqSetName ("/ZQ/SetName");
    const OscAddress zqSettingsReset ("/ZQ/SETTINGSRESET");
    // Listed in getPasswordCarrying but not in getAll, so code that walks getAll does not meet it.
    const OscAddress zqConnect ("/ZQ/CONNECT");

    // Application control, short form
    const OscAddress appPing ("/Vq/Ping");
    const OscAddress appHereIam ("/Vq/HereIam");
    const OscAddress appControlPresetLoadComplete ("/Vq/control/presetLoadComplete");
    const OscAddress appControlPresetSaveComplete ("/Vq/control/presetSaveComplete");
    const OscAddress appControlInitConsole ("/Vq/control/initConsole");
    const OscAddress appRemoteRippleMappedOn ("/Vq/control/remote/rippleMappedOn");
    const OscAddress appRemoteRemoteTurnVornaEnableOff ("/Vq/control/remote/remoteTurnVornaEnableOff");
    const OscAddress appControlConfirmation ("/Vq/control/confirmation");
    // Differs in case from "presetLoadComplete" above. Compared case-sensitively, "PresetLoad" is
    // no prefix of it; a comparison that ignored case would make it one and confuse the two. The
    // same holds for PresetSave and "presetSaveComplete".
    const OscAddress appControlPresetLoad ("/Vq/control/PresetLoad");
    const OscAddress appControlPresetSave ("/Vq/control/PresetSave");
    const OscAddress appControlPresetDelete ("/Vq/control/PresetDelete");
    const OscAddress appControlAutoconnect ("/Vq/control/autoconnect");
    const OscAddress appCapitalControlDanteFollowName ("/Vq/Control/DanteFollowName");

    // Front-panel keys and displays
    const OscAddress panelSoloDown ("/Vq/Vz/solo/Down");
    const OscAddress panelSoloLongDown ("/Vq/Vz/solo/LongDown");
    const OscAddress panelMuteDown ("/Vq/Vz/mute/Down");
    const OscAddress panelMuteLongDown ("/Vq/Vz/mute/LongDown");
    const OscAddress panelConfigDown ("/Vq/Vz/config/Down");
    const OscAddress panelConfigLongDown ("/Vq/Vz/config/LongDown");
    const OscAddress panelAmbDown ("/Vq/Vz/amb/Down");
    const OscAddress panelAmbLongDown ("/Vq/Vz/amb/LongDown");
    const OscAddress panelGroupsDown ("/Vq/Vz/groups/Down");
    const OscAddress panelGroupsLongDown ("/Vq/Vz/groups/LongDown");
    const OscAddress panelCh1to8Down ("/Vq/Vz/ch1to8/Down");
    const OscAddress panelCh9to16Down ("/Vq/Vz/ch9to16/Down");
    const OscAddress panelCh17to24Down ("/Vq/Vz/ch17to24/Down");
    const OscAddress panelRotaryPushDown ("/Vq/Vz/rotaryPush/Down");
    const OscAddress panelRotaryRotDown ("/Vq/Vz/rotaryRot/Down");
    const OscAddress panelScreenshot ("/Vq/Vz/Screenshot");
    const OscAddress panelGroupSpill ("/Vq/Vz/GroupSpill");
    const OscAddress panelOverlayMessage ("/Vq/Vz/OverlayMessage");
    const OscAddress panelRemoveOverlayMessage ("/Vq/Vz/RemoveOverlayMessage");
    const OscAddress panelDisplayDim ("/Vq/Vz/Display/Dim");
    const OscAddress panelDisplayDark ("/Vq/Vz/Display/Dark");

    // Returns a reference to one list that lasts for the run of the program, so callers may keep
    // the reference but must not delete what the entries point to. A constant that is defined but
    // not added here compiles without complaint and is simply absent from the result. zqConnect,
    // controlSetPW, shortCoSetPW, shortCoRemovePWs and appAskForPW are not in it, whereas
    // controlSwitchUser and hardwareConnectSinkToSource are, so presence here says nothing about
    // whether a message carries a password.
    const std::vector<const OscAddress*>& getAll()
    {
        // Built once, on the first call, even when several threads arrive together, as the
        // language guarantees for a function-local static. Only pointers are stored, so the list
        // itself is right even if a call comes before the constants are built; reading their text
        // has to wait until they are.
        static const std::vector<const OscAddress*> all {
            &rootShort, &rootLong, &rootUser, &controlPresetSelect,
            &controlPresetSave, &controlPresetDelete, &controlPresetCopyToUSB, &controlPresetCopyToInternal,
            &controlPresetSeg, &controlPresetCopyFromRemote, &controlTakeSnaphot, &controlRecallSnapshotById,
            &controlCurrentTime, &controlInputBiQuat, &controlOutputBiQuat, &controlEnableInputFilter,
            &controlEnableOutputFilter, &controlSwitchUser, &controlConnectRequest, &controlRelayToOthers,
            &controlRequestListOfTrackers, &controlRequestListOfSnapshots, &controlApplyXMLSettingsToAllUsers, &controlRequestUserList,
            &controlRecallSafeSettings, &controlLoadDefaultSettings, &shortCoRequestLogFile, &shortPing,
            &shortRequestAll, &shortScribbleAllMappedChOn, &shortQ, &hardwareKeepMePosted,
            &hardwareStatusUpdate, &hardwareDisplayBrightness, &hardwareRoutingToLog, &hardwareDisplayBlink,
            &hardwareLogLevel, &hardwareLogMessage, &hardwareConnectSinkToSource, &hardwareRoute,
            &hardwareRouteEnableBatchMode, &hardwareMulticastJoin, &hardwareMulticastLeave, &hardwareRouteDirect,
            &hardwareRouteDirectZynq, &hardwareHRTFCONFIG, &hardwareSystemCall, &hardwareReRoute,
            &hardwareFlushRouting, &hardwareClockSource, &hardwareFixedIP, &hardwareDhcpIP,
            &hardwareJQZUpdateFromWeb, &hardwareVLANFiltering, &hardwareIGMPsnooping, &hardwareAdvancedRoutingMode,
            &hardwareSetNumberOfInputsAndOutputs, &hardwareRestart, &hardwareSetIPCore, &hardwareUpdate,
            &hardwareCheck, &hardwareSetMadiTX, &hardwareSetMadiDirections, &hardwareSetSRMode,
            &hardwareSetEQMode, &hardwareDSPDebug, &hardwareMuteDAC, &hardwarePowerOnDAC,
            &hardwareResetDAC, &hardwareI2CTest, &hardwareUnitName, &hardwareAppName,
            &hardwareSerial, &hardwareSyncFromOtherUnit, &hardwareAllowMulticasts, &hardwareZSLED,
            &hardwareFactoryEEPROM, &hardwareProgrammForceEEPROM, &hardwareStartStressNG, &hardwareSelfTest,
            &hardwareSegFault, &hardwareFactoryReset, &hardwareDeleteAllPresets, &hardwareResetCounters,
            &hardwareResetErrorCounters, &hardwareResetRouting, &hardwareListDevices, &hardwareRenewIPs,
            &hardwareDanteConnect, &hardwareDanteFollowName, &hardwareDisplayContrast, &hardwareDanteIP,
            &hardwareDisplayContent, &hardwareLostrepanePresetTransferUSBtoInternal, &hardwareLostrepanePresetTransferInternaltoUSB, &userRequestUserInfo,
            &userWantsMeterUpdates, &userChannelSettingsXML, &userUserXML, &userMasterSlider,
            &userDeviceWantsRelayedMessages, &userMode, &userChangeHRTF, &userChannelFader,
            &userChannelMute, &userChannelSolo, &userChannelVisible, &userChannelFilter,
            &userOutputFilter, &userChannelPhaseInvert, &userOutputPhaseInvert, &userChannelStereoMode,
            &userChannelPosition, &userRawChannelPosition, &userSwitchChannelOrder, &userUpdateChannelOrder,
            &userAppendChannelToGroup, &userChangeHardwareChannel, &userChangeGroupID, &userInputLevelMeterUpdate,
            &userInputMeters, &userOutputLevelMeterUpdate, &userOutputMeters, &userIconSelect,
            &userGroupLevelUp, &userGroupLevelDown, &userGroupSolo, &userClearSolo,
            &userGroupMute, &userGroupSettings, &userLinkMonitorOutput, &userEnableLowPass,
            &userEnableOutputEQ, &userKeepMeAlive, &quaselOrientation, &quaselIgnorePitchAndRoll,
            &quaselStatus, &appQuaselStatus, &sensorSetRef, &sensorSetNod,
            &sensorSetTarget, &zqSetName, &zqSettingsReset, &appPing,
            &appHereIam, &appControlPresetLoadComplete, &appControlPresetSaveComplete, &appControlInitConsole,
            &appRemoteRippleMappedOn, &appRemoteRemoteTurnVornaEnableOff, &appControlConfirmation, &appControlPresetLoad,
            &appControlPresetSave, &appControlPresetDelete, &appControlAutoconnect, &appCapitalControlDanteFollowName,
            &panelSoloDown, &panelSoloLongDown, &panelMuteDown, &panelMuteLongDown,
            &panelConfigDown, &panelConfigLongDown, &panelAmbDown, &panelAmbLongDown,
            &panelGroupsDown, &panelGroupsLongDown, &panelCh1to8Down, &panelCh9to16Down,
            &panelCh17to24Down, &panelRotaryPushDown, &panelRotaryRotDown, &panelScreenshot,
            &panelGroupSpill, &panelOverlayMessage, &panelRemoveOverlayMessage, &panelDisplayDim,
            &panelDisplayDark
        };

        return all;
    }

    // This and the next three constants stay out of getAll and reach callers by name or through
    // getPasswordCarrying. The short form shortCoSetPW needs its own entry there, because
    // "/Vg/co/setPW" does not begin with the text of this one.
    const OscAddress controlSetPW ("/VORNAgorvel/control/setPW");
    const OscAddress shortCoSetPW ("/Vg/co/setPW");
    const OscAddress shortCoRemovePWs ("/Vg/co/removePWs");
    const OscAddress appAskForPW ("/VORNAapp/askForPW");

    // Supplies the prefixes that isPasswordCarrying tests, taken from four roots: "/VORNAgorvel",
    // "/Vg", "/VORNAapp" and "/ZQ". A new message that takes a password has to be added here, or
    // isPasswordCarrying answers false for it. Each entry also claims every longer address that
    // starts with its text, so a short, general one would mark unrelated messages. As with getAll,
    // the pointers are borrowed.
    const std::vector<const OscAddress*>& getPasswordCarrying()
    {
        // None of the seven entries is a prefix of another, so at most one can match a given
        // address.
        static const std::vector<const OscAddress*> carrying {
            &controlSwitchUser, &controlSetPW, &shortCoSetPW, &shortCoRemovePWs, &appAskForPW,
            &hardwareConnectSinkToSource, &zqConnect
        };

        return carrying;
    }

    // Decides by the address alone and does not see the arguments, so hardwareConnectSinkToSource
    // gives true even when its message holds no override word. For example, "/Vg/co/setPW/2" fails
    // against controlSwitchUser and controlSetPW, matches shortCoSetPW as the third entry, and the
    // remaining four are not tried. "/Vg/co/SetPW" gives false, as the capital S breaks the match.
    bool isPasswordCarrying (const juce::String& address)
    {
        return startsWithAny (address, getPasswordCarrying());
    }

    // The answer says that some entry matched, not which one: the CurrentTime and SwitchUser
    // addresses both give true yet are different requests, so a caller that drops older copies has
    // to compare the addresses as well. Text after the prefix is ignored, so
    // "/VORNAgorvel/user/InputMeters/3" and the same address ending in 4 both give true.
    bool startsWithSupersedableRequest (const juce::String& address)
    {
        // Add an address only if losing an older waiting copy does no harm; a request where each
        // single message counts must stay out. The array is visible to this function alone, so
        // unlike the password list it cannot be read by callers.
        static const OscAddress* const prefixes[] = {
            &controlSwitchUser, &userRequestUserInfo, &controlConnectRequest, &hardwareStatusUpdate,
            &hardwareKeepMePosted, &controlRequestListOfTrackers, &quaselOrientation, &controlCurrentTime,
            &controlApplyXMLSettingsToAllUsers, &controlRequestUserList, &userInputMeters, &userOutputMeters
        };

        return startsWithAny (address, prefixes);
    }
}
