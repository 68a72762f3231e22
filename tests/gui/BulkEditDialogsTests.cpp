// The preset page's CHANNEL TONE, RELATIVE CHANGES and SET VALUES dialogs, opened and
// answered through their own buttons: what they change in the window's mix and what they
// send, by parameter, value text, mix choice, user mode and recall-safe settings.

#include "PostedMessagesSupport.h"
#include "PresetPageFixture.h"
#include "SnapshotSupport.h"
#include "messaging/AppSettings.h"
#include "model/RscUserList.h"

namespace
{
    // A page on a unit of three mixes whose mix 1 holds four named channels.
    struct DialogFixture : PresetPageFixture
    {
        // Builds a small status document: a Settings element whose VALUE named NumberOfUsers
        // carries the mix count, and an empty Status element beside it. The mode goes on to the
        // base fixture. Single tests replace the defaults with mode 20 or with 100000 mixes.
        explicit DialogFixture (int mode = 30, int mixes = 3) : PresetPageFixture (mode)
        {
            auto* settings = status.createNewChildElement ("Settings")->createNewChildElement ("VALUE");
            settings->setAttribute ("name", "NumberOfUsers");
            settings->setAttribute ("val", mixes);
            status.createNewChildElement ("Status");
            page->setStatusXml (&status);

            // Four inputs, then channels numbered 1 to 4 and named CH 1 to CH 4. The tests pick
            // channels in the dialogs by these names, so changing them breaks the choices passed
            // to answer().
            mix.getChannelSettingsList().setNumberOfInputs (4);
            for (int i = 1; i <= 4; ++i)
                mix.addChannel ("CH " + juce::String (i), i);
            connection.setUnitVersion (5, 6, 12);
        }

        // The page was given the address of status, which as a member of this derived struct is
        // destroyed before the base's page. The pointer is therefore taken back first. The null
        // check is for the test that deletes the page itself.
        ~DialogFixture()
        {
            if (page != nullptr)
                page->setStatusXml (nullptr);
            // The application settings are shared by the whole test program, so a BetaFeatures
            // value left behind would change which dialogs and parameters the next fixture sees.
            getAppSettings()->removeValue ("BetaFeatures");
        }

        // The number must be one the list holds, since the pointer is dereferenced as it comes.
        RscUsersChannelSettings& channel (int n) { return *mix.getChannelSettingsList().getChannelByNumber (n); }

        // Gives nullptr both when no dialog is open and when the open one is not an AlertWindow;
        // answer() turns that into a failed result.
        juce::AlertWindow* dialog() const { return dynamic_cast<juce::AlertWindow*> (page->getOpenDialog()); }

        // Fills the dialog's combo with the first item that starts with choice and its editor
        // with text, presses the button and waits for the answer to be handled.
        bool answer (const juce::String& comboName, const juce::String& choice, const juce::String& editorName,
                     const juce::String& text, const juce::String& button)
        {
            auto* d = dialog();
            if (d == nullptr)
                return false;

            // The choice comes before the text: the synchronous notification runs the dialog's own
            // reaction to it, and the tone dialog then writes the picked channel's tone into its
            // editor. Filling the editor first would lose the text. A name the dialog lacks skips
            // its step, which is how Cancel is pressed with empty names.
            if (auto* combo = d->getComboBoxComponent (comboName))
                for (int i = 0; i < combo->getNumItems(); ++i)
                    if (combo->getItemText (i).startsWith (choice))
                        combo->setSelectedItemIndex (i, juce::sendNotificationSync);
            if (auto* editor = d->getTextEditor (editorName))
                editor->setText (text, false);

            juce::Button* pressed = nullptr;
            // The buttons are looked up by their visible text among the window's children. A text
            // that none of them has ends in false at once instead of waiting for a dialog that
            // would never close.
            for (auto* child : d->getChildren())
                if (auto* b = dynamic_cast<juce::Button*> (child))
                    if (b->getButtonText() == button)
                        pressed = b;
            if (pressed == nullptr)
                return false;

            // Dropping earlier messages here means that sent() afterwards shows what this one
            // press sent, not what the setup or a previous answer did.
            connection.clearSent();
            // triggerClick only posts the click, so the dialog is still there when it returns. The
            // SafePointer turns null when the window is deleted, and that ends the wait.
            juce::Component::SafePointer<juce::Component> open (d);
            pressed->triggerClick();
            return waitUntil ([&] { return open == nullptr; });
        }

        // Opens a fresh dialog each time, so several calls can follow one another on the same
        // fixture. False means that no dialog came up, the button was not found or the dialog did
        // not close.
        bool setValues (const juce::String& parameter, const juce::String& value, const juce::String& button)
        {
            page->showSetValuesDialog();
            return answer ("Parameter", parameter, "Value", value, button);
        }

        juce::StringArray addresses() const { return connection.getAddresses(); }

        // Every message as "address value".
        juce::StringArray sent() const
        {
            juce::StringArray lines;
            for (auto& s : connection.getSent())
            {
                // Only the first argument is written out, in the form its OSC type asks for: a
                // float 89 on /ele gives "/Vg/ui/1/ch/1/ele 89", a true bool on /mute ends in "
                // T". A message whose first argument has none of these types appears as its bare
                // address.
                auto args = s.message.arg();
                juce::String line (s.message.addressPattern());
                if (args.isFloat()) { float f = 0; args.popFloat (f); line << " " << f; }
                else if (args.isInt32()) { std::int32_t i = 0; args.popInt32 (i); line << " " << (int) i; }
                else if (args.isBool()) { bool b = false; args.popBool (b); line << (b ? " T" : " F"); }
                else if (args.isStr()) { std::string t; args.popStr (t); line << " " << t; }
                lines.add (line);
            }
            return lines;
        }

        // The page works on this very object, not on a copy made by the fixture, so it must stay
        // alive until setStatusXml (nullptr) has been called.
        juce::XmlElement status { "VORNAgorvel" };
    };

    // "/Vg/ui/m/ch/n" + suffix + " " + value for every mix m and channel n given.
    juce::StringArray expected (std::initializer_list<int> mixes, std::initializer_list<int> channels, const juce::String& suffix,
                                const juce::String& value)
    {
        // The channel is the outer loop: mixes 1, 2 and channel 3 with "/ele" and "10" give
        // "/Vg/ui/1/ch/3/ele 10", then "/Vg/ui/2/ch/3/ele 10", before the next channel starts.
        juce::StringArray lines;
        for (int n : channels)
            for (int m : mixes)
                lines.add ("/Vg/ui/" + juce::String (m) + "/ch/" + juce::String (n) + suffix + " " + value);
        return lines;
    }
}

class BulkEditDialogsTests : public PresetTest
{
public:
    BulkEditDialogsTests() : PresetTest ("Bulk-edit dialogs", "gui") {}

    void runTest() override
    {
        testSetValues();
        testRecallSafeAndLimits();
        testRelativeAndTone();
        testDialogs();
    }

private:
    void testSetValues()
    {
        beginTest ("SET VALUES, ALL Mixes: values limited as the parameter asks, every channel and mix");
        {
            // One typed value with the two places where it must arrive: sentValue is the text that
            // sent() prints for the message, and check looks at the channel in the window's own
            // mix.
            struct Case
            {
                const char* parameter;
                const char* value;
                const char* suffix;
                const char* sentValue;
                std::function<bool (RscUsersChannelSettings&)> check;
            };
            // The rows cover the limits and the reading of text. Elevation 90 stops at 89, mode
            // 2.7 loses its fraction and stays within 1 to 4, the fader stays within -80 to 0. A
            // unit after the number is ignored, and text without a number counts as 0.
            const Case cases[] = {
                { "Elevation", "90", "/ele", "89", [] (auto& c) { return std::abs (c.getElevation() - 89.0f) < 0.01f; } },
                { "Mode", "2.7", "/mode", "2", [] (auto& c) { return c.getChannelMode() == 2; } },
                { "Mode", "0", "/mode", "1", [] (auto& c) { return c.getChannelMode() == 1; } },
                { "Mode", "7", "/mode", "4", [] (auto& c) { return c.getChannelMode() == 4; } },
                { "Channel Fader", "-100 dB", "/gaindB", "-80", [] (auto& c) { return std::abs (c.getChannelGainDb() + 80.0f) < 0.01f; } },
                { "Channel Fader", "+6", "/gaindB", "0", [] (auto& c) { return std::abs (c.getChannelGainDb()) < 0.01f; } },
                { "Azimuth", "-45 deg", "/azi", "-45", [] (auto& c) { return std::abs (c.getAzimuth() + 45.0f) < 0.5f; } },
                { "Azimuth", "forty", "/azi", "0", [] (auto& c) { return std::abs (c.getAzimuth()) < 0.5f; } },
                { "Mute", "1", "/mute", "T", [] (auto& c) { return c.isMuted(); } },
                { "ON/Visible", "0", "/visible", "F", [] (auto& c) { return ! c.isVisible(); } },
            };

            for (auto& c : cases)
            {
                const auto what = juce::String (c.parameter) + " " + c.value;
                DialogFixture f;
                for (int n = 1; n <= 4; ++n)
                {
                    // Start values that no row expects: the modes asked for are 2, 1 and 4, the
                    // azimuths -45 and 0. A dialog that changed nothing would therefore fail the
                    // check.
                    f.channel (n).setChannelMode (3);
                    f.channel (n).setAzimuth (30.0f);
                }
                expect (f.setValues (c.parameter, c.value, "ALL Mixes"), what);
                // Three mixes times four channels make twelve messages for each row.
                expectSame (f.sent(), expected ({ 1, 2, 3 }, { 1, 2, 3, 4 }, c.suffix, c.sentValue), what);
                for (int n = 1; n <= 4; ++n)
                    expect (c.check (f.channel (n)), what + ", channel " + juce::String (n));
            }
        }

        beginTest ("SET VALUES: THIS Mix, and ALL Mixes in user mode 20, change and send the current mix only");
        {
            for (auto [mode, button] : { std::pair<int, const char*> { 30, "THIS Mix" }, { 20, "ALL Mixes" } })
            {
                DialogFixture f (mode);
                // Outputs 3 and 4 are the second pair, which makes mix 2 the current one. With the
                // default mix 1, a message wrongly tied to the first mix would go unnoticed.
                f.mix.setOutputChannels (3, 4);
                expect (f.setValues ("Elevation", "10", button));
                expectSame (f.sent(), expected ({ 2 }, { 1, 2, 3, 4 }, "/ele", "10"), button);
            }
        }

        beginTest ("SET VALUES NAMES with Vox A: the channels VoxA1, VoxA2 ... and the mixes VoxA1, VoxA2 ...");
        {
            DialogFixture f;
            getAppSettings()->setValue ("BetaFeatures", true);
            expect (f.setValues ("NAMES", "Vox A", "ALL Mixes"));
            for (int n = 1; n <= 4; ++n)
                expectEquals (f.channel (n).getChannelName(), "VoxA" + juce::String (n));
            expectEquals (f.mix.getName(), juce::String ("VoxA1"));
            auto lines = expected ({ 1, 2, 3 }, { 1, 2, 3, 4 }, "/name", "");
            // The lines end in "/name " with no value yet. The channel number is cut out between
            // "/ch/" and the next slash, so "/Vg/ui/2/ch/3/name " becomes "/Vg/ui/2/ch/3/name
            // VoxA3": the number follows the channel, not the mix.
            for (auto& line : lines)
                line = line.trimEnd() + " VoxA" + line.fromFirstOccurrenceOf ("/ch/", false, false).upToFirstOccurrenceOf ("/", false, false);
            // The mix names are numbered by mix and come after all the channel names. The window
            // shows mix 1, so its own name becomes VoxA1.
            lines.addArray ({ "/Vg/ui/1/name VoxA1", "/Vg/ui/2/name VoxA2", "/Vg/ui/3/name VoxA3" });
            expectSame (f.sent(), lines);
        }

        beginTest ("SET VALUES Mix Volume: the mix's output level and one message per mix; TONE only with beta features on a new unit");
        {
            DialogFixture f;
            // The decimal comma must be read like a point; cutting the text at the comma would
            // give -12 and fail both checks below.
            expect (f.setValues ("Mix Volume", "-12,5", "ALL Mixes"));
            expectWithinAbsoluteError (f.mix.getOutputLevelDb(), -12.5f, 0.01f);
            expectSame (f.sent(), { "/Vg/ui/1/gaindB -12.5", "/Vg/ui/2/gaindB -12.5", "/Vg/ui/3/gaindB -12.5" });

            // Opened only to read the list while the beta features are still off: eight entries,
            // with Mix Volume as the last.
            f.page->showSetValuesDialog();
            auto* box = f.dialog() != nullptr ? f.dialog()->getComboBoxComponent ("Parameter") : nullptr;
            expect (box != nullptr && box->getNumItems() == 8);
            if (box != nullptr)
            {
                expectEquals (box->getItemText (0), juce::String ("Channel Fader (-80 .. 0 dB)"));
                expectEquals (box->getItemText (7), juce::String ("Mix Volume (-80 .. 0 dB)"));
            }
            // This dialog was never answered, so it is closed by hand before setValues() opens the
            // next one.
            f.page->closeOpenDialog();

            getAppSettings()->setValue ("BetaFeatures", true);
            // The value is limited to -1 at the lower end; the tone dialog's test below covers the
            // upper end with +2 becoming 1.
            expect (f.setValues ("TONE", "-3", "ALL Mixes"));
            expectSame (f.sent(), expected ({ 1, 2, 3 }, { 1, 2, 3, 4 }, "/tone", "-1"));
        }
    }

    void testRecallSafeAndLimits()
    {
        beginTest ("SET VALUES with InputChannel:3 and UserOutput:2 recall safe: channel 3 left alone, mix 2 gets nothing");
        {
            DialogFixture f;
            f.connection.getUserList().addRecallSafeSetting ("InputChannel:3");
            f.connection.getUserList().addRecallSafeSetting ("UserOutput:2");
            // A value that differs from the 20 typed below, so that an untouched channel 3 can be
            // told from a changed one.
            f.channel (3).setElevation (5.0f);
            expect (f.setValues ("Elevation", "20", "ALL Mixes"));
            // Two mixes and three channels remain, so six messages instead of twelve.
            expectSame (f.sent(), expected ({ 1, 3 }, { 1, 2, 4 }, "/ele", "20"));
            expectWithinAbsoluteError (f.channel (3).getElevation(), 5.0f, 0.01f);
            expectWithinAbsoluteError (f.channel (4).getElevation(), 20.0f, 0.01f);
        }

        beginTest ("a recall-safe current mix keeps its channels, volume and name here too; the other mixes are sent");
        {
            DialogFixture f;
            getAppSettings()->setValue ("BetaFeatures", true);
            // Mix 1 is the one the window shows, so here the protection has to hold for the local
            // model as well as for the messages.
            f.connection.getUserList().addRecallSafeSetting ("UserOutput:1");
            f.mix.setOutputLevelDb (-6.0f);
            expect (f.setValues ("Mix Volume", "-20", "ALL Mixes"));
            expectWithinAbsoluteError (f.mix.getOutputLevelDb(), -6.0f, 0.01f);
            expectSame (f.sent(), { "/Vg/ui/2/gaindB -20", "/Vg/ui/3/gaindB -20" });
            // The names go the same way as the volume: mix and channel keep the texts they had
            // before the dialog, although the answer itself is accepted.
            expect (f.setValues ("NAMES", "Band", "ALL Mixes"));
            expectEquals (f.mix.getName(), juce::String ("Mix 1"));
            expectEquals (f.channel (1).getChannelName(), juce::String ("CH 1"));
        }

        beginTest ("a unit that claims 100,000 mixes is cut to the model's mix limit, with one log line");
        {
            DialogFixture f (30, 100000);
            // The capture must exist before the button is pressed, because the warning is logged
            // while the answer is handled.
            LogCapture log;
            expect (f.setValues ("Mute", "0", "ALL Mixes"));
            const int limit = RscUserList::maxMixesWithoutDevice;
            // One mute message for each of the four channels in each remaining mix. The limit is
            // taken from the model's constant, so the test follows when that changes.
            expectEquals (f.sent().size(), 4 * limit);
            expectEquals (log.countStartingWith ("WARNING: SET VALUES: the unit's 100000 mixes cut to "), 1);
        }
    }

    void testRelativeAndTone()
    {
        beginTest ("RELATIVE CHANGES -3,5 dB on a channel at -10 dB: -13.5 here, an increment of -3.5 to every mix");
        {
            DialogFixture f;
            f.channel (2).setChannelGainDb (-10.0f);
            f.page->showRelativeChangesDialog();
            expect (f.answer ("RelValChannel", "CH 2", "RelValGaindB", "-3,5 dB", "ALL Mixes"));
            expectWithinAbsoluteError (f.channel (2).getChannelGainDb(), -13.5f, 0.01f);
            // A single message does for all mixes: the colon stands where the mix number would be.
            // It carries the increment, not the -13.5 reached here, because the other mixes may
            // have the channel at other gains.
            expectSame (f.sent(), { "/Vg/ui/:/ch/2/incGaindB -3.5" });

            // A channel at gain 0 counts as -200 dB.
            f.channel (1).setChannelGainDb (-300.0f);
            f.page->showRelativeChangesDialog();
            expect (f.answer ("RelValChannel", "CH 1", "RelValGaindB", "150", "ALL Mixes"));
            // The sum starts from the floor: -200 + 150 = -50. Counting from the -300 set above
            // would give -150.
            expectWithinAbsoluteError (f.channel (1).getChannelGainDb(), -50.0f, 0.01f);
        }

        beginTest ("CHANNEL TONE +2: the channel's tone becomes 1 and 1 is sent; picking a channel shows its tone");
        {
            DialogFixture f;
            f.page->showChannelToneDialog();
            expect (f.dialog() == nullptr, "no tone without beta features");

            getAppSettings()->setValue ("BetaFeatures", true);
            f.channel (3).setTone (-0.5f);
            f.page->showChannelToneDialog();
            expect (f.dialog() != nullptr);
            if (auto* d = f.dialog())
            {
                // The third entry is CH 3. The notification is synchronous, so the editor already
                // shows that channel's tone on the next line.
                d->getComboBoxComponent ("ValChannel")->setSelectedItemIndex (2, juce::sendNotificationSync);
                expectEquals (d->getTextEditorContents ("ValTone"), juce::String ("-0.5"));
            }
            // Picking CH 3 again writes -0.5 into the editor, and answer() then replaces it with
            // +2. Unlike the other two dialogs, SET addresses just the current mix, here mix 1.
            expect (f.answer ("ValChannel", "CH 3", "ValTone", "+2", "SET"));
            expectEquals (f.channel (3).getTone(), 1.0f);
            expectSame (f.sent(), { "/Vg/ui/1/ch/3/tone 1" });
        }

        beginTest ("the channel lists leave out the second channel of a stereo pair; a mix without channels sends nothing");
        {
            DialogFixture f;
            // Channel 3 becomes the first of a pair with channel 4, so the list must end at CH 3.
            f.channel (3).setLinkedStereoChannel (true, 4, &f.mix.getChannelSettingsList());
            f.page->showRelativeChangesDialog();
            auto* box = f.dialog() != nullptr ? f.dialog()->getComboBoxComponent ("RelValChannel") : nullptr;
            // Stays empty when the dialog or its box is missing, and the comparison then fails
            // instead of the test crashing.
            juce::StringArray items;
            if (box != nullptr)
                for (int i = 0; i < box->getNumItems(); ++i)
                    items.add (box->getItemText (i));
            expectSame (items, { "CH 1 [ch:1]", "CH 2 [ch:2]", "CH 3 [ch:3]" });
            f.page->closeOpenDialog();

            // Without a channel the message would reach every channel of every mix.
            f.mix.getChannelSettingsList().setNumberOfInputs (0);
            f.page->showRelativeChangesDialog();
            expect (f.answer ("RelValChannel", "", "RelValGaindB", "-6", "ALL Mixes"));
            getAppSettings()->setValue ("BetaFeatures", true);
            f.page->showChannelToneDialog();
            expect (f.answer ("ValChannel", "", "ValTone", "1", "SET"));
            expectSame (f.sent(), {});
        }
    }

    void testDialogs()
    {
        beginTest ("the dialogs' titles, fields and buttons; Cancel changes and sends nothing; the GUI test mode opens none");
        {
            DialogFixture f;
            getAppSettings()->setValue ("BetaFeatures", true);
            // The member pointer lets the same steps run for each dialog. The button texts are
            // joined with a bar in the order in which the window holds them as children.
            struct Case { void (PresetScreen::*open)(); const char* title; const char* buttons; };
            for (auto c : { Case { &PresetScreen::showChannelToneDialog, "CHANNEL TONE", "Cancel|SET" },
                            Case { &PresetScreen::showRelativeChangesDialog, "RELATIVE CHANGES", "Cancel|ALL Mixes" },
                            Case { &PresetScreen::showSetValuesDialog, "SET VALUES", "Cancel|THIS Mix|ALL Mixes" } })
            {
                (f.page.get()->*c.open)();
                auto* d = f.dialog();
                expect (d != nullptr, c.title);
                if (d == nullptr)
                    continue;
                expectEquals (d->getName(), juce::String (c.title));
                juce::StringArray buttons;
                for (auto* child : d->getChildren())
                    if (auto* b = dynamic_cast<juce::Button*> (child))
                        buttons.add (b->getButtonText());
                expectEquals (buttons.joinIntoString ("|"), juce::String (c.buttons), c.title);
                // Empty names match no combo and no editor, so the dialog is cancelled with its
                // first contents. It must be gone afterwards, as the check below expects no open
                // dialog.
                expect (f.answer ("", "", "", "", "Cancel"), c.title);
                expectSame (f.sent(), {}, c.title);

                // The flag is static and would keep later dialogs from opening, so it is switched
                // off again right after the one call.
                OscGUIElement::setGuiTestModeActive (true);
                (f.page.get()->*c.open)();
                OscGUIElement::setGuiTestModeActive (false);
                expect (f.dialog() == nullptr, c.title);
            }
        }

        beginTest ("SET VALUES drawn: title band, text, parameter box, value field and three buttons");
        {
            DialogFixture f;
            f.page->showSetValuesDialog();
            auto* d = f.dialog();
            expect (d != nullptr);
            if (d != nullptr)
            {
                // The dialog is drawn with the fixture's look, and the look must be detached
                // before the dialog closes or the fixture goes away.
                d->setLookAndFeel (&f.host.lf);
                SnapshotFolder folder;
                const auto image = folder.snapshot (*d, "bulk_set_values");
                expect (image.getWidth() > 200 && image.getHeight() > 150, juce::String (image.getWidth()) + " x " + juce::String (image.getHeight()));
                // Counts the pixels that are not fully transparent; more than half of the image
                // must be covered, so an empty or barely painted window fails.
                const int drawn = countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; });
                expect (drawn > image.getWidth() * image.getHeight() / 2, "the box is painted");
                d->setLookAndFeel (nullptr);
            }
            f.page->closeOpenDialog();
        }

        beginTest ("a page deleted under its dialog drops the answer");
        {
            DialogFixture f;
            f.page->showSetValuesDialog();
            // Whether the window outlives the page is left open here: the SafePointer turns null
            // if it does not, and the steps below are then skipped.
            juce::Component::SafePointer<juce::AlertWindow> dialog (f.dialog());
            expect (dialog != nullptr);
            // The same order as in the fixture's destructor, done by hand because the destructor
            // skips a page that is already gone.
            f.page->setStatusXml (nullptr);
            f.page.reset();
            if (dialog != nullptr)
            {
                dialog->getTextEditor ("Value")->setText ("5");
                // Ends the modal state directly with a result, without a button. JUCE calls the
                // dialog's callback later from the message queue, when the page no longer exists.
                dialog->exitModalState (19);
            }
            // The answer's callback was posted by the exit: once it has run, nothing may have gone out.
            expect (deliverPostedMessages(), "the dialog's answer is handled");
            // Only messages to mixes count as an answer that slipped through; anything else on the
            // connection is left out of the check.
            juce::StringArray sentToMixes;
            for (auto& line : f.sent())
                if (line.startsWith ("/Vg/ui/"))
                    sentToMixes.add (line);
            expect (sentToMixes.isEmpty(), sentToMixes.joinIntoString ("; "));
            // With the page gone, nobody else here closes the window, so the test deletes it if it
            // still exists.
            if (dialog != nullptr)
                delete dialog.getComponent();
        }
    }
};

// Constructing this object enters the test in JUCE's global list, from which the runner picks it
// up.
static BulkEditDialogsTests bulkEditDialogsTests;
