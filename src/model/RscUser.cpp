#include "RscUser.h"

#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

RscUser::RscUser (const juce::String& name) : Name (name)
{
    channels.setOwner (this);
}

RscUser::~RscUser()
{
    masterReference.clear();
}

void RscUser::setOutputChannels (int left, int right)
{
    if (left == OutChannelLeft && right == OutChannelRight)
        return;

    OutChannelLeft = left;
    OutChannelRight = right;
    setChanged (true);
}

juce::String RscUser::getStereoType() const
{
    return SType.isEmpty() ? juce::String ("STEREO") : SType;
}

void RscUser::setStereoType (const juce::String& text)
{
    SType = text;
    setChanged (true);
}

bool RscUser::setSoloActive (bool flag)
{
    if (flag == soloActive)
        return false;

    setChanged (true);
    soloActive = flag;
    return true;
}

std::vector<oscpkt::Message> RscUser::clearAllSolo()
{
    std::vector<oscpkt::Message> messages;

    const ReadLockTryGuard guard (channels.getListLock(), 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return messages;
    }

    for (auto* channel : channels)
        if (channel->isSolo())
            messages.push_back (channel->clearSolo (getMixNumber()));

    return messages;
}
