// Feeds random messages of the client namespace through a client record's parser, as one
// connected peer would send them: nothing may crash, hang or touch freed memory.
//
// The input's first byte picks the address family, the next bytes a path from the tables
// below (or free text), and the rest become typed arguments.

#include "FuzzBytes.h"
#include "messaging/OscAddress.h"
#include "messaging/OscPacket.h"
#include "model/RscUserList.h"
#include "server/RscOSCDevice.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // makeAddress glues an entry straight onto the user, so each brings its own slash; the empty
    // one leaves the bare "/Vg/ui/1", and "/grp/" stops before any group number.
    const char* const userParameters[] = { "", "/gaindB", "/incGaindB", "/gain", "/mode", "/numberOfGroups",
                                           "/maxNumberOfGroups", "/outputFilter", "/hrtf", "/stereoType", "/remoteAux",
                                           "/numberOfInputs", "/name", "/hide", "/peakChGaindB", "/peakMasterGaindB",
                                           "/tempMute", "/ClearSolo", "/grp/1/swap", "/grp/2/inc", "/grp/1/dec",
                                           "/grp/3/set", "/grp/" };
    // No leading slash here, unlike userParameters: makeAddress puts one before the name.
    const char* const channelParameters[] = { "modeVisible", "hrtfStereoMix", "mode", "azi", "ele", "width", "tone",
                                              "strip", "remoteInput", "gaindB", "incGaindB", "gain", "mute", "solo",
                                              "hwChannelSwap", "grp", "index", "visible", "hide", "name", "icon",
                                              "color", "stereo", "inputFilter" };
    // Whole addresses, used exactly as written; the user drawn in makeAddress plays no part.
    const char* const longForms[] = {
        "/VORNAgorvel/quasel/Orientation", "/VORNAgorvel/quasel/IgnorePitchAndRoll", "/VORNAgorvel/user/MasterSlider",
        "/VORNAgorvel/user/ChannelFader", "/VORNAgorvel/user/ChannelPosition", "/VORNAgorvel/user/RawChannelPosition",
        "/VORNAgorvel/user/GroupLevelUp", "/VORNAgorvel/user/GroupLevelDown", "/VORNAgorvel/user/GroupSolo",
        "/VORNAgorvel/user/ClearSolo", "/VORNAgorvel/user/GroupMute", "/VORNAgorvel/user/wantsMeterUpdates",
        "/VORNAgorvel/user/ChannelSettingsXML", "/VORNAgorvel/user/UserXML",
        "/VORNAgorvel/user/DeviceWantsRelayedMessages", "/VORNAgorvel/user/ChannelMute",
        "/VORNAgorvel/user/ChannelSolo", "/VORNAgorvel/user/ChannelVisible", "/VORNAgorvel/user/ChannelFilter",
        "/VORNAgorvel/user/OutputFilter", "/VORNAgorvel/user/ChannelPhaseInvert",
        "/VORNAgorvel/user/OutputPhaseInvert", "/VORNAgorvel/user/ChannelStereoMode", "/VORNAgorvel/user/mode",
        "/VORNAgorvel/user/ChangeHRTF", "/VORNAgorvel/user/switchChannelOrder",
        "/VORNAgorvel/user/appendChannelToGroup", "/VORNAgorvel/user/updateChannelOrder",
        "/VORNAgorvel/user/changeHardwareChannel", "/VORNAgorvel/user/changeGroupID", "/VORNAgorvel/user/IconSelect",
        "/VORNAgorvel/user/GroupSettings", "/VORNAgorvel/user/LinkMonitorOutput", "/Vg/Q", "/Vg/x",
        "/Vg/scribbleAllMappedChOn", "/VORNAgorvel/control/ConnectRequest"
    };

    // A small engine model: two mixes of six channels, one with a stereo pair.
    struct Fixture
    {
        Fixture()
        {
            // Has to come first: the loop and the stereo link below look up mixes and channels
            // that depend on these counts.
            users.setChannelAndMixCount (6, 2);
            for (int i = 0; i < users.size(); ++i)
            {
                auto& list = users.getUser (i)->getChannelSettingsList();
                for (int c = 1; c <= 6; ++c)
                    if (auto* channel = list.getChannelByNumber (c))
                        channel->setChannelName ("Ch" + juce::String (c));
            }

            auto& first = users.getUser (0)->getChannelSettingsList();
            // Links channel 1 with channel 2 in the first mix only, so inputs can meet both linked
            // and single channels.
            first.getChannelByNumber (1)->setLinkedStereoChannel (true, 2, &first);

            // Replies would go to a port nobody listens on; sends are dropped as timed out.
            peer = std::make_unique<RscOSCDevice> (juce::IPAddress ("127.0.0.2"), 10499, "fz01", "vorna:app",
                                                   users.getUser (0));
            peer->setUserList (&users);
            peer->setTimeoutEnabled (true);
        }

        // Declared before peer because members are destroyed in reverse order: peer was given
        // pointers into this list and has to go first.
        RscUserList users;
        std::unique_ptr<RscOSCDevice> peer;
    };

    // Draws the kind, then the user, then what that kind needs. Reads past the end give 0, so an
    // empty input yields "/Vg/ui/1", while bytes 0, 0, 1 yield "/Vg/ui/1/gaindB".
    std::string makeAddress (FuzzBytes& in)
    {
        const uint8_t kind = in.next() % 5;
        const std::string users[] = { "1", "2", "3", "crnt", "0", "-1", "x" };
        // Drawn for every kind, even those that ignore it, so the later choices start at the same
        // input byte. "3" lies past the fixture's two mixes and "x" is no number.
        const std::string user = users[in.next() % 7];

        switch (kind)
        {
            case 0:  return "/Vg/ui/" + user + userParameters[in.next() % (int) std::size (userParameters)];
            // The channel runs from -1 to 7 while the fixture names 1 to 6, so both ends are
            // overshot.
            case 1:  return "/Vg/ui/" + user + "/ch/" + std::to_string ((int) (in.next() % 9) - 1) + "/"
                            + channelParameters[in.next() % (int) std::size (channelParameters)];
            case 2:  return longForms[in.next() % (int) std::size (longForms)];
            // At most 47 bytes of text, as the length is one byte modulo 48.
            case 3:  return "/Vg/ui/" + in.nextRawText (48);
            default: return "/" + in.nextRawText (48);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static std::unique_ptr<Fixture> fixture;
    // The input that builds a model leaves this at 0, the next 2000 count it up to 2000, and the
    // one after rebuilds: 2001 inputs per model.
    static int inputsSinceReset = 0;

    // A fresh model now and then, so that state built up by earlier inputs cannot grow without end.
    if (fixture == nullptr || ++inputsSinceReset > 2000)
    {
        fixture = std::make_unique<Fixture>();
        inputsSinceReset = 0;
    }

    FuzzBytes in (data, size);
    oscpkt::Message message (makeAddress (in));

    // Ends after twelve arguments or when the bytes run out; an argument cut short by the end is
    // filled up with zeros.
    for (int n = 0; n < 12 && ! in.empty(); ++n)
    {
        switch (in.next() % 7)
        {
            case 0: message.pushInt32 (in.nextInt()); break;
            // Copying the bits instead of converting lets in NaN, infinities and denormals: bytes
            // 7f 80 00 00 give +infinity.
            case 1: { const int32_t bits = in.nextInt(); float f; std::memcpy (&f, &bits, 4); message.pushFloat (f); break; }
            case 2: message.pushBool ((in.next() & 1) != 0); break;
            case 3: message.pushStr (in.nextRawText (48)); break;
            // Small values from -1 to 8, which a random 32-bit integer would hardly ever hit.
            case 4: message.pushInt32 ((int32_t) (in.next() % 10) - 1); break;
            case 5: message.pushFloat ((float) ((int) in.next() - 128)); break;
            default: message.pushDouble ((double) in.nextInt()); break;
        }
    }

    if (! message.isOk())
        return 0;

    std::vector<oscpkt::Message> pending;
    const OscAddress address (message.addressPattern());
    fixture->peer->handleMessage ("127.0.0.2", message, address, false, nullptr, &pending);
    // The peer lives on into the next input, so its timer is not left running in between.
    fixture->peer->stopTimer();
    return 0;
}
