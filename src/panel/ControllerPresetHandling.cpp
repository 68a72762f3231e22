/*
 * Lets the encoder walk through preset slots and sends the save, load or delete command for the
 * one shown. scanSlots pairs slot numbers with files, updateDisplayText turns the current index
 * into a file name, and pushDown sends that name. Index 0 is the resting position, where a push
 * does nothing. The slot last saved or loaded is kept in the settings and selected again by the
 * constructor and setMode.
 */
#include "ControllerPresetHandling.h"

#include "VornaController.h"
#include "messaging/AppSettings.h"
#include "messaging/DataFolders.h"
#include "messaging/VornaLog.h"

namespace
{
    // Both tables are indexed by Mode and must keep its order. The two save modes differ in their
    // title but send the same command.
    const char* const modeNames[] = { "SAVE*", "LOAD", "DELETE", "SAVE" };
    const char* const commandAddresses[] = { "/Vq/control/PresetSave", "/Vq/control/PresetLoad",
                                             "/Vq/control/PresetDelete", "/Vq/control/PresetSave" };

}

ControllerPresetHandling::ControllerPresetHandling (int displayNumber, OscMsgSenderAdvanced* sender,
                                                    VornaController* controller)
    : ControllerWithLimitedNumber (displayNumber, sender, controller)
{
    // No title or slot list exists yet at this point; setMode supplies both.
    setAcceleration (false);
    setIndex (getAppSettings()->getIntValue (lastSlotKey, 0));
}

juce::String ControllerPresetHandling::getModeName() const
{
    return modeNames[juce::jlimit (0, 3, mode)];
}

juce::File ControllerPresetHandling::getOwnSlotFile (int slot)
{
    return getPresetsFolder().getChildFile ("SLOT_" + twoDigits (slot) + ".wup");
}

juce::String ControllerPresetHandling::dateText (const juce::File& file)
{
    const auto t = file.getLastModificationTime();
    // JUCE counts months from 0, hence the + 1: 5 March 2024 gives "5.3.24".
    return juce::String (t.getDayOfMonth()) + "." + juce::String (t.getMonth() + 1) + "." + juce::String (t.getYear() - 2000);
}

void ControllerPresetHandling::scanSlots()
{
    clearAllowed();
    // Saving may target empty slots, so the range is allowed as a whole. For loading and deleting
    // only 0 and the slots that get a file below are allowed, so turning skips the others.
    if (isSaveMode())
    {
        setRange (0, numSaveSlots);
        fillAllowedFromRange();
    }
    else
    {
        addAllowed (0);
    }

    // Files only (a folder named like a slot file is no slot), not searching subfolders.
    auto found = getPresetsFolder().findChildFiles (juce::File::findFiles, false, "SLOT_*.wup");

    texts.clear();
    for (int i = 1; i <= numScannedSlots; ++i)
    {
        auto own = getOwnSlotFile (i);
        juce::File chosen;

        if (own.existsAsFile())
        {
            // Taken out of the list so that this file cannot stand in for a later slot.
            found.removeAllInstancesOf (own);
            chosen = own;
        }
        else if (! found.isEmpty())
        {
            // A slot without its own file takes the first one left: if SLOT_ABC.wup is the only
            // file, it appears as slot 1.
            chosen = found.removeAndReturn (0);
        }

        if (chosen.existsAsFile())
        {
            texts.add (chosen.getFullPathName());
            if (! isSaveMode())
            {
                VornaLog::write (" load/delete: adding to list " + juce::String (i));
                addAllowed (i);
            }
        }
        else
        {
            // The empty entry keeps slot i at texts[i - 1], which updateDisplayText relies on.
            texts.add ({});
        }
    }

    setDirty (true);
}

void ControllerPresetHandling::setMode (int newMode)
{
    mode = newMode;
    setTitle (getModeName());
    scanSlots();
    setIndex (getAppSettings()->getIntValue (lastSlotKey, 0));
    VornaLog::write (" INIT: currentIndex" + juce::String (index) + getModeName());
}

void ControllerPresetHandling::rotate (float& delta)
{
    // Scanning before each turn lets files added or deleted since the last one count.
    scanSlots();
    ControllerWithLimitedNumber::rotate (delta);
    setBlinking (index != 0);
}

void ControllerPresetHandling::updateDisplayText()
{
    if (index == 0)
    {
        setLine3TextLeft ("  << / >>");
        setLine2Text ("Preset");
        setBlinking (false);
        setColour ((juce::uint32) 0xffffff, false);
        shownName.clear();
        setDirty (true);
        return;
    }

    const auto own = getOwnSlotFile (index);
    // The size check covers an index above the 63 scanned slots and a display pass before the
    // first scan; both fall back to the slot's own file name.
    const juce::File listed (index - 1 < texts.size() && texts[index - 1].isNotEmpty() ? texts[index - 1] : juce::String());
    juce::File shown;

    if (own.existsAsFile() || ! listed.existsAsFile())
    {
        setLine2Text ("SLOT " + twoDigits (index));
        shown = own;
    }
    else
    {
        shown = listed;
        // A file named SLOT_ABCDEF.wup is shown as "SLOT_ABC", while shownName keeps
        // "SLOT_ABCDEF".
        setLine2Text (listed.getFileNameWithoutExtension().substring (0, 8));
    }

    // The display keeps 8 characters, but the command names the file itself.
    shownName = shown.getFileNameWithoutExtension();
    setLine3TextRight (shown.existsAsFile() ? dateText (shown) : juce::String ("<EMPTY>"));
    setColour (mode == load ? (juce::uint32) 0x008000 : (juce::uint32) 0xff0000, false);
    setDirty (true);
}

void ControllerPresetHandling::pushDown (int&)
{
    if (index == 0)
        return;

    // The name is empty until a display pass has run for a slot, so it is worked out here first.
    if (shownName.isEmpty())
        updateDisplayText();

    oscpkt::Message command (commandAddresses[juce::jlimit (0, 3, mode)]);
    // The name goes into the command before setIndex (0) below leaves the slot.
    command.pushStr (shownName.toStdString());

    auto* settings = getAppSettings();
    if (mode == remove)
    {
        // A deleted preset must not be selected again as the last one used. Returning to index 0
        // also makes a second push harmless.
        if (index == settings->getIntValue (lastSlotKey, 0) && settings->containsKey (lastSlotKey))
            settings->removeValue (lastSlotKey);
        setIndex (0);
    }
    else
    {
        settings->setValue (lastSlotKey, index);
    }

    sendToLocal (command, localPort);

    if (auto* controller = getController())
    {
        controller->addOverlayText ("PRESET  " + getModeName() + "  DONE", 0);
        // The controller may be gone when the timer fires, so the callback holds it weakly and
        // then does nothing.
        juce::WeakReference<VornaController> weak (controller);
        rebuild.run = [weak]
        {
            if (auto* c = weak.get())
                c->buildScreen (false);
        };
        // Another push within the 500 ms restarts the timer, so both lead to a single rebuild.
        rebuild.startTimer (rebuildDelayMs);
    }
}
