// The EXT CTRL page of the CONFIG menu: the skin row, the MIDI templates and their naming
// dialog, the console section's rows, values and lock rules, the texts of its title, console
// and aux lines, "Re-Init", Enable Mapped Channels on the channel list page, and the routing
// matrix headers that open card dialogs.

#include "ConfigScreenTestSupport.h"
#include "PropertyRowSupport.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/WebPages.h"
#include "gui/config/RoutingGrid2.h"
#include "gui/config/RoutingLayout.h"
#include "gui/config/UserMenu.h"
#include "gui/status/StatusScreen.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/PropertyButton.h"
#include "gui/toolkit/ScreenCalls.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/CodeTexts.h"
#include "messaging/DataFolders.h"
#include "messaging/OwnIpAddresses.h"
#include "remote/RscOSCRemoteDevice.h"
#include "remote/platform/MidiPorts.h"
#include "server/EngineClientsTestSupport.h"

namespace ExtCtrlPageTestsDetail
{
    // Files made in the application-data folder for one test, removed afterwards.
    struct DataFiles
    {
        // Runs on an early return from a test too. The presets folder goes as a whole because the
        // page under test makes its own files there, such as midi_generic.VORNAremote, and those
        // are never entered in the files array.
        ~DataFiles()
        {
            for (auto& f : files)
                f.deleteFile();
            getPresetsFolder().deleteRecursively();
        }

        // Overwrites a file of the same name and remembers its path for the destructor. The
        // returned File lets a caller replace the contents later, as testBadInput does with binary
        // data; removal goes by path, so such a file is still deleted.
        juce::File add (const juce::String& name, const juce::String& text = "<OSCRemoteDevice/>")
        {
            auto file = getAppDataFolder().getChildFile (name);
            file.replaceWithText (text);
            files.add (file);
            return file;
        }

        juce::Array<juce::File> files;
    };

    // A translator that records what is delivered to it instead of queueing it.
    struct RecordingTranslator : RscOSCRemoteDevice
    {
        // Counts a delivery only if its source is "REMOTE" and its first argument is the integer
        // 0, the form a deactivation has. The start value of -1 stays when no int32 can be popped,
        // so a message without one is not mistaken for a zero. Nothing is passed on to the base
        // class.
        void handleIncomingMessage (const juce::String& source, const oscpkt::Message& message,
                                    const juce::String& address, bool) override
        {
            if (source == "REMOTE")
            {
                std::int32_t value = -1;
                message.arg().popInt32 (value);
                if (value == 0)
                    addresses.add (address);
            }
        }

        // Kept in order of delivery, so tests can check positions as well as totals. A test that
        // makes a second call clears it first.
        juce::StringArray addresses;
    };

    // A translator in the process-wide list for the length of a test.
    template <typename Translator>
    struct ListedTranslator
    {
        // The list gets a pointer to the member, which is already constructed when this body runs.
        // The destructor body runs before the member is destroyed, so the list never holds a dead
        // translator.
        ListedTranslator() { RemoteDeviceList::add (&translator); }
        ~ListedTranslator() { RemoteDeviceList::remove (&translator); }
        Translator translator;
    };

    // Keeps the kind of every connection change in order of arrival. Tests compare the count of
    // one kind before and after an action, which also reveals a notification sent twice.
    struct Notifications : OscMsgSender::ConnectionChangeListener
    {
        void connectionChanged (int kind, bool) override { kinds.add (kind); }
        int count (int kind) const { int n = 0; for (int k : kinds) n += k == kind ? 1 : 0; return n; }
        juce::Array<int> kinds;
    };

    // The menu on the EXT CTRL page of a connected recording connection.
    struct PageFixture : ConfigFixture
    {
        // The settings outlive a single test, so both keys are removed before the page is built;
        // otherwise a skin or beta flag left behind would change the rows. The listener is added
        // before the page is shown. Files added by a test after this point appear only after
        // another buildExtCtrlPage().
        PageFixture()
        {
            for (auto* key : { "Skin", "BetaFeatures" })
                getAppSettings()->removeValue (key);
            connection.addConnectionChangeListener (&notifications);
            host.addAndMakeVisible (menu);
            menu.setBounds (0, 0, 1000, 1000);
            menu.showPage (UserMenu::extCtrlPage);
            menu.updateFromState (true);
        }

        // Undoes what reaches beyond the fixture: the fake MIDI ports, the template bound to each
        // device under a "MIDI:" key, the skin and beta settings and the loaded colour scheme.
        // Without this, later tests would start from the choices made here.
        ~PageFixture()
        {
            MidiPorts::setFakePortsForTesting ({}, {});
            for (auto& key : getAppSettings()->getAllProperties().getAllKeys())
                if (key.startsWith ("MIDI:"))
                    getAppSettings()->removeValue (key);
            getAppSettings()->removeValue ("Skin");
            getAppSettings()->removeValue ("BetaFeatures");
            loadColourSchemeFile ({});
        }

        // The label may be shorter than the row's full name. "Skin" finds "Skin (Restart :app to
        // apply)", so a test can fetch a row first and check its bracketed state text afterwards.
        // The result is null when the page has no such row.
        juce::PropertyComponent* row (const juce::String& label) { return menu.findExtCtrlRow (label); }

        // Compares only the start of a title, because the console section appends addresses and
        // ports to its title and the console line appends channel counts.
        bool hasSectionStarting (const juce::String& text)
        {
            for (auto& name : menu.getExtCtrlPanel().getSectionNames())
                if (name.startsWith (text))
                    return true;
            return false;
        }

        // Sets a row's value as the user's choice does and waits for its handler.
        bool change (juce::Value& value, const juce::var& newValue)
        {
            // juce::Value tells its listeners through the message loop, so the handler has not run
            // when setValue returns. Waiting for one more 5010 than before ties the result to this
            // change and not to an earlier one. Setting the value it already holds triggers no
            // handler, so the new value has to differ.
            const int before = notifications.count (5010);
            value.setValue (newValue);
            return waitUntil ([&] { return notifications.count (5010) > before; });
        }

        Notifications notifications;
        DataFiles files;
        // Declared last and so destroyed first, while the files and the notifications it works
        // with still exist.
        UserMenu menu { &user, &connection };
    };

    // Requires the colour to be set on the row itself, because findColour otherwise falls back to
    // the look and feel and could match by chance. A missing row gives false, so the expectation
    // fails without a null access.
    bool hasColour (juce::PropertyComponent* row, juce::Colour colour)
    {
        return row != nullptr && row->isColourSpecified (juce::PropertyComponent::backgroundColourId)
               && row->findColour (juce::PropertyComponent::backgroundColourId) == colour;
    }
}

using namespace ExtCtrlPageTestsDetail;

// Each test builds its own fixture, yet all of them work on the same application settings, data
// folder and translator list. A new test therefore has to undo its changes there, as the fixtures
// do in their destructors.
class ExtCtrlPageTests : public juce::UnitTest
{
public:
    ExtCtrlPageTests() : juce::UnitTest ("EXT CTRL page", "gui") {}

    void runTest() override
    {
        testSkins();
        testMidiTemplates();
        testConsoleRows();
        testConsoleLocks();
        testConsoleAddresses();
        testTexts();
        testReInit();
        testWindowRows();
        testEnableMappedChannels();
        testCardHeaders();
        testBadInput();
    }

    // Walks from the built-in choices to skins found as files, then through three changes of the
    // value. The total of 5010 notifications at the end relies on exactly those three changes
    // being made.
    void testSkins()
    {
        beginTest ("skins: the four built-in ones, a Dark file adds no second Dark, Default removes the key, kiosk, 5010");
        PageFixture f;
        SnapshotFolder snapshots;
        expect (f.hasSectionStarting (UserMenu::extCtrlSkinSection));
        expectEquals (choicesOf (f.row ("Skin (Restart :app to apply)")).joinIntoString (","),
                      juce::String ("Default,Dark,DarkHighContrast,HighContrast"));
        expect (! f.hasSectionStarting (UserMenu::extCtrlMidiSection), "no MIDI section without beta features");
        expect (! f.hasSectionStarting ("EXTERNAL DEVICES"), "no console section without an OSC template");

        // The first file has the name of a built-in skin and must not add an entry; the second is
        // new and must be listed without its extension. Both are seen only after the page is
        // rebuilt.
        f.files.add ("Dark.VORNAskin", "<PROPERTIES/>");
        f.files.add ("XKioskMode.VORNAskin", "<PROPERTIES/>");
        f.menu.buildExtCtrlPage();
        expectEquals (choicesOf (f.row ("Skin")).joinIntoString (","),
                      juce::String ("Default,Dark,DarkHighContrast,HighContrast,XKioskMode"));
        expect (snapshots.snapshot (f.menu, "ext-ctrl-skins").isValid());

        expect (f.change (f.menu.getSkinValue(), "HighContrast"), "a change notifies 5010");
        expectEquals (getAppSettings()->getValue ("Skin"), juce::String ("HighContrast"));
        expect (f.change (f.menu.getSkinValue(), "Default"));
        expect (! getAppSettings()->containsKey ("Skin"), "Default removes the key");

        // A skin from a file is chosen by its file name with extension, although the list shows it
        // without one. This skin also changes the mode to 15 and leaves the page; the switch to
        // PRESET may come after the notification, hence the wait below.
        expect (f.change (f.menu.getSkinValue(), "XKioskMode.VORNAskin"));
        expectEquals (f.connection.getTechnicianMode(), 15, "kiosk mode");
        expect (waitUntil ([&] { return f.menu.getCurrentPage() == UserMenu::presetPage; }), "PRESET opens");
        // One notification for each of the three changes: HighContrast, Default and the kiosk
        // skin. The move to the PRESET page must not add a fourth.
        expectEquals (f.notifications.count (5010), 3);
    }

    // Follows one template through the page: choosing it copies the file into the presets folder
    // and binds the copy to the device, then the dialog's result renames the copy and the stored
    // path moves with it. The second round repeats this with a name that tries to climb out of the
    // folder.
    void testMidiTemplates()
    {
        beginTest ("MIDI: a template for device X is copied, bound, named; the typed name stays a file in the presets folder");
        PageFixture f;
        // The second device's name is 1,000 characters long and full of slashes. It is never
        // chosen here; it only has to get its own entry without disturbing the one for X.
        MidiPorts::setFakePortsForTesting ({ "X", juce::String::repeatedString ("n/", 500) }, {});
        // Has to be set before the rebuild: the fixture removed the key, and without it the page
        // has no MIDI section at all.
        getAppSettings()->setValue ("BetaFeatures", true);
        const auto generic = f.files.add ("midi_generic_template.VORNAremote");
        f.menu.buildExtCtrlPage();
        expect (f.hasSectionStarting (UserMenu::extCtrlMidiSection));
        expectEquals (f.menu.getMidiDeviceNames().size(), 2);
        // Looks the device up by name, so the test does not depend on the order in which the page
        // lists the ports.
        const int x = f.menu.getMidiDeviceNames().indexOf ("X");
        // The choice drops "_template" and the extension from the file name and adds a marker:
        // midi_generic_template.VORNAremote becomes "midi_generic (Template)".
        expectEquals (choicesOf (f.row ("X")).joinIntoString (","), juce::String ("OFF,midi_generic (Template)"));

        // The value is the template's full path, but the setting must end up naming the copy. The
        // copy loses the "_template" part, so the template itself stays available for other
        // devices and for the second round below.
        expect (f.change (f.menu.getMidiDeviceValue (x), generic.getFullPathName()));
        const auto copy = getPresetsFolder().getChildFile ("midi_generic.VORNAremote");
        expect (copy.existsAsFile(), "the copy in the presets folder");
        expectEquals (getAppSettings()->getValue ("MIDI:X"), copy.getFullPathName());
        auto* dialog = f.menu.getTemplateNameDialog();
        expect (dialog != nullptr && dialog->getName() == "MIDI CONFIG NAME", "the naming dialog");
        // Later lines use the dialog directly, so the test stops here if there is none; the
        // fixture's destructor still tidies up.
        if (dialog == nullptr)
            return;
        expectEquals (dialog->getTextEditorContents ("Name:"), juce::String ("midi_generic"));
        bool ok = false;
        for (auto* child : dialog->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                ok = ok || button->getButtonText() == "Ok";
        // With Ok as the only button there is no cancel path to test; the copy has already been
        // made and bound by the time the dialog is up.
        expect (dialog->getNumButtons() == 1 && ok, "one button, Ok");

        dialog->getTextEditor ("Name:")->setText ("stage");
        // Ends the dialog as a click on Ok would. Its result is handled later through the message
        // loop, so the file and the setting are checked only after the dialog has gone.
        dialog->exitModalState (1);
        // The "midi_" prefix is put back when the user leaves it out: typing "stage" gives
        // midi_stage.VORNAremote.
        const auto stage = getPresetsFolder().getChildFile ("midi_stage.VORNAremote");
        expect (waitUntil ([&] { return f.menu.getTemplateNameDialog() == nullptr; }), "the dialog goes");
        expect (stage.existsAsFile());
        expectEquals (getAppSettings()->getValue ("MIDI:X"), stage.getFullPathName());

        // The typed name may not leave the presets folder.
        expect (f.change (f.menu.getMidiDeviceValue (x), generic.getFullPathName()));
        dialog = f.menu.getTemplateNameDialog();
        expect (dialog != nullptr);
        if (dialog == nullptr)
            return;
        dialog->getTextEditor ("Name:")->setText ("../../../outside/evil");
        dialog->exitModalState (1);
        expect (waitUntil ([&] { return f.menu.getTemplateNameDialog() == nullptr; }));
        // Does not fix which name the climbing input is turned into, only that the stored path
        // lies inside the presets folder and that the file exists. The last check makes sure no
        // "outside" folder appeared next to the application-data folder.
        const juce::File stored (getAppSettings()->getValue ("MIDI:X"));
        expect (stored.isAChildOf (getPresetsFolder()) && stored.existsAsFile(), stored.getFullPathName());
        expect (! getAppDataFolder().getParentDirectory().getChildFile ("outside").exists());
    }

    // Covers how template files become device types, how a stored template selects one of them,
    // and how the Mode and port rows write through to the connection.
    void testConsoleRows()
    {
        beginTest ("console section: two DiGiCo templates give Full and Lite, a stored lite template selects Lite, mode 30 hides it");
        {
            PageFixture f;
            // Five files give three types. The two 2023 files become the Full and Lite entries,
            // the SDQ2022 file adds none, Reaper is named after its file, and the midi_ file is
            // left out because it does not belong to the console section.
            f.files.add ("OSC_DiGiCo_2023_template.VORNAremote");
            f.files.add ("OSC_DiGiCo_2023_lite_template.VORNAremote");
            f.files.add ("OSC_DiGiCo_SDQ2022_template.VORNAremote");
            f.files.add ("OSC_Reaper_template.VORNAremote");
            f.files.add ("midi_other_template.VORNAremote");
            f.menu.buildExtCtrlPage();
            expect (f.hasSectionStarting ("EXTERNAL DEVICES | "));
            expectEquals (f.menu.getDeviceTypeNames().joinIntoString (","),
                          juce::String ("DiGiCo Full Integration,DiGiCo Lite Integration,Reaper"));

            // The template may be stored as a file name, as here, or as a type name, as in the
            // locks test; both must select the matching entry. The page reads it when it is built,
            // so a rebuild follows.
            f.connection.setOscTemplate ("OSC_DiGiCo_2023_lite_template.VORNAremote");
            f.menu.buildExtCtrlPage();
            expectEquals (f.menu.getDeviceTypeValue().toString(), juce::String ("DiGiCo Lite Integration"));
            expect (f.row ("Init Master") == nullptr, "no Init Master for Lite");
            expect (f.row ("Mapping Mode") != nullptr);

            f.connection.setTechnicianMode (30);
            f.menu.buildExtCtrlPage();
            expect (! f.hasSectionStarting ("EXTERNAL DEVICES"), "mode 30: no console section");
            expect (f.row ("Mode") == nullptr);
        }

        beginTest ("console section: Setup switches to mode 90 and OFF back to 40; the port is 8200 outside 1..65535");
        {
            PageFixture f;
            // Only the full template is present, yet Lite can be chosen below as well: one DiGiCo
            // 2023 file is enough for both types. What gets stored is the type's name, not the
            // file's.
            f.files.add ("OSC_DiGiCo_2023_template.VORNAremote");
            f.menu.buildExtCtrlPage();
            expectEquals (f.menu.getDeviceTypeValue().toString(), juce::String ("DiGiCo Full Integration"), "the default template");
            expect (f.change (f.menu.getDeviceTypeValue(), "DiGiCo Lite Integration"));
            expectEquals (getAppSettings()->getValue ("OscTemplate"), juce::String ("DiGiCo Lite Integration"));
            expect (f.change (f.menu.getDeviceTypeValue(), "DiGiCo Full Integration"));
            expectEquals (getAppSettings()->getValue ("OscTemplate"), juce::String ("DiGiCo Full Integration"));
            // Mapping mode 1 is the manual one. Together with the full integration it brings the
            // Init Master row and the Setup choice; in automatic mode with OFF, Setup is not
            // offered.
            f.connection.setDigiMappingMode (1);
            f.menu.buildExtCtrlPage();
            expectEquals (choicesOf (f.row ("Mode")).joinIntoString (","), juce::String ("OFF,Setup,Active"));
            expect (f.row ("Init Master") != nullptr, "Init Master with manual mapping of the full integration");

            // The Mode row's values are 0 for OFF, 1 for Setup and 4 for Active. They are not
            // positions in the list, so Active remains 4 when Setup is absent.
            expect (f.change (f.menu.getIntegrationModeValue(), 1));
            expectEquals (f.connection.getTechnicianMode(), 90);
            expect (f.row ("Enable Mapped Channels") != nullptr, "the action row with DiGiCo, not Lite, and the mode above 0");
            expect (f.change (f.menu.getIntegrationModeValue(), 0));
            expectEquals (f.connection.getTechnicianMode(), 40);

            // One value below the range and one above it. If 70000 were cut to 16 bits it would
            // pass as port 4464, so the test insists on 8200.
            for (auto port : { "0", "70000" })
            {
                // Going to 9000 first gives each bad value a real change to make, and shows that
                // 8200 comes from the fallback and not from a port left unchanged. 9000 is
                // accepted but coloured as a warning.
                expect (f.change (f.menu.getConsolePortValue(), "9000"));
                expectEquals (f.connection.getDigiPort(), 9000);
                expect (hasColour (f.row ("Console Receive Port"), getWarningColour()), "9000 in the warning colour");
                expect (f.change (f.menu.getConsolePortValue(), port));
                expectEquals (f.connection.getDigiPort(), 8200, port);
            }
        }
    }

    // Steps through Active, Setup, automatic Active and OFF on one page. Each lock puts the mode
    // that lifts it into the row's name, so names and enabled states are checked together.
    void testConsoleLocks()
    {
        beginTest ("locks: Active outside technician mode locks Device Type and the address rows, Mode stays editable");
        PageFixture f;
        SnapshotFolder snapshots;
        f.files.add ("OSC_DiGiCo_2023_template.VORNAremote");
        // Puts the connection into the Active state directly: mode 90 with sync direction 4 and
        // manual mapping. No handler runs for these setters, so the page is rebuilt once
        // afterwards.
        f.connection.setOscTemplate ("DiGiCo Full Integration");
        f.connection.setDigiMappingMode (1);
        f.connection.setTechnicianMode (90);
        f.connection.setDigiSyncDirection (4);
        f.menu.buildExtCtrlPage();

        auto* type = f.row ("Device Type");
        expect (type != nullptr && type->getName() == "Device Type (Switch Mode to OFF to edit)" && ! type->isEnabled(),
                type != nullptr ? type->getName() : "no row");
        // These rows open in Setup already, unlike Device Type, which opens only in OFF. Their
        // suffix therefore names a different mode.
        for (auto* label : { "Console IP Address", "Console Receive Port", "Mapping Mode", "Init Master" })
        {
            auto* row = f.row (label);
            expect (row != nullptr && row->getName().endsWith (" (Switch Mode to Setup to edit)") && ! row->isEnabled(),
                    row != nullptr ? row->getName() : juce::String ("no row ") + label);
        }
        // If this row were locked too, the user would have no way out of Active.
        expect (f.row ("Mode") != nullptr && f.row ("Mode")->isEnabled());
        expect (snapshots.snapshot (f.menu, "ext-ctrl-console-active").isValid());

        // Setup: the type stays locked, the addresses open; automatic mapping names OFF.
        expect (f.change (f.menu.getIntegrationModeValue(), 1));
        expect (f.row ("Device Type (Switch Mode to OFF to edit)") != nullptr);
        expect (f.row ("Console Receive Port") != nullptr && f.row ("Console Receive Port")->isEnabled()
                && ! f.row ("Console Receive Port")->getName().contains ("(Switch"));
        // Switches to automatic mapping while in Setup, then goes to Active. Setup is not on offer
        // with automatic mapping, so the suffix must send the user to OFF.
        f.connection.setDigiMappingMode (2);
        expect (f.change (f.menu.getIntegrationModeValue(), 4));
        expect (f.row ("Console Receive Port") != nullptr
                && f.row ("Console Receive Port")->getName().endsWith (" (Switch Mode to OFF to edit)"));
        // OFF lifts the lock, and the name must return to the bare "Device Type" with no suffix
        // left over from the earlier steps.
        expect (f.change (f.menu.getIntegrationModeValue(), 0));
        expect (f.row ("Device Type") != nullptr && f.row ("Device Type")->getName() == "Device Type" && f.row ("Device Type")->isEnabled());
        expectEquals (choicesOf (f.row ("Mode")).joinIntoString (","), juce::String ("OFF,Active"),
                      "automatic mapping with OFF offers no Setup");
    }

    // Takes the main address through its states: outside the subnet, not pingable, out of range,
    // empty, and one of a redundant pair. Each state shows in the row's name, and the first,
    // second and fourth are also checked by colour.
    void testConsoleAddresses()
    {
        beginTest ("addresses: outside the local subnets in the error colour; 300.1.1.1 is no address (not 44.1.1.1)");
        PageFixture f;
        f.files.add ("OSC_DiGiCo_2023_template.VORNAremote");
        f.connection.setOscTemplate ("DiGiCo Full Integration");
        f.menu.buildExtCtrlPage();

        expect (f.change (f.menu.getConsoleIpValue(), "127.0.0.5"));
        expectEquals (f.connection.getDigiIP(), juce::String ("127.0.0.5"));
        auto* row = f.row ("Console IP Address");
        expect (row != nullptr && row->getName() == "Console IP Address (IP not in :app subnet)", row != nullptr ? row->getName() : "");
        expect (hasColour (row, getErrorColour()));

        // The same row now gets a milder state: the address passes the subnet check but does not
        // answer, which earns the warning colour and not the error one.
        expect (f.change (f.menu.getConsoleIpValue(), "127.0.0.1"));
        expect (f.row ("Console IP Address (IP not pingable)") != nullptr);
        expect (hasColour (f.row ("Console IP Address"), getWarningColour()));

        // An out-of-range part: the network default of the unit's subnet instead of another console.
        expect (f.change (f.menu.getConsoleIpValue(), "300.1.1.1"));
        expect (f.connection.getDigiIP() != "44.1.1.1", f.connection.getDigiIP());
        expectEquals (f.connection.getDigiIP(), getFirstHostAddressText (juce::IPAddress ("127.0.0.1")));
        // Sets the empty address on the connection itself, because typing a bad one is replaced by
        // a default and would never show "Invalid IP". Without a handler running, the page has to
        // be rebuilt by hand.
        f.connection.setDigiIP ({});
        f.menu.buildExtCtrlPage();
        expect (f.row ("Console IP Address (Invalid IP)") != nullptr);
        expect (hasColour (f.row ("Console IP Address"), getErrorColour()));

        // A redundant pair: the main row names A and the one in use; the backup row appears.
        f.connection.setDigiIP ("127.0.0.5");
        f.connection.setDigiIPbackup ("127.0.0.6");
        // Both addresses are set before redundancy is turned on, so the rows that appear already
        // have something to report. The backup's failure must show in its own row and also at the
        // end of the section title.
        expect (f.change (f.menu.getRedundancyModeValue(), 1));
        f.menu.buildExtCtrlPage();
        expect (f.row ("Console A IP Address (Currently in use)") != nullptr, f.menu.getExtCtrlRowNames().joinIntoString ("|"));
        expect (f.row ("Console B IP Address (Net error)") != nullptr, f.menu.getExtCtrlRowNames().joinIntoString ("|"));
        expect (f.menu.getConsoleHeader().endsWith (" | Backup Net error"), f.menu.getConsoleHeader());
    }

    // The first part feeds plain structs to static text functions and needs neither page nor
    // connection. The second part checks that the page fills the same texts from a listed
    // translator.
    void testTexts()
    {
        beginTest ("texts: the console section's title, console line and aux lines");
        {
            UserMenu::HeaderFacts facts;
            facts.technician = true;
            facts.deviceTypeName = getDeviceTypeName (3000);
            facts.unitAddress = juce::IPAddress ("10.0.0.5");
            // The title shows the unit's port plus one: 9110 here gives 9111 in the text.
            facts.unitPort = 9110;
            const auto name = getDeviceTypeName (3000);
            expectEquals (UserMenu::makeConsoleHeader (facts),
                          "EXTERNAL DEVICES | " + name + " IP: 10.0.0.5 | " + name + " Receive Port: 9111");

            // The same struct is reused, so the fields set above remain. Outside technician mode
            // the title gives the application's own addresses and port in place of the device type
            // and the unit's.
            facts.technician = false;
            facts.ownAddresses = { juce::IPAddress ("192.168.1.20"), juce::IPAddress ("172.16.0.3") };
            facts.receivePort = 9111;
            facts.consolePort = 8200;
            expectEquals (UserMenu::makeConsoleHeader (facts),
                          juce::String ("EXTERNAL DEVICES |  App IPs: 192.168.1.20 | App Receive Port: 9111"));
            // One address switches the label to the singular. A receive port other than 9111 is
            // marked with "!!!", and a console port of 0 adds the closing notice, where 8200 above
            // added nothing.
            facts.ownAddresses = { juce::IPAddress ("10.0.7.1") };
            facts.receivePort = 9112;
            facts.consolePort = 0;
            expectEquals (UserMenu::makeConsoleHeader (facts),
                          juce::String ("EXTERNAL DEVICES |  App IP: 10.0.7.1 | App Receive Port: 9112!!! | Invalid Console Receive Port"));

            // Each pair holds a mix number and the name printed after the "@".
            expectEquals (UserMenu::makeAuxLine (3, "Drums", { { 5, "Stage" } }), juce::String ("Aux3:Drums mapped to Mix:5@Stage."));
            // Neither 999 nor 0 is a usable mix number, so both pairs are dropped and the aux
            // reads as not mapped at all.
            expectEquals (UserMenu::makeAuxLine (4, "Keys", { std::make_pair (999, juce::String ("Stage")), std::make_pair (0, juce::String ("B")) }), juce::String ("Aux4:Keys N/A."));

            UserMenu::ConsoleFacts console;
            console.model = "Quantum8 X";
            // The flag tells whether a session name was reported. Reported but empty gives
            // <UNKNOWN>; not reported gives <NOT KNOWN> in the next case.
            console.hasSessionName = true;
            console.channels = 96;
            console.groups = 48;
            console.auxes = 48;
            console.softwareVersion = 1742;
            expectEquals (UserMenu::makeConsoleLine (console),
                          juce::String ("Console: Quantum8 X | Session Name: <UNKNOWN> | Ch: 96 | Grp: 48 | Aux: 48 | Software Version: 1861"));
            console.model = "SD12";
            console.hasSessionName = false;
            // More than one translator adds the "RCs:2" part, which the first case leaves out. A
            // software version of -1 stands for none and removes its part of the line.
            console.translators = 2;
            console.softwareVersion = -1;
            expectEquals (UserMenu::makeConsoleLine (console),
                          juce::String ("Console: SD12 | Session Name: <NOT KNOWN> | RCs:2 | Ch: 96 | Grp: 48 | Aux: 48"));
            // This model value replaces the whole line with the setup hint; the counts still held
            // in the struct must not appear.
            console.model = "<NOT FOUND>";
            expect (UserMenu::makeConsoleLine (console).startsWith ("No Console found. Go to DiGiCo > Setup > External Control"));
        }

        beginTest ("texts: a translator's console and aux lines on the page, none in mode 30");
        {
            PageFixture f;
            ListedTranslator<RscOSCRemoteDevice> listed;
            auto& t = listed.translator;
            t.setDeviceAddress (juce::IPAddress ("127.0.0.2"));
            // The console reports "SD9-12" but the line must call it SD12, the same model name the
            // static case above uses.
            t.setVariable ("ConsoleName", "SD9-12");
            t.setVariable ("SessionName", "Tour");
            t.setVariable ("AuxName1", "Drums");
            t.setVariable ("AuxName2", "Keys");
            // Puts aux 1 on mix 5, while aux 2 stays without a mix. That yields one mapped line
            // and one "N/A." line below.
            t.setRemoteAux (5, 1, 8);
            f.files.add ("OSC_DiGiCo_2023_template.VORNAremote");
            f.connection.setOscTemplate ("DiGiCo Full Integration");
            f.menu.buildExtCtrlPage();
            f.menu.buildExtCtrlPage();
            expect (f.hasSectionStarting ("Console: SD12 | Session Name: Tour | Ch: "),
                    f.menu.getExtCtrlPanel().getSectionNames().joinIntoString ("|"));
            // The "@" is followed directly by the full stop, because no name is given for this
            // mix.
            expect (f.hasSectionStarting ("Aux1:Drums mapped to Mix:5@."));
            expect (f.hasSectionStarting ("Aux2:Keys N/A."));

            f.connection.setTechnicianMode (30);
            f.menu.buildExtCtrlPage();
            // Compares the joined list of all sections, so a leftover console or aux line fails
            // the test along with the section itself.
            expectEquals (f.menu.getExtCtrlPanel().getSectionNames().joinIntoString ("|"), juce::String (UserMenu::extCtrlSkinSection));
        }
    }

    void testReInit()
    {
        beginTest ("Re-Init: its text by mode, type and sync master");
        {
            struct Case { int mode; const char* type; int master; const char* text; };
            // In mode 1 or 4 Lite refreshes labels whatever the master is, and Full adds the aux
            // labels in mode 1. Full in mode 4 goes by the master: 1 pushes, 2 pulls, 0 falls back
            // to the guide. Mode 0 and types other than DiGiCo also lead to the guide. The last
            // case passes a path, showing that the type may be one.
            const Case cases[] = {
                { 0, "DiGiCo Lite Integration", 1, "Online Setup Guide" },
                { 1, "DiGiCo Lite Integration", 0, "Refresh Channel/Group Labels from Console" },
                { 4, "DiGiCo Lite Integration", 1, "Refresh Channel/Group Labels from Console" },
                { 1, "DiGiCo Full Integration", 0, "Refresh Channel/Group/Aux Labels from Console" },
                { 4, "DiGiCo Full Integration", 1, "Push Mix Settings to Console" },
                { 4, "DiGiCo Full Integration", 2, "Pull Mix Settings from Console" },
                { 4, "DiGiCo Full Integration", 0, "Online Setup Guide" },
                { 2, "/x/OSC_Reaper_template.VORNAremote", 1, "Online Setup Guide" },
            };
            for (auto& c : cases)
                expectEquals (UserMenu::makeConsoleActionText (c.mode, c.type, c.master), juce::String (c.text),
                              juce::String (c.mode) + " " + c.type + " " + juce::String (c.master));
        }

        beginTest ("Re-Init: mode 40 opens ext-ctrl, mode 45 refreshes every translator");
        {
            PageFixture f;
            juce::StringArray opened;
            // Records the address and reports success, so no browser is started. The lambda refers
            // to the local array, so the opener has to be reset before this block ends.
            WebPages::setOpenerForTesting ([&] (const juce::URL& url) { opened.add (url.toString (false)); return true; });
            expect (f.menu.getReInitButton().isVisible());
            expectEquals (f.menu.getReInitButton().getButtonText(), juce::String ("Online Setup Guide"));
            f.menu.handleButtonClick (&f.menu.getReInitButton());
            expect (opened.size() == 1 && opened[0].endsWith ("/ext-ctrl"), opened.joinIntoString (" "));

            // Two translators are listed, so the counts below show that the refresh reaches each
            // of them once and does not stop at the first.
            ListedTranslator<RscOSCRemoteDevice> a, b;
            f.connection.setTechnicianMode (45);
            f.menu.handleButtonClick (&f.menu.getReInitButton());
            expectEquals (opened.size(), 1, "no page in mode 45");
            expectEquals (a.translator.getNumInitRuns(), 1);
            expectEquals (b.translator.getNumInitRuns(), 1);
            WebPages::setOpenerForTesting ({});
        }
    }

    // Uses the real window component, because the rows hand their messages to its handler; a menu
    // on its own could not show that they arrive.
    void testWindowRows()
    {
        beginTest ("the two action rows hand their messages to the window's own handler, from 127.0.0.1");
        ScopedConnectionSettings settings;
        DataFiles files;
        files.add ("OSC_DiGiCo_2023_template.VORNAremote");
        MainVORNAappComponent main (false, findFreeUdpPort (9700));
        // Keeps these timers' callbacks from changing the window or the connection while the test
        // sets its own state.
        for (int id : { 1, 2, 3, 10 })
            main.stopTimer (id);
        int ripples = 0;
        // Counts the requests that reach the window, so the test sees the message arrive without
        // following the deactivations it would lead to.
        main.getIncomingControlHooks().rippleMappedOn = [&] { ++ripples; };

        auto& connection = main.getConnection();
        connection.connectToDevice (juce::IPAddress ("127.0.0.2"), 9110, 1, {});
        // The two action rows depend on this state: mode 90 with the full DiGiCo integration, here
        // with automatic mapping and sync direction 1. All of it has to be set before the page is
        // built.
        connection.setTechnicianMode (90);
        connection.setOscTemplate ("DiGiCo Full Integration");
        connection.setDigiMappingMode (2);
        connection.setDigiSyncDirection (1);
        auto& menu = main.getUserMenu();
        menu.buildExtCtrlPage();
        menu.buildExtCtrlPage();

        auto* enable = dynamic_cast<PropertyButton*> (menu.findExtCtrlRow ("Enable Mapped Channels"));
        auto* restart = dynamic_cast<PropertyButton*> (menu.findExtCtrlRow ("Restart VORNA Integration on Console"));
        expect (enable != nullptr && restart != nullptr, menu.getExtCtrlRowNames().joinIntoString ("|"));
        if (enable == nullptr || restart == nullptr)
            return;
        expectEquals (enable->getButtonText(), juce::String ("Enable Mapped Channels"));
        // The count is checked at once, so the request must reach the handler within the click
        // itself. The restart below is confirmed later and needs a wait.
        enable->buttonClicked();
        expectEquals (ripples, 1);

        restart->buttonClicked();
        expect (waitUntil ([&]
                {
                    // Looks through all items of the overlay, since other messages may be listed
                    // before the confirmation.
                    auto& overlay = main.getConfirmationDialog();
                    for (int i = 0; i < overlay.getNumItems(); ++i)
                        if (overlay.getItem (i).text.contains ("VORNA Integration on DiGiCo console restarted."))
                            return true;
                    return false;
                }), "the restart is confirmed");

        // A console that reports a version above 1742 loses the restart row.
        menu.setConsoleSoftwareVersion (1800);
        menu.buildExtCtrlPage();
        expect (menu.findExtCtrlRow ("Restart VORNA Integration on Console") == nullptr);
        // Stops the devices and clears the target while the window still exists, so nothing keeps
        // working for a component about to be destroyed.
        main.stopRemoteDevices();
        connection.setTarget ({}, 0);
    }

    // Covers both routes of the action: a request to the unit in technician mode, and in mode 90 a
    // run over every aux with all channels and groups, delivered to the translators in this
    // process.
    void testEnableMappedChannels()
    {
        beginTest ("Enable Mapped Channels: technician mode sends only the request to the unit's 9111; mode 40 does nothing");
        {
            // One peer plays the unit's application on the fixed port 9111, the other its port
            // plus one, 9120 + 1 = 9121.
            LoopbackPeer unitApp ("127.0.0.2", 9111), unitInit ("127.0.0.2", 9121);
            // The sender uses exactly these numbers, so a peer that got another port would make
            // the waits below fail for an unrelated reason.
            expect (unitApp.getPort() == 9111 && unitInit.getPort() == 9121);
            ConfigFixture f;
            RecordingConnection connection (true);
            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9120);
            // The connection's own mode is 40, while the status tree below reports 45 for the
            // unit. The request must follow from the unit's reported mode and not from the local
            // one.
            connection.setTechnicianMode (40);
            connection.setConnectionState (true, true, {});
            auto tree = makeStatusTree ("<VORNA:gorvel><Status><Entry Name=\"AppSettings\"><Settings>"
                                        "<VALUE name=\"TechnicianMode\" val=\"45\"/></Settings></Entry></Status>"
                                        "<Settings/></VORNA:gorvel>");
            RoutingLayout page (&f.user, &connection);
            page.setStatusXml (tree.get());
            // The page works out technician mode from the status tree, so this follows
            // setStatusXml here and in every later step that changes the tree.
            page.isTechnicianModeRefreshed (true);
            ListedTranslator<RecordingTranslator> listed;

            page.rippleMappedOn();
            expect (unitApp.waitFor ("/Vq/control/remote/rippleMappedOn"), "the unit's application gets the request");
            expectEquals (listed.translator.addresses.size(), 0, "nothing delivered locally");

            // Re-Init in technician mode asks the unit's port + 1.
            UserMenu menu (&f.user, &connection);
            menu.setStatusXml (tree.get());
            menu.handleButtonClick (&menu.getReInitButton());
            expect (unitInit.waitFor ("/Vq/control/initConsole"), "the unit's port + 1 gets /Vq/control/initConsole");

            // A status without the TechnicianMode entry ends technician mode, which leaves only
            // the local mode 40. Neither route applies then, so the peer's count stays at the one
            // request from before.
            tree = makeStatusTree ("<VORNA:gorvel><Status/><Settings/></VORNA:gorvel>");
            page.setStatusXml (tree.get());
            page.isTechnicianModeRefreshed (true);
            menu.setStatusXml (nullptr);
            page.rippleMappedOn();
            expectEquals (listed.translator.addresses.size(), 0, "mode 40 does nothing");
            expectEquals (unitApp.count ("/Vq/control/remote/rippleMappedOn"), 1);
            page.setStatusXml (nullptr);
        }

        beginTest ("Enable Mapped Channels in mode 90: 73,728 channel and 36,864 group deactivations in order, then the rows' scribble");
        {
            ConfigFixture f;
            LogCapture log;
            f.connection.setTechnicianMode (90);
            f.connection.setUnitVersion (5, 6, 0);
            ListedTranslator<RecordingTranslator> listed;
            RoutingLayout page (&f.user, &f.connection);
            f.host.addAndMakeVisible (page);
            page.setBounds (0, 0, 1000, 1000);
            // The closing scribble goes out through the first channel row, so the rows must exist
            // before the call. The last block of this method shows the outcome without them.
            page.rebuildChannelRows();

            // The duration is only logged; no limit is set, so a slow machine cannot fail the
            // test.
            const auto start = juce::Time::getMillisecondCounterHiRes();
            page.rippleMappedOn();
            logMessage ("one call: " + juce::String (juce::Time::getMillisecondCounterHiRes() - start, 0) + " ms");
            auto& sent = listed.translator.addresses;
            // 192 auxes times 384 channels is 73,728 and 192 times 192 groups is 36,864, together
            // 110,592 messages.
            expectEquals (sent.size(), 192 * 384 + 192 * 192);
            // For each aux the channels come first, then the groups. Aux 1 fills 0 to 383 with
            // channels and 384 to 575 with groups, so aux 2 starts at 384 + 192 = 576.
            expectEquals (sent[0], juce::String ("/ZX/deactivate/1/ch/1"));
            expectEquals (sent[383], juce::String ("/ZX/deactivate/1/ch/384"));
            expectEquals (sent[384], juce::String ("/ZX/deactivate/1/grp/1"));
            expectEquals (sent[575], juce::String ("/ZX/deactivate/1/grp/192"));
            expectEquals (sent[576], juce::String ("/ZX/deactivate/2/ch/1"));
            expectEquals (sent[sent.size() - 1], juce::String ("/ZX/deactivate/192/grp/192"));
            expectEquals (f.connection.count ("/Vg/scribbleAllMappedChOn"), 1, "the first row's scribble");

            // Aux 3 on mix 1 and console channel 2 on input 1: only that pair is left alone;
            // the unmapped aux 4 deactivates everything. Counts of the variables count from 1.
            sent.clear();
            auto& t = listed.translator;
            t.setVariable ("nAuxes", "4");
            t.setVariable ("nCh", "3");
            t.setVariable ("nGroups", "0");
            // The first number is the mix and the second the aux, so this puts aux 3 on mix 1.
            t.setRemoteAux (1, 3, 4);
            t.setInputMapping (1, 2, 8);
            // Numbers past the 384 channels mean groups: 384 + 1 is group 1. That is why /3/grp/1
            // is left out as well as /3/ch/2.
            t.setInputMapping (2, 384 + 1, 8);
            page.rippleMappedOn();
            expect (! sent.contains ("/ZX/deactivate/3/ch/2") && ! sent.contains ("/ZX/deactivate/3/grp/1"), sent.joinIntoString (" "));
            // A source is spared only where both sides are mapped. Aux 4 has no mix, so even the
            // mapped channel 2 is deactivated there; channel 1 has no input, so it is deactivated
            // on aux 3 too.
            expect (sent.contains ("/ZX/deactivate/4/ch/2") && sent.contains ("/ZX/deactivate/3/ch/1"));
            // 4 auxes times 3 channels plus 192 groups is 780, less the two spared pairs gives
            // 778. The reported group count of 0 does not mean that there are no groups.
            expectEquals (sent.size(), 4 * (3 + 192) - 2, "nGroups 0 counts as unset: the console model's aux count");
        }

        beginTest ("the CHANNELS page's Enable Mapped Channels button: mode 90 with a DiGiCo (not Lite) template or "
                   "technician mode; its click runs it");
        {
            ConfigFixture f;
            ListedTranslator<RecordingTranslator> listed;
            RoutingLayout page (&f.user, &f.connection);
            f.host.addAndMakeVisible (page);
            page.setBounds (0, 0, 1000, 1000);

            struct Case
            {
                int mode;
                const char* oscTemplate;
                bool technician, shown;
            };
            // Mode 90 needs the full type: Lite and an empty template both hide the button.
            // Technician mode shows it without either condition, as the last case has mode 40 and
            // no template.
            const Case cases[] = { { 90, "DiGiCo Full Integration", false, true }, { 90, "DiGiCo Lite Integration", false, false },
                                   { 90, "", false, false },  { 40, "DiGiCo Full Integration", false, false },
                                   { 40, "", true, true } };
            for (auto& c : cases)
            {
                f.connection.setTechnicianMode (c.mode);
                getAppSettings()->setValue ("OscTemplate", c.oscTemplate);
                auto tree = makeStatusTree (c.technician ? "<VORNA:gorvel><Status><Entry Name=\"AppSettings\"><Settings>"
                                                           "<VALUE name=\"TechnicianMode\" val=\"45\"/></Settings></Entry>"
                                                           "</Status><Settings/></VORNA:gorvel>"
                                                         : "<VORNA:gorvel><Status/><Settings/></VORNA:gorvel>");
                page.setStatusXml (tree.get());
                page.isTechnicianModeRefreshed (true);
                page.updateFromState (true);
                expect (page.getEnableMappedButton().isVisible() == c.shown,
                        "mode " + juce::String (c.mode) + " " + c.oscTemplate + (c.technician ? " technician" : ""));
                // The tree dies at the end of this pass, so the page has to let go of it first.
                // Refreshing afterwards keeps one case's technician state out of the next.
                page.setStatusXml (nullptr);
                page.isTechnicianModeRefreshed (true);
            }

            f.connection.setTechnicianMode (90);
            getAppSettings()->setValue ("OscTemplate", "DiGiCo Full Integration");
            page.updateFromState (true);
            page.handleButtonClick (&page.getEnableMappedButton());
            // Indexing an empty StringArray gives an empty string, so a click that does nothing
            // fails this check without crashing.
            expectEquals (listed.translator.addresses[0], juce::String ("/ZX/deactivate/1/ch/1"), "the click runs it");
        }

        beginTest ("Enable Mapped Channels without rows: the CRITICAL line, the deliveries done");
        {
            ConfigFixture f;
            LogCapture log;
            RscUser empty ("Empty");
            f.connection.setTechnicianMode (90);
            ListedTranslator<RecordingTranslator> listed;
            // Counts of one keep the run small: one aux with one channel and one group makes the
            // two deliveries expected below.
            listed.translator.setVariable ("nAuxes", "1");
            listed.translator.setVariable ("nCh", "1");
            listed.translator.setVariable ("nGroups", "1");
            RoutingLayout page (&empty, &f.connection);
            page.rippleMappedOn();
            expectEquals (listed.translator.addresses.size(), 2);
            // Without a row there is nothing to send the scribble through. That is logged once,
            // and only after the deactivations, which must not be held back by it.
            expectEquals (log.countContaining ("CRITICAL: Instruments empty in "), 1);
            expectEquals (f.connection.count ("/Vg/scribbleAllMappedChOn"), 0);
        }
    }

    // Checks the number taken from an interface's name, then clicks headers in a grid placed
    // inside the real window and reads which dialog its INFO page shows.
    void testCardHeaders()
    {
        beginTest ("card headers: XJQ2-OPTO opens the Optocore dialog of card 2, AVB the AVB one, Dante nothing");
        {
            struct Case { const char* text; int number; };
            // The digits after "XJQ" count, in either letter case and with more than one digit, as
            // in 13. A name without the prefix or without digits gives 0.
            for (auto& c : { Case { "XJQ2-OPTO", 2 }, Case { "xjq13-AVB", 13 }, Case { "Dante", 0 }, Case { "XJQ", 0 } })
                expectEquals (RoutingLayout::getCardNumber (c.text), c.number, c.text);

            ScopedConnectionSettings settings;
            MainVORNAappComponent main (false, findFreeUdpPort (9690));
            for (int id : { 1, 2, 3, 10 })
                main.stopTimer (id);

            ScreenCalls::clear();
            RoutingGrid2 grid (nullptr, nullptr, &main.getConnection());
            // The grid has to sit inside the window, because the dialog belongs to that window's
            // INFO page. The call with a null component at the end shows the other case.
            main.addAndMakeVisible (grid);
            grid.setBounds (0, 0, 800, 600);
            const auto entries = [] (juce::StringArray names)
            {
                juce::Array<RoutingInterfaceEntry> list;
                for (auto& name : names)
                {
                    RoutingInterfaceEntry entry;
                    entry.name = name;
                    entry.sourceChannels = entry.sinkChannels = entry.minimumResolution = 8;
                    list.add (entry);
                }
                return list;
            };
            grid.setRows (entries ({ "XJQ2-OPTO", "AVB", "Dante" }));
            grid.setColumns (entries ({ "Dante" }));
            expectEquals (grid.getNumRowHeaders(), 3);
            auto* menu = main.findUserMenu();
            auto* screen = menu != nullptr ? menu->getStatusScreen() : nullptr;
            expect (screen != nullptr, "the window's INFO page");
            if (screen == nullptr)
                return;
            // An empty string means that no dialog is open, so one comparison covers both the
            // presence and the kind of dialog.
            const auto shown = [screen]
            {
                auto* d = screen->getServiceDialog();
                return d != nullptr ? d->getName() : juce::String();
            };

            // The card's settings dialog, on the INFO page: Optocore with its slot, then AVB;
            // a plain Dante header opens none.
            grid.handleButtonClick (grid.getRowHeader (0));
            expectEquals (shown(), juce::String ("CONFIGURE XJQ-OPTO"));
            // Clicked while the Optocore dialog is still up, so the AVB dialog has to take its
            // place.
            grid.handleButtonClick (grid.getRowHeader (1));
            expectEquals (shown(), juce::String ("CONFIGURE XJQ-AVB"));
            // Closes the AVB dialog first; otherwise the checks for Dante would still find it and
            // could not show that nothing opens.
            StatusScreen::dialogFinished (0, screen);
            grid.handleButtonClick (grid.getRowHeader (2));
            grid.handleButtonClick (grid.getColumnHeader (0));
            expectEquals (shown(), juce::String(), "Dante has no card dialog");

            RoutingLayout::openCardSettings (nullptr, "XJQ1-OPTO");
            expectEquals (shown(), juce::String(), "no window, no dialog");
        }
    }

    // Feeds the page and the channel run with extreme files, names and counts. Much of the check
    // is simply that each step returns; the expectations cover what must still work.
    void testBadInput()
    {
        beginTest ("bad input: empty, binary and large files, long MIDI names, counts of 100,000 stay within 998");
        {
            PageFixture f;
            LogCapture log;
            // One name is 1,000 characters long, the other contains a slash, which must not be
            // taken as a path when the device's template is chosen below.
            MidiPorts::setFakePortsForTesting ({ juce::String::repeatedString ("x", 1000), "a/b" }, {});
            getAppSettings()->setValue ("BetaFeatures", true);
            f.files.add ("OSC_empty_template.VORNAremote", {});
            juce::MemoryBlock binary;
            for (int i = 0; i < 100000; ++i)
                binary.append (&i, 1);
            auto large = f.files.add ("OSC_large_template.VORNAremote");
            large.replaceWithData (binary.getData(), binary.getSize());
            f.files.add ("midi_binary_template.VORNAremote").replaceWithData (binary.getData(), binary.getSize());
            f.files.add ("broken.VORNAskin").replaceWithData (binary.getData(), binary.getSize());
            f.menu.buildExtCtrlPage();
            // The types are named from the file names alone, so a file with no contents and one
            // full of binary data are both listed.
            expectEquals (f.menu.getDeviceTypeNames().joinIntoString (","), juce::String ("empty,large"));
            expect (f.change (f.menu.getSkinValue(), "broken.VORNAskin"), "a broken skin installs");
            // The template is copied and bound without its contents having to be readable; the
            // copy must exist afterwards.
            expect (f.change (f.menu.getMidiDeviceValue (1), getAppDataFolder().getChildFile ("midi_binary_template.VORNAremote").getFullPathName()));
            expect (getPresetsFolder().getChildFile ("midi_binary.VORNAremote").existsAsFile());

            ListedTranslator<RecordingTranslator> listed;
            listed.translator.setVariable ("nAuxes", "100000");
            listed.translator.setVariable ("nCh", "1");
            listed.translator.setVariable ("nGroups", "1");
            f.connection.setTechnicianMode (90);
            RoutingLayout page (&f.user, &f.connection);
            page.rippleMappedOn();
            // 100,000 auxes are cut to 998, each with one channel and one group, so 1,996
            // deliveries. The cut is logged once for the run, not once per aux.
            expectEquals (listed.translator.addresses.size(), 998 * 2);
            expectEquals (log.countContaining ("cut to 998"), 1, "one line when cut");
            // Gives the page long aux names to lay out. No expectation follows; the rebuild only
            // has to finish.
            for (int i = 1; i <= 200; ++i)
                listed.translator.setVariable ("AuxName" + juce::String (i), juce::String::repeatedString ("n", 300));
            f.menu.buildExtCtrlPage();
        }
    }
};

// The juce::UnitTest constructor enters the object in the list that the test runner goes through.
// Nothing refers to it by name, and without it none of these tests would run.
static ExtCtrlPageTests extCtrlPageTests;
