/*
 * Builds, lays out and paints one channel or group of a mix, either as a compact row or as a
 * details view, using the same set of controls for both. The constructor creates the controls;
 * resized() does nothing until a column layout is set, then places them for the current mode and
 * lets updateVisibility() choose which are shown. A row opens its details view as a second object
 * of this same class, which it owns and listens to. Layout also stores the positions that painting
 * reads, so it has to come first.
 */
#include "InstrumentSettings.h"

#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/SvgIcons.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "messaging/VornaLog.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "model/RscUsersChannelSettings.h"

// Shared by all rows and raised only in the constructor, never lowered there: after a row with
// input 24, a later row with input 8 leaves it at 24.
int InstrumentSettings::highestInputChannel = 16;

namespace
{
    // Lowest device firmware number for which updateVisibility() shows the hide button.
    constexpr int protectedSwitchFirmware = 50302;

    // A row's icon that no icon file has is logged the first time only: a list of rows with
    // the same missing name would otherwise log it once per row on every rebuild.
    // Message thread only.
    void logMissingRowIcon (const juce::String& icon)
    {
        // Grows by one entry for each distinct missing name and is kept until the program ends.
        static juce::StringArray logged;
        if (logged.contains (icon))
            return;
        logged.add (icon);
        VornaLog::write ("Icon not found: " + icon);
    }

    // Index 0 is for the next button and 1 for the previous one. These are only tooltip texts; the
    // keys themselves are set in createControls(), so both places must be changed together.
    const char* const nextPrevShortcut[] = { "CMD + right arrow", "CMD + left arrow" };

    const char* const quickOrbitHelp =
        "Assign a pre-defined 3D position/panning, based on the selected instrument icon. \n\nChoose:\nRED: for you own "
        "instruments (very important/strong focus)\nYELLOW: High priority\nPURPLE: Generic or stereo position without any "
        "specific priority \nBLUE: Background (not important, not in focus)";

    const char* const hideHelp =
        "Choose whether this channel should be visible in :apps running Musician or Personal and in :lostrepane or if it "
        "should remain audible but invisible for these devices. Use this to protect this channel from unwanted changes.";

    const char* const orbitHelp =
        "This shows the 3D position (outer ring is the orbit around the head, inner vertical line idicates the "
        "elevation/height). For stereo panned signals the bar indicates position from left to right.";

    const char* const shortcutHelp =
        "CMD + right/left arrow switch to next/previous channel\n\nESCAPE close this window\n\n\nTAB / SPACE BAR edit "
        "channel name\n\nENTER finish editing channel name.";

    // The caller gets its own copy, so recolouring or deleting it leaves the cached icon alone.
    // The name must lead to an existing icon, because the result is used without a check.
    std::unique_ptr<juce::Drawable> copyIcon (const juce::String& name)
    {
        return OscGUIElement::getSvgIcon (name, true)->createCopy();
    }

    // Off and on images of a drawable button, copied from the icon cache.
    void setButtonImages (juce::DrawableButton& button, const juce::String& off, const juce::String& on)
    {
        auto normal = copyIcon (off);
        // An empty second name means there is no separate image for the toggled state.
        auto toggled = on.isNotEmpty() ? copyIcon (on) : nullptr;
        // The button copies the drawables it is given, so the local ones may be deleted on return.
        // The three null arguments are the images for mouse over, mouse down and disabled.
        button.setImages (normal.get(), nullptr, nullptr, nullptr, toggled.get());
    }

    // Both colour ids are set because the helper serves text buttons and drawable buttons, which
    // take their background from different ids.
    void makeTransparent (juce::Button& button)
    {
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    }

    void setTextColoursTransparent (juce::DrawableButton& button)
    {
        button.setColour (juce::DrawableButton::textColourId, juce::Colours::transparentBlack);
        button.setColour (juce::DrawableButton::textColourOnId, juce::Colours::transparentBlack);
    }

    void setUpChoiceBox (juce::ComboBox& box)
    {
        box.setEditableText (false);
        box.setJustificationType (juce::Justification::centredLeft);
        box.setTextWhenNothingSelected ("-");
        box.setTextWhenNoChoicesAvailable ("(no choices)");
    }

    // Bounds with sizes below zero counted as zero.
    void place (juce::Component* c, int x, int y, int w, int h)
    {
        // Null is accepted because some controls are optional: remoteMappingBox is passed in by
        // the layout although createControls() does not make it.
        if (c != nullptr)
            c->setBounds (x, y, juce::jmax (0, w), juce::jmax (0, h));
    }
}

const std::vector<std::pair<const char*, int>>& InstrumentSettings::getEqTemplateItems()
{
    // The number is the combo box item id, which is independent of the position in the menu. Ids
    // must be unique and must not be 0, which a combo box uses for "nothing selected". Rows can be
    // reordered freely as long as each text keeps its id.
    static const std::vector<std::pair<const char*, int>> items {
        { "-", 1 },                { "Low Cut 1", 30 },       { "Low Cut 2", 29 },      { "Low Cut 3", 36 },
        { "High&Low Cut", 45 },    { "High&Low Cut 2", 46 },  { "Loudness", 7 },        { "Treble vs. Bass", 28 },
        { "Bass Boost", 10 },      { "Treble Boost", 12 },    { "Kick Drum", 18 },      { "Kick 2 Warm ", 43 },
        { "Kick 3 Warm", 42 },     { "Kick 4", 41 },          { "Snare Drum 1", 19 },   { "Snare Drum 2", 20 },
        { "Snare Bttm 1", 21 },    { "Snare Bttm 2", 40 },    { "Tom Low", 26 },        { "Tom High", 25 },
        { "HiHat", 23 },           { "Overheads", 24 },       { "Bass", 14 },           { "Acoustic Guitar", 15 },
        { "Electric Guitar", 16 }, { "Keys", 22 },            { "Keys 2", 44 },         { "Vocals", 27 },
        { "Vocals 2", 39 },        { "Voc Occlusion", 49 },   { "Voc Occlusion2", 50 }, { "Brass", 37 },
        { "Ambience", 17 }
    };
    return items;
}

//==============================================================================
InstrumentSettings::InstrumentSettings (RscUser* user, RscUsersChannelSettings* channel,
                                        OscMsgSenderAdvanced* connection, int kind,
                                        RscUsersChannelSettingsList* list, int width, int height)
    : OscGUIElement (user, channel, connection), rowKind (kind), channelList (list)
{
    // The table is shared, so the first instance fills it and later ones find it ready.
    if (getInstrumentNameTable().isEmpty())
        fillInstrumentNameTable();

    // Only plausible input numbers raise the INPUT choices' upper end.
    if (channel != nullptr && channel->getInputChannel() <= RscUserList::maxInputsWithoutDevice)
        highestInputChannel = juce::jmax (highestInputChannel, channel->getInputChannel());

    // Has to run before everything below, which uses the label, buttons and meter without checking
    // for null.
    createControls();

    if (channel != nullptr)
        shownName = channel->getChannelName (false);
    // No notification is sent, because this component listens to the label and would otherwise
    // treat its own setup as an edit by the user.
    nameLabel->setText (shownName, juce::dontSendNotification);
    setSize (width, height);

    if (channel != nullptr)
    {
        const auto icon = channel->getIconOrHidden();
        // The cache is asked for the name without its "_svg" ending, so "inst_hihat_svg" is looked
        // up as "inst_hihat", while showIcon() gets the full name. A row whose icon is not cached
        // keeps an icon button without an image.
        if (icon.isNotEmpty() && SvgIcons::isCached (icon.upToLastOccurrenceOf ("_svg", false, false)))
            showIcon (icon);
        else
            logMissingRowIcon (icon);
    }

    colourSelector = std::make_unique<RscColourSelector>();
    // Added hidden; updateVisibility() shows it in the details view only.
    addChildComponent (*colourSelector);
    colourSelector->addChangeListener (this);

    updateFromState (true);

    closeButton->toFront (false);
    closeButton->setEnabled (true);
    nameLabel->setJustificationType (juce::Justification::centredLeft);
    nameLabel->setWantsKeyboardFocus (true);
    nameLabel->setExplicitFocusOrder (2);
    listComponent = nullptr;
    scrollDragOffset = 0;
    setWantsKeyboardFocus (true);
    // The component listens to its own key presses; the destructor removes this registration
    // again.
    addKeyListener (this);
}

// Creates the controls of both modes and both kinds of row, whatever this instance will be.
// Channels, groups and details views then differ through updateVisibility(), so later code can
// rely on these pointers being set. The members own the controls, and the parent component only
// refers to them.
void InstrumentSettings::createControls()
{
    auto* channel = getChannelSettings();
    const auto kind = getKindWord();

    nameLabel = std::make_unique<juce::Label> ("label", "label");
    setHelpTooltip (*nameLabel, "Edit the channel or group name.", {}, 0.0f);
    nameLabel->setJustificationType (juce::Justification::centredLeft);
    nameLabel->setEditable (false, false, false);
    nameLabel->setWantsKeyboardFocus (false);
    nameLabel->addListener (this);
    addAndMakeVisible (*nameLabel);

    closeButton = std::make_unique<RscDrawableButton> ("closeButton", juce::DrawableButton::ImageOnButtonBackground);
    closeButton->setButtonText ("BACK");
    setButtonImages (*closeButton, "vorna_channelmenu_back01_svg", {});
    setHelpTooltip (*closeButton,
                    "Close the channel details view and return to the channel list. \n\nAll changes are applied "
                    "immediately when settings are edited.\n\n",
                    "ESC will close this window.", 0.0f);
    closeButton->addListener (this);
    makeTransparent (*closeButton);
    // Escape acts as a click on this button. Button shortcuts in JUCE work only while the button
    // is showing, so the hidden copies in ordinary rows do not react.
    closeButton->addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    closeButton->setImageScale (0.75f);
    closeButton->textLayout = 1;
    addAndMakeVisible (*closeButton);

    // The text serves both as the component's name and as what is displayed.
    const auto makeTitle = [this] (const char* text, const juce::String& help)
    {
        auto label = std::make_unique<juce::Label> (text, text);
        setHelpTooltip (*label, help, {}, 0.0f);
        addAndMakeVisible (*label);
        return label;
    };
    assignGroupLabel = makeTitle ("ASSIGN CH TO GROUP", "Assign this channel to the last position of a group.");
    assignColourLabel = makeTitle ("ASSIGN COLOR TO MEMBERS", "Assign the group color to all its member channels.");
    quickOrbitLabel = makeTitle ("QUICK ORBIT", quickOrbitHelp);
    quickLabelLabel = makeTitle ("QUICK LABEL", "Assign a pre-defined name, based on the selected instrument icon.");
    smartLabelLabel = makeTitle ("SMART LABEL", "Assign a self-learned name, based on the selected instrument icon.");
    smartLabelLabel->addListener (this);

    // Unlike the other helpers here, this one does not add the button to the component. The
    // callers do so, because the help button starts visible and the shortcut button hidden.
    const auto makeInfoButton = [this] (const juce::String& name, const char* id, const char* off, const char* on)
    {
        auto button = std::make_unique<InfoImageButton> (name, getSender());
        button->setComponentID (id);
        auto normal = copyIcon (off);
        auto toggled = copyIcon (on);
        button->setContent ({}, {}, {}, normal.get(), toggled.get());
        button->addListener (this);
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::transparentBlack);
        button->setColour (InfoImageButton::textOnColourId, getWarningColour());
        button->setColour (InfoImageButton::textOffColourId, getWarningColour());
        return button;
    };
    helpButton = makeInfoButton ("helpButton", "enableHelpButton", "vorna_help_svg", "vorna_help_on_svg");
    helpButton->setClickingTogglesState (true);
    addAndMakeVisible (*helpButton);

    keyboardShortcutButton = makeInfoButton ({}, "keyboardShortcutButton", "vorna_keyboard_shortcuts_svg",
                                             "vorna_keyboard_shortcuts_svg");
    setHelpTooltip (*keyboardShortcutButton, shortcutHelp, {}, 0.0f);
    addChildComponent (*keyboardShortcutButton);

    // The row kind goes into the tooltip twice, giving for example "Jump to the next channel in
    // the channel list."
    const auto makeStepButton = [this, &kind] (const char* name, const char* text, const char* image, const char* which,
                                               const char* shortcut, int edge, juce::KeyPress key)
    {
        auto button = std::make_unique<RscDrawableButton> (name, juce::DrawableButton::ImageOnButtonBackground);
        button->setButtonText (text);
        setButtonImages (*button, image, {});
        setHelpTooltip (*button, juce::String ("Jump to the ") + which + " " + kind + " in the " + kind + " list.",
                        shortcut, 0.0f);
        button->addListener (this);
        // The joined edge is the one where the two step buttons touch: PREV is placed directly to
        // the left of NEXT in layoutDetailsView().
        button->setConnectedEdges (edge);
        makeTransparent (*button);
        button->addShortcut (key);
        button->setImageScale (0.75f);
        button->textLayout = 1;
        addAndMakeVisible (*button);
        return button;
    };
    // The command modifier is the Cmd key on macOS and the Ctrl key on other systems.
    nextButton = makeStepButton ("nextButton", "NEXT", "vorna_channelmenu_next0101_svg", "next", nextPrevShortcut[0],
                                 juce::Button::ConnectedOnLeft,
                                 juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::commandModifier, 0));
    prevButton = makeStepButton ("prevButton", "PREV", "vorna_channelmenu_previous0101_svg", "previous",
                                 nextPrevShortcut[1], juce::Button::ConnectedOnRight,
                                 juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::commandModifier, 0));
    // The true argument includes child components, so mouse events in the text editor that the
    // label opens while editing arrive here too.
    nameLabel->addMouseListener (this, true);

    inputBox = std::make_unique<juce::ComboBox> ("new combo box");
    setUpChoiceBox (*inputBox);
    inputBox->addListener (this);
    addAndMakeVisible (*inputBox);

    remoteButton = std::make_unique<juce::TextButton> ("Remote");
    remoteButton->setButtonText ({});
    remoteButton->addListener (this);
    makeTransparent (*remoteButton);
    addAndMakeVisible (*remoteButton);

    inputEqBox = std::make_unique<juce::ComboBox> ("inputEQselect");
    setUpChoiceBox (*inputEqBox);
    for (auto& item : getEqTemplateItems())
        inputEqBox->addItem (item.first, item.second);
    inputEqBox->addListener (this);
    addAndMakeVisible (*inputEqBox);

    inputEqSiblingBox = std::make_unique<juce::ComboBox> ("inputEQselect_stereo_sibling");
    inputEqSiblingBox->addListener (this);
    setUpChoiceBox (*inputEqSiblingBox);
    // Copies texts and ids from the first box, so the same id means the same template in both. The
    // first box must therefore be filled beforehand.
    for (int i = 0; i < inputEqBox->getNumItems(); ++i)
        inputEqSiblingBox->addItem (inputEqBox->getItemText (i), inputEqBox->getItemId (i));
    addAndMakeVisible (*inputEqSiblingBox);

    iconButton = std::make_unique<juce::DrawableButton> ("Icon", juce::DrawableButton::ImageFitted);
    iconButton->addListener (this);
    iconButton->addMouseListener (this, false);
    // The button reacts when the mouse goes down, without waiting for the release.
    iconButton->setTriggeredOnMouseDown (true);
    addAndMakeVisible (*iconButton);

    const auto makeSwitch = [this] (const char* text, juce::Colour onColour)
    {
        auto button = std::make_unique<TextButtonAdjustableFont>();
        // The high contrast theme shows the text in capitals: "Solo" becomes "SOLO".
        button->setButtonText (isHighContrastTheme() ? juce::String (text).toUpperCase() : juce::String (text));
        button->addListener (this);
        // Solo and mute flip their toggle state on a click, before the listener is called, so a
        // handler reads the new state from the button.
        button->setClickingTogglesState (true);
        button->setToggleState (false, juce::dontSendNotification);
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::buttonOnColourId, onColour);
        button->setColour (juce::TextButton::textColourOnId, getButtonTextOnColour());
        button->setColour (juce::TextButton::textColourOffId, getButtonTextOffColour());
        addAndMakeVisible (*button);
        return button;
    };
    soloButton = makeSwitch ("Solo", getSoloColour());
    muteButton = makeSwitch ("Mute", getMuteColour());

    const auto makeImageSwitch = [this] (const char* name, const char* off, const char* on)
    {
        auto button = std::make_unique<juce::DrawableButton> (name, juce::DrawableButton::ImageFitted);
        setButtonImages (*button, off, on);
        setTextColoursTransparent (*button);
        // These buttons do not flip by themselves when clicked. Their image changes only when code
        // sets the toggle state, so it can follow the channel's state and not the click.
        button->setClickingTogglesState (false);
        button->addListener (this);
        button->addMouseListener (this, true);
        addAndMakeVisible (*button);
        return button;
    };
    activeButton = makeImageSwitch ("Active", "vorna_icon_status_off_svg", "vorna_icon_status_active_svg");
    foldGroupButton = makeImageSwitch ("FoldGroup", "vorna_group_fold_svg", "vorna_group_unfold_svg");
    hideButton = makeImageSwitch ("ChannelHide", "inst_hide_svg", "inst_hide_on_svg");
    setHelpTooltip (*hideButton, hideHelp, {}, 0.0f);
    linkButton = makeImageSwitch ("Stereo", "vorna_icon_unlink_svg", "vorna_icon_link_svg");
    // A linked channel number above 0 means that the channel has a stereo partner; without a
    // channel the button shows unlinked.
    linkButton->setToggleState (channel != nullptr && channel->getLinkedStereoChannel() > 0, juce::dontSendNotification);

    const auto makeGroupButton = [this] (const char* name, const char* image, const char* help)
    {
        auto button = std::make_unique<VornaDrawableButton> (name, image, juce::String());
        setHelpTooltip (*button, help, {}, 0.0f);
        button->addListener (this);
        button->addMouseListener (this, true);
        addAndMakeVisible (*button);
        return button;
    };
    removeGroupButton = makeGroupButton ("RemoveGroup", "vorna_group_delete_svg",
                                         "Delete this last group. All its member channels will be appended to the "
                                         "previous group.");
    addGroupButton = makeGroupButton ("AddGroup", "vorna_group_add_svg", "Add another group after this group.");
    moveGroupUpButton = makeGroupButton ("MoveGroupUp", "vorna_group_move_up_svg",
                                         "Move this entire group with all its member channels up before the previous "
                                         "group.");
    moveGroupDownButton = makeGroupButton ("MoveGroupDown", "vorna_group_move_down_svg",
                                           "Move this entire group with all its member channels down after the "
                                           "following group.");

    levelMeter = std::make_unique<LevelMeter> (-60.0f, 0.0f, 6);
    // Starts at the lower end of the meter's range of -60 to 0 dB.
    meterLevelDb = -60.0f;
    levelMeter->setOpaque (false);
    addChildComponent (*levelMeter);
    // A negative input number means no input is assigned, so there is no level to show.
    // updateVisibility() repeats this test and also excludes groups.
    levelMeter->setVisible (channel != nullptr && channel->getInputChannel() >= 0);

    for (auto* buttons : { &quickLabelButtons, &smartLabelButtons })
        for (int i = 1; i <= numLabelButtons; ++i)
        {
            // Names count from 1 while the array counts from 0, so "QuickLabel1" is element 0. The
            // array owns the button.
            auto* button = buttons->add (new juce::TextButton ((buttons == &quickLabelButtons ? "QuickLabel" : "SmartLabel")
                                                               + juce::String (i)));
            button->setButtonText ("1");
            button->addListener (this);
            button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
            addAndMakeVisible (button);
            button->toFront (false);
        }

    // Eight buttons are enough for the longest preset lists, the directions around the head and
    // the speaker patterns.
    for (int i = 1; i <= 8; ++i)
    {
        auto* button = quickOrbitButtons.add (new VORNAorbitButton (juce::String (i)));
        button->getProperties().set ("Tooltip", "TooltipToDo");
        button->addListener (this);
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (button);
    }

    orbitDisplay = std::make_unique<VORNAorbitButton> ("orbitDisplay");
    setHelpTooltip (*orbitDisplay, orbitHelp, {}, 0.0f);
    orbitDisplay->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    orbitDisplay->addListener (this);
    addAndMakeVisible (*orbitDisplay);

    eqButton = std::make_unique<juce::DrawableButton> ("Stereo", juce::DrawableButton::ImageFitted);
    {
        auto normal = copyIcon ("vorna_icon_tune_eq_svg");
        auto toggled = copyIcon ("vorna_icon_tune_eq_svg");
        // The toggled image is the same icon with its white parts recoloured, so that it stands
        // out on the highlighted background. This works on a private copy and leaves the cached
        // icon white.
        toggled->replaceColour (juce::Colours::white, getButtonTextOnColour());
        eqButton->setImages (normal.get(), nullptr, nullptr, nullptr, toggled.get());
    }
    setHelpTooltip (*eqButton, "Click to adjust the channel's root intensity EQ.", {}, 0.0f);
    // The highlight is controlled by code: a click does not toggle it, and closeDetailsView()
    // turns it off.
    eqButton->setClickingTogglesState (false);
    eqButton->addListener (this);
    eqButton->addMouseListener (this, true);
    eqButton->setToggleState (false, juce::dontSendNotification);
    setTextColoursTransparent (*eqButton);
    eqButton->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    eqButton->setColour (juce::DrawableButton::backgroundOnColourId, getButtonOnBackgroundColour());
    addAndMakeVisible (*eqButton);
}

// Deletes the controls in a fixed order while this object's members are still alive. A JUCE
// component takes itself out of its parent when it is deleted, so the parent keeps no pointer to
// it.
InstrumentSettings::~InstrumentSettings()
{
    removeKeyListener (this);

    // Goes first because it was constructed with a pointer to this component.
    iconSelector.reset();
    activeButton.reset();
    hideButton.reset();
    foldGroupButton.reset();
    linkButton.reset();
    addGroupButton.reset();
    removeGroupButton.reset();
    moveGroupUpButton.reset();
    moveGroupDownButton.reset();
    inputBox.reset();
    remoteMappingBox.reset();
    inputEqBox.reset();
    inputEqSiblingBox.reset();
    nameLabel.reset();
    closeButton.reset();
    assignGroupLabel.reset();
    assignColourLabel.reset();
    quickOrbitLabel.reset();
    quickLabelLabel.reset();
    smartLabelLabel.reset();
    colourSelector.reset();
    detailsView.reset();
    orbitDisplay.reset();
    eqButton.reset();
    // May be deleted before iconButton, which holds its own copy of the image.
    iconDrawable.reset();

    // The rest in reverse order of declaration.
    quickOrbitButtons.clear();
    smartLabelButtons.clear();
    quickLabelButtons.clear();
    keyboardShortcutButton.reset();
    helpButton.reset();
    prevButton.reset();
    nextButton.reset();
    groupButtons.clear();
    remoteButton.reset();
    levelMeter.reset();
    filterGraph.reset();
    muteButton.reset();
    soloButton.reset();
    iconButton.reset();
}

//==============================================================================
juce::String InstrumentSettings::getKindWord() const
{
    // Lower case, because the word is used in the middle of tooltip sentences.
    return isGroupRow() ? "group" : "channel";
}

bool InstrumentSettings::hasLookAndFeel() const
{
    // Takes the theme as loaded once its spacing or its gap is not zero. The layout uses this to
    // avoid spreading buttons out with measures that are still zero.
    return getThemeSpacing() != 0 || getThemeGap() != 0;
}

bool InstrumentSettings::hasRegisteredConsole()
{
    auto* connection = getSender();
    return connection != nullptr && connection->hasRemoteConsoles();
}

// True for a details view itself as well as for the row that has one open, and also while the name
// is being edited or the row is dragged. The label is checked for null because it is released
// during destruction.
bool InstrumentSettings::isBusy() const
{
    return isDetailsViewFlag || (nameLabel != nullptr && nameLabel->isBeingEdited()) || detailsView != nullptr
        || dragging;
}

// The drawable is kept in a member, and the button makes its own copy from it. The name must be
// one that copyIcon() can resolve.
void InstrumentSettings::showIcon (const juce::String& name)
{
    iconDrawable = copyIcon (name);
    iconButton->setImages (iconDrawable.get());
}

void InstrumentSettings::setLinkButtonEnabled (bool enabled)
{
    auto* channel = getChannelSettings();
    auto* connection = getSender();

    // A request to enable is turned down in technician mode 20 when the channel's input is mapped
    // to a remote. A request to disable is not affected.
    if (enabled && connection != nullptr && connection->getTechnicianMode() == 20 && channel != nullptr
        && isInputRemoteMapped (channel->getInputChannel()))
        enabled = false;

    // Acts on a real change only, so repeated calls with the same value cause no repaint.
    if (enabled != linkButton->isEnabled())
    {
        linkButton->setEnabled (enabled);
        linkButton->repaint();
    }
}

// Gives for example "Mix:3 | Drums", or an empty text without a user.
juce::String InstrumentSettings::getTitleText() const
{
    auto* user = getUser();
    return user != nullptr ? "Mix:" + juce::String (user->getMixNumber()) + " | " + user->getName() : juce::String();
}

// A hidden channel loses its colour for the row as a whole; paint() then adds a small block in the
// real colour at the left.
juce::Colour InstrumentSettings::getRowColour() const
{
    auto* channel = getChannelSettings();
    if (channel == nullptr || ! channel->isVisible())
        return getChannelDisabledColour();

    return parseThemeColourText (channel->getColour());
}

//==============================================================================
void InstrumentSettings::resized()
{
    // Without a column layout nothing is placed, and the visibility is not updated either. This is
    // the case for the first setSize() in the constructor until a layout has been handed over.
    if (columnLayout == nullptr)
        return;

    if (isDetailsViewFlag)
        layoutDetailsView();
    else
        layoutRow();

    // Comes after the layout because the first details layout creates the icon selector, which
    // starts hidden and is shown here.
    updateVisibility();
    repaint();
    lastEqIntensity = -100.0f;
}

// Places the controls that rows and details views have in common. The caller must have set lineY,
// which is the top of this line in either mode.
void InstrumentSettings::layoutChannelLine (int shift)
{
    // shift moves the icon, meter, name and channel columns; a group's fold, ACTIVE and
    // group buttons stay on the grid.
    const auto& L = *columnLayout;
    const int cell = L.cellSize;
    const int gap = getThemeGap();

    // The meter is 80% of the theme spacing wide and 90% of a cell high, so it fits into the
    // narrow strip beside the icon.
    place (levelMeter.get(), L.meterX - shift, lineY + gap, (int) ((float) getThemeSpacing() * 0.8f),
           (int) ((float) cell * 0.9f));
    place (iconButton.get(), L.iconX - shift, lineY, L.iconSize, L.iconSize);
    place (nameLabel.get(), L.nameX - shift, lineY, cell * L.nameSpan, cell);

    if (isGroupRow())
    {
        // Distance between the two buttons of a pair. Before the theme is loaded it is 0 and they
        // lie on top of each other.
        const int second = hasLookAndFeel() ? cell : 0;
        place (foldGroupButton.get(), L.foldX, lineY, cell, cell);
        place (activeButton.get(), L.activeX, lineY, cell * L.activeSpan, cell);
        place (removeGroupButton.get(), L.remoteX, lineY, cell, cell);
        place (addGroupButton.get(), L.remoteX + second, lineY, cell, cell);
        place (moveGroupUpButton.get(), L.groupMoveX, lineY, cell, cell);
        place (moveGroupDownButton.get(), L.groupMoveX + second, lineY, cell, cell);
        // The channel columns below keep their old bounds for a group, which does no harm because
        // updateVisibility() hides them.
        return;
    }

    const auto column = [&] (juce::Component* c, int x, int span) { place (c, x - shift, lineY, cell * span, cell); };
    column (activeButton.get(), L.activeX, L.activeSpan);
    column (eqButton.get(), L.eqButtonX, L.eqButtonSpan);
    column (inputEqBox.get(), L.eqTemplateX, L.eqTemplateSpan);
    column (hideButton.get(), L.hideX, L.hideSpan);
    column (inputBox.get(), L.inputX, L.inputSpan);
    column (linkButton.get(), L.linkX, L.linkSpan);
    // The mapping box and the remote button share the same column and the same bounds.
    column (remoteMappingBox.get(), L.remoteX, L.remoteSpan);
    column (remoteButton.get(), L.remoteX, L.remoteSpan);
}

void InstrumentSettings::layoutRow()
{
    const auto& L = *columnLayout;
    nameLabel->setFont (getThemeFont (5));

    // While its details view is open, the row also keeps that view at the full size of the main
    // component, each time the row itself is laid out.
    if (detailsView != nullptr)
    {
        detailsView->toFront (true);
        if (auto* main = getMainComponent())
            detailsView->setBounds (0, 0, main->getWidth(), main->getHeight());
    }

    // Centres the cells vertically against the taller icon: with an icon size of 40 and a cell
    // size of 30 the line starts at 5.
    lineY = detailsUnit = (L.iconSize - L.cellSize) / 2;
    dragHandleX = L.handleX - L.iconX;
    // A group's columns stay on the grid, while those of a channel move left by the indent.
    layoutChannelLine (isGroupRow() ? 0 : L.channelIndent);
}

// Works from top to bottom: header buttons, channel line, solo and mute row, the two selectors,
// and then a block of four lines that is measured from its lower edge. Many positions are read
// back from controls placed just before, so the order of the calls matters.
void InstrumentSettings::layoutDetailsView()
{
    const auto& L = *columnLayout;
    const int spacing = getThemeSpacing(), gap = getThemeGap(), unit = getThemeUnitSize();
    const int w = getWidth(), h = getHeight();
    const bool themed = hasLookAndFeel();

    nameLabel->setFont (getThemeFont (5));

    headerY = spacing;
    // With spacing 4, unit 30 and icon size 40 the header is at 4, the channel line at 78, the
    // button row at 122 and the selectors at 210. The icon size added here leaves room for the
    // column titles. lineY must be set before layoutChannelLine() uses it.
    lineY = 2 * spacing + unit + L.iconSize;
    buttonRowY = L.iconSize + spacing + lineY;
    selectorY = 2 * spacing + 2 * L.iconSize + buttonRowY;
    detailsUnit = unit;
    halfWidth = w / 2;

    // The three buttons on the left form a chain, each starting at the right edge of the one
    // before.
    place (closeButton.get(), spacing, headerY, 3 * unit, unit);
    place (helpButton.get(), closeButton->getRight() + spacing, headerY, unit, unit);
    place (keyboardShortcutButton.get(), helpButton->getRight() + spacing, headerY, unit, unit);
    keyboardShortcutButton->setVisible (true);
    place (nextButton.get(), w - 3 * unit - spacing, headerY, 3 * unit, unit);
    // No spacing is left between PREV and NEXT, so they look like one joined pair.
    place (prevButton.get(), nextButton->getX() - 3 * unit, headerY, 3 * unit, unit);

    layoutChannelLine (gap + L.channelIndent - spacing);

    // Created by the first details layout and reused by later ones. It must exist from here on,
    // since the code below calls it directly.
    if (iconSelector == nullptr)
        openIconSelector();

    const int half = juce::roundToInt ((float) w * 0.5f);
    // With a width of 800 and spacing 4, half is 400, each selector is 392 wide and the right
    // column starts at 404, so it ends at 796 and leaves the same margin as on the left.
    const int selectorWidth = half - 2 * spacing;
    const int right = spacing + half;
    const int selectorHeight = (spacing + detailsUnit) * 5;
    // 392 pixels and a unit of 30 give 13 columns. A unit of 0, as before the theme is loaded,
    // gives one column and avoids a division by zero.
    const int columns = unit > 0 ? juce::jmax (1, selectorWidth / unit) : 1;

    place (iconSelector.get(), spacing, selectorY, selectorWidth, selectorHeight);
    iconSelector->setColumns (columns);
    // Called explicitly because setBounds() triggers resized() only when the size changes, and the
    // number of columns may have changed on its own.
    iconSelector->resized();
    colourSelector->setGrid (columns, spacing, (int) getThemeScale());
    place (colourSelector.get(), right, selectorY, selectorWidth, selectorHeight);

    // Lower edge of the four lines below the selectors. If the window is too short, the block
    // moves up over the selectors and does not run off the window: with the selectors ending at
    // 380 the edge would be 504, but a height of 480 limits it to 476.
    const int bottom = juce::jmin (iconSelector->getBottom() + spacing + 4 * detailsUnit, h - spacing);
    const int titleWidth = iconSelector->getWidth() / 2;
    const auto title = [&] (juce::Label& label, int x, int y)
    {
        place (&label, x, y, titleWidth, detailsUnit);
        label.setFont (getDefaultThemeFont());
    };
    title (*assignGroupLabel, right, bottom - 4 * detailsUnit);
    title (*assignColourLabel, right, bottom - 4 * detailsUnit);
    title (*quickOrbitLabel, right, bottom - 2 * detailsUnit);
    title (*quickLabelLabel, spacing, bottom - 4 * detailsUnit);
    title (*smartLabelLabel, spacing, bottom - 2 * detailsUnit);

    // Four buttons with three gaps fill the selector's width: (392 - 12) / 4 = 95. The last one
    // starts at 301 and ends at 396, in line with the icon selector above.
    const int labelWidth = themed ? (int) ((float) (selectorWidth - 3 * spacing) * 0.25f) : 0;
    for (int i = 0; i < numLabelButtons; ++i)
    {
        const int x = spacing + i * labelWidth + i * spacing;
        place (quickLabelButtons[i], x, bottom - 3 * detailsUnit, labelWidth, detailsUnit);
        place (smartLabelButtons[i], x, bottom - detailsUnit, labelWidth, detailsUnit);
    }

    place (soloButton.get(), spacing, buttonRowY, L.soloSpan * unit, unit);
    place (muteButton.get(), soloButton->getRight() + spacing, buttonRowY, L.muteSpan * unit, unit);

    if (! isGroupRow())
    {
        place (orbitDisplay.get(), muteButton->getRight() + spacing, buttonRowY, unit * L.orbitSpan, unit);
        // Eight buttons with seven gaps share the width, but none gets wider than one unit: (392 -
        // 28) / 8 = 45 is cut to 30. A negative width in a very narrow window becomes 0.
        const int q = juce::jmax (0, juce::jmin (detailsUnit, (int) ((float) (selectorWidth - 7 * spacing) * 0.125f)));
        for (int i = 0; i < quickOrbitButtons.size(); ++i)
            place (quickOrbitButtons[i], themed ? right + i * (q + spacing) : right, bottom - detailsUnit, q, detailsUnit);
    }

    // Counting at least one button keeps the width calculation valid when there are no groups.
    const int n = juce::jmax (1, groupButtons.size());
    const int g = (int) getCellLength (selectorWidth, n, spacing, false);
    for (int i = 0; i < groupButtons.size(); ++i)
        place (groupButtons[i], right + i * (g + spacing), bottom - 3 * detailsUnit, g, detailsUnit);
}

// Decides what is shown from two questions, whether this is a details view and whether it is a
// channel or a group. It sets the state of nearly every control each time, so a new control needs
// its own rule here or it keeps whatever createControls() gave it.
void InstrumentSettings::updateVisibility()
{
    auto* channel = getChannelSettings();
    const bool details = isDetailsViewFlag;
    const bool isChannel = ! isGroupRow();
    const bool channelDetails = details && isChannel;
    auto* connection = getSender();
    const bool console = hasRegisteredConsole();

    // These two may still be missing: the constructor makes the colour selector after setSize(),
    // and the icon selector waits for the first details layout.
    if (colourSelector != nullptr)
        colourSelector->setVisible (details);
    if (iconSelector != nullptr)
        iconSelector->setVisible (details);

    for (auto* c : std::initializer_list<juce::Component*> { closeButton.get(), prevButton.get(), nextButton.get(),
                                                             helpButton.get(), quickLabelLabel.get(), smartLabelLabel.get() })
        c->setVisible (details);
    for (auto* list : { &quickLabelButtons, &smartLabelButtons })
        for (auto* b : *list)
            b->setVisible (details);
    for (auto* b : groupButtons)
        b->setVisible (details);

    assignGroupLabel->setVisible (channelDetails);
    quickOrbitLabel->setVisible (channelDetails);
    assignColourLabel->setVisible (details && ! isChannel);

    for (auto* c : std::initializer_list<juce::Component*> { eqButton.get(), linkButton.get(), inputBox.get(),
                                                             inputEqBox.get(), remoteButton.get() })
        c->setVisible (isChannel);
    levelMeter->setVisible (isChannel && channel != nullptr && channel->getInputChannel() >= 0);

    // Needs both a connection and a recent enough device, so the button stays hidden while no
    // device is connected.
    hideButton->setVisible (isChannel && connection != nullptr
                            && connection->getDeviceFirmwareVersionNumber() >= protectedSwitchFirmware);
    // Folding and the buttons that add, remove or move a group belong to the group's row in the
    // list and are not offered in its details view.
    foldGroupButton->setVisible (! isChannel && ! details);
    for (auto* c : std::initializer_list<juce::Component*> { addGroupButton.get(), removeGroupButton.get(),
                                                             moveGroupUpButton.get(), moveGroupDownButton.get() })
        c->setVisible (! isChannel && ! details);
    activeButton->setVisible (true);

    if (remoteMappingBox != nullptr)
        remoteMappingBox->setVisible (isChannel && console);

    // Hidden in both modes by this method, although it is filled like the first template box.
    inputEqSiblingBox->setVisible (false);

    soloButton->setVisible (channelDetails);
    muteButton->setVisible (channelDetails);
    orbitDisplay->setVisible (channelDetails);
    for (auto* b : quickOrbitButtons)
        b->setVisible (channelDetails);
}

//==============================================================================
void InstrumentSettings::paint (juce::Graphics& g)
{
    auto* channel = getChannelSettings();
    if (channel == nullptr || ! isVisible())
        return;

    g.fillAll (isDetailsViewFlag ? getSettingsBackgroundColour() : getBackgroundColour());
    const auto rowColour = getRowColour();
    const int gap = getThemeGap(), spacing = getThemeSpacing();
    const float corner = getThemeScale();
    const int w = getWidth(), h = getHeight();

    if (! isDetailsViewFlag)
    {
        // A group's coloured bar ends where its add, remove and move buttons begin, so those stand
        // on the plain background.
        const int width = isGroupRow() && columnLayout != nullptr ? columnLayout->remoteX : w;
        // Half the gap is left free above and the rest below, which separates neighbouring rows.
        // With a gap of 4 the bar starts at 2 and is 4 lower than the row.
        const juce::Rectangle<float> rowArea (0.0f, (float) (gap / 2), (float) width, (float) (h - gap));
        g.setColour (rowColour);
        g.fillRoundedRectangle (rowArea, corner);

        // The bar is already in the disabled colour here. This block at the left, about as wide as
        // the row is high, keeps the channel's own colour recognisable.
        if (! channel->isVisible())
        {
            const int x = isGroupRow() && columnLayout != nullptr ? columnLayout->iconX - gap : 0;
            g.setColour (parseThemeColourText (channel->getColour()));
            g.fillRoundedRectangle ((float) x, (float) (gap / 2), (float) (gap + h), (float) (h - gap), corner);
        }

        if (! isGroupRow() && columnLayout != nullptr)
        {
            const auto& L = *columnLayout;
            dragHandleX = spacing + L.handleX - L.iconX;
            const float lineWidth = (float) (L.handleSpan * L.iconSize - 2 * spacing);
            // The handle is three thin lines around the middle: at a height of 40 they are at 14,
            // 20 and 26.
            const int middle = juce::roundToInt ((float) h * 0.5f), step = juce::roundToInt ((float) h * 0.15f);
            g.setColour (getThumbMarkerColour());
            for (int y : { middle - step, middle, middle + step })
                g.fillRect ((float) dragHandleX, (float) y, juce::jmax (0.0f, lineWidth), 1.0f);
        }

        if (dragging)
        {
            // Drawn last so that the outline of a dragged row lies over the bar and the handle.
            g.setColour (getCaretColour());
            g.drawRoundedRectangle (rowArea, corner, 3.0f);
        }
        return;
    }

    paintDetailsView (g, rowColour);
}

void InstrumentSettings::paintDetailsView (juce::Graphics& g, juce::Colour rowColour)
{
    const int spacing = getThemeSpacing();
    const int w = getWidth();
    const float corner = getThemeScale();

    // The shortcut button follows the help mode, which overrides the visible state set by the
    // layout. The toggle state is set without notification, so painting does not look like a click
    // to the listener.
    keyboardShortcutButton->setVisible (isHelpFlagSet());
    helpButton->setToggleState (isHelpFlagSet(), juce::dontSendNotification);

    g.setColour (getMainMenuColour());
    // The header band is measured from the NEXT button, so it reaches exactly one spacing below
    // the header row.
    g.fillRect (0, 0, w, nextButton->getBottom() + spacing);

    g.setColour (rowColour);
    g.fillRoundedRectangle ((float) iconButton->getX(), (float) iconButton->getY(),
                            (float) juce::jmax (1, w - iconButton->getX() - spacing), (float) iconButton->getHeight(),
                            corner);

    g.setFont (getDefaultThemeFont());
    g.setColour (getTextColour());
    for (auto& text : getDetailsTexts())
        g.drawText (text.text, text.area, text.justification, false);
}

// Works out the titles with their places without drawing them; paintDetailsView() draws the
// result. The list is empty for an ordinary row or without a column layout.
std::vector<InstrumentSettings::PlacedText> InstrumentSettings::getDetailsTexts()
{
    std::vector<PlacedText> texts;
    if (! isDetailsViewFlag || columnLayout == nullptr)
        return texts;

    const auto& L = *columnLayout;
    const int spacing = getThemeSpacing(), unit = getThemeUnitSize();
    const auto font = getDefaultThemeFont();
    const int hh = getThemeFontHeight (5);
    // One width for all titles, taken from a sample of fourteen wide capitals, so that the boxes
    // need not be measured one by one.
    const int textWidth = (int) std::ceil (font.getStringWidthFloat ("ABCDEFGHIJKLMN"));
    // Falls in the space that layoutDetailsView() keeps free above the channel line: with the line
    // at 78, spacing 4 and icon size 40 the titles start at 42.
    const int headerLineY = lineY + spacing - L.iconSize;
    const auto bottomLeft = juce::Justification::bottomLeft;

    const auto header = [&] (const char* text, int column)
    {
        texts.push_back ({ text, { column - L.channelIndent, headerLineY, textWidth, hh }, bottomLeft });
    };
    header (isGroupRow() ? "GROUP NAME" : "CH NAME", L.nameX);

    if (! isGroupRow())
    {
        header ("INPUT", L.inputX);
        if (isEqEnabled())
            header ("EQ", L.eqTemplateX);
        header ("LINK", L.linkX);
        header ("PROTECTED", L.hideX);
        // Uses the same test as updateVisibility() does for the mapping box, so the title and the
        // box appear together.
        if (hasRegisteredConsole())
            header ("REMOTE", L.remoteX);
    }

    texts.push_back ({ getTitleText(), { getWidth() / 2 - textWidth / 2, headerY, textWidth, unit },
                       juce::Justification::centred });

    if (iconSelector != nullptr)
    {
        // Both selectors have the same top edge, so the icon selector's position serves for the
        // two titles.
        const int y = iconSelector->getY() - L.iconSize;
        texts.push_back ({ "ICON", { iconSelector->getX(), y, textWidth, hh }, bottomLeft });
        texts.push_back ({ "COLOR", { colourSelector->getX(), y, textWidth, hh }, bottomLeft });
    }

    return texts;
}

//==============================================================================
void InstrumentSettings::openIconSelector()
{
    // The new selector is complete before the assignment deletes the previous one, if there was
    // one.
    auto selector = std::make_unique<IconSelector> (this);
    iconSelector = std::move (selector);
    addChildComponent (*iconSelector);
}

// Opens the details view over the main component and returns the channel it shows. Null means that
// there was no channel or user, but it is also returned in GUI test mode, where the view has been
// opened all the same.
RscUsersChannelSettings* InstrumentSettings::openDetailsView()
{
    auto* channel = getChannelSettings();
    auto* user = getUser();
    if (channel == nullptr || user == nullptr)
        return nullptr;

    // The new view has the same user, channel and kind as this row and replaces a view that was
    // still open. The size is only a start value, as layoutRow() fits the view to the main
    // component.
    detailsView = std::make_unique<InstrumentSettings> (user, channel, getSender(), rowKind, channelList, 300, 300);

    if (auto* xml = getStatusXml())
        detailsView->setStatusXml (xml);
    // Handed over before initDetailsView(), because without a column layout the view would place
    // none of its controls.
    detailsView->setColumnLayout (columnLayout);

    detailsView->initDetailsView();
    detailsView->setExplicitFocusOrder (0);
    // This is how the row hears that the view wants to close: closeDetailsView() in the view sends
    // a change message.
    detailsView->addChangeListener (this);

    // The main component receives a plain pointer, while this row stays the owner and deletes the
    // view.
    if (auto* main = getMainComponent())
        main->setOverlayComponent (detailsView.get());

    detailsView->updateFromState (true);

    if (isGuiTestModeActive())
    {
        detailsView->startTestMode (getTestModeInterval());
        return nullptr;
    }

    return channel;
}

// Has two roles. Called on a details view it only asks to be closed, because it belongs to the row
// and must not delete itself while its own code is running. Called on the row it deletes the view.
void InstrumentSettings::closeDetailsView()
{
    eqButton->setToggleState (false, juce::dontSendNotification);

    if (isDetailsViewFlag)
    {
        closeRequested = true;
        // Change messages are delivered later from the message loop, so this call has returned
        // before the owner reacts. The flag is set first, so that the listener finds it when it is
        // called.
        sendChangeMessage();
        dragging = false;
        return;
    }

    dragging = false;
    // Has no effect when no view is open, so the row can call this at any time.
    detailsView.reset();
}
