// The preset page's personal presets: a mix written to a ".wup" file of the preset folder,
// a file or a built-in default applied to the current mix, and the two dialogs of CONFIG >
// PRESET that restore and save them.

#include "PersonalPresetFile.h"
#include "PresetNames.h"
#include "PresetScreen.h"

#include "gui/app/MainVORNAappComponent.h"
#include "assets/EmbeddedAssets.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"
#include "messaging/DataFolders.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    constexpr int defaultDetailLevel = 100;
    // Button results of the two dialogs. Cancel is 0, which the finish handlers treat as no
    // action.
    constexpr int deleteResult = 18, okResult = 1;

    const juce::String userPresetSuffix (" (USER PRESET)");
    // PresetScreen::comboBoxChanged and textEditorTextChanged compare component names with these
    // same two texts written out as literals, so a change here must be made there as well.
    const juce::String presetListField ("PersonalPresetList"), presetNameField ("PersonalPresetName");
    const juce::String presetListLabel ("Personal Preset List:"), fileNameLabel ("Filename:");
    const juce::String restoreTitle ("RESTORE THIS MIX FROM PERSONAL PRESET"), saveTitle ("SAVE THIS MIX TO PERSONAL PRESET");
    const juce::String presetLoadFlag ("PresetLoad");
    const char* const defaultOffShowAsset = "defaultOFF_VORNAshow";

    bool isBuiltInDefault (const juce::String& name)
    {
        return name.equalsIgnoreCase ("default") || name.equalsIgnoreCase ("defaultOFF");
    }

    // What applying a preset or a default leaves of the current mix.
    juce::StringArray makeKeptList (bool builtIn, bool protectNames)
    {
        // These attribute names are passed as exclusions to loadFromXml and, without the last one,
        // on to the unit.
        juce::StringArray kept { "OutChannelLeft", "OutChannelRight", "HardwareInputs", "MasterPeakGaindB",
                                 "ChannelPeakGaindB", "MixHide", "Hide", "UserIIRs" };
        if (builtIn)
            kept.addArray ({ "Name", "Icon" });
        else
            kept.addArray ({ "UseTracking", "Tracker" });
        // For a built-in default with name protection on, "Name" and "Icon" are listed twice,
        // which makes no difference to a test for membership.
        if (protectNames)
            kept.addArray ({ "Name", "Icon" });
        // This flag is meant for the loads in this application: applyPersonalPreset takes it out
        // again before the list is sent to the unit.
        kept.add (presetLoadFlag);
        return kept;
    }

    // The built-in default of n channels and one mix, as a preset document.
    std::unique_ptr<juce::XmlElement> makeDefaultDocument (const juce::String& name, int channels)
    {
        RscUserList defaults;
        // The counts are set before resetAll, so that the reset works on a list that already has
        // its one mix and its channels.
        defaults.setChannelAndMixCount (channels, 1);
        defaults.resetAll ({ name });
        auto root = std::make_unique<juce::XmlElement> (PersonalPresetFile::rootTag);
        defaults.writeToXml (root.get(), defaultDetailLevel);
        return root;
    }

    // The embedded show that hides every channel at -60 dB; null when it is missing or broken.
    std::unique_ptr<juce::XmlElement> readDefaultOffShow()
    {
        int size = 0;
        const auto* data = getEmbeddedAsset (defaultOffShowAsset, size);
        if (data == nullptr || size <= 0)
            return {};

        // Neither stream owns what it reads: the asset is used in place without a copy, and source
        // must outlive unzip, which the order of declaration ensures.
        juce::MemoryInputStream source (data, (size_t) size, false);
        juce::GZIPDecompressorInputStream unzip (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
        juce::String error;
        auto show = parseUntrustedXml (unzip.readEntireStreamAsString(), error);
        if (show == nullptr)
            VornaLog::write ("ERROR: Built-in show " + juce::String (defaultOffShowAsset) + " not read: " + error);
        return show;
    }
}

//==============================================================================
bool PresetScreen::writePersonalPreset (const juce::String& name)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return false;

    const auto folder = getPresetsFolder();
    // A name that is not one plain file name gives a default File here; write then refuses it with
    // "no file name", so it needs no test of its own.
    const auto file = PersonalPresetFile::fileFor (folder, name, true);
    const auto text = PersonalPresetFile::makeDocument (connection->getUserList(), name);

    // An empty text means that the users could not be read. write is then not called, so an
    // existing preset is not replaced by an empty file.
    juce::String error = text.isEmpty() ? juce::String ("the mix could not be read") : juce::String();
    if (error.isEmpty() && ! PersonalPresetFile::write (file, text, error))
        error = error.isNotEmpty() ? error : juce::String ("the file could not be written");

    // A preset that was not written leaves the previous file, the setting and the list alone.
    if (error.isNotEmpty())
    {
        VornaLog::write ("ERROR: Personal Preset " + name + " not saved: " + error);
        if (auto* main = getMainComponent())
            main->showConfirmation ("Personal Preset " + name + " could not be saved: " + error, true, false);
        return false;
    }

    // The file name is stored with its extension; restoreLastLocalPreset hands it to
    // getLocalPresetFile to find the file again.
    getAppSettings()->setValue (PresetNames::lastLocalPresetKey, file.getFileName());
    getAppSettings()->saveIfNeeded();
    connection->addToPresetList (name + userPresetSuffix);
    return true;
}

bool PresetScreen::applyPersonalPreset (const juce::String& name)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return false;

    auto& users = connection->getUserList();
    auto* main = getMainComponent();
    showPlaceholder = name;

    const bool builtIn = isBuiltInDefault (name);
    auto kept = makeKeptList (builtIn, isProtectMixNamesInPersonalMode());
    juce::File file;
    std::unique_ptr<juce::XmlElement> document;

    if (builtIn)
    {
        auto* first = users.getUser (0);
        // The default gets as many channels as the first mix has, or none when there is no mix.
        document = makeDefaultDocument (name, first != nullptr ? first->getChannelSettingsList().size() : 0);
    }
    else
    {
        // A file that cannot be read, is no personal preset or that the mix would refuse is
        // not there for the user: found out before the snapshots and the mix are reset.
        // The file beside the others, else the one of that name that the list found in a
        // sub-folder.
        const auto folder = getPresetsFolder();
        file = PersonalPresetFile::fileFor (folder, name, false);
        if (file != juce::File() && ! file.existsAsFile())
            if (auto found = findPresetFileInFolder (folder, file.getFileName()); found != juce::File())
                file = found;

        juce::String error;
        // read answers a default File with "no such file", so a name that fileFor rejected takes
        // the same error path as a missing file.
        document = PersonalPresetFile::read (file, error);
        if (document != nullptr && ! PersonalPresetFile::isAcceptedBy (*document, users, kept))
        {
            error = "the mix model refused it";
            document.reset();
        }

        if (document == nullptr)
        {
            // The log gets the real reason; the user is told that the preset was not found,
            // whichever check failed.
            VornaLog::write ("ERROR: Personal Preset " + name + " not applied: " + error);
            if (main != nullptr)
                main->showConfirmation ("Personal Preset " + name + " not found!", true, false);
            return false;
        }
    }

    // From here on the mix changes, so nothing that can refuse the document may come later. The
    // embedded show is loaded first and the document over it, so that what the document leaves out
    // comes from that show and not from the previous mix. Without the embedded show the document
    // goes onto the mix as it stands.
    users.deleteAllSnapshots();
    if (auto reset = readDefaultOffShow())
        users.loadFromXml (reset.get(), kept, false, false);
    users.loadFromXml (document.get(), kept, false, false);

    showPlaceholder = document->getStringAttribute ("Name", name);
    showCombo.setTextWhenNothingSelected (showPlaceholder);

    auto* own = getUser();
    // "default" and "defaultOFF" part here: for "default" each channel is made visible and unmuted
    // after the load, while "defaultOFF" keeps what the load gave. A channel is marked as changed
    // only if its mute flag was really cleared.
    if (own != nullptr && name.equalsIgnoreCase ("default"))
    {
        auto& channels = own->getChannelSettingsList();
        for (int i = 0; i < channels.size(); ++i)
        {
            if (auto* channel = channels.getChannel (i))
            {
                channel->setVisible (true);
                if (channel->isMuted())
                {
                    channel->setMuteFlag (false);
                    channel->setChanged (true);
                }
            }
        }
    }

    kept.removeString (presetLoadFlag);
    // A null own mix is allowed here; the function then returns without sending.
    sendUserWithRecallSafeOptions (own, kept);
    requestUserInfoUpdate();

    // A built-in default has no file: it is named as itself and leaves the last preset alone.
    auto shownName = name;
    // For a file the message uses the name of the file found, without extension, which can differ
    // from the name asked for.
    if (! builtIn)
    {
        getAppSettings()->setValue (PresetNames::lastLocalPresetKey, file.getFileName());
        getAppSettings()->saveIfNeeded();
        shownName = file.getFileNameWithoutExtension();
    }

    if (main != nullptr)
        main->showConfirmation ("Preset loaded " + shownName + "Mix:" + juce::String (connection->getSelectedOutput()) + "@"
                                    + connection->getUserName(),
                                false, false);
    return true;
}

//==============================================================================
void PresetScreen::showRestorePersonalPresetDialog()
{
    if (isGuiTestModeActive() || userMode() < showMode)
        return;

    closeOpenDialog();
    auto* dialog = new VornaAlertWindow (restoreTitle, {}, juce::MessageBoxIconType::NoIcon, nullptr);
    dialog->addComboBox (presetListField, getPersonalPresetNames(), presetListLabel);
    if (auto* list = dialog->getComboBoxComponent (presetListField))
    {
        // Nothing is chosen at first. The listener leads to comboBoxChanged, which enables the
        // collected buttons once a preset is picked.
        list->setSelectedId (0, juce::sendNotificationAsync);
        list->addListener (this);
    }

    // The hidden field takes the name that comboBoxChanged writes to "PersonalPresetName"; the
    // finish handler reads the list instead.
    dialog->addTextEditor (presetNameField, {}, {});
    if (auto* field = dialog->getTextEditor (presetNameField))
        field->setVisible (false);

    dialog->addButton ("Cancel", 0);
    dialog->addButton ("DELETE", deleteResult, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("LOAD", okResult, juce::KeyPress (juce::KeyPress::returnKey));

    holdDialog (dialog, [] (PresetScreen& page, int result) { page.restorePersonalPresetDialogFinished (result); });
    // Must follow holdDialog: the buttons are looked up in openDialog, which holdDialog sets, and
    // its call of closeOpenDialog empties dialogButtons.
    collectDialogButtons ({ "DELETE", "LOAD" });
}

void PresetScreen::restorePersonalPresetDialogFinished (int result)
{
    auto* dialog = dynamic_cast<juce::AlertWindow*> (openDialog.getComponent());
    if (result != 0 && dialog != nullptr)
    {
        // The choice is read before closeOpenDialog, which deletes the dialog and its list.
        const auto chosen = dialog->getComboBoxComponent (presetListField) != nullptr
                                ? dialog->getComboBoxComponent (presetListField)->getText()
                                : juce::String();
        if (result == deleteResult)
            deletePreset (chosen);
        else
            loadPreset (chosen, {}, false);
    }

    closeOpenDialog();
}

void PresetScreen::showSavePersonalPresetDialog()
{
    if (isGuiTestModeActive() || userMode() < showMode)
        return;

    closeOpenDialog();
    auto* dialog = new VornaAlertWindow (saveTitle, {}, juce::MessageBoxIconType::NoIcon, nullptr);
    dialog->addComboBox (presetListField, getPersonalPresetNames(), presetListLabel);
    if (auto* list = dialog->getComboBoxComponent (presetListField))
    {
        list->setSelectedId (0, juce::sendNotificationAsync);
        list->addListener (this);
    }

    dialog->addTextEditor (presetNameField, {}, fileNameLabel);
    if (auto* field = dialog->getTextEditor (presetNameField))
    {
        field->addListener (this);
        const auto* own = getUser();
        // Suggests the mix's own name without blanks, so "Lead Vox" becomes "LeadVox".
        field->setText (own != nullptr ? own->getName().removeCharacters (" ") : juce::String(), true);
    }

    dialog->addButton ("Cancel", 0);
    dialog->addButton ("SAVE", okResult, juce::KeyPress (juce::KeyPress::returnKey));

    holdDialog (dialog, [] (PresetScreen& page, int result) { page.savePersonalPresetDialogFinished (result); });
    collectDialogButtons ({ "SAVE" });
    // The text was set before SAVE had been collected, so the check is run once by hand; with an
    // empty name SAVE starts disabled.
    if (auto* field = dialog->getTextEditor (presetNameField))
        textEditorTextChanged (*field);
}

void PresetScreen::savePersonalPresetDialogFinished (int result)
{
    auto* dialog = dynamic_cast<juce::AlertWindow*> (openDialog.getComponent());
    // The appended text is part of the name that savePersonalPreset classifies, so it has a say in
    // which way the mix is saved.
    if (result != 0 && dialog != nullptr)
        savePersonalPreset (dialog->getTextEditorContents (presetNameField) + getBackupFileExtension(), false);

    closeOpenDialog();
}

void PresetScreen::collectDialogButtons (const juce::StringArray& texts)
{
    // Only direct children of the dialog are searched, and a button is known by its text, so the
    // texts passed in must match those given to addButton.
    dialogButtons.clear();
    if (auto* dialog = openDialog.getComponent())
        for (auto* child : dialog->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && texts.contains (b->getButtonText()))
                dialogButtons.add (b);
}
