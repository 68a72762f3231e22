// Stereo link of a channel pair in one or all mixes, and making exactly the console-mapped
// input channels visible.

#include "InstrumentSettings.h"

#include "devices/VORNAdeviceConfig.h"
#include "messaging/ControlMessages.h"
#include "messaging/OscAddresses.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"
#include "model/RscUsersChannelSettingsList.h"
#include "remote/RscOSCRemoteDevice.h"

namespace
{
    // Units reporting this number or higher do the work after one short message; lower ones are
    // handled channel by channel in scribbleMappedChannelsOn.
    constexpr int scribbleByUnitFirmware = 50500;
    // Compared with "greater than": mode 41 can link in all mixes, mode 40 only in the current
    // one.
    constexpr int allMixesUserMode = 40;
    constexpr int firstConsoleChannel = 1;

    bool isConsoleChannel (int n) { return n >= firstConsoleChannel && n <= InstrumentSettings::lastConsoleChannel; }
}

// Links or unlinks a channel and its partner. The channel's link is stored and sent first, then
// the partner's side, after which the list is told and, when linking, the pair's full settings are
// sent. A group row, or a missing user or connection, leaves everything as it is.
void InstrumentSettings::setStereoLink (int input, bool link)
{
    auto* channel = getChannelSettings();
    auto* user = getUser();
    auto* connection = getSender();
    if (channel == nullptr || user == nullptr || connection == nullptr || isGroupRow())
        return;

    auto& channels = user->getChannelSettingsList();
    const int position = channels.indexOfChannel (input);
    // Refuses an unknown channel and the last one in the list, which has no following entry to
    // pair with.
    if (position < 0 || position >= channels.size() - 1)
        return;

    // The partner: the linked channel, or with firmware from 1.5 or 2.0 on the next one.
    const bool nextIsPartner = connection->getUnitVersionMajor() >= 2 || connection->getUnitVersionMinor() >= 5;
    RscUsersChannelSettings* partner = nullptr;
    // An existing link comes first, so unlinking reaches the real partner even if it is not the
    // next entry.
    if (channel->getLinkedStereoChannel() > 0)
        partner = channels.getChannelByNumber (channel->getLinkedStereoChannel());
    else if (nextIsPartner)
        partner = channels.getChannel (position + 1);

    // A partner can't be taken from another pair: if 4 is already linked to 5, linking 3 to 4 is
    // refused and the button goes back to off. A partner that already points at this channel
    // passes.
    if (link && partner != nullptr && partner->getLinkedStereoChannel() > 0
        && partner->getLinkedStereoChannel() != channel->getInputChannel())
    {
        linkButton->setToggleState (false, juce::dontSendNotification);
        return;
    }

    const int mix = getMixNumber();
    const bool offline = isStatusOfflineEditor();
    const int mode = connection->getTechnicianMode();
    // A count of 0 means that only the editor's own mix is told.
    const int mixes = mode > allMixesUserMode && getNumRemoteControlledDevices() >= 1
                        ? connection->getNumSelectableUsers ({}, 1000, true)
                        : 0;

    const auto sendStereo = [&] (const RscUsersChannelSettings& c)
    {
        if (mixes > 0)
            for (int m = 1; m <= mixes; ++m)
                sendToUnit (c.makeStereoLinkMessage (m, offline));
        else
            sendToUnit (c.makeStereoLinkMessage (mix, offline));
    };

    // Stored before sending, as the message is made from the channel. The partner number is -1
    // when unlinking or when no partner was found.
    channel->setLinkedStereoChannel (link, link && partner != nullptr ? partner->getInputChannel() : -1, &channels);
    sendStereo (*channel);

    if (partner != nullptr)
    {
        if (link)
            channel->copyStereoPartnerSettings (partner);

        auto config = connection->getDeviceConfig();
        // Above the device's limit the partner is switched off: with a limit of 32, a count of 33
        // does this and 32 does not. Its solo is cleared before it is hidden, but those messages
        // go out after the visibility.
        if (config != nullptr && channels.countListedChannels() > config->getMaxActiveChannels())
        {
            const bool soloed = partner->isSolo();
            RscUsersChannelSettings::MessageList soloOff;
            if (soloed)
                soloOff = partner->setSolo (false, mix);
            partner->setVisible (false);
            sendToUnit (partner->makeVisibilityMessage (mix));
            if (soloed)
                sendMessagesToUnit (soloOff);
        }

        partner->setLinkedStereoChannel (link, channel->getInputChannel(), &channels);
        sendStereo (*partner);

        if (auto* list = listComponent.getComponent())
        {
            list->postCommandMessage (3);
            list->postCommandMessage (1);
        }

        if (link && RemoteDeviceList::size() > 0)
        {
            // The list is shared, so it is read under its lock with a limited wait. If that fails,
            // only the remapping is skipped and the link itself stands.
            const ReadLockTryGuard guard (RemoteDeviceList::getLock(), remoteListLockTimeoutMs);
            if (isRemoteListEntered (guard))
            {
                const auto target = connection->getTargetAddress();
                const bool notLite = isNotLiteTemplate();
                for (int i = 0; i < RemoteDeviceList::size(); ++i)
                    if (auto* remote = getRemoteDevice (i); remote != nullptr && remote->getDeviceAddress() == target)
                    {
                        // The partner loses its own console input on each remote device that has
                        // the unit's address, and the unit is told the same.
                        remote->setInputMapping (partner->getInputChannel(), RscOSCRemoteDevice::unmapped,
                                                 channels.size() + 128);
                        sendToUnit (makeRemoteInputMessage (mix, partner->getInputChannel(),
                                                            RscOSCRemoteDevice::unmapped, true, notLite));
                    }
            }
        }

        wakeSendThread();

        if (link)
            sendChannelSettings (channel, partner, channelRow);
    }

    refreshInputBox();

    // The details view should show the first half of a pair: channel 6 linked to 5 steps back,
    // while 5 linked to 6 stays.
    if (link && isDetailsViewFlag && channel->getLinkedStereoChannel() > 0
        && channel->getLinkedStereoChannel() < channel->getInputChannel())
        handleButtonClick (prevButton.get());

    repaint();
}

//==============================================================================
void InstrumentSettings::scribbleMappedChannelsOn()
{
    auto* connection = getSender();
    if (connection == nullptr)
        return;

    if (connection->getDeviceFirmwareVersionNumber() >= scribbleByUnitFirmware)
    {
        sendToUnit (makeAddressMessage (OscAddresses::shortScribbleAllMappedChOn.getText()));
        return;
    }

    VornaLog::write ("CRITICAL: Using legacy scribble as JQZ is a little older: "
                     + connection->getDeviceFirmwareVersionString());

    auto* user = getUser();
    if (user == nullptr || RemoteDeviceList::size() == 0)
        return;

    // The first translator's maps, copied under the list's lock.
    std::map<int, int> inputs, outputs;
    const int mixes = connection->getNumSelectableUsers ({}, 1000, true);
    auto& channels = user->getChannelSettingsList();
    {
        // The lock's scope ends once the maps are filled, so it is not held while channels are
        // changed and messages sent.
        const ReadLockTryGuard guard (RemoteDeviceList::getLock(), remoteListLockTimeoutMs);
        if (! isRemoteListEntered (guard))
            return;

        auto* remote = getRemoteDevice (0);
        if (remote == nullptr)
            return;

        for (int i = 0; i < channels.size(); ++i)
            if (auto* c = channels.getChannel (i))
                inputs[c->getInputChannel()] = remote->getInputMapping (c->getInputChannel());
        for (int j = 1; j < mixes; ++j)
            outputs[j] = remote->getRemoteAux (j);
    }

    // A missing key and a number outside the console's range both count as not mapped.
    const auto mapped = [] (const std::map<int, int>& map, int key)
    {
        const auto found = map.find (key);
        return found != map.end() && isConsoleChannel (found->second);
    };

    auto config = connection->getDeviceConfig();
    // Without a device configuration the size of the list serves as the limit.
    const int maxActive = config != nullptr ? config->getMaxActiveChannels() : channels.size();

    // Unmapped channels are switched off in a pass of their own first, so the limit in the second
    // pass is checked after they have gone.
    for (int i = 0; i < channels.size(); ++i)
    {
        auto* c = channels.getChannel (i);
        if (c == nullptr || mapped (inputs, c->getInputChannel()))
            continue;

        // The channel is hidden only if at least one mix has a mapped output, and each such mix
        // gets its own messages.
        for (int j = 1; j < mixes; ++j)
            if (mapped (outputs, j))
            {
                c->setVisible (false);
                sendToUnit (c->makeModeMessage (j));
                sendToUnit (c->makeVisibilityMessage (j));
            }
    }

    for (int i = 0; i < channels.size(); ++i)
    {
        auto* c = channels.getChannel (i);
        if (c == nullptr || ! mapped (inputs, c->getInputChannel()))
            continue;

        for (int j = 1; j < mixes; ++j)
            if (mapped (outputs, j))
            {
                // Once the limit is reached a hidden channel stays hidden, but its current mode
                // and visibility are still sent to each mapped mix.
                if (channels.countListedChannels() < maxActive && ! c->isVisible())
                {
                    c->setVisible (true);
                    c->setChanged (true);
                }
                sendToUnit (c->makeModeMessage (j));
                sendToUnit (c->makeVisibilityMessage (j));
            }
    }
}
