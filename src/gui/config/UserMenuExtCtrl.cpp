// The EXT CTRL page of the configuration menu: its rebuild, the skin and MIDI sections, the
// console section with its status lines and lock rules, the value handlers and "Re-Init".

#include "UserMenu.h"

#include "TranslatorListHold.h"
#include "client/ConnectionChangeKind.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/WebPages.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/PropertyButton.h"
#include "gui/toolkit/TextButtonAdjustableFont.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/AppSettings.h"
#include "messaging/ClientModes.h"
#include "messaging/CodeTexts.h"
#include "messaging/DataFolders.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/OscAddresses.h"
#include "messaging/OwnIpAddresses.h"
#include "remote/platform/MidiPorts.h"

namespace
{
    // Modes up to 39 get no console section: buildConsoleSection adds its rows to the panel from
    // mode 40 upward and deletes them otherwise. Mode 15, set by a kiosk skin, therefore hides
    // that section.
    constexpr int kioskMode = 15, lastPlainMode = 39, adminMode = ClientModes::adminMode, remoteMode = ClientModes::remoteMode;
    constexpr int defaultConsolePort = 8200, firstWindowPort = 9111;
    // Upper end of the aux loop in addConsoleStatusLines, which normally stops earlier, at the
    // first aux without a name. It matches the largest mix number that makeAuxLine accepts.
    constexpr int maxAuxLines = 998;

    // These names serve both as the choice shown and as the stored value. Skins found as files are
    // stored with their extension instead, which is how the two kinds stay apart in the settings.
    const juce::StringArray builtInSkins { "Default", "Dark", "DarkHighContrast", "HighContrast" };

    constexpr const char* skinKey = "Skin";
    constexpr const char* skinLabel = "Skin (Restart :app to apply)";
    constexpr const char* skinTooltip = "Skins will affect the look of your VORNA:app, especially colors. Choose HighContrast "
                                        "skins for improved visibility of all elements. Restart :app to fully apply all new colors.";
    constexpr const char* midiTooltip = "Choose your MIDI device from a list of discovered devices on this device.";
    constexpr const char* nameDialogTitle = "MIDI CONFIG NAME";
    constexpr const char* nameDialogText = "Please name this configuration";
    constexpr const char* nameField = "Name:";

    constexpr const char* fullIntegration = "DiGiCo Full Integration";
    constexpr const char* liteIntegration = "DiGiCo Lite Integration";

    constexpr const char* modeTooltip = "Switch your OSC remote or Console remote off, into setup mode or into active mode for normal operation.";
    constexpr const char* deviceTypeTooltip = "Use DAW for automation with a Digital Audio Workstation or DiGiCo if connected to a "
                                              "DiGiCo SD or Quantum range console.";
    constexpr const char* initMasterTooltip = "When re-establishing a connection between VORNA and Console, this determines which "
                                              "settings will be synced to the other end.";
    constexpr const char* mappingTooltip = "Determines whether channel mapping is done manually in VORNA:app (CONFIG > CHANNELS > "
                                           "MAPPING) or automatically based on direct out and merge input routings on the console "
                                           "with socket names VORNA 1,2,3 etc. and merge inputs with socket names VORNA 1,2,3 etc. "
                                           "Matching is case-insensitive.\n When a socket Name VORNA 1,2,3 is detected the setting "
                                           "will be forced to AUTOMATIC.";
    constexpr const char* consoleIpTooltip = "Enter the IP address of your DiGiCo console on the network or your OSC remote device.";
    constexpr const char* backupIpTooltip = "Enter the IP address of your backup DiGiCo console on the network when working with a "
                                            "redundant console setup.";
    constexpr const char* redundancyTooltip = "Setup redundancy with a DiGiCo SD or Quantum range console";
    constexpr const char* portLabel = "Console Receive Port (Default 8200)";
    constexpr const char* portTooltip = "Enter the Console Receive Port as shown on your DiGiCo console > External Control panel. "
                                        "VORNA:app will send out OSC messages to this port on the OSC receiver.";

    constexpr const char* enableMappedLabel = "Enable Mapped Channels";
    constexpr const char* enableMappedTooltip = "Activate all channels in all mixes that are mapped to an Aux Node (channel and mix "
                                                "is mapped). Deactivate all channels / nodes that are not mapped. (Formerly known "
                                                "as: Ripple Mapped ON).";
    constexpr const char* restartLabel = "Restart VORNA Integration on Console";
    constexpr const char* restartTooltip = "This turns the VORNA on the console off/on for a restart (DiGiCo > Setup > External "
                                           "Control > VORNA Interface > VORNA enabled > OFF and ON again)";

    // refreshExtCtrlEditLocks appends these suffixes to a row's name and later removes them by
    // searching for the same text, so a row's own label must not contain either of them.
    constexpr const char* offSuffix = " (Switch Mode to OFF to edit)";
    constexpr const char* setupSuffix = " (Switch Mode to Setup to edit)";
    constexpr const char* noConsoleText = "No Console found. Go to DiGiCo > Setup > External Control to activate the console "
                                          "integration. Check: ";
    constexpr const char* setupGuidePage = "ext-ctrl";
    constexpr const char* consoleHelpPage = "digico";
    constexpr const char* initConsoleAddress = "/Vq/control/initConsole";

    // The prefix is what puts a file into the MIDI choice lists. templateNameDialogFinished keeps
    // it in front of a typed name for that reason: a copy without it would no longer be offered.
    bool isMidiTemplate (const juce::File& file)
    {
        return file.getFileNameWithoutExtension().startsWithIgnoreCase ("midi_");
    }

    // Both ends must match, ignoring case: "osc_daw_template" is a device type, while "osc_daw"
    // and "midi_pad_template" are not.
    bool isOscTemplate (const juce::File& file)
    {
        const auto base = file.getFileNameWithoutExtension();
        return base.startsWithIgnoreCase ("osc_") && base.endsWithIgnoreCase ("_template");
    }

    // Repaints only on a real change, because the lock refresh runs over the same rows again and
    // again with names that are mostly already right.
    void setRowName (juce::PropertyComponent& row, const juce::String& name)
    {
        if (row.getName() != name)
        {
            row.setName (name);
            row.repaint();
        }
    }
}

//==============================================================================
int UserMenu::getExtCtrlRowHeight() const
{
    return getThemeUnitSize();
}

// Sizes and registers a row but does not add it to the panel. The caller still owns the returned
// pointer and must pass it to addSection, which takes ownership, or delete it.
juce::PropertyComponent* UserMenu::addExtCtrlRow (juce::PropertyComponent* row, const juce::String& tooltip)
{
    row->setPreferredHeight (getExtCtrlRowHeight());
    setHelpTooltip (*row, tooltip, {}, 0.0f);
    extCtrlRows.add (row);
    return row;
}

// Matches by the start of the name because status and lock suffixes are appended to labels:
// "Console IP Address" still finds the row when it reads "Console IP Address (Invalid IP)". With
// several matches the row built first wins, so a short prefix such as "Console" is ambiguous.
juce::PropertyComponent* UserMenu::findExtCtrlRow (const juce::String& labelStart) const
{
    for (auto& row : extCtrlRows)
        if (auto* live = row.getComponent(); live != nullptr && live->getName().startsWith (labelStart))
            return live;
    return nullptr;
}

// Rows that were built but deleted, as the console rows are in modes up to 39, leave null
// references behind and are skipped here.
juce::StringArray UserMenu::getExtCtrlRowNames() const
{
    juce::StringArray names;
    for (auto& row : extCtrlRows)
        if (auto* live = row.getComponent())
            names.add (live->getName());
    return names;
}

// Maps the copy that a listener receives to the member or MIDI value sharing its source. The
// returned address is the key into builtValues, so the copy's own address would not do. MIDI
// values are replaced by a rebuild with beta features on, so the pointer must not be kept across
// one.
juce::Value* UserMenu::findExtCtrlValue (const juce::Value& value)
{
    for (auto* v : { &skinValue, &integrationModeValue, &deviceTypeValue, &initMasterValue, &mappingModeValue,
                     &consoleIpValue, &backupConsoleIpValue, &redundancyModeValue, &consolePortValue })
        if (value.refersToSameSourceAs (*v))
            return v;
    for (auto* v : midiDeviceValues)
        if (value.refersToSameSourceAs (*v))
            return v;
    return nullptr;
}

//==============================================================================
void UserMenu::buildExtCtrlPage()
{
    // The page can be asked for from another thread, and components may be touched only with the
    // message lock held. If the calling thread is being stopped the lock is not gained, and the
    // old page stays as it was, without counting a build.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return;

    ++extCtrlBuilds;
    reInitButton.setButtonText (getConsoleActionText());

    // Clearing the panel empties the viewport and loses the scroll position, so it is read first
    // and put back once the new sections stand. Without this the page would jump to the top after
    // each edit that rebuilds it.
    const int scroll = extCtrlPanel.getViewport().getViewPositionY();
    // The panel owns its rows and deletes them here. The reference lists are emptied with it, so
    // that the lock refresh and the row search see the new rows alone.
    extCtrlPanel.clear();
    extCtrlRows.clear();
    lockedUnlessOff.clear();
    lockedUnlessOffOrSetup.clear();
    // Stays empty when there is no OSC template, since buildConsoleSection then returns before it
    // makes a title.
    consoleHeader.clear();

    buildSkinSection();
    if (areBetaFeaturesEnabled())
        buildMidiSection();
    buildConsoleSection();

    // What the rows now hold; the notifications of these settings are not changes of the user's.
    builtValues.clear();
    // Value notifications arrive asynchronously, after this function has returned. Recording the
    // contents at the end therefore covers every setValue made during the build: valueChanged
    // compares against this map and drops the echoes. Without it a build would trigger the next
    // one.
    for (auto* v : { &skinValue, &integrationModeValue, &deviceTypeValue, &initMasterValue, &mappingModeValue,
                     &consoleIpValue, &backupConsoleIpValue, &redundancyModeValue, &consolePortValue })
        builtValues[v] = v->getValue();
    for (auto* v : midiDeviceValues)
        builtValues[v] = v->getValue();

    extCtrlPanel.getViewport().setViewPosition (0, scroll);
}

// Choices and values are parallel arrays, and the choice row picks the value at the index of the
// chosen text. Each branch that adds to one must add to the other.
void UserMenu::buildSkinSection()
{
    juce::StringArray choices (builtInSkins);
    juce::Array<juce::var> values;
    for (auto& skin : builtInSkins)
        values.add (skin);

    // A file whose base name is already listed, ignoring case, is left out: "dark.VORNAskin" does
    // not appear beside the built-in "Dark". A file "Stage.VORNAskin" shows as "Stage" and stores
    // the full file name, which skinChanged uses to find it again.
    for (auto& file : findDataFilesSorted ("*.VORNAskin"))
    {
        const auto name = file.getFileNameWithoutExtension();
        if (! choices.contains (name, true))
        {
            choices.add (name);
            values.add (file.getFileName());
        }
    }

    // A missing setting reads as "Default", which matches skinChanged: it removes the key when the
    // default skin is chosen.
    skinValue.setValue (getAppSettings()->getValue (skinKey, "Default"));
    auto* row = addExtCtrlRow (new juce::ChoicePropertyComponent (skinValue, skinLabel, choices, values), skinTooltip);
    extCtrlPanel.addSection (extCtrlSkinSection, { row }, true);
}

// Builds one row per MIDI input. Names, values and rows share one index, and midiDeviceChanged
// relies on it to pair a value with its device name, so all three must be filled in the same
// order.
void UserMenu::buildMidiSection()
{
    midiDeviceNames = MidiPorts::getInputNames();
    midiDeviceNames.sort (false);

    // "OFF" is both text and value. It is not an absolute path, and midiDeviceChanged uses exactly
    // that difference to tell it from a template file.
    midiTemplateChoices = { "OFF" };
    midiTemplateValues = { "OFF" };
    for (auto& file : findDataFilesSorted ("*.VORNAremote"))
        if (isMidiTemplate (file))
        {
            // The list shows a readable name, the value keeps the full path: "midi_Pad_template"
            // appears as "midi_Pad (Template)". The marker tells the user that choosing it starts
            // a new configuration under a name of its own.
            midiTemplateChoices.add (file.getFileNameWithoutExtension().replace ("_template", " (Template)"));
            midiTemplateValues.add (file.getFullPathName());
        }

    // The rows bound to the old values went with the panel's clear, so the values can be
    // unregistered and freed now. Pointers obtained from getMidiDeviceValue before this point are
    // no longer valid.
    for (auto* value : midiDeviceValues)
        value->removeListener (this);
    midiDeviceValues.clear();
    midiDeviceRows.clear();

    auto* connection = getSender();
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;
    auto* settings = getAppSettings();

    juce::Array<juce::PropertyComponent*> rows;
    for (auto& device : midiDeviceNames)
    {
        // The stored choice goes in through the constructor, before the listener is added, so
        // filling the row sends no notification. The setting is keyed by device name, which means
        // two inputs with the same name share one entry.
        auto* value = midiDeviceValues.add (new juce::Value (settings->getValue ("MIDI:" + device, "OFF")));
        value->addListener (this);

        auto* row = addExtCtrlRow (new juce::ChoicePropertyComponent (*value, device, midiTemplateChoices, midiTemplateValues),
                                   midiTooltip);
        // Above the admin mode a MIDI row can be edited only while the integration mode is OFF; in
        // lower modes it is not put on a lock list and stays enabled.
        if (mode > adminMode)
            lockedUnlessOff.add (row);
        midiDeviceRows.add (row);
        rows.add (row);
    }

    extCtrlPanel.addSection (extCtrlMidiSection, rows, true);
}

//==============================================================================
void UserMenu::buildConsoleSection()
{
    auto* connection = getSender();
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;
    const bool technician = isTechnicianModeRefreshed (false);

    // The device types: one per OSC template, the DiGiCo files as the Full and Lite entries.
    deviceTypeNames.clear();
    // Names and values are parallel arrays again. A generic template has its full path as value,
    // whereas the two DiGiCo entries use their own text, and valueChanged tells them apart by
    // testing for an absolute path.
    deviceTypeValues.clear();
    juce::String selected;
    const auto currentTemplate = getOscTemplate();
    bool anyTemplate = false;

    // One pass finds the device types and the one in use. If the stored template matches no entry,
    // selected stays empty and the Device Type row shows no choice.
    for (auto& file : findDataFilesSorted ("*.VORNAremote"))
    {
        if (! isOscTemplate (file))
            continue;

        anyTemplate = true;
        const auto path = file.getFullPathName();

        if (! path.containsIgnoreCase ("digico"))
        {
            // Strips the fixed parts from the file name: "osc_daw_template" becomes "daw". A
            // second file leading to the same text is skipped, so the first in sorted order wins.
            const auto choice = file.getFileNameWithoutExtension().replace ("_template", "").replace ("OSC_", "", true);
            if (! deviceTypeNames.contains (choice))
            {
                deviceTypeNames.add (choice);
                deviceTypeValues.add (path);
                // The stored setting may be a file name with or without its extension;
                // valueChanged writes it with the extension.
                if (currentTemplate.equalsIgnoreCase (file.getFileName())
                    || currentTemplate.equalsIgnoreCase (file.getFileNameWithoutExtension()))
                    selected = path;
            }
        }
        else if (! deviceTypeNames.contains (fullIntegration))
        {
            // The test looks at the whole path, and the first DiGiCo file met adds the Full entry,
            // the second the Lite entry, further ones nothing. Which file gave rise to which entry
            // does not matter, because the value is the entry's text and not a path.
            deviceTypeNames.add (fullIntegration);
            deviceTypeValues.add (fullIntegration);
            if (currentTemplate.containsIgnoreCase ("digico") && ! currentTemplate.containsIgnoreCase ("lite"))
                selected = fullIntegration;
        }
        else if (! deviceTypeNames.contains (liteIntegration))
        {
            deviceTypeNames.add (liteIntegration);
            deviceTypeValues.add (liteIntegration);
            if (currentTemplate.containsIgnoreCase ("digico") && currentTemplate.containsIgnoreCase ("lite"))
                selected = liteIntegration;
        }
    }

    // Without any OSC template there is no console section at all: the title, the status lines and
    // the lock refresh below are skipped too.
    if (! anyTemplate)
        return;

    juce::Array<juce::PropertyComponent*> rows;
    auto* main = getMainComponent();

    // 1. Mode.
    const int direction = getDigiSyncDirection();
    // Outside technician and remote mode the row's value is held at 0, whatever direction is
    // stored. The lock refresh reads this value, not the setting, so the rows count as OFF in
    // those modes.
    integrationModeValue.setValue (technician || mode == remoteMode ? direction : 0);
    {
        juce::StringArray choices { getConsoleModeText (0) };
        juce::Array<juce::var> values { 0 };
        // Setup (1) is left out under automatic mapping, except while it is the current mode: the
        // row could not show its own value otherwise. With mapping 2 and mode 4 the choices are 0
        // and 4; with mapping 2 and mode 1 they are 0, 1 and 4.
        if (! (getDigiMappingMode() == 2 && (int) integrationModeValue.getValue() != 1))
        {
            choices.add (getConsoleModeText (1));
            values.add (1);
        }
        choices.add (getConsoleModeText (4));
        values.add (4);

        auto* row = addExtCtrlRow (new juce::ChoicePropertyComponent (integrationModeValue, "Mode", choices, values), modeTooltip);
        if (technician)
            lockedUnlessOffOrSetup.add (row);
        rows.add (row);
    }

    // 2. The two action rows read the device type left by the last build or choice.
    const auto previousType = deviceTypeValue.toString();
    const int integration = (int) integrationModeValue.getValue();
    // Needs a DiGiCo type other than Lite and a mode of Setup or active. On the first build the
    // device type is still empty, so this row can appear from the second build on.
    if (previousType.contains ("DiGiCo") && ! previousType.contains ("Lite") && integration > 0)
        rows.add (addExtCtrlRow (new PropertyButton (enableMappedLabel, main,
                                                     oscpkt::Message (OscAddresses::appRemoteRippleMappedOn.getText().toStdString())),
                                 enableMappedTooltip));

    // A version of -1, meaning that no console has announced one yet, also passes this test, so
    // the row is offered until a version above 1742 is known.
    if (getConsoleSoftwareVersion() <= 1742 && previousType.contains ("DiGiCo") && getDigiMappingMode() == 2 && integration > 0)
        rows.add (addExtCtrlRow (new PropertyButton (restartLabel, main,
                                                     oscpkt::Message (OscAddresses::appRemoteRemoteTurnVornaEnableOff.getText().toStdString())), restartTooltip));

    // 3. Device Type.
    deviceTypeValue.setValue (selected);
    {
        auto* row = addExtCtrlRow (new juce::ChoicePropertyComponent (deviceTypeValue, "Device Type", deviceTypeNames,
                                                                      deviceTypeValues),
                                   deviceTypeTooltip);
        lockedUnlessOff.add (row);
        rows.add (row);
    }

    // Taken after the value was set, so the rows below follow the stored template, unlike the two
    // action rows above, which used the earlier value.
    const auto deviceType = deviceTypeValue.toString();

    // 4. Init Master, with manual mapping of a full integration only.
    if (deviceType.contains ("Full Integration"))
    {
        // Who wins at a new connection can be chosen only under manual mapping (1). Under the
        // other mapping modes the console (2) is made the master, which turns the active mode's
        // button text into "Pull Mix Settings from Console".
        if (getDigiMappingMode() == 1)
        {
            initMasterValue.setValue (getDigiSyncMaster());
            auto* row = addExtCtrlRow (new juce::ChoicePropertyComponent (initMasterValue, "Init Master",
                                                                          { "VORNA", deviceType.contains ("DiGiCo") ? "DiGiCo" : "Console" },
                                                                          { 1, 2 }),
                                       initMasterTooltip);
            lockedUnlessOffOrSetup.add (row);
            rows.add (row);
        }
        else
        {
            setDigiSyncMaster (2);
        }
    }

    // 5. Mapping Mode.
    mappingModeValue.setValue (getDigiMappingMode());
    // The value was set above for all device types, although the row is shown for DiGiCo types
    // only: the redundancy row and the redundancy branch of valueChanged read it as well.
    if (deviceType.contains ("DiGiCo"))
    {
        juce::StringArray choices;
        juce::Array<juce::var> values;
        // A technician is offered automatic mapping alone.
        if (! technician)
        {
            choices.add (getMappingModeName (1));
            values.add (1);
        }

        juce::String automatic = getMappingModeName (2);
        // The suffix tells why automatic mapping is not working yet. If the feature is available,
        // the warning waits until the mode is not OFF, since a console that is switched off cannot
        // have sent a mapping; if it is not available, the required console software is named.
        if (! (isAutoMappingCorrect() || technician))
        {
            if (isAutoMappingAvailable())
            {
                if ((int) integrationModeValue.getValue() != 0)
                    automatic << " (WARNING: Console has not sent any mapping yet.)";
            }
            else
            {
                automatic << " (Requires DiGiCo Software V1742+)";
            }
        }
        choices.add (automatic);
        values.add (2);

        auto* row = addExtCtrlRow (new juce::ChoicePropertyComponent (mappingModeValue, "Mapping Mode", choices, values),
                                   mappingTooltip);
        lockedUnlessOffOrSetup.add (row);
        rows.add (row);
    }

    // 6. The title and the validity of the console addresses.
    HeaderFacts facts;
    // The facts are gathered here and the text is made by a static function without access to the
    // menu, so the wording can be tested without a connection. A missing connection gives port 0,
    // which the title reports as an invalid console port.
    facts.technician = technician;
    facts.deviceTypeName = getDeviceTypeName (getConnectedDeviceType());
    facts.unitAddress = getUnitIPAddress();
    facts.unitPort = getUnitPort();
    facts.ownAddresses = getOwnIpAddresses();
    facts.receivePort = connection != nullptr ? connection->getReceivePort() : 0;
    facts.consolePort = connection != nullptr ? connection->getDigiPort() : 0;
    consoleHeader = makeConsoleHeader (facts);

    const auto consoleAddress = parseIpv4Strictly (getDigiIP());
    const auto backupAddress = parseIpv4Strictly (getDigiIPBackup());
    // Technician mode makes each of these checks true, so no address or port row is marked as
    // wrong there. The subnet test is separate from validity because the two lead to different
    // suffixes below.
    const bool consoleValid = technician || ! consoleAddress.isNull();
    const bool consoleInSubnet = technician || isInOwnSubnet (consoleAddress);
    const bool backupValid = technician || ! backupAddress.isNull();
    const bool backupInSubnet = technician || isInOwnSubnet (backupAddress);
    const bool portValid = technician || facts.consolePort >= 1;

    // 7. The console's address.
    const int previousRedundancy = (int) redundancyModeValue.getValue();
    // The redundancy mode read just before is what the last build or the user's choice left; the
    // value itself is refreshed further down. It decides between "Console IP Address" and "Console
    // A IP Address".
    consoleIpValue.setValue (getDigiIP());
    {
        juce::String label ("Console ");
        if (previousRedundancy != 0)
            label << "A ";
        label << "IP Address";
        // With two consoles configured, the row whose address equals the active one carries this
        // mark; the row for console B makes the same comparison.
        if (previousRedundancy != 0 && consoleIpValue.toString() == getActiveDigiIP())
            label << " (Currently in use)";

        auto* row = addExtCtrlRow (new juce::TextPropertyComponent (consoleIpValue, label, 15, false), consoleIpTooltip);
        // The row is marked only until the console has sent its name, since a name proves the link
        // works. An unreadable address comes first, as an error; a readable one in an own subnet
        // gives a mere warning, because the console may just be switched off; one outside the
        // subnets is an error again.
        if (! technician && ! isConsoleNameReceived())
        {
            const auto [colour, suffix] = ! consoleValid  ? std::pair<juce::Colour, const char*> (getErrorColour(), " (Invalid IP)")
                                        : consoleInSubnet ? std::pair<juce::Colour, const char*> (getWarningColour(), " (IP not pingable)")
                                                          : std::pair<juce::Colour, const char*> (getErrorColour(), " (IP not in :app subnet)");
            row->setColour (juce::PropertyComponent::backgroundColourId, colour);
            setRowName (*row, label + suffix);
        }
        // Address rows stay editable in Setup as well as OFF. The lock suffix is appended after
        // the status suffix and is removed alone, so the status text survives a mode change.
        lockedUnlessOffOrSetup.add (row);
        rows.add (row);
    }

    // 8, 9. Redundancy, for DiGiCo consoles only.
    redundancyModeValue.setValue (getDigiRedundancyMode());
    if (selected.contains ("DiGiCo"))
    {
        backupConsoleIpValue.setValue (getDigiIPBackup());
        if ((int) redundancyModeValue.getValue() != 0)
        {
            juce::String label ("Console B IP Address");
            if (backupConsoleIpValue.toString() == getActiveDigiIP())
                label << " (Currently in use)";

            auto* row = addExtCtrlRow (new juce::TextPropertyComponent (backupConsoleIpValue, label, 15, false), backupIpTooltip);
            if (! technician && ! isConsoleNameReceivedBackup())
            {
                const char* rowSuffix = ! backupValid ? " (Invalid)" : backupInSubnet ? " (Not reachable)" : " (Net error)";
                const char* headerSuffix = ! backupValid ? " | Backup Invalid"
                                         : backupInSubnet ? " | Backup Not reachable" : " | Backup Net error";
                // The same grading as for console A: a warning colour for a valid address within
                // reach of an own subnet, an error colour for the rest. The state is also added to
                // the section title, which must happen before addSection takes the title below.
                row->setColour (juce::PropertyComponent::backgroundColourId,
                                backupValid && backupInSubnet ? getWarningColour() : getErrorColour());
                setRowName (*row, label + rowSuffix);
                consoleHeader << headerSuffix;
            }
            lockedUnlessOffOrSetup.add (row);
            rows.add (row);
        }

        auto* row = addExtCtrlRow (new juce::ChoicePropertyComponent (redundancyModeValue, "Redundancy Mode",
                                                                      { getRedundancyModeText (0), getRedundancyModeText (1),
                                                                        getRedundancyModeText (2) },
                                                                      { 0, 1, 2 }),
                                   redundancyTooltip);
        // Redundancy can be edited only with mapping other than automatic and while no console
        // sync is active. For a technician the row also joins the lock list, and the lock refresh
        // at the end of this function then replaces this enabled state.
        row->setEnabled ((int) mappingModeValue.getValue() != 2 && ! isConsoleSyncActive());
        if (technician)
            lockedUnlessOffOrSetup.add (row);
        rows.add (row);
    }
    else
    {
        // Only the row's value is reset, not the stored setting. The next build thus labels the
        // address row without "A", and a later change back to a DiGiCo type reads the stored mode
        // again.
        redundancyModeValue.setValue (0);
    }

    // 10. The console's receive port.
    if (connection != nullptr && (int) consolePortValue.getValue() != connection->getDigiPort())
        consolePortValue.setValue (connection->getDigiPort());
    {
        // Five characters are enough for the largest port, 65535. Text that is no usable port is
        // handled in consolePortEntered.
        auto* row = addExtCtrlRow (new juce::TextPropertyComponent (consolePortValue, portLabel, 5, false), portTooltip);
        // A port below 1 is an error, one that differs from 8200 gets a warning colour because it
        // has to match the console's own setting, and 8200 keeps the normal look.
        if (! portValid)
            row->setColour (juce::PropertyComponent::backgroundColourId, getErrorColour());
        else if ((int) consolePortValue.getValue() != defaultConsolePort)
            row->setColour (juce::PropertyComponent::backgroundColourId, getWarningColour());
        lockedUnlessOffOrSetup.add (row);
        rows.add (row);
    }

    // 11, 12.
    if (mode > lastPlainMode)
        extCtrlPanel.addSection (consoleHeader, rows, true);
    else
        for (auto* row : rows)
            delete row;

    // The status lines come after the section so that they appear below it. The lock refresh must
    // be last: it needs the finished lists, and it drops the references to rows that were deleted
    // just above.
    addConsoleStatusLines();
    refreshExtCtrlEditLocks();
}

// Builds the section title from the facts alone. With one own address and port 9111 it ends in
// "App IP: ", the address, " | App Receive Port: 9111".
juce::String UserMenu::makeConsoleHeader (const HeaderFacts& facts)
{
    juce::String text ("EXTERNAL DEVICES");
    text << " | ";

    if (facts.technician)
    {
        // The port shown is one above the unit's own, the same port that handleReInitClick sends
        // to in technician mode.
        text << facts.deviceTypeName << " IP: " << facts.unitAddress.toString() << " | " << facts.deviceTypeName
             << " Receive Port: " << (facts.unitPort + 1);
        return text;
    }

    if (facts.ownAddresses.size() == 1)
        text << " App IP: ";
    else if (facts.ownAddresses.size() > 1)
        text << " App IPs: ";

    const auto unit = facts.unitAddress.toString();
    for (auto& own : facts.ownAddresses)
    {
        const auto ownText = own.toString();
        // Own addresses that cannot matter are left out. One is listed if the unit is on the
        // loopback range, if it starts with 192.168, or if its first two numbers equal the unit's;
        // an address from another network is dropped.
        if (unit.startsWith ("127") || ownText.startsWith ("192.168")
            || (own.address[0] == facts.unitAddress.address[0] && own.address[1] == facts.unitAddress.address[1]))
            text << ownText << " | ";
    }

    text << "App Receive Port: " << facts.receivePort;
    // Port 9111 is the expected one. Another port, such as 9112, is shown as "9112!!!", because
    // the console must then be set to send there.
    if (facts.receivePort != firstWindowPort)
        text << "!!!";
    if (facts.consolePort < 1)
        text << " | Invalid Console Receive Port";
    return text;
}

juce::String UserMenu::makeConsoleLine (const ConsoleFacts& facts)
{
    // The model text doubles as the signal that no console was found; the other facts are ignored
    // in that case and the user gets instructions with a help page instead.
    if (facts.model == "<NOT FOUND>")
        return noConsoleText + WebPages::getPageAddress (consoleHelpPage);

    juce::String text ("Console: " + facts.model);
    // Two different gaps are told apart: the session variable was not received at all, or it was
    // received but is empty.
    text << " | Session Name: "
         << (! facts.hasSessionName ? juce::String ("<NOT KNOWN>")
                                    : facts.sessionName.isEmpty() ? juce::String ("<UNKNOWN>") : facts.sessionName);
    // Counts of one are the normal case and are left out, so the line grows only when there are
    // several translators or secondary devices.
    if (facts.translators >= 2)
        text << " | RCs:" << facts.translators;
    if (facts.secondaryDevices >= 2)
        text << " | SD:" << facts.secondaryDevices;
    text << " | " << "Ch: " << facts.channels << " | " << "Grp: " << facts.groups << " | " << "Aux: " << facts.auxes;

    int version = facts.softwareVersion;
    // Changes the displayed number only: a model containing "Quantum8" that reports 1742 is shown
    // as 1861, while other models with 1742 keep it. The value used for the restart row is not
    // touched.
    if (facts.model.contains ("Quantum8") && version == 1742)
        version = 1861;
    // The initial -1 is left out of the line here, so no version is claimed before the console has
    // announced one.
    if (version >= 1)
        text << " | " << "Software Version: " << version;
    return text;
}

// Mixes outside 1 to 998 count as not mapped. Aux 3 named "Vox" with mix 5 on unit "A" gives
// "Aux3:Vox mapped to Mix:5@A."; with mix 0 alone it gives "Aux3:Vox N/A.".
juce::String UserMenu::makeAuxLine (int aux, const juce::String& name, const juce::Array<std::pair<int, juce::String>>& mixes)
{
    juce::String line;
    for (auto& [mix, unit] : mixes)
        if (mix >= 1 && mix <= 998)
            line << " mapped to " << "Mix:" << mix << "@" << unit << ".";

    if (line.isEmpty())
        line = " N/A.";
    return "Aux" + juce::String (aux) + ":" + name + line;
}

juce::String UserMenu::consoleLineText()
{
    auto* connection = getSender();
    // The hold keeps the translator list from changing while its entries are read through raw
    // pointers. If it is not obtained the result is empty and the line is simply missing until the
    // next build.
    const TranslatorListHold hold (__FILE__, __LINE__);
    if (! hold.isHeld() || connection == nullptr)
        return {};

    juce::String text;
    const int translators = RemoteDeviceList::size();
    const auto target = connection->getTargetAddress();

    for (int i = 0; i < translators; ++i)
    {
        // Only translators at the address this window is connected to give a line, and only with a
        // DiGiCo type chosen. The RC count in the facts still covers the whole list, not just the
        // matching ones.
        auto* translator = getRemoteDevice (i);
        if (translator == nullptr || translator->getDeviceAddress() != target
            || ! deviceTypeValue.toString().containsIgnoreCase ("DiGiCo"))
            continue;

        ConsoleFacts facts;
        facts.model = getConsoleModelName (*translator);
        facts.hasSessionName = translator->hasVariable ("SessionName");
        facts.sessionName = translator->getVariable ("SessionName", {});
        facts.translators = translators;
        facts.secondaryDevices = connection->getNumSecondaryDevices();
        facts.channels = translator->getNumChannels();
        facts.groups = translator->getNumGroups();
        facts.auxes = translator->getNumAuxes();
        facts.softwareVersion = getConsoleSoftwareVersion();
        text << makeConsoleLine (facts);
    }

    return text;
}

void UserMenu::addConsoleStatusLines()
{
    if (RemoteDeviceList::size() == 0)
        return;

    auto* connection = getSender();
    const bool shown = connection != nullptr && connection->getTechnicianMode() > lastPlainMode;

    const auto consoleText = consoleLineText();
    if (shown && consoleText.isNotEmpty())
        extCtrlPanel.addSection (consoleText, {}, true);

    // Aux names are expected without gaps: the first empty name ends the loop, so with names for
    // aux 1, 2 and 4 the list stops after 2.
    for (int n = 1; n <= maxAuxLines; ++n)
    {
        juce::String name;
        juce::Array<std::pair<int, juce::String>> mixes;
        {
            // The hold is taken anew for each aux and ends with the inner block, before the panel
            // is touched. The list is thus not blocked while components are created, but it may
            // change between two lines.
            const TranslatorListHold hold (__FILE__, __LINE__);
            if (! hold.isHeld())
                return;

            // The name comes from the first translator, whereas the mappings are collected from
            // all of them, because each unit can map the same aux to a different mix.
            auto* first = getRemoteDevice (0);
            name = first != nullptr ? first->getAuxName (n) : juce::String();
            if (name.isEmpty())
                return;

            for (int i = 0; i < RemoteDeviceList::size(); ++i)
                if (auto* translator = getRemoteDevice (i))
                    mixes.add ({ translator->getLocalAuxForRemote (n),
                                 connection != nullptr ? connection->getDeviceNameForAddress (translator->getDeviceAddress().toString())
                                                       : juce::String() });
        }

        const auto title = makeAuxLine (n, name, mixes);
        if (shown && title.isNotEmpty())
            extCtrlPanel.addSection (title, {}, true);
    }
}

//==============================================================================
void UserMenu::refreshExtCtrlEditLocks()
{
    // Modes offered by the Mode row are 0 (OFF), 1 (Setup) and 4 (active), so "below 2" means OFF
    // or Setup. The row's value is used, so the locks agree with what the user sees.
    const int mode = (int) integrationModeValue.getValue();
    const bool offOrSetup = mode < 2;
    const bool technician = isTechnicianModeRefreshed (false);

    const auto removeDead = [] (juce::Array<RowRef>& list)
    {
        // Runs backwards because removing an entry shifts those after it. The loops below use the
        // row pointers without a check and depend on this clean-up.
        for (int i = list.size(); --i >= 0;)
            if (list.getReference (i).getComponent() == nullptr)
                list.remove (i);
    };
    removeDead (lockedUnlessOff);
    removeDead (lockedUnlessOffOrSetup);

    const juce::String offText = technician ? juce::String() : juce::String (offSuffix);
    // The suffix is added only if absent and removed once the mode is OFF, so repeated calls do
    // not pile it up. Technicians get the lock without the text.
    for (auto& ref : lockedUnlessOff)
    {
        auto* row = ref.getComponent();
        row->setEnabled (mode == 0);
        if (mode != 0 && offText.isNotEmpty() && ! row->getName().contains (offText))
            setRowName (*row, row->getName() + offText);
        else if (mode == 0 && offText.isNotEmpty())
            setRowName (*row, row->getName().replace (offText, ""));
    }

    // Under automatic mapping Setup is normally not among the Mode row's choices, so the hint
    // names OFF instead, even though Setup would also unlock these rows.
    const juce::String setupText = technician ? juce::String()
                                 : getDigiMappingMode() == 2 ? juce::String (offSuffix) : juce::String (setupSuffix);
    for (auto& ref : lockedUnlessOffOrSetup)
    {
        auto* row = ref.getComponent();
        row->setEnabled (offOrSetup);
        if (setupText.isEmpty())
            continue;
        if (offOrSetup)
            setRowName (*row, row->getName().replace (setupText, ""));
        else if (! row->getName().contains (setupText))
            setRowName (*row, row->getName() + setupText);
    }
}

//==============================================================================
juce::String UserMenu::makeConsoleActionText (int mode, const juce::String& deviceType, int syncMaster)
{
    // Lite is tested first because it gives the same text in every mode but OFF. After that mode 4
    // depends on the sync master: 1 pushes, 2 pulls. Mode 0, or mode 4 with another master, falls
    // through to the setup guide.
    if (mode != 0 && deviceType.contains ("DiGiCo Lite"))
        return "Refresh Channel/Group Labels from Console";
    if (mode == 1)
        return "Refresh Channel/Group/Aux Labels from Console";
    if (mode == 4 && syncMaster == 1)
        return "Push Mix Settings to Console";
    if (mode == 4 && syncMaster == 2)
        return "Pull Mix Settings from Console";
    return "Online Setup Guide";
}

juce::String UserMenu::getConsoleActionText()
{
    const int mode = getDigiSyncDirection();
    // The sync master matters in the active mode alone, so 0 is passed for the other modes.
    return makeConsoleActionText (mode, deviceTypeValue.toString(), mode == 4 ? getDigiSyncMaster() : 0);
}

void UserMenu::handleReInitClick()
{
    auto* connection = getSender();
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;
    const bool technician = isTechnicianModeRefreshed (false);

    // Three cases: up to the admin mode the button opens the setup guide, a technician sends the
    // init message to the unit, and the remaining modes refresh the console information.
    // Technician is tested as well because it takes precedence over the mode number.
    if (mode <= adminMode && ! technician)
    {
        if (auto* main = getMainComponent())
            main->openWebPage (setupGuidePage, {}, {});
        else
            WebPages::open (WebPages::makePageUrl (setupGuidePage, {}, {}));
    }
    else if (technician)
    {
        // Sent to the port after the unit's own, the one the technician title shows as the receive
        // port.
        sendToAddress (oscpkt::Message (initConsoleAddress), getUnitIPAddress(), getUnitPort() + 1, false, false, 0);
    }
    else
    {
        const int direction = getDigiSyncDirection();
        const TranslatorListHold hold (__FILE__, __LINE__);
        // Every translator in the list is refreshed, with the direction read once beforehand so
        // that all get the same one. Without the hold the click has no effect.
        if (hold.isHeld())
            for (int i = 0; i < RemoteDeviceList::size(); ++i)
                if (auto* translator = getRemoteDevice (i))
                    translator->refreshConsoleInfo (direction);
    }
}

//==============================================================================
void UserMenu::valueChanged (juce::Value& value)
{
    // The framework hands a copy of the listened value: values are told apart by their source.
    // A value that still holds what the last rebuild put into it is no change of the user's.
    auto* own = findExtCtrlValue (value);
    if (own == nullptr)
        return;
    // Compares with the recorded content and not with the stored setting, because a build may put
    // in something else than the setting, such as mode 0 outside technician and remote mode.
    // Handling that echo would overwrite the stored direction.
    if (auto built = builtValues.find (own); built != builtValues.end() && built->second == value.getValue())
        return;

    const bool technician = isTechnicianModeRefreshed (false);
    bool rebuild = true;

    if (value.refersToSameSourceAs (skinValue))
    {
        skinChanged();
        rebuild = false;
    }
    else if (value.refersToSameSourceAs (integrationModeValue))
    {
        setDigiSyncDirection ((int) value.getValue());
    }
    else if (value.refersToSameSourceAs (mappingModeValue))
    {
        const int mapping = (int) value.getValue();
        // The old mode has to be read before the new one is stored. Only the step from manual (1)
        // to automatic (2) schedules a remap; choosing automatic while it is already set does not.
        if (getDigiMappingMode() == 1 && mapping == 2)
            if (auto* main = getMainComponent())
                main->scheduleDelayedRemap (500);
        setDigiMappingMode (mapping);
    }
    else if (value.refersToSameSourceAs (deviceTypeValue))
    {
        const auto text = value.toString();
        // A path comes from a generic template, and only its file name is stored, which is what
        // buildConsoleSection compares with. The DiGiCo entries are stored as their text, where
        // "Lite" or its absence selects the entry again.
        if (juce::File::isAbsolutePath (text))
            setOscTemplate (juce::File (text).getFileName());
        else if (text.containsIgnoreCase ("DiGiCo"))
            setOscTemplate (text);
    }
    else if (value.refersToSameSourceAs (initMasterValue))
    {
        setDigiSyncMaster ((int) value.getValue());
        rebuild = false;
    }
    else if (value.refersToSameSourceAs (consoleIpValue) || value.refersToSameSourceAs (backupConsoleIpValue))
    {
        // The rebuild that follows shows the address actually stored, so rejected input is
        // replaced in the field by the substitute or the previous address.
        consoleAddressEntered (value.toString(), value.refersToSameSourceAs (backupConsoleIpValue));
    }
    else if (value.refersToSameSourceAs (consolePortValue))
    {
        consolePortEntered();
    }
    else if (value.refersToSameSourceAs (redundancyModeValue))
    {
        // For a technician the choice is not stored and no rebuild follows. Otherwise it is stored
        // and, under manual mapping, the remote devices are set up again.
        rebuild = ! technician;
        if (! technician)
        {
            setDigiRedundancyMode ((int) value.getValue());
            if ((int) mappingModeValue.getValue() == 1)
                if (auto* main = getMainComponent())
                    main->reinitRemoteDevices();
        }
    }
    else
    {
        midiDeviceChanged();
    }

    // A rebuild may free the MIDI value that own points to, so own is used in the other branch
    // only. There the new content must be recorded: going from "Default" to "Dark" and back would
    // otherwise look like an echo of the built "Default", and the second change would be dropped.
    if (rebuild)
        buildExtCtrlPage();
    else
        builtValues[own] = own->getValue();

    // Sent after the setting is stored and the page rebuilt, so receivers read the new state.
    if (auto* connection = getSender())
        connection->notifyConnectionChange (ConnectionChangeKind::REMOTESETTINGSCHANGED);
    // Covers the branches that did not rebuild; a rebuild with OSC templates has already ended
    // with the same call.
    refreshExtCtrlEditLocks();
}

void UserMenu::skinChanged()
{
    const auto skin = skinValue.toString();
    auto* settings = getAppSettings();

    // The default is stored as the absence of the key, in line with the fallback used when the
    // page is built.
    if (skin == "Default")
    {
        settings->removeValue (skinKey);
        loadColourSchemeFile ({});
    }
    else
    {
        settings->setValue (skinKey, skin);
        // The value itself is the search pattern. A file skin such as "Stage.VORNAskin" finds its
        // file, while "Dark" has no extension and normally finds none, so it is loaded by name.
        const auto files = findDataFilesSorted (skin);
        if (files.isEmpty())
            loadColourScheme (skin);
        else
            loadColourSchemeFile (files.getFirst());
    }

    // Choosing a kiosk skin also switches the connection to mode 15 and moves to the PRESET tab,
    // since that mode does not show the console settings. Built-in names lack the extension and
    // cannot trigger this.
    if (skin.endsWith ("KioskMode.VORNAskin"))
    {
        if (auto* connection = getSender())
            connection->setTechnicianMode (kioskMode);
        getTab (presetTab).triggerClick();
    }

    if (auto* main = getMainComponent())
    {
        main->updateFromState (true);
        main->repaint();
    }
}

// Does not know which device changed, so it writes the settings of all of them. For unchanged rows
// this stores the same value again.
void UserMenu::midiDeviceChanged()
{
    auto* settings = getAppSettings();

    for (int i = 0; i < midiDeviceNames.size() && i < midiDeviceValues.size(); ++i)
    {
        const auto key = "MIDI:" + midiDeviceNames[i];
        const auto text = midiDeviceValues[i]->toString();

        // "OFF" is stored as it is; the file handling below needs an absolute path, which the
        // template choices provide.
        if (! juce::File::isAbsolutePath (text))
        {
            settings->setValue (key, text);
            continue;
        }

        const juce::File file (text);
        const auto baseName = file.getFileNameWithoutExtension().replace ("_template", "");
        // The dialog opens without blocking, so the code below runs on at once: the template is
        // copied under its default name and stored. "Ok" later replaces the setting with the copy
        // under the typed name; dismissing the dialog leaves the default copy in use.
        if (file.getFileName().contains ("_template"))
            openTemplateNameDialog (file, key, baseName);

        const auto target = getPresetsFolder().getChildFile (juce::File::createLegalFileName (baseName + file.getFileExtension()));
        // A configuration already in the presets folder is its own target and is not copied onto
        // itself.
        if (target != file)
            file.copyFileTo (target);
        settings->setValue (key, target.getFullPathName());
    }
}

void UserMenu::openTemplateNameDialog (const juce::File& file, const juce::String& key, const juce::String& baseName)
{
    // One dialog and one pending file and key exist at a time. They are members because the result
    // arrives later, when the caller's arguments are gone.
    templateNameDialog.reset();
    templateNameDialog = std::make_unique<VornaAlertWindow> (nameDialogTitle, nameDialogText, juce::MessageBoxIconType::NoIcon,
                                                             nullptr);
    templateNameDialog->addTextEditor (nameField, baseName);
    templateNameDialog->addButton ("Ok", 1, juce::KeyPress (juce::KeyPress::returnKey));
    pendingTemplateFile = file;
    pendingTemplateKey = key;

    // The menu may be deleted while the dialog is open. The callback holds a pointer that turns
    // null in that case, and this is why the handler is static and takes the menu as an argument.
    juce::Component::SafePointer<UserMenu> menu (this);
    auto* callback = juce::ModalCallbackFunction::create ([menu] (int result)
    {
        templateNameDialogFinished (result, menu.getComponent());
    });

    if (auto* main = getMainComponent())
    {
        main->showModalDialog (templateNameDialog.get(), callback, nullptr, true);
    }
    else
    {
        templateNameDialog->centreAroundComponent (this, templateNameDialog->getWidth(), templateNameDialog->getHeight());
        // The last argument keeps the dialog from deleting itself on dismissal, since
        // templateNameDialog owns it and its text is still read in the callback.
        templateNameDialog->enterModalState (true, callback, false);
    }
}

void UserMenu::templateNameDialogFinished (int result, UserMenu* menu)
{
    if (menu == nullptr)
        return;

    if (result == 1 && menu->templateNameDialog != nullptr)
    {
        auto name = menu->templateNameDialog->getTextEditorContents (nameField);
        const auto base = menu->pendingTemplateFile.getFileNameWithoutExtension();
        // Keeps the part up to and including the first underscore: from "midi_Pad_template" the
        // prefix is "midi_", so the typed name "Stage" becomes "midi_Stage" and "midi_Stage" stays
        // as typed.
        const auto prefix = base.contains ("_") ? base.upToFirstOccurrenceOf ("_", true, false) : base;
        if (! name.startsWith (prefix))
            name = prefix + name;

        // The typed name becomes a file name: a legal one, and only inside the presets folder.
        const auto folder = getPresetsFolder();
        const auto target = folder.getChildFile (juce::File::createLegalFileName (name + menu->pendingTemplateFile.getFileExtension()));
        if (target.isAChildOf (folder))
        {
            menu->pendingTemplateFile.copyFileTo (target);
            getAppSettings()->setValue (menu->pendingTemplateKey, target.getFullPathName());
        }
    }

    // Runs for any result, after the setting was written, so the device's row shows the file now
    // in use. The dialog is released last because its text was needed above.
    menu->buildExtCtrlPage();
    menu->templateNameDialog.reset();
}

// Stores a valid address in its normalised form. For other input it looks for a substitute that
// fits the network, and if there is none the stored address stays unchanged.
void UserMenu::consoleAddressEntered (const juce::String& text, bool backup)
{
    const auto store = [this, backup] (const juce::String& address)
    {
        if (backup)
            setDigiIPBackup (address);
        else
            setDigiIP (address);
    };

    const auto parsed = parseIpv4Strictly (text);
    if (! parsed.isNull())
    {
        store (parsed.toString());
        return;
    }

    const auto own = getOwnIpAddresses();
    // An own address in the 192.168 range takes precedence over the comparison with the unit
    // below, whatever the order of the addresses.
    for (auto& address : own)
        if (address.toString().startsWith ("192.168"))
        {
            store ("192.168.0.0");
            return;
        }

    const auto unit = getUnitIPAddress();
    juce::String substitute;
    // An own address counts if its first two numbers equal the unit's. The loop does not stop at a
    // match, so with several the last one decides.
    for (auto& address : own)
        if (address.address[0] == unit.address[0] && address.address[1] == unit.address[1])
            substitute = getFirstHostAddressText (address);

    if (substitute.isNotEmpty())
        store (substitute);
}

void UserMenu::consolePortEntered()
{
    // Text without leading digits converts to 0. So "abc" and "70000" both store 8200, while
    // "9000" is stored as entered; the rebuild then shows the result in the row.
    const int port = consolePortValue.toString().getIntValue();
    setDigiPort (port < 1 || port > 65535 ? defaultConsolePort : port);
}
