// Writes inputs for the window dispatcher's fuzz target: real datagrams of a processor, a
// console and the window's own traffic through the receive server, and the same messages
// through the other ways in, in the target's format (way byte, sender byte, then the
// datagram or an address choice with typed arguments).

#include "messaging/OscPacket.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace
{
    using Input = std::vector<uint8_t>;

    Input datagram (uint8_t sender, const oscpkt::Message& message)
    {
        Input in { 3, sender };
        const auto bytes = message.serialise();
        in.insert (in.end(), bytes.begin(), bytes.end());
        return in;
    }

    Input structured (uint8_t way, uint8_t sender, uint8_t address, std::initializer_list<uint8_t> args)
    {
        Input in { way, sender, address };
        in.insert (in.end(), args.begin(), args.end());
        return in;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
        return 1;

    std::vector<Input> seeds;

    oscpkt::Message userInfo ("/VORNAapp/control/UserInfo");
    userInfo.pushStr ("Mix 1").pushStr ("inst_vocal").pushInt32 (1).pushBool (false).pushStr ("VG3000-0001")
            .pushStr ("127.0.0.2").pushInt32 (9110).pushStr ("VORNA:gorvel").pushStr ("5.6.12").pushInt32 (0)
            .pushStr ("gorv");
    seeds.push_back (datagram (7, userInfo));

    oscpkt::Message input ("/dev/input/x");
    input.pushInt32 (5);
    seeds.push_back (datagram (5, input));

    oscpkt::Message console ("/ZX/console");
    console.pushStr ("SD12").pushInt32 (1);
    seeds.push_back (datagram (6, console));

    oscpkt::Message screen ("/Vq/screen/FADERS1");
    seeds.push_back (datagram (3, screen));

    oscpkt::Message ping ("/Vq/Ping");
    ping.pushInt32 (4242);
    seeds.push_back (datagram (7, ping));

    seeds.push_back (structured (0x10, 0, 16, { 3, 4, 'a', 'b', 'c', 'd' }));     // repaired, with a remote
    seeds.push_back (structured (0x11, 2, 19, { 3, 4, 'f', 'i', 'l', 'e' }));     // a template from REMOTE
    seeds.push_back (structured (0x31, 6, 9, { 0, 0, 0, 0, 2 }));                 // remote control, relayed
    seeds.push_back (structured (0x52, 6, 7, { 2, 1 }));                          // console queue, then dismissed
    seeds.push_back (structured (0x01, 3, 17, { 3, 2, 'P', 'W', 3, 1, 'x' }));    // a link's property set
    seeds.push_back (structured (0x00, 7, 37, { 0, 0, 0, 0, 0, 1 }));             // the processor asks for a password

    for (size_t i = 0; i < seeds.size(); ++i)
    {
        std::ofstream out (std::string (argv[1]) + "/seed" + std::to_string (i), std::ios::binary);
        out.write (reinterpret_cast<const char*> (seeds[i].data()), (std::streamsize) seeds[i].size());
    }

    return 0;
}
