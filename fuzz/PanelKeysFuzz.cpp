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
// Input: byte 0 the thread, the connection and the settings, byte 1 the address, byte 2 the
// encoder, then typed arguments; the last byte picks the mix of the second controller.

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

    const juce::String entry (addresses[in.next() % std::size (addresses)]);
    const juce::String encoder (juce::String ((int) (in.next() % 11) - 1));
    juce::String address = entry;
    if (entry == "rotaryRot")
        address = "/Vq/Vz/rotaryRot/" + encoder + "/Down";
    else if (entry == "rotaryPushDown")
        address = "/Vq/Vz/rotaryPush/" + encoder + "/Down";
    else if (entry == "rotaryPushUp")
        address = "/Vq/Vz/rotaryPush/" + encoder + "/Up";
    else if (entry == "random")
        address = "/Vq/Vz/" + juce::String (in.nextPrintableText (24));

    oscpkt::Message message (address.toStdString());
    for (int n = 0; n < 6 && ! in.empty(); ++n)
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

    const auto mix = size > 0 ? data[size - 1] % 3 : 0;
    f.screens->setUser (&f.mixes[mix]);

    for (auto* c : { f.controller.get(), f.screens.get() })
    {
        if ((how & 0x80) != 0)
        {
            std::thread t ([&] { c->addMessage (message); });
            t.join();
        }
        else
        {
            c->addMessage (message);
        }

        c->updateFromState (false);
        if ((how & 0x40) != 0)
            c->timerCallback (VornaController::timerId);

        if (c->getNumQueuedMessages() != 0 || c->getNumSlots() != VornaController::numSlots
            || c->getOverlayList().size() > VornaController::maxOverlayEntries)
            std::abort();
    }

    return 0;
}
