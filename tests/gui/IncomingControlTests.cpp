// Incoming control of a window: the sender-trust table over every entry and class, the
// remote-control namespace "/Vq" (pings, mix selection, throttling, automatic connection,
// the console set-up, screenshots, unit tests, the thread rule and its mends), and the
// console link "/ZX/" with a fake console (the announcement's reply, versions, the echo
// of the window's own switch-off, the restart request, the mapping flag, the relay and
// the console-detected dialog).

#include "AppSettingScopes.h"
#include "GuiTestSupport.h"
#include "gui/app/ConfirmationDialogComponent.h"
#include "gui/app/IncomingControlTrust.h"
#include "gui/app/WindowTopBar.h"
#include "gui/config/UserMenu.h"
#include "gui/mix/LevelOverview.h"
#include "gui/mix/SliderGroup.h"
#include "gui/presets/PresetScreen.h"
#include "gui/mix/StageLayout.h"
#include "gui/toolkit/ScreenCalls.h"
#include "gui/app/MainVORNAappComponent.h"
#include "messaging/AppSettings.h"
#include "messaging/DataFolders.h"
#include "messaging/OscMsgSender.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettingsList.h"
#include "model/RscUsersChannelSettings.h"
#include "server/CredentialsStore.h"

#include <thread>

namespace
{
    // Distinct loopback addresses play the separate machines in these tests: the window judges a
    // sender by its address, so one host can be processor, console and stranger at once. This one
    // is the second console in the set-up and redundancy tests.
    constexpr const char* backupConsole = "127.0.0.8";
    constexpr const char* local = "127.0.0.1";

    // Builds an OSC message in one expression. The calls append one argument apiece in the order
    // written, and OSC arguments carry no names, so that order is the message's format. The calls
    // return a reference to the same object, so `.message` at the end of a chain may be passed to
    // dispatch directly; a lambda that returns it hands back a copy, which outlives the temporary.
    struct Incoming
    {
        explicit Incoming (const char* address) : message (address) {}
        Incoming& s (const juce::String& text) { message.pushStr (text.toStdString()); return *this; }
        Incoming& i (int value) { message.pushInt32 (value); return *this; }
        Incoming& b (bool value) { message.pushBool (value); return *this; }
        Incoming& f (float value) { message.pushFloat (value); return *this; }
        oscpkt::Message message;
    };

    // The unit's state of mix 1, four channels with channel 3 at the azimuth, as the text of
    // its "/VORNAapp/user/UserInfo".
    juce::String unitStateWith (float azimuth)
    {
        // The nesting is what the window reads back: a root element with the mix inside its
        // "UserList" child. The child belongs to the document, which frees it, so the raw pointer
        // from createNewChildElement needs no owner here.
        juce::XmlElement document ("BinauralMonitorSettings");
        RscUser mix ("Mix on 1");
        auto& channels = mix.getChannelSettingsList();
        // The channels must exist before the next lines, which use the result of
        // getChannelByNumber without a null check.
        channels.setNumberOfInputs (4);
        // Channel numbers start at 1 and indices at 0, so channels 1 to 4 get the indices 0 to 3.
        for (int number = 1; number <= 4; ++number)
            channels.getChannelByNumber (number)->setIndex (number - 1);
        channels.getChannelByNumber (3)->setAzimuth (azimuth);
        mix.writeToXml (document.createNewChildElement ("UserList"), 200, -1, -1);
        return document.toString (juce::XmlElement::TextFormat().singleLine());
    }

    // Fixture that owns one window and plays the network for it. Messages go straight into
    // handleOSC with a chosen sender text, so most tests need no sockets and run their steps in a
    // fixed order. Work the window has queued is then taken up by the tests themselves, through
    // updateFromState or applyQueuedDeviceState, before they check its effect.
    struct ControlWindow
    {
        // By default a free port from 9600 upwards is taken, so that a window under test does not
        // collide with a running one. The relay test passes a fixed port instead, because there
        // the window has to be the first window.
        explicit ControlWindow (int port = findFreeUdpPort (9600)) : main (false, port)
        {
            // Stopped so that their periodic callbacks do not come between a test's steps and
            // change what it is about to check. Timer 7 is not in the list, since the throttle
            // test checks that a message starts it; the queue test starts timer 1 again itself.
            for (int id : { 1, 2, 3, 10 })
                main.stopTimer (id);
        }

        ~ControlWindow()
        {
            // The window loses its target while it is still whole, since this body runs before the
            // members are destroyed. The debug level is read and set through free functions and so
            // outlives the window: left at 4, it would spoil the next test that expects 0.
            main.getConnection().setTarget ({}, 0);
            setOscDebugLevel (0);
        }

        void dispatch (const juce::String& source, const oscpkt::Message& m)
        {
            // Runs on the calling thread, which matters: handleOSC treats a call off the message
            // thread differently, and two tests use std::thread around this method for that
            // reason. The last argument says that the message is no relayed copy.
            main.handleOSC (source, m, OscAddress (juce::String (m.addressPattern())), false);
        }

        // As the receive path hands over a relayed copy: under its address without "/Relayed".
        void dispatchRelayed (const juce::String& source, const oscpkt::Message& m)
        {
            // "/Vg/ui/1/ch/3/azi/Relayed" becomes "/Vg/ui/1/ch/3/azi". The message itself keeps
            // its full pattern; the shortened address and the flag `true` are what tell the window
            // how to take it. An address without the suffix would pass unchanged.
            const auto address = juce::String (m.addressPattern()).upToLastOccurrenceOf ("/Relayed", false, false);
            main.handleOSC (source, m, OscAddress (address), true);
        }

        void targetProcessor()
        {
            // Sets the target address, port 9110 and output 1. Tests that depend on an established
            // connection also call setConnectionState (true, true, "test") after this.
            main.getConnection().connectToDevice (juce::IPAddress (processor), 9110, 1, {});
        }

        // A mix of the processor the connection knows: its output and name.
        void announceMix (int output, const juce::String& name = "Unit")
        {
            // The output is the third argument and the device name the eighth, so announceMix (3)
            // announces "Mix 3" on output 3 of "Unit". It is sent as coming from the processor,
            // and the address inside the message is the same one.
            Incoming r ("/VORNAapp/control/UserInfo");
            r.s ("Mix " + juce::String (output)).s ("singer").i (output).b (false).s ("ZQ1234").s (processor).i (9110)
                .s (name).s ("5.6.12").i (0).s ("ID-of-the-processor");
            dispatch (processor, r.message);
        }

        juce::StringArray confirmations() const
        {
            juce::StringArray texts;
            // The cast lets this reading method stay const although the dialog is fetched from a
            // const window; nothing in the dialog is changed. The texts are copied, so a caller
            // can go on dispatching while it walks through them.
            auto& dialog = const_cast<MainVORNAappComponent&> (main).getConfirmationDialog();
            for (int i = 0; i < dialog.getNumItems(); ++i)
                texts.add (dialog.getItem (i).text);
            return texts;
        }

        // Declared before the window on purpose: members are built in this order and destroyed in
        // reverse, so the settings scope is in place before the window starts and is still there
        // while the window shuts down.
        ScopedConnectionSettings settings;
        MainVORNAappComponent main;
    };

    // Sends one datagram from a chosen loopback source address, as another machine would.
    bool sendDatagramFrom (const juce::String& source, int port, const oscpkt::Message& message)
    {
        const auto data = message.serialise();
        // Binding to port 0 lets the system pick a free port, while the address given is what the
        // receiver sees as the sender. The result is false when the bind fails or not all bytes
        // were written. True says nothing about arrival, so callers follow it with waitUntil.
        juce::DatagramSocket socket (false);
        if (! socket.bindToPort (0, source))
            return false;
        return socket.write ("127.0.0.1", port, data.data(), (int) data.size()) == (int) data.size();
    }
}

// The suite in four groups: the table and its use in the window, the ways around the table, the
// "/Vq" namespace and the console link. Tests that need a window build their own, so connection,
// mode and queues start fresh. What lies outside a window is shared between tests: the debug
// level, the application settings and files on disk. A test that changes one of these must leave
// it as the next one expects it.
class IncomingControlTests : public juce::UnitTest
{
public:
    IncomingControlTests() : juce::UnitTest ("Incoming control and sender trust", "gui") {}

    void runTest() override
    {
        trustTable();
        indirectRoads();
        remoteControl();
        consoleLink();
    }

private:
    void trustTable()
    {
        beginTest ("the sender-trust table: every entry against every sender class");
        {
            using C = SenderClass;
            // The order here defines the columns of the strings below, so a class added or moved
            // means editing each row. Read "c011c00k00" for "/Vq/control/connect" this way:
            // processor c, secondary 0, own 1, local 1, remote c, console 0, known 0, client k,
            // link 0, other 0.
            const C all[] = { C::processor, C::secondary, C::own, C::local, C::remote, C::console,
                              C::known, C::client, C::link, C::other };

            // The classes each entry accepts, in the order of `all` (1 allowed, 0 refused,
            // k known-target or disconnect, c a cascaded unit or disconnect, m up to Admin
            // mode, n not above the current mode, a while in Admin mode, d only the
            // console-detected dialog). Announcing a mix ("known") earns no right beyond
            // what anyone may send.
            struct Row { const char* address; const char* classes; };
            const Row rows[] = {
                { "/Vq/Ping",                        "1111111101" },
                { "/Vq/HereIam",                     "1111111101" },
                { "/Vq/screen/user",                 "1111111111" },
                { "/Vq/control/confirmation",        "1111111101" },
                { "/Vq/control/log",                 "1111111101" },
                { "/Vq/Vz/OverlayMessage",           "1111111101" },
                { "/Vq/mirrorInstruments",           "1111100000" },
                { "/Vq/control/TakeSnapshot",        "1111100000" },
                { "/Vq/control/remoteLoadsPreset",   "1111100000" },
                { "/Vq/control/Throttle",            "1111100000" },
                { "/Vq/ToRemote",                    "1111100000" },
                { "/Vq/Vz/key",                      "1111100000" },
                { "/Vq/control/PresetLoad",          "1111100100" },
                { "/Vq/Control/DanteFollowName",     "1111100100" },
                { "/Vq/control/remote/rippleMappedOn", "1111100100" },
                { "/Vq/control/connect",             "c011c00k00" },
                { "/Vq/control/autoconnect",         "c011c00k00" },
                { "/Vq/control/mode",                "n011n00m00" },
                { "/Vq/control/setConsole",          "a011a00000" },
                { "/Vq/StatusXMLToLog",              "0011000000" },
                { "/Vq/SegFault",                    "0011000000" },
                { "/Vq/control/oscDebug",            "0011000000" },
                { "/Vq/control/newUID",              "0011000000" },
                { "/Vq/control/adjustThrottling",    "0011000000" },
                { "/Vq/ToProcessor",                 "0011100000" },
                { "/ZX/name",                        "0011010000" },
                { "/ZX/RecallSnapshotByIndex",       "0011010000" },
                { "/ZX/debug/setVariable",           "0011010000" },
                { "/ZX/console",                     "dd11d1dddd" },
                { "/ZX/enable",                      "dd11d1dddd" },
            };

            for (auto& row : rows)
            {
                // Walks the string in step with `all`: the first character belongs to the
                // processor, the tenth to any other sender.
                int column = 0;
                for (auto c : all)
                {
                    const auto expected = juce::String (row.classes)[column];
                    const auto got = judgeIncomingControl (row.address, c);
                    // The verdict is turned back into the table's letter, so a failure can be
                    // compared with the row by eye. The last branch takes what no earlier one
                    // named, so a new ControlTrust value needs a line of its own here; otherwise
                    // it shows as 'd' and passes wherever a row expects 'd'.
                    const juce::juce_wchar shown = got == ControlTrust::allowed                     ? '1'
                                                 : got == ControlTrust::refused                     ? '0'
                                                 : got == ControlTrust::ifKnownTargetOrDisconnect ? 'k'
                                                 : got == ControlTrust::withinCascadeOrDisconnect ? 'c'
                                                 : got == ControlTrust::upToAdminMode             ? 'm'
                                                 : got == ControlTrust::notAboveCurrentMode       ? 'n'
                                                 : got == ControlTrust::whileAdminMode            ? 'a'
                                                                                                   : 'd';
                    expect (shown == expected, juce::String (row.address) + " from " + SenderClassifier::toText (c)
                                                   + ": " + juce::String::charToString (shown));
                    ++column;
                }
            }
        }

        beginTest ("trust in the window: refusals log one line and do nothing; a wildcard is judged as what it matches");
        {
            ControlWindow w;
            w.targetProcessor();
            LogCapture log;

            // Three ways to be turned down: the processor, which the table refuses for this entry,
            // an address that is nothing to the window, and the processor again with a wildcard.
            // The wildcard has no row of its own, so letting unlisted patterns through would open
            // the entry by a detour.
            w.dispatch (processor, Incoming ("/Vq/control/oscDebug").i (3).message);
            w.dispatch ("127.0.0.4", Incoming ("/Vq/control/oscDebug").i (3).message);
            w.dispatch (processor, Incoming ("/Vq/control/oscDeb*").i (3).message);
            expectEquals (getOscDebugLevel(), 0, "service entries only from this machine");
            // The text stops before "ug" so that one count covers both spellings, "oscDebug" and
            // "oscDeb*". Three messages, three lines: a refusal that logged twice would fail here
            // just as a silent one would.
            expectEquals (log.countStartingWith ("DEBUG: Refused /Vq/control/oscDeb"), 3);

            w.dispatch (local, Incoming ("/Vq/control/oscDebug").i (9).message);
            expectEquals (getOscDebugLevel(), 5, "9 is kept at 5");

            w.main.getConnection().setTechnicianMode (20);
            // The mode is 20, so all four values would raise it, which is what 'n' in the table
            // forbids. The later 10 lies below 20 and is taken. After that, 45 from this machine
            // is a raise from 10, allowed because its column holds 1.
            for (int mode : { 30, 40, 45, 90 })
                w.dispatch (processor, Incoming ("/Vq/control/mode").i (mode).message);
            expectEquals (w.main.getConnection().getTechnicianMode(), 20, "the processor never raises the mode");
            w.dispatch (processor, Incoming ("/Vq/control/mode").i (10).message);
            expectEquals (w.main.getConnection().getTechnicianMode(), 10, "it may lower it");
            w.dispatch (local, Incoming ("/Vq/control/mode").i (45).message);
            expectEquals (w.main.getConnection().getTechnicianMode(), 45, "any mode from this machine");
            w.main.getConnection().setTechnicianMode (20);

            // A sender that announced a mix at its address is known, and still sends the
            // window nowhere.
            w.announceMix (1);
            w.dispatch ("127.0.0.4", Incoming ("/Vq/control/connect").s ("127.0.0.9").i (1).message);
            expectEquals (w.main.getConnection().getTargetAddress().toString(), juce::String (processor));
        }

        beginTest ("a processor at 127.0.0.1 (the in-process engine) is this machine: what only it may ask is taken");
        {
            ControlWindow w;
            w.main.getConnection().connectToDevice (juce::IPAddress (local), 9110, 1, {});
            // The class alone would refuse what follows, since the table has 0 for the processor
            // at "/Vq/control/oscDebug" and 'n' at "/Vq/control/mode". The window therefore has to
            // look at the address as well as the class, and the next lines hold it to that.
            expect (w.main.classifySender (local) == SenderClass::processor);
            w.dispatch (local, Incoming ("/Vq/control/oscDebug").i (3).message);
            expectEquals (getOscDebugLevel(), 3, "a service entry from 127.0.0.1");
            w.main.getConnection().setTechnicianMode (20);
            w.dispatch (local, Incoming ("/Vq/control/mode").i (45).message);
            expectEquals (w.main.getConnection().getTechnicianMode(), 45, "any mode from this machine");
            w.main.getConnection().setTechnicianMode (20);

            w.main.getConnection().connectToDevice (juce::IPAddress (processor), 9110, 1, {});
            w.dispatch (processor, Incoming ("/Vq/control/oscDebug").i (4).message);
            expectEquals (getOscDebugLevel(), 3, "another processor's address stays the processor's");
            w.dispatch (local, Incoming ("/Vq/control/oscDebug").i (0).message);
        }

        beginTest ("trust over the wire: senders bound to their own addresses reach the window's port");
        {
            // The same rules once more, but through the socket and the receive path, where the
            // sender's address comes from the datagram and not from the test.
            ControlWindow w;
            w.targetProcessor();
            const int port = w.main.getReceivePort();
            LogCapture log;

            expect (sendDatagramFrom ("127.0.0.4", port, Incoming ("/Vq/control/oscDebug").i (4).message));
            expect (waitUntil ([&] { return log.countStartingWith ("DEBUG: Refused /Vq/control/oscDebug from 127.0.0.4") == 1; }));
            expectEquals (getOscDebugLevel(), 0);

            expect (sendDatagramFrom (local, port, Incoming ("/Vq/control/oscDebug").i (4).message));
            // updateFromState (false) works off the console queue. A "/Vq" message that comes in
            // off the message thread waits there, so the poll has to call it while it looks for
            // the level.
            expect (waitUntil ([&] { w.main.updateFromState (false); return getOscDebugLevel() == 4; }), "from 127.0.0.1");

            w.main.getConnection().setConnectionState (true, true, "test");
            expect (sendDatagramFrom (processor, port, Incoming ("/Vq/screen/FADERS1").message));
            expect (waitUntil ([&] { w.main.updateFromState (false); return w.main.getCurrentScreen() == 3; }),
                    "screens from the processor");
        }
    }

    // The roads around the table: what a sender earns by announcing itself, the messages the
    // window hands to itself, and the entries that change the user mode or the console.
    void indirectRoads()
    {
        // An address no fixture configures: neither target, console nor secondary unit. Whatever
        // rights it shows can come only from what it sends itself.
        constexpr const char* stranger = "127.0.0.5";

        beginTest ("announce, then connect: an announced mix earns its sender no say; the processor moves the window among its units; this machine anywhere");
        {
            ControlWindow w;
            w.targetProcessor();
            const int port = w.main.getReceivePort();
            LogCapture log;

            Incoming mix ("/VORNAapp/control/UserInfo");
            mix.s ("Mix 1").s ("singer").i (1).b (false).s ("ZQ6666").s (stranger).i (9110).s ("Elsewhere").s ("5.6.12").i (0)
                .s ("ID-elsewhere");
            // Sent from a socket bound to the stranger's address, so the sender and the address
            // inside the announcement agree. An announcement that contradicted its sender would
            // test something else.
            expect (sendDatagramFrom (stranger, port, mix.message));
            // The order matters: the requests must be judged when the mix is already listed. Sent
            // earlier, they would be refused as coming from an unknown address, and the test would
            // prove nothing about announced senders.
            expect (waitUntil ([&] { return w.main.getConnection().isKnownAddress (stranger); }), "the mix is listed");

            // One connect and two forms of autoconnect, with and without an address after the
            // output. The short form names the mix alone, which the window could look up in its
            // list, where the stranger has just put it. Hence one refusal and two in the wait
            // below.
            expect (sendDatagramFrom (stranger, port, Incoming ("/Vq/control/connect").s (stranger).i (1).message));
            expect (sendDatagramFrom (stranger, port, Incoming ("/Vq/control/autoconnect").s ("Elsewhere").i (1).s (stranger)
                                                          .i (1).message));
            expect (sendDatagramFrom (stranger, port, Incoming ("/Vq/control/autoconnect").s ("Elsewhere").i (1).message));
            expect (waitUntil ([&]
            {
                return log.countStartingWith ("DEBUG: Refused /Vq/control/connect from 127.0.0.5") == 1
                    && log.countStartingWith ("DEBUG: Refused /Vq/control/autoconnect from 127.0.0.5") == 2;
            }));
            expectEquals (w.main.getConnection().getTargetAddress().toString(), juce::String (processor));
            // The refusal lines alone would not show that nothing happened besides. The sum is 0
            // only if neither a switch to the stranger nor a new automatic connection was logged.
            expectEquals (log.countContaining ("Switched user @127.0.0.5") + log.countStartingWith ("INFO: AutoConnect set to "), 0,
                          "no switch to the announcer");

            // The processor: to a unit it is cascaded with, never to another address.
            w.main.getConnection().addSecondaryDevice ("Second", "ID-second", juce::IPAddress ("127.0.0.6"), 9110, 1);
            w.dispatch (processor, Incoming ("/Vq/control/connect").s (stranger).i (1).message);
            expectEquals (w.main.getConnection().getTargetAddress().toString(), juce::String (processor));
            w.dispatch (processor, Incoming ("/Vq/control/connect").s ("127.0.0.6").i (1).message);
            expectEquals (w.main.getConnection().getTargetAddress().toString(), juce::String ("127.0.0.6"));

            // This machine sends the window wherever it asks.
            expect (sendDatagramFrom (local, port, Incoming ("/Vq/control/connect").s (stranger).i (1).message));
            expect (waitUntil ([&] { return w.main.getConnection().getTargetAddress().toString() == stranger; }),
                    "from 127.0.0.1");
        }

        beginTest ("\"/Vq/HereIam\" registers the sender's own address only");
        {
            ControlWindow w;
            w.main.getConnection().setTechnicianMode (40);
            w.dispatch ("127.0.0.4", Incoming ("/Vq/HereIam").s ("VORNA:gorvel").s ("Far").s ("ZQ9").s ("5.6.12").i (3)
                                         .s ("127.0.0.9").s ("127.0.0.4").s ("127.0.0.2").message);
            expect (w.main.getConnection().isKnownAddress ("127.0.0.4"));
            for (auto* other : { "127.0.0.9", "127.0.0.2" })
                expect (! w.main.getConnection().isKnownAddress (other), other);
            // Catches what the two named addresses cannot: an entry under some further address
            // would make this 2.
            expectEquals (w.main.getConnection().getNumKnownUsers ({}, 100), 1);
            w.main.getConnection().setTechnicianMode (20);
        }

        beginTest ("SetProperty \"DanteFollowName\": the window's own copy keeps the sender's rights");
        {
            ControlWindow w;
            // A real socket at the processor's address, so that the test can read what the window
            // sends to its unit. The connection has to use this socket's port instead of the usual
            // 9110.
            juce::DatagramSocket unit (false);
            expect (unit.bindToPort (findFreeUdpPort (9700), processor));
            w.main.getConnection().connectToDevice (juce::IPAddress (processor), unit.getBoundPort(), 1, {});
            ScopedAppSettings kept ({ "DanteFollowName", "DanteAutoConnect" }, true);
            LogCapture log;

            // The message is a plain SetProperty, which is not in the trust table. The window
            // turns it into "/Vq/Control/DanteFollowName" and hands that to itself, and it is this
            // second message whose rights are tested.
            const auto follow = [&] (const juce::String& source, const juce::String& name)
            {
                Incoming m ("/VORNAapp/control/SetProperty");
                m.s ("DanteFollowName").s (name).s ("ID-of-the-sender");
                w.dispatch (source, m.message);
            };

            follow (stranger, "Stranger-name");
            // The refusal is logged under the copy's address but with the stranger's. If the copy
            // counted as the window's own, the table would allow it, since the column for `own`
            // holds 1 in that row, and any sender could reach the entry through SetProperty.
            expect (waitUntil ([&]
            {
                w.main.updateFromState (false);
                return log.countStartingWith ("DEBUG: Refused /Vq/Control/DanteFollowName from 127.0.0.5") == 1;
            }), "the copy is judged as the stranger's");
            expect (! getAppSettings()->getBoolValue ("DanteAutoConnect", false), "no follow set up for the stranger");

            follow (processor, "Processor-name");
            expect (waitUntil ([&] { w.main.updateFromState (false); return getAppSettings()->getBoolValue ("DanteAutoConnect", false); }),
                    "the processor's copy runs");

            // The unit's first hardware property is the processor's: none went out for the stranger.
            char buffer[2048] = {};
            juce::String first;
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) generousWaitMs;
            // Other traffic to the unit is read and dropped; the loop ends at the first hardware
            // property or at the deadline. Waiting in slices of 100 ms lets the deadline be
            // checked while nothing arrives. If no property comes, `first` stays empty and the
            // comparison fails.
            while (first.isEmpty() && juce::Time::getMillisecondCounter() < end)
            {
                if (unit.waitUntilReady (true, 100) != 1)
                    continue;
                const int n = unit.read (buffer, sizeof (buffer), false);
                // Built with a length because OSC pads its strings with zero bytes: as a C string
                // the datagram would end after its address and the name would not be found. jmax
                // turns a failed read, -1, into an empty string.
                const std::string datagram (buffer, (size_t) juce::jmax (0, n));
                if (datagram.find ("/VORNAgorvel/Hardware/SetProperty") != std::string::npos)
                    first = datagram.find ("Processor-name") != std::string::npos ? "processor" : "other";
            }
            expectEquals (first, juce::String ("processor"));
        }

        beginTest ("\"/Vq/ToRemote\" with a MIDI remote (console 127.0.0.1): another carrier's copy keeps the carrier's rights");
        {
            ControlWindow w;
            w.targetProcessor();

            // The window's reaction to the new processor (which stops the remotes) comes first.
            std::atomic<bool> reacted { false };
            // Messages to the message thread are delivered in the order they were posted, so once
            // this flag is set, the reaction posted by targetProcessor has run. A remote created
            // before that would be stopped again by it.
            juce::MessageManager::callAsync ([&reacted] { reacted = true; });
            expect (waitUntil ([&] { return reacted.load(); }));

            ScopedRemote r (true);
            r.remote.setTarget (juce::IPAddress::local(), 9111);
            const int modeBefore = w.main.getConnection().getTechnicianMode();
            // A precondition: 90 has to be a raise, as a request for a mode that is not above the
            // current one would be allowed and no refusal logged.
            expect (modeBefore < 90);
            LogCapture log;

            // The carrier itself is allowed to the processor, so the refusals awaited below are
            // those of the inner messages "/Vq/control/oscDebug" and "/Vq/control/mode", judged as
            // the processor's.
            w.dispatch (processor, Incoming ("/Vq/ToRemote/Vq/control/oscDebug").i (4).message);
            w.dispatch (processor, Incoming ("/Vq/ToRemote/Vq/control/mode").i (90).message);
            expect (waitUntil ([&]
            {
                w.main.updateFromState (false);
                return log.countStartingWith ("DEBUG: Refused /Vq/control/oscDebug from 127.0.0.2") == 1
                    && log.countStartingWith ("DEBUG: Refused /Vq/control/mode from 127.0.0.2") == 1;
            }));
            expectEquals (getOscDebugLevel(), 0);
            expectEquals (w.main.getConnection().getTechnicianMode(), modeBefore);

            w.dispatch (local, Incoming ("/Vq/ToRemote/Vq/control/oscDebug").i (4).message);
            expect (waitUntil ([&] { w.main.updateFromState (false); return getOscDebugLevel() == 4; }),
                    "this machine's relay stands for the console");
        }

        beginTest ("\"/Vq/control/remoteLoadsPreset\": the show loads; only this machine raises the mode for the console link");
        {
            // Same message, two senders, and a new window for each, so that the mode and the
            // counters start from the same values.
            for (auto* source : { processor, local })
            {
                ControlWindow w;
                w.targetProcessor();
                // The list holds the name with its suffix while the message says "ShowA". The
                // window has to match the two, and the hook receives the name without the suffix.
                w.main.getConnection().addToPresetList ("ShowA [3D]");
                w.main.getConnection().setTechnicianMode (20);
                auto& hooks = w.main.getIncomingControlHooks();
                juce::StringArray loaded;
                int delayedEnables = 0;
                // The hooks stand in for loading a show and for the delayed switch-on, so the test
                // records the requests and needs neither a file nor a wait.
                hooks.loadPreset = [&] (const juce::String& name) { loaded.add (name); };
                hooks.scheduleDelayedRemoteEnable = [&] (int) { ++delayedEnables; };

                w.dispatch (source, Incoming ("/Vq/control/remoteLoadsPreset").s ("ShowA").message);
                expect (loaded.contains ("ShowA"), source);

                const bool fromHere = juce::String (source) == local;
                // Loading is allowed to both senders, but the step from 20 to 40 and the delayed
                // enable belong to the console link. The processor gets the first without the
                // second: its mode stays 20 and nothing is scheduled.
                expectEquals (w.main.getConnection().getTechnicianMode(), fromHere ? 40 : 20, source);
                expectEquals (delayedEnables, fromHere ? 1 : 0, source);
            }
        }

        beginTest ("\"/Vq/control/setConsole\": from the processor never Remote mode, and only a console the user configured");
        {
            ControlWindow w;
            w.targetProcessor();
            w.main.setDigiIP (console);
            // The table lets the processor in only while the window is in Admin mode. Below that,
            // the request would be turned down as a whole, and the separate checks of address and
            // Remote mode would not be reached.
            w.main.getConnection().setTechnicianMode (40);
            LogCapture log;

            const auto setUp = [&] (const juce::String& source, const juce::String& address)
            {
                // The first argument asks for Remote mode, which the last case shows by reaching
                // 90; the other set-up tests send 0 there. The fourth is the console's address,
                // the seventh the second console, left empty here.
                w.dispatch (source, Incoming ("/Vq/control/setConsole").i (1).i (2).s ("osc_testdesk").s (address).i (8200)
                                        .i (1).s ("").i (0).message);
            };

            // One request breaks two rules, and each is judged and logged for itself. Repeating
            // the request with the configured console shows that a valid address does not carry
            // the mode along: it still stays at 40.
            setUp (processor, stranger);
            expectEquals (w.main.getDigiIP(), juce::String (console), "a console the user did not configure");
            expectEquals (w.main.getConnection().getTechnicianMode(), 40);
            expectEquals (log.countStartingWith ("DEBUG: Refused the console address"), 1);
            expectEquals (log.countStartingWith ("DEBUG: Refused Remote mode from 127.0.0.2"), 1);

            setUp (processor, console);
            expectEquals (w.main.getDigiIP(), juce::String (console));
            expectEquals (w.main.getConnection().getTechnicianMode(), 40, "the configured console, still no Remote mode");

            setUp (local, stranger);
            expectEquals (w.main.getDigiIP(), juce::String (stranger), "this machine sets any console");
            expectEquals (w.main.getConnection().getTechnicianMode(), 90);
            w.main.getConnection().setTechnicianMode (20);
        }
    }

    void remoteControl()
    {
        beginTest ("the processor's echoes reach the bound mix through the window's device list; its control namespaces do not");
        {
            ControlWindow w;
            w.targetProcessor();
            auto& channels = w.main.getUser()->getChannelSettingsList();
            channels.setNumberOfInputs (4);
            LogCapture log;

            const auto fader = [] (int channel, float position)
            {
                return Incoming ("/VORNAgorvel/user/ChannelFader").i (channel).f (position).message;
            };
            const auto position = [&channels] (int channel)
            {
                return channels.getChannelByNumber (channel)->getFaderPosition();
            };
            const auto credentials = CredentialsStore::getDefaultFile();
            // Gives the text of the file, or an empty string when there is none. Comparing before
            // and after thus notices a file created, changed or removed, whatever the machine held
            // at the start.
            const auto contents = [&credentials] { return credentials.existsAsFile() ? credentials.loadFileAsString() : juce::String(); };
            const auto credentialsBefore = contents();

            // A fader position from an address that is not the processor. It goes first, so that
            // the processor's 0.25 is the last value sent for this channel.
            w.dispatch ("127.0.0.4", fader (3, 0.75f));
            w.dispatch (processor, Incoming ("/Vg/co/oscDebug").i (3).message);
            w.dispatch (processor, Incoming ("/VORNAgorvel/control/oscDebug").i (3).message);
            w.dispatch (processor, Incoming ("/Vg/co/setPW").s (CredentialsStore::adminKind).s ("chosen").message);
            w.dispatch (processor, Incoming ("/Vg/co/removePWs").message);
            // If the list obeyed this, its thread would be stuck and the fader message after it
            // would not be worked through in time. That makes the arrival of 0.25 a check on this
            // message too.
            w.dispatch (processor, Incoming ("/Vg/ui/deadLock").i (10000).message);
            w.dispatch (processor, fader (3, 0.25f));
            // The list works through its messages in order: once the last has arrived, the
            // ones before it were taken or left out.
            expect (waitUntil ([&] { return std::abs (position (3) - 0.25f) < 1.0e-6f; }),
                    "the echo arrives (the list's thread was not held)");
            expectEquals (getOscDebugLevel(), 0, "the processor sets no debug level on this machine");
            expect (contents() == credentialsBefore, "the processor sets no password of this machine");
            expectEquals (log.countContaining ("user access password"), 0);
        }

        beginTest ("a processor's requests for user info: the window's device list answers nothing, so no copy of its own passes for the unit's state");
        {
            // The window follows a unit on this machine, as it follows its in-process engine:
            // what reaches its port from 127.0.0.1 is the unit's.
            ControlWindow w;
            juce::DatagramSocket unit (false);
            expect (unit.bindToPort (findFreeUdpPort (9700), local));
            w.main.getConnection().connectToDevice (juce::IPAddress (local), unit.getBoundPort(), 1, {});
            expect (w.main.classifySender (local) == SenderClass::processor);

            auto& channels = w.main.getUser()->getChannelSettingsList();
            channels.setNumberOfInputs (4);
            for (int number = 1; number <= 4; ++number)
                channels.getChannelByNumber (number)->setIndex (number - 1);
            auto* channel = channels.getChannelByNumber (3);
            // Gives the window's own copy a value that can be recognised. If that copy came back
            // as the unit's state, channel 3 would still read 15 at the end; the genuine state
            // says 90.
            channel->setAzimuth (15.0f);

            // Answered by the window's record, the requests would send the window's own mix
            // to the window's own port, where it would be taken for the unit's state.
            w.dispatch (local, Incoming ("/VORNAgorvel/user/RequestUserInfo").b (false).message);
            w.dispatch (local, Incoming ("/VORNAgorvel/user/KeepMeAlive").message);
            w.dispatch (local, Incoming ("/VORNAgorvel/user/ChannelFader").i (3).f (0.25f).message);
            expect (waitUntil ([&] { return std::abs (channel->getFaderPosition() - 0.25f) < 1.0e-6f; }),
                    "the list worked through the requests");

            // The unit's state goes through the process-wide sender, after anything the list
            // handed to it.
            const auto queue = MainVORNAappComponent::StateQueue::userLists;
            // Sent through the same sender that an answer from the list would have used. An answer
            // would lie ahead of this message and arrive first, so when the queue holds the unit's
            // state, an answer would already be in it and the count would be 2 instead of 1.
            OscMsgSender::getInstance()->sendAndDestroy (
                juce::IPAddress (local), w.main.getReceivePort(),
                Incoming ("/VORNAapp/user/UserInfo").s (unitStateWith (90.0f)).s ("ID-of-the-processor").message);
            expect (waitUntil ([&] { return w.main.getNumQueuedDeviceStates (queue) > 0; }), "the unit's state arrives");
            expectEquals (w.main.getNumQueuedDeviceStates (queue), 1, "only the unit's state reached the window");
            w.main.applyQueuedDeviceState();
            expectWithinAbsoluteError (channel->getAzimuth(), 90.0f, 0.5f);
        }

        beginTest ("the unit's echo applied by the window's device list is not undone by a mix state that arrived before it; that state is asked for again");
        {
            ControlWindow w;
            w.targetProcessor();
            LogCapture log;
            const juce::String askedAgain ("INFO: A mix state older than this window's last change of it was left unapplied");
            const auto state = [] (float azimuth)
            {
                return Incoming ("/VORNAapp/user/UserInfo").s (unitStateWith (azimuth)).s ("ID-of-the-processor").message;
            };
            const auto azimuth = [&w]
            {
                auto* c = w.main.getUser()->getChannelSettingsList().getChannelByNumber (3);
                // The channel is looked up anew on each call, since applying a state may rebuild
                // the list. Without a channel the result is -1000, which is no azimuth the checks
                // expect, so they fail instead of following a null pointer.
                return c != nullptr ? c->getAzimuth() : -1000.0f;
            };
            const auto otherClientsAzimuth = [] (float value)
            {
                return Incoming ("/Vg/ui/1/ch/3/azi/Relayed").f (value).s ("ID-of-another-client").message;
            };

            // The starting point: with the state applied, channel 3 exists in the bound mix and
            // stands at 15, so the relays that follow have something to act on.
            w.dispatch (processor, state (15.0f));
            w.main.applyQueuedDeviceState();
            expectWithinAbsoluteError (azimuth(), 15.0f, 0.5f, "the unit's state is the window's copy");

            // The unit sent its state, then took another client's azimuth and relayed it. The
            // window's refresh comes round only after the list applied the relay.
            w.dispatch (processor, state (20.0f));
            w.dispatchRelayed (processor, otherClientsAzimuth (90.0f));
            expectWithinAbsoluteError (azimuth(), 90.0f, 0.5f, "the relay is applied on arrival, in order with the states");
            expect (waitUntil ([&] { return std::abs (azimuth() - 90.0f) < 0.5f; }), "the list applies the relay");
            w.main.applyQueuedDeviceState();
            expectWithinAbsoluteError (azimuth(), 90.0f, 0.5f, "the older state does not undo the relay");
            expectEquals (log.countContaining (askedAgain), 1, "the state is asked for again");

            // A state after the relay holds, whatever it says; so does a relay after a state.
            w.dispatch (processor, state (60.0f));
            w.main.applyQueuedDeviceState();
            expectWithinAbsoluteError (azimuth(), 60.0f, 0.5f, "a state that came after the relay is applied");
            w.dispatch (processor, state (60.0f));
            w.main.applyQueuedDeviceState();
            w.dispatchRelayed (processor, otherClientsAzimuth (30.0f));
            expect (waitUntil ([&] { return std::abs (azimuth() - 30.0f) < 0.5f; }), "a relay after a state is applied");
            expectEquals (log.countContaining (askedAgain), 1);
        }

        beginTest ("a relay on its way during the window's own change of the field does not undo it; the state is asked for, and later relays apply");
        {
            ControlWindow w;
            w.targetProcessor();
            LogCapture log;
            const juce::String leftOut ("INFO: A relayed change older than this window's last change of the mix was left unapplied");
            const auto azimuth = [&w]
            {
                auto* c = w.main.getUser()->getChannelSettingsList().getChannelByNumber (3);
                return c != nullptr ? c->getAzimuth() : -1000.0f;
            };
            const auto otherClientsAzimuth = [] (float value)
            {
                return Incoming ("/Vg/ui/1/ch/3/azi/Relayed").f (value).s ("ID-of-another-client").message;
            };

            w.dispatch (processor, Incoming ("/VORNAapp/user/UserInfo").s (unitStateWith (15.0f)).s ("ID-of-the-processor").message);
            w.main.applyQueuedDeviceState();
            // Fetched only after the state was applied, because the window has no such channel to
            // rely on before. The early return keeps the rest from using a null pointer once the
            // expectation above it has failed.
            auto* channel = w.main.getUser()->getChannelSettingsList().getChannelByNumber (3);
            expect (channel != nullptr);
            if (channel == nullptr)
                return;

            // A change by the user in the two steps the window takes: first its own copy, then the
            // message to the unit. sendToUnit is where the window can note the time of its change;
            // setting the azimuth alone would not show it as sent.
            channel->setAzimuth (90.0f);
            w.main.sendToUnit (channel->makeAzimuthMessage (1));
            // The unit may have sent this 30 before it received the 90, and the window cannot tell
            // from the value. It keeps its own 90, logs that it left the relay out and asks for
            // the unit's state, which settles what really holds.
            w.dispatchRelayed (processor, otherClientsAzimuth (30.0f));
            expectEquals (log.countContaining (leftOut), 1);
            expectWithinAbsoluteError (azimuth(), 90.0f, 0.5f, "the window's newer change stays");

            // The request went out after the change: what is relayed from now on came after it.
            w.dispatchRelayed (processor, otherClientsAzimuth (45.0f));
            expect (waitUntil ([&] { return std::abs (azimuth() - 45.0f) < 0.5f; }), "a later relay is applied");
            expectEquals (log.countContaining (leftOut), 1);
        }

        beginTest ("the in-process engine's messages while the window follows another processor reach its record of the engine");
        {
            ControlWindow w;
            w.targetProcessor();
            auto& channels = w.main.getUser()->getChannelSettingsList();
            channels.setNumberOfInputs (4);
            auto& localChannels = w.main.getLocalUser().getChannelSettingsList();
            // Six inputs here against four in the bound mix: these are two separate lists, and
            // writing to one must leave the other alone.
            localChannels.setNumberOfInputs (6);

            const auto fader = [] (int channel, float position)
            {
                return Incoming ("/VORNAgorvel/user/ChannelFader").i (channel).f (position).message;
            };
            const auto position = [] (RscUsersChannelSettingsList& list, int channel)
            {
                return list.getChannelByNumber (channel)->getFaderPosition();
            };

            // The record applies them to the local user, not to the bound mix.
            w.dispatch (local, fader (2, 0.5f));
            expectWithinAbsoluteError (position (localChannels, 2), 0.5f, 1.0e-6f);
            expect (std::abs (position (channels, 2) - 0.5f) > 1.0e-3f);
        }

        beginTest ("the relay to the processor: the first window's copy keeps its sender; a remote's gains no rights");
        {
            // The window's share of a "/Vq/ToProcessor" relay is sent to the first window's port.
            // This window must own that port to receive the copy; the check below makes a port
            // taken by another program show up as such and not as a lost message.
            ControlWindow w (MainVORNAappComponent::firstReceivePort);
            expectEquals (w.main.getReceivePort(), MainVORNAappComponent::firstReceivePort);

            juce::DatagramSocket unit (false);
            const int unitPort = findFreeUdpPort (9720);
            expect (unit.bindToPort (unitPort, processor));
            w.main.getConnection().connectToDevice (juce::IPAddress (processor), unitPort, 1, {});
            LogCapture log;

            const auto relayed = [] (const char* inner, int value)
            {
                // Joins the two addresses, giving for example
                // "/Vq/ToProcessor/Vq/control/oscDebug". The raw pointer is valid until the end of
                // the statement, and the message has copied the text by then.
                return Incoming ((juce::String ("/Vq/ToProcessor") + inner).toRawUTF8()).i (value).message;
            };

            // Reads what reaches the unit until a datagram holds the address.
            const auto unitReceived = [&] (const char* address)
            {
                char buffer[2048] = {};
                const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) generousWaitMs;
                while (juce::Time::getMillisecondCounter() < end)
                {
                    if (unit.waitUntilReady (true, 100) != 1)
                        continue;
                    const int n = unit.read (buffer, sizeof (buffer), false);
                    if (n > 0 && std::string (buffer, (size_t) n).find (address) != std::string::npos)
                        return true;
                }
                return false;
            };

            // The sender is a marker, not an address, and the log shows it as REMOTE. The carrier
            // is allowed to a remote, while the inner entries are 0 and 'n' in its column, so the
            // copies are what gets refused.
            w.dispatch (SenderClassifier::remoteSender, relayed ("/Vq/control/oscDebug", 4));
            w.dispatch (SenderClassifier::remoteSender, relayed ("/Vq/control/mode", 90));
            expect (waitUntil ([&]
            {
                w.main.updateFromState (false);
                return log.countStartingWith ("DEBUG: Refused /Vq/control/oscDebug from REMOTE") == 1
                    && log.countStartingWith ("DEBUG: Refused /Vq/control/mode from REMOTE") == 1;
            }), "the first window judges the copy as the remote's");
            // A refusal in the window does not stop the relay: the unit still receives the message
            // and judges it by its own rules.
            expect (unitReceived ("/Vq/control/oscDebug"), "the processor gets its copy");
            expectEquals (getOscDebugLevel(), 0);
            expect (w.main.getConnection().getTechnicianMode() != 90);

            // This machine's own relay reaches the first window over the loopback, as before.
            w.dispatch (local, relayed ("/Vq/control/oscDebug", 4));
            expect (waitUntil ([&] { w.main.updateFromState (false); return getOscDebugLevel() == 4; }));
        }

        beginTest ("pings: 1000 ms from 50 gives 287.5, a future stamp 0, 20000 ms gives 5037.5, never above 10000");
        {
            struct Case { int roundTrip; float expected; };
            // The expected values fit a running average of three parts old and one part new,
            // starting at 50: (3 * 50 + 1000) / 4 = 287.5 and (150 + 20000) / 4 = 5037.5. For
            // 60000 this gives 15037.5, held at 10000; for -5000 it is negative and becomes 0.
            const Case cases[] = { { 1000, 287.5f }, { -5000, 0.0f }, { 20000, 5037.5f }, { 60000, 10000.0f } };
            for (auto& c : cases)
            {
                // A window per case, since the average carries over from ping to ping and each
                // expected value assumes the starting 50.
                ControlWindow w;
                w.targetProcessor();
                // With the clock standing still, the time between building the stamp and
                // evaluating it is 0, and the results can be compared to within 0.01.
                ScopedFrozenClock clock;
                const auto t = VornaTime::getMillisecondCounter();
                // The stamp is the present minus the round trip. For -5000 the unsigned
                // subtraction wraps round to t + 5000, a stamp 5 seconds in the future.
                w.dispatch (processor, Incoming ("/Vq/Ping").i ((int) (t - (juce::uint32) c.roundTrip)).message);
                expectWithinAbsoluteError (w.main.getTimerState().pingTime.load(), c.expected, 0.01f);
            }
        }

        beginTest ("mix selection: 3 with 2 buttons and 4 mixes switches the connection; 0 switches nothing");
        {
            ControlWindow w;
            w.targetProcessor();
            for (int output : { 1, 2, 3, 4 })
                w.announceMix (output);
            // The tree takes ownership of the elements added to it, which is why they are released
            // from their unique_ptr. The second one tells the window that the unit has four mixes.
            w.main.getStatusTree().addChildElement (juce::parseXML ("<Status/>").release());
            w.main.getStatusTree().addChildElement (
                juce::parseXML ("<Settings><VALUE name=\"NumberOfUsers\" val=\"4\"/></Settings>").release());

            auto& hooks = w.main.getIncomingControlHooks();
            juce::Array<int> clicked;
            // Two buttons for four mixes separates the two ways to select. Mix 3 has no button, so
            // the connection is switched directly. Mix 2 has one and is clicked, with the index 1,
            // as buttons count from 0. For 0 neither happens, and the last checks find the output
            // still 3 and one click.
            hooks.numMixButtons = [] { return 2; };
            hooks.clickMixButton = [&] (int i) { clicked.add (i); };

            w.dispatch (local, Incoming ("/Vq/screen/user").i (3).message);
            expectEquals (w.main.getConnection().getSelectedOutput(), 3);
            w.dispatch (local, Incoming ("/Vq/screen/user").i (2).message);
            expectEquals (clicked.size(), 1);
            expectEquals (clicked[0], 1);
            w.dispatch (local, Incoming ("/Vq/screen/user").i (0).message);
            expectEquals (w.main.getConnection().getSelectedOutput(), 3);
            expectEquals (clicked.size(), 1);
        }

        beginTest ("mix states: 32 messages to every remote, true for a button that is on");
        {
            ControlWindow w;
            ScopedRemote a, b;
            auto& hooks = w.main.getIncomingControlHooks();
            hooks.numMixButtons = [] { return 4; };
            hooks.isMixButtonOn = [] (int i) { return i == 3; };

            // Without an argument the same address asks for the states instead of selecting a mix.
            w.dispatch (local, Incoming ("/Vq/screen/user").message);
            for (auto* r : { &a.remote, &b.remote })
            {
                // 32 messages although there are four buttons: positions without a button are sent
                // as well, as off, so a remote does not keep an old state for them.
                expect (waitUntil ([&] { return r->getReceived().size() == 32; }));
                int on = 0;
                for (auto& received : r->getReceived())
                {
                    bool value = false;
                    received.message.arg().popBool (value);
                    if (value)
                    {
                        ++on;
                        // The hook reports button index 3 as on, while addresses count mixes from
                        // 1, so it has to be number 4. `value` starts as false, and a message
                        // without a bool would count as off.
                        expectEquals (received.address, juce::String ("/Vq/screen/user/4"));
                    }
                }
                expectEquals (on, 1);
            }
        }

        beginTest ("throttle: 100 with a delay of 100 starts timer 7 at 101 ms; a missing int is ignored");
        {
            ControlWindow w;
            LogCapture log;
            // Sent before the window has a target, so it does not come from its processor. The
            // same message after targetProcessor is the one whose effect is checked: timer 7 at
            // the delay of 100 plus 1 ms.
            w.dispatch (processor, Incoming ("/Vq/control/Throttle").i (100).i (3000).i (50).i (100).message);
            w.targetProcessor();
            w.dispatch (processor, Incoming ("/Vq/control/Throttle").i (100).i (3000).i (50).i (100).message);
            expect (w.main.isTimerRunning (7));
            expectEquals (w.main.getTimerInterval (7), 101);

            // Stopped first, so that a running timer afterwards could only come from the next
            // message. That one has text where the third number belongs; it must have no partial
            // effect and log one line.
            w.main.stopTimer (7);
            w.dispatch (processor, Incoming ("/Vq/control/Throttle").i (100).i (3000).s ("x").i (100).message);
            expect (! w.main.isTimerRunning (7));
            expectEquals (log.countContaining ("an argument is missing"), 1);
        }

        beginTest ("automatic connection: the current mix while connected changes nothing; empty and 0 disconnects");
        {
            ControlWindow w;
            LogCapture log;
            w.targetProcessor();
            w.announceMix (1, "Unit");
            // The request that follows has to name exactly the mix in use, so output, name and
            // address are taken from the state the window is in after this switch.
            w.main.getConnection().switchUser (1, true);
            w.main.getConnection().setConnectionState (true, true, "test");
            const auto name = w.main.getConnection().getUserName();

            // Asking for what is already in place must not interrupt a working connection. Both
            // signs are checked: no new automatic connection in the log, and still connected.
            w.dispatch (local, Incoming ("/Vq/control/autoconnect").s (name).i (1).s (processor).i (0).message);
            expectEquals (log.countStartingWith ("INFO: AutoConnect set to "), 0);
            expect (w.main.getConnection().isConnected());

            w.main.getConnection().setConnectionState (false, true, "test");
            // An empty name with output 0 means no mix at all. The target is cleared as well, to
            // the null address; with a target left, the window could connect again.
            w.dispatch (local, Incoming ("/Vq/control/autoconnect").s ("").i (0).message);
            expectEquals (log.countContaining ("CRITICAL: AutoConnect MANUALLY DISCONNECTED!"), 1);
            expect (w.main.getConnection().getTargetAddress() == juce::IPAddress());
        }

        beginTest ("console set-up: a template in other letter case takes the data file's name; a missing int is ignored");
        {
            ControlWindow w;
            LogCapture log;
            const auto file = getAppDataFolder().getChildFile ("OSC_TestDesk_template.VORNAremote");
            // The file only has to exist under this name for the look-up to find it; it is deleted
            // at the end of the test so that it does not stay in the data folder.
            file.replaceWithText ("<OSCRemoteDevice/>");

            // "osc_testdesk" lacks both the capitals and the ending of the file. The stored
            // setting has the file's own spelling, which matters where file names are
            // case-sensitive.
            w.dispatch (local, Incoming ("/Vq/control/setConsole").i (0).i (2).s ("osc_testdesk").s (console).i (8200).i (1)
                                   .s (backupConsole).i (0).message);
            expectEquals (getAppSettings()->getValue ("OscTemplate"), juce::String ("OSC_TestDesk_template.VORNAremote"));
            expectEquals (w.main.getDigiIP(), juce::String (console));

            // No data file has this name, so the setting is made from the text itself. Only the
            // known ending is dropped: "Custom.v2.VORNAremote" becomes "Custom.v2", and the dot
            // inside the name survives.
            w.dispatch (local, Incoming ("/Vq/control/setConsole").i (0).i (2).s ("Custom.v2.VORNAremote").s (console)
                                   .i (8200).i (1).s (backupConsole).i (0).message);
            expectEquals (getAppSettings()->getValue ("OscTemplate"), juce::String ("Custom.v2"));
            expectEquals (log.countContaining ("ERROR: Using Console Type: Custom.v2.VORNAremote"), 1);

            w.dispatch (local, Incoming ("/Vq/control/setConsole").i (0).s ("x").message);
            expectEquals (log.countContaining ("an argument is missing"), 1);
            file.deleteFile();
        }

        beginTest ("screens and tests: FADERS1 is screen 3, unit tests report their result, a screenshot of the window");
        {
            ControlWindow w;
            w.main.setSize (320, 200);
            w.dispatch (local, Incoming ("/Vq/screen/FADERS1").message);
            expectEquals (w.main.getCurrentScreen(), 3);

            for (bool passed : { true, false })
            {
                // The hook supplies the result, so the message does not start a run of the test
                // suite from inside this test.
                w.main.getIncomingControlHooks().runUnitTests = [passed] { return passed; };
                w.dispatch (local, Incoming ("/Vq/UnitTests").message);
                // StringArray::contains compares whole entries, so these texts, spelling included,
                // must match what the window shows. The failing run comes second, which is why the
                // level is read from the last item.
                expect (w.confirmations().contains (passed ? "UnitsTests successful." : "UnitsTests failed."));
            }
            expectEquals (w.main.getConfirmationDialog().getItem (w.main.getConfirmationDialog().getNumItems() - 1).level, 3,
                          "a failure is an error");

            const auto shot = getLogFile ({}).getChildFile (MainVORNAappComponent::screenshotFileName);
            // A picture left by an earlier run would make the size check pass without a new one,
            // so the file is removed before the request and once more before the case without a
            // size.
            shot.deleteFile();
            w.dispatch (local, Incoming ("/Vq/Screenshot").message);
            juce::String size;
            // The picture is read back by another program and image library, not by the code that
            // wrote it. The machine running the tests therefore needs python3 at this path with
            // PIL installed.
            expect (runTestCommand ({ "/usr/bin/python3", "-c",
                                      "import sys; from PIL import Image; print('%dx%d' % Image.open(sys.argv[1]).size)",
                                      shot.getFullPathName() }, &size));
            expectEquals (size.trim(), juce::String ("320x200"));
            shot.deleteFile();

            // Before its first layout: nothing written, and the program goes on.
            LogCapture log;
            w.main.setSize (0, 0);
            w.dispatch (local, Incoming ("/Vq/Screenshot").message);
            expect (! shot.existsAsFile(), "no picture of a window without a size");
            expectEquals (log.countContaining ("ERROR: No screenshot of a window without a size"), 1);
        }

        beginTest ("mends: an announcement's count stops at its last address; a segmentation fault is only logged");
        {
            ControlWindow w;
            LogCapture log;
            w.main.getConnection().setTechnicianMode (40);
            // The count claims 2147483647 addresses while one follows. The window must stop when
            // no further argument can be read; trusting the count would keep it busy practically
            // without end.
            w.dispatch ("127.0.0.4", Incoming ("/Vq/HereIam").s ("VORNA:gorvel").s ("Far").s ("ZQ9").s ("5.6.12")
                                         .i (0x7fffffff).s ("127.0.0.4").message);
            expectEquals (w.main.getConnection().getNumKnownUsers ({}, 100), 1);

            // The process must go on after this: a real fault would take down the test run, so the
            // following lines are themselves the check.
            w.dispatch (local, Incoming ("/Vq/SegFault").message);
            expectEquals (log.countContaining ("CRITICAL: OSC asked me to trigger a segmentation fault."), 1);
            w.main.getConnection().setTechnicianMode (20);
        }

        beginTest ("the screens' own calls: the preset page, the stage's view mode, the top bar's snapshot buttons");
        {
            ControlWindow w;
            w.main.getConnection().setTechnicianMode (40);
            w.main.setDigiIP (console);
            ScreenCalls::clear();

            // Two calls for the same page: the delete of an unknown preset has to be answered in
            // the dialog, not dropped, and the console's recall must leave a snapshot command
            // pending. The recall is accepted because the sender is the configured console.
            w.dispatch (local, Incoming ("/Vq/control/PresetDelete").s ("Old Show").message);
            w.dispatch (console, Incoming ("/ZX/RecallSnapshotByIndex").i (3).message);
            bool deleteAnswered = false;
            for (auto& text : w.confirmations())
                deleteAnswered = deleteAnswered || text.startsWith ("Preset Old Show\n");
            expect (deleteAnswered, "the preset page answers the delete of a preset it does not hold");
            auto* presets = w.main.getUserMenu().getPresetPage();
            expect (presets != nullptr && presets->isSnapshotCommandPending(), "the page recalls the console's snapshot");

            w.dispatch (local, Incoming ("/Vq/screen/STAGE2").message);
            expectEquals (w.main.getCurrentScreen(), 2);
            expect (w.main.getStageLayout() != nullptr && w.main.getStageLayout()->getViewMode() == 1);

            // Collects the names in the order in which the clicks arrive, so that the join below
            // checks sequence and number together.
            struct Clicks : juce::Button::Listener
            {
                void buttonClicked (juce::Button* b) override { names.add (b->getName()); }
                juce::StringArray names;
            } clicks;
            auto& bar = w.main.getTopBar();
            for (auto* b : { &bar.snapshotTakeButton, &bar.snapshotNextButton })
                b->addListener (&clicks);
            // With a snapshot of the show known, the take leaves next enabled for the second click.
            juce::PropertySet shown;
            shown.setValue ("Name", "First");
            shown.setValue ("ID", 1);
            w.main.getConnection().setSnapshotEntry (0, 1, shown);
            w.dispatch (local, Incoming ("/Vq/control/TakeSnapshot").message);
            w.dispatch (local, Incoming ("/Vq/control/NextSnapshot").message);
            // The buttons are triggered asynchronously, so the clicks arrive when the message loop
            // gets to run, not inside dispatch.
            expect (waitUntil ([&] { return clicks.names.size() == 2; }), "clicked as a user would, asynchronously");
            expectEquals (clicks.names.joinIntoString (","), bar.snapshotTakeButton.getName() + "," + bar.snapshotNextButton.getName());
            // `clicks` was declared after the window and is destroyed before it. Buttons that
            // still held its address would call a dead object.
            for (auto* b : { &bar.snapshotTakeButton, &bar.snapshotNextButton })
                b->removeListener (&clicks);
            w.main.getConnection().setTechnicianMode (20);
        }

        beginTest ("the mix views' own calls: the fader bank's group jump and scroll, the stage's height and orbit preview, the METER screen's levels");
        {
            ControlWindow w;
            w.targetProcessor();
            w.main.setSize (1320, 720);
            w.main.getConnection().setConnectionState (true, true, "test");
            auto& channels = w.main.getUser()->getChannelSettingsList();
            channels.setNumberOfInputs (40);
            // Channel 2 is hidden and channels 3 to 40 form group 1. The 38 members make the bank
            // wider than one page, which the scroll needs, and the hidden channel serves the stage
            // test further down.
            for (int number = 1; number <= 40; ++number)
            {
                auto* channel = channels.getChannelByNumber (number);
                channel->setChannelName ("Input " + juce::String (number));
                channel->setIcon ("inst_singer");
                channel->setVisible (number != 2);
                channel->setGroup (number > 2 ? 1 : 0);
            }

            // A processor whose mix switch is no longer pending (until then the mix views stay
            // blank).
            w.main.getConnection().setDeviceType (3000);
            w.main.getConnection().setMixChosenByUser (false);
            w.dispatch (local, Incoming ("/Vq/screen/FADERSCROLLTOGROUP").i (1).message);
            expectEquals (w.main.getCurrentScreen(), (int) MainVORNAappComponent::fadersScreen);
            auto& bank = w.main.getSliderGroup();
            expectEquals (bank.getGroupFilter(), 1, "the bank shows group 1 alone");

            // Group 1 is wider than a page: the bank scrolls to the slider asked for.
            w.main.layoutComponents();
            bank.updateFromState (true);
            expect (bank.getNumSliders() == 40 && bank.isVisible(), juce::String (bank.getNumSliders()));
            // The argument counts from 0, so 13 is the 14th slider. It ends at the left edge of
            // the view: the view's position equals the slider's own x.
            w.dispatch (local, Incoming ("/Vq/screen/FADERSCROLLTO").i (13).message);
            expect (bank.getViewport().getViewPositionX() > 0, "scrolled to the 14th slider");
            if (auto* slider = bank.getSlider (13))
                expectEquals (bank.getViewport().getViewPositionX(), slider->getX());

            auto* stage = w.main.getStageLayout();
            expect (stage != nullptr);
            if (stage != nullptr)
            {
                // The icons have to match the channels set up above before one of them can be
                // selected or found.
                stage->rebuildInstruments();
                // A visible channel first, then hidden channel 2. The order matters: with channel
                // 30 selected beforehand, an empty selection afterwards shows that it was cleared
                // and not just never made.
                w.dispatch (local, Incoming ("/Vq/screen/UpdateHeightOrbitPreview").i (30).message);
                expect (stage->getSelectedInstrument() != nullptr && stage->getSelectedInstrument() == stage->findInstrument (30),
                        "channel 30's icon is selected");
                w.dispatch (local, Incoming ("/Vq/screen/UpdateHeightOrbitPreview").i (2).message);
                expect (stage->getSelectedInstrument() == nullptr, "a hidden channel has no icon: the selection clears");
            }

            // The first frames set the METER screen's counts; once its strips are built, the
            // next ones its levels.
            const int packed = 10 | (20 << 8) | (30 << 16) | (40 << 24);
            auto& meters = w.main.getLevelOverview();
            for (int frame = 0; frame < 2; ++frame)
            {
                w.dispatch (processor, Incoming ("/VORNAgorvel/user/InputMeters").i (3).i (packed).message);
                w.dispatch (processor, Incoming ("/VORNAgorvel/user/OutputMeters").i (2).i (packed).message);
                if (frame == 0)
                {
                    // The frame has only changed the counts, so there are no strips yet to show
                    // levels. Building them here lets the second pass of the loop deliver its
                    // values.
                    expect (meters.isRebuildNeeded());
                    meters.setBounds (0, 0, 1000, 600);
                    meters.rebuildMeters();
                }
            }
            expectEquals (meters.getInputCount(), 3);
            expectEquals (meters.getOutputCount(), 2);
            // The level approaches its target in steps, so one frame does not give exactly -30.
            // The limits accept a value on its way and reject one that was not set at all or came
            // from a wrong byte.
            expect (meters.getInputLevel (2) < -20.0f && meters.getInputLevel (2) > -200.0f,
                    "the screen's level moves towards -30 dB: " + juce::String (meters.getInputLevel (2)));
        }

        beginTest ("off the message thread every \"/Vq\" but the ping waits in the console queue; timer 1 drops to 2 ms");
        {
            ControlWindow w;
            w.targetProcessor();
            // Timer 1 gets a long interval first, so that the drop to 2 ms is visible as the
            // window's doing: a waiting message shortens the time until the queue is worked off.
            w.main.startTimer (1, 500);
            std::thread other ([&]
            {
                w.dispatch (local, Incoming ("/Vq/control/oscDebug").i (2).message);
                w.dispatch (processor, Incoming ("/Vq/Ping").i (0).message);
            });
            // After the join all effects of the other thread can be read here. The debug message
            // must still be waiting with the level at 0, while the ping, whose time would be
            // falsified by waiting, has been answered.
            other.join();

            expectEquals (w.main.getNumQueuedConsoleMessages(), 1);
            expectEquals (w.main.getTimerInterval (1), 2);
            expectEquals (getOscDebugLevel(), 0);
            expectEquals (w.main.getTimerState().pingsAnswered.load(), 1, "the ping is answered where it arrives");
            // The message thread takes up the queue, and only now does level 2 apply.
            w.main.updateFromState (false);
            expectEquals (getOscDebugLevel(), 2);
        }
    }

    void consoleLink()
    {
        beginTest ("a console's announcement is answered at once on the decoding thread while console sync is active");
        {
            ControlWindow w;
            ScopedRemote r;
            w.targetProcessor();
            w.main.getConnection().setConnectionState (true, true, "test");
            w.main.setDigiIP (console);
            // Together with the connection above, mode 90, direction 4 and one remote console make
            // up the state in which the console sync is active. The immediate answer depends on
            // it.
            w.main.getConnection().setTechnicianMode (90);
            w.main.getConnection().setDigiSyncDirection (4);
            w.main.getConnection().setNumRemoteConsoles (1);

            juce::DatagramSocket consoleSocket (false);
            const int consolePort = findFreeUdpPort (9700);
            // The announcement names this address and port, and the reply goes there. The socket
            // must be bound before the message is dispatched, or the reply would have no receiver.
            expect (consoleSocket.bindToPort (consolePort, console));

            // Dispatched on a thread of its own like a message from the receive path. The test
            // does not call updateFromState before it waits for the reply, so the answer cannot
            // depend on the queue.
            std::thread decoding ([&] { w.dispatch (console, Incoming ("/ZX/console").s (console).i (consolePort).i (1).message); });
            decoding.join();

            expect (consoleSocket.waitUntilReady (true, generousWaitMs) == 1, "the reply arrives");
            char buffer[256] = {};
            const int n = consoleSocket.read (buffer, sizeof (buffer), false);
            // An OSC address ends with a zero byte, so reading the buffer as a string yields the
            // address alone. The buffer is zeroed and larger than the read, so the text always
            // ends.
            expect (n > 0 && juce::String (buffer).startsWith ("/ZX/reply"));
            expectEquals (r.remote.getTimeoutCounter(), 40);
            // The answer does not use the message up: the parts that concern the window itself
            // still have to run on the message thread.
            expectEquals (w.main.getNumQueuedConsoleMessages(), 1, "and queued for the message thread");
            w.main.getConnection().setTechnicianMode (20);
        }

        beginTest ("announcement versions: three arguments with role 1 give 1742, four with version 0 keep it");
        {
            ControlWindow w;
            w.main.setDigiIP (console);
            expectEquals (w.main.getUserMenu().getConsoleSoftwareVersion(), -1, "unknown until announced");
            // Without a fourth argument the role decides the version. An explicit 0 carries no
            // version, so the stored one stays, and a real number such as 1800 replaces it.
            w.dispatch (console, Incoming ("/ZX/console").s (console).i (8200).i (1).message);
            expectEquals (w.main.getUserMenu().getConsoleSoftwareVersion(), 1742);
            w.dispatch (console, Incoming ("/ZX/console").s (console).i (8200).i (1).i (0).message);
            expectEquals (w.main.getUserMenu().getConsoleSoftwareVersion(), 1742);
            w.dispatch (console, Incoming ("/ZX/console").s (console).i (8200).i (1).i (1800).message);
            expectEquals (w.main.getUserMenu().getConsoleSoftwareVersion(), 1800);

            // An announcement passed on by this machine may name another console. The address is
            // remembered as announced, and the user is not warned as for a strange sender.
            w.dispatch (local, Incoming ("/ZX/console").s ("127.0.0.77").i (8200).i (0).message);
            expectEquals (w.main.getAnnouncedConsoleIp(), juce::String ("127.0.0.77"));
            bool warned = false;
            for (auto& text : w.confirmations())
                warned = warned || text.contains ("Careful");
            expect (! warned, "from 127.0.0.1 no warning");
        }

        beginTest ("the echo of the window's own switch-off is ignored once; the next \"/ZX/enable\" 0 ends the sync");
        {
            ControlWindow w;
            w.main.setDigiIP (console);
            w.main.getConnection().setTechnicianMode (40);
            w.main.setDigiSyncDirection (4);
            // The window switches the console's flag off and will receive that change back as
            // "/ZX/enable" 0. The pending field marks that one message as its own doing.
            w.dispatch (local, Incoming ("/Vq/control/remote/remoteTurnVornaEnableOff").message);
            expect (w.main.getConsoleLinkFields().consoleEnableEchoPending);
            expect (w.confirmations().contains ("VORNA Integration on DiGiCo console restarted."));

            // The first 0 uses up the mark and the direction stays 4. The second finds no mark, so
            // it is the console's own decision: the direction goes to 0 while the mode stays at
            // 40.
            w.dispatch (console, Incoming ("/ZX/enable").i (0).message);
            expectEquals (w.main.getDigiSyncDirection(), 4);
            w.dispatch (console, Incoming ("/ZX/enable").i (0).message);
            expectEquals (w.main.getDigiSyncDirection(), 0);
            expectEquals (w.main.getConnection().getTechnicianMode(), 40);
        }

        beginTest ("\"/ZX/name\": the first only stores the time; a silent console asks for a restart unless the time-out is 0");
        {
            ControlWindow w;
            ScopedRemote r;
            LogCapture log;
            w.main.setDigiIP (console);
            w.main.setOscTemplate ("OSC_DiGiCo_2023_template.VORNAremote");
            w.main.setDigiMappingMode (2);
            // A static counter, shared by the remotes and not part of this window, so the test
            // puts it at a known value.
            OscGUIElement::setConsoleTimeoutCounter (30);

            w.dispatch (console, Incoming ("/ZX/name").s ("SD12").message);
            // The field is -1 until a console has been heard. The first name has no earlier time
            // to compare with, so it may not be taken for the end of a silence.
            expect (w.main.getConsoleLinkFields().consoleLastSeen.load() != -1);
            expectEquals (log.countContaining ("/ZX/reply"), 0);

            const auto restart = [&] (int timeoutSeconds)
            {
                getAppSettings()->setValue ("ConsoleRestartTimeout", timeoutSeconds);
                // Moves the last contact 60 seconds back, so the next name ends a long silence
                // without the test having to wait. With a limit of 10 s that is too long; with 0
                // the check is switched off.
                w.main.getConsoleLinkFields().consoleLastSeen = (int) (VornaTime::getApproximateMillisecondCounter() - 60000);
                w.dispatch (console, Incoming ("/ZX/name").s ("SD12").message);
            };

            // The case that must do nothing runs first. Both would write the same line, so the
            // final count of exactly 1 shows that one of them stayed silent.
            restart (0);
            restart (10);
            const auto restarted = [&]
            {
                w.main.updateFromState (false);
                return log.countContaining ("CONFIRMATION: VORNA Integration on DiGiCo console restarted.");
            };
            expect (waitUntil ([&] { return restarted() >= 1; }), "a restart: the one with 10 s");
            expectEquals (restarted(), 1);
            // The application settings outlive the window, so a limit left behind would act on
            // later tests.
            getAppSettings()->removeValue ("ConsoleRestartTimeout");
        }

        beginTest ("the mapping flag from an aux name \"VORNAret\": from the console in use, not from the second console");
        {
            ControlWindow w;
            ScopedRemote r;
            w.main.setDigiIP (console);
            w.main.setDigiIPBackup (backupConsole);
            w.main.setDigiRedundancyMode (1);

            // The second console sends the same text first. If its names counted while the first
            // console is in use, the flag would be set here already, before the message that is
            // meant to set it.
            w.dispatch (backupConsole, Incoming ("/ZX/aux/1/name/merge").s ("VORNAret 3").message);
            expect (! w.main.isAutoMappingCorrect());
            w.dispatch (console, Incoming ("/ZX/aux/1/name/merge").s ("VORNAret 3").message);
            expect (w.main.isAutoMappingCorrect());
        }

        beginTest ("\"/Vq/ToRemote\" with \"/ZX/name\": nothing without a remote, a console's name with one");
        {
            ControlWindow w;
            w.main.setDigiIP (console);
            w.dispatch (local, Incoming ("/Vq/ToRemote/ZX/name").s ("SD12").message);
            // Works off the queue before the field is read. Without this, -1 could merely mean
            // that the message was still waiting.
            w.main.updateFromState (false);
            expectEquals (w.main.getConsoleLinkFields().consoleLastSeen.load(), -1);

            ScopedRemote r;
            // The relayed name counts as coming from the console the remote is connected to, so
            // the remote needs the configured console as its target.
            r.remote.setTarget (juce::IPAddress (console), 8200);
            w.dispatch (local, Incoming ("/Vq/ToRemote/ZX/name").s ("SD12").message);
            w.main.updateFromState (false);
            expect (w.main.getConsoleLinkFields().consoleLastSeen.load() != -1);
        }

        beginTest ("detection: an announcement posts the dialog once and raises no mode; Cancel keeps it");
        {
            ControlWindow w;
            w.targetProcessor();
            w.main.getConnection().setConnectionState (true, true, "test");
            w.main.getConnection().setTechnicianMode (30);
            w.main.setDigiIP (console);

            w.dispatch (console, Incoming ("/ZX/console").s (console).i (8200).i (1).message);
            // The count rises when the dialog is posted, which is during the dispatch. The dialog
            // itself opens later through the message loop, hence the wait below before the second
            // announcement tests it.
            expectEquals (w.main.getConsoleLinkFields().consoleDetectedPosts, 1);
            expectEquals (w.main.getConnection().getTechnicianMode(), 30);
            expect (waitUntil ([&] { return w.main.getExternalControlDialog() != nullptr; }));

            w.dispatch (console, Incoming ("/ZX/console").s (console).i (8200).i (1).message);
            expectEquals (w.main.getConsoleLinkFields().consoleDetectedPosts, 1, "no second while the dialog is open");

            // Cancel closes it and leaves the mode: only an activation raises it.
            MainVORNAappComponent::dialogFinished (0, &w.main);
            expect (waitUntil ([&] { return w.main.getExternalControlDialog() == nullptr && w.main.getServiceDialog() == nullptr; }));
            expectEquals (w.main.getConnection().getTechnicianMode(), 30);
            w.main.getConnection().setTechnicianMode (20);
        }

        beginTest ("an unconfigured console is never stored from the network: the dialog or one DEBUG line");
        {
            ControlWindow w;
            LogCapture log;
            w.main.setDigiIP (console);
            w.main.setDigiMappingMode (1);
            w.main.setOscTemplate ("OSC_DiGiCo_SDQ2022_template.VORNAremote");

            // Both messages come from an address that is not configured while the window has no
            // connection. In that state not even the dialog is offered, and each message leaves
            // its line.
            w.dispatch ("127.0.0.4", Incoming ("/ZX/enable").i (1).message);
            w.dispatch ("127.0.0.4", Incoming ("/ZX/console").s ("127.0.0.4").i (8200).i (1).message);
            expectEquals (w.main.getDigiIP(), juce::String (console));
            expectEquals (log.countStartingWith ("DEBUG: Refused /ZX/"), 2, "not connected: only the lines");

            w.targetProcessor();
            w.main.getConnection().setConnectionState (true, true, "test");
            w.main.getConnection().setTechnicianMode (30);
            // The same sender once the window is connected: now the user is asked. Until there is
            // an answer, neither the first nor the second console's address may take on 127.0.0.4.
            w.dispatch ("127.0.0.4", Incoming ("/ZX/console").s ("127.0.0.4").i (8200).i (0).message);
            expectEquals (w.main.getConsoleLinkFields().consoleDetectedPosts, 1);
            expectEquals (w.main.getDigiIP(), juce::String (console));
            expect (! w.main.getDigiIPBackup().startsWith ("127.0.0.4"));
            w.main.getConnection().setTechnicianMode (20);
        }
    }
};

// Constructing the object enters it in JUCE's global list of unit tests, where a test runner finds
// it. Without this instance the class would compile and not be run.
static IncomingControlTests incomingControlTests;
