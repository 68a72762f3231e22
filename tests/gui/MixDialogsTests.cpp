// The INFO page's field checks and its mix, headphone and password dialogs: what the page
// fills in while the user types and chooses (final name, overlay preview, MAC address from
// "serials.csv", the typed YES), the contrast, panning-law and headphone dialogs with their
// results, the volume warnings, and the password dialog, whose field never holds the stored
// password, against a scripted processor at 127.0.0.2:9110 and a cascaded device at 127.0.0.3.

#include "SnapshotSupport.h"
#include "StatusDialogTestSupport.h"
#include "gui/status/StatusDialogResult.h"
#include "hardware/FactoryFiles.h"
#include "messaging/AppSettings.h"
#include "messaging/HeadphoneSensitivity.h"
#include "messaging/MacVendorPrefixTestSupport.h"
#include "messaging/SettingsTestSupport.h"
#include "messaging/UserChannelMessages.h"
#include "model/RscUser.h"

namespace MixDialogsTestsDetail
{
    namespace R = StatusDialogResult;

    // A dialog with the named fields and choices, the page listening to them, as the
    // settings-menu commands build theirs.
    std::unique_ptr<VornaAlertWindow> makeFieldDialog (StatusScreen& page, const juce::StringArray& fields,
                                                       const juce::StringArray& choices = {},
                                                       const juce::StringArray& choiceItems = {})
    {
        // The page recognises a field by its name, so a dialog with the right names gets the same
        // checks as one opened from a menu. The page is added as a listener by reference and has
        // to outlive the dialog.
        auto dialog = std::make_unique<VornaAlertWindow> ("FIELDS");
        for (auto& name : choices)
            dialog->addComboBox (name, choiceItems);
        for (auto& name : fields)
            dialog->addTextEditor (name, {});
        for (auto& name : fields)
            dialog->getTextEditor (name)->addListener (&page);
        for (auto& name : choices)
            dialog->getComboBoxComponent (name)->addListener (&page);
        dialog->addButton ("Cancel", R::Cancel);
        return dialog;
    }

    // The options of the unit's panning laws: some texts hold blanks.
    const char* const panningEntries = "<Reporter Name=\"StereoTypes\"><Options><VALUE name=\"STEREO\" val=\"VORNA1\"/>"
                                       "<VALUE name=\"STEREOK2\" val=\"VORNA2\"/><VALUE name=\"LCR\" val=\"Left Centre Right\"/>"
                                       "</Options></Reporter>"
                                       "<Reporter Name=\"BinauralTypes\"><Options><VALUE name=\"HRTF1\" val=\"Room A\"/>"
                                       "<VALUE name=\"HRTF2\" val=\"Large Hall 2\"/></Options></Reporter>";

    // Joins at most count arguments with commas and stops at the end of the list, so a short
    // message gives a short text and no failure.
    juce::String firstArguments (const juce::var& m, int count)
    {
        juce::StringArray args;
        for (int i = 0; i < juce::jmin (count, m["args"].size()); ++i)
            args.add (m["args"][i].toString());
        return args.joinIntoString (",");
    }
}

// Runs the page's dialogs in the ways a user can reach them: by typing and pressing buttons in a
// real window, or by handing a result code to dialogFinished with a connection that records what
// is sent. Each test builds its own window or page, so they don't depend on each other's order.
class MixDialogsTests : public juce::UnitTest
{
public:
    MixDialogsTests() : juce::UnitTest ("Mix and password dialogs", "gui") {}

    void runTest() override
    {
        testFieldChecks();
        testSafetyAnswers();
        testPanningLaws();
        testContrastAndSteps();
        testHeadphoneDialog();
        testHeadphoneResults();
        testPasswordDialog();
    }

    //==============================================================================
    void testFieldChecks()
    {
        using namespace MixDialogsTestsDetail;
        beginTest ("while typing: the final name with its cascade, the overlay preview in display lines, "
                   "the MAC address of an 8-character serial from serials.csv");
        const ScopedFreshAppSettings fresh;
        const ScopedMacVendorPrefix vendor;
        DialogWindow w (9770);
        StatusDialogPage s (w);

        s.page->showServiceDialog (makeFieldDialog (*s.page, { "SHOWSETDEVICENAME::Name", "SHOWSETDEVICENAME::FinalName" },
                                                    { "SHOWSETDEVICENAME::Cascade" }, { "NONE", "1", "2", "3" }));
        auto* cascade = s.dialog()->getComboBoxComponent ("SHOWSETDEVICENAME::Cascade");
        auto* finalName = s.dialog()->getTextEditor ("SHOWSETDEVICENAME::FinalName");
        struct NameCase { const char* name; int cascade; const char* finalName; };
        // The cascade number follows the name in brackets, and index 0, NONE, adds nothing. The
        // transmitter name loses underscores and brackets: FOH_L (x)(1) becomes FOHL x1. An empty
        // name still leaves the number.
        const NameCase names[] = {
            { "BAND", 3, "BAND(3) | Dante Transmitter Name: BAND3" },
            { "BAND", 0, "BAND | Dante Transmitter Name: BAND" },
            { "FOH_L (x)", 1, "FOH_L (x)(1) | Dante Transmitter Name: FOHL x1" },
            { "", 2, "(2) | Dante Transmitter Name: 2" },
        };
        for (auto& c : names)
        {
            // Set silently, so that the new final name must come from the typing and not from the
            // choice.
            cascade->setSelectedItemIndex (c.cascade, juce::dontSendNotification);
            // Clears the result of the previous case, which could otherwise satisfy the wait
            // before the page has reacted.
            finalName->setText ("-", false);
            // A different text in the field makes the typing a change even when two cases share a
            // name, as the first two do.
            s.dialog()->getTextEditor ("SHOWSETDEVICENAME::Name")->setText ("?", false);
            s.type ("SHOWSETDEVICENAME::Name", c.name);
            // The editor reports a change through the message loop, so the result may come after
            // the typing call has returned.
            expect (waitUntil ([&] { return finalName->getText() == c.finalName; }), finalName->getText());
        }
        // The choice alone changes it too.
        cascade->setSelectedItemIndex (1, juce::sendNotificationSync);
        // The name is still empty from the last case, which leaves the number alone. The choice
        // notifies synchronously, so no wait is needed.
        expectEquals (finalName->getText(), juce::String ("(1) | Dante Transmitter Name: 1"));
        expect (s.press (0));

        s.page->showServiceDialog (makeFieldDialog (*s.page, { "idWarningName", "idWarningMessage", "idMessagePreview" }));
        auto* preview = s.dialog()->getTextEditor ("idMessagePreview");
        struct PreviewCase { const char* name; juce::String message; const char* preview; };
        // Each bracket pair is one display line, and in these cases a line takes up to seven
        // characters. Monitor fills one, which pushes its colon to the next, and Line one two
        // breaks after Line on. An empty name still gives the colon.
        const PreviewCase previews[] = {
            // The display breaks its line at a double blank: the preview shows it as it shows.
            { "FOH", "Go", "[FOH:] [Go]" },
            { "", "Stop", "[:] [Stop]" },
            { "Monitor", "Check", "[Monitor] [:] [Check]" },
            { "A", "Line one two", "[A:] [Line on] [e two]" },
        };
        for (auto& c : previews)
        {
            preview->setText ("-", false);
            s.type ("idWarningName", c.name);
            s.type ("idWarningMessage", c.message);
            expect (waitUntil ([&] { return preview->getText() == c.preview; }), juce::String (c.name) + ": " + preview->getText());
        }
        // 10200 characters with a control character in every group of three. Just the start of the
        // preview is compared, as the point is that a text of this size gets through.
        s.type ("idWarningMessage", juce::String::repeatedString ("x\x01 ", 3400));
        expect (waitUntil ([&] { return preview->getText().startsWith ("[A:] [x"); }), "a long text is previewed, no crash");
        expect (s.press (0));

        const auto list = getSerialsCsvFile();
        list.getParentDirectory().createDirectory();
        // The list holds the last three bytes of the address without separators. The page puts the
        // vendor's three bytes in front and writes all six with dashes.
        expect (list.replaceWithText ("Serial,MAC\nZJ000008,0A0B08\n"));
        s.page->showServiceDialog (makeFieldDialog (*s.page, { "Serial:", "MAC:" }));
        auto* mac = s.dialog()->getTextEditor ("MAC:");
        // Seven, nine and no characters: a serial that isn't exactly eight long must leave the MAC
        // field alone, even where it begins like the listed one.
        for (auto* serial : { "ZJ00000", "ZJ0000089", "" })
        {
            mac->setText ("untouched", false);
            s.type ("Serial:", serial);
            // That nothing happens can't be waited for, so the loop runs for 30 ms to give a wrong
            // change time to show.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
            expectEquals (mac->getText(), juce::String ("untouched"), serial);
        }
        s.type ("Serial:", "ZJ000008");
        expect (waitUntil ([&] { return mac->getText() == "02-56-4E-0A-0B-08"; }), mac->getText());
        expect (s.press (0));
        // Removes the list, so that a later lookup can't find this test's serial.
        list.deleteFile();
    }

    void testSafetyAnswers()
    {
        using namespace MixDialogsTestsDetail;
        beginTest ("the typed YES: Yes, ZES and ' y e s ' enable the safety buttons, yes! and ja do not");
        DialogWindow w (9770);
        StatusDialogPage s (w);

        auto dialog = makeFieldDialog (*s.page, { StatusScreen::safetyCheckField });
        dialog->addButton ("SET", 12);
        dialog->addButton ("SET ALL", 13);
        // The buttons belong to the dialog. Moving the unique_ptr below hands the dialog on
        // without moving the object, so these pointers stay valid until the dialog closes.
        auto* set = findDialogButton (*dialog, "SET");
        auto* all = findDialogButton (*dialog, "SET ALL");
        s.page->showServiceDialog (std::move (dialog));
        s.page->safetyButtons.add (set);
        s.page->safetyButtons.add (all);
        // This call works on the two buttons just listed. It starts them disabled, so the first
        // answer has something to enable.
        s.page->setSafetyButtonsEnabled (false);

        // Case, blanks and a line break don't count, but any other character does. ZES is YES on a
        // keyboard with Y and Z exchanged. The answers alternate between accepted and refused, so
        // each one has to change the buttons and none can pass on the state the previous one left.
        const std::pair<juce::String, bool> answers[] = { { "Yes", true }, { "yes!", false }, { "ZES", true }, { "ja", false },
                                                          { " y e s ", true }, { "", false }, { "YES\n", true },
                                                          { juce::String::repeatedString ("yes", 3000), false } };
        for (auto& [typed, enables] : answers)
        {
            s.type (StatusScreen::safetyCheckField, typed);
            expect (waitUntil ([&] { return set->isEnabled() == enables && all->isEnabled() == enables; }), typed.substring (0, 20));
            expect (findDialogButton (*s.dialog(), "Cancel")->isEnabled(), "Cancel stays");
        }

        // A SafePointer turns null when its component is deleted, which tells whether the button
        // really went with the dialog.
        juce::Component::SafePointer<juce::Button> old (set);
        s.type (StatusScreen::safetyCheckField, "yes");
        expect (waitUntil ([&] { return set->isEnabled(); }));
        expect (s.press (0));
        // Called with the dialog gone: the page must not reach for the deleted buttons it had
        // listed.
        s.page->setSafetyButtonsEnabled (false);
        expect (old == nullptr, "the old dialog's buttons went with it");
    }

    //==============================================================================
    void testPanningLaws()
    {
        using namespace MixDialogsTestsDetail;
        beginTest ("panning laws: the mix's law preselected; any option, also one with blanks, goes out for the mix");
        ScopedConnectionSettings settings;
        RecordingConnection connection;
        connection.setTechnicianMode (40);
        connection.connectToDevice (juce::IPAddress (peer), 9110, 1, {});
        connection.setDeviceType (3000);
        RscUser mix ("Mix 1");
        // The mix stores the option's name, STEREOK2, while the dialog shows its text, VORNA2. The
        // preselection therefore has to translate one into the other.
        mix.setStereoType ("STEREOK2");
        StatusScreen page (&mix, &connection);
        auto tree = makeUnitTree ({}, panningEntries);
        page.setStatusXml (tree.get());

        // Opens the dialog, chooses a text, finishes with the SET code and returns the arguments
        // of what went out, with commas inside a message and blanks between messages. An empty
        // text keeps the preselected choice.
        const auto sentAfter = [&] (bool binaural, const juce::String& chosen)
        {
            if (binaural)
                page.showBinauralPanningLawDialog();
            else
                page.showStereoPanningLawDialog();
            auto* d = page.getServiceDialog();
            if (d == nullptr)
                return juce::String ("no dialog");
            auto* box = d->getComboBoxComponent (binaural ? "Binaural Type" : "Stereo Type");
            if (chosen.isNotEmpty())
                box->setText (chosen, juce::dontSendNotification);
            // Cleared after the dialog has opened, so that just the messages caused by its result
            // are counted.
            connection.clearSent();
            StatusScreen::dialogFinished (binaural ? R::BinauralPanningLawSet : R::StereoPanningLawSet, &page);
            // The address is taken from a message built for mix 1 by the same maker function. A
            // message for another mix has another address and would be missing from the result.
            const auto address = juce::String ((binaural ? makeHrtfMessage (1, "x") : makeStereoTypeMessage (1, "x")).addressPattern());
            juce::StringArray sent;
            for (auto& m : connection.withAddress (address))
            {
                juce::StringArray args;
                // OSC carries a boolean in the type tag without any data, so a true is written as
                // 1 here to be comparable with the other arguments.
                for (auto& a : m.message.getArguments())
                    args.add (a.type == 's' ? juce::String (a.text) : juce::String (a.type == 'T' ? 1 : (int) a.intValue));
                sent.add (args.joinIntoString (","));
            }
            return sent.joinIntoString (" ");
        };

        page.showStereoPanningLawDialog();
        auto* d = page.getServiceDialog();
        expect (d != nullptr && d->getName() == "SET STEREO PANNING LAW");
        if (d == nullptr)
            return;
        expectEquals (describeButtons (*d), juce::String ("Cancel=0|Online Help=36|SET=23*"));
        auto* box = d->getComboBoxComponent ("Stereo Type");
        // The list shows the option texts in the order of the unit's tree. The names, such as LCR,
        // appear first in what is sent.
        expectEquals (itemsOf (box).joinIntoString ("|"), juce::String ("VORNA1|VORNA2|Left Centre Right"));
        expectEquals (box->getText(), juce::String ("VORNA2"), "the mix's law");
        StatusScreen::dialogFinished (0, &page);

        // The whole text is compared: the law with blanks is found.
        // The mix's number is in the address; the law and "every user" follow.
        expectEquals (sentAfter (false, "Left Centre Right"), juce::String ("LCR,1"));
        expectEquals (sentAfter (false, "VORNA1"), juce::String ("STEREO,1"));
        // Left is the beginning of a real option, so a comparison by prefix or by first word would
        // wrongly send LCR.
        expectEquals (sentAfter (false, "Left"), juce::String(), "a text that is no option sends nothing");
        // The last argument is 0 here and 1 for the stereo laws: choosing a binaural law does not
        // go out for every user.
        expectEquals (sentAfter (true, "Large Hall 2"), juce::String ("HRTF2,0"));

        page.showBinauralPanningLawDialog();
        d = page.getServiceDialog();
        expect (d != nullptr && d->getName() == "SET BINAURAL PANNING LAW");
        expectEquals (describeButtons (*d), juce::String ("Cancel=0|SET=26*"));
        StatusScreen::dialogFinished (0, &page);

        // A unit without options: an empty choice, nothing sent, no crash.
        auto bare = makeUnitTree ({});
        page.setStatusXml (bare.get());
        // The empty result, and not the text for a missing dialog, shows that the dialog opens
        // even without options.
        expectEquals (sentAfter (false, {}), juce::String());
        // The page keeps a plain pointer to the tree. The trees were declared after the page and
        // are destroyed before it, so the pointer is cleared first.
        page.setStatusXml (nullptr);
    }

    //==============================================================================
    void testContrastAndSteps()
    {
        using namespace MixDialogsTestsDetail;
        beginTest ("display contrast: -20 and 20 go to the unit's port 9111, 21 and junk are refused everywhere");
        ScopedConnectionSettings settings;
        RecordingConnection connection;
        connection.setTechnicianMode (40);
        connection.connectToDevice (juce::IPAddress (peer), 9110, 1, {});
        connection.setDeviceType (6000);
        StatusScreen page (nullptr, &connection);
        // The unit's present contrast, -5, sits among its application settings, and the dialog
        // must open with it.
        auto tree = juce::parseXML ("<VORNA:gorvel><Status><Entry Name=\"AppSettings\"><Settings>"
                                    "<VALUE name=\"DisplayContrast\" val=\"-5\"/></Settings></Entry></Status><Settings/></VORNA:gorvel>");
        page.setStatusXml (tree.get());

        page.showDisplayContrastDialog();
        auto* d = page.getServiceDialog();
        expect (d != nullptr && d->getName() == "LOSTREPANE DISPLAY CONTRAST");
        if (d == nullptr)
            return;
        expectEquals (d->getTextEditor ("LOSTREPANE_DISP_CONTRAST_VALUE")->getText(), juce::String ("-5"));
        expectEquals (describeButtons (*d), juce::String ("Cancel=0|SET=29*"));
        StatusScreen::dialogFinished (0, &page);

        struct Case { juce::String typed; const char* sent; };
        // Both limits are allowed, and blanks around a number are ignored. 2147483648 is one more
        // than an int32 holds, and the 10000 digits go far beyond it: neither may wrap round to a
        // value that looks valid.
        const Case cases[] = { { "-20", "-20" }, { "20", "20" }, { " 7 ", "7" }, { "21", nullptr }, { "-21", nullptr },
                               { juce::String::repeatedString ("9", 10000), nullptr }, { "2147483648", nullptr } };
        for (auto& c : cases)
        {
            // A new capture for each case, so that the count of 1 below means one error for this
            // value and not the sum of several.
            LogCapture log;
            page.showDisplayContrastDialog();
            page.getServiceDialog()->getTextEditor ("LOSTREPANE_DISP_CONTRAST_VALUE")->setText (c.typed, false);
            connection.clearSent();
            StatusScreen::dialogFinished (R::DisplayContrastSet, &page);
            const auto sent = connection.withAddress ("/VORNAapp/control/SetProperty");
            const auto what = c.typed.substring (0, 20);
            if (c.sent == nullptr)
            {
                expect (sent.empty(), what);
                expectEquals (log.countContaining ("<ERROR>Display Contrast value must be between -20 and 20."), 1, what);
                continue;
            }
            // The connection itself is on port 9110, so the port of the message has to be checked
            // separately from its target.
            expect (sent.size() == 1 && sent[0].port == 9111 && sent[0].target == juce::IPAddress (peer), what);
            if (sent.size() == 1)
            {
                expectEquals (juce::String (sent[0].message.getArguments()[0].text), juce::String ("DisplayContrast"));
                const auto& value = sent[0].message.getArguments()[1];
                // The value is compared as text whichever way it was packed, as a string or as an
                // integer. For the typed text with blanks this also proves that they were removed.
                expectEquals (value.type == 's' ? juce::String (value.text) : juce::String ((int) value.intValue), juce::String (c.sent));
            }
        }

        beginTest ("mix bank and gain steps: SET and Revert as SetProperty to a control surface's port 9111");
        // Builds a dialog that has just the named choices, each with one item already selected,
        // finishes it with the given code and returns every property sent as name=value.
        const auto finishWith = [&] (int code, const juce::StringPairArray& choices)
        {
            auto dialog = std::make_unique<VornaAlertWindow> ("STEPS");
            for (auto& name : choices.getAllKeys())
            {
                dialog->addComboBox (name, { choices[name] });
                dialog->getComboBoxComponent (name)->setSelectedItemIndex (0, juce::dontSendNotification);
            }
            page.showServiceDialog (std::move (dialog));
            connection.clearSent();
            StatusScreen::dialogFinished (code, &page);
            juce::StringArray sent;
            for (auto& m : connection.withAddress ("/VORNAapp/control/SetProperty"))
                sent.add (juce::String (m.message.getArguments()[0].text) + "=" + juce::String (m.message.getArguments()[1].text));
            return sent.joinIntoString (" ");
        };
        juce::StringPairArray bank;
        bank.set ("StartPvrxMixBank:", "3");
        expectEquals (finishWith (R::StartMixBankSet, bank), juce::String ("PvrxStartMixBank=3"));
        // Revert ignores the 3 that is still chosen in the dialog and sends LAST in its place.
        expectEquals (finishWith (R::StartMixBankRevert, bank), juce::String ("PvrxStartMixBank=LAST"));
        juce::StringPairArray steps;
        steps.set ("ChannelGainStep:", "0.5");
        steps.set ("GroupGainStep:", "2");
        expectEquals (finishWith (R::GainStepsSet, steps), juce::String ("ChannelGainStepdB=0.5 GroupGainStepdB=2"));
        // Here Revert sends empty values. Both properties must still go out, as a property that
        // isn't sent would leave the unit's step as it is.
        expectEquals (finishWith (R::GainStepsRevert, steps), juce::String ("ChannelGainStepdB= GroupGainStepdB="));
        page.setStatusXml (nullptr);
    }

    //==============================================================================
    void testHeadphoneDialog()
    {
        using namespace MixDialogsTestsDetail;
        beginTest ("HEADPHONE SENSITIVITY: without a setting per volt, 0.0, SET off until the terms are accepted");
        DialogWindow w (9770);
        StatusDialogPage s (w);
        w.connect (40, 3000, 9110);
        // Lets anything that connecting has posted to the message loop run first, so that it can't
        // disturb the tree and the dialog set up next.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        s.setTree (makeUnitTree ({}));

        s.page->showHeadphoneSensitivityDialog();
        auto* d = s.dialog();
        expect (d != nullptr && d->getName() == "HEADPHONE SENSITIVITY");
        if (d == nullptr)
            return;
        expectEquals (describeButtons (*d), juce::String ("Cancel=0|Online Help=21|SET=77*|SET ALL on net=78|Terms=80"));
        auto* format = d->getComboBoxComponent ("Headphone Sensitivity Datasheet Format");
        auto* impedance = d->getTextEditor ("Impedance (Ohm)");
        expectEquals (format->getText(), juce::String ("dB re 1V (dB/V SPL)"));
        expectEquals (d->getTextEditor ("Headphone Sensitivity")->getText(), juce::String ("0.0"));
        expect (! findDialogButton (*d, "SET")->isEnabled() && ! findDialogButton (*d, "SET ALL on net")->isEnabled());
        expect (findDialogButton (*d, "Terms")->isEnabled() && findDialogButton (*d, "Cancel")->isEnabled());
        // A rating per volt has no use for an impedance: the field is locked and shows a dash
        // instead of a number.
        expect (! impedance->isEnabled() && impedance->getText() == "-", "no impedance per volt");

        // Accepting the terms notifies the page within this call, so the buttons can be checked on
        // the next line without waiting.
        d->getComboBoxComponent ("tncs")->setSelectedItemIndex (1, juce::sendNotificationSync);
        expect (findDialogButton (*d, "SET")->isEnabled() && findDialogButton (*d, "SET ALL on net")->isEnabled());
        format->setSelectedItemIndex (1, juce::sendNotificationSync);
        // A rating per milliwatt depends on the impedance, so the field opens and offers 50.0
        // instead of the dash.
        expect (impedance->isEnabled() && impedance->getText() == "50.0", impedance->getText());

        expect (findDialogButton (*d, "SET")->getY() - d->getComboBoxComponent ("tncs")->getBottom() >= 10,
                "room between the last choice and the buttons");
        expectEquals (findLayoutFaults (*d), juce::String());
        SnapshotFolder shots;
        shots.snapshot (*d, "headphone-sensitivity");
        expect (s.press (R::VolumeTerms));
        expect (waitUntil ([&] { return w.main.getUserMenu().getShownText().contains ("TERMS AND CONDITIONS"); }),
                "the terms show on the text page");

        // A stored setting per milliwatt opens on it; a value that is no number reads 0.
        juce::StringPairArray hp;
        // The setting holds two numbers and no format. The impedance of 32 is what makes the
        // dialog open on the format per milliwatt.
        hp.set ("HPSensitivity", "<HPSensitivity Sensitivity=\"102.5\" Impedance=\"32\"/>");
        s.setTree (makeUnitTree (hp));
        s.page->showHeadphoneSensitivityDialog();
        d = s.dialog();
        expect (waitUntil ([&] { return d->getTextEditor ("Impedance (Ohm)")->getText() == "32.0"; }));
        expectEquals (d->getComboBoxComponent ("Headphone Sensitivity Datasheet Format")->getText(),
                      juce::String ("dB re 1mW (dB/mW SPL) + impedance"));
        expectEquals (d->getTextEditor ("Headphone Sensitivity")->getText(), juce::String ("102.5"));
        expect (s.press (0));
        // Neither text is a usable number. The nan matters because some parsers accept it as a
        // float, and it would then fail every range comparison.
        hp.set ("HPSensitivity", "<HPSensitivity Sensitivity=\"loud\" Impedance=\"nan\"/>");
        s.setTree (makeUnitTree (hp));
        s.page->showHeadphoneSensitivityDialog();
        expect (s.dialog() != nullptr && s.dialog()->getTextEditor ("Headphone Sensitivity")->getText() == "0.0");
        expect (s.press (0));
    }

    void testHeadphoneResults()
    {
        using namespace MixDialogsTestsDetail;
        beginTest ("headphone results: 0 turns it off and sends, below 0 refused, SET ALL broadcasts; volume warnings");
        DialogWindow w (9770);
        // Points the broadcast at the scripted unit's address, so that SET ALL arrives there too
        // and can be compared with the rest.
        ScopedBroadcastAddress broadcast (peer);
        ScriptedProcessor unit (findFreeUdpPort (9814));
        expect (unit.started);
        if (! unit.started)
            return;
        StatusDialogPage s (w);
        w.connect (40, 3000, 9110);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        juce::StringPairArray settings;
        // One warning, Loud, is already stored on the unit. It is edited and then deleted below,
        // while the other choice creates a new one.
        settings.set ("Thresholds", "<Thresholds><Threshold Name=\"Loud\" Key=\"currentdB\" Unit=\"dB\" LevelWarndB=\"95\" "
                                    "WarningMessage=\"Too loud\"/></Thresholds>");
        s.setTree (makeUnitTree (settings));

        // Fills in the dialog, presses the button with the given code and returns the
        // confirmations added by that press, each with its kind in front of the text. The count
        // taken before the press keeps earlier confirmations out.
        const auto headphone = [&] (int code, const juce::String& typed, int formatIndex)
        {
            s.page->showHeadphoneSensitivityDialog();
            auto* d = s.dialog();
            // The synchronous notification fills in the impedance before the button is pressed:
            // format 1 gives the 50 that is sent with 112 below.
            d->getComboBoxComponent ("Headphone Sensitivity Datasheet Format")->setSelectedItemIndex (formatIndex, juce::sendNotificationSync);
            d->getTextEditor ("Headphone Sensitivity")->setText (typed, false);
            const int before = countConfirmations (w);
            expect (s.press (code));
            return confirmationsSince (w, before).joinIntoString (" / ");
        };
        // Zero is a valid entry: it is confirmed with its own text and still sent to the unit. The
        // negative value after it is refused and sends nothing.
        expectEquals (headphone (R::HeadphoneSensitivitySet, "0", 0), juce::String ("1:Headphone Sensitivity is turned off."));
        expectEquals (headphone (R::HeadphoneSensitivitySet, "-0.5", 0), juce::String ("3:Invalid headphone sensitivity setting."));
        expectEquals (headphone (R::HeadphoneSensitivitySet, "112", 1), juce::String ("1:Headphone Sensitivity set."));
        expectEquals (headphone (R::HeadphoneSensitivitySetAll, "98.5", 0), juce::String ("1:Headphone Sensitivity set."));

        // Builds the warning dialog by hand with the field names the page reads, so that any level
        // text can be passed in, and closes it with the given code. Criterion 1 is the one sent as
        // possiblePeakdB.
        const auto warning = [&] (int code, const juce::String& key, const juce::String& level)
        {
            auto dialog = std::make_unique<VornaAlertWindow> ("HEADPHONE VOLUME WARNING");
            dialog->addComboBox ("idLevelWarning", { "Create NEW Warning", "Loud" });
            dialog->addComboBox ("idMonitoringCriteria", juce::StringArray (StatusScreen::headphoneCriteria, 4));
            for (auto* name : { "idWarningName", "idThresholdLevel", "idWarningMessage" })
                dialog->addTextEditor (name, {});
            dialog->getComboBoxComponent ("idLevelWarning")->setText (key, juce::dontSendNotification);
            dialog->getComboBoxComponent ("idMonitoringCriteria")->setSelectedItemIndex (1, juce::dontSendNotification);
            dialog->getTextEditor ("idWarningName")->setText ("Ears");
            dialog->getTextEditor ("idThresholdLevel")->setText (level);
            dialog->getTextEditor ("idWarningMessage")->setText ("Turn down");
            s.page->showServiceDialog (std::move (dialog));
            expect (s.press (code));
        };
        warning (R::VolumeWarningSet, "Loud", "97.5");
        warning (R::VolumeWarningSetAll, "Create NEW Warning", "not a level");
        warning (R::VolumeWarningDelete, "Loud", {});

        // Six messages are due: three headphone settings, as -0.5 sends none, and three warnings.
        // The wait ends at six or more, and the comparison of all lines below would show an extra
        // one that has arrived.
        expect (waitUntil ([&] { return receivedUnder (unit, "/VORNAgorvel/Hardware/").size() >= 6; }),
                receivedPaths (receivedUnder (unit, "/VORNAgorvel/Hardware/")));
        const auto got = receivedUnder (unit, "/VORNAgorvel/Hardware/");
        // The broadcast travels its own queue: the order among the messages is not the test's.
        juce::StringArray lines;
        // A line is the end of the path, up to four type letters and up to four arguments. The
        // last argument is left out, which is why the delete message, with two strings, shows just
        // Loud.
        for (auto& m : got)
            lines.add (m["path"].toString().fromLastOccurrenceOf ("/", false, false) + " " + m["types"].toString().substring (0, 4)
                       + " " + firstArguments (m, juce::jmin (4, m["args"].size() - 1)));
        // Sorts by character, so 112 comes before 98.5; the expected text is written in that
        // order.
        lines.sort (false);
        expectEquals (lines.joinIntoString ("\n"),
                      juce::String ("HeadphoneSensitivity ssss Sensitivity,0.000000,Impedance,0.000000\n"
                                    "HeadphoneSensitivity ssss Sensitivity,112.000000,Impedance,50.000000\n"
                                    "HeadphoneSensitivity ssss Sensitivity,98.500000,Impedance,0.000000\n"
                                    "MasterVolumeDeleteThreshold ss Loud\n"
                                    "MasterVolumeThreshold ssss Create NEW Warning,Name,Ears,Key\n"
                                    "MasterVolumeThreshold ssss Loud,Name,Ears,Key"));

        // The edited warning with the chosen criterion; a level that is no number reads 0.
        for (auto& m : PythonListeners::withPath (got, "/VORNAgorvel/Hardware/MasterVolumeThreshold"))
        {
            // Takes up to 20 arguments and puts bars in place of the commas, to compare the whole
            // run from the criterion to the seriousness. The new warning was given a text as its
            // level and must carry 0.000000 there, while Loud carries 97.500000.
            const auto all = juce::StringArray::fromTokens (firstArguments (m, 20), ",", {}).joinIntoString ("|");
            expect (all.contains ("Key|possiblePeakdB|Unit|dB|LevelWarndB|"
                                  + juce::String (all.startsWith ("Loud") ? "97.500000" : "0.000000")
                                  + "|WarningMessage|Turn down|Seriousness|<INFO>"), all);
        }
    }

    //==============================================================================
    void testPasswordDialog()
    {
        using namespace MixDialogsTestsDetail;
        beginTest ("SET SHOW/ADMIN PASSWORD: a fixed stand-in for a stored password, never the password or its length");
        DialogWindow w (9770);
        ScriptedProcessor unit (findFreeUdpPort (9814));
        expect (unit.started);
        if (! unit.started)
            return;
        // Listens as the cascaded device, which has to get the same password messages as the unit
        // itself.
        PythonListeners cascade ({ "127.0.0.3:9110" }, 1);
        expect (cascade.isReady());
        StatusDialogPage s (w);
        w.connect (40, 3000, 9110);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // Starts before the first password is set, so the check at the end covers everything
        // logged by all the steps between.
        LogCapture log;
        // The cascade as the window lists it; a connection change (the save's reconnect) lists
        // the devices afresh from what the unit announced, so it is listed before each save.
        const auto listCascade = [&w]
        {
            w.connection().addSecondaryDevice ("Cascade B", "B", juce::IPAddress ("127.0.0.3"), 9110, 3000);
        };

        juce::String shownForShort, shownForLong;
        // Two passwords of very different length. If the field showed one mark per character, the
        // two texts kept below would differ.
        for (auto* stored : { "abc", "a much longer password!" })
        {
            w.connection().setPassword (stored);
            s.page->showPasswordDialog();
            auto* d = s.dialog();
            expect (d != nullptr && d->getName() == "SET SHOW/ADMIN PASSWORD");
            if (d == nullptr)
                return;
            auto* field = d->getTextEditor ("NEW PW:");
            // The field also masks what is typed, so a new password can't be read off the screen
            // either.
            expect (field->getPasswordCharacter() != 0, "masked");
            expect (! field->getText().contains (stored), "the field does not hold the password");
            (juce::String (stored) == "abc" ? shownForShort : shownForLong) = field->getText();
            expect (getDialogMessage (*d).contains ("A password is stored on this :app."), getDialogMessage (*d));
            expectEquals (describeButtons (*d), juce::String ("Cancel=0|Online Help=35|Disable Password=18|"
                                                              "SAVE :app Password=68|SAVE :app + JQZ=67*"));
            expect (s.press (0));
        }
        expect (shownForShort == shownForLong && shownForShort == StatusScreen::storedPasswordPlaceholder,
                "the same stand-in for every stored password");

        // Untouched: the stored password is saved and sent, to the unit and its cascade.
        s.page->showPasswordDialog();
        listCascade();
        // The field still holds the placeholder, so the save has to take the stored password.
        // Saving the field's text would replace the password with the placeholder itself.
        expect (s.press (R::PasswordSaveBoth));
        expectEquals (w.connection().getPassword(), juce::String ("a much longer password!"));

        // A typed password replaces the stand-in at its first key.
        s.page->showPasswordDialog();
        auto* field = s.dialog()->getTextEditor ("NEW PW:");
        // Imitates typing behind the placeholder: the field then holds both, and the page has to
        // cut the placeholder and keep the new characters.
        s.type ("NEW PW:", StatusScreen::storedPasswordPlaceholder + "n3w");
        expect (waitUntil ([&] { return field->getText() == "n3w"; }), "the stand-in goes: " + juce::String (field->getText().length()));
        // This save stays on the application. The lists of received messages at the end prove it,
        // as they have no entry for this password.
        expect (s.press (R::PasswordSaveApp));
        expectEquals (w.connection().getPassword(), juce::String ("n3w"), "stored on this application only");

        s.page->showPasswordDialog();
        expect (getDialogMessage (*s.dialog()).contains ("A password is stored"));
        // Here the new text replaces the whole field, as when the user selects everything before
        // typing. There is no placeholder left to cut.
        s.type ("NEW PW:", "fresh");
        expect (waitUntil ([&] { return s.dialog()->getTextEditor ("NEW PW:")->getText() == "fresh"; }));
        listCascade();
        expect (s.press (R::PasswordSaveBoth));
        expectEquals (w.connection().getPassword(), juce::String ("fresh"));

        s.page->showPasswordDialog();
        // Disabling empties the stored password and also tells the unit to remove its own, which
        // is the third message expected there.
        expect (s.press (R::PasswordDisable));
        expect (w.connection().getPassword().isEmpty());
        s.page->showPasswordDialog();
        expectEquals (s.dialog()->getTextEditor ("NEW PW:")->getText(), juce::String(), "nothing stored: an empty field");
        expect (getDialogMessage (*s.dialog()).contains ("No password is stored on this :app."));
        expect (s.press (0));

        // Three messages are due at the unit: the two saves for both sides and the removal. They
        // are sent over the network and may arrive after the last press.
        expect (waitUntil ([&] { return receivedUnder (unit, "/Vg/co/").size() >= 3; }), receivedPaths (receivedUnder (unit, "/Vg/")));
        juce::StringArray atUnit;
        // The last argument is left out of each line. The removal has no other one, so its line
        // ends with the blank after the path.
        for (auto& m : receivedUnder (unit, "/Vg/co/"))
            atUnit.add (m["path"].toString() + " " + firstArguments (m, juce::jmin (2, m["args"].size() - 1)));
        expectEquals (atUnit.joinIntoString ("\n"), juce::String ("/Vg/co/setPW SHOW,a much longer password!\n"
                                                                  "/Vg/co/setPW SHOW,fresh\n"
                                                                  "/Vg/co/removePWs "));
        // The end marker goes out after all the password messages, so the listener has been told
        // that no more will follow when finish collects what it got.
        w.connection().sendMessage (juce::IPAddress ("127.0.0.3"), 9110, makeEndMarker(), true, false, 0, false);
        juce::StringArray atCascade;
        for (auto& m : PythonListeners::withPath (cascade.finish(), "/Vg/co/setPW"))
            atCascade.add (firstArguments (m, 2));
        // The cascade got both saves that were meant for the unit, in the order they were made,
        // and not the one kept on the application.
        expectEquals (atCascade.joinIntoString (" "), juce::String ("SHOW,a much longer password! SHOW,fresh"));

        // Searches everything captured since the start of the test, including the password that
        // was saved on the application alone.
        for (auto* secret : { "a much longer password!", "n3w", "fresh" })
            expectEquals (log.countContaining (secret), 0, "no log line holds a password");
        // Takes the listed cascade and the password off the connection again, so that neither is
        // carried beyond this test.
        w.connection().clearSecondaryDevices();
        w.connection().setPassword ({});
    }
};

static MixDialogsTests mixDialogsTests;
