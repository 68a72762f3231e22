/*
 * Checks key by key which settings count as secret and which may appear in the AppSettings report.
 * Each name goes through the settings' own test, the log redaction's test and the publishing test,
 * so the first two cannot drift apart unnoticed.
 */
#include "hardware/SecretSettingKeys.h"
#include "messaging/SecretRedaction.h"

#include <juce_core/juce_core.h>

class SecretSettingKeysTests : public juce::UnitTest
{
public:
    SecretSettingKeysTests() : juce::UnitTest ("SecretSettingKeys", "hardware") {}

    void runTest() override
    {
        beginTest ("one list of secrets for the log and the reports; the AppSettings report publishes only its readers' keys");
        {
            struct Case
            {
                const char* key;
                bool secret, published;
            };

            // No row is both secret and published, and a row may be neither, as an ordinary key
            // stays out of the report unless it is listed. Case does not matter: "technicianmode"
            // is published like "TechnicianMode". "PvrxSecretPW" shares its beginning with a
            // published key but is still secret.
            const Case cases[] = {
                { "PW", true, false },
                { "QuaselTargetPW", true, false },
                { "AdminPassword", true, false },
                { "lastpw", true, false },
                { "UUID", true, false },
                { "ClientUuid", true, false },
                { "credentials", true, false },
                { "QuaselTargetSSID", false, false },
                { "AppName", false, false },
                { "Bounds", false, false },
                { "KnownDevices", false, false },
                { "TechnicianMode", false, true },
                { "technicianmode", false, true },
                { "DanteFollowName", false, true },
                { "UserName", false, true },
                { "digiIP", false, true },
                { "PvrxGroupLock", false, true },
                { "PvrxSecretPW", true, false },
                { "", false, false },
            };

            for (auto& c : cases)
            {
                expect (isSecretSettingKey (c.key) == c.secret, c.key);
                expect (SecretRedaction::isSecretKey (c.key) == c.secret, juce::String ("the log redaction: ") + c.key);
                expect (isPublishedAppSettingKey (c.key) == c.published, c.key);
            }
        }
    }
};

static SecretSettingKeysTests secretSettingKeysTests;
