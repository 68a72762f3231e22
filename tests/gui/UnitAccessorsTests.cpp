/*
 * Feeds small hand-written status trees to a test element and checks what its accessors derive
 * from them, from update versions and web addresses to drive counts, error bits and console
 * mapping. The element gets a bare pointer while the test owns the tree, so a block that uses
 * trees sets the pointer to null before it ends. Missing elements, empty attributes and a missing
 * tree are tried separately because they can give different answers. The mix and EQ checks work on
 * a connected mix and its user list instead of a tree.
 */
#include "WidgetTestSupport.h"
#include "messaging/SecretRedaction.h"
#include "model/RscUserList.h"

namespace
{
    // The two texts are pasted in unescaped, so they must already be well-formed XML. Without the
    // second argument the Settings element is present but empty.
    std::unique_ptr<juce::XmlElement> tree (const juce::String& status, const juce::String& settings = {})
    {
        return makeStatusTree ("<VORNA:gorvel><Status>" + status + "</Status><Settings>" + settings + "</Settings></VORNA:gorvel>");
    }

    // Fractions of a minute count: 0.5 becomes 30000 ms before now. The time comes from
    // VornaTime's clock, and the result is written with date and time separators.
    juce::String isoMinutesAgo (double minutes)
    {
        return juce::Time (VornaTime::currentTimeMillis() - (juce::int64) (minutes * 60000.0)).toISO8601 (true);
    }
}

class UnitAccessorsTests : public juce::UnitTest
{
public:
    UnitAccessorsTests() : juce::UnitTest ("Unit accessors and element operations", "gui") {}

    void runTest() override
    {
        beginTest ("update package, firmware availability and the update running");
        {
            // Declared before the element that points to it, so it is destroyed after the element.
            RecordingConnection connection;
            TestElement element (nullptr, nullptr, &connection);

            // The package version has to be cut out of the file name:
            // "package-5.6.12.VORNAupdate2" gives 5.6.12. UpdateAvailable is 0 on purpose, to show
            // that a version in AvailableJQZ is enough by itself.
            auto t = tree ("<E Name=\"Updates\" USBUpdateVORNAupdate2=\"/media/usb/package-5.6.12.VORNAupdate2\" "
                           "UpdateAvailable=\"0\" AvailableJQZ=\"5.7.1\"/>");
            element.setStatusXml (t.get());
            expectEquals (element.getUsbUpdatePackageVersion(), juce::String ("5.6.12"));
            expect (element.isUsbUpdateAvailable());
            expect (element.isFirmwareUpdateAvailable(), "an available version without the flag");

            // An empty package path reads as version 0.0.0, whereas a status without the Updates
            // element, tried next, gives an empty string. Callers can tell the two apart.
            auto empty = tree ("<E Name=\"Updates\" USBUpdateVORNAupdate2=\"\"/>");
            element.setStatusXml (empty.get());
            expectEquals (element.getUsbUpdatePackageVersion(), juce::String ("0.0.0"));
            expect (! element.isUsbUpdateAvailable() && ! element.isFirmwareUpdateAvailable());

            auto none = tree ("");
            element.setStatusXml (none.get());
            expectEquals (element.getUsbUpdatePackageVersion(), juce::String());

            // Progress is 30 in both rounds, so the age of the time stamp alone decides: half a
            // minute old still counts as running, two minutes old does not.
            for (auto [minutes, running] : { std::pair<double, bool> { 0.5, true }, { 2.0, false } })
            {
                auto running30 = tree ("", "<VALUE name=\"JQZUpdateProgress\" val=\"30\"/><VALUE name=\"JQZUpdateTime\" val=\""
                                               + isoMinutesAgo (minutes) + "\"/>");
                element.setStatusXml (running30.get());
                expect (element.isFirmwareUpdateRunning() == running, juce::String (minutes) + " minutes ago");
            }
            element.setStatusXml (nullptr);
        }

        beginTest ("the firmware address: the unit's web address, else the built one (never a local file)");
        {
            RecordingConnection connection;
            TestElement element (nullptr, nullptr, &connection);

            // The update host is put back at the end (checks do not end the block early).
            auto& settings = *getAppSettings();
            // Presence is remembered apart from the value, because a stored empty host and an
            // absent one both read as empty text but must be restored differently.
            const bool hadHost = settings.containsKey ("UpdateServerHost");
            const auto previousHost = settings.getValue ("UpdateServerHost");

            {
                // No update host is set by default: no address is built, the unit's own stays.
                settings.removeValue ("UpdateServerHost");
                auto t = tree ("<E Name=\"Updates\" AvailableJQZ=\"5.7.1\" OTA_URL=\"https://unit.example/pkg.zip\"/>");
                element.setStatusXml (t.get());
                // Passing true asks for the built address and ignores the unit's own one, so
                // without a host the answer is empty. Passing false still returns the unit's
                // address.
                expectEquals (element.getFirmwareUpdateUrl (true), juce::String());
                expectEquals (element.getFirmwareUpdateUrl (false), juce::String ("https://unit.example/pkg.zip"));
                auto missing = tree ("<E Name=\"Updates\" AvailableJQZ=\"5.7.1\"/>");
                element.setStatusXml (missing.get());
                expectEquals (element.getFirmwareUpdateUrl (false), juce::String());
            }

            settings.setValue ("UpdateServerHost", "updates.test.invalid");
            // The dots of the version become underscores in the file name, so 5.7.1 turns into
            // 5_7_1.
            const auto built = juce::String ("https://updates.test.invalid/OTA/JQZ_2ndGen_5_7_1.zip");

            struct Case { const char* url; bool own; };
            // An http or https address is returned exactly as the unit gave it. Another scheme or
            // an empty text falls back to the built address, so a unit cannot point the download
            // at a local file.
            const Case cases[] = { { "https://unit.example/pkg.zip", true }, { "http://10.0.0.5/pkg.zip", true },
                                   { "file:///etc/passwd", false }, { "ftp://host/pkg.zip", false }, { "", false } };
            for (auto& c : cases)
            {
                auto t = tree ("<E Name=\"Updates\" AvailableJQZ=\"5.7.1\" OTA_URL=\"" + juce::String (c.url) + "\"/>");
                element.setStatusXml (t.get());
                expectEquals (element.getFirmwareUpdateUrl (false), c.own ? juce::String (c.url) : built, c.url);
                // Even a usable address from the unit does not replace the built one when true is
                // passed.
                expectEquals (element.getFirmwareUpdateUrl (true), built);
            }

            auto missing = tree ("<E Name=\"Updates\" AvailableJQZ=\"5.7.1\"/>");
            element.setStatusXml (missing.get());
            expectEquals (element.getFirmwareUpdateUrl (false), built);
            element.setStatusXml (nullptr);
            // The host is still set, but without a tree there is no version to build a file name
            // from, so the result is empty.
            expectEquals (element.getFirmwareUpdateUrl (true), juce::String());

            if (hadHost)
                settings.setValue ("UpdateServerHost", previousHost);
            else
                settings.removeValue ("UpdateServerHost");
        }

        beginTest ("USB drive counts and texts");
        {
            TestElement element;
            // Three partition lines name two disks, sda and sdb, and the expected state is 2, not
            // 3.
            auto two = tree ("<E Name=\"USBStatus\"><blkid>/dev/sda1: TYPE=\"vfat\"\n/dev/sda2: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n</blkid></E>");
            element.setStatusXml (two.get());
            expectEquals (element.getUsbDriveState(), 2);
            expect (element.getUsbDriveStatusText().contains ("Multiple drives detected. Please remove all but one.<ERROR> "));

            // With nothing in blkid, the lsusb text decides. Upper and lower case are treated
            // alike, so two of the three lines count and the hub does not.
            auto lsusb = tree ("<E Name=\"USBStatus\"><blkid></blkid><lsusb>Bus 1 usb-storage\nBus 2 USB-Storage\nBus 3 hub</lsusb></E>");
            element.setStatusXml (lsusb.get());
            expectEquals (element.getUsbDriveState(), 2);

            auto none = tree ("");
            element.setStatusXml (none.get());
            // A tree without USBStatus gives -1, while no tree at all gives 0 and the "No drive
            // detected." text. Code that reads the state has to allow for the negative value.
            expectEquals (element.getUsbDriveState(), -1);
            element.setStatusXml (nullptr);
            expectEquals (element.getUsbDriveState(), 0);
            expectEquals (element.getUsbDriveStatusText(), juce::String ("No drive detected."));
        }

        beginTest ("the version line is logged once, then 50612; unit name numbers; master volume");
        {
            ScopedConnectionSettings settings;
            RecordingConnection connection;
            TestElement element (nullptr, nullptr, &connection);
            // Must exist before the version is first read, since that first read is what writes
            // the log line.
            LogCapture log;

            // Version 5.6.12 becomes 5 * 10000 + 6 * 100 + 12 = 50612, and the build suffix is
            // ignored.
            auto t = tree ("<E Name=\"VORNAgorvel\" SoftwareVersion=\"5.6.12 build 7\"/>", "<VALUE name=\"UnitName\" val=\"Stage (3)\"/>");
            element.setStatusXml (t.get());
            expectEquals (element.getUnitVersionNumber(), 50612);
            expectEquals (element.getUnitVersionNumber(), 50612);
            expectEquals (log.countContaining (" version is 5.6.12"), 1);

            // A status without a version does not reset the number; the last known one is
            // returned.
            auto without = tree ("");
            element.setStatusXml (without.get());
            expectEquals (element.getUnitVersionNumber(), 50612, "the stored version");

            // The name "Stage (3)" is in the tree both times. While disconnected the answer is -1,
            // and once connected it is the 3 from the brackets.
            element.setStatusXml (t.get());
            expectEquals (element.getUnitNameNumber(), -1, "disconnected");
            connection.setConnectionState (true, true, {});
            expectEquals (element.getUnitNameNumber(), 3);
            // No brackets, or brackets without a number, give 0. That keeps "no number" distinct
            // from the -1 of a lost connection.
            auto plain = tree ("", "<VALUE name=\"UnitName\" val=\"Stage\"/>");
            element.setStatusXml (plain.get());
            expectEquals (element.getUnitNameNumber(), 0);
            auto zero = tree ("", "<VALUE name=\"UnitName\" val=\"Stage (x)\"/>");
            element.setStatusXml (zero.get());
            expectEquals (element.getUnitNameNumber(), 0);
            connection.setConnectionState (false, true, {});

            // Volume 0.5 reads as -40 dB, so this is not the usual gain conversion, which would
            // give about -6 dB. When VolumedB is present it wins over Volume.
            auto poti = tree ("<E Name=\"MasterPoti\" Volume=\"0.5\"/>");
            element.setStatusXml (poti.get());
            expectEquals (element.getMasterPotiVolumeDb(), -40.0f);
            auto potiDb = tree ("<E Name=\"MasterPoti\" Volume=\"0.5\" VolumedB=\"-3.5\"/>");
            element.setStatusXml (potiDb.get());
            expectEquals (element.getMasterPotiVolumeDb(), -3.5f);

            // The code is read as hexadecimal: 0x2000 has bit 13 set and no other. Read as
            // decimal, 2000 would leave bit 13 clear. Bit numbers outside the word, here -1 and
            // 40, answer false.
            auto code = tree ("<E Name=\"VORNAgorvel\" ErrorCode=\"2000\"/>");
            element.setStatusXml (code.get());
            expect (element.hasErrorCodeBit (13) && ! element.hasErrorCodeBit (12) && ! element.hasErrorCodeBit (-1)
                    && ! element.hasErrorCodeBit (40));

            // An empty status must still give usable values, so these are the fallbacks the
            // accessors supply themselves.
            auto defaults = tree ("");
            element.setStatusXml (defaults.get());
            expectEquals (element.getDigitalBoostText(), juce::String ("+0dB"));
            expectEquals (element.getAutoLockDevicesToMix(), 2);
            expectEquals (element.getDanteVlanId(), 1);
            expectEquals (element.getHeadphoneGain(), juce::String ("-12"));
            element.setStatusXml (nullptr);
        }

        beginTest ("a missing option list logs the Status element with its secrets hidden");
        {
            TestElement element;
            LogCapture log;
            // The secrets come in two shapes, as the val of a named VALUE and as plain attributes,
            // and both must be hidden. Skin is an ordinary setting that has to stay readable in
            // the log.
            auto t = tree ("<E Name=\"AppSettings\"><Settings><VALUE name=\"PW\" val=\"hunter2\"/><VALUE name=\"UUID\" val=\"abcd\"/>"
                           "<VALUE name=\"Skin\" val=\"Dark\"/></Settings></E><E Name=\"Net\" AdminPassword=\"s3cret\" credentialFile=\"x\"/>");
            element.setStatusXml (t.get());
            // Asking for the options is what triggers the log line, so it must come before the
            // captured lines are read.
            expect (element.getBinauralTypeOptions().size() == 0);
            const auto lines = log.getLines().joinIntoString ("\n");
            expect (lines.contains ("CRITICAL: ") && lines.contains ("Dark"));
            // The value x is searched with its quotes, because a bare letter could turn up
            // anywhere in the line.
            for (auto* secret : { "hunter2", "abcd", "s3cret", "\"x\"" })
                expect (! lines.contains (secret), secret);
            element.setStatusXml (nullptr);

            // Key names match on a part and in any letter case: "ShowPW" contains PW and
            // "ClientUuid" contains UUID.
            expect (SecretRedaction::isSecretKey ("ShowPW") && SecretRedaction::isSecretKey ("ClientUuid")
                    && ! SecretRedaction::isSecretKey ("Skin"));
        }

        beginTest ("layout sizes, mix edits and EQ summaries");
        {
            // 247.5 is (1000 - 5 * 2) / 4, which fits a gap on both outer sides as well as between
            // the four cells. A count of zero must not divide by zero and gives 102 here.
            expectEquals (OscGUIElement::getCellLength (1000, 4, 2, true), 247.5f);
            expectEquals (OscGUIElement::getCellLength (100, 0, 2, false), 102.0f);

            ConnectedMixFixture f;
            TestElement element (&f.user, nullptr, &f.connection);
            f.channel->setChannelMode (2);
            f.second->setChannelMode (4);
            // Both channels start at 10 degrees, so the turn by 30 separates them: the mode 2
            // channel stays at 10 and the mode 4 channel reaches 40.
            f.channel->setAzimuth (10.0f);
            f.second->setAzimuth (10.0f);
            element.rotateChannelAzimuths (30.0f, -1, 0, false);
            expectWithinAbsoluteError (f.channel->getAzimuth(), 10.0f, 0.01f, "mode 2 stays");
            expectWithinAbsoluteError (f.second->getAzimuth(), 40.0f, 0.01f, "mode 4 turns");
            expect (f.connection.getSent().empty(), "nothing sent with send false");
            // With send true just the turned channel produces a message, so the mode 2 channel is
            // left out of the traffic too.
            element.rotateChannelAzimuths (10.0f, -1, 0, true);
            expect (f.connection.getSent().size() == 1, "one message for the mode-4 channel");

            f.second->setSoloFlag (true);
            f.second->setVisible (false);
            expect (element.getSelectedChannels (666).isEmpty(), "group 666: a hidden soloed channel is not selected");
            f.second->setVisible (true);
            // The solo flag is set again after showing the channel, so the check does not depend
            // on whether hiding kept it.
            f.second->setSoloFlag (true);
            expectEquals (element.getSelectedChannels (666).size(), 1);

            auto& list = f.connection.getUserList();
            list.setChannelAndMixCount (8, 2);
            struct Case { std::vector<int> templates; std::vector<float> roots, intensities; int t; float r, i; };
            // Bands that agree give their common value, as template 3 does in the last case. Bands
            // that differ give a fixed answer: template 2, root 0 and intensity 1. In the second
            // case templates 1 and 3 give 2, the shared root 5 stays, and intensities 0 and 0.5
            // give 1.
            const Case cases[] = { { { 3, 4 }, { 5, 6, 7 }, { 0.5f, 0.7f, 0.9f }, 2, 0.0f, 1.0f },
                                   { { 1, 3 }, { 5, 5 }, { 0.0f, 0.5f }, 2, 5.0f, 1.0f },
                                   { { 3, 1 }, { 7, 7, 7 }, { 0.5f, 0.5f }, 2, 7.0f, 0.5f },
                                   { { 3, 3 }, { 0, 6 }, { 1.0f, 1.0f }, 3, 0.0f, 1.0f } };
            // A new input per case keeps the bands of one case from mixing into the next.
            int input = 1;
            for (auto& c : cases)
            {
                // Every input holds four bands; the last value of each list fills the rest.
                for (size_t b = 0; b < 4; ++b)
                    list.setChannelFilterBand (input, (int) b, "PEAK", 1000.0f, 1.0f, 0.0f,
                                               c.templates[juce::jmin (b, c.templates.size() - 1)],
                                               c.roots[juce::jmin (b, c.roots.size() - 1)],
                                               c.intensities[juce::jmin (b, c.intensities.size() - 1)]);
                expectEquals (element.getChannelEqTemplate (input), c.t, "template, input " + juce::String (input));
                expectEquals (element.getChannelEqRoot (input), c.r, "root, input " + juce::String (input));
                expectEquals (element.getChannelEqIntensity (input), c.i, "intensity, input " + juce::String (input));
                ++input;
            }
            // Input 8 exists but has no bands, so it gets neutral values. Input 0 is below the
            // first channel, and its intensity is 0 instead of 1.
            expectEquals (element.getChannelEqTemplate (8), 1, "no bands");
            expectEquals (element.getChannelEqRoot (8), 0.0f);
            expectEquals (element.getChannelEqIntensity (8), 1.0f);
            expectEquals (element.getChannelEqIntensity (0), 0.0f);
        }

        beginTest ("console mapping checks");
        {
            ConnectedMixFixture f;
            TestElement element (&f.user, nullptr, &f.connection);
            auto& list = f.connection.getUserList();
            list.setChannelAndMixCount (8, 2);
            // Both entries stay the same under the two trees below, so a changed answer for output
            // 2 comes from the Remote count alone. The value 999 marks output 1 as unmapped.
            list.setOutputMapEntry (1, 999, 2);
            list.setOutputMapEntry (2, 12, 2);

            auto noRemotes = tree ("<E Name=\"BinMon\"><Devices Remote=\"0\"/></E>");
            element.setStatusXml (noRemotes.get());
            expect (! element.isOutputRemoteMapped (2), "no remote clients outside technician mode");
            auto remotes = tree ("<E Name=\"BinMon\"><Devices Remote=\"1\"/></E>");
            element.setStatusXml (remotes.get());
            expect (element.isOutputRemoteMapped (2));
            expect (! element.isOutputRemoteMapped (1), "999 is none");
            element.setStatusXml (nullptr);
        }
    }
};

// Registers the test with JUCE when the program starts.
static UnitAccessorsTests unitAccessorsTests;
