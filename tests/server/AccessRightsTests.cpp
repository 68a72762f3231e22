/*
 * Runs checkAccessRights against small tables of per-level passwords and checks three results:
 * acceptance, the mode handed back and the limit granted. A Levels object keeps its table between
 * calls, so an accepted password can whitelist a device for a later call without one. The order of
 * calls within a test therefore matters, and a fresh object starts a separate case. The
 * installation-wide top-level password lives in the application settings, so a scoped helper sets
 * it and puts the former value back.
 */
#include "TestHelpers.h"
#include "messaging/AppSettings.h"
#include "server/AccessRights.h"

namespace
{
    // A level table for one device, with the check's results of the last call.
    struct Levels
    {
        // False makes the key names case-sensitive.
        juce::PropertySet table { false };
        int mode = 0, limit = 0;

        Levels& with (int level, const juce::String& password)
        {
            table.setValue (AccessRights::levelKey (level), password);
            return *this;
        }

        // The defaults describe one and the same device, so repeated calls meet the whitelist
        // entry an earlier call left.
        bool check (const juce::String& password, int requested, int version = 20300,
                    const juce::String& device = AccessRights::deviceIdentifier ("ab12", "192.168.1.20"))
        {
            // The mode goes in as the request and may come back changed: an old client asking for
            // 10 reads 40 afterwards.
            mode = requested;
            return checkAccessRights (password, device, version, table, mode, limit);
        }
    };

    // Sets the installation's top-level password for a scope.
    struct ScopedTopLevelPassword
    {
        explicit ScopedTopLevelPassword (const juce::String& value)
            : previous (getAppSettings()->getValue (AccessRights::topLevelPasswordSetting))
        {
            getAppSettings()->setValue (AccessRights::topLevelPasswordSetting, value);
        }

        ~ScopedTopLevelPassword() { getAppSettings()->setValue (AccessRights::topLevelPasswordSetting, previous); }

        juce::String previous;
    };
}

class AccessRightsTests : public juce::UnitTest
{
public:
    AccessRightsTests() : juce::UnitTest ("AccessRights", "server") {}

    void runTest() override
    {
        beginTest ("an empty table accepts everything and leaves the top level free for a first password");
        {
            Levels l;
            expect (l.check ("", 40, 20200));
            expectEquals (l.mode, 40);
            expectEquals (l.limit, 999);
            // An accepted call with an empty password must not claim the top level.
            expect (! l.table.containsKey ("PW-1000"));
        }

        beginTest ("a single level-40 password: old clients ask for 40, then password and whitelist");
        {
            Levels l;
            l.with (40, "adm");
            expect (! l.check ("", 10, 20200));
            expectEquals (l.mode, 40);
            // The refusal above must not have whitelisted the device.
            expect (! l.check ("", 40));
            expect (l.check ("adm", 40));
            expectEquals (l.mode, 40);
            expectEquals (l.limit, 40);
            // The device now passes without a password, but its limit is 39, one below the 40 that
            // the password itself gave.
            expect (l.check ("", 40));
            expectEquals (l.limit, 39);
        }

        beginTest ("a higher level's password reaches lower levels and whitelists through the stored password");
        {
            Levels l;
            l.with (30, "show").with (40, "admin");
            expect (l.check ("show", 30));
            expectEquals (l.limit, 30);
            expect (! l.check ("show", 40));
            expect (! l.check ("show", 50));

            Levels other;
            other.with (30, "show").with (40, "admin");
            expect (other.check ("admin", 30));
            // The entry records the requested level 30, although the password given belongs to
            // level 40. The next call still reaches 40 without a password.
            expectEquals (other.table.getIntValue ("AllowDevice-" + AccessRights::deviceIdentifier ("ab12", "192.168.1.20")), 30);
            LogCapture log;
            expect (other.check ("", 40));
            expectEquals (other.limit, 40);
            expectEquals (log.countContaining ("whitelisted and has sufficient rights"), 1);
        }

        beginTest ("levels below every password need none until level 0 gets one");
        {
            struct Case { bool withLevel0; const char* password; bool accepted; int limit; };
            // A limit ends one below the lowest password not given: 30 - 1 = 29, and with level 0
            // protected 0 - 1 = -1. With the level 0 password the limit is the requested 10.
            const Case cases[] = {
                { false, "", true, 29 },
                { true, "", false, -1 },
                { true, "zero", true, 10 },
            };

            for (const auto& c : cases)
            {
                Levels l;
                l.with (30, "show").with (40, "admin");
                if (c.withLevel0)
                    l.with (0, "zero");
                expect (l.check (c.password, 10) == c.accepted);
                expectEquals (l.limit, c.limit);
            }
        }

        beginTest ("a refusal below the only password gives the limit under it, never logging the password");
        {
            Levels l;
            l.with (10, "ten");
            LogCapture log;
            expect (! l.check ("guess-xyz", 40));
            expectEquals (l.mode, 40);
            // The only password is at level 10, so 10 - 1 = 9 remains open.
            expectEquals (l.limit, 9);
            expectEquals (log.countContaining ("guess-xyz"), 0);
            expectEquals (log.countContaining ("not in List and Wrong PW: "), 1);
        }

        beginTest ("the whitelist is bound to the identifier and the source address together");
        {
            Levels l;
            l.with (40, "adm");
            expect (l.check ("adm", 40, 20300, AccessRights::deviceIdentifier ("ab12", "192.168.1.20")));
            expect (l.check ("", 40, 20300, AccessRights::deviceIdentifier ("ab12", "192.168.1.20")));
            expect (! l.check ("", 40, 20300, AccessRights::deviceIdentifier ("ab12", "192.168.1.99")));
            expect (! l.check ("", 40, 20300, AccessRights::deviceIdentifier ("cd34", "192.168.1.20")));
        }

        beginTest ("a configured top-level password reaches every level and is kept hashed");
        {
            ScopedTopLevelPassword top ("Master42");
            Levels l;
            l.with (40, "adm");
            expect (l.check ("Master42", 40));
            expectEquals (l.limit, 40);
            expect (! l.table.containsKey ("PW-1000"));
            expect (! getAppSettings()->getValue (AccessRights::topLevelPasswordSetting).contains ("Master42"));

            // A new table, so that the whitelist entry made above cannot be what lets this call
            // in.
            Levels other;
            other.with (40, "adm");
            expect (other.check ("Master42", 40));
            // Another device, since the first is whitelisted by now and would pass whatever
            // password it sent. The password is case-sensitive.
            expect (! other.check ("master42", 40, 20300, AccessRights::deviceIdentifier ("zz99", "192.168.1.21")));
        }
    }
};

// Constructing the object enters it in juce::UnitTest's global list, from which a runner takes its
// tests.
static AccessRightsTests accessRightsTests;
