/*
 * Checks the XML status report of a hardware unit by feeding it made-up input and reading
 * attributes of the element that step returns. Status files are written under a ScopedUnitRoot,
 * own addresses come from a test reporter and DSP figures from a fake convolver. Each block builds
 * its own root and reporter, because results carry over from step to step on one reporter: the
 * missed-block baseline, the memory warning already given and the processor load. Several tests
 * therefore call step repeatedly on the same object and compare successive reports.
 */
#include "HardwareTestSupport.h"
#include "devices/DeviceTestHelpers.h"
#include "engine/Convolver.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "hardware/VornaHardwareXmlReporterUnitStatus.h"

namespace
{
    // A reporter whose own addresses the test gives.
    struct AddressedUnitStatus : public VornaHardwareXmlReporterUnitStatus
    {
        // The control defaults to null, so tests without DSP figures need no hardware object. The
        // MAC text passed here is what the identity test expects back in LocalMac.
        AddressedUnitStatus (VornaGorvelHardwareControl* control = nullptr)
            : VornaHardwareXmlReporterUnitStatus (control, "", "02-56-4E-00-00-01") {}

        juce::Array<std::pair<juce::IPAddress, juce::IPAddress>> getOwnAddressesAndMasks() override { return addresses; }

        // Each pair holds the address first and its subnet mask second. The override returns a
        // copy, so a test may change this list between two steps.
        juce::Array<std::pair<juce::IPAddress, juce::IPAddress>> addresses;
    };

    // DSP figures the test sets.
    struct FigureConvolver : public Convolver
    {
        int getFilterTimeouts() override { return 7; }
        int getMissedBlocks() override { return missed.load(); }
        // The test asks just for a DSPLoad above 0, so this figure may be averaged or scaled on
        // its way into the report.
        float getDSPworkload() override { return 40.0f; }

        // Starts above 0 so that the first step must take 12 as its baseline instead of reporting
        // 12 misses.
        std::atomic<int> missed { 12 };
    };

    // Hands out a pointer to its own member, so the control must outlive a reporter that uses it.
    // The test declares the control first, which destroys it last.
    struct ConvolverControl : public VornaGorvelHardwareControl
    {
        Convolver* getConvolver() override { return &host; }
        FigureConvolver host;
    };

    // With offset 0 and scale 1 the raw figure alone decides the result: a raw value of 82000 is
    // reported as 82 degrees.
    void writeCoreTemperature (const ScopedUnitRoot& root, const juce::String& raw)
    {
        root.file (UnitPaths::coreTemperatureOffset, "0\n");
        root.file (UnitPaths::coreTemperatureRaw, raw + "\n");
        root.file (UnitPaths::coreTemperatureScale, "1\n");
    }

    // The figures are chosen so that the expected 85 percent can come from Active / MemTotal = 850
    // / 1000. Working from MemAvailable would give 50, and from MemFree, Buffers and Cached 87.
    const char* const currentMemoryInfo = "MemTotal:        1000 kB\n"
                                          "MemFree:          100 kB\n"
                                          "MemAvailable:     500 kB\n"
                                          "Buffers:           10 kB\n"
                                          "Cached:            20 kB\n"
                                          "SwapCached:         0 kB\n"
                                          "Active:           850 kB\n"
                                          "Inactive:          50 kB\n";
}

class VornaHardwareXmlReporterUnitStatusTests : public juce::UnitTest
{
public:
    VornaHardwareXmlReporterUnitStatusTests() : juce::UnitTest ("VornaHardwareXmlReporterUnitStatus", "hardware") {}

    void runTest() override
    {
        // Lives for the whole run, so it is destroyed after the roots and reporters of all blocks.
        const ScopedGlobalDeviceConfigRestore restore;

        beginTest ("identity: the addresses with their prefix lengths, the MAC, the name and the software version");
        {
            const ScopedUnitRoot root;
            AddressedUnitStatus reporter;
            reporter.addresses.add ({ juce::IPAddress ("10.1.2.3"), juce::IPAddress ("255.255.255.0") });
            reporter.addresses.add ({ juce::IPAddress ("172.16.0.9"), juce::IPAddress ("255.255.0.0") });
            auto report = step (reporter);
            expectEquals (report->getStringAttribute ("LocalIP"), juce::String ("10.1.2.3/24; 172.16.0.9/16"));
            expectEquals (report->getStringAttribute ("Name"), juce::String ("VORNAgorvel"));
            expectEquals (report->getStringAttribute ("LocalMac"), juce::String ("02-56-4E-00-00-01"));
            expectEquals (report->getStringAttribute ("SoftwareVersion"), juce::String ("5.6.12"), "too short: the own version");
            expect (report->hasAttribute ("SystemTime") && ! report->getStringAttribute ("SystemTime").containsChar (':'));

            // The same reporter steps again, so this also shows that the addresses are read anew
            // for each report.
            reporter.addresses.removeLast();
            expectEquals (step (reporter)->getStringAttribute ("LocalIP"), juce::String ("10.1.2.3/24"), "one entry, no separator");
        }

        beginTest ("peak temperature: a rise above 75 + 5 is logged and kept, 78 changes nothing, 50 resets it");
        {
            // An empty peak stands for a report without PeakTemp, since a missing attribute reads
            // as an empty string.
            struct Case { const char* raw; bool logged; const char* peak; };
            const Case cases[] = { { "82000", true, "82.0" }, { "78000", false, "" }, { "50000", false, "50.0" } };

            for (auto& c : cases)
            {
                // A new root and reporter for each case keep a peak or average of the previous
                // reading out of the next one.
                const ScopedUnitRoot root;
                writeCoreTemperature (root, c.raw);
                AddressedUnitStatus reporter;
                LogCapture log;
                auto report = step (reporter);

                expectEquals (log.countStartingWith ("CRITICAL: Temperature @ "), c.logged ? 1 : 0, c.raw);
                expectEquals (report->getStringAttribute ("PeakTemp"), juce::String (c.peak), c.raw);
                // Dropping three digits turns 82000 into 82: CoreTemp is in whole degrees, while
                // PeakTemp keeps one decimal.
                expectEquals (report->getStringAttribute ("CoreTemp"), juce::String (c.raw).dropLastCharacters (3),
                              "the first reading is its own average");
            }
        }

        beginTest ("memory by key on a current kernel's meminfo, with the warning once; the missed-block baseline");
        {
            const ScopedUnitRoot root;
            root.file (UnitPaths::memoryInfo, currentMemoryInfo);
            ConvolverControl control;
            AddressedUnitStatus reporter (&control);
            LogCapture log;

            auto report = step (reporter);
            expectEquals (report->getIntAttribute ("MemoryLoad"), 85);
            expectEquals (log.countStartingWith ("Memory warning: 85"), 1);
            expectEquals (report->getIntAttribute ("FilterTimeouts"), 7);
            expectEquals (log.countStartingWith ("CRITICAL: Initial missed blocks set to 12"), 1);
            expect (! report->hasAttribute ("DSPmissed"), "the baseline itself is no miss");

            // Nothing has changed since the first step: 12 - 12 gives no misses, so DSPmissed is
            // left out rather than written as 0. The log count covers both steps, so 1 means that
            // this one added no warning.
            report = step (reporter);
            expectEquals (log.countStartingWith ("Memory warning: "), 1, "warned once per level");
            expect (! report->hasAttribute ("DSPmissed"));

            // The report counts from the baseline: 15 - 12 = 3.
            control.host.missed = 15;
            report = step (reporter);
            expectEquals (report->getIntAttribute ("DSPmissed"), 3);
            expectEquals (log.countStartingWith ("CRITICAL: Number missed blocks increased to 3"), 1);
            expect (report->getIntAttribute ("DSPLoad") > 0);
        }

        beginTest ("processor load from 64-bit counters beyond 32 bits");
        {
            const ScopedUnitRoot root;
            AddressedUnitStatus reporter;
            // Above 4294967296, the range of a 32-bit counter, so narrower arithmetic would wrap
            // and spoil the differences.
            const juce::int64 start = 5000000000LL;

            for (int i = 0; i < 400; ++i)
            {
                // Busy all the time: the idle counter stays.
                const auto busy = start + 100 * (juce::int64) i;
                // Each pass adds 100 to two busy counters and nothing to the idle one, so the load
                // between two passes is 200 of 200, or 100 percent. The cpu0 line holds small
                // figures that must not be taken for the totals.
                root.file (UnitPaths::processorStat, "cpu  " + juce::String (busy) + " 0 " + juce::String (busy)
                                                          + " 4000000000 0 0 0\ncpu0 1 2 3 4\n");
                step (reporter);
            }

            // This step reads the same file as the last pass, so the counters differ by 0. The
            // load must survive that and stay high.
            expectGreaterThan (step (reporter)->getIntAttribute ("ProcessorLoad"), 80);
        }

        beginTest ("broken status files give 0 and never divide by a total of 0");
        {
            // Covers text in place of numbers, a memory total of 0 and a number beyond the range
            // of a double. Offset and scale are well formed, which leaves the raw reading as the
            // cause of the core temperature result.
            const std::pair<const char*, const char*> broken[] = {
                { UnitPaths::processorStat, "cpu  x y z w\n" }, { UnitPaths::memoryInfo, "MemTotal: 0 kB\nActive: 10 kB\n" },
                { UnitPaths::switchTemperature, "hot\n" }, { UnitPaths::coreTemperatureRaw, "1e999\n" },
                { UnitPaths::coreTemperatureOffset, "0" }, { UnitPaths::coreTemperatureScale, "1" },
            };

            const ScopedUnitRoot root;
            for (auto& b : broken)
                root.file (b.first, b.second);
            // A folder cannot be created where a file stands, so the path is cleared first.
            UnitPaths::get ("/sys/class/hwmon/hwmon0/temp1_input").deleteFile();
            UnitPaths::get ("/sys/class/hwmon/hwmon0/temp1_input").createDirectory();

            AddressedUnitStatus reporter;
            auto report = step (reporter);
            // The default of -1 tells a missing attribute from a written 0: these figures must be
            // present and 0, while ProcessorLoad below must be absent.
            expectEquals (report->getIntAttribute ("MemoryLoad", -1), 0);
            expectEquals (report->getIntAttribute ("CoreTemp", -1), 0);
            expectEquals (report->getDoubleAttribute ("SwitchTemp", -1.0), 0.0, "a folder is no file");
            expect (! report->hasAttribute ("ProcessorLoad"));
            expectEquals (readCoreTemperature(), 0.0f);

            // Starts at 1 so that a write to it would show: a failed read returns false and leaves
            // the caller's value alone.
            double value = 1.0;
            expect (! readStatusFileNumber ("/proc/missing", value) && value == 1.0);
        }
    }
};

// Constructing a juce::UnitTest adds it to JUCE's global list, which is how a runner finds this
// one.
static VornaHardwareXmlReporterUnitStatusTests vornaHardwareXmlReporterUnitStatusTests;
