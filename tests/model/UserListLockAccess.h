#pragma once

#include "model/RscUserList.h"

// The user list's locks, for holding them from another thread (LockHolder) in the tests of
// what a busy list does.
struct RscUserListTestAccess
{
    static const RscReadWriteLock& usersLock (RscUserList& l) { return l.usersLock; }
    static const RscReadWriteLock& snapshotsLock (RscUserList& l) { return l.snapshotsLock; }
    static const RscCriticalSection& channelFiltersLock (RscUserList& l) { return l.channelFilters.getLock(); }
    static const RscCriticalSection& hashesLock (RscUserList& l) { return l.channelFiltersXmlHashes.getLock(); }
    static const RscCriticalSection& inputMapLock (RscUserList& l) { return l.inputMap.getLock(); }
    static const RscCriticalSection& outputMapLock (RscUserList& l) { return l.outputMap.getLock(); }
    static const RscCriticalSection& recallSafeSettingsLock (RscUserList& l) { return l.recallSafeSettingsLock; }
    static const RscCriticalSection& recallSafeMixesLock (RscUserList& l) { return l.recallSafeMixes.getLock(); }
};
