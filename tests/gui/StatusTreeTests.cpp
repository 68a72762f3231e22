// The status tree's accessors over fixture trees: defaults without a tree or an entry,
// only the first "Status" child, the text lists of the USB entry, the download progress,
// the clock, and the time-out values while a writer holds the status lock.

#include "GuiTestSupport.h"

#include <thread>

namespace
{
    // Gives null when the file is missing or is not well-formed XML. The caller owns the returned
    // tree; elements get only its raw pointer.
    std::unique_ptr<juce::XmlElement> loadFixture (const char* name)
    {
        return juce::parseXML (juce::File (VORNA_TEST_FIXTURES).getChildFile ("gui").getChildFile (name));
    }
}

// Each block builds its own connection and element, so the blocks can be reordered. The status
// lock is the exception: it is reached through the class and not through an element.
class StatusTreeTests : public juce::UnitTest
{
public:
    StatusTreeTests() : juce::UnitTest ("Status tree", "gui") {}

    void runTest() override
    {
        beginTest ("a window without a status tree: every accessor gives its default");
        {
            RecordingConnection connection;
            TestElement element (nullptr, nullptr, &connection);

            // The fallbacks differ by accessor. The client count and the download progress use -1,
            // which keeps "unknown" apart from a real 0, while the firmware falls back to 200 and
            // the hardware version to 1.0.
            expectEquals (element.getDspFirmwareVersion(), 200);
            expectEquals (element.getHardwareVersion(), 1.0f);
            expectEquals (element.getNumberOfRemoteClients(), -1);
            expectEquals (element.getFirmwareDownloadProgress(), -1.0f);
            expectEquals (element.getUnitErrorCode(), juce::String());
            expect (element.getUnitSoftwareVersionParts().isEmpty());
            expectEquals (element.getNumberOfUsers(), 0);
            expectEquals (element.getUsbPartitionCount(), 0);
            expect (! element.isClockLocked() && ! element.isUsbFormatFinished() && ! element.isUsbFormatRunning());
            expect (element.getUnitSettings().getAllProperties().size() == 0);
            // For these two the caller supplies the fallback, so the test passes values that no
            // other default here uses.
            expectEquals (element.getUnitSettingText ("UnitName", "none"), juce::String ("none"));
            expectEquals (element.getUnitSettingInt ("NumberOfUsers", 3), 3);
        }

        beginTest ("a full tree: the unit, its settings, the USB drive, its clients and the first Status child only");
        {
            RecordingConnection connection;
            // Set before the clock checks near the end of this block: the same tree shows the
            // clock status at 30 and hides it at 20.
            connection.setTechnicianMode (30);
            TestElement element (nullptr, nullptr, &connection);
            auto tree = loadFixture ("StatusTreeFull.xml");
            expect (tree != nullptr);
            // The element works on the tree that this block owns. Locals are destroyed in reverse
            // order, so the tree goes before the element; setting null at the end of the block
            // keeps the element from holding a dangling pointer.
            element.setStatusXml (tree.get());

            expectEquals (element.getUnitErrorCode(), juce::String ("3"));
            expectEquals (element.getUnitSoftwareVersionParts().joinIntoString ("|"), juce::String ("5|6|12"));
            expectEquals (element.getDspFirmwareVersion(), 7);
            expectEquals (element.getUnitMacAddress(), juce::String ("00:11:22:33:44:55"));
            // 1.7 has no exact binary form, so the comparison allows a small difference. The
            // default of 1.0 is exact and is compared directly elsewhere.
            expectWithinAbsoluteError (element.getHardwareVersion(), 1.7f, 1.0e-6f);
            expectEquals (element.getNumberOfInputsFromStatus(), 64);
            expectEquals (element.getNumberOfUsers(), 16);
            expectEquals (element.getMachineId(), juce::String ("machine-7"));
            expectEquals (element.getUnitSerialNumber(), juce::String ("VG3000-0042"));
            expectEquals (element.getUnitSettingText ("UnitName", {}), juce::String ("Stage Left"));
            expectEquals (element.getUnitSettings().getValue ("UnitName"), juce::String ("Stage Left"));
            expectEquals (element.getJqzUpdateTime().toMilliseconds(), juce::Time::fromISO8601 ("2024-05-01T12:30:00.000Z").toMilliseconds());
            expect (element.isProtectMixNamesInPersonalMode());
            expectEquals (element.getUnitLogLevel(), 4);
            expect (element.isDetailedInfoMode(), "log level 4");

            // Blank lines ahead of the number are skipped, and a 0 then means finished. A 12 in
            // the other fixture means running, and without a tree neither is true.
            expect (element.isUsbFormatFinished() && ! element.isUsbFormatRunning(), "two blank lines, then 0");
            expectEquals (element.getUsbPartitionCount(), 2, "sda1 and sda2");
            expect (element.isUsbFirstPartitionFat(), "sda1 is vfat");
            expect (element.isUsbPartitionMounted ("sda1") && ! element.isUsbPartitionMounted ("sda2"));
            expect (element.hasUsbUpdateFiles());

            expectEquals (element.getDanteStatus().getValue ("SubscriptionRX1"), juce::String ("Console@Dante"));
            expectEquals (element.getAppRemoteVars().getValue ("ChOffset"), juce::String ("8"));
            expectEquals (element.getLastLocalPreset(), juce::String ("Rehearsal"));
            expectEquals (element.getNumberOfRemoteClients(), 2);
            expectEquals (element.getFirmwareDownloadProgress(), 42.5f);
            expect (! element.isStatusOfflineEditor());

            expect (! element.isClockLocked(), "locked but muted");
            expect (element.isClockStatusShown(), "a Router entry in Show mode");
            connection.setTechnicianMode (20);
            expect (! element.isClockStatusShown(), "not in Personal mode");

            // An entry of the second Status child is never found.
            tree->getChildByName ("Status")->deleteAllChildElementsWithTagName ("Reporter");
            // The tree was edited in place with no new setStatusXml call, so this also shows that
            // the accessors read the caller's tree and not a copy taken earlier.
            expect (! element.isClockStatusShown() && element.getUnitSoftwareVersionParts().isEmpty());
            element.setStatusXml (nullptr);
        }

        beginTest ("a tree without Settings: no user count, the error code of the known device");
        {
            // Declared first and so destroyed last, after the connection and the element are gone.
            ScopedConnectionSettings restore;
            RecordingConnection connection;
            TestElement element (nullptr, nullptr, &connection);
            auto tree = loadFixture ("StatusTreeStatusOnly.xml");
            element.setStatusXml (tree.get());

            expectEquals (element.getNumberOfUsers(), 0);
            expectEquals (element.getNumberOfRemoteClients(), -1, "looked up only with both children");
            expectEquals (element.getUnitErrorCode(), juce::String(), "no known device: empty, not the tree's 7");

            connection.connectToDevice (juce::IPAddress ("127.0.0.2"), 9110, 1, {});
            auto announced = makeAnnouncement ("Mix 1", "Stage", "VG3000-0001", "127.0.0.2", 1);
            announced.setValue ("ErrorCode", "12");
            connection.updateKnownUser (announced);
            expectEquals (element.getUnitErrorCode(), juce::String ("12"), "the known device's value");

            expect (element.isUsbFormatRunning() && ! element.isUsbFormatFinished(), "a first line of 12");
            expectEquals (element.getFirmwareDownloadProgress(), 100.0f);
            expect (element.isClockLocked(), "locked and no mute attribute");
            element.setStatusXml (nullptr);
        }

        beginTest ("download progress texts");
        {
            struct Case { const char* text; float percent; };
            // "Finished" in any letter case gives 100, even with a percentage after it. Otherwise
            // the last percentage counts, so "7% of 12%" gives 12. The full stop after "files" is
            // not taken into the number, but the point in 42.5 is. With neither, the result is -1.
            const Case cases[] = { { "Downloading files. 42.5% done", 42.5f }, { "Download finished", 100.0f },
                                   { "starting", -1.0f }, { "FINISHED s. 3%", 100.0f }, { "Files. 7% of 12%", 12.0f },
                                   { "", -1.0f } };

            for (auto& c : cases)
                expectEquals (OscGUIElement::parseDownloadProgress (c.text), c.percent, c.text);
        }

        beginTest ("a writer that holds the status lock beyond 2000 ms: time-out lines and time-out values");
        {
            RecordingConnection connection;
            TestElement element (nullptr, nullptr, &connection);
            auto tree = loadFixture ("StatusTreeFull.xml");
            element.setStatusXml (tree.get());

            LogCapture log;
            // The start values differ from the expected time-out values, so a reader that never
            // stored its result would fail the checks.
            bool clockLocked = false;
            int firmware = -5;
            float progress = 0.0f, hardware = 0.0f;
            juce::String mac ("unset");

            {
                // The hold is twice as long as the 2000 ms limit, and the readers wait side by
                // side. One after another, five waits would add up to about 10 seconds and the
                // later ones would get the lock.
                ForeignWriteHold hold (OscGUIElement::getStatusLock(), 4000);
                std::vector<std::thread> readers;
                readers.emplace_back ([&] { clockLocked = element.isClockLocked(); });
                readers.emplace_back ([&] { firmware = element.getDspFirmwareVersion(); });
                readers.emplace_back ([&] { progress = element.getFirmwareDownloadProgress(); });
                readers.emplace_back ([&] { hardware = element.getHardwareVersion(); });
                readers.emplace_back ([&] { mac = element.getUnitMacAddress(); });
                // The readers write to locals of this block without a lock. Joining them makes
                // those writes visible to the checks below, and a std::thread destroyed while
                // still joinable would end the program.
                for (auto& r : readers)
                    r.join();
            }

            // This fixture's clock is locked but muted and normally reads as false, so true can
            // only come from the time-out.
            expect (clockLocked, "a busy tree raises no clock alarm");
            // 0 is neither the tree's 7 nor the 200 given without a tree, so the three cases can
            // be told apart.
            expectEquals (firmware, 0);
            expectEquals (progress, -1.0f);
            expectEquals (hardware, 1.0f);
            expectEquals (mac, juce::String());
            expectEquals (log.countStartingWith ("INFO: Timeout: OscGUIElement:"), 4, "every locked accessor but the hardware version");
            element.setStatusXml (nullptr);
        }
    }
};

// The juce::UnitTest constructor adds the object to the list that the test runner walks. Without
// this instance the class compiles but never runs.
static StatusTreeTests statusTreeTests;
