// The start-up show choice (start preset after a cold reset, the newer autosave, the older
// one, the built-in default) and the autosave into the alternating pair of files.

#include "BinauralMonitor.h"

#include "PresetFiles.h"
#include "PresetTransfer.h"
#include "devices/VORNAdeviceConfig.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    const juce::String snapshotExtension ("snp");
    const juce::String autosaveClientId ("Autosave");
    const juce::String snapshotsTag ("Snapshots");
    constexpr int autosaveDetailLevel = 50;
    constexpr int savedShowDetailLevel = 100;
    // Bounds how long an autosave waits for the engine's state, in milliseconds.
    constexpr juce::uint32 autosaveLockMs = 100;

    juce::File snapshotFileOf (const juce::File& file)
    {
        // Replaces the extension and keeps folder and name, so each file of the pair has its own
        // snapshot file beside it: a.xyz goes with a.snp.
        return file.withFileExtension (snapshotExtension);
    }

    juce::int64 modificationTimeOf (const juce::File& file)
    {
        // A missing file counts as time 0, older than any file that exists, so it loses the
        // comparison at start-up.
        return file.existsAsFile() ? file.getLastModificationTime().toMilliseconds() : 0;
    }
}

//==============================================================================
void BinauralMonitor::loadStartupShow()
{
    // Held for the whole start-up load. autosaveLock is taken inside it, while autosave() takes
    // the two in the opposite order; that causes no endless wait because autosave() gives up on
    // stateLock after 100 ms.
    const juce::GenericScopedLock<RscCriticalSection> sl (stateLock);

    juce::StringArray options { "Routing" };

    {
        const juce::ScopedLock autosaving (autosaveLock);
        // From here on autosaveFile is the newer of the two. With times 500 and 900 they trade
        // places; with 900 and 500 they stay. Equal times swap too, which makes no difference to
        // the choice.
        if (! (modificationTimeOf (autosaveFile) > modificationTimeOf (backupFile)))
            std::swap (autosaveFile, backupFile);
    }

    const auto loadSnapshots = [this, &options] (const juce::File& first, const juce::File& second)
    {
        // The snapshot file that belongs to the show just read comes first, the other one of the
        // pair is the substitute. The first that can be read ends the search.
        for (const auto& file : { snapshotFileOf (first), snapshotFileOf (second) })
        {
            if (readShow (file.getFullPathName(), options, nullptr, false))
            {
                VornaLog::write ("INFO: Loading snapshots done:" + file.getFullPathName());
                return true;
            }
        }

        return false;
    };

    // Succeeds only if both the show and one of the two snapshot files were read. A show that was
    // read without any snapshots counts as failed, and the caller moves on to its next choice. The
    // flag changes only what is logged and when.
    const auto loadAutosave = [this, &options, &loadSnapshots] (const juce::File& main, const juce::File& other,
                                                                bool logBeforeRecallSafe)
    {
        if (! main.existsAsFile())
        {
            VornaLog::write ("Warning: Autosave not found: " + main.getFullPathName());
            return false;
        }

        if (! readShow (main.getFullPathName(), options, nullptr, false))
            return false;

        if (logBeforeRecallSafe)
            VornaLog::write ("DEBUG: Loading autosave done:" + main.getFullPathName());

        // Both lambdas hold the options by reference, so the names added here apply to the
        // snapshot files read next, but not to the show file read just before.
        options.addArray ({ "RecallSafeList", "RemoteSettings", "IIRFilters" });

        if (! logBeforeRecallSafe)
            VornaLog::write ("DEBUG: Loading autosave done:" + main.getFullPathName());

        if (loadSnapshots (main, other))
            return true;

        if (logBeforeRecallSafe)
            VornaLog::write ("Warning: Loading snapshots failed:" + snapshotFileOf (other).getFullPathName());

        return false;
    };

    bool loaded = false;
    auto* config = getDeviceConfig();

    if (config != nullptr)
    {
        const auto startPreset = config->getValue ("PresetToLoadOnStartup", "load_on_startup.VORNAshow");
        juce::Array<juce::File> files;
        juce::String asset;

        // The preset replaces the autosave only after a cold reset, and only if its name is not
        // empty and a file for it is found. The search comes last, so an ordinary start does not
        // look for files.
        if (config->getValue ("StartType", "") == "ColdReset" && startPreset.isNotEmpty()
            && findPresetFile (startPreset, files, asset) > 0)
        {
            VornaLog::write ("CRITICAL: Loading " + startPreset + " instead of Autosave.");
            loadPreset (startPreset, {}, nullptr, true, false, false);
            loaded = true;
        }
    }

    if (! loaded)
    {
        // Loaded first as a base, so the autosave is read on top of a known show.
        loadPreset (PresetFiles::defaultOffShowName + PresetFiles::showExtension, {}, nullptr, true, false, false);

        loaded = loadAutosave (autosaveFile, backupFile, true);

        if (! loaded)
        {
            VornaLog::write ("DEBUG: Loading autosave failed. Loading backup.");
            // The same attempt with the roles exchanged: the older show first, then its own
            // snapshots, then those of the newer file.
            loaded = loadAutosave (backupFile, autosaveFile, false);
        }

        if (! loaded)
        {
            VornaLog::write ("Error: Loading autosave failed. Using default settings.");
            loadPreset (PresetFiles::defaultShowName + PresetFiles::showExtension, {}, nullptr, false, false, false);
        }
    }

    if (config != nullptr)
    {
        // Comes after the show whichever way that was chosen, so the controller file is applied on
        // top of it.
        const auto controllerFile = config->getDefaultControllerFile();
        if (controllerFile.isNotEmpty())
            loadPreset (controllerFile, {}, nullptr, true, false, false);
    }

    // Set only after all loading, because autosave() writes nothing until this flag is set and so
    // cannot store a half-loaded show.
    setShowLoaded (true);
    userList.setUserListChanged (true);
    userList.setChanged (true);
}

//==============================================================================
void BinauralMonitor::autosave (bool force)
{
    // The autosave thread, the control handler and the engine's stop may ask at the same
    // time; one builds its document while the others wait.
    const juce::ScopedLock autosaving (autosaveLock);

    const auto now = VornaTime::getMillisecondCounter();
    const bool poolBusy = loadSavePool.getNumJobs() > 0;
    // Force replaces only the waiting time; the other conditions below still hold for a forced
    // save.
    const bool due = now - getLastAutosaveTime() > (juce::uint32) getAutosaveInterval() || force;

    if (! isThreadRunning() || ! (isInitialised() || isOfflineEditor()) || ! due || poolBusy)
    {
        // A stored time ahead of the clock, as after a counter wrap, or a busy pool starts the
        // interval again from now. If the save is merely not due yet, the time stays untouched.
        if (getLastAutosaveTime() > VornaTime::getMillisecondCounter() || poolBusy)
            setLastAutosaveTime (now);

        return;
    }

    if (! isShowLoaded())
        return;

    if (auto* config = getDeviceConfig())
        userList.setDeviceConfig (config);

    const bool hasUsers = userList.size() > 0;

    autosaveDocument = std::make_unique<juce::XmlElement> (showRootTag);

    // The user list's flag is taken here and kept in snapshotsSavePending until a save has
    // written the snapshots, so a save that could not write them tries again.
    snapshotsSavePending = userList.getAndClearSnapshotsChanged() || snapshotsSavePending;
    // The call that takes the flag stands first in the line above: with the operands exchanged, a
    // pending save would skip it and leave the flag set in the user list.
    const bool snapshotsChanged = force || snapshotsSavePending;
    const bool filtersChanged = force || userList.hasAnyChangeForUID (autosaveClientId);

    // The order decides only which reason is logged; any one of them leads to a save. The two
    // "previously" cases give one more save after the last change, so that the second file of the
    // alternating pair receives it as well.
    if (force)
        VornaLog::write ("DEBUG: Autosaving forced.");
    else if (snapshotsChanged)
        VornaLog::write ("DEBUG: Autosaving as snapshots changed.");
    else if (filtersChanged)
        VornaLog::write ("DEBUG: Autosaving as filters changed.");
    else if (snapshotsChangedPreviously)
        VornaLog::write ("DEBUG: Autosaving as snapshots changed previously.");
    else if (filtersChangedPreviously)
        VornaLog::write ("DEBUG: Autosaving as filters changed previously.");
    else
    {
        VornaLog::write ("DEBUG: Not autosaving as nothing has changed");
        return;
    }

    bool locked = false;
    {
        const RscLockTryGuard guard (stateLock, autosaveLockMs);
        locked = guard.isEntered();

        if (locked)
        {
            // Set only once the lock is held, so a pass that times out keeps the earlier value and
            // the extra save is still owed.
            filtersChangedPreviously = filtersChanged;
            // With changed snapshots the document is built as a saved show, which differs
            // from the autosave detail only in carrying the snapshots.
            locked = buildShowDocument (snapshotsChanged ? savedShowDetailLevel : autosaveDetailLevel,
                                        *autosaveDocument);
        }
        else
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
        }
    }

    std::unique_ptr<juce::XmlElement> snapshots;
    if (auto* element = autosaveDocument->getChildByName (snapshotsTag))
    {
        // Detached without being deleted, so the pointer below becomes its only owner. The show
        // file is then written without snapshots, which go into a file of their own.
        autosaveDocument->removeChildElement (element, false);
        snapshots.reset (element);
    }

    if (locked && hasUsers)
    {
        queueShowSave (*autosaveDocument, autosaveFile, false, nullptr, false, false);

        if (snapshotsChanged && snapshots != nullptr)
        {
            // The same document object is emptied and reused to carry the snapshots alone. It owns
            // the element during the call, and the lines after it take the element back before it
            // could be deleted twice.
            autosaveDocument->deleteAllChildElements();
            autosaveDocument->removeAllAttributes();
            autosaveDocument->addChildElement (snapshots.release());
            queueShowSave (*autosaveDocument, snapshotFileOf (autosaveFile), true, nullptr, false, false);
            VornaLog::write ("INFO: Snapshots changed and saved.");
            snapshotsSavePending = false;
            snapshots.reset (autosaveDocument->getChildByName (snapshotsTag));
            autosaveDocument->removeChildElement (snapshots.get(), false);
            snapshotsChangedPreviously = true;
        }
        else if (snapshotsChangedPreviously)
        {
            VornaLog::write ("INFO: Snapshots changed and copied.");
            juce::MemoryBlock snapshotData;
            // Since the last swap, backupFile is the file saved most recently. If A.snp was
            // written in the last pass, it is copied to B.snp now, so both shows have the same
            // snapshots beside them without building them again.
            if (snapshotFileOf (backupFile).loadFileAsData (snapshotData))
                writePresetFileSafely (snapshotFileOf (autosaveFile), snapshotData);
            snapshotsChangedPreviously = false;
        }

        snapshots.reset();
        // The next save goes to the other file, so the one just queued stays as it is until the
        // save after that.
        std::swap (autosaveFile, backupFile);
    }

    // Also reached when the lock timed out or there are no users, so the next unforced attempt
    // waits a full interval.
    setLastAutosaveTime (VornaTime::getMillisecondCounter());
}
