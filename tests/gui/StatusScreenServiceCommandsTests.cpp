// The INFO page's device commands against the scripted processor at 127.0.0.2 (what it
// receives, with type tags), cascade and broadcast listeners on 127.0.0.3 and up: logging,
// fader limits, the dialogs the commands open (the safety field with a PNG), the
// control-surface flags, profiles and volume-warning export, the update branch and update
// entries, the quality-check and default routings.

#include "AppSettingScopes.h"
#include "MaintenanceTestSupport.h"
#include "SnapshotSupport.h"
#include "gui/status/SettingsMenuCommand.h"
#include "gui/toolkit/ScreenCalls.h"
#include "gui/toolkit/platform/FileChoosers.h"

namespace ServiceCommandsTestsDetail
{
    using F = MaintenanceFixture;

    // Keeps the order of the lines, so the result can still be used to check a sequence.
    juce::StringArray only (const juce::StringArray& lines, const juce::String& prefix)
    {
        juce::StringArray found;
        for (auto& l : lines)
            if (l.startsWith (prefix))
                found.add (l);
        return found;
    }

    juce::String joined (const juce::StringArray& lines) { return lines.joinIntoString ("\n"); }

    // Writes JUCE's global modifier state, which the commands see as if Shift, Ctrl and Alt were
    // down. It stays until holdKeys (false) clears it, so each use has to be paired or the
    // following commands would run in their broadcast form.
    void holdKeys (bool held)
    {
        juce::ModifierKeys::currentModifiers =
            held ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                                       | juce::ModifierKeys::altModifier)
                 : juce::ModifierKeys();
    }

    // What the python listeners got, one "at path args" line each.
    juce::StringArray describeListened (const juce::Array<juce::var>& messages, const juce::String& path)
    {
        juce::StringArray lines;
        for (auto& m : PythonListeners::withPath (messages, path))
        {
            // Numbers that arrive as doubles get one decimal, 6 becoming "6.0", while integers and
            // strings keep their own text. The sender's own listener address comes first, so lines
            // from several listeners stay apart.
            juce::StringArray parts { m["at"].toString() };
            if (auto* args = m["args"].getArray())
                for (auto& a : *args)
                    parts.add (a.isDouble() ? juce::String ((double) a, 1) : a.toString());
            lines.add (parts.joinIntoString (" "));
        }
        return lines;
    }
}

// Each method builds its own MaintenanceFixture with a technician mode and a device type and
// leaves early if the scripted processor does not start. The usual path is setStatus for the state
// a command reads, clear to forget earlier traffic, run for the menu command, press for a dialog's
// result, and since for what the processor received. Skipping clear would mix older messages into
// the comparison.
class StatusScreenServiceCommandsTests : public juce::UnitTest
{
public:
    StatusScreenServiceCommandsTests() : juce::UnitTest ("Status screen service commands", "gui") {}

    void runTest() override
    {
        testNetworkCommands();
        testSafetyDialogs();
        testSurfaceCommands();
        testFirmwareCommands();
        testFactoryCommands();
    }

    //==============================================================================
    void testNetworkCommands()
    {
        using namespace ServiceCommandsTestsDetail;
        beginTest ("Verbose Logging: 4 at level 3, 2 at 4 or 5");
        MaintenanceFixture f (9700, 40, 3000);
        expect (f.ready(), f.processor.log.getFile().loadFileAsString());
        if (! f.ready())
            return;

        // The command switches between two levels: from 3 it goes to 4, and from 4 or 5 it goes
        // back to 2. The level is read from the status tree, so it has to be set before the
        // command runs.
        for (auto [level, sent] : { std::pair<int, int> { 3, 4 }, { 4, 2 }, { 5, 2 } })
        {
            f.setStatus (F::setting ("LogLevel", juce::String (level)));
            f.clear();
            f.run (SettingsMenuCommand::VerboseLogging);
            expectEquals (joined (f.since()), "/VORNAgorvel/Hardware/LogLevel i " + juce::String (sent));
        }

        beginTest ("Max. Fader Gain +6/+6dB: master before channel, to the unit and every secondary; saved");
        {
            // The command writes both gains into the application's settings, as the check of the
            // settings file below shows, so these two keys are put under a scope object for the
            // length of the block.
            const ScopedAppSettings kept ({ "ChPeakGainDB", "MasterPeakGainDB" });
            PythonListeners listeners ({ "127.0.0.3:9110", "127.0.0.4:9110" }, 2);
            expect (listeners.isReady());
            auto& c = f.window.connection();
            c.addSecondaryDevice ("Wing", "W1", juce::IPAddress ("127.0.0.3"), 9110, 3000);
            c.addSecondaryDevice ("Wing(2_)", "W2", juce::IPAddress ("127.0.0.4"), 9110, 3000);
            f.clear();
            f.run (SettingsMenuCommand::FaderGain6);
            expectEquals (joined (f.since()), juce::String ("/Vg/ui/1/peakMasterGaindB ff 6.0 1.0\n/Vg/ui/1/peakChGaindB ff 6.0 1.0"));
            // Each secondary gets its own end marker after the command, matching the count of 2
            // given to the listeners. Sent earlier, a marker could end the recording before the
            // gains arrive.
            for (auto* at : { "127.0.0.3", "127.0.0.4" })
                c.sendMessage (juce::IPAddress (at), 9110, makeEndMarker(), true, false, 0, false);
            const auto heard = listeners.finish();
            for (auto* at : { "127.0.0.3:9110", "127.0.0.4:9110" })
            {
                const auto master = PythonListeners::withPath (heard, "/Vg/ui/1/peakMasterGaindB", at);
                const auto channel = PythonListeners::withPath (heard, "/Vg/ui/1/peakChGaindB", at);
                expect (! master.isEmpty() && ! channel.isEmpty(), at);
                // Looks for the first arrival of each path at one address, so repeated messages do
                // no harm. Starting at -1 tells a path that never came from one at index 0.
                int firstMaster = -1, firstChannel = -1;
                for (int i = 0; i < heard.size(); ++i)
                {
                    if (heard[i]["at"] != juce::var (at))
                        continue;
                    if (firstMaster < 0 && heard[i]["path"] == juce::var ("/Vg/ui/1/peakMasterGaindB"))
                        firstMaster = i;
                    if (firstChannel < 0 && heard[i]["path"] == juce::var ("/Vg/ui/1/peakChGaindB"))
                        firstChannel = i;
                }
                expect (firstMaster >= 0 && firstMaster < firstChannel, at);
            }
            expectEquals ((int) c.getChannelPeakGainDb(), 6);
            expectEquals ((int) c.getMasterPeakGainDb(), 6);
            expect (getAppSettings()->getFile().loadFileAsString().contains ("MasterPeakGainDB"), "saved");
            // Left connected, the two secondaries would stay targets for the commands that follow.
            c.clearSecondaryDevices();
        }

        beginTest ("the commands that open dialogs: their builders, titles and buttons");
        {
            f.setStatus (F::setting ("DanteFollowName", "FOH-TX"));
            // The buttons are written as caption=result code, joined by "|". Both sides are sorted
            // before the comparison, so the codes are checked but the order of the buttons is not.
            struct Opened
            {
                int id;
                const char* title;
                const char* buttons;
            };
            const Opened pageDialogs[] = {
                { SettingsMenuCommand::SetDeviceName, "SET DEVICE NAME", "Cancel=0|Online Help=19|Revert=6|SET=5" },
                { SettingsMenuCommand::SetAppName, "SET DEVICE NAME", "Cancel=0|Online Help=19|Revert=44|SET=43" },
                { SettingsMenuCommand::CustomDanteName, "CUSTOM TRANSMITTER DANTE DEVICE NAME", "Cancel=0|Online Help=22|Revert=25|SET=24" },
                { SettingsMenuCommand::ResetErrorCounters, "RESET ERROR COUNTERS", "Cancel=0|RESET=17" },
                { SettingsMenuCommand::RebootDevice, "REBOOT DEVICE", "Cancel=0|REBOOT=16" },
                { SettingsMenuCommand::ForceDateTime, "FORCE DATE/TIME SYNC", "Cancel=0|SET=13" },
                { SettingsMenuCommand::MulticastTesting, "IGMP MULTICAST SNOOPING TESTING", "Cancel=0|Join=32|Identify=34|Leave=33" },
                { SettingsMenuCommand::FactoryReset, "FACTORY RESET", "Cancel=0|SET=12" },
            };
            for (auto& o : pageDialogs)
            {
                f.run (o.id);
                auto* dialog = f.page->getServiceDialog();
                expect (dialog != nullptr && dialog->getName() == o.title, o.title);
                auto texts = F::buttonTexts (dialog);
                texts.sort (false);
                juce::StringArray wanted;
                wanted.addTokens (o.buttons, "|", {});
                wanted.sort (false);
                expectEquals (texts.joinIntoString ("|"), wanted.joinIntoString ("|"), o.title);
                // Closes with the Cancel result, so the next command finds no dialog open and
                // nothing is sent.
                f.press (0);
            }

            f.run (SettingsMenuCommand::CustomDanteName);
            auto* dante = f.page->getServiceDialog();
            expect (dante != nullptr && dante->getTextEditorContents ("DanteFollowName") == "FOH-TX");
            expect (getDialogMessage (*dante).contains ("/dante-follow) manually"), getDialogMessage (*dante));
            f.press (0);

            f.page->setMulticastGroupText ("239.9.9.9");
            f.run (SettingsMenuCommand::MulticastTesting);
            auto* multicast = f.page->getServiceDialog();
            expect (multicast != nullptr && multicast->getTextEditorContents ("Multicast") == "239.9.9.9");
            if (multicast != nullptr)
            {
                // False means the field did not use the key. None of the four buttons takes Return
                // either, so pressing it in this dialog starts no join or leave by accident.
                expect (! multicast->getTextEditor ("Multicast")->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)),
                        "Return is not the field's");
                for (auto* b : { "Cancel", "Join", "Identify", "Leave" })
                    expect (! F::button (multicast, b)->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)), b);
            }
            f.press (0);

            // The window's own dialogs.
            ScreenCalls::clear();
            // These commands open their dialogs in the main window and not on the page, so the
            // test asks window.main, and for the last two the recorded screen calls.
            f.run (SettingsMenuCommand::SendCustomOsc);
            expect (f.window.main.getServiceDialog() != nullptr && f.window.main.getServiceDialog()->getName() == "SEND CUSTOM OSC");
            f.window.main.closeServiceDialogs();
            f.run (SettingsMenuCommand::SendOverlay);
            f.run (SettingsMenuCommand::CustomSetProperty);
            expect (ScreenCalls::count ("MainVORNAappComponent::showSendMessageDialog") == 1
                    && ScreenCalls::count ("MainVORNAappComponent::showSetPropertyDialog") == 1,
                    ScreenCalls::get().joinIntoString (","));
            f.window.main.closeServiceDialogs();

            // The unit's log page, from the connection's own target.
            f.window.opened.clear();
            f.run (SettingsMenuCommand::OpenLogServer);
            expectEquals (f.window.opened.joinIntoString (","), juce::String ("http://127.0.0.2/cgi-bin/log.py"));
        }

        beginTest ("Disable Multicasts, Musician Mix Lock, Protect Mix Names");
        {
            f.setStatus (F::setting ("AllowMulticasts", "1"));
            f.window.connection().setMulticastArriving (true);
            f.clear();
            f.run (SettingsMenuCommand::DisableMulticasts);
            f.run (SettingsMenuCommand::MusicianMixLock);
            // F is the OSC tag for false, so a status of 1 is answered with switching multicasts
            // off. Without AutoLockDevicesToMix in the status the lock command sends 3, and with 3
            // there it sends 2, so it changes back and forth.
            expectEquals (joined (only (f.since(), "/V")),
                          juce::String ("/VORNAgorvel/Hardware/AllowMulticasts F 0\n/Vg/co/AutoLockDevicesToMix i 3"));
            expect (! f.window.connection().isMulticastArriving());

            f.setStatus (F::setting ("AutoLockDevicesToMix", "3"));
            f.clear();
            f.run (SettingsMenuCommand::MusicianMixLock);
            expectEquals (joined (only (f.since(), "/Vg/co/AutoLock")), juce::String ("/Vg/co/AutoLockDevicesToMix i 2"));

            const bool before = f.page->isProtectMixNamesInPersonalMode();
            f.run (SettingsMenuCommand::ProtectMixNames);
            expect (f.page->isProtectMixNamesInPersonalMode() != before);
            // A second run switches the setting back to what it was before the test.
            f.run (SettingsMenuCommand::ProtectMixNames);
        }
    }

    //==============================================================================
    void testSafetyDialogs()
    {
        using namespace ServiceCommandsTestsDetail;
        beginTest ("FACTORY RESET: the safety field, SET disabled until yes is typed; the serial goes with it");
        MaintenanceFixture f (9760, 40, 3000);
        expect (f.ready());
        if (! f.ready())
            return;

        f.setStatus (F::setting ("SerialNumber", "ZW000777"));
        f.run (SettingsMenuCommand::FactoryReset);
        auto* dialog = f.page->getServiceDialog();
        auto* set = F::button (dialog, "SET");
        expect (dialog != nullptr && dialog->getTextEditor (StatusScreen::safetyCheckField) != nullptr && set != nullptr);
        if (set == nullptr)
            return;
        expect (getDialogMessage (*dialog).contains ("Revert this device to its factory defaults."));
        expect (! set->isEnabled(), "disabled at first");
        // Return is the shortcut of SET, so the text field has to let the key pass. The button's
        // disabled state is then what stops an early Return.
        expect (set->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
        expect (! dialog->getTextEditor (StatusScreen::safetyCheckField)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)),
                "Return reaches the dialog's SET");

        SnapshotFolder shots;
        shots.snapshot (*dialog, "factory-reset-dialog");

        // Case and blanks do not matter, and "ZES" counts too, which is what Y gives on a keyboard
        // with Y and Z swapped. The expected states alternate, beginning with enabled after the
        // disabled start, so each wait needs a real change and cannot succeed on the state left by
        // the row before.
        const std::pair<const char*, bool> typed[] = { { "Yes", true }, { "yes!", false }, { "ZES", true }, { "ja", false },
                                                       { " y e s ", true }, { "", false }, { "YES", true } };
        for (auto& [text, enabled] : typed)
        {
            f.type (StatusScreen::safetyCheckField, text);
            expect (waitUntil ([&] { return set->isEnabled() == enabled; }, 5000), text);
        }

        f.clear();
        // The processor gets the serial number from the status tree as the argument, so a reset
        // names the unit it is meant for.
        expect (f.press (StatusDialogResult::FactoryResetSet));
        expectEquals (joined (f.since()), juce::String ("/VORNAgorvel/Hardware/FactoryReset s ZW000777"));
        expectEquals (f.window.lastText(), juce::String ("Device will restart and all its settings will be reverted to factory defaults."));

        beginTest ("the tracker is reset with /ZQ/SETTINGSRESET; reboot and counters need no YES");
        f.setType (100);
        f.run (SettingsMenuCommand::FactoryReset);
        f.type (StatusScreen::safetyCheckField, "yes");
        f.clear();
        f.press (StatusDialogResult::FactoryResetSet);
        // The type goes back to 3000 before the next commands, since type 100 took the tracker's
        // own path for the reset. The serial in the status stays the same throughout.
        f.setType (3000);
        f.run (SettingsMenuCommand::RebootDevice);
        f.press (StatusDialogResult::RebootSet);
        f.run (SettingsMenuCommand::ResetErrorCounters);
        f.press (StatusDialogResult::ResetCountersSet);
        // Restart carries two strings, "Reboot" and an empty one, which is why its line ends in a
        // blank. ResetCounters has no arguments but keeps the blank after its path as well.
        expectEquals (joined (f.since()), juce::String ("/ZQ/SETTINGSRESET s ZW000777\n/VORNAgorvel/Hardware/Restart ss Reboot \n"
                                                        "/VORNAgorvel/Hardware/ResetCounters "));
        expectEquals (f.window.lastText(), juce::String ("Device will reboot now."));

        beginTest ("a wrong or empty YES sends nothing for 12, 52, 55, 57, 58 and 72");
        // The update dialogs need something to update from: the address and type of another
        // processor for the matching update and an OTA_URL for the web update.
        f.setStatus (F::setting ("SerialNumber", "ZW000777"),
                     F::appSettings (F::setting ("IP", "127.0.0.9") + F::setting ("TypeID", "2000"))
                         + "<E Name=\"Updates\" OTA_URL=\"https://updates.example/JQZ.zip\"/>");
        struct Guarded
        {
            int command, result;
            const char* opens;
        };
        const Guarded guarded[] = { { SettingsMenuCommand::FactoryReset, 12, "FACTORY RESET" },
                                    { SettingsMenuCommand::UpdateToMatch, 52, "DEVICE JQZ UPDATE" },
                                    { SettingsMenuCommand::UpdateFromWeb, 55, "DEVICE JQZ UPDATE" },
                                    { SettingsMenuCommand::UpdateFromUsb, 57, "DEVICE JQZ UPDATE" },
                                    { SettingsMenuCommand::DanteChip, 72, "DANTE IPcore vs. ULTIMO" } };
        // Cleared once before the loops and read once at the end, so traffic from any of the 15
        // runs would show up in the final comparison.
        f.clear();
        for (auto& g : guarded)
            for (auto* answer : { "", "no", "yes please" })
            {
                f.run (g.command);
                expect (f.page->getServiceDialog() != nullptr && f.page->getServiceDialog()->getName() == g.opens, g.opens);
                f.type (StatusScreen::safetyCheckField, answer);
                // The result is delivered although the answer is wrong. The handler therefore has
                // to check the text itself and cannot rely on the button being disabled.
                f.press (g.result);
                expectEquals (f.window.lastText(), juce::String ("Safety Check was not answered with YES!"));
            }
        // 58 opens its dialog only while a package has been uploaded.
        f.setStatus ({}, "<E Name=\"Updates\" InternalUpdateZIP=\"JQZ-5.7.1.zip\"/>");
        f.run (SettingsMenuCommand::UpdateFromUpload);
        if (f.page->getServiceDialog() != nullptr)
        {
            f.type (StatusScreen::safetyCheckField, "nope");
            f.press (58);
        }
        expectEquals (joined (f.since()), juce::String(), "nothing sent");
    }

    //==============================================================================
    void testSurfaceCommands()
    {
        using namespace ServiceCommandsTestsDetail;
        beginTest ("a surface: Lock to Groups Bank Only with the bank off makes it available first");
        MaintenanceFixture f (9820, 40, 6000);
        expect (f.ready());
        if (! f.ready())
            return;

        {
            // Surface flags go to the app's port 9111 and not to the processor's 9110, so they
            // need a listener of their own and do not appear in since.
            PythonListeners app ({ "127.0.0.2:9111" }, 1);
            expect (app.isReady());
            f.setStatus ({}, F::appSettings (F::setting ("PvrxGroupAvailable", "0")), {}, "5.6.12");
            f.run (SettingsMenuCommand::LockToGroupsBank);
            // Without the key the bank counts as off for the unlock, as on for the toggle.
            f.setStatus ({}, F::appSettings ({}));
            f.run (SettingsMenuCommand::GroupsBank);
            f.setStatus ({}, F::appSettings (F::setting ("PvrxAutoUnmute", "0")));
            f.run (SettingsMenuCommand::AutoUnmute);
            f.window.connection().sendMessage (juce::IPAddress ("127.0.0.2"), 9111, makeEndMarker(), true, false, 0, false);
            // One command gives the first two lines: the bank is switched on and then locked,
            // because a lock on a bank that is not available would leave nothing to use. Each line
            // ends with the connection's uuid as the third argument.
            expectEquals (joined (describeListened (app.finish(), "/VORNAapp/control/SetProperty")),
                          juce::String ("127.0.0.2:9111 PvrxGroupAvailable 1 " + f.window.connection().getUuid() + "\n"
                                        "127.0.0.2:9111 PvrxGroupLock 1 " + f.window.connection().getUuid() + "\n"
                                        "127.0.0.2:9111 PvrxGroupAvailable 0 " + f.window.connection().getUuid() + "\n"
                                        "127.0.0.2:9111 PvrxAutoUnmute 1 " + f.window.connection().getUuid()));
        }

        beginTest ("the three access profiles with Shift, Ctrl and Alt: nine flags each, in order, to every broadcast address on 9111");
        {
            // The loopback broadcast address keeps the messages on the test machine, while the
            // sending path is the one used for a real network.
            ScopedBroadcastAddress broadcast ("127.255.255.255");
            PythonListeners listeners ({ "9111" }, 1);
            expect (listeners.isReady());
            holdKeys (true);
            for (int id : { SettingsMenuCommand::OnlyGroupMixing, SettingsMenuCommand::ChannelMixing,
                            SettingsMenuCommand::FullMixingAccess })
                f.run (id);
            // Released before the end marker is sent, so the held keys affect the three profile
            // commands and nothing after them.
            holdKeys (false);
            f.window.connection().sendToBroadcastAddresses (9111, makeEndMarker());

            juce::StringArray values;
            // Strips everything up to and including "Pvrx" from the flag's name. A name without
            // that part would come out empty and show as "=value", so it could not slip through.
            for (auto& m : PythonListeners::withPath (listeners.finish(), "/VORNAapp/control/SetProperty"))
                values.add (m["args"][0].toString().fromFirstOccurrenceOf ("Pvrx", false, false) + "=" + m["args"][1].toString());
            // Three profiles of nine flags, 27 in all, in a fixed order. Group mixing is the one
            // that locks the bank; channel mixing turns on just MuteSoloAvailable and SaveLoad;
            // full access sets all but the lock.
            expectEquals (values.joinIntoString (","),
                          juce::String ("GroupLock=1,ChannelConfigAvailable=0,LocalConfigMenuAvailable=0,GroupAvailable=1,"
                                        "ShowDecibels=0,RelativeGroups=1,MuteSoloAvailable=0,AmbAuxCtrl=0,SaveLoad=0,"
                                        "GroupLock=0,ChannelConfigAvailable=0,LocalConfigMenuAvailable=0,GroupAvailable=0,"
                                        "ShowDecibels=0,RelativeGroups=0,MuteSoloAvailable=1,AmbAuxCtrl=0,SaveLoad=1,"
                                        "GroupLock=0,ChannelConfigAvailable=1,LocalConfigMenuAvailable=1,GroupAvailable=1,"
                                        "ShowDecibels=1,RelativeGroups=1,MuteSoloAvailable=1,AmbAuxCtrl=1,SaveLoad=1"));
        }

        beginTest ("headphone gain, boosts and lights to the surface; with the keys the gain to every unit on 9110");
        {
            // The boosts are toggles read from the status: a DigitalBoost of 12 is answered with
            // 0.0 and a MicBoost of 0 with 20.0.
            f.setStatus (F::setting ("DigitalBoost", "12") + F::setting ("MicBoost", "0"));
            f.clear();
            f.run (SettingsMenuCommand::HeadphoneGainLoud);
            f.run (SettingsMenuCommand::DigitalMixBoost);
            f.run (SettingsMenuCommand::AmbMicBoost);
            expectEquals (joined (f.since()), juce::String ("/VORNAgorvel/Hardware/HeadphoneGainSelect s +12\n"
                                                            "/VORNAgorvel/Hardware/DigitalBoost f 0.0\n"
                                                            "/VORNAgorvel/Hardware/MicBoost f 20.0"));

            ScopedBroadcastAddress broadcast ("127.255.255.255");
            PythonListeners listeners ({ "9110" }, 1);
            expect (listeners.isReady());
            f.clear();
            holdKeys (true);
            f.run (SettingsMenuCommand::HeadphoneGainIem);
            holdKeys (false);
            f.window.connection().sendToBroadcastAddresses (9110, makeEndMarker());
            const auto heard = PythonListeners::withPath (listeners.finish(), "/VORNAgorvel/Hardware/HeadphoneGainSelect");
            expect (heard.size() == 1 && heard[0]["args"][0] == juce::var ("-12"));
            // The keys replace the direct message with the broadcast and do not add to it, so the
            // unit's own record must stay without a gain line.
            expect (only (f.since(), "/VORNAgorvel/Hardware/HeadphoneGainSelect").isEmpty(), "not to the unit in particular");
        }

        beginTest ("Export Headphone Volume Warning: a .VORNAthresholds file, UTF-8 without BOM, CR LF; the temporary file goes");
        {
            ScopedTempFolder temp;
            const auto chosen = temp.get().getChildFile ("Limits.VORNAthresholds");
            juce::File offered;
            // Stands in for the file dialog: it records the offered file and returns the chosen
            // one. The lambda refers to local variables, so the answer has to be taken out again
            // before this block ends.
            FileChoosers::setAnswerForTesting ([&] (const FileChoosers::Request& request)
            {
                offered = request.initialFile;
                expectEquals (request.title, juce::String ("Where do you want to save the Limits-Preset?"));
                expectEquals (request.patterns, juce::String ("*.VORNAthresholds"));
                return juce::Array<juce::File> { chosen };
            });
            // The threshold list is XML stored inside an attribute, hence the entities. Parsing
            // the status turns them back into the plain XML that the export writes.
            f.setStatus (F::setting ("Thresholds", "&lt;Thresholds&gt;&lt;Threshold Name=&quot;Loud&quot; "
                                                   "LevelWarndB=&quot;100&quot;/&gt;&lt;/Thresholds&gt;"));
            f.run (SettingsMenuCommand::ExportVolumeWarning);
            FileChoosers::setAnswerForTesting ({});

            juce::MemoryBlock bytes;
            expect (chosen.loadFileAsData (bytes) && bytes.getSize() > 10);
            const juce::String text = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());
            // A UTF-8 byte-order mark would put the byte EF first, so a file that begins with "<"
            // has none.
            expect ((juce::uint8) bytes[0] == '<', "no byte-order mark");
            // After the CR LF pairs are taken out no line feed may be left, which proves that no
            // line ends in LF alone.
            expect (text.contains ("Name=\"Loud\"") && text.contains ("\r\n")
                        && text.replace ("\r\n", {}).indexOfChar ('\n') < 0,
                    text);
            // The offered file is the temporary one the export wrote first; it has the right
            // extension and must be gone once the copy is saved.
            expect (offered.getFileExtension() == ".VORNAthresholds" && ! offered.exists(), offered.getFullPathName());
            expectEquals (f.window.lastText(), juce::String ("Connect to another :lostrepane. Then drag *.VORNAthreshold "
                                                             "file on VORNA:app to transfer volume warnings."));
        }

        beginTest ("the volume-warning, mix-bank and Dante-chip dialogs");
        {
            f.setStatus ({}, F::appSettings (F::setting ("PvrxStartMixBank", "CH9-16")), "HardwareVersion=\"1.5\"");
            f.run (SettingsMenuCommand::DefaultMixBank);
            auto* bank = f.page->getServiceDialog();
            expect (bank != nullptr && bank->getName() == "DEFAULT MIX BANK");
            // The preselected bank need not be in the box as soon as the dialog opens, so the test
            // waits for it.
            expect (waitUntil ([&] { return bank->getComboBoxComponent ("StartPvrxMixBank:")->getText() == "CH9-16"; }));
            f.press (0);

            f.run (SettingsMenuCommand::HeadphoneVolumeWarning);
            auto* warning = f.page->getServiceDialog();
            expect (warning != nullptr && warning->getName() == "HEADPHONE VOLUME WARNING");
            if (warning != nullptr)
            {
                expectEquals (F::buttonTexts (warning).joinIntoString ("|"),
                              juce::String ("Delete=76|Cancel=0|SET=74|SET ALL on net=75|Terms=80"));
                expect (! F::button (warning, "SET")->isEnabled() && ! F::button (warning, "SET ALL on net")->isEnabled());
                expectEquals (warning->getComboBoxComponent ("idMonitoringCriteria")->getNumItems(), 4);
                expect (! warning->getTextEditor ("idMessagePreview")->isEnabled());
            }
            f.press (0);

            f.run (SettingsMenuCommand::DanteChip);
            expect (f.page->getServiceDialog() != nullptr && F::button (f.page->getServiceDialog(), "CHANGE") != nullptr
                    && ! F::button (f.page->getServiceDialog(), "CHANGE")->isEnabled());
            f.type (StatusScreen::safetyCheckField, "yes");
            f.clear();
            f.press (StatusDialogResult::DanteChipChange);
            // The same command sends the opposite value on other hardware: 0 with HardwareVersion
            // 1.5 and 1 with 1.0. The record is not cleared in between, so both lines are compared
            // together.
            f.setStatus ({}, {}, "HardwareVersion=\"1.0\"");
            f.run (SettingsMenuCommand::DanteChip);
            f.type (StatusScreen::safetyCheckField, "yes");
            f.press (StatusDialogResult::DanteChipChange);
            expectEquals (joined (f.since()), juce::String ("/VORNAgorvel/Hardware/SetIPCore i 0\n/VORNAgorvel/Hardware/SetIPCore i 1"));
            expectEquals (f.window.lastText(), juce::String ("Device will restart itself in about 30 seconds."));
        }
    }

    //==============================================================================
    void testFirmwareCommands()
    {
        using namespace ServiceCommandsTestsDetail;
        beginTest ("Use RELEASE OTA: the empty branch, the reboot warning, the restart");
        MaintenanceFixture f (9880, 45, 2000);
        expect (f.ready());
        if (! f.ready())
            return;

        f.setStatus (F::setting ("AutoUpdateLostrepanes", "1") + F::setting ("AutoUpdateXJQCards", "1"));
        f.clear();
        f.run (SettingsMenuCommand::UseReleaseOta);
        // Checked before the other commands run, since they may put up texts of their own.
        expectEquals (f.window.lastText(), juce::String ("Device will automatically reboot now!"));
        f.run (SettingsMenuCommand::UsePreviewOta);
        f.run (SettingsMenuCommand::AutoUpdateControlSurfaces);
        f.run (SettingsMenuCommand::AutoUpdateCardFirmware);
        f.run (SettingsMenuCommand::ForceMadiSmux);
        f.run (SettingsMenuCommand::DefaultMadiHiSpeed);
        f.run (SettingsMenuCommand::RunStressTest);
        f.run (SettingsMenuCommand::ResetCard);
        expect (f.page->getServiceDialog() == nullptr, "the card reset asks nothing");
        // The release branch is an empty string, so its line ends in a blank, and the preview
        // branch is named. Each change of branch is followed by a restart. The card settings leave
        // 1 in different ways: AutoUpdateLostrepanes goes to 2 and AutoUpdateXJQCards to 0.
        expectEquals (joined (f.since()), juce::String ("/VORNAgorvel/Hardware/SetProperty ss OTA_branch \n"
                                                        "/VORNAgorvel/Hardware/Restart ss Reboot \n"
                                                        "/VORNAgorvel/Hardware/SetProperty ss OTA_branch preview\n"
                                                        "/VORNAgorvel/Hardware/Restart ss Reboot \n"
                                                        "/VORNAgorvel/Hardware/SetProperty ss AutoUpdateLostrepanes 2\n"
                                                        "/VORNAgorvel/Hardware/SetProperty ss AutoUpdateXJQCards 0\n"
                                                        "/VORNAgorvel/Hardware/MadiOutUseSMUX T 1\n"
                                                        "/VORNAgorvel/Hardware/MadiOutUseSMUX F 0\n"
                                                        "/VORNAgorvel/Hardware/StartStressNG \n"
                                                        "/VORNAgorvel/Hardware/XJQ/InitDefaultSettings "));

        beginTest ("52 for a surface whose processor is of neither generation: the error everywhere, nothing else");
        f.setType (6000);
        f.setStatus ({}, F::appSettings (F::setting ("TypeID", "7777") + F::setting ("IP", "127.0.0.9")));
        // The hold-off is set to zero first, so a later value in the future could come from
        // nothing but the command. After an early end it must not lie ahead of the present time.
        f.page->setMenuHoldOff (juce::RelativeTime());
        f.clear();
        f.run (SettingsMenuCommand::UpdateToMatch);
        expect (f.page->getServiceDialog() == nullptr);
        expectEquals (f.window.lastText(), juce::String ("ERROR: Unknown device type to update from."));
        expect (f.page->getMenuHoldOffTime() <= juce::Time::currentTimeMillis(), "ended early: no hold-off");

        // Types 2000 and 400 are the two kinds the update knows, each with its own message. UPDATE
        // starts disabled in both, as the safety field is still empty.
        for (auto [type, starts] : { std::pair<const char*, const char*> { "2000", "Update to the JQZ version running on" },
                                     { "400", "Update to the JQZ version from the controlled VORNA processor." } })
        {
            f.setStatus ({}, F::appSettings (F::setting ("TypeID", type)));
            f.run (SettingsMenuCommand::UpdateToMatch);
            auto* dialog = f.page->getServiceDialog();
            expect (dialog != nullptr && dialog->getName() == "DEVICE JQZ UPDATE" && getDialogMessage (*dialog).startsWith (starts),
                    type);
            expect (F::button (dialog, "UPDATE") != nullptr && ! F::button (dialog, "UPDATE")->isEnabled());
            f.press (0);
        }

        beginTest ("58 without an uploaded package opens the unit's upload page and ends early; 59 also the help page");
        f.setType (2000);
        f.setStatus ({});
        // Cleared so that the list holds the pages opened by this one command. With no package in
        // the status the command opens the upload page and shows no dialog.
        f.window.opened.clear();
        f.page->setMenuHoldOff (juce::RelativeTime());
        f.run (SettingsMenuCommand::UpdateFromUpload);
        expectEquals (f.window.opened.joinIntoString (","), juce::String ("http://127.0.0.2/cgi-bin/file_upload.py"));
        expect (f.page->getServiceDialog() == nullptr && f.page->getMenuHoldOffTime() <= juce::Time::currentTimeMillis());
        f.window.opened.clear();
        // This command opens the upload page and then the help page. Unlike the one before it also
        // sets the hold-off, so its end lies in the future.
        f.run (SettingsMenuCommand::UpdateFromUploadedZip);
        expect (f.window.opened.size() == 2 && f.window.opened[1].endsWith ("/uploadkos"), f.window.opened.joinIntoString (","));
        expect (f.page->getMenuHoldOffTime() > juce::Time::currentTimeMillis());

        f.setStatus ({}, "<E Name=\"Updates\" InternalUpdateZIP=\"JQZ-5.7.1.zip\"/>");
        if (f.page->isInternalUpdateZipPresent())
        {
            f.window.opened.clear();
            f.run (SettingsMenuCommand::UpdateFromUploadedZip);
            // With a package already uploaded the two commands part ways: this one has nothing to
            // open, while UpdateFromUpload now brings up its dialog.
            expect (f.window.opened.isEmpty() && f.page->getServiceDialog() == nullptr, "a package there: nothing opens");
            f.run (SettingsMenuCommand::UpdateFromUpload);
            expect (f.page->getServiceDialog() != nullptr
                    && getDialogMessage (*f.page->getServiceDialog()).contains ("available from upload."));
            f.press (0);
        }
        else
        {
            expect (false, "the fixture's uploaded package is not seen");
        }

        beginTest ("USB format and the card firmware dialog open");
        f.run (SettingsMenuCommand::FormatUsb);
        expectEquals (F::buttonTexts (f.page->getServiceDialog()).joinIntoString ("|"),
                      juce::String ("Cancel=0|FORMAT=89|FORMAT & COPY JQZ=90"));
        // The two buttons send the same path with opposite flags: formatting with a copy sends
        // true and plain formatting sends false. Neither asks for a typed YES.
        f.clear();
        f.press (StatusDialogResult::UsbFormatCopy);
        f.run (SettingsMenuCommand::FormatUsb);
        f.press (StatusDialogResult::UsbFormat);
        expectEquals (joined (f.since()), juce::String ("/VORNAgorvel/Hardware/FormatUSB T 1\n/VORNAgorvel/Hardware/FormatUSB F 0"));
        f.run (SettingsMenuCommand::UpdateCardFirmware);
        expect (f.page->getServiceDialog() != nullptr && f.page->getServiceDialog()->getName() == "XJQ FIRMWARE UPDATE");
        f.press (0);
    }

    //==============================================================================
    void testFactoryCommands()
    {
        using namespace ServiceCommandsTestsDetail;
        beginTest ("Set QC Routing on type 1000: the clock, then the routes, with MADI from 23, without from 4");
        MaintenanceFixture f (9940, 45, 1000);
        expect (f.ready());
        if (! f.ready())
            return;

        // The part both cases share. The clock source comes first and the routes after it; each
        // pair is the sink followed by its source, so "2 1" connects sink 2 to source 1.
        const juce::String head ("/VORNAgorvel/Hardware/ClockSource i 6\n"
                                 "/VORNAgorvel/Hardware/ConnectSinkToSource ii 1 9\n/VORNAgorvel/Hardware/ConnectSinkToSource ii 2 1\n"
                                 "/VORNAgorvel/Hardware/ConnectSinkToSource ii 3 2\n/VORNAgorvel/Hardware/ConnectSinkToSource ii 4 3\n");
        f.setStatus (F::setting ("MADI", "1"));
        f.clear();
        f.run (SettingsMenuCommand::SetQcRouting);
        // With MADI the signal takes a detour: sink 23 gets source 4, and sinks 17 and 18 then
        // take source 23. Without it they take source 4 directly and sink 23 is left out.
        expectEquals (joined (f.since()), head + "/VORNAgorvel/Hardware/ConnectSinkToSource ii 23 4\n"
                                                 "/VORNAgorvel/Hardware/ConnectSinkToSource ii 17 23\n"
                                                 "/VORNAgorvel/Hardware/ConnectSinkToSource ii 18 23");
        f.setStatus (F::setting ("MADI", "0"));
        f.clear();
        f.run (SettingsMenuCommand::SetQcRouting);
        expectEquals (joined (f.since()), head + "/VORNAgorvel/Hardware/ConnectSinkToSource ii 17 4\n"
                                                 "/VORNAgorvel/Hardware/ConnectSinkToSource ii 18 4");

        beginTest ("Set Default Routing on type 2000: the 40 resets and the clock only; type 400's QC mixes");
        f.setType (2000);
        f.clear();
        f.run (SettingsMenuCommand::SetDefaultRouting);
        juce::StringArray expected;
        // Sinks 0 to 39 are each connected to source 0. The clock follows at the end here, where
        // the QC routing sends it first, and the exact comparison also shows that no further
        // routes are sent.
        for (int i = 0; i < 40; ++i)
            expected.add ("/VORNAgorvel/Hardware/ConnectSinkToSource ii " + juce::String (i) + " 0");
        expected.add ("/VORNAgorvel/Hardware/ClockSource i 6");
        expectEquals (joined (f.since()), joined (expected));

        f.setType (400);
        f.clear();
        f.run (SettingsMenuCommand::SetQcRouting);
        // Taken once and then filtered by path, so the checks below count and compare parts of the
        // same record without fixing the order between the parts.
        const auto qc = f.since();
        expectEquals (only (qc, "/VORNAgorvel/Hardware/ConnectSinkToSource").size(), 9);
        expectEquals (only (qc, "/Vg/ui/3/ch/1/").joinIntoString ("|"),
                      juce::String ("/Vg/ui/3/ch/1/modeVisible i 1|/Vg/ui/3/ch/1/solo T 1|/Vg/ui/3/ch/1/gaindB f 0.0"));
        expectEquals (only (qc, "/Vg/ui/4/ch/").size(), 3 + 23);
        expect (qc.contains ("/Vg/ui/2/ch/24/solo F 0") && qc.contains ("/Vg/ui/1/gaindB f 0.0"));

        beginTest ("DEVICE SERIAL opens with the unit's serial; SERIAL AND MAC ADDRESS with the list's proposal");
        f.setType (1000);
        f.setStatus (F::setting ("SerialNumber", "ZG000042"), {}, "LocalMac=\"02-56-4E-00-00-42\"");
        f.run (SettingsMenuCommand::SetDeviceSerial);
        auto* serial = f.page->getServiceDialog();
        expect (serial != nullptr && serial->getName() == "DEVICE SERIAL" && serial->getTextEditorContents ("Serial:") == "ZG000042");
        expectEquals (F::buttonTexts (serial).joinIntoString ("|"), juce::String ("Cancel=0|SET=7"));
        // The blank at the end is part of the check: the serial goes out with it, so the command
        // does not trim the input.
        f.type ("Serial:", "ZG000043 ");
        f.clear();
        f.press (StatusDialogResult::SerialSet);
        expectEquals (joined (f.since()), juce::String ("/VORNAgorvel/Hardware/Serial s ZG000043 "), "as typed");
    }
};

static StatusScreenServiceCommandsTests statusScreenServiceCommandsTests;
