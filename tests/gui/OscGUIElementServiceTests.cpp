// The service operations of elements: thresholds and headphone sensitivity from the unit's
// settings, options of the application settings, the mix icons of known devices, and the
// connection report with its secrets left out.

#include "AppSettingScopes.h"
#include "GuiTestSupport.h"
#include "messaging/AppSettings.h"

namespace
{
    // Builds a minimal status document: an empty Status element next to a Settings element with
    // one VALUE entry. The value may itself be XML text, as with Thresholds. It is stored as an
    // attribute string, so the element under test has to parse it a second time. The caller owns
    // the returned tree.
    std::unique_ptr<juce::XmlElement> makeSettingsTree (const juce::String& name, const juce::String& value)
    {
        auto tree = std::make_unique<juce::XmlElement> ("VORNA:gorvel");
        tree->createNewChildElement ("Status");
        // Both new children belong to the tree, so entry is only a borrowed pointer, used to set
        // the attributes.
        auto* entry = tree->createNewChildElement ("Settings")->createNewChildElement ("VALUE");
        entry->setAttribute ("name", name);
        entry->setAttribute ("val", value);
        return tree;
    }

    // Keeps an element together with the connection and status tree it works on. The member order
    // matters: the connection comes before the element, whose initialiser takes its address, so it
    // is also destroyed after it.
    struct SettingFixture
    {
        SettingFixture (const juce::String& name, const juce::String& value) : tree (makeSettingsTree (name, value))
        {
            // The body runs once all members are built, so the tree already exists although it is
            // declared last.
            element.setStatusXml (tree.get());
        }

        // A destructor body runs before any member is destroyed, so the element lets go of the
        // tree while the tree is still alive.
        ~SettingFixture() { element.setStatusXml (nullptr); }

        RecordingConnection connection;
        TestElement element { nullptr, nullptr, &connection };
        std::unique_ptr<juce::XmlElement> tree;
    };

}

class OscGUIElementServiceTests : public juce::UnitTest
{
public:
    OscGUIElementServiceTests() : juce::UnitTest ("Element service operations", "gui") {}

    void runTest() override
    {
        beginTest ("thresholds: names once each in order, the first match case-blind, defaults for a bare one");
        {
            SettingFixture f ("Thresholds", "<Thresholds><Threshold Name=\"Loud\" LevelWarndB=\"3.5\" Timeout=\"4\"/>"
                                            "<Other Name=\"Skipped\"/><threshold Name=\"loud\" LevelWarndB=\"9\"/>"
                                            "<Threshold Name=\"Loud\" LevelWarndB=\"7\"/><Threshold Name=\"Bare\"/>"
                                            "<Threshold/></Thresholds>");

            // Other is skipped by its tag, while the lower-case threshold tag counts. The second
            // Loud is a duplicate, but loud stays because names are compared with their case here.
            // The Threshold without a name adds an empty last entry, hence the closing bar.
            expectEquals (f.element.getThresholdNames().joinIntoString ("|"), juce::String ("Loud|loud|Bare|"));
            // Looking up a name ignores case, so LOUD fits three entries. The first in document
            // order wins, giving 3.5 rather than 9 or 7.
            const auto loud = f.element.getThresholdSettings ("LOUD");
            expectEquals (loud.LevelWarndB, 3.5f);
            expectEquals (loud.Timeout, 4.0f);

            // Attributes that are absent take defaults, and these are not all zero: Timeout
            // becomes 10.
            const auto bare = f.element.getThresholdSettings ("Bare");
            expectEquals (bare.LevelWarndB, 0.0f);
            expectEquals (bare.Timeout, 10.0f);
            expectEquals (bare.Seriousness, juce::String ("Default"));
            expectEquals (bare.Unit, juce::String ("dBV"));
            expect (! bare.WasConfirmed && ! bare.WasTriggered && ! bare.IsTriggered && ! bare.TriggerOnceOnly);

            // An unknown name is no error; the caller can tell it by the empty Name in the result.
            const auto none = f.element.getThresholdSettings ("Nothing");
            expectEquals (none.Name, juce::String());
            // The stored value has no XML declaration, so the text gets one on the way out.
            // Entries that a lookup by name passes over are still in the text.
            expect (f.element.getThresholdsText().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
            expect (f.element.getThresholdsText().contains ("LevelWarndB=\"9\""));
        }

        beginTest ("thresholds and sensitivity that are missing, not XML or hostile read as empty documents");
        {
            // The expected text comes from JUCE's own writer, so declaration and line breaks match
            // exactly.
            const juce::String emptyThresholds = juce::XmlElement ("Thresholds").toString (
                juce::XmlElement::TextFormat());
            // In the second text a Threshold is never closed; the name A, read before the error,
            // must not show up in the list.
            const char* texts[] = { "not xml at all", "<Thresholds><Threshold Name=\"A\"></Thresholds>",
                                    "<!DOCTYPE t [<!ENTITY a \"b\">]><Thresholds/>", "" };

            for (auto* text : texts)
            {
                SettingFixture f ("Thresholds", text);
                expectEquals (f.element.getThresholdsText(), emptyThresholds, text);
                expect (f.element.getThresholdNames().isEmpty(), text);
            }

            // With neither connection nor status tree, the result is still a whole empty document.
            TestElement bare;
            expectEquals (bare.getThresholdsText(), emptyThresholds);

            // The pair holds sensitivity, then impedance; a missing attribute reads as 0.
            SettingFixture sensitivity ("HPSensitivity", "<HPSensitivity Sensitivity=\"110\"/>");
            expectEquals (sensitivity.element.getHeadphoneSensitivity().first, 110.0f);
            expectEquals (sensitivity.element.getHeadphoneSensitivity().second, 0.0f);

            // The root's tag name does not matter, only its attributes.
            SettingFixture other ("HPSensitivity", "<Any Sensitivity=\"98.5\" Impedance=\"32\"/>");
            expectEquals (other.element.getHeadphoneSensitivity().second, 32.0f);

            // The attribute is complete but the tag is not closed, so nothing is taken from it.
            SettingFixture broken ("HPSensitivity", "<HPSensitivity Sensitivity=\"110\"");
            expectEquals (broken.element.getHeadphoneSensitivity().first, 0.0f);
        }

        beginTest ("options: defaults without a connection, setters change nothing there, group mixing saved at once");
        {
            // Read before the scoped settings are made, so the later check demands an absent key
            // only if it was absent at the start.
            const bool hadFixedIp = getAppSettings()->containsKey ("LastSetFixedIpViaApp");
            const ScopedAppSetting group ("RelativeGroupMixing"), demo ("DemoModeAvailable"), ip ("LastSetFixedIpViaApp");

            TestElement unbound;
            unbound.setRelativeGroupMixing (false);
            unbound.setDemoModeAvailable (false);
            unbound.setLastFixedIpSetViaApp ("10.0.0.2/8");
            expect (unbound.isRelativeGroupMixing() && unbound.isDemoModeAvailable());
            expect (unbound.isShowAppsInConnectScreen() && unbound.isShowLostrepaneInConnectScreen());
            expectEquals (unbound.getLastFixedIpSetViaApp(), juce::String ("192.168.x.x/16"));
            expect (! getAppSettings()->containsKey ("LastSetFixedIpViaApp") || hadFixedIp);

            RecordingConnection connection;
            TestElement bound (nullptr, nullptr, &connection);
            // Writes out older changes first. If nothing is waiting to be saved after the setter,
            // the setter did its own saving.
            getAppSettings()->saveIfNeeded();
            const auto file = getAppSettings()->getFile();
            bound.setRelativeGroupMixing (false);
            expect (! bound.isRelativeGroupMixing());
            expect (! getAppSettings()->needsToBeSaved());
            // Looks at the file on disk, not the settings in memory; false is stored as 0.
            expect (file.loadFileAsString().contains ("name=\"RelativeGroupMixing\" val=\"0\""));
            // The stored value is now 0, yet an element without a connection still reports the
            // default.
            expect (unbound.isRelativeGroupMixing());

            bound.setLastFixedIpSetViaApp ("10.0.0.2/8");
            expectEquals (bound.getLastFixedIpSetViaApp(), juce::String ("10.0.0.2/8"));
        }

        beginTest ("beta features in Maintenance mode; mix icons of the current target by output");
        {
            const ScopedAppSetting beta ("BetaFeatures");
            // With the stored setting off, only the technician mode can turn the features on: 45
            // does, 40 does not.
            getAppSettings()->setValue ("BetaFeatures", false);

            RecordingConnection connection;
            TestElement element (nullptr, nullptr, &connection);
            connection.setTechnicianMode (45);
            expect (element.areBetaFeaturesEnabled());
            connection.setTechnicianMode (40);
            expect (! element.areBetaFeaturesEnabled());

            connection.setTarget (juce::IPAddress ("127.0.0.5"), 9110);
            // Both announcements share one address, so only the output number tells their icons
            // apart.
            for (int output : { 1, 3 })
            {
                auto record = makeAnnouncement ("Mix " + juce::String (output), "Unit", "S1", "127.0.0.5", output);
                record.setValue ("Icon", "icon" + juce::String (output));
                connection.updateKnownUser (record);
            }

            // Same output number 3 at another address, added last: a lookup that ignored the
            // address could return this icon.
            auto elsewhere = makeAnnouncement ("Mix 9", "Other", "S2", "127.0.0.6", 3);
            elsewhere.setValue ("Icon", "wrong");
            connection.updateKnownUser (elsewhere);

            expectEquals (element.getMixIcon (3), juce::String ("icon3"));
            expectEquals (element.getMixIcon (1), juce::String ("icon1"));
            expectEquals (element.getMixIcon (4), juce::String());
        }

        beginTest ("the connection report: one line without secondary devices, passwords left out, secrets redacted");
        {
            const ScopedAppSetting pw ("PW"), other ("QuaselTargetPW"), uuid ("UUID");
            getAppSettings()->setValue ("PW", "letmein");
            getAppSettings()->setValue ("QuaselTargetPW", "sensorpass");
            getAppSettings()->setValue ("UUID", "1234-5678");

            RecordingConnection connection;
            TestElement element (nullptr, nullptr, &connection);
            const auto text = element.getConnectionInfoText();

            expect (text.startsWith ("User Mode: "));
            expect (text.contains (" and sending to : \n" + connection.getUserName() + ", " + connection.getUserName()
                                   + "@0.0.0.0:0\n"), text);
            expect (text.contains ("\nApp Settings:\n"));
            expect (! text.contains ("letmein") && ! text.contains ("sensorpass") && ! text.contains ("1234-5678"));
            // The two passwords vanish with their names, while the UUID keeps its line and shows
            // only asterisks.
            expect (! text.contains ("\nPW : ") && ! text.contains ("QuaselTargetPW"));
            expect (text.contains ("UUID : ***"));
            expect (text.endsWith ("\nRemote Control info: \n"), text.getLastCharacters (80));
        }
    }
};

// The constructor of juce::UnitTest adds each instance to a global list, which is how a test
// runner finds this one.
static OscGUIElementServiceTests oscGUIElementServiceTests;
