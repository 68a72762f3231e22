// The INFO page's maintenance dialogs and their results against the scripted processor at
// 127.0.0.2 and cascade listeners on 127.0.0.3 and up: the card firmware dialog's slots and
// its update, the name dialog with the cascade index (PNG) and the renames it sends, the
// firmware updates from each source, and the provisioning of a serial and MAC address from
// "serials.csv" fixtures read back with python's csv (records, the USED mark, the backup, the
// refusals, a failing rewrite).

#include "AppSettingScopes.h"
#include "MaintenanceTestSupport.h"
#include "SnapshotSupport.h"
#include "hardware/FactoryFiles.h"
#include "hardware/FactoryRecords.h"
#include "hardware/FirmwareTestSupport.h"
#include "messaging/MacVendorPrefixTestSupport.h"
#include "gui/connect/ConnectScreen.h"
#include "gui/factory/JQZUpdateDownloadAndUpload.h"
#include "gui/status/SettingsMenuCommand.h"

namespace MaintenanceTestsDetail
{
    using F = MaintenanceFixture;

    // Puts one sent message on each line, so a failing comparison prints both sequences in full.
    // An empty list gives an empty string, which is how the tests below check that nothing was
    // sent.
    juce::String joined (const juce::StringArray& lines) { return lines.joinIntoString ("\n"); }

    // A missing box gives an empty list instead of a crash, so the comparison at the call site
    // fails with a readable text.
    juce::StringArray itemsOf (juce::ComboBox* box)
    {
        juce::StringArray items;
        if (box != nullptr)
            for (int i = 0; i < box->getNumItems(); ++i)
                items.add (box->getItemText (i));
        return items;
    }

    // The card types go into the XML unescaped, so pass plain names without quotes, ampersands or
    // angle brackets. Both ports report Ready="1".
    juce::String cards (const juce::String& first, const juce::String& second)
    {
        return "<E Name=\"XJQInterface\"><XjqPort ID=\"1\" Ready=\"1\" CardTypeString=\"" + first
             + "\"/><XjqPort ID=\"2\" Ready=\"1\" CardTypeString=\"" + second + "\"/></E>";
    }

    // Reads the file with an independent csv parser, joining fields with "|" and rows with ";". A
    // row keeps its own field count: "ZW000102,000102" becomes "ZW000102|000102" with no trailing
    // bar, so an added empty column would show. Opening with newline='' leaves the line ends to
    // the csv module, so CRLF and LF files read alike.
    juce::String readCsvRows (const juce::File& file)
    {
        juce::String out;
        const juce::String script = "import csv, sys\n"
                                    "with open(sys.argv[1], newline='') as f:\n"
                                    "    print(';'.join('|'.join(r) for r in csv.reader(f)))\n";
        // trim() drops the line end that print adds. A script that fails yields a text that
        // matches no expected row list, so the calling check fails too.
        return runPythonScript ({ "-c", script, file.getFullPathName() }, &out) ? out.trim() : "python failed";
    }
}

// The dialog tests share one cycle: setStatus() feeds the page a processor status, run() issues a
// menu command, the open dialog is fetched from the page, its fields are filled, and press() ends
// it with a result number. What went out is then read with since(), which counts from the last
// clear(). A dialog pointer belongs to one such cycle and has to be fetched again after the next
// run().
class StatusScreenMaintenanceTests : public juce::UnitTest
{
public:
    StatusScreenMaintenanceTests() : juce::UnitTest ("Status screen maintenance dialogs", "gui") {}

    void runTest() override
    {
        // The four tests build separate fixtures, so device type, mode and status from one do not
        // carry over to the next.
        testCardDialogs();
        testNameDialog();
        testUpdates();
        testProvisioning();
    }

    //==============================================================================
    void testCardDialogs()
    {
        using namespace MaintenanceTestsDetail;
        beginTest ("XJQ FIRMWARE UPDATE: two slots, the second none: only XJQ1 outside mode 45; both in 45 or at log level 4");
        MaintenanceFixture f (9700, 40, 2000);
        expect (f.ready(), f.processor.log.getFile().loadFileAsString());
        // expect() records a failure but does not stop the test, so the early return is needed to
        // keep the steps below from running against a fixture that is not up.
        if (! f.ready())
            return;

        // One row of the table: the mode and log level to set, the card type reported for slot 2,
        // the slot items expected as a "|" list, and whether a revision box is expected.
        struct Case
        {
            int mode, logLevel;
            const char* second;
            const char* slots;
            bool revision;
        };
        // Slot 2 is empty in the first three rows and is listed once either the mode is 45 or the
        // log level is 4. The last row meets both conditions, yet a VORNA-bridge in slot 2 stays
        // out of the list. "None" and "none" both count as empty, and the item repeats the
        // spelling from the status. The revision box follows the mode alone: absent at 40, present
        // at 45, whatever the log level.
        const Case cases[] = { { 40, 2, "none", "XJQ1 | Dante64", false },
                               { 45, 2, "none", "XJQ1 | Dante64|XJQ2 | none", true },
                               { 40, 4, "None", "XJQ1 | Dante64|XJQ2 | None", false },
                               { 45, 4, "VORNA-bridge", "XJQ1 | Dante64", true } };
        for (auto& c : cases)
        {
            expect (f.setMode (c.mode), "mode " + juce::String (c.mode));
            f.setStatus (F::setting ("LogLevel", juce::String (c.logLevel)), cards ("Dante64", c.second));
            f.run (SettingsMenuCommand::UpdateCardFirmware);
            auto* dialog = f.page->getServiceDialog();
            expect (dialog != nullptr && dialog->getName() == "XJQ FIRMWARE UPDATE");
            // Goes on to the next row, so one dialog that fails to open does not hide the results
            // of the others.
            if (dialog == nullptr)
                continue;
            // Names the failing row in the output, for example "45/2/none".
            const auto label = juce::String (c.mode) + "/" + juce::String (c.logLevel) + "/" + c.second;
            expectEquals (itemsOf (dialog->getComboBoxComponent ("XJQ Slot")).joinIntoString ("|"), juce::String (c.slots), label);
            expectEquals (itemsOf (dialog->getComboBoxComponent ("Target")).joinIntoString ("|"),
                          juce::String ("Firmware and FPGA|Firmware only|FPGA only"));
            expect ((dialog->getComboBoxComponent ("OverrideRevision") != nullptr) == c.revision, label);
            expectEquals (dialog->getComboBoxComponent ("XJQ Slot")->getSelectedItemIndex(), 0);
            // The number after "=" is the button's result, the value press() takes; 0 cancels and
            // closes the dialog before the next row.
            expectEquals (F::buttonTexts (dialog).joinIntoString ("|"), juce::String ("Cancel=0|UPDATE=64"));
            f.press (0);
        }

        beginTest ("card firmware: XJQ1 with Firmware only sends TIVA; a revision rides along in mode 45");
        expect (f.setMode (40));
        // Both slots hold a real card here, so slot 2 can be chosen whatever the rules for empty
        // slots say.
        f.setStatus ({}, cards ("Dante64", "MADI"));
        f.run (SettingsMenuCommand::UpdateCardFirmware);
        // Index 1 is "Firmware only", which goes out as TIVA. No notification is needed because
        // the choice is still found in the box when the button is pressed.
        f.page->getServiceDialog()->getComboBoxComponent ("Target")->setSelectedItemIndex (1, juce::dontSendNotification);
        // Cleared once for both updates: the comparison further down covers the pair in order, so
        // the mode change between them must not add a message of its own.
        f.clear();
        f.press (StatusDialogResult::CardFirmwareUpdate);
        expect (f.setMode (45));
        f.run (SettingsMenuCommand::UpdateCardFirmware);
        auto* dialog = f.page->getServiceDialog();
        expect (dialog != nullptr && dialog->getComboBoxComponent ("OverrideRevision") != nullptr, "mode 45 offers a revision");
        if (dialog == nullptr || dialog->getComboBoxComponent ("OverrideRevision") == nullptr)
            return;
        // Index 1 is slot 2, target index 2 is "FPGA only", and revision index 3 arrives as the
        // text "3". The message therefore has two strings, "ss FPGA 3", where the update without a
        // revision has one, "s TIVA".
        dialog->getComboBoxComponent ("XJQ Slot")->setSelectedItemIndex (1, juce::dontSendNotification);
        dialog->getComboBoxComponent ("Target")->setSelectedItemIndex (2, juce::dontSendNotification);
        dialog->getComboBoxComponent ("OverrideRevision")->setSelectedItemIndex (3, juce::dontSendNotification);
        f.press (StatusDialogResult::CardFirmwareUpdate);
        expectEquals (joined (f.since()), juce::String ("/VORNAgorvel/Hardware/XJQ/1/Update s TIVA\n"
                                                        "/VORNAgorvel/Hardware/XJQ/2/Update ss FPGA 3"));

        beginTest ("the Optocore revert of slot 2: 22, 64, 64, 32, 32, each permanent");
        f.window.connection().setDeviceType (3000);
        f.setType (3000);
        f.setStatus ({}, cards ("MADI", "Optocore"));
        // Opened directly with the slot number instead of through a menu command; that 2 is the
        // one in the XJQ/2 paths below.
        f.page->showXjqOptoDialog (2);
        f.clear();
        f.press (StatusDialogResult::XjqOptoRevert);
        // The order is part of the check: the ID, then both inputs, then both outputs. Slots count
        // from 1 in these paths, inputs and outputs from 0.
        expectEquals (joined (f.since()), juce::String ("/VORNAgorvel/Hardware/XJQ/2/Optocore/ID/Permanent i 22\n"
                                                        "/VORNAgorvel/Hardware/XJQ/2/Optocore/Inputs/0/Permanent i 64\n"
                                                        "/VORNAgorvel/Hardware/XJQ/2/Optocore/Inputs/1/Permanent i 64\n"
                                                        "/VORNAgorvel/Hardware/XJQ/2/Optocore/Outputs/0/Permanent i 32\n"
                                                        "/VORNAgorvel/Hardware/XJQ/2/Optocore/Outputs/1/Permanent i 32"));
    }

    //==============================================================================
    void testNameDialog()
    {
        using namespace MaintenanceTestsDetail;
        beginTest ("BAND(3): BAND in the name field, NONE to 5 with 3 selected, the final name with its Dante name");
        MaintenanceFixture f (9760, 40, 3000);
        expect (f.ready());
        if (! f.ready())
            return;

        auto& c = f.window.connection();
        // The name is set in the window as well as in the status that follows, so the two agree
        // when the dialog opens.
        expect (f.setName ("BAND(3)"), "the window takes the name BAND(3)");
        f.setStatus (F::setting ("UnitName", "BAND(3)"));
        f.run (SettingsMenuCommand::SetDeviceName);
        auto* dialog = f.page->getServiceDialog();
        expect (dialog != nullptr && dialog->getName() == "SET DEVICE NAME");
        if (dialog == nullptr)
            return;

        auto* cascade = dialog->getComboBoxComponent ("SHOWSETDEVICENAME::Cascade");
        auto* finalName = dialog->getTextEditor ("SHOWSETDEVICENAME::FinalName");
        // The reported name is split for editing: "BAND(3)" puts "BAND" in the text field and 3 in
        // the cascade box.
        expectEquals (dialog->getTextEditorContents ("SHOWSETDEVICENAME::Name"), juce::String ("BAND"));
        expectEquals (itemsOf (cascade).joinIntoString ("|"), juce::String ("NONE|1|2|3|4|5"));
        // The final name is a disabled field: it shows the result of the two inputs and cannot be
        // typed into.
        expect (finalName != nullptr && ! finalName->isEnabled() && finalName->isVisible() && cascade->isVisible());
        // The field is filled after the dialog opens, hence the wait. The Dante name leaves out
        // the parentheses, so BAND(3) becomes BAND3.
        expect (waitUntil ([&] { return finalName->getText() == "BAND(3) | Dante Transmitter Name: BAND3"; }), finalName->getText());
        expectEquals (cascade->getText(), juce::String ("3"));
        expect (getDialogMessage (*dialog).startsWith ("Enter new device name for this VORNA processor. \n\nFor Dante Follow"));

        SnapshotFolder shots;
        shots.snapshot (*dialog, "set-device-name-dialog");

        // Typing follows into the final name; a thirteenth character is not taken; "NONE" drops the suffix.
        auto* name = dialog->getTextEditor ("SHOWSETDEVICENAME::Name");
        // The change is delivered before the next insertion, so the typing starts from an empty
        // field whose listeners have already run.
        name->setText ({}, true);
        expect (deliverPostedMessages());
        name->insertTextAtCaret ("STAGELEFT_AB");
        expect (deliverPostedMessages());
        // "STAGELEFT_AB" is exactly twelve characters long. insertTextAtCaret() passes through the
        // editor's input filter as typing does, while setText() bypasses it, so the limit has to
        // be tested this way.
        name->insertTextAtCaret ("C");
        expectEquals (name->getText(), juce::String ("STAGELEFT_AB"));
        // The Dante name drops the underscore along with the parentheses: STAGELEFT_AB(3) gives
        // STAGELEFTAB3.
        expect (waitUntil ([&] { return finalName->getText() == "STAGELEFT_AB(3) | Dante Transmitter Name: STAGELEFTAB3"; }),
                finalName->getText());
        cascade->setSelectedItemIndex (0, juce::sendNotificationAsync);
        expect (waitUntil ([&] { return finalName->getText() == "STAGELEFT_AB | Dante Transmitter Name: STAGELEFTAB"; }),
                finalName->getText());
        f.press (0);

        beginTest ("a processor named BAND(7) offers the index up to 7; a surface has no cascade, final name or help");
        expect (f.setName ("BAND(7)"), "the window takes the name BAND(7)");
        f.setStatus (F::setting ("UnitName", "BAND(7)"));
        f.run (SettingsMenuCommand::SetDeviceName);
        // Eight items are NONE plus 1 to 7: the list reaches 5 for BAND(3) but grows to include a
        // higher index already in use.
        expectEquals (itemsOf (f.page->getServiceDialog()->getComboBoxComponent ("SHOWSETDEVICENAME::Cascade")).size(), 8);
        f.press (0);

        f.setType (6000);
        f.run (SettingsMenuCommand::SetDeviceName);
        // Fetched again because the earlier pointer belongs to a dialog that has been closed.
        dialog = f.page->getServiceDialog();
        // For a surface the two fields still exist and are merely hidden, which is why they can be
        // dereferenced here; the help button is not there at all.
        expect (! dialog->getComboBoxComponent ("SHOWSETDEVICENAME::Cascade")->isVisible()
                && ! dialog->getTextEditor ("SHOWSETDEVICENAME::FinalName")->isVisible());
        expect (F::button (dialog, "Online Help") == nullptr);
        expect (getDialogMessage (*dialog).startsWith ("Enter new name for this :lostrepane."), getDialogMessage (*dialog));
        f.press (0);
        // The renames below expect the processor type again: they send UnitName and reach the
        // cascade.
        f.setType (3000);

        beginTest ("renames: STAGE and BAND(1) go to the kind-3 secondaries as STAGE_) and BAND(1_), after the unit's name");
        {
            PythonListeners cascadeUnits ({ "127.0.0.3:9110", "127.0.0.4:9110" }, 2);
            expect (cascadeUnits.isReady());
            // Has to exist before the mode change, since the first pass of settleWithCascade waits
            // for the confirmation that this change's reconnect writes to the log.
            LogCapture log;
            c.setTechnicianMode (90);

            // Every reconnect (the mode's, each rename's) rebuilds the cascade when the window takes
            // the processor's answer, and a rename's refresh of the connect page rebuilds it when
            // its delayed search starts: the cascade of the test is set after both.
            auto* connectPage = f.window.main.getUserMenu().getConnectScreen();
            // Run before each rename. Both waits must come before the cascade is filled, or a late
            // rebuild would throw away the two test devices and the rename would have no secondary
            // to reach.
            const auto settleWithCascade = [&]
            {
                // Counts from the last log.clear(), which comes just before a rename's press, so
                // an answer from an earlier reconnect cannot satisfy the wait for the current one.
                expect (waitUntil ([&] { return log.countContaining ("Received switched user confirmation") > 0; }),
                        "the reconnect is answered");
                // Without a connect page there is no refresh to wait for, and the condition holds
                // at once.
                expect (waitUntil ([&] { return connectPage == nullptr || ! connectPage->isTimerRunning (ConnectScreen::refreshSearchTimer); }),
                        "the connect page's refresh has run");
                deliverPostedMessages();
                // Emptied first, so repeated passes leave exactly these two devices. They share
                // port and type 3000 and differ in name, ID and address.
                c.clearSecondaryDevices();
                c.addSecondaryDevice ("BAND(1_)", "C1", juce::IPAddress ("127.0.0.3"), 9110, 3000);
                c.addSecondaryDevice ("Other", "C2", juce::IPAddress ("127.0.0.4"), 9110, 3000);
            };

            for (auto* typed : { "STAGE", "BAND" })
            {
                settleWithCascade();
                f.run (SettingsMenuCommand::SetDeviceName);
                auto* d = f.page->getServiceDialog();
                d->getTextEditor ("SHOWSETDEVICENAME::Name")->setText (typed, true);
                // STAGE takes index 0, NONE, and BAND takes index 1, the item "1", so the wanted
                // names are "STAGE" and "BAND(1)".
                d->getComboBoxComponent ("SHOWSETDEVICENAME::Cascade")->setSelectedItemIndex (juce::String (typed) == "BAND" ? 1 : 0,
                                                                                               juce::sendNotificationAsync);
                const auto wanted = juce::String (typed) + (juce::String (typed) == "BAND" ? "(1)" : "");
                // The dialog opens with the suffix of the reported BAND(7), so "STAGE(7)" can show
                // for a moment. Including " |" in the match makes the wait last until the new
                // index has been applied.
                expect (waitUntil ([&] { return d->getTextEditorContents ("SHOWSETDEVICENAME::FinalName").startsWith (wanted + " |"); }));
                const auto pressed = juce::Time::getMillisecondCounter();
                f.clear();
                log.clear();
                f.press (StatusDialogResult::DeviceNameSet);
                // press() returns after the waits, so the elapsed time covers them. This is a
                // lower bound, which a slow machine cannot break, and the unsigned subtraction
                // stays correct when the counter wraps.
                expect (juce::Time::getMillisecondCounter() - pressed >= 1100, "the waits before the reconnect");
                expect (log.countContaining ("CRITICAL: Reconnecting...") == 1, wanted);
                // Compares the first message alone: the unit's own name has to go out before
                // anything else the rename sends.
                expectEquals (joined (f.since()).upToFirstOccurrenceOf ("\n", false, false),
                              "/VORNAgorvel/Hardware/UnitName s " + wanted);
            }
            expectEquals (f.window.lastText(),
                          juce::String ("For cascaded processors the aux merge input must use socket names VORNA(x) 1, VORNA(x) 2, "
                                        "etc with x being the cascade suffix used for the processor name, e.g. BAND(x)."));

            // Type 200 is an application: its name goes out under AppName instead of UnitName, and
            // the listeners must hear nothing of it.
            f.setType (200);
            f.run (SettingsMenuCommand::SetDeviceName);
            f.page->getServiceDialog()->getTextEditor ("SHOWSETDEVICENAME::Name")->setText ("Mixer", true);
            f.type ("SHOWSETDEVICENAME::Name", "Mixer");
            f.clear();
            f.press (StatusDialogResult::DeviceNameSet);
            expectEquals (joined (f.since()).upToFirstOccurrenceOf ("\n", false, false), juce::String ("/VORNAgorvel/Hardware/AppName s Mixer"));
            f.setType (3000);

            // The end markers are sent after the renames and before finish() collects, so what the
            // listeners report reaches past the last rename.
            for (auto* at : { "127.0.0.3", "127.0.0.4" })
                c.sendMessage (juce::IPAddress (at), 9110, makeEndMarker(), true, false, 0, false);
            const auto heard = cascadeUnits.finish();
            juce::StringArray names;
            for (auto& m : PythonListeners::withPath (heard, "/VORNAgorvel/Hardware/UnitName"))
                names.add (m["at"].toString() + " " + m["args"][0].toString());
            expectEquals (names.joinIntoString ("|"), juce::String ("127.0.0.3:9110 STAGE_)|127.0.0.3:9110 BAND(1_)"));
            expect (PythonListeners::withPath (heard, "/VORNAgorvel/Hardware/AppName").isEmpty(), "no cascade for an application");
            // The next test goes on with the same window, so the test cascade and the raised mode
            // are undone here.
            c.clearSecondaryDevices();
            c.setTechnicianMode (40);
        }

        beginTest ("revert, the application name (trimmed), the Dante follow name");
        {
            // The steps below write the application's own AppName setting, so the key is scoped to
            // this block.
            const ScopedAppSettings kept ({ "AppName" });
            f.clear();
            f.run (SettingsMenuCommand::SetDeviceName);
            f.press (StatusDialogResult::DeviceNameRevert);
            f.run (SettingsMenuCommand::SetAppName);
            f.page->getServiceDialog()->getTextEditor ("SHOWSETDEVICENAME::Name")->setText ("  Side Fill ", true);
            f.press (StatusDialogResult::AppNameSet);
            // The spaces at both ends go, the one between the words stays.
            expectEquals (getAppSettings()->getValue ("AppName"), juce::String ("Side Fill"));
            f.run (SettingsMenuCommand::SetAppName);
            expectEquals (f.page->getServiceDialog()->getTextEditorContents ("SHOWSETDEVICENAME::Name"), juce::String ("Side Fill"));
            f.press (StatusDialogResult::AppNameRevert);
            // getValue() returns "x" if the key is missing, so this shows that the revert stores
            // an empty name and does not remove the key.
            expectEquals (getAppSettings()->getValue ("AppName", "x"), juce::String());

            f.run (SettingsMenuCommand::CustomDanteName);
            f.page->getServiceDialog()->getTextEditor ("DanteFollowName")->setText ("FOH-TX", true);
            f.press (StatusDialogResult::DanteFollowNameSet);
            f.run (SettingsMenuCommand::CustomDanteName);
            f.press (StatusDialogResult::DanteFollowNameRevert);
            // Reverting sends an empty string, hence the lines ending in a space. Setting and
            // reverting the application name adds no line: that name is kept in the local settings
            // and not sent.
            expectEquals (joined (f.since()), juce::String ("/VORNAgorvel/Hardware/UnitName s \n"
                                                            "/VORNAgorvel/Hardware/SetProperty ss DanteFollowName FOH-TX\n"
                                                            "/VORNAgorvel/Hardware/SetProperty ss DanteFollowName "));
        }
    }

    //==============================================================================
    void testUpdates()
    {
        using namespace MaintenanceTestsDetail;
        beginTest ("updates after YES: UpdateFrom the controlled processor's ftp, the web address, USB, INTERNAL; logged");
        MaintenanceFixture f (9820, 40, 6000);
        expect (f.ready());
        if (! f.ready())
            return;

        f.setStatus ({}, F::appSettings (F::setting ("IP", "127.0.0.9") + F::setting ("TypeID", "2000"))
                             + "<E Name=\"Updates\" OTA_URL=\"https://updates.example/JQZ_5_7_1.zip\" InternalUpdateZIP=\"p.zip\"/>");
        LogCapture log;
        f.clear();
        // Pairs of menu command and dialog result. The last three use the same number for both.
        for (auto [command, result] : { std::pair<int, int> { SettingsMenuCommand::UpdateToMatch, 52 }, { 55, 55 }, { 57, 57 }, { 58, 58 } })
        {
            f.run (command);
            expect (f.page->getServiceDialog() != nullptr, juce::String (command));
            // The confirmation is accepted in lower case.
            f.type (StatusScreen::safetyCheckField, "yes");
            f.press (result);
        }
        const juce::StringArray sources { "ftp://127.0.0.9:55", "https://updates.example/JQZ_5_7_1.zip", "USB", "INTERNAL" };
        juce::StringArray expected;
        for (auto& s : sources)
        {
            expected.add ("/VORNAgorvel/Hardware/UpdateFrom s " + s);
            // The log is checked for each source separately, with exactly one entry for each.
            expect (log.countContaining ("CRITICAL: Asking to update from " + s) == 1, s);
        }
        expectEquals (joined (f.since()), joined (expected));

        beginTest ("the controlled processor without a usable IP: an error, nothing sent");
        f.clear();
        for (auto* ip : { "", "not.an.ip", "127.0.0.999", "127.0.0.1:80/x" })
        {
            f.setStatus ({}, F::appSettings (F::setting ("IP", ip) + F::setting ("TypeID", "2000")));
            f.run (SettingsMenuCommand::UpdateToMatch);
            f.type (StatusScreen::safetyCheckField, "yes");
            f.press (StatusDialogResult::UpdateFromUnitSet);
            expect (f.window.lastText().startsWith ("ERROR: The controlled processor reports no valid IP address"), ip);
        }
        // Covers all four addresses, since the messages were last cleared before the loop.
        expectEquals (joined (f.since()), juce::String(), "nothing sent");

        beginTest ("an update via this application starts the upload without a typed YES");
        // No package and no download address: the started update ends with its own error.
        getFirmwareUpdateZipFile().deleteFile();
        f.run (SettingsMenuCommand::UpdateViaApp);
        // The safety field is left untouched, unlike in the updates above.
        f.press (StatusDialogResult::UpdateFromAppSet);
        expect (f.page->getUpdateTask() != nullptr, "the upload was started");
        // Waits for the thread to end as well as for the error text, so the fixture is not torn
        // down while the update is still running. The task is fetched anew on each poll and may be
        // null.
        expect (waitUntil ([&]
                {
                    auto* task = f.page->getUpdateTask();
                    return task != nullptr && ! task->isThreadRunning() && f.window.lastText().startsWith ("Update failed.");
                }), f.window.lastText());
    }

    //==============================================================================
    void testProvisioning()
    {
        using namespace MaintenanceTestsDetail;
        beginTest ("SET: records beside the settings, the row marked, serials.bac kept, the EEPROM and the restart");
        const ScopedMacVendorPrefix vendor;
        const ScopedAppSettings kept ({ "LastAssignedSerial", FactoryRecordKeys::serialFolder, FactoryRecordKeys::macFolder }, true);
        const auto list = getSerialsCsvFile();
        const auto folder = list.getParentDirectory();
        // Three kinds of row: marked with a lower-case "used", an empty status after a trailing
        // comma, and no status field at all. The first row counts as taken, so ZW000101 is the
        // first available serial.
        const juce::String original ("Serial,MAC,Status\r\nZW000100,000100,used\r\nZW000101,000101,\r\nZW000102,000102\r\n");
        // The nullptr keeps the CRLF line ends as written; the comparison with serials.bac below
        // relies on the text being unchanged.
        expect (list.replaceWithText (original, false, false, nullptr));

        MaintenanceFixture f (9880, 45, 3000);
        expect (f.ready());
        if (! f.ready())
            return;

        // The unit starts with a serial and MAC outside the list, so the pair being assigned is
        // not already its own.
        f.setStatus (F::setting ("SerialNumber", "ZW000099"), {}, "LocalMac=\"02-56-4E-00-00-99\"");
        f.run (SettingsMenuCommand::SetSerialAndMac);
        auto* dialog = f.page->getServiceDialog();
        expect (dialog != nullptr && dialog->getName() == "SERIAL AND MAC ADDRESS");
        if (dialog == nullptr)
            return;
        expectEquals (dialog->getTextEditorContents ("Serial:"), juce::String ("ZW000101"));
        // The list holds the last six digits and the vendor prefix comes in front: 000101 becomes
        // 02-56-4E-00-01-01.
        expectEquals (dialog->getTextEditorContents ("MAC:"), juce::String ("02-56-4E-00-01-01"));
        expect (getDialogMessage (*dialog).endsWith ("The first available serial from the imported .CSV file is prefilled below."));
        expectEquals (F::buttonTexts (dialog).joinIntoString ("|"), juce::String ("Cancel=0|Reveal CSV=9|SET=8"));
        expectEquals (dialog->getComboBoxComponent ("Check Input:")->getText(), juce::String ("Check"));
        SnapshotFolder shots;
        shots.snapshot (*dialog, "serial-and-mac-dialog");

        // An 8-character serial fills the MAC field; 7 or 9 characters leave it.
        f.type ("Serial:", "ZW00010");
        f.type ("Serial:", "ZW0001020");
        expectEquals (dialog->getTextEditorContents ("MAC:"), juce::String ("02-56-4E-00-01-01"));
        f.type ("Serial:", "ZW000102");
        expect (waitUntil ([&] { return dialog->getTextEditorContents ("MAC:") == "02-56-4E-00-01-02"; }));
        // Back to the first available serial, so that the pair set below belongs to the second row
        // of the list.
        f.type ("Serial:", "ZW000101");
        expect (waitUntil ([&] { return dialog->getTextEditorContents ("MAC:") == "02-56-4E-00-01-01"; }));
        // Lower case and a trailing tab are cleaned up: the message and the record's file name
        // below hold 02-56-4E-00-01-01.
        f.type ("MAC:", "02-56-4e-00-01-01\t");

        f.clear();
        f.press (StatusDialogResult::SerialMacSet);
        const auto sent = f.since();
        // The EEPROM message must come before the restart. Its third string is not compared, so
        // the check stops at the space after the MAC.
        expect (sent.size() == 2 && sent[0].startsWith ("/VORNAgorvel/Hardware/FactoryEEPROM sss ZW000101 02-56-4E-00-01-01 ")
                    && sent[1] == "/VORNAgorvel/Hardware/Restart ss Reboot ",
                joined (sent));
        // Two records point at each other: the file named after the MAC holds the serial, and the
        // file named after the serial holds the MAC. Either value can thus be found as used by its
        // file name.
        expectEquals (folder.getChildFile ("Macs").getChildFile ("02-56-4E-00-01-01").loadFileAsString(), juce::String ("ZW000101"));
        expectEquals (folder.getChildFile ("Serials").getChildFile ("ZW000101").loadFileAsString(), juce::String ("02-56-4E-00-01-01"));
        // Just the assigned row changes: the lower-case "used" stays as it was, and the last row
        // does not gain a third field.
        expectEquals (readCsvRows (list), juce::String ("Serial|MAC|Status;ZW000100|000100|used;ZW000101|000101|USED;ZW000102|000102"));
        // The backup is the list as it stood before the row was marked.
        expectEquals (list.getSiblingFile ("serials.bac").loadFileAsString(), original);
        expectEquals (getAppSettings()->getValue ("LastAssignedSerial"), juce::String ("ZW000101"));
        expectEquals (f.window.lastText(), juce::String ("Your device will NOW fully reboot!"));

        beginTest ("refusals: 7 or 9 characters, a used MAC, a serial given to another unit (its row then marked)");
        // Opens a new dialog, fills it in, presses SET and returns the window's last text. The
        // fields are set without notification, so the serial does not fill in the MAC and any
        // combination can be tried. Index 0 of "Check Input:" is "Check", index 1 turns the check
        // off.
        const auto setPair = [&] (const juce::String& serial, const juce::String& mac, bool check)
        {
            f.run (SettingsMenuCommand::SetSerialAndMac);
            auto* d = f.page->getServiceDialog();
            d->getTextEditor ("Serial:")->setText (serial, false);
            d->getTextEditor ("MAC:")->setText (mac, false);
            d->getComboBoxComponent ("Check Input:")->setSelectedItemIndex (check ? 0 : 1, juce::dontSendNotification);
            f.press (StatusDialogResult::SerialMacSet);
            return f.window.lastText();
        };
        f.clear();
        expectEquals (setPair ("ZW00010", "02-56-4E-00-01-07", true), juce::String ("Invalid Serial ZW00010"));
        expectEquals (setPair ("ZW0001077", "02-56-4E-00-01-07", true), juce::String ("Invalid Serial ZW0001077"));
        // This one has eight characters, so the length is right and the hyphen is what gets it
        // refused.
        expectEquals (setPair ("ZW00-107", "02-56-4E-00-01-07", true), juce::String ("Invalid Serial ZW00-107"));
        // The serial is new, but the MAC has had a record since the SET above.
        expectEquals (setPair ("ZW000107", "02-56-4E-00-01-01", true),
                      juce::String ("MAC Address 02-56-4E-00-01-01 has already been used. Please try again."));
        // Differs from the accepted form in the vendor prefix, 12 in place of 02.
        expectEquals (setPair ("ZW000107", "12-56-4E-00-01-07", true),
                      juce::String ("Invalid MAC Address: 12-56-4E-00-01-07. Please try again."));

        // The new list offers ZW000101 as free although its record still exists, so the refusal
        // has to come from the record. The row is then marked USED, in a third field that neither
        // the row nor the header had.
        expect (list.replaceWithText ("Serial,MAC\nZW000101,000101\nZW000103,000103\n", false, false, nullptr));
        expectEquals (setPair ("ZW000101", "02-56-4E-00-01-07", true), juce::String ("Serial has already been used"));
        expectEquals (readCsvRows (list), juce::String ("Serial|MAC;ZW000101|000101|USED;ZW000103|000103"));
        expectEquals (folder.getChildFile ("Serials").getChildFile ("ZW000101").loadFileAsString(), juce::String ("02-56-4E-00-01-01"),
                      "the record stays");
        // Covers every refusal since the clear() before the first one.
        expectEquals (joined (f.since()), juce::String(), "nothing sent");

        beginTest ("re-provisioning the unit with its own serial and MAC passes; Don't Check gives a serial again");
        // Both records for this pair exist, but the status now reports them as the unit's own, so
        // the check lets them pass.
        f.setStatus (F::setting ("SerialNumber", "ZW000101"), {}, "LocalMac=\"02-56-4E-00-01-01\"");
        expectEquals (setPair ("ZW000101", "02-56-4E-00-01-01", true), juce::String ("Your device will NOW fully reboot!"));
        // The unit is a different one again, so ZW000101 would be refused as above; with the check
        // off it is given out with a new MAC.
        f.setStatus (F::setting ("SerialNumber", "ZW000099"), {}, "LocalMac=\"02-56-4E-00-00-99\"");
        expectEquals (setPair ("ZW000101", "02-56-4E-00-01-09", false), juce::String ("Your device will NOW fully reboot!"));

        beginTest ("a failing rewrite: the error names the step, the list is unchanged, nothing is recorded or sent");
        const juce::String before ("Serial,MAC\nZW000103,000103\n");
        expect (list.replaceWithText (before, false, false, nullptr));
        const auto blocked = list.getSiblingFile ("serials.new");
        // A folder with a file in it takes the place of serials.new, the name the rewrite uses, so
        // the new list cannot be written there. create() makes the parent folder along with the
        // file.
        expect (blocked.getChildFile ("x").create().wasOk());
        f.clear();
        setPair ("ZW000103", "02-56-4E-00-01-03", true);
        expect (f.window.lastText().startsWith ("Failed to update serials.csv (writing "), f.window.lastText());
        expectEquals (list.loadFileAsString(), before);
        // Marking the list comes before the records and the messages, so after a failure the
        // serial is still free in all three places.
        expect (! folder.getChildFile ("Serials").getChildFile ("ZW000103").exists()
                && ! folder.getChildFile ("Macs").getChildFile ("02-56-4E-00-01-03").exists());
        expectEquals (joined (f.since()), juce::String(), "no EEPROM, no restart");
        blocked.deleteRecursively();

        beginTest ("Reveal CSV shows the list, or says there is none");
        juce::File revealed;
        // Captures the file instead of opening a file browser. The lambda refers to the local
        // variable, so the opener has to be reset before this method returns.
        setShellOpenerForTesting ([&] (const juce::File& file) { revealed = file; return true; });
        f.run (SettingsMenuCommand::SetSerialAndMac);
        f.press (StatusDialogResult::SerialMacRevealCsv);
        expect (revealed == list);
        list.deleteFile();
        f.run (SettingsMenuCommand::SetSerialAndMac);
        f.press (StatusDialogResult::SerialMacRevealCsv);
        expectEquals (f.window.lastText(), juce::String ("No CSV file found"));
        setShellOpenerForTesting ({});
        // The records lie beside the settings and would outlast the run; left there, they would
        // make the same serials and MACs count as used next time.
        for (auto* name : { "Serials", "Macs", "serials.bac" })
            folder.getChildFile (name).deleteRecursively();
    }
};

// The juce::UnitTest constructor adds the object to the global list of tests, so this instance is
// all a runner needs to find it.
static StatusScreenMaintenanceTests statusScreenMaintenanceTests;
