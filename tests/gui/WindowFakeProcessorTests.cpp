// A window against a scripted processor at 127.0.0.2 (tests/scripts/fake_processor.py)
// over the real OSC path: the processor's mix announcements, user lists, status updates
// and ping answers, then its silence and its return, with the window's timers ticking on
// the test clock; and the window's registration with the local engine.

#include "GuiTestSupport.h"
#include "client/KnownUserRecord.h"
#include "gui/app/MainVORNAappComponent.h"
#include "messaging/OscMsgSender.h"
#include "model/RscUser.h"

#include <algorithm>
#include <array>

namespace
{
    constexpr const char* processorAddress = "127.0.0.2";
    constexpr int enginePort = 9110;
    constexpr const char* markerAddress = "/test/tick";
    constexpr const char* registrationAddress = "/Vg/co/registerLocalAppInstance";
    constexpr const char* keepMePostedAddress = "/VORNAgorvel/Hardware/KeepMePosted";
    constexpr const char* switchUserAddress = "/VORNAgorvel/control/SwitchUser";
    constexpr const char* requestUserInfoAddress = "/VORNAgorvel/user/RequestUserInfo";

    int intArg (const juce::var& message, int index) { return (int) message["args"][index]; }

    // A marker: its number, and the time of the step it closes.
    oscpkt::Message makeMarker (int number, juce::uint32 time)
    {
        oscpkt::Message m (markerAddress);
        m.pushInt32 (number).pushInt32 ((int) time);
        return m;
    }

    // The scripted processor, and what reached it (at 127.0.0.2, and at the local engine's
    // port), read from its log as it grows.
    class FakeProcessor
    {
    public:
        FakeProcessor (int p, int maxSeconds) : port (p)
        {
            started = process.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/fake_processor.py",
                                                         processorAddress, juce::String (port), juce::String (enginePort),
                                                         log.getFile().getFullPathName(), juce::String (maxSeconds) })
                   && waitUntil ([this] { readNew(); return firstLine.isObject(); })
                   && (bool) firstLine["ready"];
        }

        ~FakeProcessor() { finish(); }

        bool isReady() const noexcept { return started; }
        juce::String describeStart() const { return juce::JSON::toString (firstLine, true); }

        // What reached the processor ("processor") or the engine's port ("engine"), in order.
        juce::Array<juce::var> received (const juce::String& at, const juce::String& path = {})
        {
            readNew();
            juce::Array<juce::var> found;
            for (auto& m : messages)
                if (m["at"].toString() == at && (path.isEmpty() || m["path"].toString() == path))
                    found.add (m);
            return found;
        }

        int count (const juce::String& path) { return received ("processor", path).size(); }

        bool waitForMarker (const juce::String& at, int number)
        {
            return waitUntil ([&]
            {
                for (auto& m : received (at, markerAddress))
                    if (intArg (m, 0) == number)
                        return true;
                return false;
            });
        }

        // Sends a control word to the script from a socket of the test's own and waits until
        // the script has read it.
        bool control (const char* path)
        {
            const auto before = received ("processor", path).size();
            const auto bytes = bytesOf (oscpkt::Message (path));
            juce::DatagramSocket socket (false);
            return socket.write (processorAddress, port, bytes.data(), (int) bytes.size()) == (int) bytes.size()
                   && waitUntil ([&] { return received ("processor", path).size() > before; });
        }

        // The time of the step each processor message of the path was sent in: the value of
        // the first marker after it.
        std::vector<juce::uint32> timesOf (const juce::String& path)
        {
            std::vector<juce::uint32> times;
            int waiting = 0;
            for (auto& m : received ("processor"))
            {
                if (m["path"].toString() == markerAddress)
                {
                    times.insert (times.end(), (size_t) waiting, (juce::uint32) intArg (m, 1));
                    waiting = 0;
                }
                else if (m["path"].toString() == path)
                {
                    ++waiting;
                }
            }
            return times;
        }

        void finish()
        {
            if (! process.isRunning())
                return;

            juce::DatagramSocket socket (false);
            static const char end[16] = "/test/end\0\0\0,\0\0";
            socket.write (processorAddress, port, end, (int) sizeof (end));
            if (! process.waitForProcessToFinish (generousWaitMs))
                process.kill();
        }

    private:
        void readNew()
        {
            juce::FileInputStream in (log.getFile());
            if (! in.openedOk())
                return;

            in.setPosition (position);
            pending += in.readEntireStreamAsString();
            position = in.getPosition();

            while (pending.containsChar ('\n'))
            {
                const auto parsed = juce::JSON::parse (pending.upToFirstOccurrenceOf ("\n", false, false));
                pending = pending.fromFirstOccurrenceOf ("\n", false, false);
                if (firstLine.isObject())
                    messages.add (parsed);
                else
                    firstLine = parsed;
            }
        }

        const int port;
        juce::TemporaryFile log;
        TestChildProcess process;
        bool started = false;
        juce::int64 position = 0;
        juce::String pending;
        juce::var firstLine;
        juce::Array<juce::var> messages;
    };

    // A window whose multi-timer runs on the frozen test clock: the framework's timers stay
    // stopped between steps (so neither they nor the dispatcher's shortening of timer 1 tick
    // on their own), and each step moves the clock to the next due id and runs it. Ids 1, 2
    // and 3 keep the periods the window started them with (timer 1's quick ticks after queued
    // work are left out: what is queued is applied at its next tick); the other ids run as
    // the window starts, restarts and stops them; the deferred refreshes 13 to 19 and the
    // update check stay with the framework. A step ends when the processor has read what the
    // window sent in it (a marker sent last through the window's connection) and, while it
    // answers, the window has its ping answer.
    struct ClockDrivenWindow
    {
        ClockDrivenWindow (int receivePort, FakeProcessor& p) : main (false, receivePort), processor (p)
        {
            waitUntil ([this] { return ! main.isResizePending(); });
        }

        ~ClockDrivenWindow() { main.getConnection().setTarget ({}, 0); }

        // Takes the timers over from the framework (the clock stands still since construction).
        void start() { adoptStarted(); }

        OscMsgSenderAdvanced& connection() { return main.getConnection(); }
        MainVORNAappComponent::TimerState& state() { return main.getTimerState(); }
        juce::uint32 now() const { return VornaTime::getMillisecondCounter(); }

        // Sends a marker after what the window sent so far and waits until the processor has
        // read it; without a target nothing went to a processor.
        bool mark()
        {
            auto& c = main.getConnection();
            if (c.getTargetAddress() == juce::IPAddress())
                return true;
            c.sendMessage (c.getTargetAddress(), c.getTargetPort(), makeMarker (++markers, now()), false, false, 0, false);
            return processor.waitForMarker ("processor", markers);
        }

        // A control word for the processor script ("/test/silence", "/test/speak").
        void send (const char* address)
        {
            auto& c = main.getConnection();
            c.sendMessage (c.getTargetAddress(), c.getTargetPort(), oscpkt::Message (address), false, false, 0, false);
        }

        bool step()
        {
            bool any = false;
            juce::uint32 next = 0;
            for (auto& t : timers)
                if (t.running && (! any || VornaTime::millisecondsUntil (t.due, next) < 0))
                {
                    next = t.due;
                    any = true;
                }
            if (! any)
                return false;
            clock.moveTo (next);

            // The processor's meter frames keep the meter watchdog quiet while it talks; the
            // window's meter branch is not built yet, so the step stands in for it.
            if (speaking)
                state().lastMeterTime = now();

            pinged = false;
            for (int id = 0; id < numIds; ++id)
                if (timers[(size_t) id].running && timers[(size_t) id].due == now())
                    fire (id);

            if (! mark())
                return false;

            return ! (pinged && speaking) || waitUntil ([this] { return state().lastPingAnswerTime.load() == now(); });
        }

        // Steps until the condition holds, at most the given number of steps.
        bool stepUntil (std::function<bool()> condition, int steps)
        {
            for (int i = 0; i < steps && ! condition(); ++i)
                if (! step())
                    return false;
            return condition();
        }

        juce::uint32 getPeriod (int id) const { return timers[(size_t) id].period; }

        struct Tick
        {
            juce::uint32 time;
            bool connected;
            int mix;
            juce::String mixName, userName;
        };

        MainVORNAappComponent main;
        FakeProcessor& processor;
        ScopedFrozenClock clock;
        std::vector<Tick> ticks;
        bool speaking = true;

    private:
        static constexpr int numIds = 23;

        static bool isSteady (int id) { return id >= 1 && id <= 3; }
        static bool staysWithFramework (int id) { return id == 10 || (id >= 13 && id <= 19); }

        // Runs one id with its framework timer running, as the framework would; then reads
        // whether the callback stopped or restarted it, and takes over what it started.
        void fire (int id)
        {
            auto& t = timers[(size_t) id];
            main.startTimer (id, (int) t.period);

            if (id == 3)
            {
                pinged = connection().isConnected();
                ticks.push_back ({ now(), pinged, main.getUser()->getMixNumber(), main.getUser()->getName(),
                                   connection().getUserName() });
            }

            main.timerCallback (id);

            if (! isSteady (id))
            {
                t.running = main.isTimerRunning (id);
                t.period = (juce::uint32) main.getTimerInterval (id);
            }
            t.due = now() + t.period;
            main.stopTimer (id);
            adoptStarted();
        }

        void adoptStarted()
        {
            if (main.isTimerRunning (10))
                main.stopTimer (10);

            for (int id = 0; id < numIds; ++id)
            {
                if (staysWithFramework (id) || ! main.isTimerRunning (id))
                    continue;

                if (isSteady (id) && timers[(size_t) id].running)
                {
                    main.stopTimer (id);
                    continue;
                }

                timers[(size_t) id] = { true, (juce::uint32) main.getTimerInterval (id), now() + (juce::uint32) main.getTimerInterval (id) };
                main.stopTimer (id);
            }
        }

        struct Timer
        {
            bool running = false;
            juce::uint32 period = 0, due = 0;
        };

        std::array<Timer, numIds> timers {};
        int markers = 0;
        bool pinged = false;
    };

    juce::String mixName (MainVORNAappComponent& main) { return main.getUser()->getName(); }

    const juce::XmlElement* statusEntry (MainVORNAappComponent& main, const juce::String& name)
    {
        auto* status = main.getStatusTree().getChildByName ("Status");
        return status != nullptr ? status->getChildByAttribute ("Name", name) : nullptr;
    }

    int routerRevision (MainVORNAappComponent& main)
    {
        auto* router = statusEntry (main, "Router");
        return router != nullptr ? router->getIntAttribute ("Revision") : 0;
    }
}

class WindowFakeProcessorTests : public juce::UnitTest
{
public:
    WindowFakeProcessorTests() : juce::UnitTest ("Window and a fake processor", "gui") {}

    void runTest() override
    {
        beginTest ("only the window on 9111 registers with the local engine, on every tick of timer 3");
        {
            PythonListeners engine ({ "127.0.0.1:" + juce::String (enginePort) }, 2);
            expect (engine.isReady(), "the local engine's port is free");

            MainVORNAappComponent first (false, MainVORNAappComponent::firstReceivePort);
            MainVORNAappComponent second (false, findFreeUdpPort (9650));
            expectEquals (first.getReceivePort(), MainVORNAappComponent::firstReceivePort);
            expect (second.getReceivePort() != MainVORNAappComponent::firstReceivePort);

            {
                ScopedFrozenClock clock;
                for (auto* w : { &first, &second })
                    for (int id : { 1, 2, 3, 10 })
                        w->stopTimer (id);

                for (int tick = 0; tick < 4; ++tick)
                {
                    clock.advance (500);
                    first.timerCallback (3);
                    second.timerCallback (3);
                }
            }

            for (auto* w : { &first, &second })
                w->getConnection().sendMessage (juce::IPAddress::local(), enginePort, makeEndMarker(), false, false, 0, false);

            const auto registrations = PythonListeners::withPath (engine.finish(), registrationAddress);
            expectEquals (registrations.size(), 4, "one each tick, from the first window only");
            juce::StringArray unlike;
            for (auto& r : registrations)
                if (! r["types"].toString().startsWith ("Tis") || intArg (r, 1) != MainVORNAappComponent::firstReceivePort
                    || r["args"][2].toString() != "NOT CONNECTED")
                    unlike.add (juce::JSON::toString (r, true));
            expect (unlike.isEmpty(), "true, 9111, \"NOT CONNECTED\": " + unlike.joinIntoString ("; "));
        }

        beginTest ("a processor at 127.0.0.2: its mix is bound, its state taken, it is pinged and kept posted; "
                   "after 10 s of silence it is asked again, and it comes back");
        {
            ScopedConnectionSettings settings;
            LogCapture log;
            const int processorPort = findFreeUdpPort (9620);
            FakeProcessor fake (processorPort, 300);
            expect (fake.isReady(), "the fake processor and the local engine's port: " + fake.describeStart());
            if (! fake.isReady())
                return;

            ClockDrivenWindow w (MainVORNAappComponent::firstReceivePort, fake);
            expectEquals (w.main.getReceivePort(), MainVORNAappComponent::firstReceivePort);
            auto& c = w.connection();
            auto& s = w.state();
            w.start();
            const auto t0 = w.now();
            expectEquals ((int) w.getPeriod (2), 30000);

            // The window ticks idle for a second before the user connects.
            expect (w.step() && w.step());
            const auto connectedAt = w.now() - t0;

            // The search finds the processor's mixes, as the CONNECT page lists them; the
            // user picks mix 3: the switch binds it.
            c.sendConnectRequest (juce::IPAddress (processorAddress), processorPort);
            expect (waitUntil ([&] { return c.getNumKnownUsers ({}, 0) == 3; }), "the three mixes are known");
            // The processor's answers wait until the window has dropped what it held of the
            // processor before: that happens on the message thread, after the switch has been
            // sent, and the answers of a quick processor would otherwise be dropped with it.
            expect (fake.control ("/test/hold"), "the processor holds its answers");
            c.connectToDevice (juce::IPAddress (processorAddress), processorPort, 3, {});
            expect (w.mark());
            expect (waitUntil ([&] { return log.countContaining ("PREPARINGUSERSWITCH") > 0; }),
                    "the window prepares the switch");
            expect (fake.control ("/test/release"), "the processor answers");
            // Before its answer the processor counts as silent: the next tick would ask again.
            expect (waitUntil ([&] { return c.isConnected(); }), "the processor confirms the switch");
            const auto bound = [&] { return c.isConnected() && w.main.getUser()->getOutChannelLeft() == 5; };
            expect (w.stepUntil ([&] { return bound() && routerRevision (w.main) > 0; }, 20), "connected with mix 3");
            expect (mixName (w.main).startsWith ("Vocals "), mixName (w.main));
            expect (! c.isMixChosenByUser(), "the switch has ended");
            expect (statusEntry (w.main, "Clock") != nullptr);

            auto known = c.getCurrentKnownUser();
            expect (known != nullptr, "the announced mix is known");
            if (known != nullptr)
            {
                expectEquals (known->getValue (KnownUserRecord::deviceName), juce::String ("Fake Gorvel"));
                expectEquals (known->getValue (KnownUserRecord::address), juce::String (processorAddress));
                expectEquals (known->getIntValue (KnownUserRecord::deviceType), 3000);
                expectEquals (known->getValue (KnownUserRecord::name), juce::String ("Vocals"));
            }

            // A screen that sent a mix change holds the refreshes until the next user list;
            // the list it asks for ends the hold, though no status update follows it.
            {
                const auto requests = fake.count (requestUserInfoAddress);
                const auto before = mixName (w.main);
                w.main.holdRefreshForUserInfo (true);
                expect (waitUntil ([&] { return fake.count (requestUserInfoAddress) > requests; }),
                        "the hold asks for the user list");
                expect (w.stepUntil ([&] { return ! OscGUIElement::isRefreshHeldForUserInfo(); }, 6), "the hold ends");
                expect (mixName (w.main) != before, "with the new list: " + mixName (w.main));
                w.main.holdRefreshForUserInfo (false);
            }

            // Kept posted: the server refresh at 30 s asks for the user list and the status.
            const auto revision = routerRevision (w.main);
            const auto namesBefore = mixName (w.main);
            expect (w.stepUntil ([&] { return w.now() - t0 >= 32000; }, 100));
            expect (routerRevision (w.main) > revision, "the status that the keep-alive brings is taken");
            expect (statusEntry (w.main, "Clock") != nullptr, "entries that it does not carry stay");
            expect (mixName (w.main) != namesBefore, "the user list that the refresh asks for is taken");

            expect (fake.timesOf (switchUserAddress).size() == 1, "no reconnect while the processor answers");
            expect (s.lossRate.load() < 1.0f, juce::String (s.lossRate.load()));
            expect (s.pingTime.load() < 2.0f, juce::String (s.pingTime.load()));
            expectWithinAbsoluteError ((float) w.main.getStatusTree().getDoubleAttribute ("NetworkOscPingLossRate", -1.0),
                                       s.lossRate.load(), 0.001f);

            // Silence: the window stays live for 10 s, then asks again with growing pauses.
            w.send ("/test/silence");
            expect (w.mark());
            w.speaking = false;
            const auto silentFrom = w.now();
            expectEquals ((juce::int64) s.lastMessageTime.load(), (juce::int64) silentFrom, "the last answer came at the last step");
            const auto switchesBefore = fake.timesOf (switchUserAddress).size();
            expect (w.stepUntil ([&] { return s.reconnectDelay > 5000; }, 120), "seven attempts without an answer");
            expect (c.isConnected() == false);
            expectEquals (log.countContaining ("Last Ping received from 127.0.0.2 was 3500 ms ago."), 1);

            const auto switches = fake.timesOf (switchUserAddress);
            std::vector<juce::uint32> afterSilence;
            for (size_t i = switchesBefore; i < switches.size(); ++i)
                afterSilence.push_back (switches[i] - silentFrom);
            // The meter watchdog first (no meters for 5 s), then the connection watchdog from
            // 10 s on, each pause longer than the last.
            const std::vector<juce::uint32> expected { 5500, 10000, 13000, 16500, 20500, 25000, 30000, 35500 };
            expect (afterSilence == expected, [&]
            {
                juce::StringArray t;
                for (auto v : afterSilence)
                    t.add (juce::String (v));
                juce::StringArray lines;
                for (auto& l : log.getLines())
                    if (l.contains ("Timeout") || l.contains ("Reconnect") || l.contains ("Switched") || l.contains ("onnected"))
                        lines.add (l);
                return "reconnects at " + t.joinIntoString (", ") + "\n" + lines.joinIntoString ("\n");
            }());

            juce::uint32 lastPing = 0;
            for (auto& t : w.ticks)
                if (t.connected && t.time > silentFrom)
                    lastPing = t.time - silentFrom;
            expectEquals ((int) lastPing, 9500, "pinged until the connection counts as lost");

            // The processor answers again: the next attempt connects, the pings go on.
            w.send ("/test/speak");
            expect (w.mark());
            w.speaking = true;
            expect (w.stepUntil ([&] { return fake.count (switchUserAddress) > (int) switches.size(); }, 20));
            expectEquals ((int) (w.now() - silentFrom), 41500, "the eighth attempt");
            expect (waitUntil ([&] { return c.isConnected(); }), "connects again");
            expect (w.stepUntil ([&] { return w.now() - t0 >= 91000; }, 100));
            expectEquals ((int) s.reconnectDelay, 2000);

            // The window's traffic as the processor saw it.
            auto pings = fake.received ("processor", "/Vg/Ping");
            std::vector<juce::uint32> pinged, stamps;
            for (auto& t : w.ticks)
                if (t.connected)
                    pinged.push_back (t.time);
            int otherPorts = 0;
            for (auto& p : pings)
            {
                stamps.push_back ((juce::uint32) intArg (p, 1));
                otherPorts += intArg (p, 0) != MainVORNAappComponent::firstReceivePort ? 1 : 0;
            }
            expect (stamps == pinged, "a ping with the time on every tick while connected");
            expectEquals (otherPorts, 0, "every ping names the window's port");

            // Kept posted: at the connect and when the connection comes up (its change reaches
            // the window as a command message), and by the server refresh every 30 s while
            // connected (not at 60 s, in the silence).
            std::vector<juce::uint32> keepMePosted;
            for (auto time : fake.timesOf (keepMePostedAddress))
                keepMePosted.push_back (time - t0);
            const auto reconnectedAt = silentFrom + 41500 - t0;
            const auto has = [&] (juce::uint32 v) { return std::find (keepMePosted.begin(), keepMePosted.end(), v) != keepMePosted.end(); };
            const auto soonAfter = [] (juce::uint32 v, juce::uint32 at) { return v >= at && v <= at + 1000; };
            // (A keep-alive still queued when the next one is sent gives way to it.)
            bool keptPosted = has (30000) && has (90000) && ! has (60000);
            bool atConnect = false, atReconnect = false;
            for (auto v : keepMePosted)
            {
                atConnect = atConnect || soonAfter (v, connectedAt);
                atReconnect = atReconnect || soonAfter (v, reconnectedAt);
                keptPosted = keptPosted && (v == 30000 || v == 90000 || soonAfter (v, connectedAt) || soonAfter (v, reconnectedAt));
            }
            keptPosted = keptPosted && atConnect && atReconnect;
            expect (keptPosted, [&]
            {
                juce::StringArray t;
                for (auto v : keepMePosted)
                    t.add (juce::String (v));
                return "keep-alives at " + t.joinIntoString (", ");
            }());
            juce::StringArray unlikeKeepMePosted;
            for (auto& k : fake.received ("processor", keepMePostedAddress))
                if (! k["types"].toString().startsWith ("Tii") || intArg (k, 1) != MainVORNAappComponent::firstReceivePort
                    || intArg (k, 2) != OscMsgSenderAdvanced::getAppVersionNumber())
                    unlikeKeepMePosted.add (juce::JSON::toString (k, true));
            expect (unlikeKeepMePosted.isEmpty(), "true, the port, the version: " + unlikeKeepMePosted.joinIntoString ("; "));

            // What reached the local engine: the registration on every tick, and the
            // keep-alive of every server refresh.
            c.sendMessage (juce::IPAddress::local(), enginePort, makeMarker (1, w.now()), false, false, 0, false);
            if (auto* processWide = OscMsgSender::getInstance())
                processWide->sendAndDestroy (juce::IPAddress::local(), enginePort, makeMarker (2, w.now()));
            expect (fake.waitForMarker ("engine", 1) && fake.waitForMarker ("engine", 2));

            const auto registrations = fake.received ("engine", registrationAddress);
            expectEquals (registrations.size(), (int) w.ticks.size());
            int boundTexts = 0;
            juce::StringArray unlikeTexts;
            for (int i = 0; i < juce::jmin (registrations.size(), (int) w.ticks.size()); ++i)
            {
                const auto& t = w.ticks[(size_t) i];
                const auto text = registrations[i]["args"][2].toString();
                const auto wanted = t.connected ? "Mix:" + juce::String (t.mix) + " | " + t.mixName + "@" + t.userName
                                                : juce::String ("NOT CONNECTED");
                if (text != wanted)
                    unlikeTexts.add (text + " (not " + wanted + ")");
                boundTexts += text.startsWith ("Mix:3 | Vocals ") ? 1 : 0;
            }
            expect (unlikeTexts.isEmpty(), unlikeTexts.joinIntoString ("; "));
            expect (boundTexts > 100, "the bound mix in the registration: " + juce::String (boundTexts));

            for (auto* path : { keepMePostedAddress, "/VORNAgorvel/user/KeepMeAlive", requestUserInfoAddress })
                expectEquals (fake.received ("engine", path).size(), 3, path);
        }
    }
};

static WindowFakeProcessorTests windowFakeProcessorTests;
