// The console-link road in the started application: its window on the offline editor in
// Show mode with auto mapping, a scripted DiGiCo console on 127.0.0.3 that announces
// itself; the offer, ACTIVATE, the link that learns the console's sizes and socket names,
// maps console input 5 to processor input 12 and aux 3 to mix 1, tells the engine, goes
// active and asks the console for the send levels; the CONFIG icon of the link.
//
// The MIDI road beside it: a MIDI controller set up on the EXT CTRL page (a fake port pair,
// there is no sequencer in CI) is made a MIDI remote when the window connects; its faders
// reach the engine's mix and its connection query is answered on its output.

#include "GuiTestSupport.h"
#include "RoadTestSupport.h"
#include "SnapshotSupport.h"
#include "AppSettingScopes.h"
#include "gui/app/MainVORNAappComponent.h"
#include "messaging/AppSettings.h"
#include "messaging/DataFolders.h"
#include "remote/RscMIDIRemoteDevice.h"
#include "remote/RscOSCRemoteDevice.h"
#include "remote/platform/MidiPorts.h"

namespace
{
    // Runs the started application against a scripted console and against fake MIDI ports, and
    // follows each remote from its discovery to its effect on the engine's mix. Settings, template
    // and ports are put in place before the application opens, and they are declared before it so
    // that they outlive it. The remote side then acts, and the tests poll the log, the settings,
    // the remote device list or the engine until the effect appears. The device list is shared, so
    // the tests read it only under its lock. Shutting the application down comes last.
    juce::File installedTemplate (const juce::String& name)
    {
        return juce::File (VORNA_TEST_FIXTURES).getParentDirectory().getParentDirectory().getChildFile ("assets/remote")
            .getChildFile (name);
    }

    // A lock not obtained, an empty device list and an unset variable all give an empty string, so
    // a caller inside waitUntil simply polls again. The guard is held while the device pointer is
    // used, and only a string leaves the function.
    juce::String firstLinkVariable (const juce::String& name)
    {
        const ReadLockTryGuard guard (RemoteDeviceList::getLock(), 1000);
        auto* link = guard.isEntered() ? getRemoteDevice (0) : nullptr;
        return link != nullptr ? link->getVariable (name, {}) : juce::String();
    }
}

// A failed expect is recorded but does not stop the block, so steps that later ones depend on are
// followed by an explicit return.
class ConsoleLinkRoadTests : public juce::UnitTest
{
public:
    ConsoleLinkRoadTests() : juce::UnitTest ("Console link road", "gui") {}

    void runTest() override
    {
        beginTest ("a console announces itself, ACTIVATE links it, the link maps from its socket names and goes active");
        {
            ScopedAppSetting mapping ("digiMappingMode", 2);
            ScopedAppSetting templ ("OscTemplate");
            ScopedAppSetting ip ("digiIP"), port ("digiPort"), sync ("digiSyncDirection");
            const auto installed = getAppDataFolder().getChildFile ("OSC_DiGiCo_2023_template.VORNAremote");
            // The template goes into the application's data folder under its own name before the
            // application is opened.
            expect (installedTemplate ("OSC_DiGiCo_2023_template.VORNAremote").copyFileTo (installed));

            RoadApplication app;
            // Channel 12 has to be in the window's mix from the start, because console input 5 is
            // mapped to it and its name is read back later.
            if (! app.open (*this, [&] { return app.holdsChannel (12); }, "the window holds mix 1 with channel 12", 30))
                return;

            auto* main = app.main;
            main->requestRemoteRestart (true);

            RoadPeer console;
            // The script gets its own address and port and the port the application really listens
            // on. The address comes back in the dialog's name and in digiIP, and 8200 comes back
            // in digiPort.
            expect (console.start ("fake_console.py", { "127.0.0.3", "8200", juce::String (main->getReceivePort()), "120" }));

            expect (waitUntil ([&] { return main->getServiceDialog() != nullptr; }), "the console-detected dialog opens");
            auto* dialog = main->getServiceDialog();
            if (dialog == nullptr)
                return;

            expectEquals (dialog->getName(), juce::String ("DiGiCo CONSOLE DETECTED | IP: 127.0.0.3"));
            SnapshotFolder snapshots;
            expect (snapshots.snapshot (*dialog, "console-detected-dialog").isValid());
            dialog->triggerButtonClick ("ACTIVATE");

            expect (waitUntil ([&] { return getAppSettings()->getValue ("digiIP") == "127.0.0.3"; }), "digiIP stored");
            // There is no wait here: the port must already be stored when the address is seen.
            expectEquals (getAppSettings()->getIntValue ("digiPort"), 8200);
            // The socket name of direct out 5 carries the number 12, and that is what auto mapping
            // uses to tie console input 5 to processor input 12. The result is kept so that a
            // failure can print the log.
            const bool learned = waitUntil ([&] { return firstLinkVariable ("InputDirectOut5") == "VORNA 12"; });
            if (! learned)
            {
                juce::StringArray shown;
                // Only lines about the link are shown, cut to 200 characters; the refusals to
                // answer are left out of the report.
                for (auto& line : app.log.getLines())
                    if ((line.containsIgnoreCase ("remote") || line.contains ("ZX") || line.containsIgnoreCase ("mode")
                        || line.containsIgnoreCase ("translator") || line.containsIgnoreCase ("init") || line.contains ("CONFIRMATION"))
                        && ! line.contains ("Refusing to answer"))
                        shown.add (line.substring (0, 200));
                expect (false, "the link learns the console's socket names\n" + shown.joinIntoString ("\n"));
                return;
            }
            // These waits match log text literally, so rewording such a line in the application
            // makes the wait fail.
            expect (waitUntil ([&] { return app.log.countContaining ("DEBUG: SDinput:5 >>>>> DIRECTOUT:12") > 0; }),
                    "console input 5 is processor input 12");
            expect (waitUntil ([&] { return app.log.countContaining ("DEBUG: SDaux:3 >>>>> mergeInput:1") > 0; }),
                    "console aux 3 is mix 1");
            // This checks the data itself and not just the log: "Input 5" must appear as the name
            // of channel 12. A channel that is not there yet counts as false and is polled again.
            expect (waitUntil ([&]
                    {
                        return readEngineMix ([] (RscUser& mix)
                        {
                            auto* channel = mix.getChannelSettingsList().getChannelByNumber (12);
                            return channel != nullptr && channel->getChannelName (false) == "Input 5";
                        });
                    }), "the engine's channel 12 carries the console's name");
            expect (waitUntil ([&] { return app.log.countContaining ("CRITICAL: Switching to active now! ") > 0; }),
                    "with the first aux and input received the link goes active");

            expect (waitUntil ([&] { return app.log.countContaining ("INFO: Console Init Request. SyncMode: 4") > 0; }),
                    "the active link asks the console for the send levels");
            // The script is expected to end by itself once it has been asked for send levels, so
            // the request count is read only after this call.
            const bool ended = console.finish();
            if (! ended)
            {
                juce::StringArray shown;
                bool after = false;
                for (auto& line : app.log.getLines())
                {
                    // The flag stays set from the activation line on, so earlier lines are
                    // skipped. Matching is case-sensitive here; "emote" catches both Remote and
                    // remote.
                    after = after || line.contains ("Switching to active");
                    if (after && (line.contains ("INIT") || line.contains ("Init") || line.contains ("REMOTE") || line.contains ("emote")))
                        shown.add (line.substring (0, 160));
                }
                expect (false, "the console ends once it was asked for send levels\n" + shown.joinIntoString ("\n"));
            }
            // A result without this property counts as 0 requests and fails, with the script's
            // output as the message.
            expect ((int) console.result.getProperty ("sendRequests", 0) > 0, console.output);

            main->updateConfigButtonIcon();
            expectEquals (main->getConfigButtonIconName(), juce::String ("vorna_plendor_buttons_settingsD"));
            expect (snapshots.snapshot (main->getScreenButton (MainVORNAappComponent::configScreen), "config-icon-road").isValid());

            app.shutdown();
            // The template is deleted only after the shutdown, so it stays available for as long
            // as the application runs.
            installed.deleteFile();
        }
    }
};

static ConsoleLinkRoadTests consoleLinkRoadTests;

class MidiRemoteRoadTests : public juce::UnitTest
{
public:
    MidiRemoteRoadTests() : juce::UnitTest ("MIDI remote road", "gui") {}

    void runTest() override
    {
        beginTest ("a MIDI controller of the EXT CTRL page: its fader moves the engine's channel, its query is answered");
        {
            // The destructor empties the port lists on every way out of the block, including the
            // early return. Being declared first, the ports are also the last to go, after the
            // application.
            struct FakePorts
            {
                FakePorts() { MidiPorts::setFakePortsForTesting ({ "Road Keys In" }, { "Road Keys Out" }); }
                ~FakePorts() { MidiPorts::setFakePortsForTesting ({}, {}); }
            } ports;

            // What the EXT CTRL page stores for a controller: its dictionary file (beta features on).
            ScopedTempFolder folder;
            const auto dictionary = folder.get().getChildFile ("midi_Road.VORNAremote");
            // The dictionary holds just its root element and no entries.
            expect (dictionary.replaceWithText ("<OSCRemoteDevice/>"));
            ScopedAppSetting beta ("BetaFeatures", true);
            // The key is "MIDI:" plus the input port's name, which must equal the name of the fake
            // input, and the value is the path of the dictionary.
            ScopedAppSetting row ("MIDI:Road Keys In", dictionary.getFullPathName());

            RoadApplication app;
            if (! app.open (*this, [&] { return app.holdsChannel (3); }, "the window holds channel 3 of mix 1"))
                return;

            // The lock is tested first, so size and entries are read only while it is held.
            // Exactly one device is required, so another remote beside the controller would fail
            // the wait.
            auto midiRemote = [&]
            {
                const ReadLockTryGuard guard (RemoteDeviceList::getLock(), 1000);
                return guard.isEntered() && RemoteDeviceList::size() == 1 && getRemoteDevice (0) != nullptr
                       && getRemoteDevice (0)->isMidiDevice();
            };
            expect (waitUntil (midiRemote), "connecting made the controller a MIDI remote");

            // A missing channel reads as -1, which can never pass for the top position of 1.0.
            auto engineFader = [] (int number)
            {
                return readEngineMix ([number] (RscUser& mix)
                {
                    auto* channel = mix.getChannelSettingsList().getChannelByNumber (number);
                    return channel != nullptr ? channel->getFaderPosition() : -1.0f;
                });
            };
            // If the fader were already at the top, the wait below would succeed without the
            // controller having moved anything.
            expect (engineFader (3) < 0.99f, "channel 3 starts below the top: " + juce::String (engineFader (3)));

            // Controller 2 on channel 3 at 127: "/VORNAgorvel/user/ChannelFader" (3, 1.0) to the engine.
            expect (MidiPorts::feedFakeInput ("Road Keys In", juce::MidiMessage::controllerEvent (3, 2, 127)));
            // 127 / 127 is 1.0, while 126 / 127 would be about 0.992, far outside the tolerance of
            // 0.0001.
            expect (waitUntil ([&] { return std::abs (engineFader (3) - 1.0f) < 1.0e-4f; }),
                    "the engine's channel 3 fader is at the top: " + juce::String (engineFader (3)));

            // These 16 bytes are the payload; createSysExMessage adds the start and end bytes. The
            // last four, from index 12 on, are the challenge, and index 3 is the model byte 0x14.
            const juce::uint8 query[] = { 0, 0, 0x66, 0x14, 0x01, 1, 2, 3, 4, 5, 6, 7, 0x11, 0x22, 0x33, 0x44 };
            expect (MidiPorts::feedFakeInput ("Road Keys In", juce::MidiMessage::createSysExMessage (query, 16)));
            // The messages are read without waiting, so the answer must be out by the time
            // feedFakeInput returns. The last one is taken, as others may have been sent before
            // it.
            const auto sent = MidiPorts::getFakeOutputMessages ("Road Keys Out");
            expect (! sent.empty() && sent.back().getSize() == 18, "the query is answered on the paired output");
            // The condition is tested again because the failed expect above would not keep back()
            // from being called on an empty list.
            if (! sent.empty() && sent.back().getSize() == 18)
            {
                // Raw data includes the start byte, so each payload index moves up by one: the
                // model byte 3 is found at reply[4], the 1 of the query at index 4 has become 2 at
                // reply[5], and the response lies at 13 to 16.
                const auto* reply = static_cast<const juce::uint8*> (sent.back().getData());
                const auto response = RscMIDIRemoteDevice::makeChallengeResponse (query + 12);
                expect (reply[4] == 0x14 && reply[5] == 2, "02 for the model byte 14");
                for (int i = 0; i < 4; ++i)
                    expectEquals ((int) reply[13 + i], (int) response[(size_t) i]);
            }

            // The fake ports are still in place at this point, so the application closes against
            // the same ports it opened with.
            app.shutdown();
        }
    }
};

static MidiRemoteRoadTests midiRemoteRoadTests;
