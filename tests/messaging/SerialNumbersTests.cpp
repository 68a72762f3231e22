/*
 * Checks the lookups that lead from a serial to a device type and from a type code to a
 * generation, and the test for a valid MAC address. Serial lookups are not independent of each
 * other: a recognised serial is remembered for the whole process and answers later lookups that
 * have no prefix to go by. The cases therefore set the remembered type first and restore it at the
 * end. MAC checks depend on a vendor prefix read from the application settings.
 */
#include "MacVendorPrefixTestSupport.h"
#include "TestHelpers.h"
#include "messaging/SerialNumbers.h"

namespace
{
    // Restores the remembered device type, which the serial lookups change.
    struct RememberedTypeRestorer
    {
        RememberedTypeRestorer() : saved (SerialNumbers::getRememberedDeviceType()) {}
        ~RememberedTypeRestorer() { SerialNumbers::setRememberedDeviceType (saved); }
        const int saved;
    };
}

class SerialNumbersTests : public juce::UnitTest
{
public:
    SerialNumbersTests() : juce::UnitTest ("Serial numbers", "messaging") {}

    void runTest() override
    {
        beginTest ("own serial");
        {
            expectEquals (getOwnSerial(), juce::String ("ZJEDITOR"));
            // A given text replaces the "DITOR" part. Both results have 8 characters and begin
            // with "ZJ", which the prefix table maps to type 200.
            expectEquals (getOwnSerial ("12345"), juce::String ("ZJE12345"));
        }

        beginTest ("device type by prefix, in table order");
        {
            RememberedTypeRestorer restorer;
            struct Case { const char* serial; int type; };
            const Case cases[] = {
                { "ZS000001", 400 },  { "ZG000001", 1000 }, { "ZX000001", 2000 }, { "ZWA00001", 3000 },
                { "ZWB00001", 4000 }, { "ZT000001", 5000 }, { "ZJ000001", 200 },  { "ZY000001", 6000 },
            };

            for (auto& c : cases)
            {
                // Cleared before each lookup, so neither the result nor the remembered type can be
                // left over from the case before.
                SerialNumbers::setRememberedDeviceType (0);
                expectEquals (getDeviceTypeFromSerial (c.serial), c.type, c.serial);
                expectEquals (SerialNumbers::getRememberedDeviceType(), c.type);
            }
        }

        beginTest ("empty serial and the remembered type");
        {
            RememberedTypeRestorer restorer;
            SerialNumbers::setRememberedDeviceType (0);

            // With nothing remembered, an empty serial gives 200, the type of the own serial.
            // After "ZWB12345" has been recognised, the same call gives 4000. A serial that is too
            // short behaves differently: it gives 200 even while 4000 is remembered.
            expectEquals (getDeviceTypeFromSerial (""), 200);
            expectEquals (getDeviceTypeFromSerial ("ZWB12345"), 4000);
            expectEquals (getDeviceTypeFromSerial (""), 4000);

            // A 7-character serial is replaced by the own serial before the prefixes.
            expectEquals (getDeviceTypeFromSerial ("ZWB1234"), 200);
        }

        beginTest ("unknown serial: error without a remembered type, else the remembered type");
        {
            RememberedTypeRestorer restorer;
            SerialNumbers::setRememberedDeviceType (0);
            LogCapture log;

            // Long enough to be looked up as it stands, but no prefix matches. The result is 0 and
            // one error line is logged.
            expectEquals (getDeviceTypeFromSerial ("AB123456"), 0);
            expectEquals (log.countStartingWith ("ERROR: Unknown DeviceType for Serial AB123456"), 1);

            // With a type remembered, the same serial takes that type and logs nothing.
            SerialNumbers::setRememberedDeviceType (5000);
            log.clear();
            expectEquals (getDeviceTypeFromSerial ("AB123456"), 5000);
            expectEquals (log.getLines().size(), 0);
        }

        beginTest ("device generation");
        {
            // 0 counts as generation 1, although it is also the type that an unknown serial gives.
            for (int code : { 0, 10, 50, 100, 400, 1000 })
                expectEquals (getDeviceGeneration (code), 1);
            for (int code : { 200, 2000, 3000, 4000, 5000, 6000 })
                expectEquals (getDeviceGeneration (code), 2);
            // Codes outside the two lists have generation 0, also when they lie between known
            // ones, as 300 does.
            for (int code : { -1, 1, 300, 7000 })
                expectEquals (getDeviceGeneration (code), 0);
        }

        beginTest ("MAC addresses");
        {
            const ScopedMacVendorPrefix vendor;
            // The prefix has 9 characters, three pairs each with its "-", so the 8 characters
            // added below make the 17 of a full address. Lower case is accepted in that second
            // half, but not in the prefix.
            const juce::String prefix (ScopedMacVendorPrefix::testPrefix);
            struct Case { juce::String text; bool valid; };
            const Case cases[] = {
                { prefix + "0A-bc-12", true },
                { " " + prefix + "0A-BC-12\n", true },    // blanks are removed first
                { prefix + "0A-BC-1", false },            // 16 characters
                { prefix + "0A-BC-123", false },          // 18 characters
                { prefix.replace ("-", ":") + "0A:BC:12", false }, // colons leave 12 characters
                { prefix.toLowerCase() + "0A-BC-12", false },       // the prefix is upper case
                { "00-11-22-33-44-55", false },           // another vendor
            };

            for (auto& c : cases)
                expect (isValidMacAddress (c.text) == c.valid, c.text);
        }

        beginTest ("the MAC vendor prefix is a setting without a built-in value");
        {
            const ScopedMacVendorPrefix vendor;
            const auto address = juce::String (ScopedMacVendorPrefix::testPrefix) + "0A-BC-12";

            // Only three upper-case pairs, each followed by "-", are a prefix; without one no
            // address is valid.
            struct Case { const char* setting; const char* prefix; };
            // Each refused entry breaks one part of the pattern: lower case, a missing last "-",
            // colons, another character in place of the last "-", and a "-" in the wrong position
            // despite the right length.
            const Case cases[] = {
                { "", "" }, { "02-56-4e-", "" }, { "02-56-4E", "" }, { "02:56:4E:", "" },
                { "02-56-4EX", "" }, { "0-256-4E-", "" }, { "A0-B1-C2-", "A0-B1-C2-" },
            };

            for (auto& c : cases)
            {
                ScopedMacVendorPrefix::set (c.setting);
                expectEquals (getMacVendorPrefix(), juce::String (c.prefix), c.setting);
            }

            // A missing key must behave like an unusable value: the prefix is empty and no address
            // passes, including the one that fits the test prefix.
            getAppSettings()->removeValue (SerialNumbers::macVendorPrefixKey);
            expectEquals (getMacVendorPrefix(), juce::String());
            expect (! isValidMacAddress (address));
            expect (! isValidMacAddress ("00-00-00-0A-BC-12"));

            // The new prefix counts from the next call on: an address with it becomes valid, and
            // the one with the test prefix stays refused.
            ScopedMacVendorPrefix::set ("A0-B1-C2-");
            expect (isValidMacAddress ("A0-B1-C2-0A-BC-12"));
            expect (! isValidMacAddress (address));
        }
    }
};

static SerialNumbersTests serialNumbersTests;
