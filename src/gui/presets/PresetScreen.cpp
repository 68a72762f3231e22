/*
 * Runs the preset page: it lays out the show list, the buttons and the recall-safe area, and turns
 * clicks into messages to the connected unit or into work on local files. The connection's preset
 * list ties the parts together: scanLocalPresets adds the files of the local folder,
 * requestListOfPresets asks the unit for its own, and updateFromState rebuilds the combo box from
 * the result. Load, save, delete and transfer first classify the entry's text, which decides where
 * the action goes. Dialogs are asynchronous; holdDialog keeps the current one in openDialog, and a
 * handler that needs its fields must read them before closeOpenDialog deletes it.
 */
#include "PresetScreen.h"

#include "PersonalPresetFile.h"
#include "PresetNames.h"

#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/platform/ShellOpen.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"
#include "messaging/DataFolders.h"
#include "messaging/FolderScan.h"
#include "messaging/OscAddresses.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"

#include <array>
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // Compared with the unit's firmware number. From the first value on, onLoadButton transfers a
    // local show to the processor and loads it there; from the second on, buildComboItems offers
    // the extra "defaultOFF" entry.
    constexpr int firstTransferFirmware = 50401, allInLastGroupFirmware = 50500;
    // isHeld asks for more than this, so a press of exactly 2000 ms still counts as a normal
    // click.
    constexpr juce::int64 holdMs = 2000;
    constexpr int showSlots = 64, channelsPerUserXml = 8;

    const juce::String sectionPreset ("PRESET:"), sectionUserPreset ("USER PRESET:"), sectionUserShow ("USER SHOW:"),
        sectionUsb ("USB:"), sectionThisApp ("THIS APP:"), sectionBackup ("BACKUP:"), sectionUtilities ("UTILITIES:"),
        appShowsHeading ("VORNA:app (SHOW):"), appUserShowsHeading ("VORNA:app (USER SHOW):");
    // These two are commands within the show list. followShowCombo recognises them by their text,
    // so the items and the comparison must use the same constants.
    const juce::String manageLocalPresets ("Manage Local Presets"), importPreset ("Import Preset");
    const juce::String noneFound ("(None found)");
    const juce::String showsTitle ("SHOWS:"), snapshotsTitle ("SNAPSHOTS:"), mixSafeTitle ("MIX RECALL SAFE:"),
        channelSafeTitle ("CHANNEL RECALL SAFE:");
    const juce::String slotPrefix ("SLOT_");

    const juce::String loadDialogTitle ("SHOW FILE LOAD"), deleteDialogTitle ("DELETE PRESET");
    const juce::String loadWithRouting ("LOAD w/ Routing"), loadUnmappedOnly ("LOAD Unmapped Only");
    const juce::String routingHelp (": Also load audio IO routing (CONFIG > ROUTING).");
    const juce::String unmappedHelp (": Load only META data (channel icon, color, order, group associations, mix icon). "
                                     "Additionally, load ALL settings for unmapped channels and/or unmapped mixes (EXT CTRL).");
    const juce::String extCtrlSwitchedOff ("EXT CTRL switched off.");
    // These words are sent to the unit as they are, as arguments of the preset selection message,
    // so they belong to the protocol and not to the display.
    const juce::String routingOption ("Routing"), excludeRemoteDataOption ("ExcludeRemoteData");
    const juce::String nameField ("Name");

    const juce::String comboHelp ("Dropdown list of all VORNA showfiles (.xml or .VORNAshow). \n\nItems in the list a groups "
                                  "according to where they are stored, e.g. in this :app or on the VORNA processor or a "
                                  "USB drive connected to the it.");
    const juce::String deleteHelpShow ("Delete the currently selected show file, e.g. on a processor or on this VORNA:app.");
    const juce::String deleteHelpPersonal ("Delete the currently selected personal show file in this VORNA:app.");
    const juce::String transferHelp ("Transfer the currently selected VORNA show file to the other end point, i.e. from this "
                                     "app to the processor or from a processor to a USB drive connected to the processor and "
                                     "at the same time to this VORNA:app.");
    const juce::String exportHelp ("Export the currently selected personal show file from this VORNA:app as a file.");

    // One widget of the page's table: its name and text, icons and help.
    struct WidgetRow
    {
        const char* name;
        const char* icon;
        const char* onIcon;
        const char* help;
        bool helpTooltip;
    };

    // The caller gets a copy of its own, so that it may keep or drop the drawable without touching
    // the one getSvgIcon handed out. Null for an empty name or when there is no such icon; paint
    // tests for that.
    std::unique_ptr<juce::Drawable> iconCopy (const juce::String& name)
    {
        if (name.isEmpty())
            return {};
        if (auto* icon = OscGUIElement::getSvgIcon (name, true))
            return icon->createCopy();
        return {};
    }

    oscpkt::Message makeNamedMessage (const OscAddress& address, const juce::String& text)
    {
        oscpkt::Message message (address.getText().toStdString());
        message.pushStr (text.toStdString());
        return message;
    }

    oscpkt::Message makeDeleteMessage (const juce::String& fileName)
    {
        // The order of the pushes is the order of the arguments: the flag comes first, then the
        // file name.
        oscpkt::Message message (OscAddresses::controlPresetDelete.getText().toStdString());
        message.pushBool (true).pushStr (fileName.toStdString());
        return message;
    }

    // The text of an entry cut before its first blank, then before ".xml" and ".VORNAshow".
    juce::String listedShowName (const juce::String& entry)
    {
        // "Gig.xml (X)" is cut to "Gig.xml" and then to "Gig". Because of the cut at the first
        // blank, an entry "My Gig" is compared as "My".
        auto text = entry.upToFirstOccurrenceOf (" ", false, false);
        text = text.upToFirstOccurrenceOf (".xml", false, true);
        return text.upToFirstOccurrenceOf (".VORNAshow", false, true);
    }
}

//==============================================================================
PresetScreen::PresetScreen (RscUser* user, OscMsgSenderAdvanced* connection)
    : OscGUIElement (user, nullptr, connection)
{
    setComponentID ("PresetScreen");
    showPlaceholder = PresetNames::placeholderText;
    // The hold time is fetched through this member so that it can be replaced; isHeld also copes
    // with it being empty and then reports a normal click.
    heldTimeOf = [] (juce::Button& button) { return (juce::int64) button.getMillisecondsSinceButtonDown(); };

    // Read once, while the page is built: the help texts chosen with it below do not follow a
    // later change of the user mode.
    const bool above20 = userMode() > personalMode;

    showCombo.setComponentID (showCombo.getName());
    showCombo.setTextWhenNothingSelected (PresetNames::placeholderText);
    showCombo.setTextWhenNoChoicesAvailable (noneFound);
    showCombo.setEditableText (true);
    showCombo.setJustificationType (juce::Justification::centredLeft);
    showCombo.getProperties().set ("Tooltip", comboHelp);
    showCombo.addListener (this);
    addAndMakeVisible (showCombo);

    // Row i is stored in targets[i] below, so both tables must keep the same order and length. The
    // loop counts the rows, so a row without a target would write past the end of targets.
    const WidgetRow rows[] = {
        { "Load Mix", "vorna_presetscreen_show_load01_svg", "", "Load mix settings from a file on the currently selected mix", true },
        { "Save Mix", "vorna_presetscreen_show_save01_svg", "", "Save mix settings of this mix to a file.", true },
        { "Load", "vorna_presetscreen_show_load01_svg", "",
          "Load the currently selected VORNA showfile (name shown in the text field on the left). \n\n Click and hold this "
          "button to show options like also load the audio routing and clock source setting stored withing the show file. "
          "\n\nSample rate, EQ on/off status and e.g. IP address settings will not be loaded!", true },
        { "Save", "vorna_presetscreen_show_save01_svg", "",
          "Save the current settings (and any created list of snapshots) into a VORNA show file with the name shown in the "
          "text field on the left. \n\n Press and hold this button for 3 seconds and release to save the file as plain XML "
          "document.", true },
        { "Delete", "vorna_presetscreen_show_delete01_svg", "", "", true },
        { "Transfer", "vorna_presetscreen_show_transfer01_svg", "", "", true },
        { "Create", "vorna_presetscreen_snapshot_take01_svg", "", "Capture the current mix settings of all mixes and save them into a snapshot.", false },
        { "Update", "vorna_presetscreen_snapshot_update01_svg", "", "Save the current mix settings of all mixes into the currently selected snapshot.", false },
        { "Delete", "vorna_presetscreen_snapshot_delete01_svg", "", "Delete the currently selected snapshot in the list.", false },
        { "Move Up", "vorna_presetscreen_snapshot_up01_svg", "", "Move the currently selected snapshot one position up in the list.", false },
        { "Move Down", "vorna_presetscreen_snapshot_down01_svg", "", "Move the currently selected snapshot one position down in the list.", false },
        { "Recall", "vorna_presetscreen_snapshot_recall01_svg", "", "Recall the settings stored in the currently selected snapshot. Recall safe options will apply.", false },
        { "Next", "vorna_presetscreen_snapshot_next01_svg", "", "Fire the next snapshot in the list. Recall safe options will apply.", false },
        { "First", "vorna_presetscreen_snapshot_first01_svg", "", "Fire the first snapshot in the list. Recall safe options will apply.", false },
        { "Previous", "vorna_presetscreen_snapshot_previous01_svg", "", "Fire the previous snapshot in the list. Recall safe options will apply.", false },
        { "Rename", "vorna_presetscreen_snapshot_rename01_svg", "", "Rename the currently selected snapshot and save the name.", false },
        { "Set Values", "vorna_presetscreen_snapshot_rename01_svg", "",
          "Set channel parameters to a manually entered value. Mix number and Channel number recall safe options will apply.", false },
    };

    RscDrawableButton** targets[] = { &loadMixButton, &saveMixButton, &loadButton, &saveButton, &deleteButton,
                                      &transferButton, &createButton, &updateButton, &deleteSnapshotButton,
                                      &moveUpButton, &moveDownButton, &recallButton, &nextButton, &firstButton,
                                      &previousButton, &renameButton, &setValuesButton };

    for (size_t i = 0; i < std::size (rows); ++i)
        *targets[i] = makeButton (rows[i].name, rows[i].name, rows[i].icon, rows[i].onIcon, rows[i].help, rows[i].helpTooltip);

    // Two buttons are named "Delete" and would share one component ID. This gives the snapshot
    // button an ID of its own, so findButton can reach it with "DeleteSnapshot", while "Delete"
    // finds the show button, which was added first.
    deleteSnapshotButton->setComponentID ("DeleteSnapshot");
    setHelpTooltip (*deleteButton, above20 ? deleteHelpShow : deleteHelpPersonal, {}, 0.0f);
    transferButton->setButtonText (userMode() == personalMode ? "Export" : "Transfer");
    setHelpTooltip (*transferButton, above20 ? transferHelp : exportHelp, {}, 0.0f);

    snapshotContent = std::make_unique<juce::Component> ("snapshotListContent");
    // The false leaves ownership with snapshotContent, so the viewport must let go of it before it
    // is destroyed; the destructor does this. The channel viewport below works the same way.
    snapshotViewport.setViewedComponent (snapshotContent.get(), false);
    snapshotViewport.setScrollBarsShown (true, false);
    snapshotViewport.getProperties().set ("Tooltip", "List of available snapshots stored in the current show file. Do not "
                                                     "forget to save the show file after working on your snapshots!");
    addAndMakeVisible (snapshotViewport);

    for (int i = 1; i <= mixButtonCount; ++i)
    {
        // The mixes count from 1, and the name is the plain number, which is how findButton looks
        // them up. mixButtons owns the buttons.
        auto* mix = mixButtons.add (new RscDrawableButton (juce::String (i), juce::DrawableButton::ImageOnButtonBackground));
        mix->setComponentID (juce::String (i));
        mix->textLayout = 2;
        mix->setClickingTogglesState (true);
        mix->setColour (juce::DrawableButton::textColourOnId, getVornaPurpleColour());
        mix->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::white);
        mix->addListener (this);
        addAndMakeVisible (mix);
    }

    channelContent = std::make_unique<juce::Component> ("channelSafeContent");
    channelViewport.setViewedComponent (channelContent.get(), false);
    channelViewport.getProperties().set ("Tooltip", "Selected channels will not be altered when firing a snapshot.");
    addAndMakeVisible (channelViewport);

    mixVolumeButton = makeButton ("Mix Volume", "Mix Volume", "vorna_presetscreen_snapshot_volume01_svg",
                                  "vorna_presetscreen_snapshot_volume_on01_svg",
                                  "If enabled, the mix volume will not be altered when firing a snapshot.", false);
    stageModeButton = makeButton ("Stage Mode", "Stage Mode", "vorna_presetscreen_snapshot_stage01_svg",
                                  "vorna_presetscreen_snapshot_stage_on01_svg",
                                  "If enabled, the stage mode limitation (mono/stereo/3D) will not be altered when firing a snapshot.", false);
    clearMixesButton = makeButton ("ClearMixes", {}, "vorna_selection_clear_svg", {},
                                   "Clear any selected mixes in the recall safe settings.", false);
    invertMixesButton = makeButton ("InvertMixes", {}, "vorna_selection_invert_svg", {},
                                    "Invert the selection of mixes in the recall safe settings.", false);
    clearChannelsButton = makeButton ("ClearChannels", {}, "vorna_selection_clear_svg", {},
                                      "Clear any selected channel in the recall safe settings.", false);
    invertChannelsButton = makeButton ("InvertChannels", {}, "vorna_selection_invert_svg", {},
                                       "Invert the selected channel in the recall safe settings.", false);
    positionButton = makeButton ("Position", "Position", "vorna_presetscreen_snapshot_position01_svg",
                                 "vorna_presetscreen_snapshot_position_on01_svg",
                                 "If enabled, the position (stereo or 3D panning and elevation) will not be altered when firing a snapshot.", false);
    channelVolumeButton = makeButton ("Ch. Volume", "Ch. Volume", "vorna_presetscreen_snapshot_channel_volume01_svg",
                                      "vorna_presetscreen_snapshot_channel_volume_on01_svg",
                                      "If enabled, the channel levels will not be altered when firing a snapshot.", false);
    muteSoloButton = makeButton ("Mute/Solo", "Mute/Solo", "vorna_presetscreen_snapshot_mutesolo01_svg",
                                 "vorna_presetscreen_snapshot_mutesolo_on01_svg",
                                 "If enabled, mute and solo states will not be altered when firing a snapshot.", false);

    // These five are switches: a click flips their toggle state, and the second icon shows that
    // they are on.
    for (auto* toggle : { mixVolumeButton, stageModeButton, positionButton, channelVolumeButton, muteSoloButton })
    {
        toggle->setClickingTogglesState (true);
        toggle->setColour (juce::DrawableButton::textColourOnId, getVornaPurpleColour());
    }

    for (auto* b : { stageModeButton, positionButton, channelVolumeButton, muteSoloButton, clearMixesButton,
                     invertMixesButton, clearChannelsButton, invertChannelsButton })
        b->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::white);

    // setSize calls resized at once, and resized uses the button pointers without testing them, so
    // it has to come after the last makeButton.
    setSize (400, 400);
    setOpaque (true);
    resized();
    repaint();
    lastLocalPresetRestored = false;
    // Comes last because it ends in comboBoxChanged, which enables and renames the buttons made
    // above.
    rebuildShowList();
}

PresetScreen::~PresetScreen()
{
    // The timers stop first, so no callback meets a half-dismantled page. The entries and channel
    // buttons go before the components that hold them, and the viewports release their contents
    // before these are deleted.
    stopTimer (listPollTimer);
    stopTimer (clearSnapshotSelectionTimer);
    stopTimer (snapshotCommandTimer);
    showCombo.removeListener (this);
    snapshotEntries.clear();
    channelButtons.clear();
    snapshotViewport.setViewedComponent (nullptr, false);
    channelViewport.setViewedComponent (nullptr, false);
    snapshotContent.reset();
    channelContent.reset();
}

RscDrawableButton* PresetScreen::makeButton (const juce::String& name, const juce::String& text, const juce::String& icon,
                                             const juce::String& onIcon, const juce::String& help, bool helpTooltip)
{
    // pageButtons owns the button; the pointer returned is a plain reference that stays valid as
    // long as the button is in that list.
    auto* button = pageButtons.add (new RscDrawableButton (name, juce::DrawableButton::ImageOnButtonBackground));
    // "Ch. Volume" gets the ID "ChVolume" and "Mute/Solo" gets "MuteSolo".
    button->setComponentID (name.removeCharacters (" ./"));
    button->setButtonText (text);

    // Both drawables end with this call. That is fine because JUCE's setImages makes copies of its
    // own, and it accepts null for an icon that does not exist.
    auto off = iconCopy (icon);
    auto on = iconCopy (onIcon);
    button->setImages (off.get(), nullptr, nullptr, nullptr, on.get());

    if (text.isNotEmpty())
    {
        button->setImageScale (0.75f);
        button->textLayout = 1;
    }

    if (help.isNotEmpty())
    {
        if (helpTooltip)
            setHelpTooltip (*button, help, {}, 0.0f);
        else
            button->getProperties().set ("Tooltip", help);
    }

    button->addListener (this);
    addAndMakeVisible (button);
    return button;
}

RscDrawableButton* PresetScreen::findButton (const juce::String& name) const
{
    // The first match wins, with page buttons ahead of mix buttons. A page button is found by its
    // name or its component ID, a mix button by its name alone.
    for (auto* b : pageButtons)
        if (b->getName() == name || b->getComponentID() == name)
            return b;
    for (auto* b : mixButtons)
        if (b->getName() == name)
            return b;
    return nullptr;
}

//==============================================================================
int PresetScreen::userMode() const
{
    auto* connection = sender.get();
    // Without a connection the page behaves as in personal mode, so it still works with the local
    // presets.
    return connection != nullptr ? connection->getTechnicianMode() : personalMode;
}

int PresetScreen::unitType() const
{
    return getConnectedDeviceType();
}

bool PresetScreen::isSurfaceOrApp() const
{
    return isConnectedDeviceTypeIn ({ controlSurfaceType, applicationType });
}

PresetSource PresetScreen::getPresetSource (const juce::String& entry) const
{
    return classifyPresetEntry (entry, userMode());
}

juce::String PresetScreen::getShowName() const
{
    // With nothing typed or picked, the placeholder stands for the name, so the buttons act on the
    // text the user sees in the box.
    const auto text = showCombo.getText();
    return text.isNotEmpty() ? text : showCombo.getTextWhenNothingSelected();
}

bool PresetScreen::isHeld (juce::Button* button) const
{
    return button != nullptr && heldTimeOf && heldTimeOf (*button) > holdMs;
}

//==============================================================================
void PresetScreen::resized()
{
    auto* lf = dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel());
    // With another look and feel the theme measures are not used; a unit of 10 and no gap take
    // their place.
    unitB = lf != nullptr ? getThemeUnitSize() : 10;
    gapG = lf != nullptr ? getThemeGap() : 0;

    const int B = unitB, G = gapG, W = getWidth(), H = getHeight();
    halfWidth = juce::roundToInt (W / 2.0);
    columnWidth = juce::roundToInt (W / 4.0);
    const int XR = halfWidth, XS = columnWidth;
    // Four buttons and the three gaps between them fill the right half. With W = 1000 and G = 4,
    // XR is 500 and J is (1000 - 500 - 12) / 4 = 122, and the fourth button ends at 1000.
    buttonJ = (W - XR - 3 * G) / 4;
    const int J = buttonJ;
    firstRowBottom = B + 2 * G;
    const int Y0 = firstRowBottom;

    if (lf != nullptr)
    {
        // Twice the gap, but never below 10: a gap of 4 or 5 gives 10, a gap of 6 gives 12.
        const int thickness = 2 * G > 8 ? 2 * G : 10;
        snapshotViewport.setScrollBarThickness (thickness);
        channelViewport.setScrollBarThickness (thickness);
    }

    const auto font = getDefaultThemeFont();
    const int titleWidth = (int) std::ceil (font.getStringWidthFloat (showsTitle));
    showCombo.setBounds (B + 2 * G + titleWidth, G, juce::jmax (0, XR - G - (B + 2 * G + titleWidth)), B);

    int x = XR;
    for (auto* b : { saveButton, loadButton, transferButton, deleteButton })
    {
        b->setBounds (x, G, J, B);
        x += J + G;
    }

    saveMixButton->setBounds (transferButton->getX(), Y0 + G, J, B);
    loadMixButton->setBounds (deleteButton->getX(), Y0 + G, J, B);

    const int row3 = Y0 + B + 2 * G;
    mixVolumeButton->setBounds (XR, row3, J, B);
    stageModeButton->setBounds (XR + J + G, row3, J, B);
    clearMixesButton->setBounds (XR + 2 * J + 2 * G, row3, B, B);
    invertMixesButton->setBounds (XR + 2 * J + 3 * G + B, row3, B, B);

    const int gridTop = Y0 + 2 * B + 3 * G;
    // The whole-number division followed by doubling makes the row length even, so a pair such as
    // 1 and 2 is never split between rows. With XR = 500, G = 4 and B = 40, 496 / 44 is 11, which
    // becomes 10. A very narrow page would give 0, which would break the division by the row
    // length below, so it is raised to 2.
    mixButtonsPerRow = 2 * (((XR - G) / juce::jmax (1, B + G)) / 2);
    if (mixButtonsPerRow <= 0)
        mixButtonsPerRow = 2;
    for (int k = 0; k < mixButtons.size(); ++k)
        mixButtons[k]->setBounds (XR + (k % mixButtonsPerRow) * (B + G), gridTop + (k / mixButtonsPerRow) * (B + G), B, B);

    const int optionRow = Y0 + 4 * B + 5 * G;
    x = XR;
    for (auto* b : { positionButton, channelVolumeButton, muteSoloButton })
    {
        b->setBounds (x, optionRow, J, B);
        x += J + G;
    }
    clearChannelsButton->setBounds (x, optionRow, B, B);
    invertChannelsButton->setBounds (x + B + G, optionRow, B, B);

    const int channelTop = Y0 + 6 * B + 7 * G;
    channelViewport.setBounds (XR, channelTop, XR - G, juce::jmax (0, H - channelTop));
    const int thickness = channelViewport.getScrollBarThickness();
    // An even row length as above, less the width of the scroll bar, which is taken off whether
    // the bar is shown or not. The inner jmax keeps the divisor above zero, the outer one keeps at
    // least one button in a row.
    const int perRow = juce::jmax (1, 2 * ((XR - G - thickness) / juce::jmax (1, B + G) / 2));
    const int channels = channelButtons.size();
    // Division rounded up: 25 channels at 10 per row give (25 + 9) / 10 = 3 rows.
    channelRows = (channels + perRow - 1) / perRow;
    channelContent->setSize (juce::jmax (0, channelViewport.getWidth() - thickness),
                             juce::jmax (0, channelRows * (B + G) - G));
    for (int k = 0; k < channels; ++k)
        channelButtons[k]->setBounds ((k % perRow) * (B + G), (k / perRow) * (B + G), B, B);
    // Counts the rows that fit whole; the vertical bar appears only when there are more rows than
    // that.
    const int fitting = channelViewport.getHeight() / juce::jmax (1, B + G);
    channelViewport.setScrollBarsShown (fitting < channelRows, false);

    snapshotTop = 2 * B + 4 * G;
    const int YS = snapshotTop;
    int y = YS;
    for (auto* b : { createButton, updateButton, recallButton, firstButton, previousButton, nextButton, renameButton,
                     moveUpButton, moveDownButton, deleteSnapshotButton, setValuesButton })
    {
        b->setBounds (XS, y, juce::jmin (J, XS - G), B);
        y += B + G;
    }

    snapshotViewport.setBounds (G, YS + G, juce::jmax (0, XS - 3 * G), juce::jmax (0, H - YS - 2 * G));
    // An entry is two thirds of a unit high. With B = 30 and G = 4 it is 20, and 12 entries need
    // 12 * 24 = 288.
    const int entryHeight = (2 * B) / 3;
    const int listHeight = snapshotEntries.size() * (entryHeight + G);
    // Decided before the width is set, so that the entries end where the scroll bar begins and do
    // not run underneath it. The content is at least as high as the viewport, even with few
    // entries.
    const bool scrolls = listHeight > snapshotViewport.getHeight();
    const int contentWidth = snapshotViewport.getWidth() - (scrolls ? snapshotViewport.getScrollBarThickness() : 0);
    snapshotContent->setSize (juce::jmax (0, contentWidth), juce::jmax (snapshotViewport.getHeight(), listHeight));
    for (int i = 0; i < snapshotEntries.size(); ++i)
        snapshotEntries[i]->setBounds (0, i * (entryHeight + G), contentWidth, entryHeight);
}

void PresetScreen::paint (juce::Graphics& g)
{
    auto* lf = dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel());
    // Uses the measures stored by the last resized, so that the titles line up with the widgets it
    // placed.
    const int B = unitB, G = gapG, XR = halfWidth, XS = columnWidth, Y0 = firstRowBottom;

    g.fillAll (getBackgroundColour());
    g.setColour (getTextColour());
    g.setFont (getDefaultThemeFont());

    if (auto icon = iconCopy ("vorna_presetscreen_shows01_svg"))
        icon->drawWithin (g, juce::Rectangle<float> (0.0f, (float) G, (float) B, (float) B), juce::RectanglePlacement::centred, 1.0f);
    g.drawText (showsTitle, B + G, G, juce::jmax (0, showCombo.getX() - B - G), B, juce::Justification::centredLeft, true);
    g.drawHorizontalLine (Y0, 0.0f, (float) getWidth());

    // For a control surface or an application as the unit, the snapshot and recall-safe titles and
    // the pad behind the list are not drawn.
    if (isSurfaceOrApp())
        return;

    if (auto icon = iconCopy ("vorna_presetscreen_snapshot01_svg"))
        icon->drawWithin (g, juce::Rectangle<float> (0.0f, (float) (Y0 + G), (float) B, (float) B), juce::RectanglePlacement::centred, 1.0f);
    g.drawText (snapshotsTitle, B + G, Y0 + G, juce::jmax (0, XS - G), B, juce::Justification::bottomLeft, true);
    g.drawText (mixSafeTitle, XR, Y0 + G, juce::jmax (0, XS - G), B, juce::Justification::bottomLeft, true);
    g.drawText (channelSafeTitle, XR, Y0 + 5 * B + 6 * G, juce::jmax (0, XS - G), B, juce::Justification::bottomLeft, true);

    g.setColour (getBackgroundPadColour());
    g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, (float) snapshotTop, (float) juce::jmax (0, XS - G),
                                                    (float) juce::jmax (0, getHeight() - snapshotTop)),
                            lf != nullptr ? lf->getCornerRadius() : 0.0f);
}

//==============================================================================
void PresetScreen::visibilityChanged()
{
    // Showing the page starts a fresh list. Hiding it ends the polling only for modes up to
    // adminMode; above that the timer goes on while the page is hidden, and timerCallback and
    // requestListOfPresets follow the same rule.
    if (isShowing())
        rebuildShowList();
    else if (userMode() <= adminMode)
        stopTimer (listPollTimer);
}

void PresetScreen::requestListOfPresets()
{
    if (! isShowing() && userMode() <= adminMode)
        return;

    sendToUnit (makeAddressMessage ("/VORNAgorvel/control/RequestListOfPresets"));
}

void PresetScreen::requestLists()
{
    requestListOfPresets();
    if (auto* connection = sender.get())
        connection->requestListOfSnapshots();
    // Starts the wait with firstPollMs; timerCallback then goes over to pollMs.
    startTimer (listPollTimer, firstPollMs);
}

void PresetScreen::requestListOfSnapshots()
{
    if (auto* connection = sender.get())
        connection->requestListOfSnapshots();
}

void PresetScreen::rebuildShowList()
{
    repaint();

    if (auto* connection = sender.get())
    {
        // Emptied first because scanLocalPresets only adds entries: without this, files that are
        // gone from the folder would stay in the list. The unit is asked again for its own
        // entries, which were cleared too.
        connection->clearPresetList();
        requestListOfPresets();
        connection->requestListOfSnapshots();
    }

    scanLocalPresets();
    startTimer (listPollTimer, pollMs);

    // Clears what was typed, which is possible only while the box takes text.
    if (showCombo.isTextEditable())
    {
        showCombo.setSelectedId (0, juce::sendNotificationAsync);
        showCombo.setText ({}, juce::sendNotificationAsync);
    }

    showCombo.setTextWhenNothingSelected (PresetNames::placeholderText);
    // The notifications above arrive later, so the handler is called directly to bring the buttons
    // in line with the emptied box at once.
    comboBoxChanged (&showCombo);
}

void PresetScreen::timerCallback (int timerID)
{
    // The page has several timers; all but the list timer belong to the snapshot part.
    if (timerID != listPollTimer)
    {
        snapshotTimerCallback (timerID);
        return;
    }

    if (! isShowing() && userMode() <= adminMode)
        return;

    // In personal mode the list consists of local files, so the folder is scanned again. In the
    // other modes the unit is asked and the folder is left alone until the list is rebuilt.
    if (userMode() <= personalMode)
    {
        scanLocalPresets();
    }
    else
    {
        requestListOfPresets();
        requestListOfSnapshots();
    }

    // Sets the steady interval after a first round with firstPollMs. The test keeps a timer that
    // was stopped during this callback from being started again.
    if (isTimerRunning (listPollTimer))
        startTimer (listPollTimer, pollMs);
}

//==============================================================================
void PresetScreen::scanLocalPresets()
{
    const auto folder = getPresetsFolder();
    const int mode = userMode();
    // The map leads from an entry's text to the file it was made from. It is rebuilt on each scan,
    // so isLocalEntry and getLocalPresetFile answer from the latest one.
    scannedFiles.clear();

    // One walk of the folder; each pattern then takes its files in the order found, as a
    // search per pattern would.
    const auto all = FolderScan::findFiles (folder, "*");
    const auto scan = [&all] (const char* pattern)
    {
        juce::Array<juce::File> files;
        for (auto& file : all)
            if (file.getFileName().matchesWildcard (pattern, ! juce::File::areFileNamesCaseSensitive()))
                files.add (file);
        return files;
    };

    const auto appSuffix = PresetNames::suffixOf (PresetSource::AppShow);
    const auto userSuffix = PresetNames::suffixOf (PresetSource::UserPreset);

    if (mode >= showMode && ! isSurfaceOrApp())
    {
        // The order decides between files that differ only in their extension. "Gig.xml" and
        // "Gig.VORNAshow" both give the entry "Gig" plus suffix, and the first one added, here the
        // ".xml", is the file the entry stands for.
        auto shows = scan ("*.xml");
        shows.addArray (scan ("*.wap"));
        shows.addArray (scan ("*.VORNAshow"));
        addLocalPresetEntries (shows, appSuffix);
        addLocalPresetEntries (scan ("*.wup"), userSuffix);
    }
    else
    {
        // In this form presets come before shows, and ".xml" and ".wap" files are not listed.
        addLocalPresetEntries (scan ("*.wup"), userSuffix);
        addLocalPresetEntries (scan ("*.VORNAshow"), appSuffix);
    }
}

void PresetScreen::addLocalPresetEntries (const juce::Array<juce::File>& files, const juce::String& suffix)
{
    auto* connection = sender.get();
    const bool showForm = userMode() >= showMode && ! isSurfaceOrApp();
    const auto userSuffix = PresetNames::suffixOf (PresetSource::UserPreset);

    for (auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        // Dot files and automatic saves stay out of the list; the latter are recognised by a name
        // that starts with "autosave" in any case.
        if (name.startsWith (".") || name.startsWithIgnoreCase ("autosave"))
            continue;

        auto entrySuffix = suffix;
        // Shows are sorted once more by name: one with the backup marker gets the backup suffix,
        // which later places it in the backup section. User presets keep the suffix passed in.
        if (showForm && suffix != userSuffix)
            entrySuffix = name.containsIgnoreCase (PresetNames::backupMarker) ? PresetNames::suffixOf (PresetSource::Backup)
                                                                              : PresetNames::suffixOf (PresetSource::AppShow);

        const auto entry = name + entrySuffix;
        // The first file for an entry stays; a later one with the same text does not replace it.
        if (scannedFiles.find (entry) == scannedFiles.end())
            scannedFiles[entry] = file;

        if (connection != nullptr)
            connection->addToPresetList (entry);
    }
}

bool PresetScreen::isLocalEntry (const juce::String& entry) const
{
    return scannedFiles.find (entry) != scannedFiles.end();
}

juce::String PresetScreen::getLocalPresetFile (const juce::String& entry) const
{
    const auto folder = getPresetsFolder();
    const auto source = getPresetSource (entry);

    // An entry that the scan listed stands for the file it was made from.
    const auto scanned = scannedFiles.find (entry);
    // The file may have been deleted or moved since the scan, so it is tested again. If it is gone
    // the answer is empty, without a search for another file of that name.
    if (scanned != scannedFiles.end())
        return scanned->second.existsAsFile() && scanned->second.isAChildOf (folder) ? scanned->second.getFullPathName()
                                                                                    : juce::String();

    // Shows of this application are only those the scan found; a processor's entry that
    // merely carries the suffix is no local file.
    if (source == PresetSource::AppShow || source == PresetSource::Backup)
        return {};

    // An empty file name, for an entry that names none, is passed on as it is;
    // findPresetFileInFolder then returns no file.
    auto fileName = getLocalPresetFileName (entry, userMode());
    auto file = findPresetFileInFolder (folder, fileName);

    // getLocalPresetFileName assumes ".VORNAshow" when the entry shows no extension, so the older
    // form is tried next: dropping the 9 letters of "VORNAshow" from "Gig.VORNAshow" leaves
    // "Gig.", which becomes "Gig.xml".
    if (file == juce::File() && fileName.endsWith ("VORNAshow"))
        file = findPresetFileInFolder (folder, fileName.dropLastCharacters (9) + "xml");

    return file == juce::File() ? juce::String() : file.getFullPathName();
}

juce::StringArray PresetScreen::getPersonalPresetNames()
{
    // Scans first, so that the dialogs also offer files added since the last poll. The names come
    // back as full entries, with their suffix.
    scanLocalPresets();

    juce::StringArray names;
    if (auto* connection = sender.get())
        for (auto& entry : connection->getPresetList())
            if (getPresetSource (entry) == PresetSource::UserPreset)
                names.add (entry);
    return names;
}

void PresetScreen::restoreLastLocalPreset()
{
    auto* connection = sender.get();
    // Runs on each state update until a connection stands, then once for this page.
    if (lastLocalPresetRestored || connection == nullptr || ! connection->isConnected())
        return;

    // Set before the file is looked for, so that a missing or refused preset is not tried again on
    // each update.
    lastLocalPresetRestored = true;

    const auto name = getAppSettings()->getValue (PresetNames::lastLocalPresetKey, {});
    if (name.isEmpty())
        return;

    const juce::File file (getLocalPresetFile (name));
    if (getLocalPresetFile (name).isEmpty() || ! file.existsAsFile())
        return;

    // The same reader, with its size, encoding and depth bounds, as every personal preset.
    juce::String error;
    auto xml = PersonalPresetFile::read (file, error);
    if (xml == nullptr)
    {
        VornaLog::write ("ERROR: Last local preset " + file.getFileName() + " not loaded: " + error);
        return;
    }

    // Loaded without exclusions, unlike applyPersonalPreset, which passes its kept list.
    if (! connection->getUserList().loadFromXml (xml.get(), {}, false, false))
        VornaLog::write ("ERROR: Last local preset " + file.getFileName() + " not loaded: the mix model refused it");
}

//==============================================================================
void PresetScreen::updateFromState (bool force)
{
    // Comes before the visibility test, so the last preset is restored even if the page is not
    // showing.
    restoreLastLocalPreset();

    if (! isShowing())
    {
        if (isTimerRunning (listPollTimer) && userMode() <= adminMode)
            stopTimer (listPollTimer);
        return;
    }

    if (auto* connection = sender.get())
        buildComboItems (connection->getPresetList());

    refreshSnapshotColumn (force);
}

void PresetScreen::buildComboItems (const juce::StringArray& entries)
{
    auto* connection = sender.get();
    // An open popup is left alone: a rebuild would change the items while the user is choosing.
    // The next update catches up.
    if (connection == nullptr || showCombo.isPopupActive())
        return;

    const int mode = userMode();
    const int type = unitType();
    const bool surfaceOrApp = isSurfaceOrApp();
    const bool offline = isConnectedToLocalOfflineEditor();

    // Every entry classed once, each class in list order.
    std::array<juce::StringArray, 8> byClass;
    for (auto& entry : entries)
        byClass[(size_t) classifyPresetEntry (entry, mode)].add (entry);
    const auto ofClass = [&byClass] (PresetSource source) -> const juce::StringArray& { return byClass[(size_t) source]; };

    // The items as (id, text); id 0 is a heading, -1 a separator.
    std::vector<std::pair<int, juce::String>> items;
    int id = 1;

    // Adds a line only after an item or a heading, so the list neither starts with a separator nor
    // shows two in a row.
    const auto separator = [&items]
    {
        if (! items.empty() && items.back().first != -1)
            items.emplace_back (-1, juce::String());
    };
    const auto heading = [&items] (const juce::String& text) { items.emplace_back (0, text); };
    const auto item = [&items, &id] (const juce::String& text)
    {
        // An empty text takes no id, so the ids of the items stay consecutive.
        if (text.isNotEmpty())
            items.emplace_back (id++, text);
    };
    int listed = 0; // entries of the unit's own sections found in the list
    const auto section = [&] (const juce::String& title, PresetSource source)
    {
        separator();
        heading (title);
        for (auto& entry : ofClass (source))
            item (entry);
    };
    const auto utilities = [&]
    {
        separator();
        heading (sectionUtilities);
        // Takes the next two ids without moving the counter; the backup section, the only one that
        // can follow, steps over them itself.
        items.emplace_back (id, manageLocalPresets);
        items.emplace_back (id + 1, importPreset);
    };

    juce::String placeholder;
    // The text shown while nothing is chosen: the preset applied last on this page in personal
    // mode, the last local preset for a surface or application, otherwise the show that the
    // connection reports as active.
    if (mode == personalMode)
        placeholder = showPlaceholder;
    else if (surfaceOrApp)
        placeholder = getLastLocalPreset();
    else
        placeholder = connection->getActivePreset();

    if (! surfaceOrApp)
    {
        separator();
        heading (sectionPreset);
        const bool any = ! ofClass (PresetSource::Preset).isEmpty();
        for (auto& entry : ofClass (PresetSource::Preset))
        {
            item (entry);
            const auto presetSuffix = PresetNames::suffixOf (PresetSource::Preset);
            // Gives "defaultOFF (X)" a second entry, "defaultOFF *All in last group* (X)".
            // loadPreset recognises the extra text as load mode 1 and takes it out of the name
            // again.
            if (entry.equalsIgnoreCase (PresetNames::defaultOffName + presetSuffix)
                && connection->getDeviceFirmwareVersionNumber() >= allInLastGroupFirmware)
                item (entry.replace (presetSuffix, getLoadModeSuffix (1) + presetSuffix));
        }
        // While the list holds no built-in presets, the two default names are offered without a
        // suffix; classifyPresetEntry still takes them as presets.
        if (! any)
        {
            item (PresetNames::defaultName);
            item (PresetNames::defaultOffName);
        }
    }

    if (mode < showMode)
    {
        if (mode == personalMode || surfaceOrApp)
        {
            section (sectionUserPreset, PresetSource::UserPreset);
            utilities();
        }
    }
    else
    {
        if (type == controlSurfaceType)
        {
            if (! offline)
            {
                separator();
                heading (sectionUserShow);
                for (int n = 1; n <= showSlots; ++n)
                {
                    // Each of the 64 slots gets a line, filled or not. Number 7 gives "SLOT_07";
                    // the first entry that starts with it is shown, and without one the line ends
                    // in " *[EMPTY]", which followShowCombo reads as an empty slot.
                    const auto prefix = slotPrefix + juce::String (n).paddedLeft ('0', 2);
                    juce::String found;
                    for (auto& entry : ofClass (PresetSource::UserShow))
                    {
                        if (entry.startsWith (prefix))
                        {
                            found = entry;
                            ++listed;
                            break;
                        }
                    }
                    item (found.isNotEmpty() ? found
                                             : prefix + PresetNames::suffixOf (PresetSource::UserShow) + PresetNames::stampStart
                                                   + "EMPTY]");
                }
            }
        }
        else
        {
            separator();
            const auto userName = connection->getUserName();
            heading (offline ? "OFFLINE EDITOR (" + userName + "):"
                             : type != applicationType ? "VORNA PROCESSOR (" + userName + "):" : appShowsHeading);
            for (auto& entry : ofClass (PresetSource::ProcessorShow))
            {
                item (entry);
                ++listed;
            }
            if (type == applicationType)
            {
                heading (appUserShowsHeading);
                for (auto& entry : ofClass (PresetSource::UserShow))
                {
                    item (entry);
                    ++listed;
                }
            }
        }

        // Nothing from the unit has arrived yet, so the list is asked for again, on each call for
        // as long as this stays so. The offline editor is not asked.
        if (listed == 0 && ! offline)
            requestListOfPresets();

        if (! offline)
        {
            if (type != controlSurfaceType && type != applicationType)
                section (sectionUsb, PresetSource::UsbShow);
            if (type != controlSurfaceType)
                section (sectionThisApp, PresetSource::AppShow);
            if (surfaceOrApp)
            {
                separator();
                heading (sectionUserPreset);
                // Here user presets are listed only if their names have the slot form, such as
                // "SLOT_07 (X)".
                for (auto& entry : ofClass (PresetSource::UserPreset))
                    if (entry.matchesWildcard ("SLOT_?? *", true))
                        item (entry);
            }
        }

        utilities();

        if (! surfaceOrApp)
        {
            separator();
            heading (sectionBackup);
            // Steps over the two ids used by the utilities, so that a backup does not share an id
            // with "Manage Local Presets" or "Import Preset".
            id += 2;
            for (auto& entry : ofClass (PresetSource::Backup))
                item (entry);
        }
    }

    const bool editable = ! surfaceOrApp;
    // This runs on each state update, so an unchanged list ends here. Otherwise the box would be
    // emptied and filled again and again while the user works with it.
    if (items == lastComboItems && placeholder == showCombo.getTextWhenNothingSelected()
        && editable == showCombo.isTextEditable())
        return;

    lastComboItems = items;
    // In JUCE, clear also drops the selection and its text when the box is not editable. Making it
    // editable first lets the current text survive the rebuild; the wanted state is set right
    // after.
    showCombo.setEditableText (true);
    showCombo.clear (juce::sendNotificationAsync);
    showCombo.setEditableText (editable);
    showCombo.setTextWhenNothingSelected (placeholder);
    showCombo.setJustificationType (juce::Justification::centredLeft);

    for (auto& [itemId, text] : items)
    {
        if (itemId == -1)
            showCombo.addSeparator();
        else if (itemId == 0)
            showCombo.addSectionHeading (text);
        else
            showCombo.addItem (text, itemId);
    }
}

//==============================================================================
void PresetScreen::comboBoxChanged (juce::ComboBox* box)
{
    if (box == nullptr)
        return;

    // The show list and the list in the preset dialogs share this listener and are told apart by
    // component name.
    if (box->getName() == showCombo.getName())
    {
        followShowCombo();
        return;
    }

    if (box->getName() == "PersonalPresetList")
    {
        const auto text = box->getText();
        for (auto& b : dialogButtons)
            if (b != nullptr)
                b->setEnabled (text.isNotEmpty());

        // "Gig (X)" puts "Gig " into the name field, with the blank before the bracket; a text
        // without a bracket is taken whole. Setting the text notifies the field's listeners.
        if (text.isNotEmpty())
            if (auto* dialog = dynamic_cast<juce::AlertWindow*> (openDialog.getComponent()))
                if (auto* editor = dialog->getTextEditor ("PersonalPresetName"))
                    editor->setText (text.upToLastOccurrenceOf ("(", false, false), true);
    }
}

void PresetScreen::textEditorTextChanged (juce::TextEditor& editor)
{
    if (editor.getName() != "PersonalPresetName")
        return;

    // An empty name cannot be confirmed. Entries of dialogButtons can be null once their dialog is
    // gone, hence the test.
    for (auto& b : dialogButtons)
        if (b != nullptr)
            b->setEnabled (editor.getText().isNotEmpty());
}

bool PresetScreen::showExists (const juce::String& base, const juce::StringArray& entries) const
{
    // base must already be free of extension and suffix, since the entries are cut down in the
    // same way before the case-sensitive comparison.
    for (auto& entry : entries)
        if (listedShowName (entry) == base)
            return true;
    return false;
}

void PresetScreen::followShowCombo()
{
    const int mode = userMode();
    const auto textByMode = mode == personalMode ? juce::String ("Export") : juce::String ("Transfer");
    auto text = showCombo.getText();
    // base is the text without extension and stamp, while source is judged from the full text,
    // whose suffix is needed for it. Both are fixed here and do not follow the changes made to the
    // box further down.
    auto base = stripPresetExtension (text);
    const auto source = getPresetSource (text);

    // The two utility items are commands and not shows. After one of them the selection is reset,
    // so that picking the same item again counts as a change.
    if (base == manageLocalPresets)
    {
        revealInFileBrowser (getPresetsFolder());
        showCombo.setSelectedId (0, juce::sendNotificationAsync);
        return;
    }

    if (base == importPreset)
    {
        openImportChooser();
        showCombo.setSelectedId (0, juce::sendNotificationAsync);
        return;
    }

    // base now names the placeholder, but source is still the class of the empty text: a user
    // preset in personal mode, None otherwise.
    if (text.isEmpty())
        base = showCombo.getTextWhenNothingSelected();

    if (showCombo.isTextEditable())
    {
        // Takes the stamp out of an editable box, so "Gig *[1]" becomes "Gig". The text is set
        // only if something was cut, so the notification that follows does not lead to another
        // change.
        const auto cut = text.contains (PresetNames::stampStart) ? text.upToLastOccurrenceOf (PresetNames::stampStart, false, false)
                                                                 : text;
        if (cut != text)
            showCombo.setText (cut, juce::sendNotificationAsync);
    }

    // Puts the four buttons into one state at a time, so that each case below has to decide on
    // every one of them.
    const auto set = [this] (bool load, bool save, const juce::String& saveText, bool del, bool transfer,
                             const juce::String& transferText)
    {
        loadButton->setEnabled (load);
        saveButton->setEnabled (save);
        saveButton->setButtonText (saveText);
        deleteButton->setEnabled (del);
        transferButton->setEnabled (transfer);
        transferButton->setButtonText (transferText);
    };

    // A read-only box with nothing selected names no show, so no button applies.
    if (! showCombo.isTextEditable() && showCombo.getSelectedId() == 0)
    {
        for (auto* b : { loadButton, saveButton, deleteButton, transferButton })
            b->setEnabled (false);
    }
    else if (base.isEmpty() || base == PresetNames::placeholderText)
    {
        set (false, false, "Save", false, false, textByMode);
    }
    else if (source == PresetSource::UserShow)
    {
        // Slots of the unit. An empty slot can be saved to, but loading, deleting and transferring
        // need a filled one, and loading also needs a connection whose user name is not "NOT
        // CONNECTED". Saving is open when the unit's own settings report personal mode or the unit
        // is a control surface.
        const int unitMode = getRemoteAppSettings().getIntValue ("TechnicianMode", 0);
        const bool filled = ! text.endsWithIgnoreCase (PresetNames::emptyStamp);
        auto* connection = sender.get();
        const bool mixConnected = connection != nullptr && connection->getUserName() != "NOT CONNECTED";
        const bool canSave = unitMode == personalMode || isConnectedDeviceType (controlSurfaceType);
        set (filled && mixConnected && canSave, canSave, "Save", canSave && filled, filled && canSave, textByMode);
    }
    else if (source == PresetSource::None
             || (source == PresetSource::UserPreset && mode == personalMode && getLocalPresetFile (base).isEmpty()))
    {
        // A name with no show or file behind it yet: saving it is the one thing that can be done.
        set (false, true, "Save", false, false, textByMode);
    }
    else
    {
        auto* connection = sender.get();
        const auto entries = connection != nullptr ? connection->getPresetList() : juce::StringArray();
        const bool isApp = isConnectedDeviceType (applicationType);
        const bool offline = isConnectedToLocalOfflineEditor();
        const int firmware = connection != nullptr ? connection->getDeviceFirmwareVersionNumber() : 0;
        const bool exists = showExists (base, entries);

        switch (source)
        {
            case PresetSource::ProcessorShow:
                // The two default names can be loaded even if the list does not contain them;
                // other names must be listed. For a unit of the application type both loading and
                // saving are off.
                set (! isApp && (exists || base.equalsIgnoreCase (PresetNames::defaultName)
                                 || base.equalsIgnoreCase (PresetNames::defaultOffName)),
                     ! isApp, exists ? "Update" : "Save", exists, exists,
                     offline || mode == personalMode ? "Export" : "Transfer");
                break;

            case PresetSource::UsbShow:
                // A show on the USB drive has to be transferred first, so it can be neither loaded
                // nor saved here. The caption of Save stays as it was.
                set (false, false, saveButton->getButtonText(), true, ! offline, "Transfer from USB");
                break;

            case PresetSource::AppShow:
            case PresetSource::Backup:
            {
                // In personal mode the firmware does not count. In the other modes loading
                // includes a transfer, so it needs the firmware for that and a real unit. A backup
                // can also be loaded in the offline editor.
                bool load = mode == personalMode ? ! isApp : firmware >= firstTransferFirmware && ! offline && ! isApp;
                if (source == PresetSource::Backup)
                    load = load || offline;
                set (load, true, "Export", true, ! offline, "Transfer from App");
                break;
            }

            case PresetSource::UserPreset:
                if (mode == personalMode)
                {
                    // Replaces the entry by its bare name. In personal mode a name without a
                    // suffix is still classified as a user preset, so the later actions treat it
                    // the same way.
                    showCombo.setText (base, juce::sendNotificationAsync);
                    set (true, true, getLocalPresetFile (base).isNotEmpty() ? "Update" : "Save", true, true, "Export");
                }
                else if (isSurfaceOrApp())
                {
                    showCombo.setText (base, juce::sendNotificationAsync);
                    set (false, true, "Export", true, true, "Transfer from App");
                }
                break;

            case PresetSource::Preset:
                set (true, false, "Save", false, false, textByMode);
                break;

            case PresetSource::None:
            case PresetSource::UserShow:
                break;
        }
    }

    auto* connection = sender.get();
    const int firmware = connection != nullptr ? connection->getDeviceFirmwareVersionNumber() : 0;
    juce::String loadText;
    // For whole numbers this is the same limit as firstTransferFirmware, so the caption matches
    // what onLoadButton will do.
    if ((source == PresetSource::AppShow || source == PresetSource::Backup) && firmware > 50400)
        loadText << "Transfer+";
    loadText << "Load";
    if (source == PresetSource::Preset)
        loadText << " Default";
    loadButton->setButtonText (loadText);
}

//==============================================================================
void PresetScreen::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);

    if (button == nullptr)
        return;

    // Holding the button asks for plain XML; the flag matters only where the save ends in
    // exportShowFile.
    if (button == saveButton)
        savePersonalPreset (getShowName(), isHeld (button));
    else if (button == loadButton)
        onLoadButton (button);
    else if (button == deleteButton)
    {
        // In GUI test mode no delete dialog opens, so a click made by the test cannot lead to a
        // deletion.
        if (! isGuiTestModeActive())
            showDeleteDialog();
    }
    else if (button == transferButton)
        onTransferButton (button);
    else if (button == saveMixButton)
        showSavePersonalPresetDialog();
    else if (button == loadMixButton)
        showRestorePersonalPresetDialog();
    else if (button == setValuesButton)
        showSetValuesDialog();
    else
        handleSnapshotClick (button);
}

void PresetScreen::onLoadButton (juce::Button* button)
{
    const auto name = getShowName();
    const auto source = getPresetSource (name);
    auto* connection = sender.get();
    const int firmware = connection != nullptr ? connection->getDeviceFirmwareVersionNumber() : 0;

    // The processor can take the show itself: it is sent over and loaded there, and loadPreset is
    // not used. The box is then emptied.
    if ((source == PresetSource::AppShow || source == PresetSource::Backup) && firmware >= firstTransferFirmware)
    {
        transferPresetToProcessor (name, true);
        showCombo.setText ({}, juce::sendNotificationAsync);
        return;
    }

    const bool builtIn = name.endsWith ("(PRESET)");
    // The dialog with options comes after a long press, or after a normal click on a show that is
    // not built in while technician mode or console sync is active. Below mode 21 the show is
    // loaded without asking.
    const bool offer = isHeld (button) || (! builtIn && (isTechnicianModeRefreshed (false) || isConsoleSyncActive()));

    if (offer && userMode() >= 21)
        showLoadDialog (name);
    else
        loadPreset (name, {}, false);
}

void PresetScreen::onTransferButton (juce::Button* button)
{
    const auto name = getShowName();

    // The offline editor has no other end to transfer to, so the button exports to a file there,
    // whatever the class of the entry.
    if (isConnectedToLocalOfflineEditor())
    {
        exportShowFile (name, isHeld (button));
        return;
    }

    // The name is stripped of suffix, stamp, blanks and extension, and the extension that the
    // receiver expects is put on again: "Gig.xml (X)" goes out as "Gig.xml".
    const auto cleaned = cleanPresetName (name, true, false);

    switch (getPresetSource (name))
    {
        case PresetSource::ProcessorShow:
            sendToUnit (makeNamedMessage (OscAddresses::controlPresetCopyToUSB, cleaned + ".xml"));
            break;
        case PresetSource::UsbShow:
            sendToUnit (makeNamedMessage (OscAddresses::controlPresetCopyToInternal, cleaned + ".xml"));
            break;
        case PresetSource::AppShow:
        case PresetSource::Backup:
            transferPresetToProcessor (name, false);
            break;
        case PresetSource::UserPreset:
            // Only a control surface is sent the preset; for other units it is exported as a file.
            if (isConnectedDeviceType (controlSurfaceType))
                transferPresetToProcessor (name, false);
            else
                exportShowFile (name, false);
            break;
        case PresetSource::UserShow:
            sendToUnit (makeNamedMessage (OscAddresses::controlPresetCopyToUSB, cleaned + ".wup"));
            break;
        case PresetSource::None:
        case PresetSource::Preset:
            break;
    }
}

//==============================================================================
void PresetScreen::holdDialog (juce::AlertWindow* dialog, std::function<void (PresetScreen&, int)> finished)
{
    // One dialog at a time: an older one is deleted before the new one takes its place. This also
    // empties dialogButtons, so callers collect their buttons after this call.
    closeOpenDialog();
    openDialog = dialog;
    dialog->centreAroundComponent (this, dialog->getWidth(), dialog->getHeight());

    // The dialog outlives a page that is deleted while it is open; then its answer is dropped,
    // as is the answer of a dialog that the page closed or replaced.
    juce::Component::SafePointer<PresetScreen> page (this);
    // This pointer is only compared and never followed, so it does no harm if the dialog has been
    // deleted by then.
    const juce::Component* identity = dialog;
    // JUCE takes over the callback and, through the last argument, deletes the dialog when it is
    // dismissed. The page may delete it sooner through closeOpenDialog.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([page, identity, finished] (int result)
    {
        if (page != nullptr && page->openDialog.getComponent() == identity)
            finished (*page, result);
    }), true);
}

void PresetScreen::closeOpenDialog()
{
    // Does nothing if no dialog is open or if JUCE has already deleted it, so it can be called at
    // any time.
    if (auto* dialog = dynamic_cast<juce::AlertWindow*> (openDialog.getComponent()))
        delete dialog;
    openDialog = nullptr;
    dialogButtons.clear();
}

void PresetScreen::showLoadDialog (const juce::String& name)
{
    if (isGuiTestModeActive())
        return;

    const bool builtIn = name.endsWith ("(PRESET)");
    const bool metaAllowed = isTechnicianModeRefreshed (false) || userMode() > adminMode;

    auto* dialog = new VornaAlertWindow (loadDialogTitle, "Load show file: " + name + " with Options.",
                                         juce::MessageBoxIconType::NoIcon, nullptr);
    // The hidden field carries the name to showLoadDialogFinished, so the show that is loaded is
    // the one the dialog was opened for, even if the box has changed in the meantime.
    dialog->addTextEditor (nameField, name);
    if (auto* field = dialog->getTextEditor (nameField))
    {
        field->setEnabled (false);
        field->setVisible (false);
    }

    if (! builtIn)
        dialog->addTextBlock (loadWithRouting + routingHelp);
    if (metaAllowed)
        dialog->addTextBlock (loadUnmappedOnly + unmappedHelp);

    // The results are read in showLoadDialogFinished: 0 cancels, 1 loads without options, 12 adds
    // the routing, 13 leaves out the remote data. Both places must agree.
    dialog->addButton ("Cancel", 0);
    dialog->addButton ("LOAD", 1, juce::KeyPress (juce::KeyPress::returnKey));
    if (! builtIn)
        dialog->addButton (loadWithRouting, 12);
    if (metaAllowed)
        dialog->addButton (loadUnmappedOnly, 13);

    holdDialog (dialog, [] (PresetScreen& page, int result) { page.showLoadDialogFinished (result); });
}

void PresetScreen::showLoadDialogFinished (int result)
{
    auto* dialog = dynamic_cast<juce::AlertWindow*> (openDialog.getComponent());
    // Read before closeOpenDialog deletes the field. Without a dialog the name is empty and
    // nothing is loaded.
    const auto name = dialog != nullptr ? dialog->getTextEditorContents (nameField) : juce::String();

    if (result != 0 && dialog != nullptr)
    {
        juce::StringArray options;
        if (result == 12)
            options.add (routingOption);
        else if (result == 13)
            options.add (excludeRemoteDataOption);

        loadPreset (name, options, false);
    }

    closeOpenDialog();
}

void PresetScreen::showDeleteDialog()
{
    auto* dialog = new VornaAlertWindow (deleteDialogTitle, "Do you really want to permanently delete:\n" + showCombo.getText()
                                                                + " ?\nThis cannot be undone.",
                                         juce::MessageBoxIconType::NoIcon, nullptr);
    dialog->addButton ("Cancel", 0);
    dialog->addButton ("DELETE", 1, juce::KeyPress (juce::KeyPress::returnKey));
    holdDialog (dialog, [] (PresetScreen& page, int result) { page.deleteShowDialogFinished (result); });
}

void PresetScreen::deleteShowDialogFinished (int result)
{
    // Can close first, unlike the other handlers, because it needs nothing from the dialog but the
    // result.
    closeOpenDialog();

    if (result == 0)
        return;

    const auto name = getShowName();

    if (name.equalsIgnoreCase (showCombo.getTextWhenNothingSelected()))
    {
        sendToUnit (makeDeleteMessage (name + ".xml"));
    }
    else
    {
        // Sends the request to where the entry lives: the unit for processor and USB shows, the
        // unit's app port for slots, the local folder for the rest. Built-in presets have nothing
        // to delete.
        switch (getPresetSource (name))
        {
            case PresetSource::ProcessorShow:
                sendToUnit (makeDeleteMessage (cleanPresetName (name, true, false) + ".xml"));
                break;
            case PresetSource::UsbShow:
                sendToUnit (makeDeleteMessage (name + ".xml"));
                break;
            case PresetSource::UserShow:
                sendToUnitAppPort (makeNamedMessage (OscAddresses::appControlPresetDelete,
                                                     cleanPresetName (name, true, false) + ".wup"));
                break;
            case PresetSource::AppShow:
            case PresetSource::UserPreset:
            case PresetSource::Backup:
                deletePreset (name);
                break;
            case PresetSource::None:
            case PresetSource::Preset:
                break;
        }
    }

    // Asks for the lists afresh, so that the page shows what is left after the deletion.
    rebuildShowList();
}

//==============================================================================
void PresetScreen::loadPreset (const juce::String& requestedName, const juce::StringArray& options, bool transferIfOnlyLocal)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    // The load mode has to be read before the name is cleaned: cleaning removes the blanks, and
    // the suffix would not be found any more.
    const int loadMode = findLoadModeSuffix (requestedName);
    auto name = stripLoadModeSuffix (requestedName);
    // Classified before cleaning as well, because cleaning takes off the suffix that tells the
    // class.
    const auto source = getPresetSource (name);
    name = cleanPresetName (name, false, false);

    // Loading a default in remote mode leaves that mode for adminMode and tells the user. With the
    // option that excludes remote data the mode stays as it is.
    if ((name.equalsIgnoreCase (PresetNames::defaultName) || name.equalsIgnoreCase (PresetNames::defaultOffName))
        && userMode() == remoteMode && ! options.contains (excludeRemoteDataOption))
    {
        auto* main = getMainComponent();
        if (main != nullptr)
            main->showConfirmation (extCtrlSwitchedOff, false, true);
        connection->setTechnicianMode (adminMode);
        if (main != nullptr)
            main->postCommandMessage (presetLoadedCommand);
    }

    // source was taken from the name as requested and does not change when the placeholder steps
    // in here.
    if (name.isEmpty())
        name = showCombo.getTextWhenNothingSelected();
    showCombo.setText (name, juce::sendNotificationAsync);

    if (source == PresetSource::UserShow || isSurfaceOrApp())
    {
        sendToUnitAppPort (makeNamedMessage (OscAddresses::appControlPresetLoad, cleanPresetName (name, true, false) + ".wup"));
    }
    else if (source == PresetSource::UserPreset || userMode() == personalMode)
    {
        // A refused preset ends the call here, so that the restart at the end is not requested for
        // a load that did not happen.
        if (! applyPersonalPreset (name))
            return;
    }
    else
    {
        if (transferIfOnlyLocal)
        {
            // Looks for the name among the shows on both sides. The transfer is made only if the
            // name is among the shows of this application and not on the processor; a processor
            // entry ends the search at once, since its copy can be loaded directly.
            bool localSeen = false, processorFound = false;
            for (auto& entry : connection->getPresetList())
            {
                const auto kind = getPresetSource (entry);
                const auto entryName = cleanPresetName (entry, false, false);
                if (kind == PresetSource::ProcessorShow && entryName == name)
                {
                    processorFound = true;
                    break;
                }
                localSeen = localSeen || (kind == PresetSource::AppShow && entryName == name);
            }

            if (localSeen && ! processorFound)
            {
                transferPresetToProcessor (name, true);
                return;
            }
        }

        // The order of the arguments is fixed: the name, then the options, then the messages to be
        // sent after loading, which exist for load mode 1.
        auto message = makePresetSelectMessage (name);
        for (auto& option : options)
            message.pushStr (option.toStdString());
        for (auto& text : getPostSendMessages (loadMode))
            message.pushStr (text.toStdString());
        sendToUnit (message);

        requestUserInfoUpdate();
        // The snapshots belong to the show that was loaded before, so they are dropped here and on
        // the page, and the new list is requested after the selection message has gone out.
        connection->clearSnapshots();
        snapshotEntries.clear();
        connection->requestListOfSnapshots();
        VornaLog::write ("CRITICAL: Loading Preset: " + name + " on VORNA processor.");
    }

    if (auto* main = getMainComponent())
        main->requestRemoteRestart (true);
}

void PresetScreen::savePersonalPreset (const juce::String& requestedName, bool plainXml)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    auto name = requestedName.isNotEmpty() ? requestedName : showCombo.getTextWhenNothingSelected();
    // Without any name the current time in milliseconds serves as one.
    if (name.isEmpty())
        name = juce::String (VornaTime::currentTimeMillis());

    const auto source = getPresetSource (name);
    // Uses name by reference, so it takes the value at the moment of the call; both calls come
    // before the name is cleaned below.
    const auto appSave = [this, &name]
    {
        sendToUnitAppPort (makeNamedMessage (OscAddresses::appControlPresetSave, cleanPresetName (name, true, false) + ".wup"));
    };

    if (source == PresetSource::UserShow)
    {
        appSave();
        return;
    }

    if (isSurfaceOrApp())
    {
        // On a surface or application, local entries are exported as files and anything else is
        // saved by the unit through its app port.
        if (source == PresetSource::AppShow || source == PresetSource::UserPreset)
            exportShowFile (name, plainXml);
        else
            appSave();
        return;
    }

    if (source == PresetSource::ProcessorShow || source == PresetSource::UserPreset)
    {
        // The extension is kept here, so "My Mix.wup" becomes "MyMix.wup", and fileFor does not
        // add a second one.
        name = cleanPresetName (name, false, true);

        if (source == PresetSource::ProcessorShow)
        {
            sendToUnit (makePresetSaveMessage (name, ! connection->isDemoMode()));
            connection->addToPresetList (name);
        }
        else if (! writePersonalPreset (name))
        {
            return;
        }

        // The old selection is cleared without a notification, so that listeners hear only of the
        // new name. The direct call then updates the buttons at once, as in rebuildShowList.
        showCombo.setSelectedId (0, juce::dontSendNotification);
        showCombo.setText (name, juce::sendNotificationAsync);
        comboBoxChanged (&showCombo);
        showPlaceholder = name;
        return;
    }

    // What is left are None and the built-in presets; these are not saved.
    if (source == PresetSource::AppShow || source == PresetSource::Backup)
        exportShowFile (name, plainXml);
}

void PresetScreen::sendUserWithRecallSafeOptions (RscUser* user, const juce::StringArray& options)
{
    auto* own = getUser();
    if (user == nullptr || own == nullptr)
        return;

    // Two outputs make one mix: left output 1 gives mix 1, and left output 3 gives (3 - 1) / 2 + 1
    // = 2.
    const int mix = (own->getOutChannelLeft() - 1) / 2 + 1;
    RscUsersChannelSettingsList::MessageList visibility;
    // Visibility is taken from the page's own mix and sent ahead of the settings.
    own->getChannelSettingsList().appendVisibilityMessages (mix, visibility);
    sendMessagesToUnit (visibility);

    const int inputs = user->getChannelSettingsList().getNumberOfInputs();
    // The settings go out in groups of eight channels to keep each message small. The test
    // includes the number of inputs itself, so one message is sent even without inputs, and 16
    // inputs give three, starting at 0, 8 and 16.
    for (int first = 0; first <= inputs; first += channelsPerUserXml)
    {
        juce::XmlElement list ("UserList");
        user->writeToXml (&list, 100, first, first + channelsPerUserXml);

        oscpkt::Message message (OscAddresses::userUserXML.getText().toStdString());
        // The order of the arguments is the XML on a single line, true, the word
        // "RecallSafeOptions" and then the names to be kept. Each group repeats these names, so
        // that each message is complete in itself.
        message.pushStr (list.toString (juce::XmlElement::TextFormat().singleLine()).toStdString());
        message.pushBool (true).pushStr ("RecallSafeOptions");
        for (auto& option : options)
            message.pushStr (option.toStdString());
        sendToUnit (message);
    }
}

void PresetScreen::sendRecallSafeSettings()
{
    auto* connection = sender.get();
    if (connection == nullptr || userMode() < 21)
        return;

    auto& users = connection->getUserList();
    auto names = users.getRecallSafeSettings();
    // A position is described by several attributes together. If either location name is
    // protected, all eight are added, so that a recall cannot change one part of a position and
    // leave the rest. The names are read again afterwards to include the additions.
    if (names.contains ("LocationX") || names.contains ("Location"))
    {
        for (auto* attribute : { "R", "Theta", "Phi", "WidthOffset", "LocationX", "LocationY", "LocationZ", "ChannelMode" })
            users.addRecallSafeSetting (attribute);
        names = users.getRecallSafeSettings();
    }

    // Sent even when no name is protected; the message then has no arguments.
    oscpkt::Message message (OscAddresses::controlRecallSafeSettings.getText().toStdString());
    for (auto& name : names)
        message.pushStr (name.toStdString());
    sendToUnit (message);
}

void PresetScreen::presetLoaded()
{
    // The same follow-up that loadPreset requests for its own loads, with the command message
    // added.
    if (auto* main = getMainComponent())
    {
        main->postCommandMessage (presetLoadedCommand);
        main->requestRemoteRestart (true);
    }
}

//==============================================================================
void PresetScreen::testModeStep()
{
    if (! isShowing() || getNumChildComponents() < 2)
        return;

    // One child is drawn at random in each step; if it is not a visible button, the step passes
    // without a click. At least two children are needed for a draw.
    auto* child = getChildComponent (juce::Random::getSystemRandom().nextInt (getNumChildComponents()));
    if (auto* button = dynamic_cast<juce::Button*> (child))
    {
        if (button->isVisible())
            button->triggerClick();
    }
}

//==============================================================================
// A local show or preset file deleted by its entry.
void PresetScreen::deletePreset (const juce::String& name)
{
    // getLocalPresetFile returns only files within the preset folder, so an entry cannot lead to
    // the deletion of a file elsewhere. An empty path means that no such file was found.
    const auto path = getLocalPresetFile (name);
    const juce::File file (path.isNotEmpty() ? juce::File (path) : juce::File());

    if (path.isEmpty() || file.isDirectory() || ! file.existsAsFile())
    {
        if (auto* main = getMainComponent())
            main->showConfirmation ("Preset " + name + "\n" + path + " could not be deleted! " + path, true, false);
        return;
    }

    file.deleteFile();
    // The list is built again from the folder, so the entry disappears only if its file is really
    // gone.
    rebuildShowList();
}
