// The unit's settings and the console-link settings as elements change them: the window's
// copy of the unit's "Settings" and its "SetProperty", the technician-mode road through the
// processor's "AppSettings", the template choice, the two console addresses, redundancy
// with the translators' retargeting, the sync direction's user modes and the link flags.

#include "GuiTestSupport.h"
#include "gui/app/MainVORNAappComponent.h"

namespace
{
    // The gain starts at 0, so a later "-6" can only come from the setter. "Status" is there
    // though empty because the constructor looks it up by name and uses the result without a null
    // check.
    const char* const statusTreeText =
        "<VORNA:gorvel><Status/><Settings><VALUE name=\"HeadPhoneGain\" val=\"0\"/></Settings></VORNA:gorvel>";

    // An element on a recording connection with a status tree; technician mode from the
    // processor's "AppSettings" when asked (the answer is cached process-wide, so it is put
    // back at the end).
    struct ConsoleElement
    {
        // The processor's answer is faked by hanging Status/Entry[Name=AppSettings]/Settings/VALUE
        // into the tree. It has to be complete before the tree is handed to the element, since the
        // refresh at the end reads it and caches the result.
        explicit ConsoleElement (bool technician = false, const juce::String& appSettings = {})
            : tree (makeStatusTree (statusTreeText)), element (nullptr, nullptr, &connection)
        {
            if (technician)
            {
                auto* entry = tree->getChildByName ("Status")->createNewChildElement ("Entry");
                entry->setAttribute ("Name", "AppSettings");
                auto* settings = entry->createNewChildElement ("Settings");
                auto* mode = settings->createNewChildElement ("VALUE");
                mode->setAttribute ("name", "TechnicianMode");
                mode->setAttribute ("val", "45");
                // The extra settings come as "key=value" pairs split at ";". For example,
                // "digiPort=9000" becomes a VALUE with name "digiPort" and val "9000". A pair
                // without "=" would give its whole text as name and an empty val.
                for (auto& pair : juce::StringArray::fromTokens (appSettings, ";", {}))
                    if (pair.isNotEmpty())
                    {
                        auto* v = settings->createNewChildElement ("VALUE");
                        v->setAttribute ("name", pair.upToFirstOccurrenceOf ("=", false, false));
                        v->setAttribute ("val", pair.fromFirstOccurrenceOf ("=", false, false));
                    }
            }

            element.setStatusXml (tree.get());
            element.isTechnicianModeRefreshed (true);
        }

        // Assigning the plain tree frees the old one while the element still points to it, so the
        // new one is handed over in the next step. The refresh then finds no "AppSettings" and
        // overwrites the cached answer, so a later element does not start in technician mode. The
        // tree is detached last.
        ~ConsoleElement()
        {
            tree = makeStatusTree (statusTreeText);
            element.setStatusXml (tree.get());
            element.isTechnicianModeRefreshed (true);
            element.setStatusXml (nullptr);
        }

        // The order of these members matters. The element is built with the address of the
        // connection, so the connection stands before it. Destruction runs in reverse: the element
        // goes first, then the tree and the connection, and the settings scope outlives them.
        ScopedConnectionSettings settings;
        RecordingConnection connection;
        std::unique_ptr<juce::XmlElement> tree;
        TestElement element;
    };

    juce::String unitSetting (juce::XmlElement& tree, const juce::String& key)
    {
        for (auto* v : tree.getChildByName ("Settings")->getChildIterator())
            if (v->getStringAttribute ("name") == key)
                return v->getStringAttribute ("val");
        return "<none>";
    }
}

class ConsoleLinkSettingsTests : public juce::UnitTest
{
public:
    ConsoleLinkSettingsTests() : juce::UnitTest ("Unit and console-link settings", "gui") {}

    void runTest() override
    {
        beginTest ("the redundancy modes' texts");
        {
            // The fourth text is empty on purpose: mode 3 is just past the known modes and -1 just
            // below them, so both ends of the range are checked to give an empty string.
            const char* texts[] = { "NO Redundancy", "Console A active", "Console B active", "" };
            for (int mode = 0; mode < 4; ++mode)
                expectEquals (getRedundancyModeText (mode), juce::String (texts[mode]));
            expectEquals (getRedundancyModeText (-1), juce::String());
        }

        beginTest ("a unit setting changes the window's copy at once and is sent once; without a target only the copy");
        {
            ConsoleElement e;
            e.connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            expect (e.element.setUnitSetting ("HeadPhoneGain", "-6"));
            expectEquals (unitSetting (*e.tree, "HeadPhoneGain"), juce::String ("-6"));

            const auto sent = e.connection.withAddress ("/VORNAgorvel/Hardware/SetProperty");
            expectEquals ((int) sent.size(), 1);
            // A failed expectEquals does not end the test, so the size is checked again before
            // sent[0] is read.
            if (sent.size() == 1)
            {
                std::string key, value;
                // The arguments are popped in the order they were packed, key first and value
                // second, both as strings. A value sent as a number would leave "value" empty and
                // fail the check below.
                sent[0].message.arg().popStr (key).popStr (value);
                expect (key == "HeadPhoneGain" && value == "-6" && sent[0].port == 9110);
            }

            // An empty address with port 0 stands for "no target". The recorded messages are
            // cleared as well, so the count of 0 below speaks for the second call alone and does
            // not include the "-6" sent before.
            e.connection.setTarget ({}, 0);
            e.connection.clearSent();
            expect (e.element.setUnitSetting ("HeadPhoneGain", "-3"), "true also when nothing can be sent");
            expectEquals (unitSetting (*e.tree, "HeadPhoneGain"), juce::String ("-3"));
            expectEquals (e.connection.count ("/VORNAgorvel/Hardware/SetProperty"), 0);

            // This element shares the connection but was given no status tree, so there is no copy
            // to change. That, and not the lack of a target, is what makes the call return false.
            TestElement bare (nullptr, nullptr, &e.connection);
            expect (! bare.setUnitSetting ("HeadPhoneGain", "1"), "no tree: false");
        }

        beginTest ("technician mode reads the processor's settings: a missing port is 8200, a stored one is copied");
        {
            {
                // The faked settings hold a technician mode but no "digiPort". The element then
                // answers 8200 although the connection was set to 8300, and that default must not
                // be written into the connection.
                ConsoleElement e (true);
                e.connection.setDigiPort (8300);
                expectEquals (e.element.getDigiPort(), 8200);
                expectEquals (e.connection.getDigiPort(), 8300, "the connection keeps its own port");
            }
            {
                // With a stored port the value travels further than in the block above: 9000
                // arrives in the connection and in the local application settings too.
                ConsoleElement e (true, "digiPort=9000");
                expectEquals (e.element.getDigiPort(), 9000);
                expectEquals (e.connection.getDigiPort(), 9000);
                expectEquals (getAppSettings()->getIntValue ("digiPort"), 9000, "and stored");

                e.element.setDigiSyncMaster (1);
                expectEquals (e.element.getRemoteAppSettings().getIntValue ("digiSyncMaster"), 1,
                              "setters write the processor's copy too");
            }
        }

        beginTest ("the template: DiGiCo names follow the mapping mode or the lite form; others stay");
        {
            struct Case { const char* stored; int mapping; const char* expected; };
            // The first two rows store the same name and differ only in the mapping mode: 1 gives
            // the SDQ2022 template and 2 the 2023 one. The third keeps its lite name although mode
            // 1 would otherwise pick SDQ2022. The fourth has no DiGiCo in its name and passes
            // through unchanged.
            const Case cases[] = {
                { "osc_DIGICO_custom_template", 1, "OSC_DiGiCo_SDQ2022_template.VORNAremote" },
                { "osc_DIGICO_custom_template", 2, "OSC_DiGiCo_2023_template.VORNAremote" },
                { "OSC_DiGiCo_2023_lite_template.VORNAremote", 1, "OSC_DiGiCo_2023_lite_template.VORNAremote" },
                { "osc_generic_template", 1, "osc_generic_template" },
            };

            for (auto& c : cases)
            {
                ConsoleElement e;
                e.element.setOscTemplate (c.stored);
                e.element.setDigiMappingMode (c.mapping);
                expectEquals (e.element.getOscTemplate(), juce::String (c.expected), c.stored);
            }
        }

        beginTest ("the main address takes the backup's place; the backup never takes the main's");
        {
            ConsoleElement e;
            e.element.setDigiIP ("127.0.0.3");
            e.element.setDigiIPBackup ("127.0.0.8");
            // The new main address equals the stored backup 127.0.0.8. Both consoles can't share
            // one address, so the main one wins and the backup setting is emptied.
            e.element.setDigiIP ("127.0.0.8");
            expectEquals (e.element.getDigiIP(), juce::String ("127.0.0.8"));
            expectEquals (getAppSettings()->getValue ("digiIPbackup"), juce::String(), "the backup is emptied");

            // First a valid backup, .9, is stored, so that the refusal of .8, the current main
            // address, shows as .9 still being there and not merely as an empty setting.
            e.element.setDigiIPBackup ("127.0.0.9");
            e.element.setDigiIPBackup ("127.0.0.8");
            expectEquals (e.element.getDigiIPBackup(), juce::String ("127.0.0.9"), "the main address as backup: nothing");
        }

        beginTest ("redundancy A to B retargets every translator and sets the counter; 1 to 0 does not");
        {
            ConsoleElement e;
            ScopedRemote first, second;
            e.element.setDigiIP ("127.0.0.3");
            e.element.setDigiIPBackup ("127.0.0.8");
            e.element.setDigiPort (8200);
            // Mode 0 is set explicitly as the starting point, after both addresses and the port.
            // The next call is then a real change from 0 to 2 with a backup address to go to.
            e.element.setDigiRedundancyMode (0);

            // The false answer does not mean that nothing happened: the checks below find both
            // translators moved to the backup address and the counter at 1.
            expect (! e.element.setDigiRedundancyMode (2), "false outside technician mode");
            expectEquals (first.remote.getConsoleAddress().toString(), juce::String ("127.0.0.8"));
            expectEquals (second.remote.getConsoleAddress().toString(), juce::String ("127.0.0.8"));
            expectEquals (second.remote.getConsolePort(), 8200);
            expectEquals (OscGUIElement::getConsoleTimeoutCounter(), 1);

            e.element.setDigiRedundancyMode (1);
            expectEquals (first.remote.getConsoleAddress().toString(), juce::String ("127.0.0.3"), "B to A: back");

            // The translator gets an address that is neither main nor backup, and the counter goes
            // to 0. If the step from 1 to 0 retargeted anything, the address would jump to .3 or
            // .8.
            first.remote.setTarget (juce::IPAddress ("127.0.0.4"), 1);
            OscGUIElement::setConsoleTimeoutCounter (0);
            e.element.setDigiRedundancyMode (0);
            expectEquals (first.remote.getConsoleAddress().toString(), juce::String ("127.0.0.4"), "1 to 0: no retarget");
            expectEquals (OscGUIElement::getConsoleTimeoutCounter(), 0);
        }

        beginTest ("toggling in mode 2 goes to 0 without a backup console (\".0\"), else to 1");
        {
            for (auto* backup : { "192.168.1.0", "192.168.1.20" })
            {
                ConsoleElement e;
                e.element.setDigiIP ("192.168.1.5");
                e.element.setDigiIPBackup (backup);
                e.element.setDigiRedundancyMode (2);
                e.element.toggleDigiRedundancyMode();
                expectEquals (e.element.getDigiRedundancyMode(), juce::String (backup).endsWith (".0") ? 0 : 1, backup);
                e.element.toggleDigiRedundancyMode();
                expectEquals (e.element.getDigiRedundancyMode(), 2);
            }
        }

        beginTest ("sync direction: 4 gives Remote mode, 0 takes it back to Admin, 0 in Show mode keeps Show");
        {
            ConsoleElement e;
            e.connection.setTechnicianMode (40);
            e.element.setDigiSyncDirection (4);
            expectEquals (e.connection.getTechnicianMode(), 90);
            e.element.setDigiSyncDirection (0);
            expectEquals (e.connection.getTechnicianMode(), 40);
            // Direction 0 takes mode 90 back to 40, but must not do so from 30. The mode is
            // therefore set by hand before the same call is repeated.
            e.connection.setTechnicianMode (30);
            e.element.setDigiSyncDirection (0);
            expectEquals (e.connection.getTechnicianMode(), 30);
        }

        beginTest ("a flag is mirrored into every translator once: a repeat changes no variable and no ChkSum");
        {
            ConsoleElement e;
            ScopedRemote r;
            e.element.setAutoMappingAvailable (true);
            expectEquals (r.remote.getVariable ("AutoMappingAvailable", {}), juce::String ("1"));
            const auto sum = r.remote.getVariableInt ("ChkSum");
            expect (sum > 0);

            // The dump is compared as a whole, so a repeat that touched another variable or
            // recalculated "ChkSum" would show up here, not just a changed flag.
            const auto before = r.remote.dumpVariables();
            e.element.setAutoMappingAvailable (true);
            expectEquals (r.remote.dumpVariables(), before);
            expect (e.element.isAutoMappingAvailable());

            e.element.resetConsoleFlags();
            expect (! e.element.isAutoMappingAvailable());
            expectEquals (r.remote.getVariable ("AutoMappingAvailable", {}), juce::String ("0"));
        }

        beginTest ("the time-out counter without translators is 0");
        {
            // This check relies on the tests above having taken their translators out of the list
            // when their scopes ended. A leftover translator would make the next lines
            // meaningless.
            expectEquals (RemoteDeviceList::size(), 0);
            OscGUIElement::setConsoleTimeoutCounter (7);
            expectEquals (OscGUIElement::getConsoleTimeoutCounter(), 0);
        }
    }
};

// The juce::UnitTest constructor enters the object in JUCE's global list of tests, so this static
// instance is all the test runner needs to find the class.
static ConsoleLinkSettingsTests consoleLinkSettingsTests;
