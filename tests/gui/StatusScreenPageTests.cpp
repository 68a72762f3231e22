// The INFO page as a component on the test clock: its construction, the refresh rules of the
// report (15 s while the area holds text, at once when it is empty, never for the same
// report), the buttons by firmware, a status lock held too long, the address line; the
// power-supply notices in every window; the interface-card dialogs and what they send.

#include "DialogTestSupport.h"
#include "GuiTestSupport.h"
#include "SnapshotSupport.h"
#include "devices/VORNAdeviceConfig.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/config/UserMenu.h"
#include "gui/status/StatusDialogResult.h"
#include "gui/status/StatusScreen.h"
#include "gui/toolkit/ColourTheme.h"
#include "messaging/OwnIpAddresses.h"

namespace
{
    // Each call parses the fixture anew, so a test may rewrite its tree freely. juce::parseXML
    // gives a null pointer for a missing or malformed file and the callers go straight to its
    // children, so the fixture has to be present and well-formed.
    std::unique_ptr<juce::XmlElement> loadPageFixture()
    {
        return juce::parseXML (juce::File (VORNA_TEST_FIXTURES).getChildFile ("gui").getChildFile ("StatusReportUnit.xml"));
    }

    juce::XmlElement* unitEntry (juce::XmlElement& tree)
    {
        return tree.getChildByName ("Status")->getChildByAttribute ("Name", "VORNAgorvel");
    }

    // A page on the desktop (so that it is showing), bound to a recording connection.
    struct ShownPage
    {
        // The connection is set up and the page has its tree and size before it becomes visible,
        // so a report is already rendered when the constructor ends: testRefreshRules reads "CPU:
        // 23%" without calling updateFromState first.
        ShownPage()
        {
            connection.setTechnicianMode (30);
            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            connection.setDeviceType (3000);
            connection.setUnitVersion (5, 6, 12);
            tree = loadPageFixture();
            page.setStatusXml (tree.get());
            page.setBounds (0, 0, 900, 600);
            page.addToDesktop (0);
            page.setVisible (true);
        }

        ~ShownPage()
        {
            page.setVisible (false);
            page.removeFromDesktop();
            page.setStatusXml (nullptr);
        }

        juce::String text() { return page.getReportText().getText(); }

        RecordingConnection connection;
        std::unique_ptr<juce::XmlElement> tree;
        // Declared last because members are destroyed in reverse: the page goes before the tree
        // and the connection, which it was given as bare pointers.
        StatusScreen page { nullptr, &connection };
    };

    juce::XmlElement* addPsu (juce::XmlElement& tree, float v1, float v2, float v3)
    {
        auto* status = tree.getChildByName ("Status");
        // Drops a PSU entry already in the tree. Without this a second call would leave two, and a
        // lookup by name finds the first, which is the older one.
        if (auto* old = status->getChildByAttribute ("Name", "PSU"))
            status->removeChildElement (old, true);
        auto* psu = status->createNewChildElement ("Reporter");
        psu->setAttribute ("Name", "PSU");
        psu->setAttribute ("Ready", 1);
        const float volts[] = { v1, v2, v3 };
        for (int i = 0; i < 3; ++i)
        {
            auto* m = psu->createNewChildElement ("M");
            m->setAttribute ("ID", i + 1);
            m->setAttribute ("Type", "Voltage");
            m->setAttribute ("Measured", juce::String (volts[i]));
        }
        return psu;
    }

    // Compares whole texts, so a notice with other wording does not count. A result of 1 after
    // several identical notices shows that the overlay holds one copy and does not pile them up.
    int countTexts (MainVORNAappComponent& main, const juce::String& text)
    {
        auto& c = main.getConfirmationDialog();
        int n = 0;
        for (int i = 0; i < c.getNumItems(); ++i)
            if (c.getItem (i).text == text)
                ++n;
        return n;
    }
}

// Seven groups of checks, run in the order of runTest, each building its own page or window. They
// share static state such as the test clock's offset and the power-supply conditions.
// testRefreshRules leaves the clock advanced, so a later test has to work with time differences
// and not with absolute times.
class StatusScreenPageTests : public juce::UnitTest
{
public:
    StatusScreenPageTests() : juce::UnitTest ("INFO page", "gui") {}

    void runTest() override
    {
        testConstruction();
        testRefreshRules();
        testButtons();
        testLockTimeout();
        testAddressLine();
        testPowerSupplyNotices();
        testCardDialogs();
        // The offset is set through static calls and would otherwise reach test classes that run
        // after this one.
        VornaTime::resetTestOffset();
    }

    //==============================================================================
    void testConstruction()
    {
        beginTest ("construction: names, labels, disabled report area");
        RecordingConnection connection;
        StatusScreen page (nullptr, &connection);
        expectEquals (page.getReportText().getName(), juce::String ("new label"));
        expect (! page.getReportText().isEnabled() && page.getReportText().isEmpty());
        expectEquals (page.getCollectLogsButton().getButtonText(), juce::String ("Copy Log to Email"));
        expectEquals (page.getCopyLogButton().getName(), juce::String ("connectButton"));
        expectEquals (page.getCopyLogButton().getButtonText(), juce::String ("Copy Log to USB"));
        expectEquals (page.getSetButton().getName(), juce::String ("Set"));
        expectEquals (page.getSetButton().getButtonText(), juce::String ("Set Menu"));
        expectEquals (page.getUpdateButton().getButtonText(), juce::String ("Update JQZ"));
        expect (page.isOpaque());
        expectEquals (page.amplifierVoltageCaption, juce::String ("Amplifier Output Voltage"));
        expectEquals (page.pingSmoother.timeConstant, 10000.0f);
        expect (page.pingSmoother.smoothRise && page.pingSmoother.smoothFall);
    }

    //==============================================================================
    void testRefreshRules()
    {
        // The clock is moved by hand: rendered at 0 s with 23%, refused at 5 s, shown at 5 + 10.5
        // = 15.5 s. The refused attempts do not start the wait afresh, or 77% would still be
        // missing at 15.5 s.
        beginTest ("refresh: a change within 15 s waits while the area holds text, shows after 15 s or at once "
                   "when the area is empty; the same report never renders again");
        ShownPage s;
        expect (s.text().contains ("CPU: 23%"), s.text());

        unitEntry (*s.tree)->setAttribute ("ProcessorLoad", 77);
        VornaTime::advanceForTesting (5000);
        s.page.updateFromState (false);
        expect (s.text().contains ("CPU: 23%"), "not within 15 s");
        s.page.updateFromState (true);
        expect (s.text().contains ("CPU: 23%"), "not even forced within 15 s");

        VornaTime::advanceForTesting (10500);
        s.page.updateFromState (false);
        expect (s.text().contains ("CPU: 77%"), s.text());

        // The same report: the text stays as it is, also after 15 s.
        s.page.getReportText().setText ("marker", false);
        // 16 s are more than the waiting time, so time alone would allow a render. The marker
        // survives because the load is still 77 and the report equals the one rendered last; a
        // render would have overwritten it.
        VornaTime::advanceForTesting (16000);
        s.page.updateFromState (false);
        expectEquals (s.text(), juce::String ("marker"));

        // An empty area is filled at once.
        s.page.getReportText().clear();
        unitEntry (*s.tree)->setAttribute ("ProcessorLoad", 55);
        s.page.updateFromState (false);
        expect (s.text().contains ("CPU: 55%"), s.text());

        // Without a tree there is nothing to report and the area is emptied at once. The clock has
        // not been advanced since 55% was rendered, so the 15 s rule does not protect old text
        // here.
        s.page.setStatusXml (nullptr);
        s.page.updateFromState (true);
        expect (s.text().isEmpty(), "no tree: emptied");
    }

    //==============================================================================
    void testButtons()
    {
        beginTest ("buttons by firmware: 5.3.7 collects, 5.3.6 copies to e-mail and USB; the update button");
        ShownPage s;
        // The version stands in two places, in the connection and in the unit's entry of the tree.
        // Both are changed together so that the page meets one firmware wherever it looks.
        s.connection.setUnitVersion (5, 3, 7);
        unitEntry (*s.tree)->setAttribute ("SoftwareVersion", "5.3.7");
        s.page.updateFromState (true);
        expectEquals (s.page.getCollectLogsButton().getButtonText(), juce::String ("Collect Logs"));
        expect (! s.page.getCopyLogButton().isVisible());

        s.connection.setUnitVersion (5, 3, 6);
        unitEntry (*s.tree)->setAttribute ("SoftwareVersion", "5.3.6");
        s.page.updateFromState (true);
        expectEquals (s.page.getCollectLogsButton().getButtonText(), juce::String ("Copy Log to Email"));
        expectEquals (s.page.getCopyLogButton().getButtonText(), juce::String ("Copy Log to USB"));
        expect (s.page.getCopyLogButton().isVisible());

        expect (! s.page.getUpdateButton().isVisible(), "no update known");
        auto* updates = s.tree->getChildByName ("Status")->createNewChildElement ("Reporter");
        updates->setAttribute ("Name", "Updates");
        updates->setAttribute ("UpdateAvailable", 1);
        updates->setAttribute ("AvailableJQZ", "5.6.0");
        s.page.updateFromState (true);
        expect (s.page.getUpdateButton().isVisible(), "5.6.0 above 5.3.6");
        expect (s.page.getUpdateButton().findColour (juce::TextButton::buttonColourId) == getWarningColour());

        s.connection.setDeviceType (100);
        // Kept to show that type 100 disables the second button but leaves the first one's caption
        // as it was under the type before.
        const auto before = s.page.getCollectLogsButton().getButtonText();
        s.page.updateFromState (true);
        expect (! s.page.getCopyLogButton().isEnabled() && s.page.getCollectLogsButton().isEnabled());
        expectEquals (s.page.getCollectLogsButton().getButtonText(), before);
    }

    //==============================================================================
    void testLockTimeout()
    {
        beginTest ("a status lock held past 2000 ms: the timeout line, nothing changes");
        ShownPage s;
        // An empty area is normally filled at once and the load changes too, so it is the held
        // lock that keeps this update from rendering. That gives the empty text at the end its
        // meaning.
        s.page.getReportText().clear();
        unitEntry (*s.tree)->setAttribute ("ProcessorLoad", 91);
        LogCapture log;
        {
            ForeignWriteHold hold (OscGUIElement::getStatusLock(), 4000);
            s.page.updateFromState (true);
        }
        expect (log.countStartingWith ("INFO: Timeout: ") >= 1, log.getLines().joinIntoString ("\n"));
        expect (s.text().isEmpty(), "nothing rendered");
    }

    //==============================================================================
    void testAddressLine()
    {
        beginTest ("the address line: warning colour when it holds \"!\" (snapshot)");
        ShownPage s;
        s.page.updateFromState (true);
        SnapshotFolder shots;
        const auto image = shots.snapshot (s.page, "info-page");

        // Whether the line holds "!" depends on the network of the machine running the test. The
        // expected colour is therefore worked out here from the addresses and the page's receive
        // port, and either colour can be the right one.
        const bool warning = describeOwnIpAddresses (s.page.getReceivePort(), false).containsChar ('!');
        const auto wanted = warning ? getWarningColour() : getTextColour();
        const int h = juce::roundToInt (std::ceil (s.page.getThemeFont (3).getHeight()));
        // A strip one line of theme font 3 high at the bottom edge. It starts at a third of the
        // width, at 300 for an image 900 wide, so what stands further left is not counted.
        const juce::Rectangle<int> row (image.getWidth() / 3, image.getHeight() - h, image.getWidth(), h);
        const int wantedPixels = countPixels (image, row, [wanted] (juce::Colour c) { return closeTo (c, wanted, 12); });
        const auto other = warning ? getTextColour() : getWarningColour();
        const int otherPixels = countPixels (image, row, [other] (juce::Colour c) { return closeTo (c, other, 12); });
        expect (wantedPixels > 5 && otherPixels == 0, (warning ? "warning colour: " : "text colour: ")
                                                          + juce::String (wantedPixels) + " / " + juce::String (otherPixels));
    }

    //==============================================================================
    void testPowerSupplyNotices()
    {
        beginTest ("power-supply check on the test clock: ZPSU001, ZPSU002, ZPSU003 in both windows, across the wrap");
        const auto critical = "Critical condition. The power supply of your VORNA device needs to be inspected immediately. "
                              "Please connect the second power supply if available. Please contact customer support: "
                              + StatusScreen::getSupportEmailAddress() + ". Hardware service required.";
        const auto warningText = "The power supply of your VORNA device needs to be inspected. Please contact customer support: "
                                 + StatusScreen::getSupportEmailAddress() + ". Hardware service required.";

        DialogWindow a (9810), b (9830);
        auto tree = loadPageFixture();
        LogCapture log;
        const auto announced = [&log] (const juce::String& text)
        {
            return log.countStartingWith ("CRITICAL: CONFIRMATION to all instances: " + text);
        };

        // Near the counter's wrap, so that the 25 minutes cross it.
        const auto now = VornaTime::getMillisecondCounter();
        // Leaves the counter 60000 ms short of 0xffffffff: now + (0xffffffff - now - 60000). The
        // first row crosses the wrap after one minute, which would expose a due time compared as a
        // plain larger number. The second row starts beyond the wrap.
        VornaTime::advanceForTesting (0xffffffffu - now - 60000u);

        // The texts are held by reference, so critical and warningText have to outlive the rows.
        // The flag fine is the check's return value and does not mean silence: 4.8 V returns true
        // and still leads to the ZPSU002 warning.
        struct Row { float v1, v3; const char* code; const juce::String& text; bool fine; };
        const Row rows[] = { { 4.7f, 15.5f, "ERROR: [ZPSU003]", critical, false },
                             { 4.8f, 15.5f, "WARNING: [ZPSU002]", warningText, true } };
        for (auto& row : rows)
        {
            // The conditions are static and carry over from one check to the next, so each row
            // needs a fresh start for its own 30 s wait. Clearing the log lets the counts begin at
            // zero.
            StatusScreen::resetPowerSupplyConditions();
            log.clear();
            addPsu (*tree, row.v1, 12.0f, row.v3);
            int shownAt[3] = {};
            int n = 0;
            // A check every 7 s for 25 minutes: each notice at the first check after it is due.
            constexpr int step = 7;
            // Checks fall at 0, 7, 14, 21, 28 and 35 s, so a notice due after 30 s is first seen
            // at 35. The last check is at 1498 s; in the ten-minute rhythm a fourth notice would
            // come near 1830 s, after the run.
            for (int second = 0; second <= 25 * 60; second += step)
            {
                // The return value follows the voltages from the first check on, while the notice
                // waits, so it has to be the same at each step.
                expect (StatusScreen::checkPowerSupplyStatus (tree.get(), 1000) == row.fine);
                if (announced (row.code) > n && n < 3)
                    shownAt[n++] = second;
                VornaTime::advanceForTesting (step * 1000);
            }
            expectEquals (announced (row.code), 3, row.code);
            // A notice can be one step late and the next wait may begin at that late moment, so
            // the allowance grows by a step each time: up to 37 s, 644 s and 1251 s.
            expect (shownAt[0] > 30 && shownAt[0] <= 30 + step, "first notice after 30 s: " + juce::String (shownAt[0]));
            expect (shownAt[1] > 630 && shownAt[1] <= 630 + 2 * step, "after 10.5 min: " + juce::String (shownAt[1]));
            expect (shownAt[2] > 1230 && shownAt[2] <= 1230 + 3 * step, "after 20.5 min: " + juce::String (shownAt[2]));
            expectEquals (announced (row.text), 3, "the text follows each code line");
            // Three notices in two windows give the 6 lines.
            expect (log.countStartingWith ("CRITICAL: CONFIRMATION: " + juce::String (row.code)) >= 6, "in both windows");
            expect (countTexts (a.main, row.text) == 1 && countTexts (b.main, row.text) == 1, "both overlays hold it");

            const auto lines = log.getLines();
            // Finds the first code line and then looks for the text behind it, because the counts
            // alone would not show which of the two comes first.
            int codeLine = -1;
            for (int i = 0; i < lines.size() && codeLine < 0; ++i)
                if (lines[i].startsWith ("CRITICAL: CONFIRMATION to all instances: " + juce::String (row.code)))
                    codeLine = i;
            bool textAfter = false;
            for (int i = codeLine + 1; i < lines.size() && ! textAfter; ++i)
                textAfter = lines[i].startsWith ("CRITICAL: CONFIRMATION to all instances: " + row.text);
            expect (codeLine >= 0 && textAfter, "the code line first");
        }

        // V3 at or below 15.1: ZPSU001 at every check once due; 15.1 as a float is above.
        StatusScreen::resetPowerSupplyConditions();
        addPsu (*tree, 12.0f, 12.0f, 15.09f);
        expect (StatusScreen::checkPowerSupplyStatus (tree.get(), 1000));
        VornaTime::advanceForTesting (31000);
        // Counted after the 31 s step and before the two checks. The clock is not advanced between
        // them, so 2 new notices mean that ZPSU001 has no ten-minute pause like the other two
        // codes.
        const int before = announced ("ERROR: [ZPSU001]");
        StatusScreen::checkPowerSupplyStatus (tree.get(), 1000);
        StatusScreen::checkPowerSupplyStatus (tree.get(), 1000);
        expectEquals (announced ("ERROR: [ZPSU001]") - before, 2, "at every check once due");

        StatusScreen::resetPowerSupplyConditions();
        // The reset before this line drops the condition that 15.09 V started. Left in place it
        // would already be due, and a ZPSU001 seen here could not be told from an old one.
        addPsu (*tree, 12.0f, 12.0f, 15.1f);
        expect (StatusScreen::checkPowerSupplyStatus (tree.get(), 1000));
        VornaTime::advanceForTesting (31000);
        const int after = announced ("ERROR: [ZPSU001]");
        StatusScreen::checkPowerSupplyStatus (tree.get(), 1000);
        expectEquals (announced ("ERROR: [ZPSU001]"), after, "15.1 is fine");

        // A PSU entry that does not measure the third rail: not judged.
        StatusScreen::resetPowerSupplyConditions();
        auto* psu = addPsu (*tree, 12.0f, 12.0f, 15.5f);
        // Child 2 is the reading with ID 3, so the entry stays ready but says nothing about the
        // third rail. The missing value must not be taken for 0 V, which would lie below the
        // limit.
        psu->removeChildElement (psu->getChildElement (2), true);
        StatusScreen::checkPowerSupplyStatus (tree.get(), 1000);
        VornaTime::advanceForTesting (31000);
        const int unmeasured = announced ("ERROR: [ZPSU001]");
        StatusScreen::checkPowerSupplyStatus (tree.get(), 1000);
        expectEquals (announced ("ERROR: [ZPSU001]"), unmeasured, "an unmeasured rail is not judged");

        // Another type or no tree: true, nothing shown.
        StatusScreen::resetPowerSupplyConditions();
        // On type 1000 these voltages are critical: 4.0 lies in the low band and 15.5 above the
        // limit. With type 2000 or no tree nothing may start, and three rounds of 31 s give a
        // wrongly started condition time to show itself.
        addPsu (*tree, 4.0f, 12.0f, 15.5f);
        log.clear();
        for (int i = 0; i < 3; ++i)
        {
            expect (StatusScreen::checkPowerSupplyStatus (tree.get(), 2000));
            expect (StatusScreen::checkPowerSupplyStatus (nullptr, 1000));
            VornaTime::advanceForTesting (31000);
        }
        expectEquals (log.countContaining ("CONFIRMATION"), 0);
        StatusScreen::resetPowerSupplyConditions();
        VornaTime::resetTestOffset();
    }

    //==============================================================================
    void testCardDialogs()
    {
        beginTest ("card dialogs: Optocore slots 1 and 3, the preselection, the labels, Loopback only in mode 45, "
                   "Revert on slot 2 reaches a fake processor");

        auto tree = loadPageFixture();
        auto* cards = tree->getChildByName ("Status")->getChildByAttribute ("Name", "XJQInterface");
        cards->deleteAllChildElements();
        // An id of -1 marks a card without Optocore details. Slot 3 is spelled in lower case, and
        // the dialog still has to list it beside slot 1.
        const struct { int slot; const char* type; int id, inputs, outputs; const char* mode; } ports[] = {
            { 1, "Optocore", 12, 40, 16, nullptr }, { 2, "AVB", -1, -1, -1, "Full Bridge" }, { 3, "optocore", 17, 56, 24, nullptr } };
        for (auto& p : ports)
        {
            auto* port = cards->createNewChildElement ("XjqPort");
            port->setAttribute ("ID", p.slot);
            port->setAttribute ("Ready", 1);
            port->setAttribute ("CardTypeString", p.type);
            auto* details = port->createNewChildElement ("CardDetails");
            if (p.id >= 0)
            {
                details->setAttribute ("OptocoreID", p.id);
                details->setAttribute ("OptocoreInputs0", p.inputs);
                details->setAttribute ("OptocoreOutputs0", p.outputs);
            }
            else
            {
                details->setAttribute ("AVBModuleEthernetMode", p.mode);
            }
        }

        DialogWindow w (9850);
        auto* page = w.main.getUserMenu().getStatusScreen();
        // The target without a connection change (whose handling closes the service dialogs).
        w.connection().setTechnicianMode (30);
        w.connection().setTarget (juce::IPAddress (DialogWindow::peer), 9110);
        w.connection().setDeviceType (3000);
        // Through the menu, which hands its tree to its pages again at every layout.
        auto& menu = w.main.getUserMenu();
        menu.setStatusXml (tree.get());
        expectEquals (page->getInterfaceCardType (3), juce::String ("optocore"));
        expectEquals (w.connection().getDeviceConfig()->getNumberOfXJQCards(), 3);

        // Slots 3 and 1 bring the values of their own cards. Slot 2 holds an AVB card and -1 names
        // no slot, so both fall back to slot 1, but with 11, 64 and 64 and not with the 12, 40 and
        // 16 of the card there.
        const struct { int requested; const char* slot; const char* id; const char* inputs; const char* outputs; } cases[] = {
            { 3, "3", "17", "56", "24" }, { 1, "1", "12", "40", "16" }, { 2, "1", "11", "64", "64" }, { -1, "1", "11", "64", "64" } };
        for (auto& c : cases)
        {
            page->showXjqOptoDialog (c.requested);
            auto* dialog = page->getServiceDialog();
            expect (dialog != nullptr);
            if (dialog == nullptr)
                continue;

            auto* slot = dialog->getComboBoxComponent ("XJQ Slot");
            expectEquals (slot->getNumItems(), 2);
            if (slot->getNumItems() != 2)
            {
                w.press (dialog, 0);
                continue;
            }
            expectEquals (slot->getItemText (0) + "," + slot->getItemText (1), juce::String ("1,3"));
            auto* inputs = dialog->getComboBoxComponent ("Inputs");
            auto* outputs = dialog->getComboBoxComponent ("Outputs");
            expect (inputs != nullptr && outputs != nullptr);
            if (inputs == nullptr || outputs == nullptr)
                continue;
            // The dialog could be deleted during the wait and would take its combo boxes with it.
            // This pointer turns null then, and it is tested before the boxes are read.
            juce::Component::SafePointer<juce::AlertWindow> alive (dialog);
            expect (dialog->isCurrentlyModal (false), "the dialog runs modally");
            expect (waitUntil ([&] { return alive == nullptr || (inputs->getText() == c.inputs && outputs->getText() == c.outputs); }));
            expect (alive != nullptr, "the dialog stays open");
            if (alive == nullptr)
                continue;
            expect (inputs->getText() == c.inputs && outputs->getText() == c.outputs,
                    juce::String (c.requested) + ": " + inputs->getText() + "/" + outputs->getText());
            expectEquals (slot->getText(), juce::String (c.slot));
            expectEquals (dialog->getComboBoxComponent ("Optocore ID")->getText(), juce::String (c.id));
            expect (w.press (dialog, 0));
        }

        for (int mode : { 30, 45 })
        {
            w.connection().setTechnicianMode (mode);
            page->showXjqAvbDialog();
            auto* dialog = page->getServiceDialog();
            expect (dialog != nullptr);
            if (dialog == nullptr)
                continue;
            expectEquals (dialog->getComboBoxComponent ("XJQ Slot")->getText(), juce::String ("2"));
            expectEquals (dialog->getComboBoxComponent ("Network Mode")->getText(), juce::String ("Full Bridge"));
            auto* loopback = dialog->getComboBoxComponent ("Loopback Mode");
            // Comparing two truth values covers both directions: the box must be there in mode 45
            // and must be missing in mode 30.
            expect ((loopback != nullptr) == (mode == 45));
            if (loopback != nullptr)
                expectEquals (loopback->getItemText (0), juce::String ("Off"));
            expect (w.press (dialog, 0));
        }

        // Revert on slot 2 (an Optocore card there now) to a fake processor.
        cards->getChildElement (1)->setAttribute ("CardTypeString", "Optocore");
        PythonListeners listeners ({ juce::String (DialogWindow::peer) + ":9110" }, 1);
        expect (listeners.isReady());
        w.connection().setTechnicianMode (30);
        page->showXjqOptoDialog (2);
        auto* dialog = page->getServiceDialog();
        expect (dialog != nullptr);
        if (dialog != nullptr)
        {
            dialog->getComboBoxComponent ("XJQ Slot")->setText ("2", juce::dontSendNotification);
            // Hands the result to the handler directly and not through a button press, so the
            // dialog may still be open afterwards and is ended by the lines below.
            StatusScreen::dialogFinished (StatusDialogResult::XjqOptoRevert, page);
            if (auto* open = page->getServiceDialog())
                open->exitModalState (0);
        }
        w.endListeners (9110);
        const auto received = listeners.finish();
        juce::StringArray got;
        for (auto& m : received)
            if (m["path"].toString().startsWith ("/VORNAgorvel/Hardware/XJQ/"))
                got.add (m["path"].toString() + "=" + m["args"][0].toString());
        // The order counts as well as the values: the ID, then both inputs, then both outputs.
        // Slot 2 reverts to ID 22, where the dialog above offered 11 for slot 1.
        expectEquals (got.joinIntoString (","),
                      juce::String ("/VORNAgorvel/Hardware/XJQ/2/Optocore/ID/Permanent=22,"
                                    "/VORNAgorvel/Hardware/XJQ/2/Optocore/Inputs/0/Permanent=64,"
                                    "/VORNAgorvel/Hardware/XJQ/2/Optocore/Inputs/1/Permanent=64,"
                                    "/VORNAgorvel/Hardware/XJQ/2/Optocore/Outputs/0/Permanent=32,"
                                    "/VORNAgorvel/Hardware/XJQ/2/Optocore/Outputs/1/Permanent=32"));
        // The tree belongs to this method and dies with it, so the menu gets the window's own tree
        // back first.
        menu.setStatusXml (w.main.getStatusXml());
    }
};

// The juce::UnitTest constructor adds the object to the global list of tests, so this instance is
// what makes the class run.
static StatusScreenPageTests statusScreenPageTests;
