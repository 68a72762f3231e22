// The per-mix settings page inside a real CONNECT page under Xvfb, on a connection that
// records what it sends: its controls, layout and captions, the refresh hold-offs, and
// what each control shows and sends on a processor, a control surface and an application.

#include "ConnectScreenTestSupport.h"
#include "RoadTestSupport.h"
#include "gui/config/UserMenu.h"
#include "PostedMessagesSupport.h"
#include "client/ConnectionChangeKind.h"
#include "gui/config/UserSettingsScreenTexts.h"
#include "model/RscUser.h"
#include "remote/RscOSCRemoteDevice.h"

#include <thread>

namespace UserSettingsScreenTestsDetail
{
    namespace T = UserSettingsScreenTexts;

    // A status tree of the unit: software and hardware version, settings, AppSettings and
    // the clients of the processor.
    struct StatusTree
    {
        // A unit on software 5.5.0 with hardware 1.0 is the default. Changing a field does nothing
        // on the page until Fixture::setStatus builds a new tree, so tests edit the fields, then
        // call setStatus, then refresh.
        juce::String version = "5.5.0", hardware = "1.0";
        // The two arrays land in different places: settings in the outer Settings element,
        // appSettings in the Settings of the AppSettings entry. A key put in the wrong array is
        // not where the page looks for it.
        juce::StringPairArray settings, appSettings;
        // Ready-made Device elements, pasted as they are into the BinMon entry.
        juce::String devices;

        // Builds the tree by joining text and parsing it. Names and values are not escaped, so a
        // test value must not hold quotes, ampersands or angle brackets; on malformed text
        // parseXML returns null and the page would be given no status at all.
        std::unique_ptr<juce::XmlElement> make() const
        {
            juce::String text;
            text << "<VORNA:gorvel><Status><Entry Name=\"VORNAgorvel\" SoftwareVersion=\"" << version
                 << "\" HardwareVersion=\"" << hardware << "\"/>";
            text << "<Entry Name=\"AppSettings\"><Settings>";
            for (auto& key : appSettings.getAllKeys())
                text << "<Value name=\"" << key << "\" val=\"" << appSettings[key] << "\"/>";
            text << "</Settings></Entry>";
            // Without clients the whole BinMon entry is left out, so the page is also exercised on
            // a tree that has no device list, not just on an empty one.
            if (devices.isNotEmpty())
                text << "<Entry Name=\"BinMon\"><Devices Remote=\"1\">" << devices << "</Devices></Entry>";
            text << "</Status><Settings>";
            for (auto& key : settings.getAllKeys())
                text << "<Value name=\"" << key << "\" val=\"" << settings[key] << "\"/>";
            text << "</Settings></VORNA:gorvel>";
            return juce::parseXML (text);
        }
    };

    // The page in a shown CONNECT page, on mix 1 of a processor at 127.0.0.2.
    struct Fixture
    {
        // The page member already exists when this body runs, so the connection is set up under a
        // live page, and nothing here refreshes it. The look-and-feel is set before the size, so
        // that the first layout can use its row height and spacing. The defaults give a processor
        // in mode 40.
        explicit Fixture (int mode = 40, bool withLookAndFeel = true, int type = 3000)
        {
            connection.setTechnicianMode (mode);
            connection.setReceivePort (9111);
            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            connection.setDeviceType (type);
            connection.setUnitVersion (5, 5, 0);
            if (withLookAndFeel)
                page.setLookAndFeel (&lf);
            page.setSize (1600, 900);
            // A real desktop window is needed for popups, label editors and snapshots to work as
            // they do in the application; the temporary style marks it as a popup-like window.
            page.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            page.setVisible (true);
            setStatus();
        }

        // Members die in reverse order, so tree and lf go before page. The screen holds a plain
        // pointer to the tree and the page one to the look-and-feel, so both must be taken away
        // here, while the page is still alive, or it would be left with dangling pointers.
        ~Fixture()
        {
            screen().setStatusXml (nullptr);
            page.setVisible (false);
            page.removeFromDesktop();
            page.setLookAndFeel (nullptr);
        }

        UserSettingsScreen& screen() { return page.getUserSettings(); }

        // The fixture owns the tree and the screen gets just a pointer, so the tree has to stay in
        // this member until the next one is handed over. The controls follow at the next refresh.
        void setStatus()
        {
            tree = status.make();
            screen().setStatusXml (tree.get());
        }

        // The connect page shows the settings page on a connected device: shown here at once.
        void refresh (bool force = true)
        {
            // Tests refresh right after a change, hence the forced default; testBadInput also goes
            // through the unforced path. The screen is made visible first because nothing else in
            // the fixture shows it.
            screen().setVisible (true);
            screen().updateFromState (force);
        }

        juce::StringArray sentAddresses() const { return connection.getAddresses(); }

        // Declaration order matters from here on: the settings scope is opened before the
        // connection and closed after it, and the page comes after the user and the connection
        // whose addresses it takes.
        ScopedConnectionSettings settings;
        RecordingConnection connection;
        RscUser user { "Mix 1" };
        ConnectScreen page { &user, &connection };
        VORNALookAndFeel lf;
        StatusTree status;
        std::unique_ptr<juce::XmlElement> tree;
    };

    juce::StringArray itemTexts (juce::ComboBox& box)
    {
        // Gives text=id for each entry in list order, so one comparison covers the wording, the
        // order and the ids. Separators and headings are not counted by getNumItems and so do not
        // appear.
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i) + "=" + juce::String (box.getItemId (i)));
        return texts;
    }

    juce::String firstString (const oscpkt::Message& m)
    {
        // Reads from a fresh argument reader, so a message can be inspected repeatedly. If the
        // first argument is no string, the result stays empty.
        std::string s;
        m.arg().popStr (s);
        return s;
    }

    // The arguments of a message as texts ("s:text", "i:1", "b:1", "f:0.5").
    juce::StringArray argTexts (const oscpkt::Message& m)
    {
        juce::StringArray out;
        auto args = m.arg();
        // Each branch pops one argument, which is what moves the loop on. A type not handled here
        // is not popped, so the else branch has to leave the loop; otherwise the remaining count
        // would never fall. Such a message ends in a question mark.
        while (args.nbArgRemaining() > 0)
        {
            if (args.isStr()) { std::string s; args.popStr (s); out.add ("s:" + juce::String (s)); }
            else if (args.isInt32()) { int i = 0; args.popInt32 (i); out.add ("i:" + juce::String (i)); }
            else if (args.isBool()) { bool b = false; args.popBool (b); out.add ("b:" + juce::String ((int) b)); }
            else if (args.isFloat()) { float f = 0; args.popFloat (f); out.add ("f:" + juce::String (f)); }
            else { out.add ("?"); break; }
        }
        return out;
    }

    // A console link of the processor at an address, in the process-wide list while it lives.
    struct ScopedLink
    {
        explicit ScopedLink (const juce::String& processor = "127.0.0.2")
        {
            // The default address equals the target of Fixture, which ties the link to the
            // fixture's processor. It is set before the link enters the list, so that no reader
            // finds it there without an address.
            link.setDeviceAddress (juce::IPAddress (processor));
            RemoteDeviceList::add (&link);
        }
        // The body of a destructor runs before the members are destroyed, so the list drops its
        // pointer while the link still exists. Without this a later test would walk over a dead
        // link.
        ~ScopedLink() { RemoteDeviceList::remove (&link); }

        RscOSCRemoteDevice link;
    };

// Each test builds its own Fixture, changes the status tree or the connection, refreshes, and then
// reads the controls or the recorded messages. Controls are driven with sendNotificationSync or
// handleButtonClick, so their handlers have finished when the next line checks the outcome;
// dontSendNotification prepares a selection without triggering them.
class UserSettingsScreenTests : public juce::UnitTest
{
public:
    UserSettingsScreenTests() : juce::UnitTest ("UserSettingsScreen", "gui") {}

    void runTest() override
    {
        testConstruction();
        testLayoutAndCaptions();
        testHoldOffs();
        testNameIconAndOutput();
        testNameOnDevices();
        testTracker();
        testAuxes();
        testDeviceLinks();
        testConnectedClients();
        testBadInput();
    }

    void testConstruction()
    {
        beginTest ("the 13 controls: names, texts, items and ids, hidden where the refresh shows them");
        // No refresh is called here, so the values are those the constructor leaves. Seven
        // selectors, four buttons, the name label and the icon selector make up the 13 controls.
        Fixture f;
        auto& s = f.screen();

        // A null in none means that the text for an empty list is not checked for that selector.
        // The name also serves as the failure text, though some names are empty or shared.
        struct Box { juce::ComboBox* box; const char* name; const char* nothing; const char* none; bool visible; };
        const Box boxes[] = {
            { &s.getTrackerCombo(), "TrackerCombo", T::trackerNothing, T::trackerNone, true },
            { &s.getMixCombo(), "mixCombo", T::mixNothing, T::mixNone, true },
            { &s.getDevicesCombo(), "devicesConnectedToMix", T::devicesNothing, T::devicesNone, false },
            { &s.getAuxCombo(), "", "-", "(no choices)", true },
            { &s.getOutputEqCombo(), "new combo box", "-", "(no choices)", false },
            { &s.getDanteFollowCombo(), "Dante Follow", "-", nullptr, false },
            { &s.getUserModeCombo(), "new combo box", "UNKNOWN", nullptr, false },
        };
        for (auto& b : boxes)
        {
            expectEquals (b.box->getName(), juce::String (b.name));
            expectEquals (b.box->getTextWhenNothingSelected(), juce::String (b.nothing), b.name);
            if (b.none != nullptr)
                expectEquals (b.box->getTextWhenNoChoicesAvailable(), juce::String (b.none), b.name);
            expect (b.box->isVisible() == b.visible, b.name);
        }

        // The two commands have ids 999 and 1000, which leaves the low ids to the auxes
        // themselves: an entry's id is its aux number.
        expectEquals (itemTexts (s.getAuxCombo()).joinIntoString (","), juce::String ("-=999,Ripple Auxes=1000,1=1"));
        expectEquals (itemTexts (s.getUserModeCombo()).joinIntoString (","),
                      juce::String ("Musician=10,Personal=20,Show=30,Admin=40"));
        expectEquals (s.getOutputEqCombo().getNumItems(), 15);
        // The ids of the EQ entries do not follow their position: index 1 has id 36 and the last,
        // index 14, has id 31. Code that needs a preset must go by id.
        expectEquals (itemTexts (s.getOutputEqCombo())[1], juce::String ("Low Cut | 60 Hz | -48dB/oct=36"));
        expectEquals (itemTexts (s.getOutputEqCombo())[14], juce::String ("IEM Transmitter=31"));

        const std::pair<juce::DrawableButton*, const char*> buttons[] = {
            { &s.getPhaseInvertButton(), "PhaseInvert" }, { &s.getHideMixButton(), "Hidden" },
            { &s.getSwitchToMixButton(), "ShowMix" }, { &s.getDanteFollowButton(), "DanteFollow" } };
        for (auto& [button, name] : buttons)
        {
            expectEquals (button->getName(), juce::String (name));
            // With clicking-toggles-state off, JUCE leaves the toggle state alone on a click, so
            // the button does not flip by itself.
            expect (! button->isVisible() && ! button->getClickingTogglesState(), name);
            expect (button->getProperties()["Tooltip"].toString().isNotEmpty(), name);
        }

        expect (s.getMixNameLabel().isVisible() && s.getMixNameLabel().getText() == "Mix 1");
        expect (s.getIconSelector().isVisible() && s.getIconSelector().getNumButtons() > 0);
        expect (s.getDanteFollowButton().getProperties()["Tooltip"].toString().endsWith ("<svg=vorna_QR_dantefollow_svg>"));
    }

    void testLayoutAndCaptions()
    {
        beginTest ("layout: U 80 and S 16 with the look-and-feel, U 10 and S 0 without; y(n) = nU + S(n + 1)");
        {
            // The formula puts S above each row. With U 80 and S 16, row 3 starts at 3 * 80 + 4 *
            // 16 = 304; with U 10 and S 0 it starts at 30.
            for (bool withLf : { true, false })
            {
                Fixture f (40, withLf);
                f.refresh();
                auto& s = f.screen();
                const int U = withLf ? 80 : 10, S = withLf ? 16 : 0;
                // Two columns of width h with a gap of S between them. For W = 800 and S = 16, h
                // is 400 - 8 = 392, the right column starts at 408 and ends at 800. An odd W is
                // cut down, which leaves one pixel free at the right.
                const int W = s.getWidth(), h = (int) (W * 0.5 - S / 2);
                expectEquals (s.getRowY (3), 3 * U + 4 * S);
                expect (s.getMixNameLabel().getBounds() == juce::Rectangle<int> (0, U + 2 * S, h, U), s.getMixNameLabel().getBounds().toString());
                expect (s.getAuxCombo().getBounds() == juce::Rectangle<int> (S + h, 3 * U + 4 * S, h, U), s.getAuxCombo().getBounds().toString());
                expect (s.getOutputEqCombo().getBounds() == juce::Rectangle<int> (0, 5 * U + 6 * S, h, U), s.getOutputEqCombo().getBounds().toString());
                expect (s.getPhaseInvertButton().getBounds() == juce::Rectangle<int> (S + h, 5 * U + 6 * S, 2 * U, U), s.getPhaseInvertButton().getBounds().toString());
                expect (s.getDevicesCombo().getBounds() == juce::Rectangle<int> (0, 6 * U + 7 * S, W, U), s.getDevicesCombo().getBounds().toString());
                expectEquals (s.getIconSelector().getY(), 8 * U + 9 * S);
                // The icons take what is left below row 8, less one unit and one gap at the
                // bottom. With 80 and 16, row 8 starts at 784, so a height of 900 leaves 900 - 16
                // - 80 - 784 = 20, and 880 or less leaves 0 instead of a negative height.
                expectEquals (s.getIconSelector().getHeight(), juce::jmax (0, s.getHeight() - S - U - (8 * U + 9 * S)));
            }
        }

        beginTest ("captions by device type and mode; HIDE MIX from firmware 50302; CONSOLE or REMOTE AUX");
        {
            struct Case { int type; int mode; int firmware; int consoles; const char* tmpl; juce::StringArray expected; juce::StringArray absent; };
            // Neighbouring rows differ in one respect, so a failure points at its cause: 50302
            // against 50301 for the firmware limit, mode 40 against 20 for the rights, the
            // template name for the aux caption, and last the device type.
            const Case cases[] = {
                { 3000, 40, 50302, 0, "", { "MIX NAME", "HIDE MIX", "ASSIGN EQ", "PHASE INVERT", "ASSIGN ICON" }, { "APP NAME" } },
                { 3000, 40, 50301, 0, "", { "MIX NAME" }, { "HIDE MIX" } },
                { 3000, 20, 50302, 0, "", { "MIX NAME" }, { "HIDE MIX", "PHASE INVERT", "ASSIGN EQ" } },
                { 3000, 90, 50302, 1, "OSC_DiGiCo_2023_template.VORNAremote", { "CONSOLE AUX" }, { "REMOTE AUX" } },
                { 3000, 90, 50302, 1, "OSC_Other_template.VORNAremote", { "REMOTE AUX" }, { "CONSOLE AUX" } },
                { 200, 40, 50302, 0, "", { "ASSIGN USER MODE", "SWITCH TO MIX" }, { "HIDE MIX", "PHASE INVERT", "ASSIGN ICON" } },
                { 6000, 40, 50302, 0, "", { "DEVICE NAME", "DANTE FOLLOW", "SWITCH TO MIX" }, { "PHASE INVERT" } },
            };
            for (auto& c : cases)
            {
                Fixture f (c.mode, true, c.type);
                // The firmware number packs the version as major * 10000 + minor * 100 + patch:
                // 50302 gives 5, then 503 % 100 = 3, then 2, so 5.3.2.
                f.connection.setUnitVersion (c.firmware / 10000, c.firmware / 100 % 100, c.firmware % 100);
                f.connection.setNumRemoteConsoles (c.consoles);
                // An empty template leaves the connection's own value untouched instead of
                // overwriting it with an empty one.
                if (juce::String (c.tmpl).isNotEmpty())
                    f.connection.setOscTemplate (c.tmpl);
                f.status.settings.set ("EQenabled", "1");
                // The same version goes into the status tree as into the connection, so the page
                // cannot see two different ones.
                f.status.version = juce::String (c.firmware / 10000) + "." + juce::String (c.firmware / 100 % 100) + "."
                                   + juce::String (c.firmware % 100);
                f.setStatus();
                f.refresh();
                juce::StringArray texts;
                for (auto& caption : f.screen().getCaptions())
                    texts.add (caption.text);
                // Captions are looked up one by one instead of comparing the whole list, so a case
                // states just the captions it is about. The joined list in the message shows what
                // was there.
                for (auto& e : c.expected)
                    expect (texts.contains (e), juce::String (c.type) + "/" + juce::String (c.mode) + " lacks " + e + ": " + texts.joinIntoString ("|"));
                for (auto& a : c.absent)
                    expect (! texts.contains (a), juce::String (c.type) + "/" + juce::String (c.mode) + " has " + a);
            }
        }

        beginTest ("in demo mode the name caption is MIX NAME; with the Dante row ASSIGN ICON stays at row 7");
        {
            Fixture f (40, true, 6000);
            // Hardware 1.5 together with the default version 5.5.0 makes the surface eligible for
            // the Dante row; the default hardware 1.0 would not count as second generation.
            f.status.hardware = "1.5";
            f.status.appSettings.set ("UserName", "Stage Left");
            f.setStatus();
            f.refresh();
            auto& s = f.screen();
            expect (s.isDanteFollowSelectable(), "a second-generation surface from 50500 on a bound mix");
            expect (s.getDanteFollowCombo().isVisible());
            // The Dante row takes row 6 and pushes what follows down by one: the clients move from
            // row 6 to 7 and the icons from 8 to 9. With U 80 and S 16 these rows start at 592,
            // 688 and 880.
            expectEquals (s.getDanteFollowCombo().getY(), s.getRowY (6));
            expectEquals (s.getDevicesCombo().getY(), s.getRowY (7));
            expectEquals (s.getIconSelector().getY(), s.getRowY (9));
            for (auto& caption : s.getCaptions())
                if (caption.text == T::deviceNameCaption)
                    expectEquals (caption.row, 0);

            SnapshotFolder snapshots;
            const auto image = snapshots.snapshot (s, "user-settings-surface");
            expect (image.isValid() && image.getWidth() == s.getWidth());

            // The same page is turned from a surface into a view of an engine on this computer.
            // Type, engine state and target are all changed before the refresh, so that the page
            // does not evaluate a half-changed connection.
            f.connection.setDeviceType (1000);
            f.connection.setLocalEngineStartedForTesting (false, true);
            f.connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            f.refresh();
            if (f.connection.isDemoMode())
            {
                bool mixName = false;
                for (auto& caption : s.getCaptions())
                    mixName = mixName || caption.text == T::mixNameCaption;
                expect (mixName, "demo mode: MIX NAME");
            }
        }

        beginTest ("snapshots of the page on a processor, with and without the look-and-feel");
        {
            SnapshotFolder snapshots;
            for (bool withLf : { true, false })
            {
                Fixture f (40, withLf);
                f.status.settings.set ("EQenabled", "1");
                f.setStatus();
                f.refresh();
                const auto image = snapshots.snapshot (f.screen(), withLf ? "user-settings-processor" : "user-settings-plain");
                expect (image.isValid());
                // The captions are drawn in the text colour (white by default) somewhere in row 0.
                const int U = withLf ? 80 : 10, S = withLf ? 16 : 0;
                // Row 0 starts at y(0) = S, so at 16 or at 0, and its caption lies in the left
                // half. Counting bright pixels proves that something was drawn without tying the
                // test to a font.
                expect (countPixels (image, { 0, S, image.getWidth() / 2, U }, [] (juce::Colour c) { return c.getBrightness() > 0.6f; }) > 0,
                        "a caption in row 0");
            }
        }
    }

    void testHoldOffs()
    {
        beginTest ("every selector change holds refreshes for 3000 ms, except a mixCombo change to 0 or to assignedMixId");
        {
            Fixture f;
            auto& s = f.screen();
            expectEquals (s.getInteractionHoldOff(), 1000);
            // The handler is called directly and the selection stays at id 0, which is what the
            // selector reports while it is being cleared. That must not count as a user's choice,
            // so the hold-off stays at its initial 1000.
            s.comboBoxChanged (&s.getMixCombo());
            expectEquals (s.getInteractionHoldOff(), 1000, "mixCombo with id 0");
            // Selected without notification, so that the explicit call on the next line is the one
            // change the page hears about.
            s.getUserModeCombo().setSelectedId (30, juce::dontSendNotification);
            s.comboBoxChanged (&s.getUserModeCombo());
            expectEquals (s.getInteractionHoldOff(), 3000);
            expect (! s.isRefreshDue(), "no refresh right after the choice");
        }

        beginTest ("connectionChanged 5002 clears mixCombo and the caches; other kinds change nothing");
        {
            Fixture f (40, true, 6000);
            auto& s = f.screen();
            // A planted entry serves as a marker: as long as it is there no reset has happened,
            // and the reset is recognised by its disappearance.
            s.getMixCombo().addItem ("x", 5);
            s.getMixCombo().setSelectedId (5, juce::dontSendNotification);
            // The cast gives all three values the type int, which the braced list needs for its
            // type to be deduced.
            for (int kind : { (int) ConnectionChangeKind::SERVERCHANGED, 5010, 0 })
            {
                s.connectionChanged (kind, false);
                expectEquals (s.getMixCombo().getNumItems(), 1, "kind " + juce::String (kind));
            }
            s.connectionChanged (ConnectionChangeKind::USERCHANGED, false);
            expectEquals (s.getMixCombo().getNumItems(), 0);
            // The hash of -1 stands for no known list, and a hold-off of 0 for none running, so
            // the next refresh has nothing cached to compare with and nothing to wait for.
            expectEquals (s.getKnownMixListHash(), (juce::int64) -1);
            expectEquals ((int) s.getHoldOffUntil(), 0);

            // From one of the connection's threads the reset is posted to the message thread,
            // and a page gone by then is left alone.
            const auto fromAnotherThread = [] (UserSettingsScreen& page)
            {
                // The thread is joined before the lambda returns, so the call is over when the
                // caller checks. The test itself occupies the message thread meanwhile, which
                // keeps the posted reset waiting and makes the count of 1 a firm result.
                std::thread caller ([&page] { page.connectionChanged (ConnectionChangeKind::USERCHANGED, false); });
                caller.join();
            };
            s.getMixCombo().addItem ("y", 6);
            fromAnotherThread (s);
            expectEquals (s.getMixCombo().getNumItems(), 1, "nothing changes on the caller's thread");
            expect (waitUntil ([&] { return s.getMixCombo().getNumItems() == 0; }), "the reset runs on the message thread");
            {
                // This fixture is destroyed at the end of the block with its reset still queued.
                // Running the message loop for 50 ms afterwards delivers it, and the callback must
                // notice that its page is gone.
                Fixture gone (40, true, 6000);
                fromAnotherThread (gone.screen());
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }
    }

    void testNameIconAndOutput()
    {
        beginTest ("a rename of more than 10 characters is stored and sent cut to 10 with false");
        {
            Fixture f;
            f.refresh();
            auto& label = f.screen().getMixNameLabel();
            expect (label.isEditableOnSingleClick() && ! label.isEditableOnDoubleClick());
            // The text has 14 characters and is cut to the first 10, which leaves the trailing
            // space in "Drums and ". The cut is plain, without trimming, both in the stored name
            // and in the message.
            label.setText ("Drums and Keys", juce::sendNotificationSync);
            expectEquals (f.user.getName(), juce::String ("Drums and "));
            auto sent = f.connection.withAddress ("/Vg/ui/1/name");
            expectEquals ((int) sent.size(), 1);
            // A failed expectation is recorded and the test carries on, so the element is read
            // just when it exists. The same guard appears wherever a message is indexed after its
            // count was checked.
            if (! sent.empty())
                expectEquals (argTexts (sent[0].message).joinIntoString (","), juce::String ("s:Drums and ,b:0"));
        }

        beginTest ("icon click: IconSelect then UpdateUserList; polarity; hiding 20 and 0; Musician mode sends nothing");
        {
            Fixture f;
            // 5.3.2 is the lowest version with HIDE MIX, so the button is tested at its limit.
            f.connection.setUnitVersion (5, 3, 2);
            f.refresh();
            auto& s = f.screen();
            auto* icon = s.getIconSelector().getButton (1);
            expect (icon != nullptr);
            if (icon == nullptr)
                return;
            // Drops what the refresh may have sent, so that the next comparison sees just the
            // messages of the click.
            f.connection.clearSent();
            s.handleButtonClick (icon);
            const auto addresses = f.sentAddresses();
            expectEquals (addresses.joinIntoString (","), juce::String ("/VORNAgorvel/user/IconSelect,/VORNAgorvel/control/UpdateUserList"));
            expectEquals (f.user.getIcon(), icon->getButtonText());
            expectEquals (firstString (f.connection.withAddress ("/VORNAgorvel/user/IconSelect")[0].message), icon->getButtonText());

            expect (s.getPhaseInvertButton().isVisible() && s.getHideMixButton().isVisible());
            f.connection.clearSent();
            // Two clicks show that the state is flipped in the user and sent as the new value:
            // first true, then false. Hiding works the same way with 20 and 0.
            s.handleButtonClick (&s.getPhaseInvertButton());
            s.handleButtonClick (&s.getPhaseInvertButton());
            s.handleButtonClick (&s.getHideMixButton());
            expect (f.user.getMixHide() == 20);
            s.handleButtonClick (&s.getHideMixButton());
            // Address and arguments are joined in the order of sending, so an extra, lacking or
            // swapped message also fails the comparison.
            juce::StringArray sent;
            for (auto& m : f.connection.getSent())
                sent.add (juce::String (m.message.addressPattern()) + " " + argTexts (m.message).joinIntoString (","));
            expectEquals (sent.joinIntoString ("|"),
                          juce::String ("/VORNAgorvel/user/OutputPhaseInvert b:1|/VORNAgorvel/user/OutputPhaseInvert b:0|"
                                        "/Vg/ui/1/hide i:20|/Vg/ui/1/hide i:0"));
            expect (! f.user.getPhaseInvert() && f.user.getMixHide() == 0);

            f.connection.setTechnicianMode (10);
            f.connection.clearSent();
            f.refresh();
            // The page is visible and the button exists, so the refusal has to come from the click
            // handler and not from the control being out of reach.
            s.handleButtonClick (icon);
            expectEquals ((int) f.connection.getSent().size(), 0, "Musician: an icon click sends nothing");
            expect (! s.getMixNameLabel().isEditableOnSingleClick(), "Musician: the name is read-only");
            // The outline goes as well, so that the name no longer looks like a field to type in.
            expect (s.getMixNameLabel().findColour (juce::Label::outlineColourId).isTransparent());
        }

        beginTest ("an EQ preset sends one outputFilter message per band and suspends refreshes until the next user state");
        {
            Fixture f;
            f.status.settings.set ("EQenabled", "1");
            f.setStatus();
            f.refresh();
            auto& eq = f.screen().getOutputEqCombo();
            expect (eq.isVisible() && eq.isEnabled());
            eq.setSelectedId (4, juce::sendNotificationSync);
            const auto sent = f.connection.getSent();
            int bands = 0;
            // Bands are counted as they come and each must carry the running count as its first
            // argument, so they have to arrive in ascending order from 0 without gaps. Their total
            // is left open.
            for (auto& m : sent)
                if (juce::String (m.message.addressPattern()).startsWith ("/Vg/ui/1/outputFilter/"))
                {
                    const auto args = argTexts (m.message);
                    expectEquals (args[0], "i:" + juce::String (bands));
                    expect (args.contains ("i:4"), "the template id: " + args.joinIntoString (","));
                    ++bands;
                }
            expect (bands > 0);
            expect (OscGUIElement::isRefreshHeldForUserInfo(), "refreshes wait for the next user state");
            // The hold is asked for through a static function, so it is shared and not tied to
            // this page. It has to be lifted here, or it would reach into the rest of the run.
            f.screen().holdRefreshForUserInfo (false);

            // Mixed template ids select 2, which is no entry: the selector reads "-".
            f.user.setUserFilterBand (0, "LowCut", 80.0f, 0.7f, 0.0f, 3, 0.0f, 1.0f);
            f.user.setUserFilterBand (1, "LowCut", 80.0f, 0.7f, 0.0f, 4, 0.0f, 1.0f);
            f.refresh();
            // A ComboBox reports 0 and an empty text when the selected id belongs to no entry.
            // That is how differing bands, here 3 and 4, come to show the text for nothing
            // selected.
            expectEquals (eq.getSelectedId(), 0, "id 2 is no entry");
            expectEquals (eq.getText(), juce::String());
            expectEquals (eq.getTextWhenNothingSelected(), juce::String ("-"));

            f.status.settings.remove ("EQenabled");
            f.setStatus();
            f.refresh();
            expect (! eq.isVisible());
            // Switched off, the selector is not just hidden but put back to id 1, so no old preset
            // is left selected behind it.
            expectEquals (eq.getSelectedId(), 1);
        }
    }

    void testNameOnDevices()
    {
        beginTest ("on an application: AppName, a reconnect a second later, a list refresh, then the mix rename");
        {
            Fixture f (40, true, 200);
            f.refresh();
            // The notification is synchronous, so the wait happens inside setText and can be
            // measured around it. The limit is 990 and not 1000 to allow for the resolution of the
            // millisecond counter.
            const auto started = juce::Time::getMillisecondCounter();
            f.screen().getMixNameLabel().setText ("Monitor", juce::sendNotificationSync);
            expect (juce::Time::getMillisecondCounter() - started >= 990, "the one-second wait");
            const auto addresses = f.sentAddresses();
            const int app = addresses.indexOf ("/VORNAgorvel/Hardware/AppName");
            const int name = addresses.indexOf ("/Vg/ui/1/name");
            // The order matters: the application is renamed first and the mix after the wait. As
            // indexOf gives -1 when nothing is found, name > app together with app >= 0 proves
            // that both were sent.
            expect (app >= 0 && name > app, addresses.joinIntoString (","));
            expect (f.page.isTimerRunning (ConnectScreen::refreshSearchTimer), "the connect page rebuilds its list");
        }

        beginTest ("on a control surface: UnitName, the same wait, and no mix rename");
        {
            Fixture f (40, true, 6000);
            f.refresh();
            f.screen().getMixNameLabel().setText ("Left", juce::sendNotificationSync);
            const auto addresses = f.sentAddresses();
            expect (addresses.contains ("/VORNAgorvel/Hardware/UnitName"));
            // On a surface the text is the name of the device, so the mix it is bound to must keep
            // its own, both on the wire and in the user.
            expect (! addresses.contains ("/Vg/ui/1/name"));
            expectEquals (f.user.getName(), juce::String ("Mix 1"));
        }
    }

    void testTracker()
    {
        beginTest ("tracker entries: display text, * on the current one, never this application; -, 888 and none");
        Fixture f (40);
        f.status.settings.set ("LogLevel", "4");
        f.setStatus();
        const auto own = f.connection.getUuid();
        // Entry ids follow the position in the connection's tracker list, counted from 1. This
        // application is second and is skipped without closing the gap, so "Plain" has id 3;
        // "none" and the tracker added later get 4 and 5.
        f.connection.addTrackerName ("VORNA-Zq-000AB12");
        f.connection.addTrackerName (own);
        f.connection.addTrackerName ("Plain");
        f.user.setTracker ("127.0.0.1 AB12");
        f.refresh();

        auto& box = f.screen().getTrackerCombo();
        expect (box.isVisible() && box.isEnabled());
        const auto items = itemTexts (box);
        // The command names what it would do, so its text depends on the present flag. Reading the
        // flag here keeps the test independent of the user's default.
        const bool yawOnly = f.user.getIgnorePitchAndRoll();
        expectEquals (items.joinIntoString (","), juce::String ("*AB12=1,Plain=3,-=999,")
                                                      + (yawOnly ? "Use Roll and Pitch" : "Ignore Pitch and Roll") + "=888");

        // This also sets the tracker text to "-", which the orientation message further down
        // carries.
        box.setSelectedId (999, juce::sendNotificationSync);
        auto change = f.connection.withAddress ("/VORNAgorvel/control/changeTracker");
        expectEquals ((int) change.size(), 1);
        if (! change.empty())
            expectEquals (firstString (change[0].message), juce::String ("-"));
        expectEquals (f.user.getTracker(), juce::String ("-"));

        f.connection.clearSent();
        box.setSelectedId (888, juce::sendNotificationSync);
        // 888 is a command, not a state. Choosing an id that is already selected is no change to a
        // ComboBox, so the selection is cleared silently before the second choice.
        box.setSelectedId (0, juce::dontSendNotification);
        box.setSelectedId (888, juce::sendNotificationSync);
        juce::StringArray flags;
        for (auto& m : f.connection.withAddress ("/VORNAgorvel/quasel/IgnorePitchAndRoll"))
            flags.add (argTexts (m.message)[0]);
        expectEquals (flags.joinIntoString (","), juce::String (yawOnly ? "b:0,b:1" : "b:1,b:0"));

        // "none": the orientation (identity, and the tracker text), then changeTracker "none".
        f.connection.addTrackerName ("none");
        // The refresh turns the new name into an entry, and the list of messages is cleared after
        // it, so the two counted below come from the choice alone.
        f.refresh();
        f.connection.clearSent();
        box.setSelectedId (4, juce::sendNotificationSync);
        const auto sent = f.connection.getSent();
        expect (sent.size() == 2);
        if (sent.size() == 2)
        {
            expectEquals (juce::String (sent[0].message.addressPattern()), juce::String ("/VORNAgorvel/quasel/Orientation"));
            // The tracker text is still the old "-" because the orientation is reset before the
            // tracker changes.
            expectEquals (argTexts (sent[0].message).joinIntoString (","), juce::String ("f:1,f:0,f:0,f:0,s:-"));
            expect (sent[0].withoutId);
            expectEquals (firstString (sent[1].message), juce::String ("none"));
        }

        // A tracker found while the user has the list open: the open list stays as it is, the
        // next refresh after it closed shows the newcomer.
        const auto before = itemTexts (box).joinIntoString (",");
        f.connection.addTrackerName ("VORNA-Zq-000CD34");
        box.showPopup();
        expect (box.isPopupActive());
        // Even a forced refresh must not rebuild an open list, since entries would move under the
        // user's pointer.
        f.refresh();
        expectEquals (itemTexts (box).joinIntoString (","), before);
        box.hidePopup();
        f.refresh();
        expect (itemTexts (box).contains ("CD34=5"), itemTexts (box).joinIntoString (","));

        // The diagnostic settings hidden (Personal mode): hidden, and disabled after a rebuild.
        f.connection.setTechnicianMode (20);
        f.refresh();
        expect (! box.isVisible() && ! box.isEnabled());
    }

    void testAuxes()
    {
        beginTest ("auxes: none without links; 1 to 32 with a link, higher when named or used; used elsewhere is disabled");
        {
            Fixture f (90);
            f.connection.setNumRemoteConsoles (1);
            f.connection.setDigiMappingMode (1);
            f.refresh();
            auto& box = f.screen().getAuxCombo();
            expect (box.isVisible());
            // The connection counts a console but no link is in the process-wide list, so the
            // entries stay as constructed and nothing is selected.
            expectEquals (itemTexts (box).joinIntoString (","), juce::String ("-=999,Ripple Auxes=1000,1=1"));
            expectEquals (box.getSelectedId(), 0);

            // Declared after the fixture, so the link leaves the list before the page is
            // destroyed.
            ScopedLink l;
            l.link.setVariable ("AuxName40", "Vocals");
            // The mix comes first, then the aux: mix 2 uses 36 and mix 1, the page's own, uses 3.
            // One gives an entry beyond 32 that is taken, the other the selection.
            l.link.setRemoteAux (2, 36, 4);
            l.link.setRemoteAux (1, 3, 4);
            f.refresh();
            f.refresh(); // an entry is enabled when it is the one selected before the refresh
            expect (box.indexOfItemId (32) >= 0);
            // 1 to 32 are listed in any case; above that 36 is there because a mix uses it and 40
            // because it has a name. 33 has neither.
            expect (box.indexOfItemId (33) < 0 && box.indexOfItemId (36) >= 0 && box.indexOfItemId (40) >= 0);
            expectEquals (box.getItemText (box.indexOfItemId (40)), juce::String ("(40) Vocals"));
            expectEquals (box.getItemText (box.indexOfItemId (5)), juce::String ("(5) "));
            expectEquals (box.getSelectedId(), 3);
            expect (! box.isItemEnabled (36), "used by mix 2");
            expect (box.isItemEnabled (3), "the selected one");

            // A named aux below one listed: the entries are rebuilt in order, without Ripple Auxes.
            l.link.setVariable ("AuxName35", "Bass");
            f.refresh();
            // Entries can be appended but 35 belongs before the listed 36, so the position is
            // checked and not just the presence.
            expect (box.indexOfItemId (35) >= 0 && box.indexOfItemId (35) < box.indexOfItemId (36));
            expect (box.indexOfItemId (1000) < 0);
        }

        beginTest ("a choice is stored in the link also while the connection counts no mixes yet");
        {
            Fixture f (90);
            f.connection.setNumRemoteConsoles (1);
            // States the condition of the test: no mix is known yet, so storing the choice must
            // not depend on looping over the known mixes.
            expectEquals (f.connection.getNumSelectableUsers ({}, 1000, true), 0);
            ScopedLink l;
            f.refresh();
            f.screen().getAuxCombo().setSelectedId (5, juce::sendNotificationSync);
            expectEquals (l.link.getRemoteAux (1), 5, "the link keeps mix 1's aux");
            expectEquals (f.connection.count ("/Vg/ui/1/remoteAux"), 1);
        }

        beginTest ("a ripple from aux a gives the following mixes a + 1, ...; from 999 clears them; it stops at 998");
        {
            Fixture f (90);
            f.connection.setNumRemoteConsoles (1);
            f.connection.setConnectionState (true, true, {});
            // The ripple runs over the mixes known to the connection, so four are announced, all
            // by the processor the page is connected to.
            for (int output = 1; output <= 4; ++output)
                f.connection.updateKnownUser (makeAnnouncement ("M" + juce::String (output), "Unit", "S1", "127.0.0.2", output));
            const int mixes = f.connection.getNumSelectableUsers ({}, 1000, true);
            expect (mixes >= 4, "four mixes known: " + juce::String (mixes));

            ScopedLink l;
            // The name sits on aux 8, which the ripple gives to mix 3: starting from 6 on mix 1,
            // mixes 2, 3 and 4 get 7, 8 and 9.
            l.link.setVariable ("AuxName8", "Guitar");
            f.connection.setDigiSyncMaster (2);
            l.link.setRemoteAux (1, 6, 4);
            f.refresh();
            auto& box = f.screen().getAuxCombo();
            f.connection.clearSent();
            box.setSelectedId (1000, juce::sendNotificationSync);
            juce::StringArray sent;
            for (auto& m : f.connection.getSent())
                sent.add (juce::String (m.message.addressPattern()) + " " + argTexts (m.message).joinIntoString (","));
            expect (sent.contains ("/Vg/ui/2/remoteAux i:7") && sent.contains ("/Vg/ui/3/remoteAux i:8")
                    && sent.contains ("/Vg/ui/4/remoteAux i:9"), sent.joinIntoString ("|"));
            expect (sent.contains ("/Vg/ui/3/name s:Guitar,b:0"), "the console names mix 3");
            expect (! sent.contains ("/Vg/ui/1/remoteAux i:6"), "the page's own mix keeps its aux");
            expectEquals (l.link.getRemoteAux (4), 9);

            // A choice equal to the stored aux sends nothing.
            f.refresh();
            f.connection.clearSent();
            box.setSelectedId (6, juce::sendNotificationSync);
            expectEquals (f.connection.count ("/Vg/ui/1/remoteAux"), 0);

            // From 999 the following mixes are cleared and named "Mix k".
            l.link.setRemoteAux (1, 999, 4);
            f.refresh();
            f.connection.clearSent();
            box.setSelectedId (1000, juce::sendNotificationSync);
            // Cleared silently, so that 1000 counts as a change when it is chosen again.
            box.setSelectedId (0, juce::dontSendNotification);
            expectEquals (l.link.getRemoteAux (3), 999);
            expect (f.connection.count ("/Vg/ui/2/name") == 1
                    && firstString (f.connection.withAddress ("/Vg/ui/2/name")[0].message) == "Mix 2");

            // Near the top of the aux range the ripple stops at 998; the mixes beyond keep theirs.
            l.link.setRemoteAux (4, 12, 4);
            l.link.setRemoteAux (1, 997, 4);
            f.refresh();
            box.setSelectedId (1000, juce::sendNotificationSync);
            expectEquals (l.link.getRemoteAux (2), 998);
            expectEquals (l.link.getRemoteAux (4), 12);
        }
    }

    void testDeviceLinks()
    {
        beginTest ("surface: Waiting For Info... before 3 keys; Unresolved; NOT CONNECTED from 50500; autoconnect to 9111");
        Fixture f (40, true, 6000);
        auto& s = f.screen();
        // One key of the three the page waits for. UserID and GorvelName follow further down and
        // complete them, while the version moves from 5.4.0 to 5.5.0 in the same step.
        f.status.appSettings.set ("UserName", "x");
        f.status.version = "5.4.0";
        f.setStatus();
        f.refresh();
        f.refresh(); // the first refresh builds the entries, hidden until the next one
        expect (s.getMixCombo().isVisible());
        expectEquals (s.getMixCombo().getTextWhenNothingSelected(), juce::String (T::waitingForInfo));
        expect (! s.getSwitchToMixButton().isEnabled());
        expect (s.getMixCombo().indexOfItemId (UserSettingsScreen::notConnectedId) < 0, "not before 50500");

        f.connection.updateKnownUser (makeAnnouncement ("Drums", "Fake Gorvel", "FG-0001", "127.0.0.3", 2));
        // A processor on this computer: the surface is told "0.0.0.0" for it.
        f.connection.updateKnownUser (makeAnnouncement ("Keys", "Local Gorvel", "LG-0001", "127.0.0.1", 3));

        f.status.version = "5.5.0";
        // Output 7 on "Elsewhere" matches neither announced mix, so the assignment is shown by its
        // raw values and there is nothing to switch to.
        f.status.appSettings.set ("UserID", "7");
        f.status.appSettings.set ("GorvelName", "Elsewhere");
        f.setStatus();
        f.refresh();
        expect (s.getMixCombo().indexOfItemId (UserSettingsScreen::notConnectedId) >= 0);
        expectEquals (s.getMixCombo().getTextWhenNothingSelected(), juce::String ("7@Elsewhere (Unresolved)"));
        expect (! s.getSwitchToMixButton().isEnabled());

        f.status.appSettings.set ("UserID", "2");
        f.status.appSettings.set ("GorvelName", "Fake Gorvel");
        f.setStatus();
        f.refresh();
        const int id = s.getMixCombo().getSelectedId();
        // Entries of mixes lie between 1 and 997 here, apart from the ids of the commands in the
        // same list.
        expect (id > 0 && id < 998, "the assigned mix is selected: " + juce::String (id));
        expectEquals (s.getMixCombo().getText(), juce::String ("Fake Gorvel:2 | Drums"));
        expect (s.getSwitchToMixButton().isEnabled());
        f.refresh();
        expect (s.getMixCombo().isVisible(), "shown again after the rebuild");

        // NOT CONNECTED, then the processor mix, to the surface's port 9111.
        f.connection.clearSent();
        s.getMixCombo().setSelectedId (UserSettingsScreen::notConnectedId, juce::sendNotificationSync);
        s.getMixCombo().setSelectedId (id, juce::sendNotificationSync);
        int localId = 0;
        // The id of an entry depends on the order in which the list was built, so the local mix is
        // looked up by its text.
        for (int k = 0; k < s.getMixCombo().getNumItems(); ++k)
            if (s.getMixCombo().getItemText (k) == "Local Gorvel:3 | Keys")
                localId = s.getMixCombo().getItemId (k);
        expect (localId > 0 && localId < 998, itemTexts (s.getMixCombo()).joinIntoString (","));
        s.getMixCombo().setSelectedId (localId, juce::sendNotificationSync);
        const auto sent = f.connection.withAddress ("/Vq/control/autoconnect");
        expectEquals ((int) sent.size(), 3);
        if (sent.size() == 3)
        {
            expectEquals (argTexts (sent[2].message).joinIntoString (","), juce::String ("s:Local Gorvel,i:3,s:0.0.0.0,i:3000"));
            expectEquals (sent[0].port, 9111);
            // NOT CONNECTED is an assignment to nothing: no name, output 0, no address, and no
            // device type at the end.
            expectEquals (argTexts (sent[0].message).joinIntoString (","), juce::String ("s:,i:0,s:"));
            expectEquals (argTexts (sent[1].message).joinIntoString (","), juce::String ("s:Fake Gorvel,i:2,s:127.0.0.3,i:3000"));
            expectEquals (sent[1].target.toString(), juce::String ("127.0.0.2"));
        }
        expect (s.getHoldOffUntil() != 0);

        // Follow This App.
        s.getMixCombo().setSelectedId (UserSettingsScreen::followThisAppId, juce::sendNotificationSync);
        expectEquals (f.connection.getLostrolTargetName(), f.connection.getUserName());

        beginTest ("user mode 10 to 40 to the output's port (9111 when 0 or less); Dante Follow to port + 1");
        {
            Fixture g (40, true, 200);
            g.refresh();
            auto& mode = g.screen().getUserModeCombo();
            expect (mode.isVisible());
            mode.setSelectedId (30, juce::sendNotificationSync);
            // No output is selected in this fixture, so the port falls back to 9111.
            auto m = g.connection.withAddress ("/Vq/control/mode");
            expect (m.size() == 1 && m[0].port == 9111 && argTexts (m[0].message)[0] == "i:30");

            // Never to this window's own port, and the in-process engine is no application even
            // while the connection's type still reads 200.
            Fixture self (40, true, 200);
            self.connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            self.refresh();
            self.connection.clearSent();
            self.screen().getUserModeCombo().setSelectedId (20, juce::sendNotificationSync);
            expectEquals (self.connection.count ("/Vq/control/mode"), 0, "not to this window itself");
            // The type still says 200, but a running engine in this process outweighs it: the page
            // must treat the connection as a processor and hide the user mode.
            self.connection.setLocalEngineStartedForTesting (true, false);
            self.refresh();
            expect (! self.screen().isControlSurfaceOrAppConnection() && ! self.screen().getUserModeCombo().isVisible(),
                    "the offline editor is a processor");

            Fixture h (40, true, 6000);
            h.refresh();
            h.screen().handleButtonClick (&h.screen().getDanteFollowButton());
            auto set = h.connection.withAddress ("/VORNAapp/control/SetProperty");
            // The target port is 9110, and the property goes one above it. The value is sent as
            // the text "1", not as a number.
            expect (set.size() == 1 && set[0].port == 9111);
            if (! set.empty())
                expectEquals (argTexts (set[0].message).joinIntoString (","), juce::String ("s:DanteAutoConnect,s:1"));
        }

        beginTest ("the transmitter choice sends DanteFollowName to 9111 and names what the processor will use");
        {
            Fixture g (40, true, 6000);
            g.status.hardware = "1.5";
            g.status.appSettings.set ("GorvelName", "Fake Gorvel");
            g.setStatus();
            g.refresh();
            auto& dante = g.screen().getDanteFollowCombo();
            expect (dante.isVisible());
            // The default name is derived from GorvelName with the space removed, so "Fake Gorvel"
            // reads "FakeGorvel".
            expect (dante.getItemText (0).startsWith ("Default : FakeGorvel"), dante.getItemText (0));
            LogCapture log;
            // The default entry may already be selected, and choosing it again would send nothing,
            // so the selection is cleared silently first.
            dante.setSelectedId (0, juce::dontSendNotification);
            dante.setSelectedId (UserSettingsScreen::defaultDanteNameId, juce::sendNotificationSync);
            const auto names = g.connection.withAddress ("/Vq/Control/DanteFollowName");
            // The default is sent as an empty name, which leaves the choice to the receiver; the
            // log line tells the user which name that will be.
            expect (names.size() == 1 && names[0].port == 9111 && firstString (names[0].message).isEmpty());
            expectEquals (log.countContaining (T::defaultTransmitterName), 1);
        }
    }

    void testConnectedClients()
    {
        beginTest ("clients of this mix from BinMon: not 127.0.0.1, not this application; a known one connects");
        Fixture f (40);
        const auto own = f.connection.getUuid();
        // Each of the six clients tests one condition: A and E are to be listed, B is on the
        // loopback address, the third is this application, C has timed out and D belongs to
        // another mix.
        f.status.devices = "<Device TimedOut=\"0\" OS=\"linux\" Type=\"vorna:app\" User=\"Mix 1\" IP=\"127.0.0.5\" UID=\"A\" Mode=\"20\"/>"
                           "<Device TimedOut=\"0\" OS=\"mac\" Type=\"vorna:app\" User=\"Mix 1\" IP=\"127.0.0.1\" UID=\"B\" Mode=\"20\"/>"
                           "<Device TimedOut=\"0\" OS=\"mac\" Type=\"vorna:app\" User=\"Mix 1\" IP=\"127.0.0.6\" UID=\"" + own + "\" Mode=\"20\"/>"
                           "<Device TimedOut=\"1\" OS=\"mac\" Type=\"vorna:app\" User=\"Mix 1\" IP=\"127.0.0.7\" UID=\"C\" Mode=\"20\"/>"
                           "<Device TimedOut=\"0\" OS=\"mac\" Type=\"vorna:app\" User=\"Mix 2\" IP=\"127.0.0.8\" UID=\"D\" Mode=\"20\"/>"
                           "<Device TimedOut=\"0\" OS=\"mac\" Type=\"vorna:app\" User=\"Mix 1\" IP=\"127.0.0.9\" UID=\"E\" Mode=\"30\"/>";
        f.setStatus();
        f.refresh();
        auto& box = f.screen().getDevicesCombo();
        expect (box.isVisible());
        // Ids are given to the listed clients alone, so E is 2 although it is the sixth. The text
        // depends on system and mode: the linux client reads "lostrepane", the mac one "app", mode
        // 20 reads PMM and 30 Show.
        expectEquals (itemTexts (box).joinIntoString (","),
                      juce::String ("VORNA:lostrepane (PMM) | 127.0.0.5=1,VORNA:app (Show) | 127.0.0.9=2"));
        expect (! box.isItemEnabled (1), "an unknown client is disabled");

        // Connecting needs more than the processor's client list gives. The announcement from the
        // same address supplies the name, the serial text and the output 9111, which replace the
        // text and enable the entry.
        f.connection.updateKnownUser (makeAnnouncement ("Mix 1", "Laptop", "L-1", "127.0.0.9", 9111, 200));
        f.refresh();
        expectEquals (box.getItemText (1), juce::String (":app Laptop | L-1 | 127.0.0.9"));
        expect (box.isItemEnabled (2));

        box.setSelectedId (2, juce::sendNotificationSync);
        // The choice retargets the connection itself: address and output both come from the
        // announcement of the chosen client.
        expectEquals (f.connection.getTargetAddress().toString(), juce::String ("127.0.0.9"));
        expectEquals (f.connection.getSelectedOutput(), 9111);

        // Fewer clients: the entries are rebuilt.
        f.status.devices = "<Device TimedOut=\"0\" OS=\"linux\" Type=\"vorna:app\" User=\"Mix 1\" IP=\"127.0.0.5\" UID=\"A\" Mode=\"20\"/>";
        f.setStatus();
        f.refresh();
        expectEquals (box.getNumItems(), 1);
    }

    void testBadInput()
    {
        beginTest ("bad input: 1000 trackers and empty texts, long variables, UserID not a number, auxes 0, -1, 999, 5000");
        Fixture f (90, true);
        f.connection.setNumRemoteConsoles (1);
        f.status.settings.set ("LogLevel", "4");
        f.status.appSettings.set ("UserID", "abc");
        f.setStatus();
        // Each seventh name is empty, from index 0 on, which mixes 143 empty texts with 857 usable
        // ones.
        for (int i = 0; i < 1000; ++i)
            f.connection.addTrackerName (i % 7 == 0 ? juce::String() : "T-000" + juce::String (i));

        ScopedLink l;
        l.link.setVariable ("AuxName3", juce::String::repeatedString ("x", 10000));
        // 0 and -1 lie below the range, 999 is the value for no aux, and 5000 lies far above. Both
        // the forced and the unforced refresh have to cope with them.
        for (int aux : { 0, -1, 999, 5000 })
        {
            l.link.setRemoteAux (1, aux, 4);
            f.refresh();
            f.refresh (false);
        }
        auto& aux = f.screen().getAuxCombo();
        // A stored aux of 5000 must not make the list grow up to it.
        expect (aux.getNumItems() <= 1000, "bounded: " + juce::String (aux.getNumItems()));
        // At most one entry for each of the 1000 names, plus the "-" and 888 commands.
        expect (f.screen().getTrackerCombo().getNumItems() <= 1002);

        // The device changes type under a page that is full of entries. Two refreshes are needed,
        // as the first builds the mix list and the second shows it.
        f.connection.setDeviceType (6000);
        f.refresh();
        f.refresh();
        expect (f.screen().getMixCombo().isVisible());
    }
};

// The constructor of juce::UnitTest adds the object to the global list of tests, so this static
// instance is what gets the class run.
static UserSettingsScreenTests userSettingsScreenTests;
// The page in the running application: CONFIG > CONNECT with the window on mix 1 of its
// in-process offline editor shows it beside the device list, and a name typed into it
// reaches the engine's mix and an independent client of the mix.
class UserSettingsRoadTests : public juce::UnitTest
{
public:
    UserSettingsRoadTests() : juce::UnitTest ("Mix settings page road", "gui") {}

    // Runs the real application and engine instead of the recording connection. After each action
    // the test polls the engine's mix, because a change travels there as a message and arrives
    // some time later. Later steps rely on earlier ones, so a step that cannot go on ends the
    // test.
    void runTest() override
    {
        beginTest ("CONFIG > CONNECT on mix 1 of the offline editor: the page beside the list; a typed rename reaches the engine");
        ScopedConnectionSettings settings;
        RoadApplication app;
        if (! app.open (*this, [&] { return app.holdsMix(); }, "the window holds mix 1", 40))
            return;

        auto& main = *app.main;
        auto& menu = main.getUserMenu();
        main.setCurrentScreen (MainVORNAappComponent::configScreen);
        // triggerClick posts the click and returns at once, so the tab changes later; the wait for
        // both components to be showing covers that.
        menu.getConnectTabButton().triggerClick();

        auto* connect = menu.getConnectScreen();
        expect (connect != nullptr);
        if (connect == nullptr)
            return;

        auto& page = connect->getUserSettings();
        expect (waitUntil ([&] { return connect->isShowing() && page.isShowing(); }), "the page shows on CONNECT");
        expect (page.getX() >= connect->getRightPaneX(), "in the right half, beside the device list");
        expect (connect->getUser() == main.getUser() && connect->getSensorStatus().getUser() == main.getUser(),
                "the connect page and its sensor status panel are made for the window's mix");
        // Each poll forces a refresh before comparing, so the wait does not hang on the page's own
        // timing. The check for a non-empty text keeps two empty names from passing as equal.
        expect (waitUntil ([&] { menu.refreshState (true);
                                 return page.getMixNameLabel().getText() == main.getUser()->getName()
                                        && page.getMixNameLabel().getText().isNotEmpty(); }),
                "the label shows mix 1's name: " + page.getMixNameLabel().getText() + " / " + main.getUser()->getName()
                + " type " + juce::String (main.getConnection().getDeviceType()));

        SnapshotFolder snapshots;
        expect (snapshots.snapshot (main, "mix-settings-road-connect").isValid());

        RoadPeer peer;
        // The path is handed to the peer now, but the file is created after all changes are made.
        // Its appearance is the signal for the separate process to finish and report.
        const auto go = app.file ("renamed");
        expect (peer.start ("mix_state_peer.py", { "9367", "9110", "1", go.getFullPathName(), "120" }));
        // The peer has to be known to the engine before the rename, since it is meant to learn the
        // name as a client of the mix.
        expect (RoadPeer::isClientOfEngine ("pyMS"), "the peer is a client of the engine");

        // Typed as a user types: the label's editor, then Return.
        auto& label = page.getMixNameLabel();
        label.showEditor();
        auto* editor = label.getCurrentTextEditor();
        expect (editor != nullptr, "the name opens its editor");
        if (editor == nullptr)
            return;
        // False suppresses the editor's change notification, and hideEditor (false) then keeps the
        // typed text instead of discarding it. That commits the text and starts the same rename as
        // typing it would.
        editor->setText ("Road Monitor Mix", false);
        label.hideEditor (false);

        // "Road Monitor Mix" has 16 characters and its first 10 are "Road Monit". The name is read
        // from the engine's own mix, so the whole way from label to engine is covered.
        expect (waitUntil ([] { return readEngineMix ([] (RscUser& u) { return u.getName(); }) == "Road Monit"; }),
                "the engine's mix 1 takes the name cut to 10 characters");
        expectEquals (main.getUser()->getName(), juce::String ("Road Monit"));
        expect (snapshots.snapshot (main, "mix-settings-road-renamed").isValid());

        // Icon, polarity and hiding reach the engine's mix.
        auto* icon = page.getIconSelector().getButton (2);
        expect (icon != nullptr);
        if (icon != nullptr)
        {
            // Taken before the click, so the comparison does not depend on what a refresh does
            // with the button.
            const auto name = icon->getButtonText();
            page.handleButtonClick (icon);
            expect (waitUntil ([&] { return readEngineMix ([] (RscUser& u) { return u.getIcon(); }) == name; }),
                    "the engine's mix takes the icon " + name);
        }
        // The starting polarity is read first, so the test asks for a flip and not for a fixed
        // value.
        const bool inverted = readEngineMix ([] (RscUser& u) { return u.getPhaseInvert(); });
        page.handleButtonClick (&page.getPhaseInvertButton());
        expect (waitUntil ([&] { return readEngineMix ([] (RscUser& u) { return u.getPhaseInvert(); }) != inverted; }),
                "the engine's mix flips its polarity");
        page.handleButtonClick (&page.getHideMixButton());
        expect (waitUntil ([] { return readEngineMix ([] (RscUser& u) { return u.getMixHide(); }) == 20; }),
                "the engine's mix is hidden");

        go.create();
        expect (peer.finish(), peer.output);
        bool seen = false;
        // getArray gives null when the peer reported no list. Then seen stays false and the
        // expectation fails with the peer's output as its text, without a crash.
        if (auto* names = peer.result["names"].getArray())
            seen = names->contains ("Road Monit");
        expect (seen, "the client reads it: " + peer.output);

        // Comes after the peer has finished, because the peer was reading from the engine inside
        // this application.
        app.shutdown();
    }
};

// Registers this test in the same way as the instance above.
static UserSettingsRoadTests userSettingsRoadTests;
} // namespace UserSettingsScreenTestsDetail
