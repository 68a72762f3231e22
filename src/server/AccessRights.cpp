/*
 * Decides whether a device may work at the level it asks for, and reports the outcome through the
 * requestedLevel and limit references. LevelTable merges the in-memory passwords with the
 * top-level password hash from the settings, and Required names the entry that must be satisfied.
 * The check accepts, in this order, when no password is needed, when the given password fits, when
 * the device's remembered level suffices, or when its remembered password still opens enough.
 * Accepting by password records level and password in the same table, which the later branches
 * read on the device's next request.
 */
#include "AccessRights.h"

#include "messaging/AppSettings.h"
#include "messaging/VornaLog.h"
#include "messaging/platform/PasswordHashing.h"

namespace AccessRights
{
    juce::String levelKey (int level)
    {
        return levelKeyPrefix + juce::String (level);
    }

    juce::String deviceIdentifier (const juce::String& clientKey, const juce::String& sourceAddress)
    {
        return clientKey + "@" + sourceAddress;
    }
}

namespace
{
    constexpr const char* hashedPrefix = "hashed:";

    // The configured top-level password as a salted hash; empty when none is configured.
    juce::String getTopLevelPasswordHash()
    {
        auto* settings = getAppSettings();
        const auto value = settings->getValue (AccessRights::topLevelPasswordSetting);

        // With an empty value the prefix is not found and JUCE returns an empty string, so one
        // line serves both "not configured" and "already hashed".
        if (value.isEmpty() || value.startsWith (hashedPrefix))
            return value.fromFirstOccurrenceOf (hashedPrefix, false, false);

        const auto hash = PasswordHashing::hash (value);
        if (hash.isEmpty())
            return {};

        settings->setValue (AccessRights::topLevelPasswordSetting, hashedPrefix + hash);
        return hash;
    }

    // The level table during one check: level entries are compared with a given password,
    // the top level's through its hash.
    struct LevelTable
    {
        juce::PropertySet& table;
        juce::String topLevelHash;

        // Presence is enough here, so an entry with an empty value counts; isNonEmpty is the test
        // for an entry that really demands a password.
        bool has (int level) const
        {
            if (level == AccessRights::topLevel && topLevelHash.isNotEmpty())
                return true;

            return table.containsKey (AccessRights::levelKey (level));
        }

        bool isNonEmpty (int level) const
        {
            if (level == AccessRights::topLevel && topLevelHash.isNotEmpty())
                return true;

            return table.getValue (AccessRights::levelKey (level)).isNotEmpty();
        }

        // An empty entry would equal an empty password, so callers check isNonEmpty, directly or
        // through Required, before they ask.
        bool matches (int level, const juce::String& password) const
        {
            if (level == AccessRights::topLevel && topLevelHash.isNotEmpty())
                return PasswordHashing::verify (password, topLevelHash);

            return PasswordHashing::constantTimeEquals (table.getValue (AccessRights::levelKey (level)), password);
        }
    };

    // The required entry: a level, or -1 for none (which needs no password).
    struct Required
    {
        int level = -1;

        bool isEmpty (const LevelTable& t) const { return level < 0 || ! t.isNonEmpty (level); }
        bool equals (const LevelTable& t, const juce::String& password) const
        {
            return isEmpty (t) ? password.isEmpty() : t.matches (level, password);
        }
    };
}

bool checkAccessRights (const juce::String& password, const juce::String& deviceIdentifier, int clientVersion,
                        juce::PropertySet& accessLevels, int& requestedLevel, int& limit)
{
    using namespace AccessRights;

    const LevelTable t { accessLevels, getTopLevelPasswordHash() };
    // Keeps the level as asked before the version rule may replace it; the password search below
    // uses it as its lower bound. A client of version 20200 asking for 10 has limit 10 and
    // requestedLevel 40.
    limit = requestedLevel;

    if (clientVersion < 20300)
        requestedLevel = 40;

    Required required;
    // The nearest entry at or below the request decides. With an empty PW-0 and passwords at 40
    // and 90, a request for 60 must satisfy level 40, while a request for 30 lands on level 0 and
    // needs none.
    for (int n = juce::jmin (requestedLevel, topLevel); n >= 0; --n)
        if (t.has (n))
        {
            required.level = n;
            break;
        }

    // Stays at 1000 when no level has a password, which makes the limit 999 in the branch that
    // needs none.
    int lowest = topLevel;
    for (int n = 0; n <= topLevel; ++n)
        if (t.isNonEmpty (n))
        {
            lowest = n;
            break;
        }

    // The password may belong to another level than the required one: asking for 40 with the
    // password of level 90 moves the requirement to 90, which the comparison further down then
    // finds fulfilled.
    if (! required.equals (t, password) && password.isNotEmpty())
        for (int n = topLevel; n >= juce::jmax (0, limit); --n)
            if (t.isNonEmpty (n) && t.matches (n, password))
            {
                required.level = n;
                break;
            }

    const auto allowKey = allowDevicePrefix + deviceIdentifier;
    const auto allowPasswordKey = allowDevicePasswordPrefix + deviceIdentifier;

    if (required.isEmpty (t))
    {
        // The device may go up to just below the first password: with the lowest one at 40, the
        // limit is 39.
        limit = lowest - 1;
        return true;
    }

    if (required.equals (t, password))
    {
        limit = requestedLevel;
        VornaLog::write ("DEBUG: Accepting device as PW is good. TecMode: " + juce::String (requestedLevel)
                         + " TecLimit: " + juce::String (limit));
        // The maximum keeps an earlier, higher level when the device now asks for less.
        accessLevels.setValue (allowKey, juce::jmax (accessLevels.getIntValue (allowKey, 0), requestedLevel));
        accessLevels.setValue (allowPasswordKey, password);
        return true;
    }

    const int available = accessLevels.getIntValue (allowKey, 0);

    if (available >= requestedLevel)
    {
        // A device remembered at 90 that asks for 40 is accepted with limit 89.
        limit = available - 1;
        VornaLog::write ("DEBUG: Accepting device as it is whitelisted. Available: " + juce::String (limit)
                         + " - Requested: " + juce::String (requestedLevel));
        return true;
    }

    if (available < 1)
    {
        VornaLog::write ("DEBUG: Device with Version " + juce::String (clientVersion) + " not in List and Wrong PW: ");
        limit = lowest - 1;
        return false;
    }

    // The remembered level is too low, but the remembered password may open more, so it is tried
    // against the required entry and then against the levels from the request upwards. The loop
    // stops once the requirement matches, leaving that level in limit.
    const auto storedPassword = accessLevels.getValue (allowPasswordKey);
    for (int n = juce::jmax (0, requestedLevel); n <= topLevel && ! required.equals (t, storedPassword); ++n)
        if (t.isNonEmpty (n) && t.matches (n, storedPassword))
        {
            required.level = n;
            limit = n;
        }

    if (required.equals (t, storedPassword))
    {
        VornaLog::write ("DEBUG: Accepting device as it is whitelisted and has sufficient rights.");
        accessLevels.setValue (allowKey, juce::jmax (available, requestedLevel));
        return true;
    }

    VornaLog::write ("DEBUG: Not accepting device as it is whitelisted but with insuficcient rights.");
    return false;
}
