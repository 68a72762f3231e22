// The files dropped on a window, imported by their extension: shows and personal presets to
// the presets folder (a show or preset is loaded at once), skins and kiosk packages to the
// application-data folder, console templates installed and activated, HRTF data sets to the
// HRTF folder, factory serial lists over the serials file, level thresholds to the unit, and
// firmware packages to the over-the-air update. Every outcome shows in the confirmation
// overlay.

#include "DroppedFiles.h"
#include "MainVORNAappComponent.h"
#include "gui/config/UserMenu.h"
#include "gui/presets/PresetNames.h"
#include "gui/presets/PresetScreen.h"
#include "gui/status/StatusScreen.h"
#include "hardware/FactoryFiles.h"
#include "messaging/DataFolders.h"
#include "messaging/HardwareMessages.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "platform/ShellOpen.h"

namespace
{
    using Kind = DroppedFiles::Kind;

    constexpr const char* notImportedText = "ERROR: File could NOT be imported into VORNA:app.";
    constexpr const char* templateImportedText = "OSC translator file ";
    constexpr const char* templateImportedEnd =
        " successfully imported.\nActivate it in CONFIG > EXT CTRL > External Devices > Device Type.";
    constexpr const char* hrtfImportedText = "HRTF database ";
    constexpr const char* hrtfImportedEnd = " successfully imported.";
    constexpr const char* skinImportedText = "VORNAskin successfully imported.\n\n";
    constexpr const char* kioskImportedText = "Kiosk Mode package successfully imported.\n\n";
    constexpr const char* offlineEditorStartedText = "Started Offline Editor";
    constexpr const char* presetImportedText = "Preset successfully imported to CONFIG > PRESETS.\n\n";
    constexpr const char* presetLoadedText = "Preset automatically loaded.";
    constexpr const char* fileNotFoundText = "ERROR: File not found. ";
    constexpr const char* csvWrongFormatText = "Sorry, file in wrong format. Contains math notations (like \"E+02\").";
    constexpr const char* csvImportedText =
        "Imported CSV file with serials and MAC addresses for factory programming: ";
    constexpr const char* thresholdsFoundText = "CRITICAL: Thresholds file found. ";
    constexpr const char* thresholdsKey = "Thresholds";
    constexpr const char* otaAdminText = "VORNA:app Admin mode required for Over-the-air JQZ Update.";
    constexpr const char* otaGenerationText =
        "You must be connected to a second generation VORNA processor for Over-the-air JQZ Update.";
    constexpr const char* otaOfflineText = "The offline editor is automatically updated with a VORNA:app update.";
    constexpr const char* otaVersionText =
        "The Over-the-air update from a ZIP file via VORNA:app equires at least JQZ 5.3 to be installed on the device. "
        "Please use the USB update procedure or CONFIG > INFO > Set Menu > Update options instead.";
    constexpr const char* tooLargeText = "The file is larger than VORNA:app takes for this kind: ";
    // The bound is inclusive: a unit reporting 50299 is refused by importFirmwarePackage, one
    // reporting 50300 passes.
    constexpr int lastVersionWithoutZipUpdate = 50299;
    // A show or preset dropped while this device type is connected is copied and announced, but
    // not loaded.
    constexpr int controlSurfaceDeviceType = 6000;
    constexpr int restartRemotesCommand = 322;

    juce::File getHrtfFolder()
    {
        return getAppDataFolder().getChildFile ("HRTFs");
    }

    // The division drops the remainder, so 52428800 bytes read "50 MB at most." and a limit under
    // 1048576 bytes would read "0 MB". That is why importDroppedFile words the thresholds limit in
    // bytes instead.
    juce::String describeSize (juce::int64 bytes)
    {
        return juce::String (bytes / (1024 * 1024)) + " MB at most.";
    }

    // One drop's imports on one window, through the window's own operations.
    struct FileImport
    {
        // Held by reference, so an import must end before its window does; filesDropped keeps it
        // on the stack for one drop.
        MainVORNAappComponent& w;

        // Brings up the CONFIG screen first, then the wanted page. The presets page is reached by
        // clicking its tab button, so with that button hidden the screen changes but the page
        // stays as it was.
        void showConfigTab (int page)
        {
            w.setCurrentScreen (MainVORNAappComponent::configScreen);
            if (page == UserMenu::presetPage && w.getUserMenu().getPresetTabButton().isVisible())
                w.getUserMenu().getPresetTabButton().triggerClick();
            else if (page != UserMenu::presetPage)
                w.getUserMenu().showPage (page);
            // Posted rather than called, so the refresh runs after this method returns. The tab
            // button's triggerClick is also asynchronous and was queued earlier, so the page
            // changes before it is refreshed.
            w.getUserMenu().postCommandMessage (UserMenu::forcedRefreshCommand);
        }

        // Takes one path from classification through the size limit to its importer. Each importer
        // reports its own result, so nothing is returned and a refused file doesn't stop the rest
        // of the drop.
        void importDroppedFile (const juce::String& path)
        {
            // Classified again although the drag was already accepted: isInterestedInFileDrag says
            // yes when a single file fits, so the same drop can bring others that don't.
            const auto kind = DroppedFiles::classify (path, w.getConnection().getTechnicianMode());
            if (kind == Kind::none)
                return;

            const juce::File dropped (path);
            const auto limit = DroppedFiles::getSizeLimit (kind);
            // A file of exactly the limit still passes. A path that is no existing file skips this
            // test and is left to its importer. The test comes before the switch because some
            // importers read the whole file into memory.
            if (dropped.existsAsFile() && dropped.getSize() > limit)
            {
                VornaLog::write ("ERROR: Dropped file too large: " + path);
                // Thresholds differ in two ways: the general "could NOT be imported" text is left
                // off, and the limit is given in bytes because whole megabytes would be too
                // coarse.
                w.showConfirmation (
                    juce::String (kind == Kind::thresholds ? "" : notImportedText) + path + "\n" + tooLargeText +
                        (kind == Kind::thresholds ? juce::String (limit) + " bytes at most." : describeSize (limit)),
                    false, true);
                return;
            }

            switch (kind)
            {
            case Kind::consoleTemplate:
                importConsoleTemplate (dropped);
                break;
            case Kind::hrtf:
                importHrtf (dropped);
                break;
            // These four share the name cleaning and the copy; importToFolder looks at the kind
            // again to choose the folder and what follows the copy.
            case Kind::show:
            case Kind::personalPreset:
            case Kind::skin:
            case Kind::kioskPackage:
                importToFolder (dropped, kind);
                break;
            case Kind::serialList:
                importSerialList (dropped);
                break;
            case Kind::thresholds:
                importThresholds (dropped);
                break;
            case Kind::firmware:
                importFirmwarePackage (dropped);
                break;
            // Not reached, since this kind has returned above; the case keeps the switch complete
            // over the kinds.
            case Kind::none:
                break;
            }
        }

        // The copy comes first, and a failed copy returns before any setting changes, so the
        // window keeps the template it had.
        void importConsoleTemplate (const juce::File& dropped)
        {
            const auto path = dropped.getFullPathName();
            if (! DroppedFiles::copyReplacing (dropped, getAppDataFolder().getChildFile (dropped.getFileName())))
            {
                w.showConfirmation (notImportedText + path + "\n", false, true);
                return;
            }

            showConfigTab (UserMenu::extCtrlPage);
            // The bare file name is passed on, not the dropped path: the copy now lies in the
            // application-data folder under that name, and the dropped file may be moved or
            // deleted later.
            w.setOscTemplate (dropped.getFileName());
            w.setDigiSyncDirection (0);
            // Called directly instead of posted, so the command is handled before the confirmation
            // below appears. It has to follow the two settings above so that the restart finds the
            // new template in place.
            w.handleCommandMessage (restartRemotesCommand);
            w.showConfirmation (templateImportedText + path + templateImportedEnd, false, true);
        }

        void importHrtf (const juce::File& dropped)
        {
            const auto path = dropped.getFullPathName();
            const auto target = getHrtfFolder().getChildFile (dropped.getFileName());
            // Creating a folder that already exists counts as success, so this serves the first
            // import and later ones alike. If the folder can't be made, the copy isn't attempted
            // and both failures end in the same message.
            if (! getHrtfFolder().createDirectory() || ! DroppedFiles::copyReplacing (dropped, target))
            {
                w.showConfirmation (notImportedText + path + "\n", false, true);
                return;
            }

            revealInFileBrowser (target);
            w.showConfirmation (hrtfImportedText + path + hrtfImportedEnd, false, true);
        }

        // Copies the file under a cleaned name, then branches by kind: a skin is announced, a
        // kiosk package is unpacked, and a show or preset is loaded or announced. From the copy
        // on, the cleaned name is used for messages and loading, since the dropped name may differ
        // from it.
        void importToFolder (const juce::File& dropped, DroppedFiles::Kind kind)
        {
            const auto path = dropped.getFullPathName();
            const bool toPresets = kind == Kind::show || kind == Kind::personalPreset;
            const auto folder = toPresets ? getPresetsFolder() : getAppDataFolder();
            const auto name = cleanPresetName (dropped.getFileName(), false, false);
            const auto target = folder.getChildFile (name);

            // An empty cleaned name is tested first because the target would then be the folder
            // itself. A file dropped from the very folder it belongs in is taken as already
            // imported, which avoids replacing a file with itself; the comparison ignores case.
            if (name.isEmpty()
                || (! target.getFullPathName().equalsIgnoreCase (path) && ! DroppedFiles::copyReplacing (dropped, target)))
            {
                w.showConfirmation (notImportedText + path + "\n", false, true);
                VornaLog::write (target.getFullPathName());
                return;
            }

            if (kind == Kind::skin)
            {
                w.showConfirmation (skinImportedText + name + "\n", false, false);
                showConfigTab (UserMenu::extCtrlPage);
            }
            else if (kind == Kind::kioskPackage)
            {
                // The package unpacks into the same folder it was copied to. Its result is kept in
                // a variable because the archive is deleted next, after success and failure alike,
                // and the reason for a refusal is still needed for the log and the overlay.
                const auto extracted = DroppedFiles::extractConfined (target, folder);
                target.deleteFile();
                if (! extracted.ok)
                {
                    VornaLog::write ("ERROR: Kiosk Mode package refused: " + path + ": " + extracted.problem);
                    w.showConfirmation (notImportedText + path + "\n" + extracted.problem, false, true);
                    VornaLog::write (target.getFullPathName());
                    return;
                }

                w.showConfirmation (kioskImportedText + name + "\n", false, false);
                showConfigTab (UserMenu::extCtrlPage);
            }
            else
            {
                // With no unit connected, a show starts the offline editor before the loading step
                // below. Files with other endings don't start it.
                if (! w.getConnection().isConnected() && path.endsWith (".VORNAshow"))
                {
                    w.getConnection().startOfflineEditor();
                    w.showConfirmation (offlineEditorStartedText, false, false);
                }

                // Files ending in .xml or .wap, and any file while a control surface is connected,
                // stop at the copy. The rest go on to be loaded.
                const bool announceOnly = path.endsWith (".xml") || path.endsWith (".wap")
                                          || w.isConnectedDeviceType (controlSurfaceDeviceType);
                if (announceOnly)
                {
                    w.showConfirmation (presetImportedText + name + "\n", false, false);
                }
                else
                {
                    // Loads by the cleaned name, which is the name the copy has in the presets
                    // folder.
                    if (auto* presets = w.getUserMenu().getPresetPage())
                        presets->loadPreset (name, {}, true);
                    w.showConfirmation (presetLoadedText, false, false);
                }

                showConfigTab (UserMenu::presetPage);
            }

            VornaLog::write (target.getFullPathName());
        }

        // Replaces the serials file in three steps: check the new list, keep the old one under
        // another name, then copy. The checks come first so that a refused list leaves the current
        // file untouched.
        void importSerialList (const juce::File& dropped)
        {
            if (! dropped.existsAsFile())
            {
                // A missing file is only logged; no overlay appears here.
                VornaLog::write (fileNotFoundText + juce::String ("MainVORNAappComponent:") + juce::String (__LINE__));
                return;
            }

            // Spreadsheet programs may turn long numbers into exponents, so 123456789012 can
            // become 1.23E+11 and lose digits that can't be recovered. A single "E+" anywhere in
            // the text refuses the whole list.
            if (dropped.loadFileAsString().contains ("E+"))
            {
                w.showConfirmation (csvWrongFormatText, true, false);
                return;
            }

            const auto serials = getSerialsCsvFile();
            if (serials.existsAsFile())
            {
                // The copy stays beside the original with the time in its name, so earlier lists
                // can still be found. It has to be made before the copy below writes over the
                // serials file.
                const auto kept = serials.getSiblingFile (
                    DroppedFiles::makeTimestampedName (serials, juce::Time (VornaTime::currentTimeMillis())));
                if (DroppedFiles::copyReplacing (serials, kept))
                    revealInFileBrowser (kept);
            }

            if (! DroppedFiles::copyReplacing (dropped, serials))
            {
                w.showConfirmation (notImportedText + dropped.getFullPathName() + "\n", false, true);
                return;
            }

            w.showConfirmation (csvImportedText + dropped.getFullPathName() + ".", false, true);
        }

        void importThresholds (const juce::File& dropped)
        {
            if (! dropped.existsAsFile())
            {
                VornaLog::write (fileNotFoundText + juce::String ("MainVORNAappComponent:") + juce::String (__LINE__));
                return;
            }

            // The text goes to the unit exactly as read, line ends included; it is trimmed for the
            // log line alone.
            const auto text = dropped.loadFileAsString();
            VornaLog::write (thresholdsFoundText + text.trim());
            w.sendToUnit (makeHardwareSetPropertyMessage (thresholdsKey, text));
        }

        // Finds the first reason against the update, and copies and starts only when there is
        // none. An empty string stands for no objection.
        void importFirmwarePackage (const juce::File& dropped)
        {
            const auto refusal = [this]() -> juce::String
            {
                // The tests run from the user's mode to the connection, the offline editor and the
                // installed version, and the first that fails gives the message. Mode 39 is
                // refused and mode 40 passes.
                if (w.getConnection().getTechnicianMode() < 40)
                    return otaAdminText;
                if (! w.getConnection().isConnected() || ! w.getConnection().isSecondGenerationDevice())
                    return otaGenerationText;
                if (w.isOfflineEditor())
                    return otaOfflineText;
                if (w.getUnitVersionNumber() <= lastVersionWithoutZipUpdate)
                    return otaVersionText;
                return {};
            }();

            if (refusal.isNotEmpty())
            {
                w.showConfirmation (refusal, false, true);
                return;
            }

            // The package goes to one fixed place whatever its dropped name was. The upload call
            // below gets no path, so the file has to be there before it starts.
            if (! DroppedFiles::copyReplacing (dropped, getFirmwareUpdateZipFile()))
            {
                w.showConfirmation (notImportedText + dropped.getFullPathName() + "\n", false, true);
                return;
            }

            // The dropped package is the one to install: nothing is downloaded first.
            if (auto* page = w.getUserMenu().getStatusScreen())
                page->startJqzUpload (false);
        }
    };
} // namespace

// One usable file is enough to accept the whole drag; the others are passed over when dropped. The
// technician mode is part of the test, so the same file can be accepted in one mode and ignored in
// another.
bool MainVORNAappComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    const int mode = connection->getTechnicianMode();
    for (auto& f : files)
        if (DroppedFiles::classify (f, mode) != Kind::none)
            return true;

    return false;
}

void MainVORNAappComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // The files are handled one after another in the order given, each with its own classification
    // and message.
    FileImport import{*this};
    for (auto& path : files)
        import.importDroppedFile (path);
}
