// The window under floods from the network: the gate that counts announcements before any
// work, the registry's bounds, the coalesced refresh, the console queue judged before it
// keeps anything and bounded in bytes, and icon names from outside that neither scan the
// disk nor grow the cache.

#include "GuiTestSupport.h"
#include "gui/app/AnnouncementGate.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/SvgIcons.h"
#include "messaging/DataFolders.h"
#include "messaging/OscMsgSender.h"

#include <atomic>
#include <thread>

namespace
{
    // A window on its own port with the timers that poll the network stopped.
    struct FloodWindow
    {
        // The port search starts at 9650, so a port already in use does not stop the test. The
        // tests then call updateFromState themselves, which lets them decide when the window
        // catches up.
        FloodWindow() : main (false, findFreeUdpPort (9650))
        {
            for (int id : { 1, 2, 3, 10 })
                main.stopTimer (id);
        }

        // The OSC debug level is reached through free functions and so outlives the window. The
        // flood test raises it to 3 by message, and it is set back here so that later tests start
        // from 0.
        ~FloodWindow()
        {
            main.getConnection().setTarget ({}, 0);
            setOscDebugLevel (0);
        }

        // Declared before main, so it is constructed first and destroyed last: the window lives
        // wholly inside its scope.
        ScopedConnectionSettings settings;
        MainVORNAappComponent main;
    };

    // A mix announcement of a fresh identity at the sender's own address, with a fresh icon.
    oscpkt::Message freshMixAnnouncement (const juce::String& address, int n)
    {
        // Name, icon, label and ID all derive from n, so two different values of n share no
        // identity. The integer 1 + n % 64 stays within 1 to 64; n = 79252 gives 21.
        oscpkt::Message m ("/VORNAapp/control/UserInfo");
        const auto id = juce::String (n);
        m.pushStr (("Mix " + id).toStdString()).pushStr (("icon" + id).toStdString()).pushInt32 (1 + n % 64).pushBool (false);
        m.pushStr (("FL" + id).toStdString()).pushStr (address.toStdString()).pushInt32 (9110);
        m.pushStr (("Flood" + id).toStdString()).pushStr ("5.6.12").pushInt32 (0).pushStr (("ID-" + id).toStdString());
        return m;
    }

    // Sockets bound to loopback addresses other than 127.0.0.1, as other machines would send.
    struct FloodPeers
    {
        explicit FloodPeers (int first, int last)
        {
            // Both ends of the range are included. An address that cannot be bound is skipped
            // rather than failing here, so callers check how many sockets they got. Port 0 lets
            // the system choose a free port.
            for (int host = first; host <= last; ++host)
            {
                auto socket = std::make_unique<juce::DatagramSocket> (false);
                const auto address = "127.0.0." + juce::String (host);
                if (socket->bindToPort (0, address))
                {
                    sockets.push_back (std::move (socket));
                    addresses.add (address);
                }
            }
        }

        // True means the whole datagram was handed to the system, not that it arrived. The peer
        // index is not checked and must be below sockets.size().
        bool send (int peer, int port, const oscpkt::Message& m)
        {
            const auto data = m.serialise();
            return sockets[(size_t) peer]->write ("127.0.0.1", port, data.data(), (int) data.size()) == (int) data.size();
        }

        // Index i in sockets and in addresses is the same peer. Both are appended together, and
        // only after a successful bind.
        std::vector<std::unique_ptr<juce::DatagramSocket>> sockets;
        juce::StringArray addresses;
    };
}

// The gate is tested alone with made-up times. The other tests run against real sockets, a real
// window or the icon cache, so they wait on conditions and compare with bounds instead of exact
// timings.
class WindowFloodTests : public juce::UnitTest
{
public:
    WindowFloodTests() : juce::UnitTest ("Window under floods", "gui") {}

    void runTest() override
    {
        gate();
        announcementFlood();
        consoleQueue();
        icons();
    }

private:
    void gate()
    {
        beginTest ("the announcement gate: a burst and a rate per source, another for all, a bound on the sources");
        {
            LogCapture log;
            AnnouncementGate g;
            const juce::uint32 t0 = 1000000;
            // Makes n attempts at one instant and returns how many passed. The time is an
            // argument, so the test moves the clock by hand and never sleeps.
            const auto admitted = [&] (juce::uint32 source, int n, juce::uint32 now)
            {
                int passed = 0;
                for (int i = 0; i < n; ++i)
                    passed += g.admit (source, now) ? 1 : 0;
                return passed;
            };

            expectEquals (admitted (1, 500, t0), (int) AnnouncementGate::perSourceBurst, "one source: its burst");
            // The first call used up the burst at t0, so exactly one second later only what that
            // second earned may pass.
            expectEquals (admitted (1, 500, t0 + 1000), (int) AnnouncementGate::perSourcePerSecond, "then its rate");
            expectEquals (admitted (2, 10, t0 + 1000), 10, "another source is not held by the first");
            expectEquals (log.countContaining ("WARNING: Announcements from 0.0.0.1 beyond 40 a second are dropped"), 1,
                          "one line while it bites");

            // All sources together: 20 sources of 100 each at once pass the common burst only.
            AnnouncementGate common;
            // The 2000 attempts reach the common limit only while 20 per-source bursts add up to
            // at least allBurst. Keep that relation if the constants change, or this measures the
            // wrong limit.
            int passed = 0;
            for (juce::uint32 s = 100; s < 120; ++s)
                for (int i = 0; i < 100; ++i)
                    passed += common.admit (s, t0) ? 1 : 0;
            expectEquals (passed, (int) AnnouncementGate::allBurst);
            // Each attempt is counted exactly once, either as admitted or as dropped.
            expectEquals (common.getNumDropped(), (juce::int64) (2000 - passed));

            // Fresh addresses beyond the bound wait until silent ones are forgotten.
            AnnouncementGate many;
            // Every source here needs its one admission at the same instant, so allBurst must be
            // no smaller than maxSources. The addresses run upwards from 10.0.0.0.
            for (juce::uint32 s = 0; s < (juce::uint32) AnnouncementGate::maxSources; ++s)
                expect (many.admit (0x0a000000 + s, t0));
            expect (! many.admit (0x0b000000, t0 + 10), "one address more");
            expect (many.admit (0x0b000000, t0 + 10000), "after the others fell silent");
        }
    }

    void announcementFlood()
    {
        beginTest ("a flood of fresh identities from 127.0.0.2-254: counted and dropped at the gate, the registry bounded, "
                   "the refresh coalesced, this machine served");
        {
            FloodWindow w;
            const int port = w.main.getReceivePort();
            // Up to 253 peers. With 80 rounds that makes at most 20240 datagrams, each with its
            // own n, because p stays below the step of 1000 between rounds.
            FloodPeers peers (2, 254);
            expect (peers.sockets.size() > 200, "the peers' addresses are bound");
            LogCapture log;
            // The cache is held until releaseCache below, and the baseline is counted after the
            // window exists, so icons it has already loaded are not blamed on the flood.
            SvgIcons::acquireCache();
            const int iconsBefore = SvgIcons::getNumCached();

            const auto start = juce::Time::getMillisecondCounter();
            int sent = 0;
            for (int round = 0; round < 80; ++round)
                for (int p = 0; p < (int) peers.sockets.size(); ++p)
                    sent += peers.send (p, port, freshMixAnnouncement (peers.addresses[p], round * 1000 + p)) ? 1 : 0;

            // This machine's message after the flood is served. It is sent again every half
            // second, as this machine's clients repeat theirs: one datagram that meets the
            // flood's full socket buffer or its full queue is dropped like any other.
            oscpkt::Message fromHere ("/Vq/control/oscDebug");
            // The debug level serves as the receipt: once getOscDebugLevel returns 3, the message
            // has gone all the way through the window.
            fromHere.pushInt32 (3);
            juce::DatagramSocket here (false);
            expect (here.bindToPort (0, "127.0.0.1"));
            const auto data = fromHere.serialise();
            juce::uint32 lastSent = 0;
            int sentFromHere = 0;
            expect (waitUntil ([&]
                    {
                        const auto now = juce::Time::getMillisecondCounter();
                        // The first test sends at once, as lastSent is still 0 and means nothing
                        // yet. The unsigned difference stays right even if the millisecond counter
                        // wraps.
                        if (sentFromHere == 0 || now - lastSent >= 500)
                        {
                            here.write ("127.0.0.1", port, data.data(), (int) data.size());
                            lastSent = now;
                            ++sentFromHere;
                        }
                        // The wait drives the window itself on every pass.
                        w.main.updateFromState (false);
                        return getOscDebugLevel() == 3;
                    }),
                    "a message from 127.0.0.1 after the flood");
            logMessage ("this machine's message was sent " + juce::String (sentFromHere) + " times");

            auto& gate = w.main.getAnnouncementGate();
            // The counters and the elapsed time are read only after the pool has run dry, so work
            // already queued is included in them.
            expect (waitUntil ([&] { return w.main.getPool().getNumJobs() == 0; }));
            const auto elapsed = (int) (juce::Time::getMillisecondCounter() - start);
            const auto judged = gate.getNumAdmitted() + gate.getNumDropped();
            logMessage ("sent " + juce::String (sent) + ", judged " + juce::String (judged) + ", admitted "
                        + juce::String (gate.getNumAdmitted()) + " in " + juce::String (elapsed) + " ms");
            // What the kernel let through was judged; beyond the common burst and rate it was dropped.
            expect (judged > (juce::int64) sent / 10, "the gate judged the flood");
            // The bound is the burst plus the rate over the elapsed time, with one second of
            // slack. After 2500 ms it is allBurst plus 3.5 seconds of allPerSecond.
            expect (gate.getNumAdmitted() <= (juce::int64) (AnnouncementGate::allBurst
                                                             + AnnouncementGate::allPerSecond * (elapsed / 1000.0 + 1.0)),
                    "no more than the common burst and rate pass");

            auto& connection = w.main.getConnection();
            expect (connection.getNumKnownUsers ({}, 1000) <= OscMsgSenderAdvanced::maxKnownUsers);
            // The byte total may exceed its limit by up to 16384 before this fails.
            expect (connection.getKnownUserBytes() <= OscMsgSenderAdvanced::maxKnownUserBytes + 16384);

            // The page and the buttons follow the registry at the refresh's pace, not per mix.
            expect (waitUntil ([&] { return w.main.getNumKnownMixRefreshes() >= 1; }), "the refresh runs");
            const auto refreshElapsed = (int) (juce::Time::getMillisecondCounter() - start);
            // One refresh per full interval is allowed, plus two for the partial intervals at
            // either end. The time is read before the count, so a refresh between the two readings
            // also needs that slack.
            expect (w.main.getNumKnownMixRefreshes() <= refreshElapsed / MainVORNAappComponent::knownMixRefreshMs + 2,
                    juce::String (w.main.getNumKnownMixRefreshes()) + " refreshes");
            // Four more icons are tolerated, against thousands of different icon names sent.
            expect (SvgIcons::getNumCached() <= iconsBefore + 4, "icon names from the flood add no icons");
            SvgIcons::releaseCache();
        }
    }

    void consoleQueue()
    {
        beginTest ("the console queue: judged before it keeps a record, bounded in bytes");
        {
            FloodWindow w;
            w.main.setDigiIP (console);
            const int port = w.main.getReceivePort();
            LogCapture log;

            juce::DatagramSocket stranger (false), desk (false);
            // The window tells the two senders apart by source address: desk is bound to the
            // address given to setDigiIP, stranger is not.
            expect (stranger.bindToPort (0, "127.0.0.5") && desk.bindToPort (0, console));

            // 60000 bytes fill the byte bound with few records while the message still fits into a
            // single UDP datagram, whose payload over IPv4 ends at 65507 bytes.
            std::vector<char> payload (60000, 'x');
            oscpkt::Message big ("/ZX/session/load");
            big.pushBlob (payload.data(), payload.size());
            const auto data = big.serialise();

            for (int i = 0; i < 20; ++i)
                stranger.write ("127.0.0.1", port, data.data(), (int) data.size());
            // Waiting for the refusal first gives the zeros below their meaning: the messages
            // arrived and were judged, and are not merely still on their way.
            expect (waitUntil ([&] { return log.countStartingWith ("DEBUG: Refused /ZX/session/load from 127.0.0.5") >= 1; }));
            expectEquals (w.main.getNumQueuedConsoleMessages(), 0, "nothing of the stranger waits");
            expectEquals ((juce::int64) w.main.getConsoleQueueBytes(), (juce::int64) 0);

            // The configured console's records wait, up to the bound in bytes.
            const int needed = (int) (MainVORNAappComponent::maxConsoleQueueBytes / data.size()) + 8;
            for (int i = 0; i < needed; ++i)
            {
                // One datagram at a time: the next is sent only once this one is queued or the
                // warning appears, so large datagrams do not pile up in the socket buffer and get
                // lost. updateFromState is not called in this loop, as it would empty the queue.
                const int before = w.main.getNumQueuedConsoleMessages();
                desk.write ("127.0.0.1", port, data.data(), (int) data.size());
                if (! waitUntil ([&]
                    {
                        return w.main.getNumQueuedConsoleMessages() > before
                            || log.countContaining ("wait for the window; further ones are dropped") > 0;
                    }))
                    break;
                if (log.countContaining ("wait for the window; further ones are dropped") > 0)
                    break;
            }

            expectEquals (log.countContaining ("wait for the window; further ones are dropped"), 1);
            expect (w.main.getConsoleQueueBytes() <= MainVORNAappComponent::maxConsoleQueueBytes);
            // Staying below the limit on the number of records shows that the bound in bytes was
            // the one that stopped the queue.
            expect (w.main.getNumQueuedConsoleMessages() < MainVORNAappComponent::maxConsoleQueue);

            w.main.updateFromState (false);
            expectEquals ((juce::int64) w.main.getConsoleQueueBytes(), (juce::int64) 0, "emptied once the window caught up");
        }
    }

    void icons()
    {
        beginTest ("icon names from outside: the embedded icons or the placeholder, no file read, the cache bounded");
        {
            SvgIcons::acquireCache();
            // A valid icon is planted on disk, so getting the placeholder below shows that the
            // file was passed over, not that it was absent.
            const auto file = getAppDataFolder().getChildFile ("floodicon_svg.svg");
            file.replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                                  "<rect width=\"10\" height=\"10\" fill=\"#123456\"/></svg>");

            auto* known = OscGUIElement::getKnownSvgIcon ("floodicon", true);
            expect (known != nullptr);
            // Placeholder names begin with the character 1, which sets them apart from ordinary
            // icon names. The escape ends before the p because p is not a hex digit; a name
            // starting with a to f would be swallowed into it.
            expectEquals (known->getName(), juce::String ("\x01placeholder"), "the file is never read for a name from outside");
            auto* onForm = OscGUIElement::getKnownSvgIcon ("floodicon_on", true);
            expectEquals (onForm->getName(), juce::String ("\x01placeholder_on"));

            // Counted after both placeholders have been requested, so caching those two cannot
            // look like growth.
            const int before = SvgIcons::getNumCached();
            for (int i = 0; i < 5000; ++i)
                expect (OscGUIElement::getKnownSvgIcon ("fresh" + juce::String (i), true) != nullptr);
            expectEquals (SvgIcons::getNumCached(), before, "fresh names add nothing");

            // A name among the embedded icons is that icon, also in its highlighted form.
            for (auto* embedded : { "inst_flute", "inst_flute_on", "vorna_plendor_buttons_refresh_svg" })
            {
                expect (SvgIcons::isEmbeddedIcon (embedded), embedded);
                // A name that does not start with the character 1 is not a placeholder, so the
                // embedded icon itself was found.
                expect (! OscGUIElement::getKnownSvgIcon (embedded, true)->getName().startsWithChar (1), embedded);
            }

            // The program's own names (which may name a file) stay bounded too.
            for (int i = 0; i < SvgIcons::maxCachedIcons + 50; ++i)
                expect (OscGUIElement::getSvgIcon ("own" + juce::String (i), true) != nullptr);
            expect (SvgIcons::getNumCached() <= SvgIcons::maxCachedIcons);

            // Removed so that the planted icon does not stay in the data folder for later runs.
            file.deleteFile();
            SvgIcons::releaseCache();
        }
    }
};

// The juce::UnitTest constructor adds the object to JUCE's global list of tests, so this instance
// is all a runner needs to find it.
static WindowFloodTests windowFloodTests;
