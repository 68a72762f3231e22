/*
 * Supplies the settings page with fixed strings as compile-time C string pointers and holds no
 * state. Some are words for the user, among them fragments whose edge spaces matter when a name is
 * joined on. The others are identifiers, such as icon names, OSC addresses and keys, which must
 * match their counterpart character for character. Each source file that includes them gets its
 * own pointers, so compare the characters and not the pointers.
 */
#pragma once

// The texts, icon names, addresses and keys of the per-mix settings page, each once.
namespace UserSettingsScreenTexts
{
    // Icons.
    constexpr const char* iconPrefix = "inst";
    constexpr const char* statusOffIcon = "vorna_icon_status_off_svg";
    constexpr const char* statusActiveIcon = "vorna_icon_status_active_svg";
    constexpr const char* switchToMixIcon = "vorna_switchToMix_svg";
    // A plain name and not a picture. It differs from the last part of the icon address below only
    // in its first letter, and juce::String's == is case sensitive, so the two don't match.
    constexpr const char* iconButtonName = "iconSelect";

    // Tooltips.
    constexpr const char* iconTip = "Select an icon for this mix. It will appear in the top menu bar beside the mix name "
                                    "and in CONFIG > CONNECT.";
    constexpr const char* trackerTip = "Select a head tracker from the a list of discovered trackers on the network.";
    constexpr const char* devicesTip = "See :app and :lostrepanes that are actively connected to this device or this mix "
                                       "on a processor.";
    constexpr const char* auxTip = "Select the AUX buss number of a console that should control this mix.";
    constexpr const char* outputEqTip = "Select an output EQ for this mix";
    constexpr const char* phaseInvertTip = "Switch the output signal polarity of the this selected mix.";
    constexpr const char* hideMixTip = "Hide this mix on the network for :apps in Personal or Musician mode and for "
                                       ":lostrepanes. It will also be hidden in the top menu bar to switch between "
                                       "mixes. It will always be visible in Admin mode > CONFIG > CONNECT.";
    constexpr const char* switchToMixTip = "Directly connect with this :app to the mix on a processor that is assigned to "
                                           "the :lostrepane and :app that you are currently connected to.";
    // The svg= tag at the end is part of the string and names a picture in the same style as the
    // icons above. Keep the tag whole when rewording the text around it.
    constexpr const char* danteFollowTip = "Enable or disable DanteFollow on this :lostrepane, so it will automatically "
                                           "subscribe to the matching Dante channels when switchting to a different mix "
                                           "on this :lostrepane.\n\nLearn how to configure Dante follow in the QR code "
                                           "link.<svg=vorna_QR_dantefollow_svg>";
    constexpr const char* userModeTip = "Switch the user mode of the :app you are currently connected to.";
    constexpr const char* nameEnabledTip = "Change the name of this mix on the processor.";
    constexpr const char* nameDisabledTip = "Mix name can currently not be changed, e.g. because console integration is "
                                            "active.";

    // Selector texts: shown when nothing is selected, and when there are no choices.
    constexpr const char* trackerNothing = "Select tracker...";
    // A juce::ComboBox shows its "nothing selected" text while its own text is empty, and its "no
    // choices" text in the popup of an empty list.
    constexpr const char* trackerNone = "No tracker found";
    constexpr const char* mixNothing = "No mix assigned";
    constexpr const char* mixNone = "No mixes found.";
    constexpr const char* devicesNothing = "Connected Devices";
    // An empty list doesn't mean that nobody is connected, as the wording leaves this application
    // out of the count.
    constexpr const char* devicesNone = "No devices connected, apart from THIS :app.";
    constexpr const char* dash = "-";
    // Same wording as JUCE's own default for an empty ComboBox.
    constexpr const char* noChoices = "(no choices)";
    constexpr const char* userModeNothing = "UNKNOWN";
    // The header gives this entry id 1000 and "no aux" id 999, both above maxConsoleAux (998), so
    // neither can be taken for an aux number.
    constexpr const char* rippleAuxes = "Ripple Auxes";
    // The header has a single pitch-and-roll id, 888, for two opposite texts, so the id alone
    // doesn't tell which wording was on show.
    constexpr const char* ignorePitchAndRoll = "Ignore Pitch and Roll";
    constexpr const char* useRollAndPitch = "Use Roll and Pitch";
    // Its id, 999, is also noTrackerId and noAuxId, so an id has a meaning only within its own
    // selector.
    constexpr const char* followThisApp = "Follow This App";
    constexpr const char* notConnected = "NOT CONNECTED";
    constexpr const char* waitingForInfo = "Waiting For Info...";
    // The leading space separates the suffix from a name: "Stage" becomes "Stage (Unresolved)".
    constexpr const char* unresolved = " (Unresolved)";
    // Differs from the suffix above in case alone, so a case-sensitive test for one misses the
    // other.
    constexpr const char* danteUnresolved = " (UNRESOLVED)";
    constexpr const char* danteDefaultPrefix = "Default : ";
    constexpr const char* danteDefaultSuffix = " (default)";
    constexpr const char* danteCustomHeading = "Custom Transmitter Dante Name:";
    constexpr const char* testItem = "Test";

    // Captions.
    constexpr const char* appNameCaption = "APP NAME";
    constexpr const char* deviceNameCaption = "DEVICE NAME";
    constexpr const char* mixNameCaption = "MIX NAME";
    constexpr const char* hideMixCaption = "HIDE MIX";
    constexpr const char* assignTrackerCaption = "ASSIGN TRACKER";
    constexpr const char* assignMixCaption = "ASSIGN MIX";
    constexpr const char* assignedMixCaption = "ASSIGNED MIX";
    constexpr const char* switchToMixCaption = "SWITCH TO MIX";
    constexpr const char* consoleAuxCaption = "CONSOLE AUX";
    constexpr const char* remoteAuxCaption = "REMOTE AUX";
    constexpr const char* assignUserModeCaption = "ASSIGN USER MODE";
    constexpr const char* assignEqCaption = "ASSIGN EQ";
    constexpr const char* danteFollowCaption = "DANTE FOLLOW";
    constexpr const char* phaseInvertCaption = "PHASE INVERT";
    constexpr const char* assignIconCaption = "ASSIGN ICON";

    // Confirmations and log lines.
    constexpr const char* danteFollowWarning = "Make sure the connected VORNA processor device name and the VORNA "
                                               "processor's corresponding Dante device name match for Dante Follow to "
                                               "work properly. For more info see: ";
    constexpr const char* danteFollowHelpPath = "dante-follow";
    constexpr const char* defaultTransmitterName = "VORNA processor device name will be used as Transmitter Dante Name";
    // Ends in a colon and a space so that a name can follow, while the default text above is a
    // complete sentence.
    constexpr const char* customTransmitterName = "Custom Transmitter Dante Name will be stored on VORNA processor: ";
    constexpr const char* logFollowThisApp = "LTL: Mix select Combo changed to FOLLOWTHISAPP";
    constexpr const char* logUnassign = "LTL: UNASSIGN mix from :lostrepane / disconnect lostrepane";
    constexpr const char* logAssign = "LTL: Mix select Combo changed to Assign Mode: ";

    // Addresses.
    constexpr const char* iconSelectAddress = "/VORNAgorvel/user/IconSelect";
    constexpr const char* updateUserListAddress = "/VORNAgorvel/control/UpdateUserList";
    constexpr const char* outputPhaseInvertAddress = "/VORNAgorvel/user/OutputPhaseInvert";
    constexpr const char* ignorePitchAndRollAddress = "/VORNAgorvel/quasel/IgnorePitchAndRoll";
    constexpr const char* orientationAddress = "/VORNAgorvel/quasel/Orientation";
    constexpr const char* changeTrackerAddress = "/VORNAgorvel/control/changeTracker";
    constexpr const char* autoconnectAddress = "/Vq/control/autoconnect";
    constexpr const char* modeAddress = "/Vq/control/mode";
    // The capital C in "Control" belongs to the address. OSC addresses are case sensitive, so
    // changing it to match the two above would name a different address.
    constexpr const char* danteFollowNameAddress = "/Vq/Control/DanteFollowName";

    // Keys.
    constexpr const char* danteAutoConnectKey = "DanteAutoConnect";
    constexpr const char* danteFollowNameKey = "DanteFollowName";
}
