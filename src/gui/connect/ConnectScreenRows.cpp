// The refresh of the CONNECT page: one row per known mix, grouped by device, then the
// fixed rows, and the right-hand pane.

#include "ConnectScreen.h"

#include "ConnectScreenTexts.h"
#include "Status.h"
#include "client/KnownUserRecord.h"
#include "engine/BinauralMonitor.h"
#include "gui/app/UpdateCheck.h"
#include "gui/config/UserSettingsScreen.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/UpdateInfo.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"
#include "messaging/RscLockGuards.h"
#include "model/RscUser.h"
#include "remote/RscOSCRemoteDevice.h"
#include "server/ClientIdentity.h"

#include <climits>

namespace T = ConnectScreenTexts;
namespace K = KnownUserRecord;

namespace
{
    // Longest wait in milliseconds for the registry's lock before a refresh gives up on the rows.
    constexpr juce::uint32 knownUsersLockMs = 100;
    constexpr juce::uint32 remoteListLockMs = 100;

    // A missing key yields an empty string.
    juce::String text (const juce::PropertySet& entry, const char* key)
    {
        return entry.getValue (key);
    }

    // A missing key or a text without a number yields 0, so an entry without an output counts as
    // output 0.
    int number (const juce::PropertySet& entry, const char* key)
    {
        return entry.getIntValue (key, 0);
    }

    juce::IPAddress addressOf (const juce::PropertySet& entry)
    {
        return juce::IPAddress (text (entry, K::address));
    }

    // Compares the address as text. The loopback address counts as own even when the list of own
    // addresses is empty.
    bool isOwnAddressText (const juce::String& address, const juce::Array<juce::IPAddress>& own)
    {
        if (address == T::localAddress)
            return true;

        for (auto& a : own)
            if (a.toString() == address)
                return true;

        return false;
    }

    // The values of an entry joined with blanks, in its key order: what the filter matches.
    juce::String joinedValues (const juce::PropertySet& entry)
    {
        // getAllProperties is not a const method while the entry is const, so the values are read
        // from a copy.
        juce::PropertySet copy;
        copy.addAllPropertiesFrom (entry);
        return copy.getAllProperties().getAllValues().joinIntoString (" ");
    }

    // The caller owns the clone, so changing or deleting it leaves the shared icon alone.
    std::unique_ptr<juce::Drawable> iconCopy (const juce::String& name)
    {
        return OscGUIElement::getKnownSvgIcon (name, true)->createCopy();
    }
}

//==============================================================================
void ConnectScreen::updateFromState (bool force)
{
    // Updates the page in a fixed order: menu and buttons, one row per shown registry entry, the
    // fixed rows, removal of surplus rows, then the right-hand pane. RowPass carries the state of
    // this one refresh through all these steps, among it the next free slot, the running y
    // position and whether a new layout is needed.
    const bool locked = isLocked();
    sortMenu.setVisible (! locked);
    filterLabel.setVisible (! locked);
    // Empties the filter while its label is hidden, without notifying the label's listeners.
    if (locked)
        filterLabel.setText ({}, juce::dontSendNotification);

    // The setting is cached in lockToMixShown, so that the page repaints only when it flips;
    // processEntry reads the cached value to decide which rows are enabled.
    const bool lockToMix = getAppSettings()->getBoolValue (T::lockToMixKey, false);
    if (lockToMix != lockToMixShown)
    {
        lockToMixShown = lockToMix;
        repaint();
    }

    // Comes before the visibility test, so the menu follows the mode even while the page is
    // hidden.
    updateSortMenu();

    // A rebuild while a button is held could move or remove the row under the pointer between
    // press and release. The realtime query asks for the current button state instead of the one
    // in the last event.
    if (! isShowing() || juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
        return;

    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    refreshButton->setToggleState (false, juce::dontSendNotification);

    RowPass pass;
    pass.M = connection->getTechnicianMode();
    // M keeps the full mode and m is capped: mode 50 gives M = 50 and m = 40, so the row rules
    // need no cases above 40.
    pass.m = juce::jmin (pass.M, 40);
    pass.pattern = getFilterPattern();
    pass.changed = force;
    pass.locked = locked;
    pass.ownAddresses = ClientIdentity::getOwnAddresses();
    // Starts one full step above the list, because each group adds rowHeight + groupGap before it
    // is placed; the first group thus lands at y = 0.
    pass.y = -(rowHeight + groupGap);

    // An empty list is about to be filled, so a layout is scheduled shortly afterwards. If a row
    // turns out to be selected, processEntry restarts the same timer with 200 ms.
    if (rows.isEmpty())
        startTimer (layoutTimer, 50);

    setButtonVisibility (pass.m, pass.M);

    // Taken before any slot is added, since takeRow may enlarge the list during the pass.
    const int before = rows.size();
    // Must leave before the trimming below: after a failed copy pass.used is still 0, and the loop
    // would remove every row.
    if (! buildRowsFromConnection (pass))
        return;

    // Comes after the device rows, because the demo row depends on pass.localRowShown and the
    // fixed rows continue at the y position reached so far.
    addFixedRows (pass);

    // Slots past pass.used were not filled in this pass. With 7 rows held and 5 used, the last two
    // go.
    while (rows.size() > pass.used)
        rows.removeLast();

    if (rows.size() != before)
    {
        repaint();
        scrollToSelection = true;
    }

    // Content changes, or a forced refresh, set pass.changed; otherwise the layout is left alone.
    if (pass.changed)
        resized();

    updateRightPane (pass.changed);
}

// Takes both modes because the stop button needs a mode of 50 or more, which the capped m can't
// express. For the limit of 40, m and M give the same answer.
void ConnectScreen::setButtonVisibility (int m, int M)
{
    const bool locked = isLocked();
    refreshButton->setVisible (true);
    onlineHelpButton.setVisible (true);
    aboutButton.setVisible (true);
    ipConnectButton.setVisible (! locked);
    stopExtCtrlButton.setVisible (locked && M >= 50);
    identifyButton.setVisible (M >= 40);
    uidButton->setVisible (m >= 40);
    updateAppButton->setVisible (UpdateCheck::isNewerAppAvailable());
}

// Returns false only when the registry copy could not be taken. Entries are handled in registry
// order, and grouping compares neighbours only, so mixes of one device form a group only when they
// follow each other.
bool ConnectScreen::buildRowsFromConnection (RowPass& pass)
{
    auto* connection = sender.get();

    // One consistent copy of the registry, taken under its lock; a busy lock leaves the rows
    // as they are until the next refresh.
    std::vector<OscMsgSenderAdvanced::KnownUser> entries;
    if (! connection->copyKnownUsers (entries, knownUsersLockMs))
        return false;

    // The copied list may hold null pointers, which are passed over.
    for (auto& entry : entries)
        if (entry != nullptr)
            processEntry (pass, *entry);

    return true;
}

//==============================================================================
bool ConnectScreen::isEntryShown (RowPass& pass, const juce::PropertySet& entry, bool local) const
{
    // Each test below can only reject an entry; one that passes them all is shown. The method runs
    // before a slot is taken, so a rejected entry leaves no gap in the list.
    const int m = pass.m;

    // The wildcard has to match the whole joined text, ignoring case: "*anna*" finds an entry with
    // a mix called Anna, while "anna" fails as soon as the entry has other values too.
    if (pass.pattern.isNotEmpty() && ! joinedValues (entry).matchesWildcard (pass.pattern, true))
        return false;

    const auto typeName = text (entry, K::typeName);
    const bool addressError = K::hasErrorBit (text (entry, K::errorCode), OscMsgSenderAdvanced::addressErrorBit);
    auto* self = const_cast<ConnectScreen*> (this);

    if (typeName == T::appTypeName && ! self->isShowAppsInConnectScreen())
        return false;

    // Entries of this type with an address error remain visible in mode 40 only, and only while
    // their switch is on.
    if (typeName == T::lostrepaneTypeName
        && (! self->isShowLostrepaneInConnectScreen() || (addressError && m != 40)))
        return false;

    if (addressError && m <= 20)
        return false;

    // Mode 30 lists devices, not mixes: only output 0 or 1 passes, so a device announcing outputs
    // 1 to 16 gets one row.
    if (m == 30)
    {
        const int output = number (entry, K::output);
        if (output != 0 && output != 1)
            return false;
    }
    else if (m != 40 && m != 10 && m != 20)
    {
        return false;
    }

    // With a value of 20 the mix is left out in modes 10 and 20 but listed in mode 40. Mode 30
    // ignores the value, as its rows stand for whole devices.
    if (m != 30 && number (entry, K::hiddenForModeAndBelow) >= m)
        return false;

    // Once a local row is shown, entries from another address of this machine are dropped, while
    // further mixes on the remembered address still pass.
    if (local && pass.localRowShown && text (entry, K::address) != pass.localAddress)
        return false;

    return true;
}

// A row starts a group when its device name or type differs from the last shown row. Control
// surfaces, applications and all rows below mode 30 stand alone. Three adjacent mixes of one
// ordinary device in mode 40 give true, false, false.
bool ConnectScreen::startsGroup (const juce::PropertySet& entry, int, int M, RowPass& pass) const
{
    const int type = number (entry, K::deviceType);
    return text (entry, K::deviceName) != pass.previousName || type != pass.previousType
        || type == K::controlSurfaceDeviceType || type == K::applicationDeviceType || M < 30;
}

// Builds the label piece by piece: a mix "Anna" on output 3 that is hidden for mode 20 and mapped
// to aux 12 reads "Anna | Mix:3 (hidden) | A12".
juce::String ConnectScreen::makeMixText (const juce::PropertySet& entry) const
{
    auto mix = text (entry, K::name);
    const int output = number (entry, K::output);
    const auto deviceName = text (entry, K::deviceName);

    // Output 0, which also stands for a missing value, adds no number, and control surfaces show
    // their name alone.
    if (deviceTypeFromString (text (entry, K::typeName)) != K::controlSurfaceDeviceType && output >= 1 && output <= 9109)
        mix << T::mixSeparator << output;

    // The test for an empty name keeps a nameless entry from matching an empty target name.
    if (auto* connection = sender.get())
        if (deviceName.isNotEmpty() && deviceName == connection->getLostrolTargetName())
            mix << T::followModeText;

    if (number (entry, K::hiddenForModeAndBelow) >= 20)
        mix << T::hiddenText;

    // The console aux this mix is mapped to, when a console remote drives its processor.
    int aux = 0;
    // If the list stays locked beyond the wait, aux remains 0 and the label simply lacks its aux
    // part in this refresh.
    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), remoteListLockMs);
    if (guard.isEntered())
    {
        const auto address = text (entry, K::address);
        for (int i = 0; i < RemoteDeviceList::size(); ++i)
            if (auto* remote = getRemoteDevice (i))
                if (remote->getDeviceAddress().toString().equalsIgnoreCase (address))
                {
                    // The loop runs to the end, so among several remotes with this address the
                    // last one with an aux from 1 to 998 decides.
                    const int n = remote->getRemoteAux (output);
                    if (n >= 1 && n <= 998)
                        aux = n;
                }
    }

    if (aux > 0)
        mix << T::auxPrefix << aux;

    return mix;
}

// Turns each set error bit into its bit number: bits 0 and 2 set, the value 5, give the codes 0
// and 2.
juce::Array<int> ConnectScreen::makeBadgeCodes (const juce::PropertySet& entry) const
{
    juce::Array<int> codes;
    const auto bits = K::getErrorBits (text (entry, K::errorCode));

    for (int bit = 0; bit < 63; ++bit)
        if ((bits >> bit) & 1)
            codes.add (bit);

    // Code 15 is added for newer firmware and does not come from the error bits; the offline
    // editor never gets it.
    if (isNewerFirmwareAvailable (number (entry, K::deviceType), text (entry, K::version), {}) && ! isOfflineEditor())
        codes.add (15);

    return codes;
}

// Fills one slot from one registry entry, or returns before taking a slot if the entry is not
// shown. Slots are reused by position, so a row may have shown another device in the last refresh
// and its content has to be set afresh.
void ConnectScreen::processEntry (RowPass& pass, const juce::PropertySet& entry)
{
    auto* connection = sender.get();
    const int m = pass.m, M = pass.M;
    const auto address = text (entry, K::address);
    const auto deviceName = text (entry, K::deviceName);
    const auto serial = text (entry, K::serial);
    const auto typeName = text (entry, K::typeName);

    // 1. Local entries of the demo: only one of this machine's announcements is listed.
    const bool local = isOwnAddressText (address, pass.ownAddresses) && connection->isDemoMode();
    // The first own address met is remembered; isEntryShown uses it to reject the machine's other
    // addresses.
    if (local && pass.localAddress.isEmpty())
        pass.localAddress = address;

    // 2. Visibility.
    if (! isEntryShown (pass, entry, local))
        return;

    // 3. Group.
    const bool groupStart = startsGroup (entry, m, M, pass);
    // Must follow startsGroup, which compares against these values. Hidden entries have already
    // returned, so one lying between two mixes of a device does not split their group.
    pass.previousName = deviceName;
    pass.previousType = number (entry, K::deviceType);
    // Also keeps addFixedRows from offering the demo row next to a listed local entry.
    if (local)
        pass.localRowShown = true;

    // 4. Row.
    auto& row = takeRow (pass);
    row.setComponentID (rowId);
    row.getProperties().set (T::groupStartProperty, groupStart);

    // 5. Icons.
    auto icon = text (entry, K::serial).startsWith ("ZQ") ? juce::String (T::sensorIcon) : text (entry, "Icon");

    // 6. Texts by mode.
    juce::String name, line1, line2;
    const int inputs = number (entry, "NumberOfInputs");

    if (m == 30)
    {
        // Parsed addresses are compared here: an entry on the target or a secondary address, but
        // not on the target itself, is marked as cascaded.
        const auto entryAddress = addressOf (entry);
        const bool cascade = connection->isTargetOrSecondaryAddress (entryAddress)
                          && entryAddress != connection->getTargetAddress();
        name = deviceName + (cascade ? T::cascadeSuffix : " ");
        line1 = serial + " | " + address;
        // Outside 1 to 128 inputs the second line stays empty.
        if (inputs >= 1 && inputs <= 128)
            line2 = juce::String (inputs) + T::inputsText + text (entry, "NumberOfOutputs") + T::mixesText;
        // Replaces the entry's own icon by one named after the first two characters of the serial
        // number.
        icon = T::modelIconPrefix + serial.substring (0, 2);
    }
    else if (m == 10 || m == 15 || m == 20)
    {
        name = T::mixPrefix + text (entry, K::output) + " | " + text (entry, K::name);
        line1 = deviceName;
    }
    else if (groupStart && typeName == T::sensorTypeName)
    {
        // An assigned sensor reads like "Head (Anna @ 4) (ErrorID 0)"; with no connected user the
        // middle part becomes "(Assign user!)".
        const auto assigned = text (entry, "ConnectedUser");
        name = text (entry, K::name)
             + (assigned.isNotEmpty() ? " (" + assigned + " @ " + text (entry, "ConnectedZG") + ")"
                                      : juce::String (T::assignUserText))
             + T::errorIdPrefix + text (entry, "QuaselStatus") + ")";
        line1 = (deviceName.isNotEmpty() ? deviceName + " | " : juce::String()) + serial + " | " + address;
        line2 = typeName + " " + text (entry, K::version);
    }
    else if (groupStart)
    {
        name = makeMixText (entry);
        // A device whose name equals its serial number shows the number only once.
        line1 = (deviceName != serial ? deviceName + " | " : juce::String()) + serial + " | " + address;
        line2 = typeName + " " + text (entry, K::version);
    }
    else
    {
        // Further mixes of a group fill the second line only; the device texts stand on the
        // group's first row.
        line2 = makeMixText (entry);
    }

    // Both drawables belong to this method and are deleted when it returns; setContent is handed
    // plain pointers.
    auto off = iconCopy (icon);
    auto on = iconCopy (icon + "_on");
    if (row.setContent (name, line1, line2, off.get(), on.get()))
        pass.changed = true;

    // 7. Selection.
    const bool onTargetAddress = connection->getTargetAddress().toString().equalsIgnoreCase (address);
    // In mode 30 a row stands for the whole device, so the address is enough; in other modes the
    // output has to match as well.
    bool selected = m == 30 ? onTargetAddress
                            : onTargetAddress && number (entry, K::output) == connection->getSelectedOutput();
    // The connection may target the loopback address while the entry carries a network address of
    // this machine, a match the text comparison above misses.
    if (m == 40 && ! isConnectedToLocalOfflineEditor() && connection->getTargetAddress() == juce::IPAddress::local()
        && isOwnAddressText (address, pass.ownAddresses))
        selected = true;

    // 8. Colours.
    const bool onTarget = connection->isKnownUserOnTargetOrSecondary (entry);
    const bool onUnit = connection->isKnownUserOnConnectedUnit (entry);
    const bool suffixed = deviceName.endsWith (T::suffixedEnd);

    // An IP error in the device name takes precedence over the target colours below.
    if (deviceName.contains (T::ipErrorText))
    {
        row.setColour (InfoImageButton::textOffColourId, getButtonTextOffColour());
        row.setColour (juce::TextButton::buttonColourId, getErrorColour());
    }
    else
    {
        // Grey marks a row that is on the target or a secondary address but not on the connected
        // unit, or whose device name ends in the special suffix.
        if ((onTarget && ! onUnit) || suffixed)
            row.setColour (InfoImageButton::textOffColourId, juce::Colour (0xff555555));
        else if (m == 30 || m == 40)
            row.setColour (InfoImageButton::textOffColourId, onTarget ? getConnectButtonCascadeTextColour()
                                                                      : getConnectButtonTextNormalColour());

        row.setColour (juce::TextButton::buttonColourId, onTarget && suffixed ? getButtonOffBackgroundColour()
                                                         : onTarget           ? getConnectButtonCascadeColour()
                                                                              : getBackgroundColour());
    }

    // 9. Error badge.
    row.getErrorButton().setCodes (groupStart && M >= 30 ? makeBadgeCodes (entry) : juce::Array<int>());

    // 10. Properties and selection.
    row.addAllPropertiesFrom (entry);

    // Set only on a difference and without notification, so a refresh is not taken for a click on
    // the row.
    if (row.getToggleState() != selected)
    {
        row.setToggleState (selected, juce::dontSendNotification);
        if (selected)
            startTimer (layoutTimer, 200);
    }

    // 11. Enabled.
    if (lockToMixShown && M < 30 && connection->isConnected())
        row.setEnabled (false);
    else if (pass.locked)
        row.setEnabled (onUnit);
    else
        row.setEnabled (true);

    // 12. New rows join the list.
    adoptRow (row, deviceRadioGroup, true);

    // 13. Placement.
    if (groupStart)
    {
        // A group row takes the full list width and a full step down.
        pass.y += rowHeight + groupGap;
        row.setBounds (0, pass.y, listWidth, rowHeight);
    }
    else
    {
        // A further mix moves down by only a third of the height and is indented by the same
        // amount, so it overlaps the row before it: at a rowHeight of 60 it sits 20 lower and 20
        // further right.
        pass.y += rowHeight / 3;
        row.setBounds (rowHeight / 3, pass.y, (listWidth - getSpacing()) / 2 - rowHeight / 3, rowHeight);
    }
}

InfoImageButton& ConnectScreen::takeRow (RowPass& pass)
{
    if (pass.used >= rows.size())
        rows.add (new InfoImageButton ({}, sender.get()));

    return *rows[pass.used++];
}

void ConnectScreen::adoptRow (InfoImageButton& row, int radioGroup, bool asDeviceRow)
{
    // Set on each pass, because a slot can hold a device row in one refresh and a fixed row of
    // another radio group in the next.
    row.setRadioGroupId (radioGroup, juce::dontSendNotification);

    // Being a child of listContent marks a row as already wired, so the steps below run once per
    // button.
    if (row.getParentComponent() == &listContent)
        return;

    row.addListener (this);
    // The second argument includes mouse events of the row's child components.
    if (asDeviceRow)
        row.addMouseListener (this, true);

    row.setClickingTogglesState (true);
    listContent.addAndMakeVisible (row);
}

//==============================================================================
void ConnectScreen::addFixedRows (RowPass& pass)
{
    // Appends the fixed rows from a table whose conditions are evaluated anew on each refresh; a
    // row that is not shown takes neither a slot nor space.
    auto* connection = sender.get();

    struct Fixed
    {
        bool shown;
        // deviceName may be null only where withMixKeys is false, since it is read nowhere else.
        const char *name, *line1, *line2, *icon, *deviceName;
        bool withMixKeys;
        int radioGroup;
        juce::Colour button;
        const char* tip;
        bool toggled;
    };

    const Fixed fixed[] = {
        { ! isConnectedToLocalOfflineEditor() && canShowDemoEntry() && ! pass.localRowShown, T::demoName, T::demoLine1,
          T::pressToStart, T::demoIcon, T::demoDeviceName, true, deviceRadioGroup, juce::Colour (0xffffa500), T::demoTip,
          connection->isDemoMode() },
        { canShowOfflineEditorEntry() && ! isOfflineEditorActive(), T::offlineName, T::offlineLine1, T::pressToStart,
          T::offlineEditorIcon, T::offlineDeviceName, true, localRadioGroup, getOfflineEditorColour(), T::offlineTip,
          false },
        { ! connection->isConnected(), T::wizardName, T::wizardLine1, T::wizardLine2, T::wizardIcon, nullptr, false,
          localRadioGroup, getErrorColour(), T::wizardTip, false },
    };

    for (auto& f : fixed)
    {
        if (! f.shown)
            continue;

        auto& row = takeRow (pass);
        row.setComponentID (rowId);
        row.getProperties().set (T::groupStartProperty, true);

        auto off = iconCopy (f.icon);
        // Drops the "_svg" ending before adding "_on": "vorna_wizard_svg" becomes
        // "vorna_wizard_on", and "inst_demo" becomes "inst_demo_on".
        auto on = iconCopy (juce::String (f.icon).replace ("_svg", "") + "_on");
        if (row.setContent (f.name, f.line1, f.line2, off.get(), on.get()))
            pass.changed = true;

        // Removes a badge the slot may still carry from a device row.
        row.getErrorButton().setCodes ({});

        // A fixed row has its own properties only: a slot that a device row used before
        // must not lend it that device's name, type or version.
        row.clear();

        // Gives the row the keys of a mix entry, with output 1; the wizard row goes without them.
        if (f.withMixKeys)
        {
            row.setValue (K::name, T::fixedMixName);
            row.setValue ("Icon", T::fixedIcon);
            row.setValue (K::output, 1);
            row.setValue (K::deviceName, f.deviceName);
        }

        row.setValue (K::address, T::localAddress);
        row.setValue (K::port, getEnginePort());
        row.setValue (K::version, appVersionText);

        row.setColour (juce::TextButton::buttonColourId, f.button);
        row.setColour (InfoImageButton::textOffColourId, getButtonTextOffColour());
        OscGUIElement::setHelpTooltip (row, f.tip, {}, 0.0f);

        if (row.getToggleState() != f.toggled)
            row.setToggleState (f.toggled, juce::dontSendNotification);

        row.setEnabled (! pass.locked);
        adoptRow (row, f.radioGroup, false);

        pass.y += rowHeight + groupGap;
        // Fixed rows use half the list width but a full group step in height.
        row.setBounds (0, pass.y, (listWidth - getSpacing()) / 2, rowHeight);
    }
}

//==============================================================================
void ConnectScreen::updateRightPane (bool force)
{
    // Sets which panel is visible first, then its content. The two panels exclude each other by
    // device type, and without a connection both are hidden.
    auto* connection = sender.get();
    const int m = juce::jmin (connection->getTechnicianMode(), 40);
    const int type = connection->getDeviceType();
    const bool connected = connection->isConnected();

    userSettings->updateFromState (force);
    userSettings->setVisible (m >= 20 && type != K::sensorDeviceType && connected);
    sensorStatus->setVisible (m >= 30 && type == K::sensorDeviceType && connected);

    // Without a status document the panels keep their last status, though their visibility has
    // been updated.
    auto* tree = getStatusXml();
    if (tree == nullptr)
        return;

    if (auto* sensor = tree->getChildByName ("VORNAquaselStat"))
    {
        // The sensor's index moves with the bound mix's head orientation, so that a new
        // orientation flashes the indicator even when the sensor's own index stays.
        double w = 1.0;
        // Without a user or with tracking off, w stays 1.0 and adds the same amount each time.
        if (auto* user = getUser())
            if (user->getUseTracking())
                w = user->getTrackerOrientation().w;

        // Summed in 64 bits and then limited to the int range, as the attribute is an int: index 5
        // with w = 0.5 gives 500005.
        const auto index = (juce::int64) sensor->getIntAttribute ("ReceivedIndex", 0) + (juce::int64) (w * 1000000.0);
        sensor->setAttribute ("ReceivedIndex", (int) juce::jlimit<juce::int64> (INT_MIN, INT_MAX, index));

        sensorStatus->setStatusText (sensor->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    }

    // Passes on the same tree, including the index changed above.
    userSettings->setStatusXml (tree);
}
