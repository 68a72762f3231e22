// The top-bar and side-bar buttons of a window: class, text, images, behaviour flags, radio
// groups, keyboard shortcuts and help texts, and the help text of the shortcut list.

#include "MainVORNAappComponent.h"

#include "ShortcutKeys.h"
#include "WebPages.h"
#include "WindowTopBar.h"
#include "gui/toolkit/ColourTheme.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // Sets up a window's buttons in two stages: createScreenButton builds the four screen buttons,
    // which the window owns, and createTopBarButtons then configures the controls that already
    // exist as members of topBar. Those controls become children of the window in one loop near
    // the end, where the buttons among them also get the window as listener. Children are added
    // hidden, so visibility and stacking are settled after that loop. makeShortcutHelpText works
    // from its own text tables, separate from the shortcuts registered on the buttons, so the two
    // have to be changed together.
    constexpr int screenRadioGroup = 11;
    // Must differ from screenRadioGroup: JUCE applies a radio group among children of one parent,
    // and both sets are children of the window. With a shared id, choosing a display mode would
    // switch off the current screen button.
    constexpr int displayModeRadioGroup = 13;
    constexpr juce::uint32 warningColourId = 0x2004016; // 33570838

    // One row of the help text. label and first are needed in each row, as both are used
    // unchecked; second is nullptr when there is one chord.
    struct ShortcutEntry
    {
        const char* label;
        const char* first;
        const char* second;
    };

    const ShortcutEntry serviceShortcuts[] = {
        { "MIDI Settings", "CMD + CTL + ALT + D", nullptr },
        { "OSC Test Mode", "CMD + CTL + ALT + O", nullptr },
        { "OSC Log Window", "CMD + CTL + ALT + L", nullptr },
        { "OSC Log Level Increase", "CMD + CTL + ALT + F6", nullptr },
        { "OSC Log Level Decrease", "CMD + CTL + ALT + F5", nullptr },
        { "TEST MODE", "CMD + CTL + ALT + T", nullptr },
        { "Custom SetProperty", "SHIFT + CTL + P", nullptr },
        { "Send Custom OSC", "SHIFT + CTL + O", nullptr },
        { "Network Statistics", "SHIFT + CTL + N", nullptr },
        { "Audio Test", "CMD + CTL + ALT + P", nullptr },
        { "Sync Settings from Other Device", "SHIFT + CTL + CMD + ALT + B", nullptr },
    };

    // Text for the help list alone: no shortcut is registered from here. When a chord changes in
    // createTopBarButtons, for example "CMD + M" on meterButton, its row here has to follow. In
    // the zoom row the two chords belong to two buttons, zoom out and zoom in.
    const ShortcutEntry userShortcuts[] = {
        { "CONFIG Menu", "CMD + ,", nullptr },
        { "METERS Menu", "CMD + M", nullptr },
        { "FADERS Menu", "CMD + F", nullptr },
        { "STAGE Menu", "CMD + ALT + S", nullptr },
        { "Elevation / 2nd STAGE Menu", "CMD + ALT + H", nullptr },
        { "CONFIG > INFO Screen", "CMD + I", nullptr },
        { "CONFIG > SHOWS Screen", "CMD + ALT + O", nullptr },
        { "CONFIG > ROUTING Screen", "CMD + R", nullptr },
        { "Zoom Icons/Faders", "CMD + -", "CMD + +" },
        { "Musician CUE", "CMD + SHIFT + M", nullptr },
        { "Engineer CUE", "CMD + t", nullptr },
        { "Next Mix", "CMD + cursor right", "CMD + ALT + cursor right" },
        { "Previous Mix", "CMD + cursor left", "CMD + ALT + cursor left" },
        { "Create Snapshot", "CMD + SHIFT + N", nullptr },
        { "CONFIG > PRESET > Set Values", "CMD + SHIFT + S", nullptr },
        { "Show Mix on :lostrepane:", "SHIFT + CMD + CTL + ALT + C", nullptr },
        { "Start OFFLINE Editor", "CMD + O", nullptr },
        { "Reveal :app Settings Folder", "CMD + CTL + ALT + X", nullptr },
        { "IP Connect Menu", "CMD + SHIFT + C", nullptr },
        { "EXT CTRL | Enable Mapped Channels", "CMD + ALT + R", nullptr },
        { "New :app Window", "CMD + N", nullptr },
        { "Align ALL :app Windows", "CMD + CTL + ALT + A", nullptr },
        { "Grid of 4 :app Windows", "CMD + CTL + ALT + 4", nullptr },
        { "Grid of 6 :app Windows", "CMD + CTL + ALT + 6", nullptr },
        { "Grid of 8 :app Windows", "CMD + CTL + ALT + 8", nullptr },
        { "Grid of 9 :app Windows", "CMD + CTL + ALT + 9", nullptr },
    };

    // The chord as it is typed on this platform.
    juce::String describeKey (const char* description)
    {
        const auto text = ShortcutKeys::describe (description);
        // An empty description is replaced by a placeholder, so the row keeps its label and still
        // reads as a full line.
        return text.isNotEmpty() ? text : juce::String ("(not on this keyboard)");
    }

    juce::String cleanLabel (juce::String label)
    {
        // One pass can leave new pairs behind, hence the loop: four spaces become two, then one.
        // It ends because each pass shortens the text.
        while (label.contains ("  "))
            label = label.replace ("  ", " ");
        // Takes a colon out together with the space after it, because makeShortcutHelpText puts
        // its own ": " between label and chord. A colon directly followed by a letter, as in
        // ":app", stays.
        return label.replace (": ", "").trim();
    }

    void addShortcut (juce::Button& button, const char* description)
    {
        button.addShortcut (juce::KeyPress::createFromDescription (description));
    }

    std::unique_ptr<juce::Drawable> recoloured (const juce::String& icon, juce::Colour from, juce::Colour to)
    {
        // Works on a copy, so the drawable that getSvgIcon handed out keeps its colours for other
        // users of the same icon.
        auto d = OscGUIElement::getSvgIcon (icon, true)->createCopy();
        d->replaceColour (from, to);
        return d;
    }

    // For icons used in their own colours; where a state needs a theme colour, recoloured is used
    // instead, as for the engineer cue button.
    void setIconPair (InfoImageButton& button, const juce::String& off, const juce::String& on)
    {
        auto offImage = OscGUIElement::getSvgIcon (off, true)->createCopy();
        auto onImage = OscGUIElement::getSvgIcon (on, true)->createCopy();
        // Passes raw pointers to copies that are destroyed when this method returns, so the button
        // must not rely on these two objects afterwards.
        button.setContent ({}, {}, {}, offImage.get(), onImage.get());
    }

    // Hides the button's text and its normal background so that just the image shows.
    // buttonOnColourId is left alone, which lets a caller give the switched-on state a background
    // of its own, as cueModeButton and enableHelpButton do.
    void makeSmallImageButton (InfoImageButton& button)
    {
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::transparentBlack);
        button.setColour (InfoImageButton::textOffColourId, juce::Colours::transparentBlack);
        button.setColour (InfoImageButton::textOnColourId, juce::Colours::transparentBlack);
    }

    juce::String cuePointerSentence()
    {
        // Begins with a line break because it is appended to the help texts of both cue buttons
        // and should stand on its own line there.
        return "\nMore about cueing: " + WebPages::getPageAddress ("cue");
    }
}

// Builds the list as one string with a line per entry. The lists are alternatives: maintenanceMode
// gets the service shortcuts, any other mode the user ones, never both.
juce::String MainVORNAappComponent::makeShortcutHelpText (int userMode)
{
    juce::String text ("LIST OF SHORTCUTS:");

    const auto add = [&text] (const ShortcutEntry& entry)
    {
        text << "\n" << cleanLabel (entry.label) << ": " << describeKey (entry.first);
        // With a second chord the line takes the form "Next Mix: A or B", where A and B are what
        // describeKey returns for the two chords.
        if (entry.second != nullptr)
            text << " or " << describeKey (entry.second);
    };

    if (userMode == maintenanceMode)
        for (auto& e : serviceShortcuts)
            add (e);
    else
        for (auto& e : userShortcuts)
            add (e);

    return text;
}

// Builds one button of the screen group and adds it to the window, hidden. The text is also the
// component ID, so changing the caption changes the ID. icon is a base name, to which "_svg" and
// "_on_svg" are added for the two states.
void MainVORNAappComponent::createScreenButton (std::unique_ptr<RscDrawableButton>& button, const juce::String& text,
                                                const juce::String& icon)
{
    button = std::make_unique<RscDrawableButton> (text, juce::DrawableButton::ImageAboveTextLabel);
    button->setComponentID (text);

    // The icon colours are exchanged between the states: the off image is drawn in the menu's text
    // colour, the on image in the menu colour itself.
    const auto off = recoloured (icon + "_svg", getButtonTextOffColour(), getMainMenuTextColour());
    const auto on = recoloured (icon + "_on_svg", getButtonTextOnColour(), getMainMenuColour());
    button->setImages (off.get(), nullptr, nullptr, nullptr, on.get());

    button->setClickingTogglesState (true);
    button->setRadioGroupId (screenRadioGroup, juce::dontSendNotification);
    // The first repeat waits a tenth longer than the following ones: a buttonRepeatDelay of 100
    // gives 100 * 11 / 10 = 110 ms, then 100 ms. Multiplying first matters with integers, as 11 /
    // 10 alone would be 1.
    button->setRepeatSpeed (buttonRepeatDelay * 11 / 10, buttonRepeatDelay);
    button->addListener (this);
    addChildComponent (*button);
}

// Needs topBar to exist, since it is dereferenced here and its members are configured in place.
void MainVORNAappComponent::createTopBarButtons()
{
    createScreenButton (configButton, "CONFIG", "vorna_plendor_buttons_settings");
    // CONFIG is the screen button that starts switched on. No notification is sent, because the
    // window is already its listener and the other buttons have not been created yet.
    configButton->setToggleState (true, juce::dontSendNotification);
    // Reacts to the press rather than the release of the mouse.
    configButton->setTriggeredOnMouseDown (true);
    configButton->setIndicatorText (0, "N", true);
    configButton->setIndicatorText (1, "C", true);
    // Text and background swap their two colours when the button is on, in line with the icon
    // colours chosen in createScreenButton.
    configButton->setColour (juce::DrawableButton::textColourId, getMainMenuTextColour());
    configButton->setColour (juce::DrawableButton::textColourOnId, getMainMenuColour());
    configButton->setColour (juce::DrawableButton::backgroundOnColourId, getMainMenuTextColour());
    configButton->setColour (juce::DrawableButton::backgroundColourId, getMainMenuColour());
    addShortcut (*configButton, "CMD + ,");

    createScreenButton (stageButton, "STAGE", "vorna_plendor_buttons_stage");
    stageButton->setIndicatorCount (2);
    setHelpTooltip (*stageButton,
                    "Place channels in the stereo and 3D field. The second page shows a landscape view and allows to "
                    "place channels also above and below.",
                    {}, 0.0f);

    createScreenButton (fadersButton, "FADERS", "vorna_plendor_buttons_faders");
    fadersButton->setTriggeredOnMouseDown (true);
    fadersButton->setIndicatorCount (2);
    fadersButton->setIndicatorText (0, "S", true);
    fadersButton->setIndicatorText (1, "M", true);
    addShortcut (*fadersButton, "CMD + F");
    fadersButton->getProperties().set (
        "Tooltip", "Define the levels of channels in your mix and solo and mute channels. The second page provides a "
                   "reduced view via groups.\n\nIf any channel is on solo or mute this will be indicated here above "
                   "the faders icon.");

    createScreenButton (meterButton, "METER", "vorna_plendor_buttons_levels");
    meterButton->setTriggeredOnMouseDown (true);
    addShortcut (*meterButton, "CMD + M");
    meterButton->getProperties().set ("Tooltip", "This menu will give a quick overview of levels and incoming signals.");

    auto& bar = *topBar;

    bar.altButton.setClickingTogglesState (true);
    bar.altButton.setTriggeredOnMouseDown (true);
    bar.altButton.getProperties().set (
        "Tooltip", "Switch to the 2nd/alt function of some buttons, activate a grid and snap in STAGE view or edit "
                   "fader gain values. \n\nThis button is also pressed temporarily when pressing the alt/option key "
                   "on your keyboard.");

    const std::pair<juce::TextButton*, const char*> displayModes[] = {
        { &bar.q7VButton, "Enable also the outer q7V, which is used for objects that change position with a head tracker." },
        { &bar.threeDButton, "Switch to 3D mode (default), which allows for stereo and immersive in-ear mixing for "
                             "channels on the orbit around the head in STAGE view." },
        { &bar.stereoButton, "Switch to only Stereo mode, no 3D orbit will be shown and all processing is in standard "
                             "stereo only." },
        { &bar.monoButton, "Switch to pure mono processing." },
    };
    for (auto& [button, help] : displayModes)
    {
        // The four modes exclude each other through the radio group, which takes effect once the
        // loop below has made them children of the same window. None is switched on here.
        button->setClickingTogglesState (true);
        button->setRadioGroupId (displayModeRadioGroup, juce::dontSendNotification);
        setHelpTooltip (*button, help, {}, 0.0f);
    }

    const std::tuple<VornaDrawableButton*, const char*, const char*> snapshots[] = {
        { &bar.snapshotTakeButton, "vorna_presetscreen_snapshot_take01",
          "Create a snapshot of the current mix setting. See CONFIG > PRESET for list of snapshots." },
        { &bar.snapshotNextButton, "vorna_presetscreen_snapshot_next01", "Fire the next snapshot in the snapshot list." },
        { &bar.snapshotPreviousButton, "vorna_presetscreen_snapshot_previous01",
          "Fire the previous snapshot in the snapshot list." },
        { &bar.snapshotRecallButton, "vorna_presetscreen_snapshot_recall01", "Reload / Fire the current snapshot." },
    };
    for (auto& [button, icon, help] : snapshots)
    {
        // These buttons fire an action and do not toggle, so there is no icon for an on state.
        button->setIcons (icon, {});
        setHelpTooltip (*button, help, {}, 0.0f);
    }

    bar.snapshotNameButton.setImages (getSvgIcon ("vorna_presetscreen_snapshot01_svg", true));
    bar.snapshotNameButton.setImageScale (0.75f);
    setHelpTooltip (bar.snapshotNameButton, "Name of current snapshot. Click will switch to the snapshot screen.", {},
                    0.0f);

    bar.relativeGroupMixingButton.setIcons ("vorna_relative_group_mixing", "vorna_relative_group_mixing_on");
    bar.relativeGroupMixingButton.setClickingTogglesState (true);
    // Shows the current setting without announcing it as a change.
    bar.relativeGroupMixingButton.setToggleState (isRelativeGroupMixing(), juce::dontSendNotification);
    setHelpTooltip (bar.relativeGroupMixingButton,
                    "If relative group mixing is on: Increasing the level of one group will automatically decrease the "
                    "level of all other groups and vice versa. When off: Groups levels are independent from each other.",
                    {}, 0.0f);

    bar.zoomOutButton.setIcons ("vorna_bottombar_loupe_zoom_out01", {});
    addShortcut (bar.zoomOutButton, "CMD + -");
    // The number pad's minus has a key code of its own in JUCE, so it needs a second shortcut
    // beside the main keyboard's; the same goes for plus below.
    addShortcut (bar.zoomOutButton, "CMD + numpad -");
    setHelpTooltip (bar.zoomOutButton,
                    "FADERS VIEW:\nZoom out to see smaller faders, i.e. more faders on the screen.\n\n STAGE VIEW:\n "
                    "Decrease the channel icon size.",
                    {}, 0.0f);

    bar.zoomInButton.setIcons ("vorna_bottombar_loupe_zoom_in01", {});
    addShortcut (bar.zoomInButton, "CMD + +");
    addShortcut (bar.zoomInButton, "CMD + numpad +");
    setHelpTooltip (bar.zoomInButton,
                    "FADERS VIEW:\nLarger faders, i.e. less faders on the screen.\n\n STAGE VIEW:\n Decrease the "
                    "channel icon size.",
                    {}, 0.0f);

    setIconPair (bar.cueModeButton, "inst_musician_cue", "inst_musician_cue_on");
    makeSmallImageButton (bar.cueModeButton);
    bar.cueModeButton.setClickingTogglesState (true);
    // Gives the switched-on state a warning background, which makeSmallImageButton has left open.
    bar.cueModeButton.setColour (juce::TextButton::buttonOnColourId, getWarningColour());
    addShortcut (bar.cueModeButton, "CMD + SHIFT + M");
    setHelpTooltip (bar.cueModeButton,
                    "Musician Cue\nEnable this, then select another mix to cue into this mix (listen to the output of "
                    "that mix)." + cuePointerSentence(),
                    {}, 0.0f);

    {
        // Built by hand rather than with setIconPair because the on image takes the user bar's
        // colour.
        auto off = getSvgIcon ("inst_engineer_cue", true)->createCopy();
        auto on = recoloured ("inst_engineer_cue_on", getButtonTextOnColour(), getUserBarColour());
        bar.tecCueModeButton.setContent ({}, {}, {}, off.get(), on.get());
    }
    makeSmallImageButton (bar.tecCueModeButton);
    bar.tecCueModeButton.setClickingTogglesState (true);
    addShortcut (bar.tecCueModeButton, "CMD + t");
    setHelpTooltip (bar.tecCueModeButton,
                    "Engineer Cue\nEnable this, then select a mix to copy the mix output to the cue output of this "
                    "processor. Change the routing of the cue output in CONFIG > ROUTING." + cuePointerSentence(),
                    {}, 0.0f);

    // Both states use the same image, as this button does not toggle.
    setIconPair (bar.keyboardShortcutButton, "vorna_keyboard_shortcuts", "vorna_keyboard_shortcuts");
    makeSmallImageButton (bar.keyboardShortcutButton);
    // setColour takes an int; the id is far below the int limit, so the cast keeps its value.
    bar.keyboardShortcutButton.setColour ((int) warningColourId, getWarningColour());

    setIconPair (bar.confirmationHistoryButton, "vorna_overlay_message", "vorna_overlay_message_on");
    makeSmallImageButton (bar.confirmationHistoryButton);
    bar.confirmationHistoryButton.setClickingTogglesState (true);
    bar.confirmationHistoryButton.setColour ((int) warningColourId, getWarningColour());

    // Owned by the window and not by topBar, so it is given its listener and parent here.
    enableHelpButton = std::make_unique<InfoImageButton> ("enableHelpButton", connection.get());
    enableHelpButton->setComponentID ("enableHelpButton");
    setIconPair (*enableHelpButton, "vorna_help", "vorna_help_on");
    makeSmallImageButton (*enableHelpButton);
    enableHelpButton->setClickingTogglesState (true);
    enableHelpButton->setColour (juce::TextButton::buttonOnColourId, getButtonOnBackgroundColour());
    enableHelpButton->addListener (this);
    addChildComponent (*enableHelpButton);

    // Creation order of the table: the screen buttons first, then the rest of the bar.
    for (auto* c : bar.getControls())
    {
        // The table may hold components that are not buttons. For those the cast gives nullptr:
        // they are added to the window without a listener.
        if (auto* b = dynamic_cast<juce::Button*> (c))
            b->addListener (this);
        // Adds without showing, unlike addAndMakeVisible, so a new control stays hidden until it
        // is made visible.
        addChildComponent (c);
    }

    bar.relativeGroupMixingButton.setVisible (false);
    bar.zoomOutButton.setVisible (true);
    // Has to follow the loop, since a control added later would be placed in front again. The
    // false keeps the keyboard focus where it is.
    bar.zoomOutButton.toFront (false);
    bar.zoomInButton.setVisible (true);
    bar.zoomInButton.toFront (false);
    bar.confirmationHistoryButton.setVisible (true);
    bar.keyboardShortcutButton.setVisible (false);
    bar.statusButton.setVisible (true);
    bar.mixStateButton.setVisible (true);
}
