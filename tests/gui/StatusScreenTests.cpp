// The INFO page: tagged report lines (colours, headings, fonts, the in-place update, with one
// snapshot), the service dialogs' results and the YES check, the settings-menu commands of
// the application sections with what a python3-liblo listener receives, the menu's items,
// the firmware-update entry points, and the log collection against HTTP stubs.

#include "AppSettingScopes.h"
#include "DialogTestSupport.h"
#include "SnapshotSupport.h"
#include "gui/config/UserMenu.h"
#include "gui/factory/JQZUpdateDownloadAndUpload.h"
#include "gui/status/SettingsMenuCommand.h"
#include "gui/status/StatusScreen.h"
#include "gui/status/TaggedReportText.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "gui/toolkit/platform/FileChoosers.h"
#include "hardware/FactoryFiles.h"
#include "messaging/DataFolders.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/VornaLog.h"
#include "gui/app/platform/ShellOpen.h"
#include "messaging/AppSettings.h"

namespace
{
    // An element with the program's look-and-feel (base unit 80) on a recording connection.
    struct ReportElement : juce::Component, OscGUIElement
    {
        explicit ReportElement (OscMsgSenderAdvanced* connection) : OscGUIElement (nullptr, nullptr, connection)
        {
            // The look-and-feel is a member, so it is already constructed when this body runs.
            // Child components without one of their own take it from here, which is how the
            // editors added to this element get the program's fonts.
            setLookAndFeel (&lookAndFeel);
        }
        // Members are destroyed before the juce::Component base, so the component has to let go of
        // the look-and-feel first. Otherwise it would still point at a destroyed object while the
        // base is torn down.
        ~ReportElement() override { setLookAndFeel (nullptr); }

        void resized() override {}
        void testModeStep() override {}
        void updateFromState (bool) override {}

        VORNALookAndFeel lookAndFeel;
    };

    // Counts the rewrites of the pass.
    struct CountingEditor : juce::TextEditor
    {
        // JUCE declares this method virtual, so text that formatTaggedReportText inserts at the
        // caret passes through here even though it only sees a juce::TextEditor. The count covers
        // calls, not characters, so an insert of an empty string counts as well.
        void insertTextAtCaret (const juce::String& text) override
        {
            ++inserts;
            juce::TextEditor::insertTextAtCaret (text);
        }
        int inserts = 0;
    };

    // Compares channel by channel with a tolerance, because antialiased glyph edges rarely have
    // the exact text colour. A difference of 39 passes and 40 fails. Only the first colour's alpha
    // is tested, so the argument order matters: the pixel goes first, the wanted colour second.
    bool near (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) < 40 && std::abs (a.getGreen() - b.getGreen()) < 40
            && std::abs (a.getBlue() - b.getBlue()) < 40 && a.getAlpha() > 200;
    }

    // Counts from 1, and n = 0 gives an empty array. With the same prefix a shorter list equals
    // the start of a longer one, so numbered (4, "row ") is the first four lines of numbered (10,
    // "row "). The update test depends on that.
    juce::StringArray numbered (int n, const juce::String& prefix)
    {
        juce::StringArray lines;
        for (int i = 1; i <= n; ++i)
            lines.add (prefix + juce::String (i));
        return lines;
    }

    // Searches submenus too and stops at the first item with the id, passing over section headers.
    // The three output arguments are written only on success. After a miss they still hold the
    // values of an earlier search, so callers test the result first and read the outputs after the
    // &&.
    bool findMenuItem (const juce::PopupMenu& menu, int id, juce::String& text, juce::String& icon, bool& ticked)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            auto& item = it.getItem();
            if (item.itemID == id && ! item.isSectionHeader)
            {
                text = item.text;
                ticked = item.isTicked;
                // Only the presence of an image is reported. Which picture an item has is compared
                // separately, in the part of testMenu that goes through the item builders.
                icon = item.image != nullptr ? "icon" : "";
                return true;
            }
        }
        return false;
    }

    // Flattens a menu into its texts in display order, with a separator as "---" and section
    // headers as their titles. In the recursive form a submenu's own entry comes first and its
    // items follow directly, so index comparisons tell which section an item belongs to.
    juce::StringArray menuTexts (const juce::PopupMenu& menu, bool recursively = true)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu, recursively); it.next();)
            texts.add (it.getItem().isSeparator ? juce::String ("---") : it.getItem().text);
        return texts;
    }

    // The argument is raw XML placed inside the application's "Settings" element, and an empty
    // string leaves that element without values. The version sits on the first child of "Status".
    // Tests that need another version change it through getChildElement (0), so that order must
    // stay.
    std::unique_ptr<juce::XmlElement> makeAppTree (const juce::String& appSettings)
    {
        return juce::parseXML ("<VORNA:gorvel><Status><E Name=\"VORNAgorvel\" SoftwareVersion=\"5.5.5\"/>"
                               "<Entry Name=\"AppSettings\"><Settings>" + appSettings
                               + "</Settings></Entry></Status><Settings/></VORNA:gorvel>");
    }

    // A unit's log endpoints (tests/scripts/log_http_stub.py) on port 80 of a loopback address.
    struct LogStub
    {
        LogStub (const char* address, const char* mode)
        {
            // The stub creates the ready file once it runs. The wait also ends when the process
            // exits early, so a stub that cannot start does not use up the whole timeout. The last
            // existsAsFile tells the two endings apart, and started is true only when the file is
            // there.
            started = process.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/log_http_stub.py", address,
                                                         mode, ready.getFile().getFullPathName() })
                   && waitUntil ([this] { return ready.getFile().existsAsFile() || ! process.isRunning(); })
                   && ready.getFile().existsAsFile();
        }
        ~LogStub() { process.kill(); }

        // Only a unique path at first: juce::TemporaryFile does not create the file, so its
        // existence can serve as the signal. It is declared before the process and so outlives it
        // during destruction.
        juce::TemporaryFile ready;
        TestChildProcess process;
        bool started = false;
    };
}

// Each method builds its own page, either bare on a recording connection or inside a DialogWindow,
// and drives it through the calls the user interface makes. Several hooks are process-wide: file
// chooser answers, the shell opener, modifier keys, the help flag, the current logger and the
// application settings. A method that changes one has to put it back, or the methods after it
// start from a different state.
class StatusScreenTests : public juce::UnitTest
{
public:
    StatusScreenTests() : juce::UnitTest ("Status screen", "gui") {}

    // testDeleteSettings stands last because it ends with the application's settings deleted, and
    // no other method here should begin from that.
    void runTest() override
    {
        testReportLines();
        testReportUpdates();
        testDialogResults();
        testCommands();
        testMenu();
        testUpdateEntries();
        testLogButtons();
        testLogCollection();
        testDeleteSettings();
    }

    //==============================================================================
    void testReportLines()
    {
        beginTest ("tagged lines: colour by tag (tag removed), error words last, headings bold, verbose only in detail");
        RecordingConnection connection;
        // At 20 a line tagged "<EXT CTRL VERBOSE>" is expected to be left out. The same line is
        // formatted again further down at 45, where it must appear.
        connection.setTechnicianMode (20);
        ReportElement element (&connection);
        juce::TextEditor editor;
        editor.setSize (900, 600);
        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
        element.addAndMakeVisible (editor);
        element.setSize (900, 600);

        struct Row
        {
            const char* line;
            const char* shown;
            juce::Colour colour;
        };
        // The rows come in groups that separate the rules. "Fan ERROR!<WARN>" shows that error
        // words win over the tag, and "still <error> tag" that a lower-case tag stays in the text
        // while its word still colours the line. The two "Devices:" rows have equal text and
        // colour and differ only in where the tag stands.
        const Row rows[] = {
            { "Power:<OK>", "Power:", getOKColour() },
            { "Fan ERROR!<WARN>", "Fan ERROR!", getErrorColour() },
            { "<INFO>Devices:", "Devices:", getWarningColour() },
            { "Devices:<INFO>", "Devices:", getWarningColour() },
            { "Console<EXT CTRL>", "Console", getExtCtrlColour() },
            { "low error! here", "low error! here", getErrorColour() },
            { "still <error> tag", "still <error> tag", getErrorColour() },
            { "Plain line", "Plain line", getTextColour() },
        };

        juce::StringArray lines;
        for (auto& r : rows)
            lines.add (r.line);
        // Kept out of rows, because the loops below build the expected text and the character
        // positions from rows alone. If this line were shown, the text comparison would fail.
        lines.add ("Hidden<EXT CTRL VERBOSE>");

        formatTaggedReportText (editor, lines, &element);
        juce::String expected;
        // A newline follows each line, the last one included, so the editor's text ends with an
        // empty line.
        for (auto& r : rows)
            expected << r.shown << "\n";
        expectEquals (editor.getText(), expected, "tags removed, the verbose line left out");

        SnapshotFolder snapshots;
        const auto image = snapshots.snapshot (editor, "status-report-lines");
        int position = 0;
        juce::Array<int> colouredPixels;
        for (auto& r : rows)
        {
            const juce::String shown (r.shown);
            // Ranges count characters in the whole text, and the extra 1 skips the newline.
            // "Power:" takes 0 to 6, so "Fan ERROR!" starts at 7 and ends at 17, and the third row
            // starts at 18.
            const auto bounds = editor.getTextBounds ({ position, position + shown.length() }).getBounds();
            position += shown.length() + 1;
            const int n = countPixels (image, bounds, [&] (juce::Colour c) { return near (c, r.colour); });
            // The counts keep the order of the rows, so indices 2 and 3 are the two "Devices:"
            // lines. The heading needs more than a quarter more coloured pixels than the plain
            // line: against 400 it needs at least 501.
            colouredPixels.add (n);
            expect (n > 10, juce::String (r.line) + " in its colour: " + juce::String (n));
        }
        // "<INFO>Devices:" is a heading (bold, the larger style), "Devices:<INFO>" is not.
        expect (colouredPixels[2] > colouredPixels[3] * 5 / 4,
                "heading " + juce::String (colouredPixels[2]) + " vs line " + juce::String (colouredPixels[3]));

        connection.setTechnicianMode (45);
        editor.clear();
        formatTaggedReportText (editor, { "Hidden<EXT CTRL VERBOSE>" }, &element);
        expectEquals (editor.getText(), juce::String ("Hidden\n"), "shown in detailed-information mode");

        beginTest ("on the error background an error line is drawn in the text colour");
        juce::TextEditor overlay;
        overlay.setSize (600, 100);
        // The background has exactly the colour an error line would normally get, so text drawn in
        // it could not be seen. The formatter has to look at the editor's background to notice
        // this.
        overlay.setColour (juce::TextEditor::backgroundColourId, getErrorColour());
        element.addAndMakeVisible (overlay);
        formatTaggedReportText (overlay, { "Fan ERROR! now" }, &element);
        const auto red = snapshots.snapshot (overlay, "status-report-error-background");
        // "Fan ERROR! now" is 14 characters long, so the range covers the whole line without its
        // newline.
        const auto textBounds = overlay.getTextBounds ({ 0, 14 }).getBounds();
        expect (countPixels (red, textBounds, [] (juce::Colour c) { return near (c, getTextColour()); }) > 10);

        beginTest ("font styles by editor height, line count and base unit");
        struct Fit
        {
            int height, lines, unit;
            bool themed;
            int heading, line;
        };
        // The first rows pin the thresholds at base unit 80. With the theme, 564 pixels for 12
        // lines is 47 a line and gives styles 6 and 5, while 563 falls just short and gives 4 and
        // 3. Without it 216 pixels, 18 a line, are enough for the largest pair and 200 are not.
        // The last two rows cover zero lines, which must not divide by zero, and far too many
        // lines, which get the smallest pair.
        const Fit fits[] = { { 200, 12, 80, true, 3, 2 },  { 400, 12, 80, true, 4, 3 }, { 564, 12, 80, true, 6, 5 },
                             { 563, 12, 80, true, 4, 3 },  { 200, 12, 80, false, 3, 2 }, { 216, 12, 80, false, 6, 5 },
                             { 0, 0, 80, true, 6, 5 },     { 10, 100000, 80, true, 3, 2 } };
        for (auto& f : fits)
        {
            // The choice depends only on these four values, so the table can be checked without
            // building an editor of each size.
            const auto chosen = chooseTaggedReportFonts (f.height, f.lines, f.unit, f.themed);
            expect (chosen.headingStyle == f.heading && chosen.lineStyle == f.line,
                    juce::String (f.height) + "/" + juce::String (f.lines) + ": " + juce::String (chosen.headingStyle)
                        + "," + juce::String (chosen.lineStyle));
        }

        // Twelve lines in a 200-pixel editor: the lines in style 2 (16 pixels at unit 80).
        juce::TextEditor small;
        small.setSize (400, 200);
        element.addAndMakeVisible (small);
        formatTaggedReportText (small, numbered (12, "line "), &element);
        const auto lineHeight = small.getTextBounds ({ 0, 6 }).getBounds().getHeight();
        expect (lineHeight >= 14 && lineHeight <= 22, juce::String (lineHeight));
        // The editors are locals of this method. The element never owned them, and this call
        // detaches them without deleting them.
        element.removeAllChildren();
    }

    void testReportUpdates()
    {
        beginTest ("in place: ten lines then four leave four, unchanged lines are not rewritten, hostile lines");
        RecordingConnection connection;
        ReportElement element (&connection);
        CountingEditor editor;
        editor.setSize (400, 300);
        element.addAndMakeVisible (editor);

        formatTaggedReportText (editor, numbered (10, "row "), &element);
        // The four lines equal the first four already shown, so a pass that only compares and
        // rewrites would leave rows 5 to 10 standing. The surplus has to be removed.
        formatTaggedReportText (editor, numbered (4, "row "), &element);
        expectEquals (editor.getText(), numbered (4, "row ").joinIntoString ("\n") + "\n");

        formatTaggedReportText (editor, { "A", "B", "C" }, &element);
        // The pass that set up A, B, C was counted too, so the counter starts again before the
        // pass under test.
        editor.inserts = 0;
        formatTaggedReportText (editor, { "A", "X", "C" }, &element);
        expectEquals (editor.inserts, 1, "only the changed line");
        editor.inserts = 0;
        formatTaggedReportText (editor, { "A", "X", "C" }, &element);
        expectEquals (editor.inserts, 0, "nothing changed, nothing written");

        // A long line, many lines and tags alone: cut to the bounds, tags-only lines empty.
        LogCapture log;
        const auto longLine = juce::String::repeatedString ("x", 100000);
        formatTaggedReportText (editor, { longLine, "<OK>", "<ERROR><WARN><INFO>", "" }, &element);
        // Four newlines: one ends the cut line, and one stands for each of the three lines that
        // are empty after their tags are removed.
        expectEquals (editor.getText(), longLine.substring (0, maxTaggedReportLineLength) + "\n\n\n\n");
        auto many = numbered (10000, "n");
        formatTaggedReportText (editor, many, &element);
        // JUCE clips a count that reaches past the end, so passing the full size removes
        // everything from the limit onwards. What is left is exactly the text the editor should
        // show.
        many.removeRange (maxTaggedReportLines, many.size());
        expectEquals (editor.getText(), many.joinIntoString ("\n") + "\n");
        // Two of the passes above exceed a limit, the one with the long line and the one with
        // 10000 lines, and the same warning text is expected at least twice.
        expect (log.countContaining ("WARNING: Report cut to 1000 lines") >= 2);
        // An empty report clears the editor completely. Not even a newline remains, unlike the
        // report with a single empty line.
        formatTaggedReportText (editor, {}, &element);
        expectEquals (editor.getText(), juce::String());
        // Formatting without an element must work as well. There is nothing to compare, so the
        // step passes by returning.
        formatTaggedReportText (editor, { "x" }, nullptr);
    }

    //==============================================================================
    void testDialogResults()
    {
        beginTest ("every result releases the dialog; help codes open their topics; 40 the quick start wizard");
        DialogWindow w (9700);
        auto* page = w.main.getUserMenu().getStatusScreen();
        expect (page != nullptr);
        if (page == nullptr)
            return;

        // Shows a new dialog, ends it with the given code and returns whether the page let go of
        // it in time. JUCE delivers the result of exitModalState asynchronously through the
        // message loop, so the release has to be waited for and cannot be checked on the next
        // line.
        const auto openAndPress = [&] (int code)
        {
            auto dialog = std::make_unique<VornaAlertWindow> ("TEST");
            dialog->addTextEditor (StatusScreen::safetyCheckField, {});
            dialog->addButton ("Cancel", 0);
            // Ownership passes to the page here. From now on the dialog may be reached only
            // through getServiceDialog(), which turns null once the page has released it.
            page->showServiceDialog (std::move (dialog));
            expect (page->getServiceDialog() != nullptr);
            page->getServiceDialog()->exitModalState (code);
            return waitUntil ([&] { return page->getServiceDialog() == nullptr; });
        };

        const std::pair<int, const char*> topics[] = { { 39, "/discovery" }, { 42, "/fixed-ip" }, { 20, "/vlan" },
                                                       { 10, "/sync-settings" }, { 11, "/sync-settings" } };
        for (auto& [code, path] : topics)
        {
            // Emptied for each code, so that exactly one entry afterwards means this code opened
            // its topic, once.
            w.opened.clear();
            expect (openAndPress (code), juce::String (code));
            expect (w.opened.size() == 1 && w.opened[0].endsWith (path), juce::String (code) + " " + w.opened[0]);
        }

        w.opened.clear();
        // Code 0 is what the Cancel button returns. It has no action, but the dialog must still be
        // released, just as for the unknown code 63 below.
        expect (openAndPress (0), "Cancel");
        expect (w.opened.isEmpty(), "Cancel opens nothing");
        expect (openAndPress (63), "a code no handler takes");

        expect (openAndPress (40));
        expect (w.main.getQuickStartWizard() != nullptr, "the quick start wizard");
        // The wizard opened by code 40 is closed again, so that the checks after it start with no
        // service dialog open.
        w.main.closeServiceDialogs();

        beginTest ("the safety check: YES in any case and spacing passes, anything else fails and says so");
        // With no dialog there is no field to read, and the check must then refuse. A command that
        // relies on it therefore cannot go ahead just because its dialog is missing.
        expect (! page->confirmSafetyCheck(), "no dialog: fails");
        // Spaces are ignored inside the word as well as around it, so " Y e s " passes. Extra
        // characters are not ignored, so "yes!" fails, and an empty field counts as a refusal.
        const std::pair<const char*, bool> answers[] = { { " Y e s ", true }, { "yes", true }, { "YES", true },
                                                         { "yes!", false }, { "", false }, { "no", false } };
        for (auto& [typed, passes] : answers)
        {
            auto dialog = std::make_unique<VornaAlertWindow> ("FACTORY RESET");
            dialog->addTextEditor (StatusScreen::safetyCheckField, {});
            dialog->addButton ("Cancel", 0);
            page->showServiceDialog (std::move (dialog));
            DialogWindow::setText (page->getServiceDialog(), StatusScreen::safetyCheckField, typed);
            // Taken directly before the check. A correct answer must add no message, so the count
            // has to be the same afterwards, whatever earlier rounds left in the list.
            const int before = w.main.getConfirmationDialog().getNumItems();
            expect (page->confirmSafetyCheck() == passes, typed);
            if (! passes)
            {
                expectEquals (w.lastText(), juce::String ("Safety Check was not answered with YES!"), typed);
                expectEquals (w.last().level, 3);
            }
            else
            {
                expectEquals (w.main.getConfirmationDialog().getNumItems(), before, typed);
            }
            // confirmSafetyCheck only reads the field and leaves the dialog open whatever the
            // answer was. The round closes it and waits for the release before the next round
            // shows its own.
            page->getServiceDialog()->exitModalState (0);
            expect (waitUntil ([&] { return page->getServiceDialog() == nullptr; }));
        }

        beginTest ("the hold-off makes the next Set click wait until it has passed");
        page->setMenuHoldOff (juce::RelativeTime::seconds (2.0));
        const auto until = page->getMenuHoldOffTime();
        // The hold-off is stored as an absolute time in milliseconds. Two seconds were asked for
        // and 1500 ms are required here, which leaves 500 ms for a slow machine between the two
        // calls.
        expect (until >= juce::Time::currentTimeMillis() + 1500);
        // The call returns only after the hold-off has passed, so comparing the clock afterwards
        // is enough to prove the wait. The menu it opened is dismissed two lines below so that it
        // does not stay active.
        page->openSettingsMenu();
        expect (juce::Time::currentTimeMillis() >= until, "the menu opened only after the hold-off");
        juce::PopupMenu::dismissAllActiveMenus();
    }

    //==============================================================================
    void testCommands()
    {
        beginTest ("id 0 does nothing; an id without a command only asks for a status and holds the menu off");
        ScopedConnectionSettings settings;
        RecordingConnection connection;
        connection.setTechnicianMode (40);
        connection.connectToDevice (juce::IPAddress (peer), 9110, 1, {});
        connection.setDeviceType (3000);
        StatusScreen page (nullptr, &connection);

        VornaTime::advanceForTesting (5000);
        // Whatever connecting and choosing the device type have sent is dropped, so the empty list
        // checked below speaks for command 0 alone.
        connection.clearSent();
        StatusScreen::handleSettingsMenuCommand (0, &page);
        expect (connection.getSent().empty(), connection.getAddresses().joinIntoString (","));
        // 0 means that no hold-off was ever set. Id 0 is what a dismissed JUCE menu returns, so
        // closing the menu must not delay the next click.
        expectEquals (page.getMenuHoldOffTime(), (juce::int64) 0);

        // No command belongs to id 9, so only the common ending is seen: one status request and a
        // hold-off of about two seconds. The exact comparison of the address list also rules out
        // any further message.
        StatusScreen::handleSettingsMenuCommand (9, &page);
        expectEquals (connection.getAddresses().joinIntoString (","), juce::String ("/VORNAgorvel/Hardware/StatusUpdate"));
        expect (page.getMenuHoldOffTime() >= juce::Time::currentTimeMillis() + 1500);
        // The handler can be called with a null page, and then it must simply return.
        StatusScreen::handleSettingsMenuCommand (9, nullptr);

        beginTest ("99 and 100 flip and save this application's settings (defaults off and on)");
        const ScopedAppSettings kept ({ "ExclusiveSolo", "MonoStereo3DAvailable", "DemoModeAvailable" });
        // With the stored values gone, the first flip starts from the defaults. Exclusive Solo
        // goes from off to on, and the mono/stereo/3D setting from on to off.
        getAppSettings()->removeValue ("ExclusiveSolo");
        getAppSettings()->removeValue ("MonoStereo3DAvailable");
        StatusScreen::handleSettingsMenuCommand (99, &page);
        StatusScreen::handleSettingsMenuCommand (100, &page);
        // The fallback passed to each of these reads is the opposite of the expected value, so a
        // key that was never written fails the check and does not pass by its default.
        expect (getAppSettings()->getBoolValue ("ExclusiveSolo", false));
        expect (! getAppSettings()->getBoolValue ("MonoStereo3DAvailable", true));
        // Reads the file on disk, because the in-memory value would look right even if the setting
        // were only written out later.
        expect (getAppSettings()->getFile().loadFileAsString().contains ("ExclusiveSolo"), "saved at once");
        StatusScreen::handleSettingsMenuCommand (99, &page);
        expect (! getAppSettings()->getBoolValue ("ExclusiveSolo", true));

        beginTest ("another application: 99 sends the inverse of its reported setting to its port 9111");
        connection.setDeviceType (200);
        // The connected application reports the setting as on, so the command has to send "0". The
        // local value was just switched off, and inverting that would send "1", so the check shows
        // which of the two is used.
        auto tree = makeAppTree ("<VALUE name=\"ExclusiveSolo\" val=\"1\"/>");
        // The page keeps a plain pointer and the test goes on owning the tree. It must be taken
        // back with nullptr before the tree is destroyed, as is done at the end of this part.
        page.setStatusXml (tree.get());
        connection.clearSent();
        StatusScreen::handleSettingsMenuCommand (99, &page);
        auto sent = connection.withAddress ("/VORNAapp/control/SetProperty");
        // The property goes to port 9111 of the connected address, not to port 9110 that the
        // connection itself uses.
        expect (sent.size() == 1 && sent[0].port == 9111 && sent[0].target == juce::IPAddress (peer));
        if (sent.size() == 1)
        {
            expectEquals (juce::String (sent[0].message.getArguments()[0].text), juce::String ("ExclusiveSolo"));
            expectEquals (juce::String (sent[0].message.getArguments()[1].text), juce::String ("0"));
        }
        page.setStatusXml (nullptr);
        connection.setDeviceType (3000);

        beginTest ("Shift, Ctrl and Alt: Show Demo Mode flips here and reaches every application on the broadcast port");
        {
            ScopedBroadcastAddress broadcast ("127.255.255.255");
            // The listener has to be bound before the first command runs, because a UDP datagram
            // sent before that is lost without an error. isReady confirms it.
            PythonListeners listeners ({ "9111" }, 1);
            expect (listeners.isReady());
            DialogWindow w (9720);
            auto* windowPage = w.main.getUserMenu().getStatusScreen();
            getAppSettings()->setValue ("DemoModeAvailable", true);

            // The modifier state is a static member in JUCE, so it can be set without a keyboard.
            // It stays set until it is assigned again, which is why it is cleared before the third
            // call.
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier
                                                                       | juce::ModifierKeys::ctrlModifier
                                                                       | juce::ModifierKeys::altModifier);
            // The setting starts on. The first call turns it off and broadcasts 0, the second
            // turns it on and broadcasts 1. The third runs without the keys, turns it off here
            // only and sends nothing.
            StatusScreen::handleSettingsMenuCommand (17, windowPage);
            expect (! windowPage->isDemoModeAvailable());
            StatusScreen::handleSettingsMenuCommand (17, windowPage);
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
            expect (windowPage->isDemoModeAvailable());
            StatusScreen::handleSettingsMenuCommand (17, windowPage);
            expect (! windowPage->isDemoModeAvailable(), "without the keys only here");
            // The marker takes the same broadcast route after the commands, so it is the last
            // message sent to the listener.
            w.connection().sendToBroadcastAddresses (9111, makeEndMarker());

            const auto received = PythonListeners::withPath (listeners.finish(), "/VORNAapp/control/SetProperty");
            // Values are joined in the order of arrival, so the comparison checks the count, the
            // values and their order together. A broadcast by the third call would show up as
            // another "=0" at the end.
            juce::StringArray values;
            for (auto& m : received)
                values.add (m["args"][0].toString() + "=" + m["args"][1].toString());
            expectEquals (values.joinIntoString (","), juce::String ("DemoModeAvailable=0,DemoModeAvailable=1"));
        }

        beginTest ("gain steps: titles by device, buttons and codes, the selection, an old remote only warns");
        DialogWindow w (9730);
        auto* windowPage = w.main.getUserMenu().getStatusScreen();
        w.connection().setDeviceType (3000);
        // "0.25" is expected to match none of the 14 steps offered, so the channel box must come
        // up without a selection. "1.5" is one of the steps and must be shown in the group box.
        getAppSettings()->setValue ("ChannelGainStepdB", "0.25");
        getAppSettings()->setValue ("GroupGainStepdB", "1.5");
        StatusScreen::handleSettingsMenuCommand (97, windowPage);
        auto* dialog = windowPage->getServiceDialog();
        expect (dialog != nullptr && dialog->getName() == "GAIN STEPS on THIS :app",
                dialog != nullptr ? dialog->getName() : w.lastText());
        if (dialog != nullptr)
        {
            expectEquals (dialog->getNumButtons(), 3);
            juce::StringArray buttonTexts;
            // Child components are walked in the order they were added, and the cast skips the
            // combo boxes and other children, so the joined texts also check the order of the
            // buttons.
            for (auto* child : dialog->getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (child))
                    buttonTexts.add (b->getButtonText());
            expectEquals (buttonTexts.joinIntoString ("|"), juce::String ("Cancel|Revert|SET"));
            auto* channel = dialog->getComboBoxComponent ("ChannelGainStep:");
            auto* group = dialog->getComboBoxComponent ("GroupGainStep:");
            expect (channel != nullptr && channel->getNumItems() == 14 && channel->getSelectedItemIndex() < 0);
            expect (group != nullptr && waitUntil ([group] { return group->getText() == "1.5"; }));
            dialog->exitModalState (0);
            expect (waitUntil ([&] { return windowPage->getServiceDialog() == nullptr; }));
        }
        // These two keys are not in the list given to ScopedAppSettings above, so they are removed
        // by hand.
        getAppSettings()->removeValue ("ChannelGainStepdB");
        getAppSettings()->removeValue ("GroupGainStepdB");

        // The window's threads read the status under its lock, so on a loaded machine a hand-over
        // can time out: it is repeated until the page holds the tree.
        const auto handOver = [&] (juce::XmlElement* tree)
        {
            return waitUntil ([&] { windowPage->setStatusXml (tree); return windowPage->getStatusXml() == tree; });
        };
        for (auto [type, title] : { std::pair<int, const char*> { 200, "GAIN STEPS on remote :app" },
                                    std::pair<int, const char*> { 6000, "GAIN STEPS on :lostrepane" } })
        {
            w.connect (40, type, 9110);
            const char* version = "5.5.5";
            auto appTree = makeAppTree ({});
            // 5.5.5 is the lowest version that may open the dialog. The second half of the round
            // lowers the same attribute to 5.5.4, just below the limit.
            appTree->getChildByName ("Status")->getChildElement (0)->setAttribute ("SoftwareVersion", version);
            expect (handOver (appTree.get()));
            StatusScreen::handleSettingsMenuCommand (97, windowPage);
            expect (windowPage->getServiceDialog() != nullptr && windowPage->getServiceDialog()->getName() == title);
            windowPage->getServiceDialog()->exitModalState (0);
            expect (waitUntil ([&] { return windowPage->getServiceDialog() == nullptr; }));

            // Connected again: nothing answers at the fixture's processor, so a wait as long as a
            // loaded machine may take lets the window's watchdog reconnect meanwhile, and a new
            // connection starts without the old status, so the page is handed the tree again.
            appTree->getChildByName ("Status")->getChildElement (0)->setAttribute ("SoftwareVersion", "5.5.4");
            w.connect (40, type, 9110);
            expect (handOver (appTree.get()));
            // The command that opened the dialog may have left a hold-off running. Setting it to
            // zero length makes it end now, so the check after the refused command shows whether
            // that command set a new one.
            windowPage->setMenuHoldOff (juce::RelativeTime());
            StatusScreen::handleSettingsMenuCommand (97, windowPage);
            expect (windowPage->getServiceDialog() == nullptr, "no dialog for 5.5.4");
            expectEquals (w.lastText(), juce::String ("JQZ / :app version 5.5.5+ required"));
            expect (windowPage->getMenuHoldOffTime() <= juce::Time::currentTimeMillis(), "no hold-off after the warning");
            // The tree dies at the end of this round, so the page must really have given it up.
            // handOver repeats the call until getStatusXml() is null.
            expect (handOver (nullptr));
        }
    }

    //==============================================================================
    void testMenu()
    {
        beginTest ("menu items: icons and ticks by kind; another application of 5.5.5 takes over 97, 99, 100, 98");
        ScopedConnectionSettings settings;
        const ScopedAppSettings kept ({ "ExclusiveSolo", "BetaFeatures" });
        RecordingConnection connection;
        connection.setTechnicianMode (40);
        connection.connectToDevice (juce::IPAddress (peer), 9110, 1, {});
        connection.setDeviceType (3000);
        StatusScreen page (nullptr, &connection);
        // Switched on here, while the remote trees further down report it as off or not at all.
        // The tick on item 99 therefore tells whether the menu read this application's setting or
        // the remote one.
        getAppSettings()->setValue ("ExclusiveSolo", true);

        auto menu = page.buildSettingsMenu();
        juce::String text, icon;
        bool ticked = false;
        expect (findMenuItem (menu, 99, text, icon, ticked) && text == "Exclusive Solo" && ticked);
        expect (findMenuItem (menu, 8, text, icon, ticked) && icon == "icon" && ! ticked);
        expect (findMenuItem (menu, 15, text, icon, ticked) && text == "Reset Error Counters");
        expect (findMenuItem (menu, 97, text, icon, ticked));

        // The kinds' icons, drawn by the item builders.
        juce::PopupMenu kinds;
        // The builders are static and only append to the menu they are given, so each kind can be
        // tried without a page. The items are added in the same order as the icon names listed
        // below.
        StatusScreen::addEditItem (kinds, 1, "edit");
        StatusScreen::addActionItem (kinds, 2, "action");
        StatusScreen::addRadioItem (kinds, 3, "radio", true);
        StatusScreen::addOnOffItem (kinds, 4, "onoff", true);
        StatusScreen::addOnOffItem (kinds, 5, "off", false);
        const char* icons[] = { "vorna_icon_set_edit_svg", "vorna_icon_set_action_svg", "vorna_icon_radio_on_svg",
                                "vorna_icon_status_active_svg", "vorna_icon_status_off_svg" };
        int i = 0;
        for (juce::PopupMenu::MenuItemIterator it (kinds); it.next(); ++i)
        {
            auto& item = it.getItem();
            expect (item.image != nullptr && item.isEnabled, icons[i]);
            // Items 2 and 3, counted from zero, are the radio item and the on/off item that were
            // added as on. The edit, action and switched-off items must have no tick.
            expect (item.isTicked == (i == 2 || i == 3), icons[i]);
            auto* expected = OscGUIElement::getSvgIcon (icons[i], true);
            expect (expected != nullptr && item.image->getDrawableBounds() == expected->getDrawableBounds(), icons[i]);
        }

        connection.setDeviceType (200);
        auto tree = makeAppTree ("<VALUE name=\"ExclusiveSolo\" val=\"0\"/>");
        page.setStatusXml (tree.get());
        menu = page.buildSettingsMenu();
        auto texts = menuTexts (menu);
        // The position of this heading divides the flattened list. Items after it act on the
        // connected application, items before it on this one. It must be greater than 0, because
        // this application's own section comes first.
        const int remoteHeader = texts.indexOf ("Connected :app");
        expect (remoteHeader > 0, texts.joinIntoString ("|"));
        for (auto* t : { "+/- Gain Steps", "Exclusive Solo", "Panning Mode Button" })
            expect (texts.indexOf (t) > remoteHeader, t);
        expect (! texts.contains ("Show Release Notes"), "98 leaves THIS :app");
        expect (findMenuItem (menu, 99, text, icon, ticked) && ! ticked, "the remote state");

        // The page holds a pointer to this same tree, so changing the attribute is enough and no
        // new hand-over is needed. At 5.5.4 the remote section no longer takes the items over, and
        // they go back above the heading.
        tree->getChildByName ("Status")->getChildElement (0)->setAttribute ("SoftwareVersion", "5.5.4");
        texts = menuTexts (page.buildSettingsMenu());
        expect (texts.contains ("Show Release Notes") && texts.indexOf ("Exclusive Solo") < texts.indexOf ("Connected :app"),
                texts.joinIntoString ("|"));
        page.setStatusXml (nullptr);

        // Another application's trees without its "AppSettings" entry or without "Settings": the
        // menu builds, the remote items read their defaults (Exclusive Solo off).
        for (auto* xml : { "<VORNA:gorvel><Status><E Name=\"VORNAgorvel\" SoftwareVersion=\"5.5.5\"/></Status><Settings/></VORNA:gorvel>",
                           "<VORNA:gorvel><Status><E Name=\"VORNAgorvel\" SoftwareVersion=\"5.5.5\"/>"
                           "<Entry Name=\"AppSettings\"/></Status></VORNA:gorvel>",
                           "<VORNA:gorvel><Status><Entry Name=\"AppSettings\"><Settings><VALUE/><VALUE name=\"\"/>"
                           "</Settings></Entry></Status></VORNA:gorvel>",
                           "<VORNA:gorvel/>" })
        {
            auto bare = juce::parseXML (xml);
            page.setStatusXml (bare.get());
            menu = page.buildSettingsMenu();
            // This application's own setting is still on at this point, so a missing tick shows
            // that the menu took the remote default and did not fall back to the local value.
            expect (findMenuItem (menu, 99, text, icon, ticked) && ! ticked, xml);
            expect (menuTexts (menu).size() > 3, xml);
            // The tree lives for one round only, so the page lets go of it before the closing
            // brace destroys it.
            page.setStatusXml (nullptr);
        }

        beginTest ("separators never lead or repeat; 17 items give two columns, 16 one; mode 45 has two submenus");
        connection.setDeviceType (3000);
        for (int type : { 3000, 200, 6000, 2000, 0 })
        {
            connection.setDeviceType (type);
            texts = menuTexts (page.buildSettingsMenu());
            expect (texts[0] != "---", juce::String (type));
            // The texts include submenu items, so two separators that meet in the flattened list
            // are found at any depth.
            for (int k = 1; k < texts.size(); ++k)
                expect (! (texts[k] == "---" && texts[k - 1] == "---"), juce::String (type) + " at " + juce::String (k));
        }

        juce::PopupMenu sixteen, seventeen;
        for (int k = 1; k <= 16; ++k)
        {
            StatusScreen::addEditItem (sixteen, k, "item");
            StatusScreen::addEditItem (seventeen, k, "item");
            // Separators must not count towards the columns. This menu has 32 entries, of which 16
            // are items, and still has to stay in one column.
            sixteen.addSeparator();
        }
        StatusScreen::addEditItem (seventeen, 17, "item");
        expectEquals (page.getSettingsMenuMinimumColumns (sixteen), 1);
        expectEquals (page.getSettingsMenuMinimumColumns (seventeen), 2);

        connection.setTechnicianMode (45);
        // Only the top level is listed here: the two submenu entries with one more entry between
        // them. The check on the column count below uses this same short top level.
        texts = menuTexts (page.buildSettingsMenu(), false);
        expect (texts.size() == 3 && texts[0] == "Advanced" && texts[2] == "Maintenance", texts.joinIntoString ("|"));
        expectEquals (page.getSettingsMenuMinimumColumns (page.buildSettingsMenu()), 1);

        beginTest ("Alt offers the updates no unit reports: from Web and via APP (Web not with a fixed IP), to match a surface's unit");
        struct HelpFlagOff
        {
            // The help flag is static, so it would carry over into the methods that run
            // afterwards. The destructor clears it on every way out of this method.
            ~HelpFlagOff() { OscGUIElement::setHelpFlag (false); }
        } helpOff;
        // Builds a new menu on each call and looks for the three update ids in a fixed order. The
        // result can therefore be compared directly with the arrays in the table, which list their
        // ids in the same order.
        const auto updateIds = [this, &page]
        {
            juce::Array<int> ids;
            juce::String t, i;
            bool tick = false;
            const auto menu = page.buildSettingsMenu();
            for (int id : { 52, 55, 56 })
                if (findMenuItem (menu, id, t, i, tick))
                    ids.add (id);
            return ids;
        };
        // Unlike makeAppTree this also fills the unit's own "Settings". The two places must not be
        // mixed up: the type and version to be matched belong to the application's settings, the
        // fixed IP to the unit's.
        const auto treeWith = [] (const juce::String& appSettings, const juce::String& unitSettings)
        {
            return juce::parseXML ("<VORNA:gorvel><Status><E Name=\"VORNAgorvel\" SoftwareVersion=\"5.5.5\"/>"
                                   "<Entry Name=\"AppSettings\"><Settings>" + appSettings
                                   + "</Settings></Entry></Status><Settings>" + unitSettings + "</Settings></VORNA:gorvel>");
        };
        const juce::String matchable = "<VALUE name=\"TypeID\" val=\"3000\"/><VALUE name=\"GorvelVersion\" val=\"5.5.5\"/>";
        const juce::String fixedIp = "<VALUE name=\"FixedIP\" val=\"10.1.2.3\"/>";
        struct Case
        {
            int type;
            const char* appSettings;
            bool fixed;
            juce::Array<int> withoutAlt, withAlt;
        };
        // Comparing rows shows what each condition does. A fixed IP takes 55 away and leaves 56.
        // Type 1000 gets nothing even with Alt. A type 6000 surface gets 52 only when its settings
        // name a unit type and version to match.
        const Case cases[] = {
            { 3000, "", false, {}, { 55, 56 } },
            { 3000, "", true, {}, { 56 } },
            { 1000, "", false, {}, {} },
            { 6000, "match", false, {}, { 52, 55, 56 } },
            { 6000, "", false, {}, { 55, 56 } },
        };
        connection.setTechnicianMode (40);
        for (const auto& c : cases)
        {
            connection.setDeviceType (c.type);
            auto unitTree = treeWith (juce::String (c.appSettings) == "match" ? matchable : juce::String(),
                                      c.fixed ? fixedIp : juce::String());
            page.setStatusXml (unitTree.get());
            const auto name = juce::String (c.type) + " " + c.appSettings + (c.fixed ? " fixed" : "");
            // The round before left the flag on, so it is switched off before the case without Alt
            // is read.
            OscGUIElement::setHelpFlag (false);
            expect (updateIds() == c.withoutAlt, name);
            OscGUIElement::setHelpFlag (true);
            expect (updateIds() == c.withAlt, name + " with Alt");
            page.setStatusXml (nullptr);
        }
    }

    //==============================================================================
    void testUpdateEntries()
    {
        beginTest ("update entries: no package ends with the missing file; a running update is refused; -1 without an object");
        DialogWindow w (9740);
        auto* page = w.main.getUserMenu().getStatusScreen();
        // -1 says that no update object exists yet, which is different from 0, an update that has
        // just begun.
        expectEquals (page->getUpdateProgress(), -1.0f);
        // Without the package the update has to fail before it sends anything, and the outcome no
        // longer depends on a file left over from earlier use.
        getFirmwareUpdateZipFile().deleteFile();

        w.connect (40, 3000, 9110);
        page->startJqzUpload (false);
        expect (page->getUpdateTask() != nullptr);
        expect (waitUntil ([&] { return w.lastText().startsWith ("Update failed."); }), w.lastText());
        expectEquals (w.lastText(), juce::String ("Update failed. Update file is missing. "));
        // The message is written while the update thread is still finishing, so the end of the
        // thread is waited for separately. The progress of 101, which marks an update that is
        // over, is read only after that.
        expect (waitUntil ([&] { return ! page->getUpdateTask()->isThreadRunning(); }));
        expectEquals (page->getUpdateProgress(), 101.0f);

        // An update object at 0 % has just been started: a second start is refused.
        page->getUpdateTask()->setProgressPercent (0.0, true);
        page->startJqzUpload (false);
        expectEquals (w.lastText(), juce::String ("Update is already running."));
        // The thread is idle here, so the refusal can only have come from the progress value. It
        // also shows that the refused call did not start the thread again.
        expect (! page->getUpdateTask()->isThreadRunning());

        beginTest ("the update button: a generation-2 unit runs 56, generation 1 opens its page, a surface's unit 52");
        struct Case
        {
            int type;
            bool unitUpdate, remoteUpdate, runsCommand, opensPage;
        };
        // The first four rows offer an update, the last two offer none and must do nothing. The
        // two kinds of offer come from different places in the tree: an "Updates" element for the
        // unit, and a value in the application settings for a surface's remote unit.
        const Case cases[] = {
            { 3000, true, false, true, false }, { 200, true, false, true, false },   { 1000, true, false, false, true },
            { 6000, false, true, true, false }, { 3000, false, false, false, false }, { 1000, false, false, false, false },
        };
        for (const auto& c : cases)
        {
            const auto name = juce::String (c.type) + (c.unitUpdate ? " unit update" : "") + (c.remoteUpdate ? " remote update" : "");
            w.connect (40, c.type, 9110);
            auto tree = juce::parseXML (juce::String ("<VORNA:gorvel><Status><E Name=\"VORNAgorvel\" SoftwareVersion=\"5.5.5\"/>")
                                        + (c.unitUpdate ? "<E Name=\"Updates\" UpdateAvailable=\"1\" AvailableJQZ=\"5.6.0\"/>" : "")
                                        + "<Entry Name=\"AppSettings\"><Settings><VALUE name=\"UpdateAvailable\" val=\""
                                        + (c.remoteUpdate ? "1" : "0") + "\"/></Settings></Entry></Status><Settings/></VORNA:gorvel>");
            // Handed over until the page holds it: the window's threads read it under its lock.
            expect (waitUntil ([&] { page->setStatusXml (tree.get()); return page->getStatusXml() == tree.get(); }), name);
            // Cleared so that a hold-off found after the click can only come from a command run in
            // this round.
            page->setMenuHoldOff (juce::RelativeTime());
            w.opened.clear();
            page->startJqzUpdate();
            // The command is recognised by its side effect: the handler sets a hold-off of about
            // two seconds. More than 1000 ms remaining means it ran, and opening a web page must
            // not set one.
            expect ((page->getMenuHoldOffTime() > juce::Time::currentTimeMillis() + 1000) == c.runsCommand, name);
            expect (w.opened.size() == (c.opensPage ? 1 : 0) && (! c.opensPage || w.opened[0].endsWith ("update/jqz/1st-gen")),
                    name + ": " + w.opened.joinIntoString (" "));
            expect (waitUntil ([&] { page->setStatusXml (nullptr); return page->getStatusXml() == nullptr; }), name);
        }
    }

    //==============================================================================
    void testLogButtons()
    {
        beginTest ("the page's buttons: labels by firmware, type 100 copies the report, a lone computer collects nothing");
        DialogWindow w (9750);
        auto* page = w.main.getUserMenu().getStatusScreen();
        // Nothing is connected yet, so these are the labels for a page without a unit. The labels
        // are refreshed only by this call, which is why it is repeated after the version is set.
        page->updateFromState (true);
        expectEquals (page->getCollectLogsButton().getButtonText(), juce::String ("Copy Log to Email"));
        expectEquals (page->getCopyLogButton().getButtonText(), juce::String ("Copy Log to USB"));
        // The ordinary JUCE tooltip stays empty. The text is kept in the component's "Tooltip"
        // property, which the next line reads.
        expectEquals (page->getSetButton().getTooltip(), juce::String());
        expect (page->getSetButton().getProperties()["Tooltip"].toString().contains ("CTRL+CMD+SHIFT+ALT/OPTION"));

        w.connect (40, 3000, 9110);
        w.connection().setUnitVersion (5, 3, 7);
        page->updateFromState (true);
        expectEquals (page->getCollectLogsButton().getButtonText(), juce::String ("Collect Logs"));

        page->handleButtonClick (&page->getCollectLogsButton());
        // The unit is connected, but no other user has been announced, so there is no log to
        // fetch. The click must not leave the page in its collecting state.
        expect (! page->isCollectingLogs(), "no remote unit: nothing starts");

        w.connect (40, 100, 9110);
        // The report that goes to the clipboard is built from the status tree, so one has to be
        // set before the click.
        auto tree = makeAppTree ({});
        page->setStatusXml (tree.get());
        page->handleButtonClick (&page->getCollectLogsButton());
        expectEquals (w.lastText(), juce::String ("LogFile received."));
        expect (w.clipboard.isNotEmpty());
        page->setStatusXml (nullptr);
    }

    //==============================================================================
    void testLogCollection()
    {
        beginTest ("Collect Logs: requests, one job per unit, waiting, saved as one archive with relative names");
        ScopedBroadcastAddress broadcast ("127.255.255.255");
        LogStub unitA ("127.0.0.2", "gen2"), unitB ("127.0.0.3", "gen2"), unitC ("127.0.0.4", "gen1");
        expect (unitA.started && unitB.started && unitC.started, "the HTTP stubs listen");
        PythonListeners listeners ({ "9110" }, 1);
        expect (listeners.isReady());

        DialogWindow w (9770);
        auto* page = w.main.getUserMenu().getStatusScreen();
        w.connect (40, 3000, 9110);
        w.connection().setUnitVersion (5, 6, 12);
        // Two mixes of one unit: one job. Unit B runs 5.6.10 (".tar.gz"), unit C is first-generation.
        for (auto a : { makeAnnouncement ("Mix 1", "UnitA", "S1", "127.0.0.2", 1, 3000, "5.6.12"),
                        makeAnnouncement ("Mix 2", "UnitA", "S1", "127.0.0.2", 2, 3000, "5.6.12"),
                        makeAnnouncement ("Mix 1", "Unit:B", "S2", "127.0.0.3", 1, 3000, "5.6.10"),
                        makeAnnouncement ("Mix 1", "UnitC", "UnitC", "127.0.0.4", 1, 1000, "5.6.12") })
            w.connection().updateKnownUser (a);

        const auto secret = juce::String ("Secr3t-Word-61");
        // The password has to be known to the connection before the line containing it is logged.
        // The collected log is later searched for that exact word.
        w.connection().setPassword (secret);
        ScopedTempFolder temp;
        TimedFileLogger fileLogger (temp.get().getChildFile ("VORNAapp.log"), "welcome");
        // The logger is a local object and JUCE keeps only a plain pointer to it, so another
        // logger has to be set before this method ends.
        juce::Logger::setCurrentLogger (&fileLogger);
        VornaLog::write ("CRITICAL: the user typed " + secret);

        page->handleButtonClick (&page->getCollectLogsButton());
        expect (page->isCollectingLogs(), "the collection runs");
        // Four announcements but three jobs: the two mixes of UnitA share name, serial and address
        // and are fetched once.
        expectEquals (page->getNumLogJobs(), 3);
        // The downloads may already be running, partly done or finished when the label is read, so
        // any text of these stages is accepted. The stable label is checked after all jobs have
        // ended.
        const auto waiting = page->getCollectLogsButton().getButtonText();
        expect (waiting == "Waiting for 3 Logs" || waiting.startsWith ("Waiting for") || waiting == "Save Logs as ZIP", waiting);
        expectEquals (page->getCopyLogButton().getButtonText(), juce::String ("Cancel"));
        expect (waitUntil ([&] { return page->getNumLogJobsRunning() == 0; }), "every download ends");
        // The end of the jobs does not change the label by itself here, so the page is updated
        // before the label is read.
        page->updateFromState (true);
        expectEquals (page->getCollectLogsButton().getButtonText(), juce::String ("Save Logs as ZIP"));
        expect (page->getCollectLogsButton().isEnabled());

        page->getReportText().moveCaretToEnd();
        // The report field doubles as the place for the user's description. Text typed below the
        // instructions must end up in "UserDescription.log".
        page->getReportText().insertTextAtCaret ("The fader jumps.");
        // A window resize meanwhile keeps what the user typed, and the instructions above it.
        page->setSize (page->getWidth() - 10, page->getHeight());
        expect (page->getReportText().getText().contains ("The fader jumps.")
                    && page->getReportText().getText().startsWith ("Collecting logs..."),
                page->getReportText().getText());
        const auto archive = temp.get().getChildFile ("VORNA_all_LOGs.zip");
        // An older file with the same name already exists. It is not a valid zip, so the listing
        // below succeeds only if it was replaced and not added to.
        archive.replaceWithText ("an older archive");
        // Only the expected question gets an answer. Any other chooser gets an empty list, which
        // is what a cancelled dialog returns, so a changed title makes the save fail visibly.
        FileChoosers::setAnswerForTesting ([archive] (const FileChoosers::Request& request)
        {
            return request.title == "Where do you want to save the LOGs?" ? juce::Array<juce::File> { archive }
                                                                          : juce::Array<juce::File>();
        });
        juce::Array<juce::File> shown;
        setShellOpenerForTesting ([&shown] (const juce::File& f) { shown.add (f); return true; });
        // The same button that started the collection now saves it, because all jobs have ended.
        page->handleButtonClick (&page->getCollectLogsButton());
        // The logger is switched back only after the save, which still needs the file written by
        // fileLogger, and before fileLogger goes out of scope.
        juce::Logger::setCurrentLogger (&TestLogHub::getInstance());
        FileChoosers::setAnswerForTesting ({});
        setShellOpenerForTesting ({});

        expect (! page->isCollectingLogs(), "the page shows the report again");
        expect (shown.size() == 1 && shown[0] == archive, "the archive is shown in the file browser");
        juce::String listing;
        // Python's zipfile module reads the archive independently of JUCE, so an error shared by
        // JUCE's writer and reader would not go unnoticed.
        expect (runTestCommand ({ "/usr/bin/python3", "-m", "zipfile", "-l", archive.getFullPathName() }, &listing), listing);
        // The names show the rules for the parts. The colon of "Unit:B" is dropped. UnitC's serial
        // equals its name and is not repeated. The 5.6.12 unit delivers a .zip, the 5.6.10 unit
        // and the first-generation one a .tar.gz.
        for (auto* name : { "UnitA-S1-127.0.0.2.zip", "UnitB-S2-127.0.0.3.tar.gz", "UnitC-127.0.0.4.tar.gz", "VORNAapp.log",
                            "UserDescription.log" })
            expect (listing.contains (name), juce::String (name) + " in " + listing);
        expect (! listing.contains ("/VORNA") && ! listing.contains (temp.get().getFullPathName()), listing);

        juce::ZipFile zip (archive);
        // Returns an empty string for a missing entry: the index is then -1, for which getEntry
        // gives null. The checks below then fail on their text and no null stream is read.
        const auto read = [&zip] (const char* name)
        {
            std::unique_ptr<juce::InputStream> in (zip.getEntry (zip.getIndexOfFileName (name)) != nullptr
                                                       ? zip.createStreamForEntry (zip.getIndexOfFileName (name))
                                                       : nullptr);
            return in != nullptr ? in->readEntireStreamAsString() : juce::String();
        };
        const auto appLog = read ("VORNAapp.log");
        expect (appLog.startsWith ("App Time: "), appLog.substring (0, 40));
        expect (appLog.contains ("---- START ZJ-LOG: --- ") && appLog.contains ("the user typed"), "the log is in it");
        // The check before this one finds the sentence that contained the password, so the line
        // itself was collected. Only the word must be gone from it.
        expect (! appLog.contains (secret), "no password in the collected log");
        expect (read ("UserDescription.log").contains ("The fader jumps."));
        expect (read ("UserDescription.log").contains ("\r\n"), "CR LF line ends");

        w.connection().sendToBroadcastAddresses (9110, makeEndMarker());
        const auto received = listeners.finish();
        // One status request for each of the three units, not for each announcement, which would
        // give four.
        expectEquals (PythonListeners::withPath (received, "/Vg/co/UpdateHardwareStatusLog").size(), 3);
        expect (PythonListeners::withPath (received, "/Vg/co/requestLogFile").size() >= 1, "the broadcast request");
        // The password is cleared so that the windows created further down do not work with it.
        w.connection().setPassword ({});

        // The stubs send one byte a second without end: that the jobs are gone shows the cancel
        // stopped them (its own bound is 10 s; how long it took depends on the machine).
        beginTest ("Cancel stops two endless downloads and shows the report again");
        {
            LogStub slowA ("127.0.0.5", "slow"), slowB ("127.0.0.6", "slow"), slowC ("127.0.0.7", "slow");
            expect (slowA.started && slowB.started && slowC.started);
            DialogWindow v (9780);
            auto* p = v.main.getUserMenu().getStatusScreen();
            v.connect (40, 3000, 9110);
            v.connection().setUnitVersion (5, 6, 12);
            for (auto a : { makeAnnouncement ("Mix 1", "SlowA", "S5", "127.0.0.5", 1, 3000, "5.6.12"),
                            makeAnnouncement ("Mix 1", "SlowB", "S6", "127.0.0.6", 1, 3000, "5.6.12"),
                            makeAnnouncement ("Mix 1", "SlowC", "S7", "127.0.0.7", 1, 3000, "5.6.12") })
                v.connection().updateKnownUser (a);
            p->handleButtonClick (&p->getCollectLogsButton());
            expectEquals (p->getNumLogJobsRunning(), 3);
            // Exactly three files are expected, so the wait also requires that nothing from the
            // collection before is left in the folder. It makes sure the cancel meets downloads
            // that are really under way.
            expect (waitUntil ([&] { return getCollectedLogsFolder().findChildFiles (juce::File::findFiles, false).size() == 3; }),
                    "the downloads have begun");

            // While they run, the report is only their number and the log button waits.
            auto unitTree = juce::parseXML ("<U><Status><E Name=\"VORNAgorvel\" SoftwareVersion=\"5.6.12\"/></Status><Settings/></U>");
            p->setStatusXml (unitTree.get());
            // The tree is complete enough for a normal report, yet the text consists of this one
            // line. The running downloads take precedence over the content.
            expectEquals (p->buildStatusReport (unitTree.get(), false), juce::String ("3 Log Downloads still running.\n"));
            p->updateFromState (true);
            expectEquals (p->getCollectLogsButton().getButtonText(), juce::String ("Waiting for 3 Logs"));
            expect (! p->getCollectLogsButton().isEnabled());
            expect (p->getCollectLogsButton().findColour (juce::TextButton::buttonColourId) == getWarningColour());
            expectEquals (p->getCopyLogButton().getButtonText(), juce::String ("Cancel"));
            p->setStatusXml (nullptr);
            // During a collection the copy button carries the label "Cancel", so this click
            // cancels. The job count must already be 0 when the call returns.
            p->handleButtonClick (&p->getCopyLogButton());
            expect (! p->isCollectingLogs());
            expectEquals (p->getNumLogJobs(), 0);
        }

        // A unit that answers 404 to everything: its job gives up after its retries, the
        // collection becomes ready to save and the archive holds what the other unit sent.
        beginTest ("a unit answering 404 ends its job; the archive holds what arrived");
        {
            LogStub good ("127.0.0.8", "gen2"), missing ("127.0.0.9", "missing");
            expect (good.started && missing.started);
            DialogWindow v (9790);
            auto* p = v.main.getUserMenu().getStatusScreen();
            v.connect (40, 3000, 9110);
            v.connection().setUnitVersion (5, 6, 12);
            for (auto a : { makeAnnouncement ("Mix 1", "Good", "S8", "127.0.0.8", 1, 3000, "5.6.12"),
                            makeAnnouncement ("Mix 1", "Gone", "S9", "127.0.0.9", 1, 3000, "5.6.12") })
                v.connection().updateKnownUser (a);
            p->handleButtonClick (&p->getCollectLogsButton());
            // The unit that will answer 404 gets its job too. That it has no log is found out only
            // while the job runs.
            expectEquals (p->getNumLogJobs(), 2);
            expect (waitUntil ([&] { return p->getNumLogJobsRunning() == 0; }), "both downloads end");
            p->updateFromState (true);
            expectEquals (p->getCollectLogsButton().getButtonText(), juce::String ("Save Logs as ZIP"));
            expect (p->getCollectLogsButton().isEnabled());

            ScopedTempFolder temp;
            const auto archive = temp.get().getChildFile ("VORNA_all_LOGs.zip");
            FileChoosers::setAnswerForTesting ([archive] (const FileChoosers::Request&) { return juce::Array<juce::File> { archive }; });
            setShellOpenerForTesting ([] (const juce::File&) { return true; });
            p->handleButtonClick (&p->getCollectLogsButton());
            FileChoosers::setAnswerForTesting ({});
            setShellOpenerForTesting ({});
            expect (! p->isCollectingLogs(), "the collection ends");
            juce::ZipFile zip (archive);
            // Only the presence of the answering unit's file is checked. A unit without a log must
            // not prevent the others from being saved.
            expect (zip.getIndexOfFileName ("Good-S8-127.0.0.8.zip") >= 0, "the answering unit's log is in the archive");
        }
    }

    //==============================================================================
    void testDeleteSettings()
    {
        beginTest ("Delete :app settings: an export inside the settings folder or a failed copy deletes nothing");
        DialogWindow w (9760);
        auto* page = w.main.getUserMenu().getStatusScreen();
        const auto appData = getAppDataFolder();
        const auto marker = appData.getChildFile ("keep-me.txt");
        // This file stands for the user's settings: it must survive both refused exports and be
        // gone after the successful one. Its content is compared again inside the export.
        marker.replaceWithText ("settings");
        getAppSettings()->setValue ("BetaFeatures", true);

        juce::File answer;
        // The answer is captured by reference, so assigning a new path below changes the reply
        // without installing the hook again. An empty file counts as a cancelled dialog.
        FileChoosers::setAnswerForTesting ([&answer] (const FileChoosers::Request& request)
        {
            juce::Array<juce::File> files;
            if (request.title == "Save everything to ..." && answer != juce::File())
                files.add (answer);
            return files;
        });

        // An export placed inside the settings folder would be deleted together with it, so this
        // target has to be refused before anything is removed.
        answer = appData.getChildFile ("inside.export");
        StatusScreen::handleSettingsMenuCommand (5, page);
        expect (marker.existsAsFile(), "nothing deleted for an export inside the settings folder");
        expectEquals (w.last().level, 3);

        ScopedTempFolder temp;
        const auto blocker = temp.get().getChildFile ("not-a-folder");
        // A regular file stands where the target path needs a folder, so the export cannot be
        // created on any system or with any user rights. That makes the failed copy reproducible.
        blocker.replaceWithText ("x");
        answer = blocker.getChildFile ("below-a-file.export");
        StatusScreen::handleSettingsMenuCommand (5, page);
        expect (marker.existsAsFile(), "nothing deleted after a failed export");
        expectEquals (w.last().level, 3);
        expect (w.lastText().contains ("NOT deleted"), w.lastText());

        answer = temp.get().getChildFile ("VORNAapp.export");
        StatusScreen::handleSettingsMenuCommand (5, page);
        // The settings arrive in a "VORNAWORKS" folder below the chosen name, so the chosen path
        // itself becomes a folder.
        expect (answer.getChildFile ("VORNAWORKS").getChildFile ("keep-me.txt").loadFileAsString() == "settings",
                "the export holds the settings");
        expect (! marker.existsAsFile(), "the settings are gone after a checked export");
        expectEquals (w.lastText(), juce::String ("All :app settings have been deleted. Restart :app NOW!"));
        FileChoosers::setAnswerForTesting ({});
        // A logger that writes into the settings folder cannot stay in use while that folder is
        // deleted, so there may be none set at this point. The tests' own logger is then put back.
        if (juce::Logger::getCurrentLogger() == nullptr)
            juce::Logger::setCurrentLogger (&TestLogHub::getInstance());
    }
};

// The juce::UnitTest constructor adds the object to JUCE's static list of tests, so defining this
// instance is all a test runner needs to find the class.
static StatusScreenTests statusScreenTests;
