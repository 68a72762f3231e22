// The window's dialog results: the user-mode wizard, maintenance access through the
// installation's salted hash, the Show/Admin password prompt against a scripted processor at
// 127.0.0.2:9110 (tests/scripts/fake_processor.py), the result table of dialogFinished, the
// console link set-up, and the remote lifecycle hooks.

#include "IpConnectTestSupport.h"
#include "AppSettingScopes.h"
#include "DialogTestSupport.h"
#include "FakeProcessorSupport.h"
#include "GuiTestSupport.h"
#include "PostedMessagesSupport.h"
#include "SnapshotSupport.h"
#include "gui/status/ServiceDialogLayout.h"
#include "gui/status/StatusDialogResult.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/AppSettings.h"
#include "messaging/MaintenancePasswordStore.h"
#include "messaging/VornaLog.h"

namespace
{
    // Builds a processor's status with the two values the remote hooks depend on: the software
    // version and the TechnicianMode setting. The caller owns the tree.
    std::unique_ptr<juce::XmlElement> makeUnitTree (const char* version, int remoteMode)
    {
        return makeStatusTree (juce::String ("<VORNA:gorvel><Status><E Name=\"VORNAgorvel\" SoftwareVersion=\"") + version
                               + "\"/><Entry Name=\"AppSettings\"><Settings><VALUE name=\"TechnicianMode\" val=\""
                               + juce::String (remoteMode) + "\"/></Settings></Entry></Status><Settings/></VORNA:gorvel>");
    }
}

class DialogResultsTests : public juce::UnitTest
{
public:
    DialogResultsTests() : juce::UnitTest ("Dialog results", "gui") {}

    // Each part opens its own window and closes it before the next part starts, so dialogs, timers
    // and modes do not carry over.
    void runTest() override
    {
        testWizard();
        testMaintenance();
        testPasswordPrompt();
        testResultTable();
        testConsoleSetUp();
        testRemoteHooks();
        testIpConnect();
    }

    void testWizard()
    {
        beginTest ("user-mode wizard: first-run title and welcome, the mode buttons, Escape picks the current mode");
        DialogWindow w (9790);
        const ScopedAppSettings kept ({ "runningAppFirstTime" });
        // Without the value the next wizard counts as the first one. Opening it stores false,
        // which is why the later check reads with true as the default: a value that is still
        // missing would fail it.
        getAppSettings()->removeValue ("runningAppFirstTime");

        // Mode 30 is the current mode, so its button must be the one that is switched on and the
        // one that answers Escape.
        w.connection().setTechnicianMode (30);
        w.main.openUserModeWizard();
        auto* d = w.main.getMainDialog();
        expect (d != nullptr && d->getName() == "NEW TO VORNA:app?");
        // A failed expect does not stop the test, so a missing dialog has to end this part here.
        if (d == nullptr)
            return;
        expect (getDialogMessage (*d).startsWith ("Welcome to VORNA:app."), getDialogMessage (*d));
        // No known mix asks for a password yet, so no mode carries the mark.
        expect (! getDialogMessage (*d).contains ("Password Protected!"));
        expect (! getAppSettings()->getBoolValue ("runningAppFirstTime", true), "no first run any more");

        for (int mode : { 10, 20, 30, 40 })
        {
            auto* b = w.main.getWizardModeButton (mode);
            // Sharing a radio group makes switching one button on release the other three.
            expect (b != nullptr && b->getRadioGroupId() == 5 && b->getClickingTogglesState(), juce::String (mode));
            // The dialog labels every named custom component: the buttons carry no name.
            expect (b->getName().isEmpty() && b->getButtonText().isNotEmpty(), b->getName());
            expect (b->getToggleState() == (mode == 30), juce::String (mode));
            // Exactly one button may own Escape; with two, the key would depend on their order.
            expect (b->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)) == (mode == 30));
        }

        // A known mix that wants a password marks Show and Admin.
        auto a = makeAnnouncement ("Stage", "ZQ1", "ZQ1", peer, 1, 3000);
        a.setValue ("WantsPassword", true);
        // The connection is aimed at this mix before the mix is made known, so the wizard can find
        // the current mix among the known ones.
        w.connection().connectToDevice (juce::IPAddress (peer), 9110, 1, {});
        w.connection().updateKnownUser (a);
        w.main.openUserModeWizard();
        d = w.main.getMainDialog();
        expect (d != nullptr && d->getName() == "SELECT VORNA:app USER MODE");
        expect (! getDialogMessage (*d).contains ("Welcome"));
        // The message has one exclamation mark for each "Password Protected!", and two modes carry
        // it.
        expectEquals (getDialogMessage (*d).retainCharacters ("!").length(), 2);

        // Escape clicks the current mode's button: the mode is applied and the dialog goes.
        w.connection().setTechnicianMode (20);
        w.main.openUserModeWizard();
        d = w.main.getMainDialog();
        // Called through the Component base, where keyPressed is public; the call is virtual and
        // still reaches the dialog's own handler.
        expect (d != nullptr && static_cast<juce::Component*> (d)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        // The key triggers the button, whose click is posted, so the dialog closes a moment later.
        expect (waitUntil ([&] { return w.main.getMainDialog() == nullptr; }), "Escape closes the wizard");
        expectEquals (w.connection().getTechnicianMode(), 20);

        beginTest ("a mode button sets the mode, searches, reconnects and starts timers 14 and 17 at 20 ms");
        w.main.openUserModeWizard();
        LogCapture log;
        // Hands in the mode as if its button had been clicked, so everything below can be checked
        // at once without waiting.
        w.main.handleDialogButton (40);
        expectEquals (w.connection().getTechnicianMode(), 40);
        // The mode is saved as well as applied, and it is also kept as the start mode that a later
        // password prompt uses.
        expectEquals (getAppSettings()->getIntValue ("TechnicianMode"), 40);
        expectEquals (w.main.getStartUserMode(), 40);
        expect (w.main.getMainDialog() == nullptr);
        expect (w.main.isTimerRunning (14) && w.main.getTimerInterval (14) == 20);
        expect (w.main.isTimerRunning (17) && w.main.getTimerInterval (17) == 20);

        beginTest ("Online Help of the wizard opens user-modes and asks for the wizard again");
        // The window's next timer step ends the pending wizard: with a timer running, a busy
        // machine can run that step before the posted click. No timer runs for this step.
        for (int id = 0; id <= 22; ++id)
            w.main.stopTimer (id);
        w.main.openUserModeWizard();
        // The wizard closes and opens again, so a dialog that is present proves little; the
        // counter shows that it was opened exactly once more.
        const int openings = w.main.getNumWizardOpenings();
        // 203 is the result of the Online Help button.
        w.main.getMainDialog()->exitModalState (203);
        expect (waitUntil ([&] { return w.opened.size() == 1; }), "the help page opens");
        expect (w.opened[0].endsWith ("/user-modes"), w.opened[0]);
        // The CONFIG click it triggers finds the wizard pending and opens it again.
        expect (waitUntil ([&] { return w.main.getMainDialog() != nullptr; }), "the wizard again");
        expectEquals (w.main.getNumWizardOpenings(), openings + 1);
        expect (! w.main.isFirstRunWizardPending());
    }

    void testIpConnect()
    {
        beginTest ("IP CONNECT: a dialog of the window whose labelled address field fits its text; CONNECT answers invalid, subnet and good entries");
        DialogWindow w (9790);
        const ScopedAppSettings kept ({ "IP" });
        // The address used last, which the dialog must offer in its field.
        getAppSettings()->setValue ("IP", "127.0.0.2");
        // The dialog belongs beside the window's component in a common parent, so the test has to
        // supply that parent.
        juce::Component top;
        top.setBounds (0, 0, 1200, 700);
        top.addAndMakeVisible (w.main);
        // As in the application, whose first window's look-and-feel is everyone's: a dialog
        // takes its field's font from it before it lies in the window.
        struct DefaultLook
        {
            // The guard is needed because the default look-and-feel is global: if it stayed set,
            // it would point to a window that is gone. Passing null goes back to the framework's
            // own.
            explicit DefaultLook (juce::LookAndFeel& look) { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
            ~DefaultLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
        } look (w.main.getLookAndFeel());

        // Every opening makes a new dialog, so callers take the returned pointer afresh and do not
        // keep the earlier one.
        const auto open = [&]
        {
            MainVORNAappComponent::dialogFinished (208, &w.main);
            return findIpConnectDialog (w.main);
        };
        auto* d = open();
        expect (d != nullptr);
        if (d == nullptr)
            return;

        // Within the window, as the other dialogs: not a window of its own that a first click
        // only brings to the front.
        expect (! d->isOnDesktop() && d->getParentComponent() == &top, "inside the window");
        // The false asks whether the dialog is modal at all, even if another modal component lies
        // above it.
        expect (d->isCurrentlyModal (false));

        auto* field = d->getTextEditor ("IP Address to connect to:");
        expect (field != nullptr, "the field");
        if (field == nullptr)
            return;
        expectEquals (field->getText(), juce::String ("127.0.0.2"), "the last address");

        // The typed text fits the field, also in a large window (the window's font grows with
        // it): its line and the field's indent and border.
        for (auto size : { juce::Point<int> (1200, 700), juce::Point<int> (2560, 1440) })
        {
            // The dialog takes its font when it is opened. The old one must therefore be closed
            // first, then the sizes and layout units set, and only then a new one opened.
            expect (closeIpConnectDialog (w.main));
            top.setSize (size.x, size.y);
            w.main.setSize (size.x, size.y);
            w.main.updateLayoutUnits();
            d = open();
            field = d != nullptr ? d->getTextEditor ("IP Address to connect to:") : nullptr;
            expect (field != nullptr);
            if (field == nullptr)
                return;
            // With a font 30.4 high and an indent of 4, for example, the field needs at least 31 +
            // 4 + 2 = 37.
            const int needed = (int) std::ceil (field->getFont().getHeight()) + field->getTopIndent() + 2;
            expect (field->getHeight() >= needed, juce::String (field->getHeight()) + " < " + juce::String (needed));
            // The field is made as tall as the window's font, not the font as small as the
            // framework's field.
            if (size.x > 2000)
                expect (field->getFont().getHeight() > (float) VornaAlertWindow::fieldHeight,
                        "the large window's font: " + juce::String (field->getFont().getHeight()));
        }

        // No text is drawn but the title, the message, the fields' own labels and the buttons:
        // the text for screen readers stays transparent.
        auto* laidOut = dynamic_cast<ServiceDialogWindow*> (d);
        expect (laidOut != nullptr, "a laid-out service dialog");
        // A label passes if its text is transparent, if it is hidden, or if it is the dialog's own
        // label for a field. The field is found by cutting the prefix: "label IP Address to
        // connect to:" leads to the field "IP Address to connect to:".
        for (auto* child : d->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                expect (label->findColour (juce::Label::textColourId).isTransparent() || ! label->isVisible()
                            || (laidOut != nullptr
                                && laidOut->getFieldLabel (label->getName().fromFirstOccurrenceOf ("label ", false, false)) == label),
                        label->getText());

        SnapshotFolder snapshots;
        const auto image = snapshots.snapshot (*d, "ip-connect");
        expect (image.isValid());

        // Gathered in child order, so the comparison covers the order of the buttons as well as
        // their texts.
        juce::StringArray buttons;
        for (auto* child : d->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                buttons.add (b->getButtonText());
        expectEquals (buttons.joinIntoString ("|"), juce::String ("Cancel|Online Help|Quick Start Wizard|CONNECT"));

        // The typed text, the confirmation it must give, and whether the connection moves to it.
        struct Entry
        {
            const char* text;
            const char* confirmation;
            bool connects;
        };
        // Host names, zero-padded numbers and surrounding spaces are all refused, not corrected. A
        // ping error does not prevent the connection: both good entries report one and still
        // become the target. There are two so that the second has to replace the first.
        const Entry entries[] = {
            { "0.0.0.0", "IP Address is not valid.", false },
            { "vorna.local", "IP Address is not valid.", false },
            { "127.000.0.2", "IP Address is not valid.", false },
            { " 127.0.0.3 ", "IP Address is not valid.", false },
            { "127.0.0.3", "Ping to 127.0.0.3: ERROR", true },
            { "127.0.0.4", "Ping to 127.0.0.4: ERROR", true },
        };
        for (auto& e : entries)
        {
            d = open();
            expect (d != nullptr, e.text);
            if (d == nullptr)
                return;
            d->getTextEditor ("IP Address to connect to:")->setText (e.text, true);
            // Read before answering, because a refused entry must leave exactly this target in
            // place.
            const auto before = w.connection().getTargetAddress();
            // Return answers as CONNECT does.
            expect (static_cast<juce::Component*> (d)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)), e.text);
            // The dialog closes for refused entries too; the reason is then shown as a
            // confirmation.
            expect (waitUntil ([&] { return findIpConnectDialog (w.main) == nullptr; }), e.text);
            expectEquals (w.lastText(), juce::String (e.confirmation), e.text);
            // Level 1 goes with an accepted address, level 3 with a refused one.
            expectEquals (w.last().level, e.connects ? 1 : 3, e.text);
            const auto target = e.connects ? juce::IPAddress (e.text) : before;
            expect (w.connection().getTargetAddress() == target, e.text);
            if (e.connects)
                expectEquals (w.connection().getTargetPort(), 9110, e.text);
        }

        // A subnet is searched: no connection and no confirmation.
        d = open();
        // The last confirmation text would still be the one from the previous entry, so only the
        // number of items can show that nothing was added.
        const int items = w.main.getConfirmationDialog().getNumItems();
        const auto before = w.connection().getTargetAddress();
        d->getTextEditor ("IP Address to connect to:")->setText ("127.0.9.0/30", true);
        d->exitModalState (StatusDialogResult::IpConnect);
        expect (waitUntil ([&] { return findIpConnectDialog (w.main) == nullptr; }));
        expectEquals (w.main.getConfirmationDialog().getNumItems(), items);
        expect (w.connection().getTargetAddress() == before);

        // Cancel connects nowhere.
        d = open();
        d->exitModalState (StatusDialogResult::Cancel);
        expect (waitUntil ([&] { return findIpConnectDialog (w.main) == nullptr; }));
        expect (w.connection().getTargetAddress() == before);
        // The parent is destroyed before the window, so the window is taken out of it first.
        top.removeChildComponent (&w.main);
    }

    void testMaintenance()
    {
        beginTest ("maintenance: only from mode 40; wrong and right words; without a configured hash nothing enters");
        DialogWindow w (9790);
        ScopedTempFolder temp;
        auto& store = MaintenancePasswordStore::getInstance();
        // The store is shared by the whole process. Its file is remembered here and put back at
        // the end, so the test never writes to the installation's own file.
        const auto previous = store.getFile();
        store.useFile (temp.get().getChildFile ("maintenance"));
        const juce::String word ("Tr1cky-Maint-Word");
        expect (store.set (word));

        // One step below the required mode, the call must do nothing and open no dialog.
        w.connection().setTechnicianMode (30);
        w.main.openMaintenanceDialog();
        expect (w.main.getMainDialog() == nullptr, "mode 30: no dialog");

        // Started before the first word is entered, so that every attempt is covered by the search
        // of the log at the end.
        LogCapture log;
        // Goes through one complete attempt. The mode is set back to 40 each time, since a right
        // word raises it to 45 and the next attempt must again start from the same point.
        const auto enter = [&] (const juce::String& text)
        {
            w.connection().setTechnicianMode (40);
            w.main.openMaintenanceDialog();
            auto* d = w.main.getMainDialog();
            expect (d != nullptr && d->getName() == "MAINTENANCE MODE");
            if (d == nullptr)
                return;
            auto* field = d->getTextEditor ("PW:");
            // A password character other than 0 means that the field hides its text.
            expect (field != nullptr && field->getPasswordCharacter() != 0, "masked");
            field->setText (text);
            d->exitModalState (1);
            expect (waitUntil ([&] { return w.main.getMainDialog() == nullptr; }), "the maintenance dialog closes");
        };

        enter ("wrong");
        expectEquals (w.lastText(), juce::String ("Wrong Password!"));
        // A wrong word leaves the mode where it was.
        expectEquals (w.connection().getTechnicianMode(), 40);

        enter (word);
        expectEquals (w.lastText(),
                      juce::String ("Maintenance Mode Activated. Press and hold CONFIG for 3 seconds to quit this mode."));
        // 45 lies above the 40 that a user can select, and it is reached through the right word.
        expectEquals (w.connection().getTechnicianMode(), 45);

        // Setting an empty word takes the configured hash away.
        store.set ({});
        // The empty entry matters here: it must not count as equal to a store that holds nothing.
        // The word that was right before must fail as well.
        for (auto* text : { "", "Tr1cky-Maint-Word", "hashed:" })
        {
            enter (text);
            expectEquals (w.lastText(), juce::String ("Wrong Password!"), text);
            expectEquals (w.connection().getTechnicianMode(), 40, text);
        }

        expectEquals (log.countContaining (word), 0, "the word is in no log line");
        // The settings may so far be changed only in memory; saving first makes the file on disk
        // worth searching.
        getAppSettings()->saveIfNeeded();
        expect (! getAppSettings()->getFile().loadFileAsString().contains (word), "nor in the settings");
        expect (! temp.get().getChildFile ("maintenance").loadFileAsString().contains (word), "nor in the store");
        store.useFile (previous);
    }

    // The processor sends the hash of the wanted password, and the window compares it with the
    // hash of what is typed. The request stays pending until the right password or Cancel, so each
    // refresh in between may open the prompt again.
    void testPasswordPrompt()
    {
        beginTest ("Show/Admin password prompt against a processor at 127.0.0.2:9110: wrong, right, Cancel");
        DialogWindow w (9790);
        ScriptedProcessor unit (findFreeUdpPort (9810));
        expect (unit.started, "the scripted processor runs");
        if (! unit.started)
            return;

        w.connect (20, 3000, 9110);
        // The message carries the port on which the window really receives, which need not be the
        // one it was given.
        oscpkt::Message ping ("/Vg/Ping");
        ping.pushInt32 (w.main.getReceivePort()).pushInt32 (1);
        unit.send (ping);

        const auto secretHash = MainVORNAappComponent::hashPassword ("secret");
        // 0 stands for no pending request, so a password that hashed to 0 could not be used here.
        expect (secretHash != 0);
        // Makes the processor ask, then refreshes the window until the prompt is there: the
        // arriving request is only noted, and a refresh opens the dialog.
        const auto ask = [&]
        {
            oscpkt::Message m ("/test/askForPW");
            m.pushInt64 (secretHash);
            unit.send (m);
            return waitUntil ([&]
            {
                w.main.updateFromState (true);
                return w.main.getPasswordDialog() != nullptr;
            });
        };

        expect (ask(), "the prompt opens");
        auto* d = w.main.getPasswordDialog();
        if (d == nullptr)
            return;
        expectEquals (d->getName(), juce::String ("SHOW/ADMIN PASSWORD REQUIRED"));
        expectEquals (w.main.getPendingPasswordRequest(), secretHash);
        expect (d->getTextEditor ("Password")->getPasswordCharacter() != 0, "masked");
        // The prompt carries the address of the processor that asked, so the answer goes to the
        // right one.
        expectEquals (d->getTextEditor ("newProcessorIP")->getText(), juce::String (peer));

        // Wrong: nothing stored; the prompt comes again while the processor asks.
        d->getTextEditor ("Password")->setText ("guess");
        // 204 is the result that submits the password.
        d->exitModalState (204);
        // The confirmation is waited for because the result of a dialog is handled after it has
        // closed.
        expect (waitUntil ([&] { return w.lastText() == "Wrong password."; }), "the wrong password is reported: " + w.lastText());
        expect (w.connection().getPassword().isEmpty());

        // Right, with the wizard's pending mode 30.
        w.main.setStartUserMode (30);
        // No new request is sent here: the one still pending is enough to open the prompt again.
        w.main.updateFromState (true);
        d = w.main.getPasswordDialog();
        expect (d != nullptr, "asked again");
        if (d == nullptr)
            return;
        // Capturing begins before the right password is typed, so the check further down covers
        // everything that handles it.
        LogCapture log;
        d->getTextEditor ("Password")->setText ("secret");
        d->exitModalState (204);
        // Both have to hold, because a request that stayed pending would open the prompt again at
        // the next refresh.
        expect (waitUntil ([&] { return w.main.getPasswordDialog() == nullptr && w.main.getPendingPasswordRequest() == 0; }),
                "the right password closes the prompt");
        // The window was in mode 20; the pending start mode is applied once the password is right.
        expectEquals (w.connection().getTechnicianMode(), 30);
        expectEquals (w.connection().getPassword(), juce::String ("secret"));
        expectEquals (w.connection().getTargetAddress().toString(), juce::String (peer));
        expectEquals (w.connection().getSelectedOutput(), 1);
        // The processor runs as a process of its own, so its record is polled. In the switch
        // message argument 1 is the password and argument 2 is the mode.
        expect (waitUntil ([&]
        {
            for (auto& m : unit.received ("/VORNAgorvel/control/SwitchUser"))
                if (m["args"][1].toString() == "secret" && (int) m["args"][2] == 30)
                    return true;
            return false;
        }), "the processor gets the password with the switch");
        expect (waitUntil ([&] { return w.connection().isConnected(); }), "SwitchedUser connects the window");
        getAppSettings()->saveIfNeeded();
        expect (! getAppSettings()->getFile().loadFileAsString().contains ("secret"), "never clear in VORNAapp.ppf");
        expectEquals (log.countContaining ("secret"), 0, "never logged");

        // Cancel: Personal mode and a forced switch.
        const int switches = unit.received ("/VORNAgorvel/control/SwitchUser").size();
        expect (ask(), "the prompt opens again");
        // The dialog is fetched again because the earlier pointer belongs to a prompt that has
        // closed.
        if (auto* again = w.main.getPasswordDialog())
            again->exitModalState (200);
        expect (waitUntil ([&] { return w.main.getPasswordDialog() == nullptr; }), "Cancel closes the prompt");
        // Back from 30 to 20, the mode that needs no password.
        expectEquals (w.connection().getTechnicianMode(), 20);
        expectEquals (w.main.getPendingPasswordRequest(), (juce::int64) 0);
        expect (waitUntil ([&] { return unit.received ("/VORNAgorvel/control/SwitchUser").size() > switches; }),
                "Cancel forces a switch");
    }

    void testResultTable()
    {
        beginTest ("dialogFinished: each code to its action; the service results act only with a service dialog");
        DialogWindow w (9790);
        w.connection().setTechnicianMode (40);

        struct Case
        {
            int result;
            const char* page; // the help page opened, or null
        };
        // These results open a help page with any main dialog, or a service dialog, present; the
        // path is compared from its end.
        const Case pages[] = { { 7, "/digico" }, { 10, "/osc" }, { 202, "/jqz-5-6" }, { 207, "/discovery" } };
        for (auto& c : pages)
        {
            // The old size is also the index of the page that is opened next.
            const int before = w.opened.size();
            w.main.setMainDialog (std::make_unique<VornaAlertWindow> ("any"));
            MainVORNAappComponent::dialogFinished (c.result, &w.main);
            expect (w.opened.size() == before + 1 && w.opened[before].endsWith (c.page), juce::String (c.result));
            expect (w.main.getMainDialog() == nullptr, "closed after " + juce::String (c.result));
        }

        // Without the service dialog 8, 9, 11 and 209 do nothing but close.
        const ScopedAppSettings kept ({ "customReceivePort", "VornaTestProperty" });
        // An arbitrary port, set so that a change to it would show.
        getAppSettings()->setValue ("customReceivePort", 9733);
        LogCapture log;
        // The list ends with 0, a plain dismissal, and 12345, a code with no action; both must be
        // ignored too.
        for (int result : { 8, 9, 11, 209, 0, 12345 })
        {
            const int items = w.main.getConfirmationDialog().getNumItems();
            MainVORNAappComponent::dialogFinished (result, &w.main);
            expectEquals (w.main.getConfirmationDialog().getNumItems(), items, juce::String (result));
        }
        expectEquals (getAppSettings()->getIntValue ("customReceivePort"), 9733);

        // 208 opens the IP connect dialog; a dialog gone before its callback answers nothing.
        MainVORNAappComponent::dialogFinished (208, &w.main);
        expect (findIpConnectDialog (w.main) != nullptr);
        expect (closeIpConnectDialog (w.main));
        // Null means that the window is already gone. The call has to return without doing
        // anything, although 7 normally opens a page.
        MainVORNAappComponent::dialogFinished (7, nullptr);

        w.main.showQuickStartWizard();
        auto* wizard = w.main.getQuickStartWizard();
        expect (wizard != nullptr);
        const int before = w.opened.size();
        // Leaving the modal state only posts the result. The dialogs are closed before it is
        // delivered, so 207 arrives without its wizard and must not open the discovery page.
        wizard->exitModalState (207);
        w.main.closeServiceDialogs();
        expect (deliverPostedMessages(), "the wizard's late result is handled");
        expectEquals (w.opened.size(), before, "a closed dialog's late result is dropped");

        // Handled buttons: 99-199 and 202 only close the password prompt.
        for (int id : { 99, 150, 199, 202, 203, 250 })
        {
            w.main.setPasswordDialog (std::make_unique<VornaAlertWindow> ("pw"));
            // Both dialogs are present, so the check can tell closing the prompt from closing
            // everything.
            w.main.setMainDialog (std::make_unique<VornaAlertWindow> ("main"));
            w.main.handleDialogButton (id);
            expect (w.main.getPasswordDialog() == nullptr && w.main.getMainDialog() != nullptr, juce::String (id));
        }
        // With no prompt left, 0 closes the main dialog.
        w.main.handleDialogButton (0);
        expect (w.main.getMainDialog() == nullptr);
    }

    void testConsoleSetUp()
    {
        beginTest ("console link set-up: backup console for redundancy 0; address, port, template and EXT CTRL otherwise");
        DialogWindow w (9790);
        const ScopedAppSettings kept ({ "OscTemplate", "digiIP", "digiIPBackup", "digiPort", "digiRedundancyMode",
                                        "digiMappingMode", "digiSyncDirection" });

        // Builds the dialog without showing it. The set-up reads the fields by these names, so
        // they must match exactly; the window takes over the dialog.
        const auto dialog = [&] (const char* ip, const char* port, const char* redundancy)
        {
            auto d = std::make_unique<VornaAlertWindow> ("CONSOLE");
            d->addTextEditor ("consoleIP", ip);
            d->addTextEditor ("CustomOscRcvPort:", port);
            d->addTextEditor ("RedundancyMode", redundancy);
            w.main.setServiceDialog (std::move (d));
        };

        struct Case
        {
            int result;
            const char* redundancy;
            int mode;      // the mapping mode afterwards, -1 unchanged
            int sync;      // the sync direction afterwards, -1 unchanged
        };
        // Result 5 sets mapping mode 1 and sync direction 4 for either redundancy, while 3 and 4
        // lead to mapping mode 2 for the main console. Result 4 with redundancy 0 touches only the
        // backup address.
        const Case cases[] = {
            { 4, "0", -1, -1 },
            { 4, "1", 2, -1 },
            { 5, "1", 1, 4 },
            { 5, "0", 1, 4 },
            { 3, "1", 2, -1 },
        };
        for (auto& c : cases)
        {
            // Every starting value differs from the expected one: mode 20 against at least 40,
            // mapping 0 against 1 or 2, sync 0 against 4, and another template. A value that was
            // not set would therefore be noticed.
            w.connection().setTechnicianMode (20);
            w.main.setDigiIP ("127.0.0.50");
            w.main.setDigiIPBackup ({});
            w.main.setDigiMappingMode (0);
            w.main.setDigiSyncDirection (0);
            w.main.setOscTemplate ("OSC_Other_template.VORNAremote");
            dialog ("127.0.0.60", "8001", c.redundancy);

            MainVORNAappComponent::dialogFinished (c.result, &w.main);
            const auto what = juce::String (c.result) + " redundancy " + c.redundancy;
            // The dialog is used up by its result, so the next round has to build a new one.
            expect (w.main.getServiceDialog() == nullptr, what);
            expect (w.connection().getTechnicianMode() >= 40, what);

            // For redundancy 0 the typed address is that of the backup console, and the main
            // address must not change.
            if (juce::String (c.redundancy) == "0")
            {
                expectEquals (w.main.getDigiIPBackup(), juce::String ("127.0.0.60"), what);
                expectEquals (w.main.getDigiIP(), juce::String ("127.0.0.50"), "the main console stays: " + what);
            }
            else
            {
                expectEquals (w.main.getDigiIP(), juce::String ("127.0.0.60"), what);
                // The port was typed as text and arrives as a number.
                expectEquals (w.main.getDigiPort(), 8001, what);
                expectEquals (getAppSettings()->getValue ("OscTemplate"), juce::String ("OSC_DiGiCo_2023_template.VORNAremote"), what);
                expectEquals (w.main.getCurrentScreen(), 0, what);
                if (c.result == 3)
                    expect (w.main.getDigiIPBackup().isEmpty(), what);
            }
            if (c.mode >= 0)
                expectEquals (w.main.getDigiMappingMode(), c.mode, what);
            if (c.sync >= 0)
                expectEquals (w.main.getDigiSyncDirection(), c.sync, what);
        }

        // Without the service dialog nothing is set up.
        w.main.setDigiIP ("127.0.0.50");
        // The last round closed its service dialog, so the same result 4 now finds no fields to
        // read and must leave the address alone.
        MainVORNAappComponent::dialogFinished (4, &w.main);
        expectEquals (w.main.getDigiIP(), juce::String ("127.0.0.50"));
        // The set-ups above may have started remotes. None may stay behind, because the next part
        // counts remotes, runs and log lines.
        w.main.stopRemoteDevices();
    }

    void testRemoteHooks()
    {
        beginTest ("remote hooks: reinit outside technician mode only, timer 21; stop logs 1509 and releases the mute from 5.6.1");
        DialogWindow w (9790);
        const int port = findFreeUdpPort (9820);
        w.connect (30, 3000, port);
        PythonListeners listeners ({ juce::String (peer) + ":" + juce::String (port) }, 1, 2 * generousWaitMs / 1000);
        // UDP does not keep messages for a listener that comes later, so it must be ready before
        // anything is sent.
        expect (listeners.isReady());

        ScopedRemote scoped;
        auto& remote = scoped.remote;

        // Mode 45 counts as technician mode, the 20 used further down does not.
        const auto technician = makeUnitTree ("5.6.1", 45);
        w.main.setStatusXml (technician.get());
        // Asked right after the tree was exchanged, so that the steps below work with the mode of
        // this tree.
        expect (w.main.isTechnicianModeRefreshed (true));
        // Stopped first, so that a timer found running afterwards could only come from the call
        // below.
        w.main.stopTimer (21);
        w.main.reinitRemoteDevices();
        expect (! w.main.isTimerRunning (21), "technician mode: timer 21 untouched");
        expectEquals (remote.getNumInitRuns(), 0);

        const auto user = makeUnitTree ("5.6.1", 20);
        w.main.setStatusXml (user.get());
        expect (! w.main.isTechnicianModeRefreshed (true));
        // The interval the timer has before, and the one it must have after: 500 stays as it is,
        // while 5 is raised to 10.
        for (auto interval : { std::pair<int, int> { 500, 500 }, std::pair<int, int> { 5, 10 } })
        {
            w.main.startTimer (21, interval.first);
            w.main.reinitRemoteDevices();
            expectEquals (w.main.getTimerInterval (21), interval.second);
            expectEquals (w.main.getConsoleInitStartAux(), 1);
        }
        w.main.stopTimer (21);
        // One run for each round of the loop; the call in technician mode added none.
        expectEquals (remote.getNumInitRuns(), 2);

        LogCapture log;
        // The only stop made with a remote in the list and a 5.6.1 processor, so the single mute
        // message expected at the end comes from here.
        w.main.stopRemoteDevices();
        expectEquals (log.countContaining ("INFO: STOPPING REMOTE: 1509"), 1);
        expectEquals (RemoteDeviceList::size(), 0);
        expect (! remote.isEnabled(), "its handler is off");
        expect (! w.main.getAddressPrefixes().contains ("/ZX"));

        // The stop switched the remote off and emptied the list, so both are undone to give the
        // next stop something to do.
        remote.setEnabled (true);
        RemoteDeviceList::add (&remote);
        // The same stop against 5.6.0 must write its log line but send no mute release.
        const auto old = makeUnitTree ("5.6.0", 20);
        w.main.setStatusXml (old.get());
        w.main.stopRemoteDevices();
        expectEquals (log.countContaining ("INFO: STOPPING REMOTE: 1509"), 2);

        // The list is empty by now, so the count of lines has to stay at 2.
        w.main.stopRemoteDevices();
        expectEquals (log.countStartingWith ("INFO: STOPPING REMOTE"), 2, "without remotes nothing is logged");

        w.main.startConsoleLink (false);
        expect (w.main.getAddressPrefixes().contains ("/ZX"));
        expectEquals (w.main.getConsoleLinkProgress(), -1);
        w.main.stopRemoteDevices();
        // The trees made above are local and go before the window does, so the window gets its own
        // tree back.
        w.main.setStatusXml (&w.main.getStatusTree());

        // A list held elsewhere: the reader gives up after 2000 ms with a line, nothing run. The
        // lock's waits are real time (its own event); the hold lasts until the end of the block,
        // so a reader that returns while it is still held gave up, however busy the machine.
        {
            RemoteDeviceList::add (&remote);
            const int runs = remote.getNumInitRuns();
            LogCapture timeoutLog;
            // The limit of the hold is four times the longest wait accepted below, so the lock
            // cannot run out while a call is being measured.
            const ForeignWriteHold hold (RemoteDeviceList::getLock(), 4 * generousWaitMs);
            const auto held = [] { return RemoteDeviceList::getLock().isLockedForWriting(); };
            // The other thread takes the lock in its own time; without this wait the call below
            // could get in first and run the remotes.
            expect (waitUntil (held), "the other thread holds the list");
            const auto start = juce::Time::getMillisecondCounterHiRes();
            w.main.reinitRemoteDevices();
            const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
            // The lower bound leaves 100 ms for imprecise timers below the nominal 2000 ms. That
            // the lock is still held shows that the call gave up and was not let in.
            expect (waited >= 1900.0 && waited < generousWaitMs && held(), juce::String (waited) + " ms, the list still held");
            expectEquals (timeoutLog.countStartingWith ("CRITICAL: Timeout: "), 1);
            // Without access to the list no remote may be initialised, not even in part.
            expectEquals (remote.getNumInitRuns(), runs);

            // The start of the remotes (commands 321 and 322) as well.
            const auto startAt = juce::Time::getMillisecondCounterHiRes();
            w.main.startRemoteDevices (false);
            const auto startWaited = juce::Time::getMillisecondCounterHiRes() - startAt;
            expect (startWaited >= 1900.0 && startWaited < generousWaitMs && held(), juce::String (startWaited) + " ms, the list still held");
            // Two in total, one for each call that gave up.
            expectEquals (timeoutLog.countStartingWith ("CRITICAL: Timeout: "), 2);
        }
        // Done after the block, when the other thread has released the list.
        RemoteDeviceList::remove (&remote);

        // The end marker is sent last and to the same port, so the mute release is already with
        // the listener when it stops.
        w.connection().sendMessage (juce::IPAddress (peer), port, makeEndMarker(), true, false, 0, false);
        const auto mutes = PythonListeners::withPath (listeners.finish(), "/Vg/ui/:/tempMute");
        // Neither the stop against 5.6.0 nor the later ones may have added a message.
        expectEquals (mutes.size(), 1, "released against 5.6.1 only");
        // The argument is false because the mute is being released, not set.
        if (mutes.size() == 1)
            expect (! (bool) mutes[0]["args"][0]);
    }
};

static DialogResultsTests dialogResultsTests;
