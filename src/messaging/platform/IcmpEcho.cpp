/*
 * Finds out which IPv4 hosts answer an echo request. On Linux pingIpv4Hosts starts with all flags
 * false and hands them to one of two ways: a single EchoSocket that sends to a whole group and
 * then matches replies by source address, or, when no socket opens, one ping process per host. A
 * flag turns true only on an answer, so stopping early leaves the remaining hosts silent. On other
 * platforms the flags come back unchanged.
 */
#include "IcmpEcho.h"

#include "messaging/VornaLog.h"

#if JUCE_LINUX
 #include <arpa/inet.h>
 #include <netinet/in.h>
 #include <poll.h>
 #include <sys/socket.h>
 #include <unistd.h>
#endif

#include <cstring>
#include <map>

#if JUCE_LINUX
namespace IcmpEchoDetail
{
    constexpr int groupSize = 256;
    // The longest single poll or sleep, and so the time between two looks at shouldStop while
    // waiting.
    constexpr int pollSliceMs = 50;
    constexpr int parallelPings = 16;

    juce::uint32 toNumber (const juce::IPAddress& a)
    {
        return ((juce::uint32) a.address[0] << 24) | ((juce::uint32) a.address[1] << 16)
             | ((juce::uint32) a.address[2] << 8) | (juce::uint32) a.address[3];
    }

    // The inverted one's complement sum of the data, read as big-endian 16-bit words. The checksum
    // field inside the data must still be zero when this runs.
    juce::uint16 internetChecksum (const juce::uint8* data, size_t size)
    {
        juce::uint32 sum = 0;
        for (size_t i = 0; i + 1 < size; i += 2)
            sum += (juce::uint32) ((data[i] << 8) | data[i + 1]);
        // An odd last byte counts as the high half of a word whose low half is zero.
        if ((size & 1) != 0)
            sum += (juce::uint32) (data[size - 1] << 8);
        // Adds the carries back in until 16 bits remain: 0x1fffe becomes 0xfffe + 1 = 0xffff.
        while ((sum >> 16) != 0)
            sum = (sum & 0xffff) + (sum >> 16);
        return (juce::uint16) ~sum;
    }

    // Owns one ICMP descriptor and closes it at the end of its life, so pass it by reference: a
    // copy would close the same descriptor again. The raw flag decides how readReply finds the
    // ICMP message in what it receives.
    struct EchoSocket
    {
        EchoSocket()
        {
            // A datagram socket needs no privilege where the system allows it to the user's
            // group; a raw one needs the right to open raw sockets.
            fd = ::socket (AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
            if (fd < 0)
            {
                fd = ::socket (AF_INET, SOCK_RAW, IPPROTO_ICMP);
                raw = fd >= 0;
            }
        }

        ~EchoSocket()
        {
            if (fd >= 0)
                ::close (fd);
        }

        bool isOpen() const noexcept { return fd >= 0; }

        void sendRequest (juce::uint32 host, juce::uint16 identifier, juce::uint16 sequence) const
        {
            // Eight header bytes, then eight of payload. The checksum covers all of them, so it is
            // worked out last, after every other field is filled in.
            juce::uint8 packet[16] = {};
            packet[0] = 8; // echo request
            packet[4] = (juce::uint8) (identifier >> 8);
            packet[5] = (juce::uint8) identifier;
            packet[6] = (juce::uint8) (sequence >> 8);
            packet[7] = (juce::uint8) sequence;
            std::memcpy (packet + 8, "VORNAping", 8);
            const auto sum = internetChecksum (packet, sizeof (packet));
            packet[2] = (juce::uint8) (sum >> 8);
            packet[3] = (juce::uint8) sum;

            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl (host);
            ::sendto (fd, packet, sizeof (packet), 0, reinterpret_cast<const sockaddr*> (&to), sizeof (to));
        }

        // The source of one waiting echo reply (0 when what arrived is none of ours); false
        // when nothing is waiting.
        bool readReply (juce::uint16 identifier, juce::uint32& source) const
        {
            juce::uint8 buffer[1500];
            sockaddr_in from {};
            socklen_t fromSize = sizeof (from);
            // Does not block, because waitReadable does the waiting. With an empty queue the call
            // fails, which ends the caller's reading loop.
            const auto got = ::recvfrom (fd, buffer, sizeof (buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*> (&from),
                                         &fromSize);
            if (got <= 0)
                return false;

            source = 0;
            size_t offset = 0;
            if (raw)
            {
                // A raw socket hands over the IP header too, and sees every ICMP message of the
                // machine: the requests themselves on the loopback, other programs' replies.
                offset = (size_t) (buffer[0] & 0x0f) * 4;
                // The header length counts 32-bit words, so a first byte of 0x45 gives an offset
                // of 20. The eight bytes of the ICMP header must follow it.
                if ((size_t) got < offset + 8)
                    return true;
                const auto id = (juce::uint16) ((buffer[offset + 4] << 8) | buffer[offset + 5]);
                if (id != identifier)
                    return true;
            }
            else if (got < 8)
            {
                // Here the message starts at offset 0, without an IP header, and Linux has already
                // matched the identifier to this socket, so only the length is checked.
                return true;
            }

            if (buffer[offset] == 0) // echo reply
                source = ntohl (from.sin_addr.s_addr);
            return true;
        }

        bool waitReadable (int ms) const
        {
            pollfd p { fd, POLLIN, 0 };
            return ::poll (&p, 1, ms) > 0;
        }

        int fd = -1;
        bool raw = false;
    };

    // Takes the hosts group by group: sends to the whole group, then collects replies until all
    // have answered or the time is up. Returns false only when shouldStop ended the run; answered
    // keeps what was found until then.
    bool pingWithSocket (EchoSocket& echo, const juce::Array<juce::IPAddress>& hosts, int waitMs,
                         const std::function<bool()>& shouldStop, std::vector<bool>& answered)
    {
        const auto identifier = (juce::uint16) (juce::Random::getSystemRandom().nextInt (0xffff) ^ (int) ::getpid());

        for (int first = 0; first < hosts.size(); first += groupSize)
        {
            const int end = juce::jmin (hosts.size(), first + groupSize);
            // Maps an address to every index it has in this group, so one reply marks them all:
            // for hosts A, B, A the entry of A holds 0 and 2.
            std::map<juce::uint32, std::vector<int>> waiting;

            for (int i = first; i < end; ++i)
            {
                const auto host = toNumber (hosts.getReference (i));
                waiting[host].push_back (i);
                echo.sendRequest (host, identifier, (juce::uint16) i);
            }

            // The time starts after the group's last request has gone out, so each group gets the
            // full waitMs.
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, waitMs);
            while (! waiting.empty())
            {
                if (shouldStop && shouldStop())
                    return false;

                const auto now = juce::Time::getMillisecondCounter();
                // The signed difference stays right when the 32-bit counter wraps: a deadline of 5
                // and a now of 0xfffffffb leave 10 ms.
                if ((int) (deadline - now) <= 0)
                    break;

                if (! echo.waitReadable (juce::jmin (pollSliceMs, (int) (deadline - now))))
                    continue;

                juce::uint32 source = 0;
                // One wake-up can stand for several queued replies, so the queue is emptied before
                // polling again.
                while (echo.readReply (identifier, source))
                {
                    const auto found = waiting.find (source);
                    // A duplicate reply finds its host already erased and is passed over, like a
                    // late one from a host outside this group.
                    if (source == 0 || found == waiting.end())
                        continue;

                    for (int index : found->second)
                        answered[(size_t) index] = true;
                    waiting.erase (found);
                }
            }
        }

        return true;
    }

    // Looks only in these fixed places, not in PATH; a null File means that none of them has the
    // program.
    juce::File findPingProgram()
    {
        for (auto* path : { "/usr/bin/ping", "/bin/ping", "/usr/sbin/ping", "/sbin/ping" })
            if (juce::File (path).existsAsFile())
                return juce::File (path);
        return {};
    }

    // One program run per host, a few at a time; its exit code tells whether the host answered.
    void pingWithProgram (const juce::File& program, const juce::Array<juce::IPAddress>& hosts, int waitMs,
                          const std::function<bool()>& shouldStop, std::vector<bool>& answered)
    {
        // Whole seconds for ping's -W, rounded up and at least 1: 1500 ms gives 2, 0 ms gives 1.
        const auto seconds = juce::String (juce::jmax (1, (waitMs + 999) / 1000));

        for (int first = 0; first < hosts.size(); first += parallelPings)
        {
            const int end = juce::jmin (hosts.size(), first + parallelPings);
            juce::OwnedArray<juce::ChildProcess> runs;

            for (int i = first; i < end; ++i)
            {
                auto* run = runs.add (new juce::ChildProcess());
                // A process that did not start leaves a null entry instead of being removed, so
                // that runs[i - first] still belongs to host i.
                if (! run->start (juce::StringArray { program.getFullPathName(), "-n", "-q", "-c", "1", "-W", seconds,
                                                      hosts.getReference (i).toString() },
                                  0))
                    runs.set (runs.size() - 1, nullptr);
            }

            for (int i = first; i < end; ++i)
            {
                auto* run = runs[i - first];
                if (run == nullptr)
                    continue;

                // Allows 2 s beyond waitMs, as ping's own limit was rounded up to whole seconds.
                // The count starts afresh for each process, although the whole batch runs at the
                // same time.
                for (int waited = 0; run->isRunning() && waited < waitMs + 2000; waited += pollSliceMs)
                {
                    if (shouldStop && shouldStop())
                    {
                        for (auto* r : runs)
                            if (r != nullptr)
                                r->kill();
                        return;
                    }
                    juce::Thread::sleep (pollSliceMs);
                }

                // A process killed here leaves its host's flag false.
                if (run->isRunning())
                    run->kill();
                else
                    answered[(size_t) i] = run->getExitCode() == 0;
            }
        }
    }
}
#endif

std::vector<bool> VornaPlatform::pingIpv4Hosts (const juce::Array<juce::IPAddress>& hosts, int waitMs,
                                                const std::function<bool()>& shouldStop)
{
    std::vector<bool> answered ((size_t) hosts.size(), false);
    if (hosts.isEmpty())
        return answered;

   #if JUCE_LINUX
    using namespace IcmpEchoDetail;

    EchoSocket echo;
    if (echo.isOpen())
    {
        // Once a socket is open its result is final: the ping program is not tried, even if no
        // host answered.
        pingWithSocket (echo, hosts, waitMs, shouldStop, answered);
        return answered;
    }

    const auto program = findPingProgram();
    if (program != juce::File())
    {
        pingWithProgram (program, hosts, waitMs, shouldStop, answered);
        return answered;
    }

    VornaLog::write ("ERROR: No ping possible: neither an ICMP socket may be opened nor is a ping program installed.");
   #else
    juce::ignoreUnused (waitMs, shouldStop);
    VornaLog::write ("ERROR: No ping possible on this platform yet.");
   #endif
    return answered;
}
