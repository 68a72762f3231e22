// The window's service and help dialogs driven through their fields and buttons: custom OSC
// to a python3 listener, the extra receive port, SetProperty by item, overlay messages by
// device type, the release notes by user mode, the audio routing wizard, and the help pages.

#include "AppSettingScopes.h"
#include "DialogTestSupport.h"
#include "GuiTestSupport.h"
#include "devices/VORNAdeviceConfig.h"
#include "messaging/AppSettings.h"

namespace
{
    // Keeps the order of arrival and any repeats, so a joined result checks both which messages
    // came and in what order. The /test/end markers are dropped because they come from the test's
    // own endListeners call, not from a dialog.
    juce::StringArray pathsOf (const juce::Array<juce::var>& messages)
    {
        juce::StringArray paths;
        for (auto& m : messages)
            if (m["path"].toString() != "/test/end")
                paths.add (m["path"].toString());
        return paths;
    }
}

// Each test method builds its own DialogWindow and looks for its own free UDP port, so no window
// state passes from one to the next. The app settings are shared by them all, which is why the
// tests that write settings name the affected keys in a ScopedAppSettings first.
class ServiceDialogsTests : public juce::UnitTest
{
public:
    ServiceDialogsTests() : juce::UnitTest ("Service and help dialogs", "gui") {}

    // A return inside one of these methods, taken when a dialog does not open, ends only that
    // method; the ones after it still run.
    void runTest() override
    {
        testCustomOsc();
        testReceivePort();
        testSetProperty();
        testSendMessage();
        testReleaseNotes();
        testRoutingWizard();
        testHelpPages();
    }

    void testCustomOsc()
    {
        beginTest ("SEND CUSTOM OSC: fields, the command line, bad addresses and ports refused, messages as typed");
        DialogWindow w (9720);
        const int port = findFreeUdpPort (9730);
        // The listener has to be up before the first press, since a UDP datagram sent to a port
        // nobody has bound is simply lost. The 1 goes with the single endListeners call below; the
        // routing wizard test passes 2 and makes that call twice.
        PythonListeners listeners ({ juce::String (peer) + ":" + juce::String (port) }, 1, 15);
        expect (listeners.isReady());

        struct Case
        {
            const char* target;
            // An empty text stands for the listener's port, which is only known at run time and so
            // cannot be written in the table.
            const char* port;
            const char* address;
            const char* type;
            const char* value;
            const char* confirmation; // null: the syntax line
        };
        // The first five rows must be refused and the last three sent. The paths expected after
        // the loop follow the order of those last three, so a row added or moved there changes
        // that string too. 70000 is refused as being above 65535, the highest UDP port.
        const Case cases[] = {
            { "0.0.0.0", "9110", "/a", " no Argument", "", "IP Address is not valid." },
            { "1.2.3", "9110", "/a", " no Argument", "", "IP Address is not valid." },
            { "text", "9110", "/a", " no Argument", "", "IP Address is not valid." },
            { peer, "70000", "/a", " no Argument", "", "Port is not valid." },
            { peer, "port", "/a", " no Argument", "", "Port is not valid." },
            { peer, "", "/vorna/bare", " no Argument", "", nullptr },
            { peer, "", "/vorna/int", "i = Int", "42", nullptr },
            { peer, "", "/vorna/text", "s = String", "hello you", nullptr },
        };

        for (auto& c : cases)
        {
            // The dialog is opened afresh for every row, because a press ends the previous one's
            // work.
            w.main.showSendCustomOscDialog();
            auto* d = w.main.getServiceDialog();
            expect (d != nullptr && d->getName() == "SEND CUSTOM OSC");
            if (d == nullptr)
                return;

            // These are the values of a newly opened dialog. Checking them on every pass also
            // shows that nothing typed for the row before is carried over.
            expectEquals (d->getTextEditor ("CustomOscRcvPort:")->getText(), juce::String ("9110"));
            expectEquals (d->getTextEditor ("CustomOscAddress:")->getText(), juce::String ("/"));
            expectEquals (d->getComboBoxComponent ("CustomOscType:")->getText(), juce::String ("T = bool true"));

            const juce::String portText = juce::String (c.port).isEmpty() ? juce::String (port) : juce::String (c.port);
            w.setText (d, "CustomOscTargetIP:", c.target);
            w.setText (d, "CustomOscRcvPort:", portText);
            w.setText (d, "CustomOscAddress:", c.address);
            w.setText (d, "CustomOscArgument:", c.value);
            // ComboBox::setText notifies its listeners asynchronously by default, so none of them
            // has run when the next line is reached. The direct call to updateCustomOscPreview
            // brings the syntax line up to date before it is read.
            d->getComboBoxComponent ("CustomOscType:")->setText (c.type);
            w.main.updateCustomOscPreview();
            // Read before the press, since the confirmation is compared with it afterwards and the
            // dialog is not touched again once a button has been pressed.
            const auto line = d->getTextEditor ("VORNAoscStr")->getText();
            expect (line.startsWith ("VORNAosc "), line);

            // 8 is the button that sends. The same dialog's 10, pressed at the end of this test,
            // opens the help page instead.
            expect (w.press (d, 8), c.address);
            const auto confirmation = w.last().text;
            // A refusal must match word for word. For a message that was sent only the end of the
            // confirmation is fixed: it has to repeat the very line the preview showed.
            if (c.confirmation != nullptr)
                expectEquals (confirmation, juce::String (c.confirmation));
            else
                expect (confirmation.endsWith ("VORNAosc Syntax: " + line), confirmation + " | " + line);
        }

        // The end marker goes out after the last press, so everything the dialogs sent is ahead of
        // it when finish() hands over the list.
        w.endListeners (port);
        const auto received = listeners.finish();
        expectEquals (pathsOf (received).joinIntoString (" "), juce::String ("/vorna/bare /vorna/int /vorna/text"),
                      "only the valid ones are sent, in order");
        // expect() records a failure and carries on, so a short list gets this far; the guard
        // keeps the lines below from adding misleading failures about messages that never came.
        if (received.size() >= 3)
        {
            expectEquals (received[0]["types"].toString(), juce::String(), "no argument");
            expectEquals ((int) received[1]["args"][0], 42);
            expectEquals (received[2]["args"][0].toString(), juce::String ("hello you"));
        }

        w.main.showSendCustomOscDialog();
        expect (w.press (w.main.getServiceDialog(), 10));
        // Exactly one opened page also proves that none of the eight sends above opened one.
        expect (w.opened.size() == 1 && w.opened[0].endsWith ("/osc"), w.opened.joinIntoString (" "));
    }

    void testReceivePort()
    {
        beginTest ("CUSTOM OSC RECEIVE PORT: blank or 0 closes it and removes the setting; a port opens; junk is refused");
        DialogWindow w (9720);
        const ScopedAppSettings kept ({ "customReceivePort" });
        const int port = findFreeUdpPort (9740);

        struct Case
        {
            // A juce::String and not a const char*, because two rows build their text from the
            // port found at run time and a raw pointer into such a temporary would dangle.
            juce::String text;
            int open;            // the open extra port afterwards
            bool settingKept;    // "customReceivePort" present afterwards
            bool refused;
        };
        // The rows build on each other: each starts with the port the row before left open. "abc"
        // expects the port still open because the first row opened it, and "70000" relies on the
        // fourth row in the same way. The first row puts blanks inside the number: 9740 becomes "9
        // 7 40" and must still open 9740.
        const Case cases[] = {
            { juce::String (port).replace ("7", " 7 "), port, true, false },
            { "abc", port, true, true },
            { "0", 0, false, false },
            { juce::String (port), port, true, false },
            { "70000", port, true, true },
            { "   ", 0, false, false },
        };

        for (auto& c : cases)
        {
            w.main.showCustomReceivePortDialog();
            auto* d = w.main.getServiceDialog();
            expect (d != nullptr && d->getName() == "CUSTOM OSC RECEIVE PORT");
            if (d == nullptr)
                return;
            // The field shows the stored setting, and 0 when the key is absent, as it is after the
            // "0" row.
            expectEquals (d->getTextEditor ("CustomOscReceivePort:")->getText(),
                          juce::String (getAppSettings()->getIntValue ("customReceivePort", 0)));

            // A new capture for each row, so the one refusal line counted below belongs to this
            // press and not to an earlier row.
            LogCapture log;
            w.setText (d, "CustomOscReceivePort:", c.text);
            expect (w.press (d, 209), c.text);
            expectEquals (w.main.getCustomReceivePort(), c.open, c.text);
            // Presence is checked and not the value, since getIntValue gives 0 both for a missing
            // key and for a stored 0.
            expect (getAppSettings()->containsKey ("customReceivePort") == c.settingKept, c.text);
            expect ((log.countContaining ("Port is not valid.") == 1) == c.refused, c.text);
        }
    }

    void testSetProperty()
    {
        beginTest ("SetProperty goes where the chosen item says, whatever the mix is called");
        DialogWindow w (9720);
        const int port = findFreeUdpPort (9750);
        w.connect (40, 3000, port);
        // The name ends in "app" just like the other two entries of the Type box, so a choice made
        // by looking at the item's text would go to the wrong place.
        w.connection().setUserName ("Happy app");

        // Filled in by listenersAt. While it is false, the messages meant for the app's port are
        // not checked at the end, and only the unit's are.
        bool appPortFree = false;
        PythonListeners listeners (DialogWindow::listenersAt (port, appPortFree), 1, 15);
        expect (listeners.isReady());

        const ScopedAppSettings kept ({ "VornaTestProperty" });
        // Starts without the key, so that its absence after the first two runs shows that they did
        // not write it.
        getAppSettings()->removeValue ("VornaTestProperty");

        // Opens the dialog, picks the item by its index and presses the button. The return leaves
        // only this lambda, so the runs after it still take place.
        const auto run = [&] (int item, const char* value)
        {
            w.main.showSetPropertyDialog();
            auto* d = w.main.getServiceDialog();
            expect (d != nullptr && d->getName() == "SetProperty");
            if (d == nullptr)
                return;
            auto* box = d->getComboBoxComponent ("Type:");
            expectEquals (box->getNumItems(), 3);
            expectEquals (box->getItemText (0), juce::String ("Happy app"));
            expectEquals (box->getItemText (1), juce::String ("app on Happy app"));
            expectEquals (box->getItemText (2), juce::String ("THIS app"));
            // No listener is told of the change, so the choice has to be read from the box when
            // the button is pressed.
            box->setSelectedItemIndex (item, juce::dontSendNotification);
            w.setText (d, "Name:", "VornaTestProperty");
            w.setText (d, "Value:", value);
            expect (w.press (d, 11));
        };

        run (0, "unit");
        expect (! getAppSettings()->containsKey ("VornaTestProperty"), "a mix called \"... app\" leaves our settings alone");
        run (1, "unitApp");
        expect (! getAppSettings()->containsKey ("VornaTestProperty"));
        run (2, "ours");
        expectEquals (getAppSettings()->getValue ("VornaTestProperty"), juce::String ("ours"));
        // Must follow the run that stored "ours": without a key to remove, the check below would
        // prove nothing.
        run (2, "");
        expect (! getAppSettings()->containsKey ("VornaTestProperty"), "an empty value removes the key");

        w.endListeners (port);
        const auto received = listeners.finish();
        const auto unit = PythonListeners::withPath (received, "/VORNAgorvel/Hardware/SetProperty");
        // Four runs, but exactly one message on this path: the runs for the other two items must
        // not reach the unit. The value is the second argument.
        expect (unit.size() == 1 && unit[0]["args"][1].toString() == "unit", juce::JSON::toString (received));
        if (appPortFree)
        {
            const auto app = PythonListeners::withPath (received, "/VORNAapp/control/SetProperty");
            expect (app.size() == 1 && app[0]["args"][1].toString() == "unitApp", juce::JSON::toString (received));
        }
    }

    void testSendMessage()
    {
        beginTest ("SEND MESSAGE: by device type, and only when connected in mode 30 or above");
        DialogWindow w (9720);
        const int port = findFreeUdpPort (9760);

        // The two refusals come first and in this order: no connection at all, then a connection
        // whose mode is too low. The same type 3000 gets its dialog below once the mode is 30, so
        // it is the mode that made the difference.
        w.main.showSendMessageDialog();
        expect (w.main.getServiceDialog() == nullptr, "not connected: no dialog");
        w.connect (20, 3000, port);
        w.main.showSendMessageDialog();
        expect (w.main.getServiceDialog() == nullptr, "mode 20: no dialog");

        bool appPortFree = false;
        PythonListeners listeners (DialogWindow::listenersAt (port, appPortFree), 1, 15);
        expect (listeners.isReady());

        struct Case
        {
            int type;
            const char* title;
            const char* confirmation;
        };
        const Case cases[] = {
            { 3000, "SEND MESSAGE TO CONNECTED DEVICES", "The VORNA processor will forward this message to all connected :apps." },
            { 200, "SEND MESSAGE TO THIS", "Message sent to the currently connected device only." },
            { 6000, "SEND MESSAGE TO THIS", "Message sent to the currently connected device only." },
        };
        for (auto& c : cases)
        {
            // Connects again for each row, always in mode 30, so that only the device type changes
            // the title and the confirmation.
            w.connect (30, c.type, port);
            w.main.showSendMessageDialog();
            auto* d = w.main.getServiceDialog();
            expect (d != nullptr && d->getName() == c.title, juce::String (c.type));
            w.setText (d, "CustomConfirmationMessage:", "Soundcheck in 5");
            expect (w.press (d, 9));
            expectEquals (w.last().text, juce::String (c.confirmation));
        }

        w.endListeners (port);
        const auto received = listeners.finish();
        // The counts run over all three presses together: the relay path twice, the confirmation
        // and the overlay message once each.
        expectEquals (PythonListeners::withPath (received, "/VORNAgorvel/control/RelayToOthers").size(), 2);
        if (appPortFree)
        {
            const auto confirmation = PythonListeners::withPath (received, "/Vq/control/confirmation");
            const auto overlay = PythonListeners::withPath (received, "/Vq/Vz/OverlayMessage");
            expect (confirmation.size() == 1 && confirmation[0]["args"][0].toString() == "Soundcheck in 5",
                    juce::JSON::toString (received));
            expect (overlay.size() == 1 && overlay[0]["args"][0].toString() == "Soundcheck in 5",
                    juce::JSON::toString (received));
        }
    }

    void testReleaseNotes()
    {
        beginTest ("RELEASE NOTES: 3 lines in mode 20, 7 from mode 30; the version is stored");
        DialogWindow w (9720);
        const ScopedAppSettings kept ({ "lastReleastNotesShownAtVersion" });

        for (auto mode : { 20, 30 })
        {
            // Without this the second pass would find the version stored by the first, and the
            // check of the stored number below would pass even if nothing had been written.
            getAppSettings()->removeValue ("lastReleastNotesShownAtVersion");
            w.connection().setTechnicianMode (mode);
            w.main.showReleaseNotes();
            auto* d = w.main.getMainDialog();
            expect (d != nullptr && d->getName() == "RELEASE NOTES | VORNA:app 5.6");
            if (d == nullptr)
                return;
            // trimEnd is needed because fromLines turns a trailing line break into one more,
            // empty, line, which would spoil the counts of 3 and 7.
            const auto lines = juce::StringArray::fromLines (getDialogMessage (*d).trimEnd());
            expectEquals (lines.size(), mode == 20 ? 3 : 7);
            expectEquals (lines[0], juce::String (mode == 20 ? "- Group Spill for :app and :lostrepane" : "- EQs on XJQ-VORNA"));
            expectEquals (getAppSettings()->getIntValue ("lastReleastNotesShownAtVersion"), 50612);
            expect (! w.main.isReleaseNotesPending());
            expect (w.press (d, 202));
            // The list of opened pages grows over both modes, so it is the last entry that is
            // looked at.
            expect (w.opened.size() > 0 && w.opened[w.opened.size() - 1].endsWith ("/jqz-5-6"));
        }
    }

    void testRoutingWizard()
    {
        beginTest ("AUDIO ROUTING WIZARD: MADI and DANTE routings; the sample-rate mode and restart only from 5.6.0");
        DialogWindow w (9720);
        const int port = findFreeUdpPort (9770);

        // Connected in mode 40 as in the cases below, but with type 3000 and not 5000, so it is
        // the model that keeps the wizard away.
        w.connect (40, 3000, port);
        w.main.showAudioRoutingWizard();
        expect (w.main.getMainDialog() == nullptr, "another model: no wizard");

        PythonListeners listeners ({ juce::String (peer) + ":" + juce::String (port) }, 2, 15);
        expect (listeners.isReady());

        struct Case
        {
            const char* version;
            int result;
        };
        // The order matters: what arrives before the first end marker is taken as the MADI
        // routing, which is result 206 on 5.5.9, and what arrives after it as the DANTE one,
        // result 205 on 5.6.0.
        const Case cases[] = { { "5.5.9", 206 }, { "5.6.0", 205 } };
        for (auto& c : cases)
        {
            w.connect (40, 5000, port);
            // Starts from mode 1, so the 0 expected in the DANTE case's SetSRMode message differs
            // from what the unit has.
            w.connection().getDeviceConfig()->setSRMode (1);
            const auto status = makeStatusTree (juce::String ("<VORNA:gorvel><Status><E Name=\"VORNAgorvel\" SoftwareVersion=\"")
                                                + c.version + "\"/></Status><Settings/></VORNA:gorvel>");
            w.main.setStatusXml (status.get());
            // The version becomes one number with two digits each for the second and third part:
            // "5.5.9" gives 50509 and "5.6.0" gives 50600. The expression strips the dots, getting
            // 559 or 560, only to tell the two rows apart.
            expectEquals (w.main.getUnitVersionNumber(), juce::String (c.version).removeCharacters (".").getIntValue() == 559 ? 50509 : 50600);
            w.main.showAudioRoutingWizard();
            auto* d = w.main.getMainDialog();
            expect (d != nullptr && d->getName() == "AUDIO ROUTING WIZARD");
            expect (w.press (d, c.result));
            // The status tree made above is freed at the end of this pass, so the window is given
            // its own tree again first; without this it could be left with a pointer to a freed
            // one.
            w.main.setStatusXml (&w.main.getStatusTree());
            // One marker per case: it is what separates the two routings in the single list
            // received.
            w.endListeners (port);
        }

        const auto received = listeners.finish();
        juce::StringArray lines;
        for (auto& m : received)
        {
            const auto path = m["path"].toString();
            // The window asks for the unit's status and to be kept posted on its own timers,
            // which a loaded run may fire while the wizard works: those are not the wizard's.
            if (path == "/VORNAgorvel/Hardware/StatusUpdate" || path == "/VORNAgorvel/Hardware/KeepMePosted")
                continue;
            // Everything outside the Hardware paths is dropped, so the counts of 4 and 5 below
            // cover the unit's hardware commands alone. The arguments are written on one line,
            // which gives a marker without arguments the exact text "/test/end []".
            if (path.startsWith ("/VORNAgorvel/Hardware/") || path == "/test/end")
                lines.add (path + " " + juce::JSON::toString (m["args"], true));
        }

        // With the expected counts the MADI lines are 0 to 3, the first marker is 4, the DANTE
        // lines are 5 to 9 and the second marker is 10. If no marker came, indexOf gives -1, all
        // lines go to the DANTE list and the MADI count fails.
        const auto firstEnd = lines.indexOf ("/test/end []");
        juce::StringArray madi, dante;
        for (int i = 0; i < lines.size(); ++i)
            if (i != firstEnd && lines[i] != "/test/end []")
                (i < firstEnd ? madi : dante).add (lines[i]);
        expectEquals (madi.size(), 4, lines.joinIntoString ("\n"));
        // StringArray gives an empty string for an index out of range, so a list that is too short
        // fails here and does not crash. The same holds for the last DANTE line below.
        expect (madi.joinIntoString ("\n").contains ("Madi") && madi[3].startsWith ("/VORNAgorvel/Hardware/ClockSource"),
                madi.joinIntoString ("\n"));
        expect (! madi.joinIntoString ("\n").contains ("SetSRMode") && ! madi.joinIntoString ("\n").contains ("Restart"));
        expectEquals (dante.size(), 5, dante.joinIntoString ("\n"));
        expect (dante.joinIntoString ("\n").contains ("/VORNAgorvel/Hardware/SetSRMode [0,"), dante.joinIntoString ("\n"));
        // The restart has to be the last message, since a unit that is rebooting could miss what
        // is sent after it.
        expect (dante[dante.size() - 1].startsWith ("/VORNAgorvel/Hardware/Restart [\"Reboot\""), dante.joinIntoString ("\n"));
        expect (! dante.joinIntoString ("\n").contains ("\"Madi\""), dante.joinIntoString ("\n"));
    }

    void testHelpPages()
    {
        beginTest ("help pages: the site's address with the path, a parameter after a slash; only web addresses open");
        DialogWindow w (9720);
        const ScopedAppSettings kept ({ WebPages::siteKey });

        struct Case
        {
            const char* site;
            const char* path;
            const char* name;
            const char* value;
            const char* opened; // null: nothing opened
            int level;
        };
        // The first two rows have the slash on the site or on the path, and both must end up with
        // exactly one. In the third the value is escaped, the space as %20 and the & as %26, so it
        // stays one parameter. The level does not simply follow a refusal: the third row opens its
        // page and still expects 2.
        const Case cases[] = {
            { "https://help.vorna.example/", "osc", "", "", "https://help.vorna.example/osc", 1 },
            { "https://help.vorna.example", "/user-modes", "", "", "https://help.vorna.example/user-modes", 1 },
            { "https://help.vorna.example", "find", "q", "a b&c", "https://help.vorna.example/find/?q=a%20b%26c", 2 },
            { "javascript:alert(1)//", "osc", "", "", nullptr, 2 },
            { "file:///etc", "passwd", "", "", nullptr, 2 },
        };
        for (auto& c : cases)
        {
            getAppSettings()->setValue (WebPages::siteKey, c.site);
            const int before = w.opened.size();
            // Emptied for each row, so that an address copied by an earlier row cannot be mistaken
            // for one copied now; the refused rows need it to stay empty.
            w.clipboard = {};
            w.main.openWebPage (c.path, c.name, c.value);
            if (c.opened != nullptr)
            {
                expect (w.opened.size() == before + 1 && w.opened[before] == c.opened, w.opened.joinIntoString (" "));
                expectEquals (w.clipboard, juce::String (c.opened));
                expectEquals (w.last().text, "Internet Browser opened and URL copied to clipboard:  " + juce::String (c.opened));
            }
            else
            {
                expectEquals (w.opened.size(), before, c.site);
                expect (w.clipboard.isEmpty());
                // The message is searched for the site without its trailing slashes, so
                // "javascript:alert(1)//" is looked for as "javascript:alert(1)".
                expect (w.last().text.contains (juce::String (c.site).trimCharactersAtEnd ("/")), w.last().text);
            }
            expectEquals (w.last().level, c.level, c.site);
        }

        const int before = w.opened.size();
        startGuiTestMode (100000);
        w.main.openWebPage ("osc", {}, {});
        stopGuiTestMode();
        expectEquals (w.opened.size(), before, "nothing opens in the test mode");
    }
};

// Constructing the object is what registers the test: the juce::UnitTest constructor adds it to
// the list that the test runner goes through, so nothing else has to refer to it.
static ServiceDialogsTests serviceDialogsTests;
