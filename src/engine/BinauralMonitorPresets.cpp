// Presets on the engine: the list that clients receive, delete, save, the copies between
// the presets folder, the USB medium and the internal folder, presets received from
// clients whole or in segments, and the loader that turns a preset name into a loaded show.

#include "BinauralMonitor.h"

#include "PostLoadCommands.h"
#include "PresetFiles.h"
#include "PresetTransfer.h"
#include "devices/VORNAdeviceConfig.h"
#include "hardware/FileSync.h"
#include "messaging/CodeTexts.h"
#include "messaging/ControlMessages.h"
#include "messaging/DataFolders.h"
#include "messaging/FolderScan.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/OscAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VornaLog.h"
#include "server/EngineCommandRights.h"
#include "server/RscOSCDeviceListAdvanced.h"

namespace
{
    namespace PresetReply
    {
        const juce::String presetList ("/VORNAapp/control/PresetList");
        const juce::String activePreset ("/VORNAapp/control/ActivePreset");
    }

    const juce::String fileNotFound ("File not found.");
    const juce::String builtInSuffix (" (PRESET)");
    // Decides in listPresetsCommand whether built-in shows carry the suffix: a client at 50400
    // gets it, one at 50399 gets an empty suffix instead.
    constexpr int firstBuiltInSuffixVersion = 50400;
    // Sent with a confirmation once the requested work has succeeded. The receiving commands send
    // receivedCode earlier, when the data has arrived but is not yet written, so a client can get
    // 5 followed by either 1 or an error.
    constexpr int confirmationCode = 1;
    constexpr int receivedCode = 5;
    constexpr int twoEngineDeviceType = 4000;
    constexpr int showDetailLevel = 100;
    // Bounds the wait for stateLock in savePresetCommand. When it runs out, the save is reported
    // as failed and the stored file is left alone.
    constexpr juce::uint32 stateLockMs = 2000;
    constexpr juce::uint32 channelLabelLockMs = 2000;

    namespace LoaderOption
    {
        const juce::String routing ("Routing");
        const juce::String excludeRemoteData ("ExcludeRemoteData");
        const juce::String presetLoad ("PresetLoad");
    }

    // A copy that counts only when it succeeded and the copy exists with content.
    bool copyPresetFile (const juce::File& source, const juce::File& target)
    {
        // copyFileTo replaces an existing target, so callers that must keep one pass the target
        // through freeSibling first.
        const bool copied = source.copyFileTo (target);
        if (copied)
        {
            // The times are set after the copy because writing the target gives it new ones. The
            // copy then shows the dates of its source.
            target.setLastModificationTime (source.getLastModificationTime());
            target.setCreationTime (source.getCreationTime());
        }
        else
        {
            VornaLog::write ("ERROR: Copy failed from: " + source.getFullPathName() + " to: " + target.getFullPathName());
        }

        if (! copied || ! target.existsAsFile())
            VornaLog::write ("ERROR: File not found on destination.");

        // A copy of zero bytes counts as failed even when copyFileTo reported success, so an empty
        // source file can never yield true.
        if (! copied || ! target.existsAsFile() || target.getSize() == 0)
        {
            VornaLog::write ("ERROR: Filesize returned 0.");
            return false;
        }

        return true;
    }

    // Returns the file itself while its name is free, otherwise a numbered sibling: with "Hall"
    // taken, the result is "Hall2". Nothing reserves the name, so the file should be written soon
    // after the call.
    juce::File freeSibling (const juce::File& file)
    {
        return file.exists() ? file.getNonexistentSibling (false) : file;
    }

    // The show name of a select: without extension and date stamp, then as a show file.
    juce::String normalisePresetName (juce::String name)
    {
        // Cutting at the last occurrence also drops whatever follows the extension. The comparison
        // is case-sensitive, so an extension in other letter case stays in the name at this step.
        for (const auto* extension : { &PresetFiles::showExtension, &PresetFiles::olderShowExtension })
            if (name.contains (*extension))
                name = name.upToLastOccurrenceOf (*extension, false, false);

        // Removes exactly one space: a name ending in two spaces keeps one of them.
        if (name.endsWith (" "))
            name = name.upToLastOccurrenceOf (" ", false, false);

        // The result carries the show extension even when the client named a file with the older
        // one. loadPreset relies on this and swaps in the older extension when the first search
        // finds nothing.
        return cutPresetNameAtDateStamp (name) + PresetFiles::showExtension;
    }

    // Translates a client's options into the loader's. Only the options recognised here get
    // through; others are dropped silently, so a new client option needs a line here before the
    // loader can see it.
    juce::StringArray makeLoaderOptions (const juce::String& name, const juce::StringArray& clientOptions)
    {
        juce::StringArray options;
        const bool alwaysKeepRouting = name == PresetFiles::defaultShowName + PresetFiles::showExtension
                                    || name.startsWithIgnoreCase (PresetFiles::defaultOffShowName);

        // Routing works in reverse: a client that sends it gets a loader list without it, and a
        // client that leaves it out gets it added. For the default shows it is added whatever the
        // client sent.
        if (! clientOptions.contains (LoaderOption::routing) || alwaysKeepRouting)
            options.add (LoaderOption::routing);

        for (const auto& option : clientOptions)
            if (option == LoaderOption::excludeRemoteData || option.startsWith (PostLoadCommands::optionPrefix))
                options.addIfNotAlreadyThere (option);

        options.add (LoaderOption::presetLoad);
        return options;
    }
}

//==============================================================================
void BinauralMonitor::sendProgress (float value) const
{
    // Without a device list this does nothing, so loadPreset can report progress in that state
    // too. loadPreset makes the same check before it sends its own message to the applications.
    if (deviceList != nullptr)
        deviceList->sendProgressToAllApps (value);
}

bool BinauralMonitor::selectPresetCommand (const ControlMessage& control)
{
    auto reader = control.message.arg();
    std::string text;
    juce::String name;
    juce::StringArray options;

    // The first string is the preset's name and the strings directly after it are options. Reading
    // stops at the first argument of another type, and a repeated option is kept once.
    if (reader.isStr())
    {
        reader.popStr (text);
        name = juce::String::fromUTF8 (text.c_str());

        while (reader.isStr())
        {
            reader.popStr (text);
            const auto option = juce::String::fromUTF8 (text.c_str());
            if (options.addIfNotAlreadyThere (option))
                VornaLog::write ("DEBUG: Loading with Option " + option);
        }
    }

    // Taken before findSender and kept until the method returns, so it also covers the use of the
    // sender in loadPreset. If it cannot be entered, nothing has been loaded and the result is
    // true.
    const SenderHold hold (*deviceList, __FILE__, __LINE__);
    if (! hold.isEntered())
        return true;

    // The commands after the load run with the rights the sender holds now.
    const auto sender = findSender (control.message);
    // The flags ask for a load that reports progress, runs as a job and treats a default show name
    // as a reset and not as a file. An empty name loads nothing and gets no reply.
    if (name.isNotEmpty())
        loadPreset (name, options, sender.get(), false, true, false,
                    getCommandOrigin (control.message, control.source, deviceList.get()));

    return false;
}

bool BinauralMonitor::listPresetsCommand (const ControlMessage& control)
{
    // Stays false when the message brings no flag, which gives the list without dates.
    bool withDates = false;
    control.message.arg().popBool (withDates);

    const SenderHold hold (*deviceList, __FILE__, __LINE__);
    if (! hold.isEntered())
        return true;

    const auto sender = findSender (control.message);
    const auto suffix = versionOf (sender.get()) >= firstBuiltInSuffixVersion ? builtInSuffix
                                                                                               : juce::String();

    const auto names = makePresetList (juce::File::getSpecialLocation (juce::File::currentApplicationFile),
                                       getPresetsFolder(), suffix, withDates);
    if (sender == nullptr)
        return false;

    // One message carries all names, one string each. The active preset follows in a message of
    // its own, after the list that it refers to.
    oscpkt::Message list (PresetReply::presetList.toStdString());
    for (const auto& entry : names)
        list.pushStr (entry.toStdString());

    oscpkt::Message active (PresetReply::activePreset.toStdString());
    active.pushStr (getActivePresetName().toStdString());

    messageTo (sender.get(), list, false, false);
    messageTo (sender.get(), active, false, false);
    return false;
}

bool BinauralMonitor::deletePresetCommand (const ControlMessage& control)
{
    bool confirmed = false;
    std::string text;
    control.message.arg().popBool (confirmed).popStr (text);
    auto name = juce::String::fromUTF8 (text.c_str());

    // Deleting needs both the flag set to true and a name. Without either, the command ends with
    // no reply and no change.
    if (! confirmed || name.isEmpty())
        return false;

    auto folder = getPresetsFolder();
    // The marker in the name selects the USB medium in place of the presets folder. It has to be
    // removed before the lookup because it is not part of the file's name.
    if (name.containsIgnoreCase (PresetFiles::usbMarker))
    {
        name = name.replace (PresetFiles::usbMarker, "", true);
        folder = findTempFolderWithSpace();
    }

    name = cutPresetNameAtDateStamp (name);
    if (! name.endsWith (PresetFiles::olderShowExtension))
        name << PresetFiles::olderShowExtension;

    auto file = resolvePresetFile (folder, name);
    // The older extension is tried first, then the show extension. For "Hall" with both files
    // stored, one call deletes the older file and leaves the other. An empty File from
    // resolvePresetFile is not searched further and counts as not found.
    if (file != juce::File() && ! file.existsAsFile())
        file = file.withFileExtension (PresetFiles::showExtension);

    // Recorded before the deletion, because afterwards the file is gone either way and the reply
    // could not tell "not found" from "could not delete".
    const bool exists = file != juce::File() && file.existsAsFile();
    const bool deleted = exists && file.deleteFile();

    // Entered only after the file work, so the device list is not held during disk access. If the
    // hold fails here, the deletion has already happened and just the reply is left out.
    const SenderHold hold (*deviceList, __FILE__, __LINE__);
    if (! hold.isEntered())
        return true;

    if (auto sender = findSender (control.message))
    {
        if (! exists)
            errorTo (sender.get(), fileNotFound);
        else if (deleted)
            confirmTo (sender.get(), "Preset " + name + " successfully deleted.", confirmationCode);
        else
            errorTo (sender.get(), "Could not delete preset " + name + ".");
    }

    return false;
}

bool BinauralMonitor::copyPresetToUsbCommand (const ControlMessage& control)
{
    std::string text;
    control.message.arg().popStr (text);
    const auto name = cutPresetNameAtDateStamp (juce::String::fromUTF8 (text.c_str()));
    if (name.isEmpty())
        return false;

    const auto presets = getPresetsFolder();
    juce::File source;
    // The order decides when several files share a name: first the name as sent, then with the
    // show extension, then with the older one. The first file that exists is used.
    for (const auto& candidate : { resolvePresetFile (presets, name),
                                   resolvePresetFile (presets, name).withFileExtension (PresetFiles::showExtension),
                                   resolvePresetFile (presets, name).withFileExtension (PresetFiles::olderShowExtension) })
    {
        if (candidate != juce::File() && candidate.existsAsFile())
        {
            source = candidate;
            break;
        }
    }

    if (source == juce::File())
    {
        const SenderHold hold (*deviceList, __FILE__, __LINE__);
        if (! hold.isEntered())
            return true;

        if (auto sender = findSender (control.message))
            errorTo (sender.get(), fileNotFound);

        return false;
    }

    // A file of the same name on the medium is kept, since the copy goes to a free sibling. The
    // result is only remembered here; the reply waits until the preset itself has been sent to the
    // client.
    const bool done = copyPresetFile (source, freeSibling (findTempFolderWithSpace().getChildFile (source.getFileName())));

    const SenderHold hold (*deviceList, __FILE__, __LINE__);
    if (! hold.isEntered())
        return true;

    const auto sender = findSender (control.message);
    if (sender == nullptr)
    {
        VornaLog::write ("No device to send Preset to.");
        return false;
    }

    // The client receives the file even when the copy to the medium failed, because it is read
    // from the presets folder and not from the copy.
    if (! sendPresetFile (sender.get(), source))
        return true;

    if (done)
        confirmTo (sender.get(), "Preset transferred to USB.", confirmationCode);
    else
        errorTo (sender.get(), "Could not transfer Preset to USB.");

    return false;
}

bool BinauralMonitor::sendPresetFile (RscOSCDevice* client, const juce::File& file)
{
    const auto name = presetNameForClientVersion (file.getFileName(), versionOf (client));

    // Clients below firstSegmentVersion get the preset as one message, with the whole file in
    // memory. Later ones get segments made from a stream, which must open before anything is sent.
    if (versionOf (client) < PresetTransferMessages::firstSegmentVersion)
    {
        juce::MemoryBlock content;
        if (! file.loadFileAsData (content))
            VornaLog::write ("ERROR: File load failed!");

        messageTo (client, makePresetDataMessage (name, content), false, false);
        return true;
    }

    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        VornaLog::write ("ERROR: File load failed!");
        return false;
    }

    messagesTo (client, makePresetSegmentMessages (PresetTransferMessages::presetSeg, name, in, getUnitName()), true);
    return true;
}

bool BinauralMonitor::copyPresetToInternalCommand (const ControlMessage& control)
{
    std::string text;
    control.message.arg().popStr (text);
    auto name = juce::String::fromUTF8 (text.c_str());
    if (name.isEmpty())
        return false;

    name = name.replace (PresetFiles::usbMarker, "", true);
    const auto usb = findTempFolderWithSpace();
    const auto internal = PresetFiles::getInternalPresetsFolder();

    auto source = resolvePresetFile (usb, name);
    // The stored copy takes the show extension even when the file on the medium has the older one:
    // "Hall" with the older extension arrives as "Hall" with the show extension.
    auto target = resolvePresetFile (internal, name.replace (PresetFiles::olderShowExtension, PresetFiles::showExtension));
    bool copied = source != juce::File() && target != juce::File() && source.copyFileTo (target);

    if (! copied)
    {
        // Second try for a name sent with the older extension while the medium holds the file
        // under the show extension. Source and target then use the same name, and an existing
        // internal file is kept by choosing a free sibling.
        name = name.replace (PresetFiles::olderShowExtension, PresetFiles::showExtension);
        source = resolvePresetFile (usb, name);
        target = resolvePresetFile (internal, name);
        copied = source != juce::File() && target != juce::File() && source.copyFileTo (freeSibling (target));
    }

    {
        // The braces end the hold before the sync below, so the device list is not held while
        // files are exchanged with the other unit.
        const SenderHold hold (*deviceList, __FILE__, __LINE__);
        if (! hold.isEntered())
            return true;

        if (auto sender = findSender (control.message))
        {
            if (copied)
                confirmTo (sender.get(), "Preset transfer completed.", confirmationCode);
            else
                errorTo (sender.get(), "Could not transfer preset.");
        }
    }

    // Runs after a failed copy as well as a successful one, but only on the two-engine type and
    // only when a device configuration is present.
    if (auto* config = getDeviceConfig(); config != nullptr && config->getDeviceType() == twoEngineDeviceType)
        syncFilesFromOtherUnit (config->getEngineAAddress(), DataFolders::presetsFolderName);

    return false;
}

bool BinauralMonitor::savePresetCommand (const ControlMessage& control)
{
    const auto sender = findSender (control.message);
    sendProgress (5.0f);

    bool save = false, compressed = true;
    std::string text;
    auto reader = control.message.arg();
    reader.popBool (save).popStr (text);
    // The third argument is optional; without it the show is saved compressed.
    if (reader.isBool())
        reader.popBool (compressed);

    auto name = cleanPresetSaveName (juce::String::fromUTF8 (text.c_str()));
    // Names that begin with the default show name are refused in any letter case.
    // selectPresetCommand would take such a name, written in the same case, as a request to reset
    // the users, so a show stored under it could not be loaded that way.
    const bool refused = ! save || name.isEmpty() || name.startsWithIgnoreCase (PresetFiles::defaultShowName);
    sendProgress (6.0f);
    sendProgress (6.5f);

    if (refused)
    {
        VornaLog::write ("ERROR: saving preset " + juce::String (save ? 1 : 0) + " " + name);
        // Progress is taken to 100 on this exit too, so that clients are not left with an
        // unfinished save.
        sendProgress (99.0f);
        sendProgress (100.0f);
        if (sender != nullptr)
            errorTo (sender.get(), "Could not save preset");
        return false;
    }

    std::unique_ptr<juce::MemoryOutputStream> show;
    sendProgress (6.75f);

    name = name.replace (PresetFiles::olderShowExtension, PresetFiles::showExtension);
    if (! name.endsWith (PresetFiles::showExtension))
        name << PresetFiles::showExtension;

    const auto file = resolvePresetFile (getPresetsFolder(), name);
    auto active = name;
    for (const auto* extension : { &PresetFiles::olderShowExtension, &PresetFiles::showExtension })
        if (active.containsIgnoreCase (*extension))
            active = active.substring (0, active.indexOfIgnoreCase (*extension));
    setActivePresetName (active);

    for (auto progress : { 7.0f, 7.5f, 7.75f, 8.0f })
        sendProgress (progress);

    {
        // The lock covers only the writing of the show into memory. It is released at the closing
        // brace, before the document is handed on for saving, so file access does not keep the
        // engine's state locked.
        const RscLockTryGuard guard (stateLock, stateLockMs);
        sendProgress (9.0f);
        sendProgress (10.0f);

        if (guard.isEntered())
        {
            sendProgress (11.0f);
            show = writeShowText (showDetailLevel);
            sendProgress (12.0f);
        }
        else
        {
            VornaLog::write ("ERROR: saving preset 1 " + name + " BM Lock failed");
        }
    }
    sendProgress (15.0f);

    // Without the engine's state the document is empty: saving it would replace the stored
    // show with nothing.
    if (show == nullptr)
    {
        if (sender != nullptr)
            errorTo (sender.get(), "Preset " + file.getFileName() + " could not be saved.");
        sendProgress (100.0f);
        return false;
    }

    // Ownership of the document moves to the queue with this call; show is empty afterwards and
    // must not be read again.
    queueShowSave (std::move (show), file, compressed, sender.get(), true, true);
    return false;
}

bool BinauralMonitor::receivePresetCommand (const ControlMessage& control)
{
    const SenderHold hold (*deviceList, __FILE__, __LINE__);
    if (! hold.isEntered())
        return true;

    const auto sender = findSender (control.message);
    // A whole preset is accepted only from a client with a record in the device list. Segments
    // differ: receivePresetSegmentCommand also takes them without a record and then goes by the
    // sender's address.
    if (sender == nullptr)
        return false;

    std::string text;
    std::vector<char> content;
    control.message.arg().popStr (text).popBlob (content);

    confirmTo (sender.get(), "Preset received.", receivedCode);

    const auto target = receivedPresetTarget (getPresetsFolder(), juce::String::fromUTF8 (text.c_str()));
    if (writePresetFileSafely (target, juce::MemoryBlock (content.data(), content.size())))
        confirmTo (sender.get(), "Preset transfer complete.", confirmationCode);
    else
        errorTo (sender.get(), "Preset transfer error.");

    return false;
}

bool BinauralMonitor::receivePresetSegmentCommand (const ControlMessage& control)
{
    const SenderHold hold (*deviceList, __FILE__, __LINE__);
    if (! hold.isEntered())
        return true;

    const auto sender = findSender (control.message);

    std::string nameText, keyText;
    std::vector<char> part;
    std::int32_t index = -1, count = 0;
    bool loadAfter = false;
    control.message.arg().popStr (nameText).popBlob (part).popInt32 (index).popInt32 (count).popStr (keyText)
        .popBool (loadAfter);
    const auto key = juce::String::fromUTF8 (keyText.c_str());

    // One client's transfer: its record (else its address) and the transfer's key, or its
    // file name when the client sends no key, as the application does.
    const auto owner = sender != nullptr ? sender->getName() : ClientIdentity::withoutPort (control.source);
    const auto transfer = key.isNotEmpty() ? key : juce::String::fromUTF8 (nameText.c_str());
    // The index counts from zero, which is why the log adds one: index 2 with a count of 4 is
    // logged as part 3 of 4.
    const auto result = presetTransfers.addSegment (transfer, part.data(), part.size(), index, count, owner);
    VornaLog::write ("INFO: Received part " + juce::String (index + 1) + " of " + juce::String (count) + " from " + key);

    // No reply goes out until the last missing segment has arrived. A segment with any other
    // result ends here without a message to the client.
    if (result != PresetTransferList::SegmentResult::complete)
        return false;

    if (sender != nullptr)
        confirmTo (sender.get(), "Preset received.", receivedCode);

    // A received preset never replaces a stored one.
    const auto target = freeSibling (receivedPresetTarget (getPresetsFolder(), juce::String::fromUTF8 (nameText.c_str())));
    // takeFile needs the same transfer and owner that addSegment was given, as the two together
    // identify the collected data.
    const bool written = writePresetFileSafely (target, presetTransfers.takeFile (transfer, owner));

    if (sender != nullptr)
    {
        if (written)
            confirmTo (sender.get(), "Preset transfer complete.", confirmationCode);
        else
            errorTo (sender.get(), "Preset transfer error.");
    }

    if (loadAfter && written)
    {
        VornaLog::write ("CRITICAL: Received part " + juce::String (index + 1) + " of " + juce::String (count) + " from "
                         + key + "now loading preset.");

        // The select uses the name of the written file and not the one the client sent. If "Hall"
        // was taken and the preset was stored as "Hall2", the sent name would load the older show.
        auto select = makePresetSelectMessage (target.getFileName());
        select.pushStr (getTrailingIdArgument (control.message).toStdString());
        const OscAddress selectAddress (juce::String (select.addressPattern()));
        handleOSC (control.source, select, selectAddress, control.relayed);
    }

    return false;
}

//==============================================================================
bool BinauralMonitor::loadPreset (const juce::String& requestedName, const juce::StringArray& clientOptions,
                                  RscOSCDevice* client, bool quiet, bool asJob, bool defaultAsFile,
                                  const ClientIdentity::DelegatedRights& requesterRights)
{
    // Takes one of three ways: a default show name resets the users, a found show is queued or
    // read at once, and an unknown name is reported and then used to label channels. The result is
    // true on all of them, so it does not tell whether a show was loaded.
    sendProgress (5.0f);

    // Comes before the search so that files fetched from engine A by then can be found. The lambda
    // lets go of the configuration before the sync starts, and an empty address skips the sync.
    if (getDeviceTypeFromSerial (getOwnSerial()) == twoEngineDeviceType)
        if (const auto engineA = [] { const DeviceConfigUse config; return config ? config->getValue ("EngineA_IP", "198.51.100.1") : juce::String(); }();
            engineA.isNotEmpty())
            syncFilesFromOtherUnit (parseIpv4Strictly (engineA), {});

    auto name = normalisePresetName (requestedName);
    const auto options = makeLoaderOptions (name, clientOptions);

    juce::Array<juce::File> files;
    juce::String asset;
    auto found = findPresetFile (name, files, asset);
    if (found == 0)
    {
        name = name.replace (PresetFiles::showExtension, PresetFiles::olderShowExtension);
        found = findPresetFile (name, files, asset);
    }

    // Here the default show is a state and not a file: whatever the search found is ignored unless
    // defaultAsFile is set.
    if (name.startsWith (PresetFiles::defaultShowName) && ! defaultAsFile)
    {
        const juce::StringArray defaultName { name.replace (PresetFiles::showExtension, "")
                                                  .replace (PresetFiles::olderShowExtension, "") };

        // With ExcludeRemoteData the reset gets the loader options and keeps what is recall safe;
        // otherwise everything is reset.
        if (clientOptions.contains (LoaderOption::excludeRemoteData))
            userList.resetKeepingRecallSafe (defaultName, options);
        else
            userList.resetAll (defaultName);

        setActivePresetName ({});
        sendProgress (100.0f);
        sendProgress (101.0f);
        userList.setUserListChanged (true);
        // Sent directly, since no file load follows on this path that could run the commands.
        sendPostLoadCommands (options, requesterRights, getEnginePort(), &receiveServer);
        return true;
    }

    if (found > 0)
    {
        if (! quiet)
            sendProgress (10.0f);

        // The reset before the file: the commands after the load belong to the file's load
        // and run once, after it, with the requester's rights.
        if (! name.startsWithIgnoreCase (PresetFiles::defaultShowName) && ! quiet)
        {
            auto resetOptions = clientOptions;
            // Counts down because remove shifts the later entries. Counting up over two adjacent
            // commands at 1 and 2 would remove the first, move the second to 1 and then step past
            // it.
            for (int i = resetOptions.size(); --i >= 0;)
                if (resetOptions[i].startsWith (PostLoadCommands::optionPrefix))
                    resetOptions.remove (i);

            // Passing quiet as true fails the test above, so the nested call cannot start another
            // reset. It also gets no client.
            loadPreset (PresetFiles::defaultOffShowName + PresetFiles::showExtension, resetOptions, nullptr, true, true,
                        false, requesterRights);
        }

        if (! quiet)
            sendProgress (20.0f);

        // An asset name takes precedence over files. When it is empty, a positive count has to
        // mean that files holds at least one entry.
        const auto source = asset.isNotEmpty() ? asset : files.getFirst().getFullPathName();

        if (asJob)
        {
            queueShowLoad (source, options, client, ! quiet, requesterRights);
        }
        else
        {
            readShow (source, options, client, true);
        }

        return true;
    }

    if (! quiet)
        sendProgress (101.0f);

    const auto notFound = "ERROR: File not found: " + name;
    VornaLog::write (notFound);
    // The failure goes out on the load-complete address to all applications, so whoever waits for
    // the end of a load gets one, with the error as its text.
    if (deviceList != nullptr)
        deviceList->sendToAllApps (makeAddressStringMessage (OscAddresses::appControlPresetLoadComplete.getText(), notFound));

    if (! name.startsWithIgnoreCase (PresetFiles::defaultShowName))
        labelChannelsFromAudioFiles (name);

    return true;
}

void BinauralMonitor::labelChannelsFromAudioFiles (const juce::String& name)
{
    // Drops the extension and matches any ending: "Hall" with its extension becomes "Hall*", which
    // finds each file whose name begins with "Hall".
    const auto pattern = lastPresetNameComponent (name).upToLastOccurrenceOf (".", false, false) + "*";
    const auto applicationFile = juce::File::getSpecialLocation (juce::File::currentApplicationFile);

    // The users stay and no other thread reads a channel while its name is replaced.
    const RscUserList::UsersHold usersHold (&userList);
    if (! usersHold.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    for (int u = 0; u < userList.size(); ++u)
    {
        auto* user = userList.getUser (u);
        if (user == nullptr)
            continue;

        VornaLog::write ("Search Pattern: " + pattern);
        // The presets folder is searched only when the application's location has no match;
        // results from the two places are never mixed.
        auto files = FolderScan::findFiles (applicationFile, pattern);
        if (files.isEmpty())
            files = FolderScan::findFiles (getPresetsFolder(), pattern);
        VornaLog::write ("Found " + juce::String (files.size()) + " files");

        auto& channels = user->getChannelSettingsList();
        const auto channelsHold = channels.holdChannelsForChange (channelLabelLockMs);
        // A timeout here skips just this user and goes on with the next, whereas failing to hold
        // the user list above ends the whole method.
        if (! channelsHold.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            continue;
        }

        const auto channelCount = channels.size();

        for (const auto& file : files)
        {
            int number = -1;
            juce::String label;
            // Files whose names do not yield a number and a label are passed over, so other files
            // matching the pattern do no harm.
            if (! parseChannelLabelFileName (file.getFileNameWithoutExtension(), number, label))
                continue;

            if (number >= 0 && number <= channelCount)
            {
                if (auto* channel = channels.getChannelByNumber (number))
                {
                    channel->setChannelName (label);
                    channel->setVisible (true);
                }
            }
        }

        // Runs after the labelling and has the last word on visibility, even when no file matched.
        // With 8 inputs and 16 channels, 1 to 8 are shown and 9 to 16 hidden, including a channel
        // 12 that was just labelled. Without a convolver the visibility set above stays.
        if (auto* host = convolver.get())
            for (int k = 1; k <= channelCount; ++k)
                if (auto* channel = channels.getChannelByNumber (k))
                    channel->setVisible (k <= host->getNumberOfInputs());
    }
}
