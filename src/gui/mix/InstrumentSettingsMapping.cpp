// The REMOTE column of a channel row: which console channel feeds this input, the menu
// that maps one, RIPPLE DOWN, CLEAR DOWN and REFRESH, and the stereo-mismatch warning on
// the LINK button.

#include "InstrumentSettings.h"

#include "gui/toolkit/ColourTheme.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"
#include "model/RscUsersChannelSettingsList.h"
#include "remote/RscOSCRemoteDevice.h"

// Static, so the rows share it: entry n - 1 holds the text of console channel n.
juce::StringArray InstrumentSettings::consoleChannelTexts;
// The checksum the shared texts were made from. REFRESH sets it back to 0 so that the next
// comparison finds a difference and the texts are made anew.
int InstrumentSettings::lastConsoleChecksum = 0;

namespace
{
    // Numbers from here up are shown as groups: 385 reads "G1" and 386 reads "G2".
    constexpr int firstConsoleGroup = 385;
    constexpr int shortMenuChannels = 128;
    // The 128 plain numbers plus "-", RIPPLE DOWN and CLEAR DOWN. getNumItems does not count
    // separators, so this total tells whether a box already holds the short menu.
    constexpr int shortMenuItems = 131;
    constexpr int technicianUserMode = 40;
    constexpr int unmapAllUserMode = 90;
    // comboBoxChanged tests these ids as literal numbers, so a change here has to be made there
    // too. They must stay out of the range from 1 to the unmapped value, which is read as a
    // console channel.
    constexpr int idRipple = 1000, idClear = 1001, idRefresh = 1002, idRippleAll = 1004, idEnableMapped = 1005;

    // The LINK button carries one of these as its component id, which records the icons it
    // currently shows.
    const char* const errorOn = "ErrorON";
    const char* const errorOff = "ErrorOFF";

    // An input-map entry as the menu reads it: 0 or less, or beyond the console, is none.
    int normalised (int consoleChannel)
    {
        // Callers can then tell a mapped input by one comparison with lastConsoleChannel, because
        // the unmapped value lies above it.
        return consoleChannel >= 1 && consoleChannel <= InstrumentSettings::lastConsoleChannel ? consoleChannel
                                                                           : (int) RscOSCRemoteDevice::unmapped;
    }

    // The spaces are part of the label: refreshMappingWarning searches the box text for exactly
    // these strings. An unknown format gives no label and therefore no warning.
    juce::String formatLabel (const juce::String& stereo)
    {
        if (stereo == "0")
            return " [?] ";
        if (stereo == "1")
            return " Mo ";
        if (stereo == "2")
            return " St ";
        return {};
    }
}

// The guard gives up after a timeout, so a false result has to stop the caller from reading the
// remote list.
bool InstrumentSettings::isRemoteListEntered (const ReadLockTryGuard& guard)
{
    if (! guard.isEntered())
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
    return guard.isEntered();
}

// Matches on the device address; without a sender no remote belongs to this unit.
bool InstrumentSettings::isRemoteOfThisUnit (const RscOSCRemoteDevice& remote) const
{
    auto* connection = getSender();
    return connection != nullptr && remote.getDeviceAddress() == connection->getTargetAddress();
}

bool InstrumentSettings::isNotLiteTemplate()
{
    return ! getOscTemplate().contains ("lite");
}

// Called with the remote list's lock held.
juce::String InstrumentSettings::getConsoleChannelText (int n)
{
    if (n == RscOSCRemoteDevice::unmapped)
        return "-";

    // Remotes that share this unit's address append their parts one after another. Mapping mode 2
    // drops the names but keeps the format labels.
    juce::String suffix;
    const bool withNames = getDigiMappingMode() != 2;
    for (int i = 0; i < RemoteDeviceList::size(); ++i)
        if (auto* remote = getRemoteDevice (i); remote != nullptr && isRemoteOfThisUnit (*remote))
        {
            // A channel without a name adds nothing, not even its format. With the name "Kick" and
            // the format "2", channel 12 becomes "12 St  | Kick".
            const auto name = remote->getInputName (n);
            if (name.isEmpty())
                continue;
            suffix << formatLabel (remote->getInputStereo (n));
            if (withNames)
                suffix << " | " << name;
        }

    const auto number = n >= firstConsoleGroup ? "G" + juce::String (n - 384) : juce::String (n);
    return number + suffix;
}

// Called with the remote list's lock held, after the console texts were made for the remote.
const juce::PopupMenu& InstrumentSettings::getConsoleMenu (const RscOSCRemoteDevice& remote, bool mapped, bool shown)
{
    // Three variants are cached: 0 for an unmapped row, 1 for a mapped row that is off, 2 for a
    // mapped row that is on. A cached menu is returned without looking at the remote again, so it
    // lasts until refreshRemoteMapping resets it.
    auto& cached = consoleMenus->heads[mapped ? (shown ? 2 : 1) : 0];
    if (cached != nullptr)
        return *cached;

    cached = std::make_unique<juce::PopupMenu>();
    auto& menu = *cached;
    menu.addItem (RscOSCRemoteDevice::unmapped, "-");
    menu.addSeparator();
    // A ripple counts on from the row's own console channel, so an unmapped row has nothing to
    // offer here. The number of items added in this method must agree with the expected count in
    // refreshRemoteMapping.
    if (mapped)
    {
        menu.addItem (idRippleAll, "RIPPLE DOWN ALL");
        if (shown)
            menu.addItem (idRipple, "RIPPLE ONLY ON");
        menu.addItem (idEnableMapped, "Enable Mapped Channels");
    }
    menu.addItem (idClear, "CLEAR DOWN");
    menu.addItem (idRefresh, "REFRESH");
    menu.addSeparator();

    // A console channel that a local input already takes is greyed. The items go into the
    // menu with their state: enabling each afterwards searches the menu.
    std::vector<bool> taken ((size_t) InstrumentSettings::lastConsoleChannel + 1, false);
    // The map runs from local input to console channel. The range test on the second value also
    // keeps the index inside the vector.
    for (auto& entry : remote.getInputMap())
        if (entry.first >= 1 && entry.first <= InstrumentSettings::lastConsoleChannel && entry.second >= 1
            && entry.second <= InstrumentSettings::lastConsoleChannel)
            taken[(size_t) entry.second] = true;
    // The range test comes first so that a text beyond the console never indexes the vector.
    for (int n = 1; n <= consoleChannelTexts.size(); ++n)
        if (consoleChannelTexts[n - 1].isNotEmpty())
            menu.addItem (n, consoleChannelTexts[n - 1], n > InstrumentSettings::lastConsoleChannel || ! taken[(size_t) n], false);

    return menu;
}

void InstrumentSettings::createRemoteMappingBox()
{
    // The old box leaves its parent before the assignment below destroys it.
    if (remoteMappingBox != nullptr)
        removeChildComponent (remoteMappingBox.get());

    remoteMappingBox = std::make_unique<juce::ComboBox> ("new combo box");
    addAndMakeVisible (*remoteMappingBox);
    remoteMappingBox->setEditableText (false);
    remoteMappingBox->setJustificationType (juce::Justification::centred);
    remoteMappingBox->setTextWhenNothingSelected ("-");
    remoteMappingBox->setTextWhenNoChoicesAvailable (TRANS ("(no choices)"));
    remoteMappingBox->addListener (this);
    // A provisional menu of four items. Its count differs from that of the short menu, so
    // refreshRemoteMapping replaces it there.
    remoteMappingBox->addItem ("-", RscOSCRemoteDevice::unmapped);
    remoteMappingBox->addSeparator();
    remoteMappingBox->addItem ("RIPPLE DOWN", idRipple);
    remoteMappingBox->addItem ("CLEAR DOWN", idClear);
    remoteMappingBox->addItem ("REFRESH", idRefresh);
    remoteMappingBox->addSeparator();
}

// Brings the button text, the menu and the selection in line with the remote's input map. One path
// uses a short menu of bare numbers and the first remote; the other uses the console's names and
// the remotes at this unit's address.
void InstrumentSettings::refreshRemoteMapping()
{
    auto* channel = getChannelSettings();
    auto* connection = getSender();
    if (RemoteDeviceList::size() == 0 || ! isVisible() || channel == nullptr || connection == nullptr || isGroupRow())
        return;

    const int input = channel->getInputChannel();

    if (connection->getTechnicianMode() <= technicianUserMode && ! isTechnicianModeRefreshed (false))
    {
        // The count stands in for a comparison of contents, which avoids adding 128 items again on
        // every refresh.
        if (remoteMappingBox != nullptr && remoteMappingBox->getNumItems() != shortMenuItems)
        {
            remoteMappingBox->clear (juce::sendNotificationAsync);
            remoteMappingBox->addItem ("-", RscOSCRemoteDevice::unmapped);
            remoteMappingBox->addSeparator();
            remoteMappingBox->addItem ("RIPPLE DOWN", idRipple);
            remoteMappingBox->addItem ("CLEAR DOWN", idClear);
            remoteMappingBox->addSeparator();
            for (int n = 1; n <= shortMenuChannels; ++n)
                remoteMappingBox->addItem (juce::String (n), n);
        }

        int m = RscOSCRemoteDevice::unmapped;
        {
            // Held just for reading the mapping and making the button text, both of which need the
            // remote list.
            const ReadLockTryGuard guard (RemoteDeviceList::getLock(), remoteListLockTimeoutMs);
            if (! isRemoteListEntered (guard))
                return;
            if (auto* first = getRemoteDevice (0))
                m = normalised (first->getInputMapping (input));
            remoteButton->setButtonText (getConsoleChannelText (m));
        }

        // Sent without notification, or showing the stored mapping would come back through
        // comboBoxChanged as a user's choice.
        if (remoteMappingBox != nullptr && remoteMappingBox->getSelectedId() != m)
            remoteMappingBox->setSelectedId (m, juce::dontSendNotification);
        refreshMappingWarning();
        return;
    }

    // Held to the end of the method, because the texts and the menu below are both made from the
    // remotes.
    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), remoteListLockTimeoutMs);
    if (! isRemoteListEntered (guard))
        return;

    for (int r = 0; r < RemoteDeviceList::size(); ++r)
    {
        auto* remote = getRemoteDevice (r);
        if (remote == nullptr || ! isRemoteOfThisUnit (*remote))
            continue;

        const int m = normalised (remote->getInputMapping (input));
        remoteButton->setButtonText (getConsoleChannelText (m));
        // The box may be absent, as updateFromState drops it; the button text is then all there is
        // to update.
        if (remoteMappingBox == nullptr)
            continue;

        const int checksum = remote->getStateChecksum();
        // One row with a box rewrites the shared texts after a change on the console; the rows
        // after it find the checksum equal and skip this.
        if (checksum != lastConsoleChecksum)
        {
            lastConsoleChecksum = checksum;
            // The cached menus contain the old texts, so they have to go together with them.
            for (auto& menu : consoleMenus->heads)
                menu.reset();
            for (int n = 1; n <= InstrumentSettings::lastConsoleChannel; ++n)
            {
                const auto text = getConsoleChannelText (n);
                if (consoleChannelTexts.size() < n)
                    consoleChannelTexts.add (text);
                else
                    consoleChannelTexts.set (n - 1, text);
            }
        }

        const bool mapped = m <= InstrumentSettings::lastConsoleChannel;
        const bool shown = mapped && channel->isVisible();
        // The fixed 3 are "-", CLEAR DOWN and REFRESH; a mapped row adds RIPPLE DOWN ALL and
        // Enable Mapped Channels, and a row that is on adds RIPPLE ONLY ON. A mapped row that is
        // on thus expects 6 more than there are texts.
        const int expected = consoleChannelTexts.size() + 2 * (mapped ? 1 : 0) + (shown ? 1 : 0) + 3;
        auto& box = *remoteMappingBox;

        // mappingChecksum is this row's own note of the texts its menu was filled from. The count
        // catches the other reason to refill: the row became mapped or unmapped, or was switched
        // on or off.
        if (mappingChecksum != lastConsoleChecksum || box.getNumItems() < 3 || box.getNumItems() != expected)
        {
            box.clear (juce::sendNotificationAsync);
            *box.getRootMenu() = getConsoleMenu (*remote, mapped, shown);
            mappingChecksum = lastConsoleChecksum;
        }

        if (box.getSelectedId() != m)
            box.setSelectedId (m, juce::dontSendNotification);
    }

    refreshMappingWarning();
}

void InstrumentSettings::refreshMappingWarning()
{
    auto* channel = getChannelSettings();
    if (remoteMappingBox == nullptr || channel == nullptr)
        return;

    // The verdict comes from the text in the box, so it has to be selected first. The short menu
    // holds bare numbers and never raises the warning.
    const auto t = remoteMappingBox->getText();
    const bool linked = channel->isLinked();
    const bool warn = (t.contains (" St ") && ! linked) || (t.contains (" Mo ") && linked) || t.contains (" [?] ");
    const juce::String id = warn ? errorOn : errorOff;
    // Leaves early when the state is unchanged, which spares copying and recolouring the icons on
    // each refresh.
    if (linkButton->getComponentID() == id)
        return;

    linkButton->setComponentID (id);
    // Copies are recoloured so that the drawables behind getSvgIcon keep their white. The button
    // takes its own copies in setImages, so these may go at the end of the method.
    auto off = getSvgIcon ("vorna_icon_unlink_svg", true)->createCopy();
    auto on = getSvgIcon ("vorna_icon_link_svg", true)->createCopy();
    if (warn)
    {
        off->replaceColour (juce::Colours::white, getErrorColour());
        on->replaceColour (juce::Colours::white, getErrorColour());
    }
    linkButton->setImages (off.get(), nullptr, nullptr, nullptr, on.get());
}

//==============================================================================
void InstrumentSettings::selectConsoleChannel (int choice)
{
    auto* channel = getChannelSettings();
    auto* user = getUser();
    auto* connection = getSender();
    if (channel == nullptr || user == nullptr || connection == nullptr)
        return;

    const int input = channel->getInputChannel();
    const int mix = getMixNumber();
    const bool notLite = isNotLiteTemplate();
    auto& channels = user->getChannelSettingsList();
    auto* partner = getPartner();
    const bool everyRemote = connection->getTechnicianMode() <= technicianUserMode;

    // Covers the name lookup as well as the mapping, since both read the remotes.
    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), remoteListLockTimeoutMs);
    if (! isRemoteListEntered (guard))
        return;

    // The name is settled before the mapping loop, because the unmapping branch has to see whether
    // the input was mapped until now.
    if (getDigiSyncMaster() == 2)
    {
        if (auto* first = getRemoteDevice (0))
        {
            if (choice <= InstrumentSettings::lastConsoleChannel)
            {
                const auto name = first->getInputName (choice);
                if (name.isNotEmpty())
                {
                    {
                        // If the channel cannot be held in time, the whole choice is dropped,
                        // mapping included. The inner scope releases the hold before the message
                        // is sent.
                        const ChannelChangeHold hold (channel, ChannelChangeHold::screenWaitMs);
                        if (! hold.isEntered())
                            return;

                        channel->setChannelName (name);
                    }
                    sendToUnit (channel->makeNameMessage (mix, false));
                }
            }
            else if (first->getInputMapping (input) != RscOSCRemoteDevice::unmapped)
            {
                sendMessagesToUnit (channel->resetToDefault());
            }
            nameLabel->setText (channel->getChannelName (false), juce::dontSendNotification);
        }
    }

    for (int r = 0; r < RemoteDeviceList::size(); ++r)
    {
        auto* remote = getRemoteDevice (r);
        // A remote that already has this mapping is passed over: no message, no save, and its
        // partner entry stays as it is.
        if (remote == nullptr || ! (everyRemote || isRemoteOfThisUnit (*remote))
            || remote->getInputMapping (input) == choice)
            continue;

        remote->setInputMapping (input, choice, channels.size());
        sendToUnit (makeRemoteInputMessage (mix, input, choice, true, notLite));
        if (partner != nullptr)
        {
            // A linked pair is mapped through this row alone, so the other side gives up its
            // console channel.
            remote->setInputMapping (partner->getInputChannel(), RscOSCRemoteDevice::unmapped, channels.size());
            sendToUnit (makeRemoteInputMessage (mix, partner->getInputChannel(), RscOSCRemoteDevice::unmapped, true,
                                                notLite));
        }
        remote->save();
    }
}

// Numbers the channels from this row downwards. A start of 0 or less counts on from the row's
// present console channel; a positive start is written to each channel unchanged, which is how
// CLEAR DOWN passes the unmapped value.
void InstrumentSettings::rippleConsoleMapping (int start, bool includeHidden)
{
    auto* channel = getChannelSettings();
    auto* user = getUser();
    auto* connection = getSender();
    if (channel == nullptr || user == nullptr || connection == nullptr)
        return;

    auto& channels = user->getChannelSettingsList();
    const int count = channels.size();
    const int n = count + 64;
    const int mix = getMixNumber();
    const int mode = connection->getTechnicianMode();
    const bool everyRemote = mode <= technicianUserMode;
    const bool notLite = isNotLiteTemplate();
    const int own = channels.indexOfChannel (channel->getInputChannel());
    // Declared outside the loops because the inputs beyond the list carry on from where the
    // numbering stopped.
    int f = 1;
    bool started = false;

    {
        const ReadLockTryGuard guard (RemoteDeviceList::getLock(), remoteListLockTimeoutMs);
        if (! isRemoteListEntered (guard))
            return;

        for (int r = 0; r < RemoteDeviceList::size(); ++r)
        {
            auto* remote = getRemoteDevice (r);
            if (remote == nullptr || ! (everyRemote || isRemoteOfThisUnit (*remote)) || own < 0)
                continue;

            VornaLog::write (" " + juce::String::repeatedString ("#", 95));

            // Read again for each remote, so every one ripples from its own mapping of this row.
            f = normalised (remote->getInputMapping (channel->getInputChannel()));
            if (f > InstrumentSettings::lastConsoleChannel && start <= 0)
                continue;
            started = true;

            for (int i = own; i < count; ++i)
            {
                auto* c = channels.getChannel (i);
                if (c == nullptr)
                    continue;

                if (start > 0)
                    f = start;
                // Once the count reaches the unmapped value it stays there, and the remaining
                // channels become unmapped.
                f = juce::jmin (f, (int) RscOSCRemoteDevice::unmapped);
                const int cInput = c->getInputChannel();

                // The second side of a pair, or a hidden channel when those are left out, is
                // unmapped without using up a number. Starting at 5, a pair followed by a single
                // channel gets 5, unmapped, 6.
                if (! c->isPrimaryOfPair() || (! c->isVisible() && ! includeHidden))
                {
                    remote->setInputMapping (cInput, RscOSCRemoteDevice::unmapped, n);
                    sendToUnit (makeRemoteInputMessage (mix, cInput, RscOSCRemoteDevice::unmapped, true, notLite));
                    continue;
                }

                remote->setInputMapping (cInput, f, n);
                sendToUnit (makeRemoteInputMessage (mix, cInput, f, true, notLite));
                // A channel that ends up unmapped also loses the name it had and returns to its
                // default one.
                if (f >= RscOSCRemoteDevice::unmapped)
                {
                    {
                        const ChannelChangeHold hold (c, ChannelChangeHold::screenWaitMs);
                        if (hold.isEntered())
                            c->setChannelName (c->getDefaultChannelName());
                    }
                    sendToUnit (c->makeNameMessage (mix, false));
                }
                ++f;
            }
        }

        // The inputs beyond the list continue the numbering; only after a ripple that started.
        if (started && connection->hasRemoteConsoles())
            for (int i = count + 1; i <= count + 127; ++i)
            {
                if (start > 0)
                    f = start;
                f = juce::jmin (f, (int) RscOSCRemoteDevice::unmapped);
                // Unlike the loop above, this one writes to the remotes at any address and sends
                // no messages. The size passed, count + 128, lies above the highest input written,
                // count + 127.
                for (int r = 0; r < RemoteDeviceList::size(); ++r)
                    if (auto* remote = getRemoteDevice (r))
                        remote->setInputMapping (i, mode >= unmapAllUserMode ? (int) RscOSCRemoteDevice::unmapped : f,
                                                 count + 128);
                ++f;
            }

        for (int r = 0; r < RemoteDeviceList::size(); ++r)
            if (auto* remote = getRemoteDevice (r); remote != nullptr && (everyRemote || isRemoteOfThisUnit (*remote)))
                remote->setRemoteAux (0, 0, getNumberOfUsers());
        // Saved for every remote, since the inputs beyond the list may have changed on those of
        // other units too.
        for (int r = 0; r < RemoteDeviceList::size(); ++r)
            if (auto* remote = getRemoteDevice (r))
                remote->save();
    }

    // Runs after the lock's scope has ended, because the refresh takes the remote list's lock
    // itself.
    updateFromState (true);
    connection->notifyConnectionChange (ConnectionChangeKind::REMOTESETTINGSCHANGED);
}
