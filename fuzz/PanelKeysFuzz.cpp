// The front panel's key and encoder messages ("/Vq/Vz/…", as any sender on the network may
// send them to the window): the table's addresses with random encoder numbers and random
// argument types, and random addresses under "/Vq/Vz", handed over through addMessage (from
// another thread now and then) and handled at the next refresh, with screens built of the
// number, device-selection, trigger and setting elements. Nothing may crash, touch freed
// memory or let the inbox or the overlay list grow past their bounds. It opens UDP sockets:
// run it in the loopback-only namespace.
//
// A second controller with the real screens (faders, groups, channel settings, positions,
// presets, configuration) is bound in turn to fixture mixes of 0, 8 and 128 channels with 0,
// 8 and 256 groups, names of 1,000 characters and stereo partners that name no channel.
//
// Each input holds one to four messages, all waiting in the inbox when the refresh comes (as
// when keys arrive faster than the refresh): the displays are rendered for the input, not for
// each message. What the elements queue on the connection is sent after each input through
// transport hooks that write nothing, so the send queue stays empty between inputs and no
// datagram leaves the process.
//
// Input: byte 0 the thread, the connection, the settings and the number of messages; per
// message a byte for the address, one for the encoder, then typed arguments (a count byte
// first for every message but the last, which takes up to six to the end); the last byte
// picks the mix of the second controller. Screenshots write into the application-data
// folder: run it with HOME in a scratch folder.

#include "FuzzBytes.h"
#include "messaging/AppSettings.h"
#include "messaging/OscPacket.h"
#include "model/RscUser.h"
#include "panel/ControllerDeviceSelect.h"
#include "panel/ControllerLocalPropertySet.h"
#include "panel/ControllerTriggers.h"
#include "panel/VornaController.h"

#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

namespace
{
    const char* const addresses[] = {
        "/Vq/Vz/groups/Down", "/Vq/Vz/ch1to8/Down", "/Vq/Vz/ch9to16/Down", "/Vq/Vz/ch17to24/Down", "/Vq/Vz/amb/Down",
        "/Vq/Vz/solo/Down", "/Vq/Vz/mute/Down", "/Vq/Vz/config/Down", "/Vq/Vz/groups/LongDown", "/Vq/Vz/amb/LongDown",
        "/Vq/Vz/solo/LongDown", "/Vq/Vz/mute/LongDown", "/Vq/Vz/config/LongDown", "/Vq/Vz/Display/Dim",
        "/Vq/Vz/Display/Dark", "/Vq/Vz/OverlayMessage", "/Vq/Vz/RemoveOverlayMessage", "/Vq/Vz/Screenshot",
        "/Vq/Vz/GroupSpill", "/Vq/Vz/toggle", "rotaryRot", "rotaryPushDown", "rotaryPushUp", "random"
    };

    const char* const typeNames[] = { "Default", "Confirmation", "Warning", "Error", "DARK", "currentdB2", "LAST", "" };

    class QuietLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    // Screens of this build's elements: numbers, a device row, triggers and settings.
    void buildFuzzScreen (VornaController& c, int screen, VornaController::Slots& slots)
    {
        auto* s = c.getSender();
        if (screen < 0 || screen == VornaController::mixSelectionScreen)
        {
            VornaController::buildStandardScreen (c, screen, slots);
            return;
        }

        auto* number = new ControllerWithLimitedNumber (1, s, &c);
        number->setRange (1, 254);
        number->setPreferred (screen);
        slots.add (number);

        auto* change = new ControllerScreenChange (2, s, &c);
        change->setScreen ((screen * 7 + 3) % 31);
        slots.add (change);

        auto* trigger = new ControllerOscToLocalTriggerWithScreenChange (3, s, &c);
        trigger->setMessage (oscpkt::Message ("/fuzz/push"));
        trigger->setOverlayText ("DONE.");
        trigger->setScreen ((screen + 5) % 31);
        slots.add (trigger);

        auto* multiple = new ControllerOscToMultipleLocalTrigger (s, &c);
        multiple->addOption ("A", "b", "c", oscpkt::Message ("/fuzz/a"));
        multiple->addOption ("D", "e", "f", oscpkt::Message ("/fuzz/d"));
        slots.add (multiple);

        auto* choice = new ControllerLocalPropertySetFromSelection (5, s, &c);
        choice->setOptions ("FuzzChoice", { "x", "y", "z" }, "x");
        choice->setScreen (screen % 20);
        slots.add (choice);

        slots.add (new ControllerOverlayMessage (6, s, &c));

        auto* left = new ControllerDeviceSelect (7, s, &c);
        auto* right = new ControllerDeviceSelect (8, s, &c);
        left->setRightNeighbour (right);
        right->setLeftNeighbour (left);
        slots.add (left);
        slots.add (right);
    }

    // A mix of n channels in g groups; long names and partners beyond the list when asked.
    void fillMix (RscUser& mix, int channels, int groups, bool odd)
    {
        mix.setNumberOfGroups (groups, false);
        for (int i = 1; i <= channels; ++i)
        {
            const auto name = odd ? juce::String::repeatedString ("N", 1000) + juce::String (i) : "Ch " + juce::String (i);
            if (auto* c = mix.addChannel (name, i))
            {
                c->setGroup (groups > 0 ? i % groups : 0);
                c->setChannelMode (1 + i % 4);
                if (odd && i % 3 == 0)
                    c->setLinkedStereoChannel (true, channels + 100 + i, nullptr);
            }
        }
    }

    struct Fixture
    {
        Fixture()
        {
            juce::Logger::setCurrentLogger (&logger);
            connection.holdPassesForTesting (true);

            OscMsgSender::TransportHooks hooks;
            hooks.waitUntilReady = [] (int) { return 1; };
            hooks.write = [] (const juce::String&, int, const void*, int size) { return size; };
            connection.setTransportHooksForTesting (std::move (hooks));
            controller = std::make_unique<VornaController> (&user, nullptr, &connection, &buildFuzzScreen);
            controller->juce::MultiTimer::stopTimer (VornaController::timerId);

            fillMix (mixes[1], 8, 8, false);
            fillMix (mixes[2], 128, 256, true);
            screens = std::make_unique<VornaController> (&mixes[0], nullptr, &connection);
            screens->juce::MultiTimer::stopTimer (VornaController::timerId);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        QuietLogger logger;
        OscMsgSenderAdvanced connection;
        RscUser user;
        std::unique_ptr<VornaController> controller;
        RscUser mixes[3];
        std::unique_ptr<VornaController> screens;
    };

    Fixture& getFixture()
    {
        static auto* fixture = new Fixture();
        return *fixture;
    }

    // Sends everything the input queued; the sender's own thread may take a pass meanwhile.
    // A queue that does not empty is a fault of its own.
    void drainSender (OscMsgSenderAdvanced& connection)
    {
        connection.holdPassesForTesting (false);
        for (int pass = 0;; ++pass)
        {
            connection.sendPendingMessages();
            if (connection.getNumQueued() == 0 && connection.getNumBeingSent() == 0)
                break;
            if (pass == 100000)
                std::abort();
            std::this_thread::yield();
        }
        connection.holdPassesForTesting (true);
    }

    juce::String makeAddress (FuzzBytes& in)
    {
        const juce::String entry (addresses[in.next() % std::size (addresses)]);
        const juce::String encoder (juce::String ((int) (in.next() % 11) - 1));
        if (entry == "rotaryRot")
            return "/Vq/Vz/rotaryRot/" + encoder + "/Down";
        if (entry == "rotaryPushDown")
            return "/Vq/Vz/rotaryPush/" + encoder + "/Down";
        if (entry == "rotaryPushUp")
            return "/Vq/Vz/rotaryPush/" + encoder + "/Up";
        if (entry == "random")
            return "/Vq/Vz/" + juce::String (in.nextPrintableText (24));
        return entry;
    }

    oscpkt::Message makeMessage (FuzzBytes& in, bool last)
    {
        oscpkt::Message message (makeAddress (in).toStdString());
        const int count = last ? 6 : in.next() % 7;
        for (int n = 0; n < count && ! in.empty(); ++n)
        {
            switch (in.next() % 6)
            {
                case 0: message.pushInt32 ((int32_t) (in.next() % 40) - 20); break;
                case 1: message.pushInt32 (in.nextInt()); break;
                case 2: message.pushStr (in.nextPrintableText (40)); break;
                case 3: message.pushStr (typeNames[in.next() % std::size (typeNames)]); break;
                case 4: { const int32_t bits = in.nextInt(); float v; std::memcpy (&v, &bits, 4); message.pushFloat (v); break; }
                default: message.pushBool ((in.next() & 1) != 0); break;
            }
        }
        return message;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = getFixture();
    FuzzBytes in (data, size);

    const auto how = in.next();
    f.connection.setConnectionState ((how & 0x01) != 0, true, {});
    getAppSettings()->setValue ("PvrxLocalConfigMenuAvailable", (how & 0x02) != 0);
    getAppSettings()->setValue ("PvrxGroupLock", (how & 0x04) != 0);
    getAppSettings()->setValue ("PvrxAllChannels", (how & 0x08) != 0);

    const int numMessages = 1 + ((how >> 4) & 3);
    std::vector<oscpkt::Message> messages;
    for (int m = 0; m < numMessages; ++m)
        messages.push_back (makeMessage (in, m == numMessages - 1));

    const auto mix = size > 0 ? data[size - 1] % 3 : 0;
    f.screens->setUser (&f.mixes[mix]);

    for (auto* c : { f.controller.get(), f.screens.get() })
    {
        auto add = [&]
        {
            for (auto& m : messages)
                c->addMessage (m);
        };

        if ((how & 0x80) != 0)
            std::thread (add).join();
        else
            add();

        c->updateFromState (false);
        if ((how & 0x40) != 0)
            c->timerCallback (VornaController::timerId);

        if (c->getNumQueuedMessages() != 0 || c->getNumSlots() != VornaController::numSlots
            || c->getOverlayList().size() > VornaController::maxOverlayEntries)
            std::abort();
    }

    drainSender (f.connection);
    return 0;
}
