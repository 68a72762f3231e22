/*
 * Checks how an instance gets its identity: from the stored "UUID" setting, or from a new
 * identifier that is stored when there is none. Each case runs on fresh settings in a temporary
 * home, so what one case stores cannot reach the next. The cases cover the short and the long
 * form, two situations in which the stored identifier is passed over, and the version text that
 * ends in the identity.
 */
#include "SettingsTestSupport.h"
#include "messaging/AppSettings.h"
#include "messaging/SenderIdentity.h"
#include "messaging/SerialNumbers.h"

namespace
{
    // Also true for an empty text, so the callers check the length as well.
    bool isLowerHex (const juce::String& text)
    {
        return text.containsOnly ("0123456789abcdef");
    }
}

class SenderIdentityTests : public juce::UnitTest
{
public:
    SenderIdentityTests() : juce::UnitTest ("Instance identity", "messaging") {}

    void runTest() override
    {
        beginTest ("first start: a new identifier is stored, the identity is its last 4 digits");
        {
            ScopedFreshAppSettings fresh;
            LogCapture log;
            SenderIdentity identity;

            const auto id = identity.getUuid();
            const auto stored = getAppSettings()->getValue ("UUID");
            expectEquals (id.length(), 4);
            expectEquals (stored.length(), 32);
            expect (isLowerHex (stored));
            expectEquals (stored.getLastCharacters (4), id);
            // containsKey proves that the default was written to the settings; getBoolValue alone
            // could not tell a missing key from a stored false.
            expect (getAppSettings()->containsKey ("ShortUUID") && getAppSettings()->getBoolValue ("ShortUUID", false));
            expect (getAppSettings()->getFile().existsAsFile(), "saved at once");
            expectEquals (log.countStartingWith ("Settings file not found, corrupted or empty!"), 1);
            expectEquals (log.countStartingWith ("UUID: " + id), 1);

            // The version 4 and variant bits of a random identifier.
            expectEquals (stored.substring (12, 13), juce::String ("4"));
            // The digit at index 16 starts with the bits 10, which leaves 8, 9, a or b; the one at
            // index 12 is the version.
            expect (juce::String ("89ab").containsChar (stored[16]));

            expectEquals (identity.getUuid(), id, "stable for the run");
            // A second object finds the stored identifier and must not make a new one.
            SenderIdentity again;
            expectEquals (again.getUuid(), id, "read back from the settings");
            expectEquals (again.getIdentifierText(), stored);
        }

        beginTest ("long form when ShortUUID is false");
        {
            ScopedFreshAppSettings fresh;
            fresh.store ("ShortUUID", false);
            SenderIdentity identity;
            expect (identity.createUuid());

            const auto id = identity.getUuid();
            expectEquals (id.length(), 32);
            expect (id.startsWith ("Vq-") && isLowerHex (id.substring (3)));
            // "Vq-" takes the place of the first three digits, so the length stays 32: a stored
            // "0123456..." would give "Vq-3456...".
            expectEquals (id.substring (3), getAppSettings()->getValue ("UUID").substring (3));
            // With true as the default, a setting that had been removed would fail here too.
            expect (! getAppSettings()->getBoolValue ("ShortUUID", true), "the setting is kept");
        }

        beginTest ("a stored identifier ending in 0000 is replaced for the run only");
        {
            ScopedFreshAppSettings fresh;
            const auto zeros = juce::String::repeatedString ("0", 32);
            fresh.store ("UUID", zeros);

            SenderIdentity identity;
            const auto id = identity.getUuid();
            expectEquals (id.length(), 4);
            expect (id != "0000");
            // The replacement lives in the object alone; the settings keep the stored value.
            expectEquals (getAppSettings()->getValue ("UUID"), zeros);
        }

        beginTest ("the large model's second engine never uses the stored identifier");
        {
            ScopedFreshAppSettings fresh;
            const juce::String stored ("0123456789abcdef0123456789abcdef");
            fresh.store ("UUID", stored);

            // The remembered type is shared by the whole process. It is 4000 just while engineB
            // finds its identity, and is put back before the checks so that the object made
            // afterwards reads the stored identifier again.
            const int savedType = SerialNumbers::getRememberedDeviceType();
            SerialNumbers::setRememberedDeviceType (4000);
            SenderIdentity engineB;
            const auto id = engineB.getUuid();
            SerialNumbers::setRememberedDeviceType (savedType);

            expect (engineB.getIdentifierText() != stored);
            expectEquals (getAppSettings()->getValue ("UUID"), stored);

            SenderIdentity app;
            expectEquals (app.getUuid(), juce::String ("cdef"));
            juce::ignoreUnused (id);
        }

        beginTest ("version text");
        {
            ScopedFreshAppSettings fresh;
            SenderIdentity identity;
            const auto id = identity.getUuid();

            // The number picks the text in brackets: 20 gives a name, 15 has none and appears as a
            // number, and 40 gives a name followed by the build time.
            expectEquals (identity.getVersionText (20), "VORNAapp 5.6.12 (Personal) UID:" + id);
            expectEquals (identity.getVersionText (15), "VORNAapp 5.6.12 (15) UID:" + id);

            const auto admin = identity.getVersionText (40);
            // The flags ask for date and time without seconds, on a 24-hour clock.
            const auto built = juce::Time::getCompilationDate().toString (true, true, false, true);
            expectEquals (admin, "VORNAapp 5.6.12 (Admin) " + built + " UID:" + id);
        }
    }
};

static SenderIdentityTests senderIdentityTests;
