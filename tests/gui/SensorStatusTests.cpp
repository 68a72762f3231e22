// The head-tracking sensor's status panel: the status element and its defaults, the
// battery, the receive indicator, the user modes, the WLAN dialog, renaming, the user list.

#include "ConnectScreenTestSupport.h"
#include "client/ProtectedSettings.h"
#include "messaging/AppSettings.h"
#include "messaging/OscMessageText.h"

namespace
{
    // The reference status for most checks. The battery has a third decimal to show how it is
    // shortened, the last known network is empty to show that it is dropped, and the index 7 is
    // replaced by 8 where a new receive is needed.
    const juce::String fullStatus = "<VORNAquaselStat ReceivedIndex=\"7\"><Network><Wifi SSID=\"StageNet\"/>"
                                    "<Vg TargetIP=\"127.0.0.61\" TargetSerial=\"ZG0042\" USERID=\"Anna\"/></Network>"
                                    "<Battery PERCENTAGE=\"87.456\"/><KnownSSIDs><S>StageNet</S><S>Backstage</S>"
                                    "<S></S></KnownSSIDs></VORNAquaselStat>";

    // A visible panel in a window of its own with a recording connection, so that a test can feed
    // it status texts and read both the widgets and the messages it sends.
    struct ShownStatus
    {
        explicit ShownStatus (int mode = 40)
        {
            // Mode 20 skips the call and leaves the connection in the mode it starts with.
            if (mode != 20)
                connection.setTechnicianMode (mode);
            panel.setSize (600, 800);
            panel.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            panel.setVisible (true);
            // The panel's waits are multiplied by this factor, so 0 keeps the tests from sitting
            // through them. The rename test sets 1.0 again because it measures the wait.
            panel.setWaitScale (0.0);
        }

        // Runs before the members are destroyed, so the panel leaves the desktop while the
        // connection it points to still exists.
        ~ShownStatus() { panel.removeFromDesktop(); }

        // The texts come in index order (network, user, battery, address, serial), so one
        // comparison covers the whole row.
        juce::StringArray labels()
        {
            juce::StringArray texts;
            for (int i = 0; i < 5; ++i)
                texts.add (panel.getValueLabel (i).getText());
            return texts;
        }

        // The order matters: the panel holds a pointer to the connection and, declared last, is
        // destroyed first.
        ScopedConnectionSettings settings;
        RecordingConnection connection;
        Status panel { nullptr, &connection };
    };
}

// Every test builds its own ShownStatus. A status text goes in through setStatusText, which fills
// the holder, the labels and the gauge; checks that depend on the user mode or on the known mixes
// call updateFromState first.
class SensorStatusTests : public juce::UnitTest
{
public:
    SensorStatusTests() : juce::UnitTest ("Sensor status panel", "gui") {}

    void runTest() override
    {
        beginTest ("construction: five named labels, the first two hidden, the user list's texts, battery 50 in mode 2");
        {
            ShownStatus s;
            const char* names[] = { "NetworkTargetSSID", "TargetUSER", "valueBatteryVoltage", "NetworkTargetIP",
                                    "NetworkTargetSerial" };
            for (int i = 0; i < 5; ++i)
            {
                expectEquals (s.panel.getValueLabel (i).getName(), juce::String (names[i]));
                // Until a status arrives, a label's text is simply its component name.
                expectEquals (s.panel.getValueLabel (i).getText(), juce::String (names[i]));
                expect (s.panel.getValueLabel (i).isVisible() == (i >= 2), names[i]);
            }
            expectEquals (s.panel.getUserList().getTextWhenNothingSelected(), juce::String ("Select user for VORNA:quasel"));
            expectEquals (s.panel.getUserList().getTextWhenNoChoicesAvailable(), juce::String ("No VORNA:gorvel found"));
            expectEquals (s.panel.getBatteryView().getMode(), (int) BatteryView::percentage);
            expectEquals (s.panel.getBatteryView().getLevel(), 50);
            expect (SensorStatusHolder::getInstance() == &s.panel.getHolder(), "the newest panel's holder is installed");
            ReveiveIndicator fresh;
            expect (fresh.getBounds() == juce::Rectangle<int> (0, 0, 600, 400), "its natural size");
        }

        beginTest ("a full element fills the holder, the labels, the network list and the gauge; battery cut to 87.45");
        {
            ShownStatus s;
            s.panel.setStatusText (fullStatus);
            auto& h = s.panel.getHolder();
            expectEquals (h.getSsid(), juce::String ("StageNet"));
            expectEquals (h.getTargetIp(), juce::String ("127.0.0.61"));
            expectEquals (h.getTargetSerial(), juce::String ("ZG0042"));
            expectEquals (h.getUserId(), juce::String ("Anna"));
            // Rounding to two places would give 87.46, so 87.45 proves that the third decimal is
            // cut. The gauge below works in whole percent and shows 87.
            expectEquals (h.getBattery(), 87.45f);
            // The second label gets a fixed text and not the user id "Anna"; the user appears in
            // the user list after updateFromState, as "ZG0042: Anna".
            expect (s.labels() == juce::StringArray ({ "StageNet", "HERE CURRENT USER", "87.45 %", "127.0.0.61", "ZG0042" }),
                    s.labels().joinIntoString ("|"));
            // Three entries go in and two come out, because the empty name is left out.
            expect (s.panel.getKnownSsids() == juce::StringArray ({ "StageNet", "Backstage" }));
            auto& list = s.panel.getWlanList();
            expectEquals (list.getItemText (list.indexOfItemId (Status::customSsidId)), juce::String ("Custom"));
            expectEquals (list.getText(), juce::String ("StageNet"));
            expectEquals (s.panel.getBatteryView().getLevel(), 87);
            expectEquals (s.panel.getLastReceivedIndex(), 7);

            s.panel.updateFromState (true);
            expectEquals (s.panel.getUserList().getTextWhenNothingSelected(), juce::String ("ZG0042: Anna"));

            VORNALookAndFeel lf;
            s.panel.setLookAndFeel (&lf);
            SnapshotFolder folder;
            // Called by hand because a new look-and-feel leaves the size unchanged, and only a
            // change of size brings a new layout by itself.
            s.panel.resized();
            const auto image = folder.snapshot (s.panel, "sensor-status");
            // 800 * 0.77 gives row 616. Two rows of 600 pixels hold 1200, so more than 1000 bright
            // ones need a line two pixels thick; a single row could give 600 at most.
            const auto lineY = juce::roundToInt (800 * 0.77);
            expect (countPixels (image, { 0, lineY, 600, 2 }, [] (juce::Colour c) { return c.getBrightness() > 0.5f; }) > 1000,
                    "the line across the panel at 77 % of its height");
            const auto caption = s.panel.getThemeFont (5).getStringWidthFloat ("Target IP address: ");
            expect (s.panel.getValueLabel (3).getX() >= (int) caption, "the values stand beside the captions");
            // lf was declared after s and is destroyed before it, so the panel must let go of it
            // here.
            s.panel.setLookAndFeel (nullptr);
        }

        beginTest ("without Network: 0, 0, 0 and an empty user id; the user list asks for a user");
        {
            ShownStatus s;
            // The root element is called S here and is still accepted, so the panel does not
            // depend on the root's name. With the user id empty, the list falls back to its prompt
            // instead of "serial: user".
            s.panel.setStatusText ("<S ReceivedIndex=\"1\"><Battery PERCENTAGE=\"12\"/></S>");
            auto& h = s.panel.getHolder();
            expect (h.getSsid() == "0" && h.getTargetIp() == "0" && h.getTargetSerial() == "0" && h.getUserId().isEmpty());
            s.panel.updateFromState (true);
            expectEquals (s.panel.getUserList().getTextWhenNothingSelected(), juce::String ("Select user for VORNA:quasel"));
        }

        beginTest ("battery 250 draws an empty gauge reading 0 %");
        {
            ShownStatus s;
            s.panel.setStatusText ("<S><Battery PERCENTAGE=\"250\"/></S>");
            auto& gauge = s.panel.getBatteryView();
            // A value above the range is not limited to 100 but shown as 0, so a nonsense reading
            // never looks like a full battery.
            expectEquals (gauge.getShownLevel(), 0);
            expectEquals (gauge.getText(), juce::String ("0 %"));
            gauge.setSize (200, 80);
            SnapshotFolder folder;
            const auto image = folder.snapshot (gauge, "battery-250");
            const int filled = countPixels (image, image.getBounds(), [] (juce::Colour c) {
                return closeTo (c, juce::Colour (BatteryView::fillColour), 6);
            });
            expectEquals (filled, 0, "no bar");

            // The counter-check on the same gauge: 60 % must colour more than 4000 of the 16000
            // pixels, which also proves that the count of 0 above was not due to a colour that
            // never matches.
            s.panel.setStatusText ("<S><Battery PERCENTAGE=\"60\"/></S>");
            const auto full = folder.snapshot (gauge, "battery-60");
            expect (countPixels (full, full.getBounds(), [] (juce::Colour c) {
                        return closeTo (c, juce::Colour (BatteryView::fillColour), 6);
                    }) > 200 * 80 / 4, "60 % fills the bar");
        }

        beginTest ("the same text twice flashes the indicator once; a new index flashes it again");
        {
            ShownStatus s;
            s.panel.setStatusText (fullStatus);
            s.panel.setStatusText (fullStatus);
            expectEquals (s.panel.getNumIndicatedReceives(), 1);
            expect (s.panel.getReceiveIndicator().isReceiving());
            // The indicator goes dark by itself some time after the flash, so its state is polled.
            expect (waitUntil ([&] { return ! s.panel.getReceiveIndicator().isReceiving(); }), "dark again after 50 ms");
            // Only the index differs from the previous text, so the second flash can come from
            // nothing else.
            s.panel.setStatusText (fullStatus.replace ("ReceivedIndex=\"7\"", "ReceivedIndex=\"8\""));
            expectEquals (s.panel.getNumIndicatedReceives(), 2);
        }

        beginTest ("truncated, huge and non-XML texts leave the holder and the labels as they were");
        {
            ShownStatus s;
            // A good status goes in first; on a fresh panel, values left alone could not be told
            // from values never set.
            s.panel.setStatusText (fullStatus);
            const auto before = s.labels();
            // The third text starts with a valid battery of 1, which would show up if a broken
            // text were applied in part. The last two are well-formed and must be refused for
            // their size and their DOCTYPE; accepted, they would turn the network labels to "0",
            // as any status without Network does.
            const juce::String bad[] = { fullStatus.substring (0, fullStatus.length() / 2), "no xml at all",
                                         "<S><Battery PERCENTAGE=\"1\"/>" + juce::String::repeatedString ("<a>", 400),
                                         "<S>" + juce::String::repeatedString ("x", 70000) + "</S>",
                                         "<!DOCTYPE S [<!ENTITY e \"x\">]><S/>" };
            for (auto& text : bad)
            {
                s.panel.setStatusText (text);
                // The message is cut to 40 characters because one of the texts is over 70000 long.
                expect (s.labels() == before, text.substring (0, 40));
                expectEquals (s.panel.getHolder().getBattery(), 87.45f);
            }
        }

        beginTest ("the network names offered are bounded: 300 distinct ones keep the first 256");
        {
            ShownStatus s;
            // Has to exist before the status is set, since the line it looks for is logged during
            // that call.
            LogCapture log;
            juce::String text ("<S><KnownSSIDs>");
            for (int i = 0; i < 300; ++i)
                text << "<S>net" << i << "</S>";
            s.panel.setStatusText (text + "</KnownSSIDs></S>");
            expectEquals (s.panel.getKnownSsids().size(), 256);
            // Entry 255 being net255 shows that the first 256 are kept in their order and net256
            // to net299 are dropped. The log then holds one line for all 44 and not one for each.
            expectEquals (s.panel.getKnownSsids()[255], juce::String ("net255"));
            expectEquals (log.countContaining ("network names, the rest are not offered"), 1);
        }

        beginTest ("user modes: Show mode keeps the name read-only and the user list disabled; Admin edits both");
        {
            // The mode is set on the connection; updateFromState is what carries it over to the
            // name label and the user list.
            ShownStatus show (30);
            show.panel.updateFromState (true);
            expect (! show.panel.getNameLabel().isEditableOnSingleClick());
            expect (! show.panel.getUserList().isEnabled());

            ShownStatus admin (40);
            admin.panel.updateFromState (true);
            expect (admin.panel.getNameLabel().isEditableOnSingleClick());
            expect (admin.panel.getUserList().isEnabled());
        }

        beginTest ("the user list: mixes of types 400 and 1000 by processor with separators, then NONE (999)");
        {
            ShownStatus s;
            s.connection.updateKnownUser (makeAnnouncement ("Anna", "Left", "ZG0001", "127.0.0.61", 1, 1000));
            s.connection.updateKnownUser (makeAnnouncement ("Ben", "Left", "ZG0001", "127.0.0.61", 2, 1000));
            s.connection.updateKnownUser (makeAnnouncement ("Cleo", "Right", "ZS0002", "127.0.0.62", 1, 400));
            // Type 6000 is neither 400 nor 1000, so Pad must be missing from the list below.
            s.connection.updateKnownUser (makeAnnouncement ("Pad", "Surface", "ZY0003", "127.0.0.63", 1, 6000));
            s.panel.updateFromState (true);

            auto& list = s.panel.getUserList();
            juce::StringArray texts;
            for (int i = 0; i < list.getNumItems(); ++i)
                texts.add (list.getItemText (i));
            expect (texts == juce::StringArray ({ "Left: Anna", "Left: Ben", "Right: Cleo", "NONE" }), texts.joinIntoString ("|"));
            expectEquals (list.getItemId (list.getNumItems() - 1), Status::noneUserId);

            // A ComboBox does not count separators among its items, so they have to be looked for
            // in its menu. Anna and Ben share the serial ZG0001 and get none between them; one
            // stands before Cleo's processor and one before NONE.
            auto* root = list.getRootMenu();
            int separators = 0;
            for (juce::PopupMenu::MenuItemIterator it (*root); it.next();)
                if (it.getItem().isSeparator)
                    ++separators;
            expectEquals (separators, 2, "between the processors and before NONE");
        }

        beginTest ("WLAN: Send sends /ZQ/CONNECT twice and stores the network name and the sealed password; Cancel nothing");
        {
            ShownStatus s;
            ScopedAppSettings keep ({ "QuaselTargetSSID", "QuaselTargetPW" });
            s.connection.setTarget (juce::IPAddress ("127.0.0.61"), 9110);
            s.panel.setStatusText (fullStatus);

            // Id 2 is the second known network, Backstage. The synchronous notification opens the
            // dialog within this call, so it can be fetched on the next line.
            s.panel.getWlanList().setSelectedId (2, juce::sendNotificationSync);
            auto* dialog = s.panel.getWlanDialog();
            expect (dialog != nullptr && dialog->getName() == "QUASEL WLAN SETTING");
            // expect records a failure but does not stop the test, so the null pointer must be
            // caught here.
            if (dialog == nullptr)
                return;
            expectEquals (dialog->getTextEditorContents ("WLAN SSID"), juce::String ("Backstage"));
            // In a JUCE text editor a password character of 0 means that the text is shown in
            // clear.
            expect (dialog->getTextEditor ("WLAN PW")->getPasswordCharacter() != 0, "the password field is masked");

            dialog->getTextEditor ("WLAN PW")->setText ("s3cret pass");
            // 1 is the result of Send and 0 that of Cancel. JUCE delivers the result through the
            // message loop, so the sent messages are read only once the dialog has gone.
            dialog->exitModalState (1);
            expect (waitUntil ([&] { return s.panel.getWlanDialog() == nullptr; }));

            const auto sent = s.connection.withAddress ("/ZQ/CONNECT");
            expectEquals ((int) sent.size(), 2);
            expect (isPasswordCarryingAddress ("/ZQ/CONNECT"));
            if (! sent.empty())
                expect (! oscMessageToLogString (sent[0].message).contains ("s3cret"), "log texts mask the password");
            for (auto& m : sent)
            {
                expectEquals (m.target.toString(), juce::String ("127.0.0.61"));
                juce::String ssid, password;
                std::string a, b;
                // The network name comes first and the password second; both copies of the message
                // must carry the same pair.
                m.message.arg().popStr (a).popStr (b);
                expectEquals (juce::String (a), juce::String ("Backstage"));
                expectEquals (juce::String (b), juce::String ("s3cret pass"));
            }

            auto* settings = getAppSettings();
            expectEquals (settings->getValue ("QuaselTargetSSID"), juce::String ("Backstage"));
            expectEquals (ProtectedSettings::read (*settings, "QuaselTargetPW"), juce::String ("s3cret pass"));
            // Settings reach the disk late. Without this the file read next could be an older one,
            // and the check for the password would pass without proving anything.
            settings->saveIfNeeded();
            expect (! settings->getFile().loadFileAsString().contains ("s3cret"), "never in clear in the settings file");

            // Forgets the two messages of Send, so the count after Cancel starts from 0.
            s.connection.clearSent();
            s.panel.getWlanList().setSelectedId (1, juce::sendNotificationSync);
            dialog = s.panel.getWlanDialog();
            expect (dialog != nullptr);
            if (dialog != nullptr)
            {
                // The password was entered for Backstage and is offered for StageNet as well: one
                // password is stored, not one per network.
                expectEquals (dialog->getTextEditorContents ("WLAN PW"), juce::String ("s3cret pass"), "the stored password");
                dialog->exitModalState (0);
            }
            expect (waitUntil ([&] { return s.panel.getWlanDialog() == nullptr; }));
            expectEquals (s.connection.count ("/ZQ/CONNECT"), 0, "Cancel sends nothing");

            // 12000 is the first port that is refused, while 9110 was served above. Storing does
            // not depend on sending, so the new name is in the settings even though no message
            // left.
            s.connection.setTarget (juce::IPAddress ("127.0.0.61"), 12000);
            s.panel.sendWlanSetting ("A", "B");
            expectEquals (s.connection.count ("/ZQ/CONNECT"), 0, "nothing to a port of 12000 or more");
            expect (getAppSettings()->getValue ("QuaselTargetSSID") == "A", "stored all the same");
        }

        beginTest ("a rename sends /ZQ/SetName to a sensor and reconnects after 1000 ms");
        {
            ShownStatus s;
            s.panel.setWaitScale (1.0);
            s.connection.setTarget (juce::IPAddress ("127.0.0.61"), 9110);
            // With device type 100 the rename goes to /ZQ/SetName; the check at the end makes sure
            // that /VORNAgorvel/Hardware/UnitName is not used as well.
            s.connection.setDeviceType (100);
            // The text is set silently and the listener called by hand, so the rename runs once
            // and entirely between the two clock readings.
            s.panel.getNameLabel().setText ("Head 2", juce::dontSendNotification);
            const auto start = juce::Time::getMillisecondCounter();
            s.panel.labelTextChanged (&s.panel.getNameLabel());
            // The counter is an unsigned 32-bit number of milliseconds, so the difference stays
            // right even if it wraps in between. At least 1000 means that the call itself blocks
            // for the wait before reconnecting.
            const auto took = juce::Time::getMillisecondCounter() - start;

            const auto renamed = s.connection.withAddress ("/ZQ/SetName");
            expectEquals ((int) renamed.size(), 1);
            expect (took >= 1000, juce::String ((int) took) + " ms");
            expectEquals (s.connection.count ("/VORNAgorvel/Hardware/UnitName"), 0);
        }
    }
};

static SensorStatusTests sensorStatusTests;
