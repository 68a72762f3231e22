// The settings menu of the INFO page's "Set" button, rebuilt at every opening from the user
// mode, the connected device's type, generation and version and the settings it reports.

#include "StatusScreen.h"

#include "SettingsMenuCommand.h"

#include "client/OscMsgSenderAdvanced.h"
#include "messaging/AppSettings.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VersionNumbers.h"

namespace
{
    namespace Id = SettingsMenuCommand;

    // Separators only after an item: never at the top, never two in a row.
    struct MenuBuilder
    {
        // Filled directly by the helpers below; the builder is only scaffolding, and the finished
        // menu is taken out through this member.
        juce::PopupMenu menu;
        // False at the start and after a separator request, true once anything else has been
        // added. Code that adds to the menu without going through the helpers has to set it too,
        // or the next separator is lost.
        bool separatorAllowed = false;

        // Lets groups that depend on version or type ask for a separator without knowing whether
        // the group before them produced anything. On a first-generation control surface at 50400
        // with no "match" update to offer, the request after the headphone warnings is drawn and
        // the one before "Factory Reset" is swallowed.
        void separator()
        {
            if (separatorAllowed)
                menu.addSeparator();
            separatorAllowed = false;
        }

        // The icon styles go through the StatusScreen statics, so these entries look the same as
        // ones other code adds with those functions. The flag must be raised with the item.
        void edit (int id, const juce::String& text)      { StatusScreen::addEditItem (menu, id, text); separatorAllowed = true; }
        void action (int id, const juce::String& text)    { StatusScreen::addActionItem (menu, id, text); separatorAllowed = true; }
        void radio (int id, const juce::String& text, bool on) { StatusScreen::addRadioItem (menu, id, text, on); separatorAllowed = true; }
        void onOff (int id, const juce::String& text, bool on) { StatusScreen::addOnOffItem (menu, id, text, on); separatorAllowed = true; }
        // No icon and no tick, unlike the four styles above.
        void plain (int id, const juce::String& text)     { menu.addItem (id, text); separatorAllowed = true; }
        // A header counts as an item here, so a separator requested straight after one is drawn.
        void header (const juce::String& text)            { menu.addSectionHeader (text); separatorAllowed = true; }
    };

    // Common path of the four public item styles. They differ only in the icon name and in whether
    // the tick is set, so a change to how entries are built belongs here.
    void addIconItem (juce::PopupMenu& menu, int id, const juce::String& text, const char* icon, bool ticked)
    {
        juce::PopupMenu::Item item (text);
        // The id comes back as the menu result. JUCE reports a dismissed menu as 0, so a command
        // id must never be 0.
        item.itemID = id;
        item.isEnabled = true;
        item.isTicked = ticked;
        // A missing icon leaves the entry usable as text only. The item owns its image, so it gets
        // a copy and the drawable returned by the lookup is left where it is.
        if (auto* drawable = OscGUIElement::getSvgIcon (icon, true))
            item.image = drawable->createCopy();
        // Moving hands over the copied image; passing the item by copy would clone the drawable a
        // second time.
        menu.addItem (std::move (item));
    }

    // Counts the top level only, since the iterator does not descend into submenus by default.
    // Section headers are included because only separators are skipped.
    int countMenuItems (const juce::PopupMenu& menu)
    {
        int n = 0;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                ++n;
        return n;
    }

    // The comparison is strict: 16 entries stay in one column, 17 ask for two.
    constexpr int twoColumnsAbove = 16;
}

void StatusScreen::addEditItem (juce::PopupMenu& menu, int id, const juce::String& text)
{
    addIconItem (menu, id, text, "vorna_icon_set_edit_svg", false);
}

void StatusScreen::addActionItem (juce::PopupMenu& menu, int id, const juce::String& text)
{
    addIconItem (menu, id, text, "vorna_icon_set_action_svg", false);
}

// The state picks the icon and the tick together so they cannot disagree. Nothing here makes a
// group exclusive; the caller has to pass true for at most one member.
void StatusScreen::addRadioItem (juce::PopupMenu& menu, int id, const juce::String& text, bool state)
{
    addIconItem (menu, id, text, state ? "vorna_icon_radio_on_svg" : "vorna_icon_radio_svg", state);
}

void StatusScreen::addOnOffItem (juce::PopupMenu& menu, int id, const juce::String& text, bool state)
{
    addIconItem (menu, id, text, state ? "vorna_icon_status_active_svg" : "vorna_icon_status_off_svg", state);
}

//==============================================================================
juce::PopupMenu StatusScreen::buildSettingsMenu()
{
    // Takes one snapshot of the connection and the remote settings, then fills two builders from
    // it. Without a connection the type and user mode are 0 and the second-generation flag is
    // false, so the menu can still be built. Versions are compared as plain integers.
    auto* connection = sender.get();
    const int version = getUnitVersionNumber();
    const int deviceType = connection != nullptr ? connection->getDeviceType() : 0;
    const int generation = getDeviceGeneration (deviceType);
    const bool secondGen = connection != nullptr && connection->isSecondGenerationDevice();
    const bool mode45 = isMaintenanceMode();
    const int userMode = connection != nullptr ? connection->getTechnicianMode() : 0;
    const bool technician = isTechnicianModeRefreshed (false);
    const bool offline = isOfflineEditor();
    const bool beta = areBetaFeaturesEnabled();
    // Help mode widens the menu: firmware entries that otherwise need an available update are then
    // offered without one.
    const bool alt = isHelpModeActive();
    const auto remote = getRemoteAppSettings();
    const bool firstGenSurface = isFirstGenControlSurface();
    const bool secondGenSurface = isSecondGenControlSurface();
    const auto is = [this] (int type) { return isConnectedDeviceType (type); };
    auto* settings = getAppSettings();

    //==========================================================================
    MenuBuilder maintenance;
    // Offline the builder stays empty. The submenu is still attached at the end, and JUCE shows a
    // submenu without items as disabled.
    if (mode45 && ! offline)
    {
        maintenance.action (Id::SetQcRouting, "Set QC Routing");
        maintenance.action (Id::SetDefaultRouting, "Set Default Routing");
        maintenance.action (Id::RunStressTest, "Run Stresstest");
        maintenance.edit (Id::SyncSettings, "Sync Settings from Other Device");
        // Also false without a connection, in which case the serial-only entry is offered.
        if (secondGen)
        {
            maintenance.edit (Id::SetSerialAndMac, "Set Serial & MAC Address");
            maintenance.action (Id::UsePreviewOta, "Use PREVIEW OTA");
            maintenance.action (Id::UseReleaseOta, "Use RELEASE OTA");
        }
        else
        {
            maintenance.edit (Id::SetDeviceSerial, "Set Device Serial");
        }

        if (is (Id::controlSurfaceType))
        {
            maintenance.separator();
            maintenance.onOff (Id::PvrxFactoryTest, "Pvrx Factory Test", remote.getBoolValue ("PvrxFactoryTest", false));
            // One command id with two labels; the surface generation decides which one is shown.
            maintenance.action (Id::DanteChip, secondGenSurface ? "Use Dante Ultimo" : "Use Dante IPCore");
        }

        if (version >= 50400)
        {
            maintenance.separator();
            maintenance.edit (Id::MulticastTesting, "Multicast Testing");
        }

        if (is (Id::madiProcessorType))
        {
            maintenance.separator();
            maintenance.action (Id::ForceMadiSmux, "Force MADI TX SMUX");
            maintenance.action (Id::DefaultMadiHiSpeed, "Default MADI TX HiSpeed");
        }
    }

    //==========================================================================
    MenuBuilder advanced;
    // True for a control surface or a connected app from 50505 on. For the app, three of the
    // entries skipped below come back under "Connected :app" with the same ids but remote values,
    // so leaving them out here keeps each of those ids in the menu once.
    const bool remoteAppGroup = (is (Id::controlSurfaceType) || is (Id::appType)) && version >= 50505;

    advanced.header ("THIS :app");
    if (beta)
        advanced.action (Id::DeleteAppSettings, "Delete :app settings");
    advanced.edit (Id::SetAppName, "Set :app Name");
    advanced.action (Id::CustomReceivePort, "Custom OSC Receive Port");
    advanced.onOff (Id::ShowDemoMode, "Show Demo Mode", isDemoModeAvailable());
    advanced.onOff (Id::RelativeGroupMixing, "Relative Group Mixing", isRelativeGroupMixing());
    // With a connected app at 50504 this block is shown and reads the local settings; at 50505 it
    // disappears and the remote block takes over. A control surface from 50505 on gets neither.
    if (! remoteAppGroup)
    {
        advanced.edit (Id::GainSteps, "+/- Gain Steps");
        advanced.onOff (Id::ExclusiveSolo, "Exclusive Solo", settings->getBoolValue ("ExclusiveSolo", false));
        advanced.onOff (Id::PanningModeButton, "Panning Mode Button", settings->getBoolValue ("MonoStereo3DAvailable", true));
        advanced.edit (Id::ReleaseNotes, "Show Release Notes");
    }

    advanced.separator();
    advanced.header (is (Id::appType) ? "Connected :app" : "Connected Device");

    // Ticks here come from the settings the other app reports, not from this app's own. The second
    // argument is the state shown while a key is missing from that report.
    if (is (Id::appType) && version >= 50505)
    {
        advanced.edit (Id::GainSteps, "+/- Gain Steps");
        advanced.onOff (Id::ExclusiveSolo, "Exclusive Solo", remote.getBoolValue ("ExclusiveSolo", false));
        advanced.onOff (Id::PanningModeButton, "Panning Mode Button", remote.getBoolValue ("MonoStereo3DAvailable", true));
        advanced.onOff (Id::RemoteRelativeGroupMixing, "Relative Group Mixing", remote.getBoolValue ("RelativeGroupMixing", true));
        advanced.onOff (Id::RemoteShowDemoMode, "Show Demo Mode", remote.getBoolValue ("DemoModeAvailable", true));
        // The closing separator belongs to this inner block, so from 50505 to 50600 the next entry
        // follows directly.
        if (version >= 50601)
        {
            advanced.onOff (Id::MuteSoloControl, "Mute/Solo Control", remote.getBoolValue ("PvrxMuteSoloAvailable", true));
            advanced.onOff (Id::MonoStereo3D, "Mono/Stereo/3D Selector", remote.getBoolValue ("MonoStereo3DAvailable", true));
            advanced.separator();
        }
    }

    if (! offline)
        advanced.edit (Id::SetDeviceName, "Set Device Name");

    if (! is (Id::appType) && ! offline)
    {
        advanced.edit (Id::SetFixedIp, "Set Fixed/Static IP");
        // Second-generation surfaces get this at any version, first-generation ones from 50411 on.
        if (secondGenSurface || (version >= 50411 && firstGenSurface))
            advanced.edit (Id::SetFixedDanteIp, "Set Fixed/Static Dante IP");
        // Only the second-generation surface has a version limit here: at 50499 it lacks the
        // entry, while a first-generation surface, card processor or MADI processor has it
        // regardless of version.
        if (firstGenSurface || (secondGenSurface && version >= 50500) || is (Id::cardProcessorType) || is (Id::madiProcessorType))
        {
            advanced.edit (Id::ExpertNetwork, "Expert Network Settings");
            advanced.separator();
        }
    }

    if (! is (Id::appType) && version >= 50500 && ! is (Id::controlSurfaceType) && ! offline)
        advanced.edit (Id::CustomDanteName, "Custom Transmitter Dante Name");

    // Everything down to "Factory Reset" is withheld from a connected app, including the firmware
    // entries.
    if (! is (Id::appType))
    {
        // Outside maintenance mode the fader limits are hidden as soon as the user mode is 90 or
        // technician mode is on; maintenance mode overrides both.
        if (! is (Id::controlSurfaceType) && (mode45 || (userMode != 90 && ! technician)))
        {
            // The cast drops the fraction, so a reported 10.4 dB matches the +10 entry. Without a
            // connection both values are 0 and the 0/0dB entry is ticked.
            const int channel = connection != nullptr ? (int) connection->getChannelPeakGainDb() : 0;
            const int master = connection != nullptr ? (int) connection->getMasterPeakGainDb() : 0;
            advanced.separator();
            // Channel and master must both match, so at most one of the three is ticked. A pair
            // such as 6 and 0 ticks none.
            advanced.radio (Id::FaderGain10, "Max. Fader Gain +10/0dB", channel == 10 && master == 0);
            advanced.radio (Id::FaderGain6, "Max. Fader Gain +6/+6dB", channel == 6 && master == 6);
            advanced.radio (Id::FaderGain0, "Max. Fader Gain 0/0dB", channel == 0 && master == 0);
        }

        // The offline editor in maintenance mode gets the control surface entries as well,
        // whatever type it is set to.
        if (is (Id::controlSurfaceType) || (offline && mode45))
        {
            // Keeps the reported key and its default side by side. The default decides the tick
            // when the device has not reported the key, so it should agree with how the device
            // behaves without it.
            const auto flag = [&remote] (const char* key, bool byDefault) { return remote.getBoolValue (key, byDefault); };
            advanced.separator();
            // The gain is compared as text, sign included: "+12" ticks the loud entry, "12" would
            // tick none.
            advanced.radio (Id::HeadphoneGainIem, "Headphone Gain -12dB (IEMs)", getHeadphoneGain() == "-12");
            advanced.radio (Id::HeadphoneGainRegular, "Headphone Gain 0dB (regular)", getHeadphoneGain() == "0");
            advanced.radio (Id::HeadphoneGainLoud, "Headphone Gain +12dB (loud)", getHeadphoneGain() == "+12");
            if (version >= 50330)
                advanced.onOff (Id::DigitalMixBoost, "+12dB Digital Mix Boost", getDigitalBoostText() == "+12dB");
            // Any positive boost counts as on, not just the 20 dB named in the label.
            advanced.onOff (Id::AmbMicBoost, "+20dB Amb Mic Boost", getMicBoost() > 0.0f);
            advanced.onOff (Id::DanteFollow, "Dante Follow", flag ("DanteAutoConnect", false));
            advanced.separator();
            advanced.action (Id::OnlyGroupMixing, "Only Group Mixing");
            advanced.action (Id::ChannelMixing, "Channel Mixing + Save/Load Menu");
            advanced.action (Id::FullMixingAccess, "Full Mixing Access");
            advanced.action (Id::CloneSettingsToAll, "Clone Current Settings to ALL");
            advanced.separator();
            advanced.onOff (Id::AutoUnmute, "Auto Unmute on Level Increase", flag ("PvrxAutoUnmute", true));
            advanced.onOff (Id::PvrxRelativeGroups, "Relative Group Mixing", flag ("PvrxRelativeGroups", true));
            advanced.separator();
            if (version >= 50400)
                advanced.onOff (Id::GroupsBank, "Groups Bank Available", flag ("PvrxGroupAvailable", true));
            advanced.onOff (Id::LockToGroupsBank, "Lock to Groups Bank Only", flag ("PvrxGroupLock", false));
            advanced.onOff (Id::ConfigMenu, "Config Menu", flag ("PvrxLocalConfigMenuAvailable", true));
            advanced.onOff (Id::MuteSoloControl, "Mute/Solo Control", flag ("PvrxMuteSoloAvailable", true));
            advanced.onOff (Id::SaveLoadMenu, "Save/Load Menu", flag ("PvrxSaveLoad", true));
            advanced.onOff (Id::AmbAuxControl, "Amb/Aux Mix Control", flag ("PvrxAmbAuxCtrl", true));
            advanced.onOff (Id::ChannelConfig, "Channel Config", flag ("PvrxChannelConfigAvailable", true));
            if (version >= 50400)
                advanced.onOff (Id::ShowDecibels, "Show Decibels", flag ("PvrxShowDecibels", true));
            advanced.separator();
            advanced.onOff (Id::DisplayDim, "Display/Button Dim", flag ("PvrxDisplayDim", false));
            if (version >= 50610)
                advanced.edit (Id::DisplayContrast, "Set Display Contrast");
            if (version >= 50400)
            {
                advanced.action (Id::DarkUntilTouched, "Switch Dark Until Touched");
                advanced.action (Id::LightsOn, "Switch Lights Back ON");
            }
            if (version >= 50505)
            {
                advanced.action (Id::DefaultMixBank, "Default Mix Bank after Boot");
                advanced.separator();
            }
            if (version >= 50400)
            {
                advanced.edit (Id::HeadphoneSensitivity, "Set Headphone Sensitivity");
                advanced.edit (Id::HeadphoneVolumeWarning, "Set Headphone Volume Warning");
                advanced.edit (Id::ExportVolumeWarning, "Export Headphone Volume Warning");
                advanced.separator();
            }

            // From here on it is about the device this surface reports in its own settings, not
            // the surface itself. A missing type reads as 0.
            const int controlledType = remote.getIntValue ("TypeID", 0);
            const int controlledVersion = versionStringToNumber (remote.getValue ("GorvelVersion", {}));
            const auto controlled = remote.getValue ("GorvelName", {}) + "@" + remote.getValue ("IP", {});
            // Both branches use the same command id, and the controlled device's generation
            // selects at most one. Generation 2 needs an available update or help mode; generation
            // 1 needs neither, but this unit must itself be at 50110 or later. Both need the
            // controlled device at 50104 or later.
            if (getDeviceGeneration (controlledType) == 2 && controlledVersion >= 50104 && (isRemoteUpdateAvailable() || alt))
                advanced.edit (Id::UpdateToMatch, "Update Firmware to match " + controlled);
            else if (getDeviceGeneration (controlledType) == 1 && controlledVersion >= 50104 && version >= 50110)
                advanced.edit (Id::UpdateToMatch, "Update JQZ from USB in " + controlled);
        }

        // A single law leaves nothing to choose, so the entry needs at least two.
        if (getStereoTypeOptions().size() >= 2 && ! is (Id::controlSurfaceType))
            advanced.edit (Id::StereoPanningLaw, "Set Stereo Panning Law");
        if (getBinauralTypeOptions().size() >= 2 && ! is (Id::controlSurfaceType) && beta)
            advanced.edit (Id::BinauralPanningLaw, "Set Binaural Panning Law");

        // A card processor qualifies by type alone, the small second-generation device only while
        // it reports an interface card status.
        if (! offline && (is (Id::cardProcessorType) || (is (Id::secondGenSmallType) && hasInterfaceCardStatus())))
        {
            const juce::String card = is (Id::secondGenSmallType) ? "XJQ1" : "XJQ";
            if (is (Id::secondGenSmallType))
            {
                advanced.separator();
                advanced.action (Id::ResetCard, "Reset " + card + " to defaults");
            }
            advanced.edit (Id::UpdateCardFirmware, "Update " + card + " Firmware");
            advanced.onOff (Id::AutoUpdateCardFirmware, "Auto Update " + card + " Firmware", isAutoUpdateInterfaceCards());

            bool optocore = false, avb = false;
            // Scans ports 1 to 3 and remembers only whether a kind occurs. Two Optocore cards
            // therefore still give one configure entry, and a mixed set gives both entries.
            for (int port = 1; port <= 3; ++port)
            {
                const auto cardType = getInterfaceCardType (port);
                optocore = optocore || cardType.equalsIgnoreCase ("Optocore");
                avb = avb || cardType.equalsIgnoreCase ("avb");
            }
            if (optocore)
                advanced.edit (Id::ConfigureOptocore, "Configure " + card + " Optocore");
            if (avb)
                advanced.edit (Id::XjqAvbNetworkMode, "Set " + card + " AVB Network Mode");
            advanced.separator();
        }

        if (version >= 50301 && ! is (Id::controlSurfaceType))
        {
            advanced.edit (Id::SetPassword, "Set Show/Admin Password");
            // Ticked only for the value 3; other auto-lock values show as off.
            advanced.onOff (Id::MusicianMixLock, "Musician Mix Lock", getAutoLockDevicesToMix() == 3);
        }
        if (! is (Id::controlSurfaceType))
            advanced.onOff (Id::ProtectMixNames, "Protect Mix Names in PERSONAL Mode", isProtectMixNamesInPersonalMode());

        // Shared by the web and app entries below, so help mode reveals both together even when no
        // newer firmware was found.
        const bool updateOffered = isFirmwareUpdateAvailable() || alt;
        // The web update is offered only while the fixed IP parses to the null address, that is,
        // while none is set. With a fixed IP the "via APP" entry below remains, as it lacks this
        // test.
        if (version >= 50104 && generation >= 2 && updateOffered && juce::IPAddress (getFixedIp()) == juce::IPAddress())
            advanced.edit (Id::UpdateFromWeb, "Update JQZ from Web to " + getAvailableFirmwareVersion());
        if (version >= 50104 && generation >= 2 && updateOffered)
            advanced.edit (Id::UpdateViaApp, "Update JQZ via APP to " + getAvailableFirmwareVersion());
        if (version >= 50157 && generation >= 2 && isUsbUpdateAvailable())
            advanced.edit (Id::UpdateFromUsb, "Update JQZ from USB to " + getUsbUpdatePackageVersion());
        if (version >= 50157 && generation >= 2 && isInternalUpdateZipPresent())
            advanced.edit (Id::UpdateFromUpload, "Update JQZ from Upload to " + getInternalUpdatePackage());
        // Needs no package to be present, unlike the USB and upload entries above, which appear
        // only once there is something to install.
        if (version >= 50157 && generation >= 2)
            advanced.edit (Id::UpdateFromUploadedZip, "Update JQZ from Uploaded ZIP");
        // Only the value 2 counts as on.
        if (version >= 50104 && generation >= 2 && ! is (Id::controlSurfaceType))
            advanced.onOff (Id::AutoUpdateControlSurfaces, "Auto Update :lostrepanes", getAutoUpdateControlSurfaces() == 2);
        // Needs a USB drive state other than 0. The small second-generation device loses the entry
        // while it has an interface card.
        if (version >= 50500 && generation >= 2 && getUsbDriveState() != 0
            && ! (is (Id::secondGenSmallType) && hasInterfaceCardStatus()))
            advanced.edit (Id::FormatUsb, "Format USB for JQZ Update");

        advanced.separator();
        advanced.edit (Id::FactoryReset, "Factory Reset");
    }

    // From here on the entries no longer depend on the device type, so a connected app gets them
    // too.
    advanced.edit (Id::ResetErrorCounters, "Reset Error Counters");
    advanced.edit (Id::RebootDevice, "Reboot Device");
    // Offered only while multicasts are allowed; once they are off the entry is gone at the next
    // opening.
    if (isAllowMulticasts())
        advanced.plain (Id::DisableMulticasts, "Disable Multicasts");
    // Level 4 and anything above shows as verbose.
    advanced.onOff (Id::VerboseLogging, "Verbose Logging", getUnitLogLevel() >= 4);
    if (isDetailedInfoMode() && secondGen)
        advanced.action (Id::OpenLogServer, "Open Log Download Server");
    advanced.edit (Id::ForceDateTime, "Force Date/Time to match this :app");
    advanced.separator();
    advanced.edit (Id::SendCustomOsc, "Send Custom OSC Message");
    advanced.edit (Id::SendOverlay, "Send Overlay Message");
    if (beta)
        advanced.action (Id::CustomSetProperty, "Custom SetProperty");

    // Outside maintenance mode the advanced entries are the whole menu, without a submenu level.
    // The maintenance builder is empty then and is dropped.
    if (! mode45)
        return advanced.menu;

    // In maintenance mode the top level holds just the two submenus; the command ids inside them
    // reach the same callback.
    juce::PopupMenu top;
    top.addSubMenu ("Advanced", advanced.menu);
    top.addSeparator();
    top.addSubMenu ("Maintenance", maintenance.menu);
    return top;
}

// Expects the menu that buildSettingsMenu() returned. Maintenance mode needs no count, because its
// top level has only two entries. Otherwise 16 entries give one column and 17 give two.
int StatusScreen::getSettingsMenuMinimumColumns (const juce::PopupMenu& menu) const
{
    if (isMaintenanceMode())
        return 1;
    return countMenuItems (menu) > twoColumnsAbove ? 2 : 1;
}

// Order matters: wait out the hold-off, build, then show. The menu is a snapshot, so building it
// before the wait could show states from before the previous command took effect.
void StatusScreen::openSettingsMenu()
{
    // The click waits on the message thread: at most the 2 s after the previous command.
    while (juce::Time::currentTimeMillis() < menuHoldOffTime.load())
        juce::Thread::sleep (100);

    auto menu = buildSettingsMenu();
    // The menu is attached to the "Set" button and sized from the theme units. The column count
    // needs the finished menu, so the options cannot be prepared before the build.
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (&setButton)
                             .withMinimumWidth (getThemeWideUnit())
                             .withStandardItemHeight (getThemeUnitSize())
                             .withMinimumNumColumns (getSettingsMenuMinimumColumns (menu));

    // The menu runs asynchronously and this function returns while it is open. The screen may be
    // deleted before a choice is made; the safe pointer then turns null, where a captured "this"
    // would dangle.
    juce::Component::SafePointer<StatusScreen> screen (this);
    menu.showMenuAsync (options, [screen] (int id)
    {
        // A dismissed menu also arrives here, with id 0, and is passed on, so the handler has to
        // accept 0 as "nothing chosen".
        if (screen != nullptr)
            handleSettingsMenuCommand (id, screen.getComponent());
    });
}
