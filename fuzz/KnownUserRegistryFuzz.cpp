// Feeds random announcements (property sets as a window's handler builds them) through a
// connection's known-device registry, mixed with its sorts, visibility queries, upkeep and
// connection changes: nothing may crash, hang, touch freed memory or grow past the bound.
//
// Each input is a sequence of operations; the first byte of each picks the operation and
// the next bytes its arguments. The connection sends nothing: its sends are dropped, and
// the broadcasts of a search find no broadcast address (run it in the loopback-only
// namespace, like the tests).

#include "client/KnownUserRecord.h"
#include "client/OscMsgSenderAdvanced.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/VornaTime.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

namespace
{
    namespace K = KnownUserRecord;

    const char* const keys[] = { K::name, K::deviceName, K::serial, K::address, K::output, K::port, K::deviceType,
                                 K::typeName, K::version, K::linkedOutput, K::errorCode, K::hiddenForModeAndBelow,
                                 K::lastResponse, "Icon", "WantsPassword", "MachineID", "NumberOfInputs" };
    const char* const texts[] = { "", "Stage", "stage", "Stage (A)", "Stage (B)", "Stage B", "Stage_)", "ZJEDITOR",
                                  "ZJEy", "ZJEDx", "ZQ000001", "VN00424242", "127.0.0.1", "127.0.0.2", "10.0.0.5",
                                  "169.254.3.4", "25.1.2.3", "0.0.0.0", "300.1.2.3", "255.255.255.255", "5.6.12", "4.9",
                                  "99999999999.9.9", "1.2.3.4.5", "10", "20000", "7fffffffffffffff", "2147483647",
                                  "-2147483648", "99999999999", "-1", "0", "1", "2", "100", "200", "4000", "6000",
                                  "VORNA:lostrepane", "VORNA:quasel", "20240101T120000.000Z", "not a time" };
    const char* const filters[] = { "", "*", "*Stage*", "*stage (?)*", "Stage", "*1*", "?", "*a*b*" };
    const int modes[] = { 0, 10, 15, 20, 30, 40, 45, 90, 1000, -1 };

    class Bytes
    {
    public:
        Bytes (const uint8_t* d, size_t s) : data (d), size (s) {}

        bool empty() const { return position >= size; }
        uint8_t next() { return position < size ? data[position++] : 0; }

        template <typename T, size_t N>
        const T& pick (const T (&table)[N]) { return table[next() % N]; }

        // A table text, or a short free text of printable characters.
        juce::String nextText()
        {
            if ((next() & 3) != 0)
                return pick (texts);

            const size_t length = next() % 24;
            std::string text;
            for (size_t i = 0; i < length && ! empty(); ++i)
                text += (char) (' ' + next() % 95);
            return juce::String (text);
        }

    private:
        const uint8_t* data;
        size_t size, position = 0;
    };

    // The registry logs every update; the campaign needs none of it.
    struct SilentLogger : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    // A connection whose sends go nowhere.
    class SilentConnection : public OscMsgSenderAdvanced
    {
    public:
        void sendMessage (const juce::IPAddress&, int, const oscpkt::Message&, bool, bool, int, bool) override {}
    };

    juce::PropertySet makeAnnouncement (Bytes& in)
    {
        juce::PropertySet set;
        const int n = in.next() % 20;
        for (int i = 0; i < n && ! in.empty(); ++i)
            set.setValue (in.pick (keys), in.nextText());
        return set;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Made once and never destroyed: the framework's shut-down at exit is no part of the target.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    static auto* logger = new SilentLogger();
    static const bool loggerInstalled = (juce::Logger::setCurrentLogger (logger), true);
    static auto* connection = new SilentConnection();
    static auto* previousAnnouncement = new juce::PropertySet();
    juce::ignoreUnused (framework, loggerInstalled);
    auto& previous = *previousAnnouncement;

    Bytes in (data, size);

    for (int op = 0; op < 64 && ! in.empty(); ++op)
    {
        switch (in.next() % 12)
        {
            case 0: case 1: case 2: case 3: case 4:
            {
                auto announcement = makeAnnouncement (in);
                connection->updateKnownUser (announcement);
                previous = announcement;
                break;
            }
            case 5: connection->sortKnownUsers (in.pick (keys)); break;
            case 6: connection->setDeviceSortKey (in.pick (keys)); break;
            case 7:
            {
                const juce::String filter (in.pick (filters));
                const int mode = in.pick (modes);
                const int count = connection->getNumKnownUsers (filter, mode);
                for (int i = -1; i <= count; ++i)
                    OscMsgSenderAdvanced::isKnownUserVisibleForMode (connection->getKnownUser (i, filter, mode).get(), mode);
                connection->getNumSelectableUsersWithSecondaries (filter, mode);
                break;
            }
            case 8:
            {
                const auto other = makeAnnouncement (in);
                const juce::String key (in.pick (keys));
                OscMsgSenderAdvanced::compareKnownUsers (key, previous, other);
                OscMsgSenderAdvanced::compareKnownUsers (key, other, previous);
                break;
            }
            case 9:
                VornaTime::advanceForTesting ((juce::uint32) in.next() * 1000);
                if ((in.next() & 1) != 0)
                    connection->searchForServers (true, {}, false);
                connection->cleanUpKnownUsers (false, true);
                break;
            case 10:
                connection->setTarget (ipv4FromText (in.nextText()), 9110);
                connection->setUserName (in.nextText());
                connection->switchUser ((int) in.next() - 2, (in.next() & 1) != 0);
                break;
            default:
                connection->setConnectionState ((in.next() & 1) != 0, (in.next() & 1) != 0, {});
                connection->findKnownUser ((int) in.next() - 2, in.nextText());
                connection->rebuildSecondaryDevices();
                connection->getRemoteDeviceAddresses();
                connection->getCurrentKnownUser();
                break;
        }
    }

    // The next input starts from an empty registry and no connection.
    connection->setTarget ({}, 9110);
    connection->setConnectionState (false, false, {});
    connection->cleanUpKnownUsers (true, false);
    connection->clearSecondaryDevices();
    connection->setUserName ({});
    VornaTime::resetTestOffset();
    return 0;
}
