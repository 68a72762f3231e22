/*
 * Supplies the CONNECT page with compile-time strings and menu ids, which its sources reach
 * through the namespace alias T. Some are shown as they are, while others are fragments that the
 * row code joins with names and numbers, so their blanks, separators and brackets are part of the
 * layout. A third kind is compared or looked up, such as type names, setting keys and icon names,
 * and changing one of those changes behaviour and not just wording. Being constexpr at namespace
 * scope, each constant is private to the source that includes it, so several sources can include
 * the header without clashing.
 */
#pragma once

// The texts, icon names and keys of the CONNECT page, each once.
namespace ConnectScreenTexts
{
    // Icons.
    constexpr const char* refreshIcon = "vorna_plendor_buttons_refresh_svg";
    constexpr const char* updateIcon = "vorna_update_available_svg";
    // The ending "_svg" is cut off before "_on" is added for the selected state, so an icon of a
    // fixed row needs a partner without that ending.
    constexpr const char* wizardIcon = "vorna_wizard_svg";
    // Has no "_svg" ending, so its partner is simply this name with "_on" added.
    constexpr const char* demoIcon = "inst_demo";
    constexpr const char* offlineEditorIcon = "inst_offlineeditor";
    // Used for entries whose serial number starts with "ZQ", in place of the icon the entry names.
    constexpr const char* sensorIcon = "inst_Zq";
    // Followed by the first two characters of a serial number: "AB1234" gives "inst_AB".
    constexpr const char* modelIconPrefix = "inst_";

    // Help tooltips.
    constexpr const char* refreshTip = "Send a discovery broadcast to refresh the list of devices on the network.";
    // The adjacent literals form one string, so the blank at the end of each piece has to stay or
    // two words run together.
    constexpr const char* uidTip = "Renew VORNA:app unique ID (UID). Usually this will be done automatically, if two or "
                                   "more devices are detected on the network with the same UID. This might be the case "
                                   "when several devices are restored from the same backup.";
    constexpr const char* updateTip = "A new version of VORNA:app is available for download. Click to open the download "
                                      "page in a webbrowser.";
    constexpr const char* ipConnectTip = "Enter an IP address to directly connect to a device, e.g. if it is not "
                                         "discovered automatically.\n\nIf devices are not discovered, the "
                                         "troubleshooting section of the VORNA support pages explains what to check "
                                         "on the network.";
    constexpr const char* stopExtCtrlTip = "While the Console Integration on this :app is running, this button allows to "
                                           "quickly stop it, e.g. to connect to other VORNA devices on the network.";
    constexpr const char* identifyTip = "The connected device will identify itself for 3 seconds. Either the status LED "
                                        "or the display will blink. Furthermore, a time stamp will be written to the log "
                                        "file of the connected device.";
    constexpr const char* onlineHelpTip = "Opens the support and manual section of the VORNA web site in a web browser.";
    constexpr const char* aboutTip = "Show VORNA software license and Free Open Source Software licenses.";
    constexpr const char* filterTip = "Filter discovered devices with matching device name, mix name, IP address, JQZ "
                                      "version or serial number.";
    constexpr const char* sortTip = "Choose how discovered VORNA devices should be sorted in the list below.\n\n"
                                    " Select whether :lostrepane, :apps and Demo Mode should be displayed in list or not.";

    // Title line and the identification line.
    constexpr const char* lockedTitle = "LOCKED (EXT CTRL ACTIVE)";
    constexpr const char* searchingTitle = "Searching network...";
    constexpr const char* devicesTitle = "DEVICES:";
    constexpr const char* lockedSuffix = " (LOCKED)";
    constexpr const char* internetPrefix = "INET | ";

    // Settings.
    constexpr const char* lockToMixKey = "LockToMix";
    constexpr const char* demoModeAvailableKey = "DemoModeAvailable";

    // Row texts.
    constexpr const char* cascadeSuffix = " (cascade) ";
    // Stands between two numbers and is closed by mixesText: "32 Inputs / 16 Mixes".
    constexpr const char* inputsText = " Inputs / ";
    constexpr const char* mixesText = " Mixes";
    // Opens the name line in the lower modes, as in "Mix:3 | Anna", whereas mixSeparator puts the
    // number after the name.
    constexpr const char* mixPrefix = "Mix:";
    constexpr const char* mixSeparator = " | Mix:";
    constexpr const char* followModeText = " in Follow Mode";
    constexpr const char* hiddenText = " (hidden)";
    // The aux number follows directly, as in " | A12".
    constexpr const char* auxPrefix = " | A";
    constexpr const char* assignUserText = " (Assign user!)";
    // Leaves its bracket open; the row code adds the status and the closing bracket.
    constexpr const char* errorIdPrefix = " (ErrorID ";
    // Searched for anywhere in a device name, with case respected; a hit gives the row the error
    // colour.
    constexpr const char* ipErrorText = "IP error";
    constexpr const char* recoverySuffix = "RECOVERY";
    // Tested against the end of a device name; a match turns the row's text grey.
    constexpr const char* suffixedEnd = "_)";
    constexpr const char* sensorTypeName = "VORNA:quasel";
    // Has to equal the type name in a registry entry exactly, or the switch that hides these
    // entries has no effect on them.
    constexpr const char* appTypeName = "VORNA:app";
    constexpr const char* lostrepaneTypeName = "VORNA:lostrepane";

    // Fixed rows.
    constexpr const char* demoName = "DEMO MODE";
    constexpr const char* demoLine1 = "Please wear headphones.";
    constexpr const char* offlineName = "OFFLINE EDITOR";
    constexpr const char* offlineLine1 = "Showfile preparation";
    // Second line of both the demo and the offline editor row.
    constexpr const char* pressToStart = "Press to start...";
    constexpr const char* wizardName = "QUICK START WIZARD";
    constexpr const char* wizardLine1 = "Device not found?";
    constexpr const char* wizardLine2 = "Click to start setup guide...";
    constexpr const char* demoTip = "Experience immersive in-ear mixing via VORNA:app demo mode and its built-in "
                                    "multitrack. Connect headphones to this device running VORNA:app.";
    constexpr const char* offlineTip = "The Offline Editor can emulate any VORNA processor for VORNA show file creation, "
                                       "or editing. It can also be used in conjunction with the DiGiCo Offline "
                                       "Software. In CONFIG > SYSTEM it can preview the mix settings with VORNA:app's "
                                       "built-in :lostrepane emulator.";
    constexpr const char* wizardTip = "This Quick Start Wizard will help you to discover your VORNA devices on the network.";
    // Stored as the mix name of the demo and offline rows, which show their own titles instead.
    constexpr const char* fixedMixName = "User 1";
    // Goes into the row's "Icon" value only; the picture drawn comes from the icon names above.
    constexpr const char* fixedIcon = "VORNA_G";
    // Same text as appTypeName but stored as a device name, so the two can change independently.
    constexpr const char* demoDeviceName = "VORNA:app";
    constexpr const char* offlineDeviceName = "VORNA:offline";
    // Serves both as the address of every fixed row and as a text that always counts as this
    // machine's own.
    constexpr const char* localAddress = "127.0.0.1";

    // Row names a click recognises (case ignored).
    constexpr const char* demoRowName = "Demo Mode";
    // Differs from offlineName in case only, which is why case has to be ignored. Renaming the row
    // means changing both constants.
    constexpr const char* offlineRowName = "Offline Editor";

    // Sort menu.
    constexpr const char* sortHeading = "Sort By";
    constexpr const char* switchHeading = "SHOW or HIDE:";
    // These share one menu with the sort items, whose ids are 1 to 5, so they must stay clear of
    // those and of 0. comboBoxChanged tells a switch from a sort order by the id alone.
    constexpr int appsItem = 99, lostrepaneItem = 100, demoItem = 101;

    // Actions.
    constexpr const char* newUidLog = "CRITICAL: I was requested to get a new UID by the user.";
    constexpr const char* newUidConfirmation = "New UID for VORNA:app was generated and applied";
    // Ends with a slash, so a further path part can follow directly.
    constexpr const char* updatePagePrefix = "update/app/";
    constexpr const char* helpPage = "quick-start";
    constexpr const char* recoveryPage = "recovery";
    constexpr const char* recoveryTitle = "RECOVERY STATE";
    // Shown when the demo starts while the engine has no audio output device.
    constexpr const char* noAudioOutputText = "No audio output device is open: the demo plays silently.";
    // The blank at the end, and the one that begins identifyConfirmationEnd, leave room for a name
    // between the two.
    constexpr const char* identifyConfirmationStart = "Display or LEDs of ";
    constexpr const char* identifyConfirmationEnd = " will blink now. A marker will be written to the Logs of all devices.";
    constexpr const char* identifyMarkerStart = "###### IDENTIFY LOGMARKER ###################";
    constexpr const char* broadcastMarkerStart = "###### BROADCAST IDENTIFY LOGMARKER ###################";
    // Begins with a blank to close a marker line after the text that follows its start.
    constexpr const char* markerEnd = " ######################################################";
    constexpr const char* identifyAppConfirmation = "<CRITICAL>### IDENTIFY ###";
    // An OSC address begins with a slash and is matched with case respected, so the spelling has
    // to stay exactly as it is.
    constexpr const char* displayBlinkAddress = "/VORNAgorvel/Hardware/DisplayBlink";
    constexpr const char* logMessageAddress = "/VORNAgorvel/Hardware/LogMessage";
    constexpr const char* appConfirmationAddress = "/Vq/control/confirmation";
    constexpr const char* appLogAddress = "/Vq/control/log";
    constexpr const char* startPlaybackAddress = "/VORNAgorvel/convolver/startPlayback";
    constexpr const char* startConvolverAddress = "/VORNAgorvel/convolver/startConvolver";

    // A row property the layout reads: whether the row begins a device group.
    constexpr const char* groupStartProperty = "VornaGroupStart";
}
