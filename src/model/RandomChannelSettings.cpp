/*
 * Fills a channel list with random but valid settings, for tests.
 */
#include "RandomChannelSettings.h"

void randomiseChannelSettings (RscUsersChannelSettingsList& channels, juce::Random& random)
{
    for (int c = 0; c < channels.size(); ++c)
    {
        auto* channel = channels.getChannel (c);
        if (channel == nullptr)
            continue;

        channel->setMuteFlag (random.nextBool());
        channel->setSoloFlag (random.nextBool());
        channel->setChannelGain (random.nextFloat());
        // Each coordinate lies from -1 up to but not including 1; the height z is kept.
        channel->setPositionFromXY (random.nextFloat() * 2.0f - 1.0f, random.nextFloat() * 2.0f - 1.0f,
                                    channel->getLocation().z);
        channel->sanitiseLocation();
        // nextInt (3) gives 0 to 2, so the mode is 1, 2 or 3.
        channel->setChannelMode (1 + random.nextInt (3));
        channel->setChanged (true);
    }
}
