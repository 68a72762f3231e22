// The stage view: construction, the tools and group buttons, focus and the refresh.

#include "StageLayout.h"

#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/ShowingOnScreen.h"
#include "messaging/AppSettings.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"

#include <algorithm>

namespace
{
    // The constructor reads both keys to restore the button states, and handleButtonClick writes
    // them. Renaming a key would drop the stored choice and fall back to off.
    const char* const fohModeKey = "FOHMode";
    const char* const orbitToolsKey = "OrbitTools";

    const char* const freezeTooltip =
        "q7V Freeze:\nActivate to visually freeze the q7V orbit elements when a tracker is used.";
    const char* const fohTooltip =
        "If mixing monitors from FoH, this view helps to place instruments where you see them on stage.";
    const char* const groupRotateTooltip =
        "Depending whether you have selected a particular group focus or the Solo-Link (ROT. GRP) or no focus is "
        "selected (ROT. GRP), all instruments that are shown in color on the 3D orbit will be rotated "
        "simultaneously. Just drag one icon and the others follow. Instruments inside the head (stereo panning), "
        "will not follow.";
    const char* const flipTooltip =
        "FLIP LEFT / RIGHT POSITION:\nSimply flip positions from the left of the head to the right and vice versa. "
        "To revert, press again.";
    const char* const orbitToolsTooltip = "Show or hide the orbit tools menu.";
    const char* const groupFocusTooltip =
        "Group Focus - Less Icons:\nOnly show the group's member channels. Other channels will be shown smaller and "
        "grayed out. To go back to view all instrument icons, click on the activated Group button again.";
    const char* const soloLinkTooltip = "Solo-Link Focus: \nSee only what you hear.";
    const char* const soloLinkText = "Solo-Link";
    const char* const selectLinkText = "Select-Link";

    const char* const layerImages[] = { "vorna_plendor_draufsicht_1_svg", "vorna_plendor_draufsicht_2_svg",
                                        "vorna_plendor_draufsicht_3_svg", "vorna_plendor_draufsicht_4_svg" };
}

//==============================================================================
StageBackgroundLayer::StageBackgroundLayer (const juce::String& name) : imageName (name)
{
    drawable = OscGUIElement::getSvgIcon (name, false)->createCopy();
    setInterceptsMouseClicks (false, false);
    setSize (600, 400);
}

// Fits the image centred into the bounds with its aspect ratio kept, so a layer of another shape
// shows empty margins rather than a stretched picture.
void StageBackgroundLayer::drawImage (juce::Graphics& g) const
{
    if (drawable != nullptr)
        drawable->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
}

//==============================================================================
void StageLayout::ToolButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Covers the switched-off state, which gets a background just when backgroundAlways is set.
    // updateToolVisibility sets that flag so the warning colour shows on the orbit tools button
    // even while the tools are folded away.
    if (backgroundAlways && ! getToggleState())
        getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);
    VornaDrawableButton::paintButton (g, highlighted, down);
}

// Builds the icons before the group buttons and before the stored toggles are restored. Code that
// runs in that first rebuild therefore has to cope with an empty groupButtons array and sees the
// FoH button off; the FoH transforms follow with a forced updateFromState.
StageLayout::StageLayout (RscUser* mix, OscMsgSenderAdvanced* connection) : OscGUIElement (mix, nullptr, connection)
{
    setName ("StageLayout");

    // Each toBack() puts the layer beneath those already added, so counting down from 4 leaves the
    // first image at the very back and the fourth in front of the other three.
    for (int k = 4; k >= 1; --k)
    {
        auto& layer = layers[k - 1];
        layer = std::make_unique<StageBackgroundLayer> (layerImages[k - 1]);
        addAndMakeVisible (*layer);
        layer->toBack();
    }

    addAndMakeVisible (orbitDisplay);
    orbitDisplay.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    orbitDisplay.addListener (this);

    rebuildInstruments();
    createGroupButtons();

    initialiseToolButton (freezeButton, freezeTooltip);
    initialiseToolButton (fohButton, fohTooltip);
    initialiseToolButton (groupRotateButton, groupRotateTooltip);
    initialiseToolButton (flipButton, flipTooltip);
    initialiseToolButton (orbitToolsButton, orbitToolsTooltip);

    auto* settings = getAppSettings();
    // Without settings both toggles start off. Restoring them sends no notification, so it neither
    // runs the click handling nor writes the value straight back.
    fohButton.setToggleState (settings != nullptr && settings->getBoolValue (fohModeKey, false),
                              juce::dontSendNotification);
    orbitToolsButton.setToggleState (settings != nullptr && settings->getBoolValue (orbitToolsKey, false),
                                     juce::dontSendNotification);
}

StageLayout::~StageLayout()
{
    for (auto* b : groupButtons)
        b->removeListener (this);
    for (auto* b : { &freezeButton, &fohButton, &groupRotateButton, &flipButton, &orbitToolsButton })
        b->removeListener (this);
    orbitDisplay.removeListener (this);
    // A component tells its listeners when it is deleted, so the icons must let go of this view
    // before they are destroyed along with it.
    for (auto* icon : icons)
        icon->removeComponentListener (this);
}

void StageLayout::initialiseToolButton (VornaDrawableButton& button, const juce::String& tooltip)
{
    addAndMakeVisible (button);
    button.addListener (this);
    setHelpTooltip (button, tooltip, {}, 0.0f);
}

StageLayout::Units StageLayout::getUnits() const
{
    Units units;
    units.u = getThemeUnitSize();
    units.L = 3 * units.u;
    units.s = getThemeSpacing();
    return units;
}

//==============================================================================
void StageLayout::createGroupButtons()
{
    // Also used when the number of groups changes, so the old buttons are detached from the
    // listener before clear() deletes them.
    for (auto* b : groupButtons)
        b->removeListener (this);
    groupButtons.clear();

    auto* mix = getUser();
    // Without a mix there are no group buttons, just Solo-Link. updateFromState applies the same 0
    // to 256 limit when it compares the counts; if the two differed, the buttons would be
    // recreated on every refresh.
    const int n = mix != nullptr ? juce::jlimit (0, 256, mix->getGroupCount()) : 0;

    const auto make = [this] (const juce::String& text, const juce::String& id)
    {
        auto* b = groupButtons.add (new juce::TextButton (text));
        // The id carries the group index as text, or soloLinkId. handleButtonClick and the refresh
        // read it back as a number to tell which focus a button stands for.
        b->setComponentID (id);
        b->setClickingTogglesState (true);
        // One shared radio group means switching a button on switches the others off. Clicking a
        // button that is already on leaves it on, so handleButtonClick has to switch it off
        // itself.
        b->setRadioGroupId (1);
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        return b;
    };

    for (int i = 0; i < n; ++i)
    {
        auto* b = make (mix->getGroupName (i), juce::String (i));
        // Joins neighbouring buttons into one vertical strip. With three groups the first is
        // connected at the bottom, the second on both sides and the third at the top; a single
        // group gets no connected edge.
        int edges = 0;
        if (i > 0)
            edges |= juce::Button::ConnectedOnTop;
        if (i < n - 1)
            edges |= juce::Button::ConnectedOnBottom;
        b->setConnectedEdges (edges);
        if (i == 0)
            setHelpTooltip (*b, groupFocusTooltip, {}, 0.0f);
    }

    // Solo-Link must stay the last entry: updateFocus and updateGroupButtonStates find it with
    // getLast(), and the loop over the real groups stops one short of the end.
    auto* solo = make (soloLinkText, juce::String (soloLinkId));
    setHelpTooltip (*solo, soloLinkTooltip, {}, 0.0f);

    for (auto* b : groupButtons)
    {
        addAndMakeVisible (b);
        b->addListener (this);
    }
}

//==============================================================================
bool StageLayout::isChannelInFocus (const RscUsersChannelSettings* channel) const
{
    if (channel == nullptr)
        return false;

    // Solo-Link is tested before the group comparison because soloLinkId is no group index. Here
    // the solo and visible flags alone decide, and focusChannel is not consulted.
    if (focusGroup == soloLinkId)
        return channel->isSolo() && channel->isVisible();

    // A negative focusGroup or focusChannel places no restriction. A channel also passes when its
    // stereo partner is the focused one: with focusChannel 6, channel 5 linked to 6 is in focus as
    // well as 6 itself.
    const bool inGroup = focusGroup < 0 || focusGroup == channel->getGroup();
    const int linked = channel->getLinkedStereoChannel();
    const bool selected = focusChannel < 0 || focusChannel == channel->getInputChannel()
                          || (linked >= 1 && linked != channel->getInputChannel() && linked == focusChannel);
    return inGroup && selected;
}

bool StageLayout::isInstrumentInFocus (int index) const
{
    auto* icon = icons[index];
    // An index outside the array yields a null icon and so counts as out of focus.
    return icon != nullptr && isChannelInFocus (icon->getChannelSettings());
}

int StageLayout::getBaseIconSize() const
{
    // instSize is a fraction of the view, and the smaller side decides. At 0.1 a view of 1200 by
    // 800 gives 80 pixels, while one of 400 by 300 would give 30 and is raised to 50.
    return juce::jmax (50, juce::jmin ((int) std::nearbyint (getHeight() * instSize),
                                       (int) std::nearbyint (getWidth() * instSize)));
}

int StageLayout::getIconWidthFor (bool inFocus) const
{
    const int d = getBaseIconSize();
    if (inFocus)
        return d;
    // With a base of 80, an icon outside the group focus is 60 wide. Once a single channel is
    // focused the factor 0.01 gives 0.8, cut to 0, so the other icons all but vanish.
    return (int) (d * (focusChannel == -1 ? 0.75 : 0.01));
}

// Applies focusGroup and focusChannel to the icons' enabled state, size and, on request, stacking
// order. If a group or Solo-Link focus matches no icon, for example after the last solo is
// released, both are reset and a second pass shows everything again.
void StageLayout::updateFocus (bool sendOutOfFocusToBack)
{
    // The second pass runs at most once: after the fall-back there is no focus left.
    for (int pass = 0; pass < 2; ++pass)
    {
        // Without a group focus this starts out true, so a channel focus that matches no icon is
        // kept and does not trigger the fall-back.
        bool anyInFocus = focusGroup == -1;

        for (int i = 0; i < icons.size(); ++i)
        {
            auto* icon = icons[i];
            const bool inFocus = isInstrumentInFocus (i);
            icon->setEnabled (inFocus);

            const int w = getIconWidthFor (inFocus);
            // Differences of up to two pixels are left alone, so small rounding changes do not
            // resize the icons on each pass. The height is 1.25 times the width, so 60 wide
            // becomes 75 high.
            if (std::abs (icon->getWidth() - w) > 2)
                icon->setSize (w, (int) (w * 1.25));

            if (! inFocus && sendOutOfFocusToBack)
                icon->toBack();
            anyInFocus = anyInFocus || inFocus;
        }

        // The array is still empty when the constructor builds the icons, hence the check. Setting
        // the text inside the pass also lets the second pass turn Select-Link back into Solo-Link.
        if (auto* last = groupButtons.getLast())
            last->setButtonText (focusChannel < 1 ? soloLinkText : selectLinkText);

        if (anyInFocus)
            return;

        focusGroup = -1;
        focusChannel = -1;
        // The pass that restores the full view leaves the stacking order as it is.
        sendOutOfFocusToBack = false;
    }
}

// Channel focus and group focus exclude each other, so setting one clears the other. This just
// stores the choice; the icons change with the next updateFocus.
void StageLayout::setFocusChannel (int channel)
{
    focusChannel = channel;
    focusGroup = -1;
}

// Returns the first icon whose channel has this input number, or null when no icon was built for
// it, as with a hidden or unnamed channel.
Instrument* StageLayout::findInstrument (int inputChannel) const
{
    for (auto* icon : icons)
        if (auto* channel = icon->getChannelSettings())
            if (channel->getInputChannel() == inputChannel)
                return icon;
    return nullptr;
}

void StageLayout::setSelectedInstrument (Instrument* icon)
{
    // Selecting the same icon again returns early and saves a refresh. For a new selection,
    // updateFromState shows or hides the orbit display and fills in its values.
    if (selectedIcon.getComponent() == icon)
        return;

    selectedIcon = icon;
    updateFromState (false);
}

bool StageLayout::isAnyInstrumentDragging() const
{
    for (auto* icon : icons)
        if (icon->isDragging())
            return true;
    return false;
}

//==============================================================================
void StageLayout::rebuildInstruments()
{
    // Replacing the icons would delete the one under the user's hand. The old set stays, and a
    // later forced refresh rebuilds it if the count still differs.
    if (isAnyInstrumentDragging())
        return;

    // References to the icons are dropped before clear() deletes them: the selection, this view's
    // listener entry and the partner links between icons.
    selectedIcon = nullptr;
    for (auto* icon : icons)
    {
        icon->removeComponentListener (this);
        icon->partner = nullptr;
    }
    icons.clear();

    auto* mix = getUser();
    if (mix != nullptr)
    {
        auto& list = mix->getChannelSettingsList();
        const auto guard = list.holdChannels (1000);
        // If the channel list cannot be held, the bank of icons stays empty for now. The next
        // forced refresh on screen finds a count that differs from the visible channels and tries
        // again.
        if (! guard.isEntered())
        {
            juce::Logger::writeToLog ("CRITICAL: Timeout: " + juce::String (__FILE__) + " " + juce::String (__LINE__));
        }
        else
        {
            for (int i = 0; i < list.size(); ++i)
            {
                auto* channel = list.getChannel (i);
                // Channels without a name, with the icon "none" or hidden get no icon.
                // updateFromState compares the number of icons with countVisible(), so both have
                // to select the same channels, or each forced refresh rebuilds.
                if (channel == nullptr || channel->getChannelName().isEmpty() || channel->getIcon() == "none"
                    || ! channel->isVisible())
                    continue;

                const bool inFocus = isChannelInFocus (channel);
                const int w = getIconWidthFor (inFocus);
                auto* icon = icons.add (new Instrument (mix, channel, getSender()));
                icon->setSize (w, (int) (w * 1.25));
                icon->addComponentListener (this);
                addAndMakeVisible (icon);
                icon->setEnabled (inFocus);
                icon->viewMode = viewMode;
                icon->scale = scale;
                icon->stageView = this;
                // The transform is computed from the icon's height, so the size has to be set
                // first.
                if (fohButton.getToggleState())
                    icon->setTransform (getFohTransform (icon->getHeight()));
            }
        }
    }

    // Runs once all icons exist, since a partner may come later in the channel list than the
    // channel linked to it.
    assignPartners();
    for (auto* icon : icons)
        icon->updateFromState (true);

    updateFocus (false);
}

// Rebuilds all pairs from the channels' current links, on every on-screen refresh, so a changed
// link takes effect without new icons. Both sides are set at once: if 3 names 4 as its link, the
// icons of 3 and 4 point at each other even when 4 names nothing.
void StageLayout::assignPartners()
{
    for (auto* icon : icons)
        icon->partner = nullptr;

    for (auto* icon : icons)
    {
        auto* channel = icon->getChannelSettings();
        if (channel == nullptr)
            continue;

        const int linked = channel->getLinkedStereoChannel();
        // A channel linked to itself counts as unlinked.
        if (linked < 1 || linked == channel->getInputChannel())
            continue;

        for (auto* other : icons)
        {
            auto* otherChannel = other->getChannelSettings();
            if (other != icon && otherChannel != nullptr && otherChannel->getInputChannel() == linked)
            {
                icon->partner = other;
                other->partner = icon;
                break;
            }
        }
    }
}

//==============================================================================
void StageLayout::setViewMode (int mode)
{
    // Any value other than 1 becomes 0. The forced refresh picks the scale for the new mode and
    // may rebuild the icons, which then already carry it; the loop below brings the remaining
    // icons along, also when the view is off screen and the refresh returns early.
    viewMode = mode == 1 ? 1 : 0;
    updateFromState (true);

    for (auto* icon : icons)
    {
        if (icon->viewMode != viewMode)
        {
            icon->viewMode = viewMode;
            icon->updateFromState (true);
        }
    }

    updateFromState (false);
    repaint();
}

void StageLayout::scaleInstrumentSize (float factor)
{
    // Repeated steps stop at the limits: 0.2 times 1.5 gives 0.3 and is held at 0.25. The stored
    // value is the limited one, and resized() lays the view out again with it.
    instSize = juce::jlimit (0.04f, 0.25f, instSize * factor);
    if (auto* settings = getAppSettings())
    {
        settings->setValue ("InstSize", instSize);
        settings->saveIfNeeded();
    }
    resized();
}

// Command 1 lets a focus update be posted and run later from the message loop; other ids are
// ignored.
void StageLayout::handleCommandMessage (int id)
{
    if (id == 1)
        updateFocus (true);
}

void StageLayout::visibilityChanged()
{
    // Hiding the view drops a channel focus but keeps a group focus. updateFocus is called
    // separately because updateFromState returns early while the view is off screen.
    if (! isShowing())
        focusChannel = -1;

    for (auto* icon : icons)
        icon->setVisible (isShowing());

    updateFocus (true);
    updateFromState (true);
}

void StageLayout::testModeStep()
{
    juce::Array<juce::Button*> buttons;
    for (auto* child : getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child))
            if (b->isVisible() && b->isEnabled())
                buttons.add (b);

    // Clicks one random button among the direct children that are visible and enabled.
    // triggerClick() delivers the click later through the message loop, so the handling does not
    // run inside this step.
    if (! buttons.isEmpty())
        buttons[juce::Random::getSystemRandom().nextInt (buttons.size())]->triggerClick();
}

//==============================================================================
void StageLayout::handleButtonClick (juce::Button* b)
{
    OscGUIElement::handleButtonClick (b);
    auto* mix = getUser();

    if (b == &freezeButton)
    {
        if (mix != nullptr)
            mix->setTrackerFrozen (freezeButton.getToggleState());
        return;
    }

    const bool isGroupButton = std::any_of (groupButtons.begin(), groupButtons.end(),
                                            [b] (juce::TextButton* g) { return g == b; });
    if (isGroupButton)
    {
        focusChannel = -1;
        // A button that was switched off by its radio neighbour can report here as well. It must
        // not touch focusGroup, which the newly activated button sets.
        if (b->getToggleState())
        {
            const int id = b->getComponentID().getIntValue();
            // A radio button stays on when clicked again, so an unchanged id means a second click
            // on the active button. With focusGroup 2, another click on group 2 switches the
            // button off and returns to no focus.
            if (id != focusGroup)
            {
                focusGroup = id;
            }
            else
            {
                b->setToggleState (false, juce::dontSendNotification);
                focusGroup = -1;
            }
        }
        updateFocus (true);
        return;
    }

    if (b == &fohButton)
    {
        if (auto* settings = getAppSettings())
            settings->setValue (fohModeKey, fohButton.getToggleState());
        updateFromState (true);
        repaint();
    }
    else if (b == &flipButton)
    {
        mirrorChannelPositions (focusGroup);
    }
    else if (b == &groupRotateButton)
    {
        // The refresh passes the toggle on to the icons as their groupRotation flag.
        updateFromState (true);
    }
    else if (b == &orbitToolsButton)
    {
        if (auto* settings = getAppSettings())
            settings->setValue (orbitToolsKey, orbitToolsButton.getToggleState());
        updateFromState (true);
        resized();
    }
}

//==============================================================================
void StageLayout::updateToolVisibility()
{
    // View mode 0 offers the orbit tools, view mode 1 the orbit display for a selected icon. As
    // toolsShown also asks for a visible orbit tools button, the four tools disappear in mode 1
    // even if the menu was left open.
    orbitToolsButton.setVisible (viewMode == 0);
    orbitDisplay.setVisible (viewMode == 1 && selectedIcon != nullptr);

    const bool toolsShown = orbitToolsButton.getToggleState() && orbitToolsButton.isVisible();
    for (auto* b : { &fohButton, &groupRotateButton, &flipButton, &freezeButton })
        b->setVisible (toolsShown);

    // FoH, group rotation and freeze change how the view behaves while their buttons may be folded
    // away, so any of them turns the menu button to the warning colour.
    const bool warning = fohButton.getToggleState() || groupRotateButton.getToggleState()
                         || freezeButton.getToggleState();
    const auto off = warning ? getWarningColour() : getButtonOffBackgroundColour();
    const auto on = warning ? getWarningColour() : getButtonOnBackgroundColour();
    // Runs on every refresh, so colours are set and repainted just when something differs.
    // Comparing the current colour as well also picks up a changed off colour.
    if (warning != orbitToolsButton.backgroundAlways || orbitToolsButton.findColour (juce::TextButton::buttonColourId) != off)
    {
        orbitToolsButton.backgroundAlways = warning;
        orbitToolsButton.setColour (juce::TextButton::buttonColourId, off);
        orbitToolsButton.setColour (juce::TextButton::buttonOnColourId, on);
        orbitToolsButton.repaint();
    }
}

void StageLayout::updateGroupButtonStates()
{
    auto* mix = getUser();
    if (groupButtons.isEmpty() || mix == nullptr)
        return;

    auto& list = mix->getChannelSettingsList();
    auto* soloButton = groupButtons.getLast();
    // The last button serves two cases: Solo-Link needs an active solo, Select-Link a focused
    // channel.
    const bool soloEnabled = mix->isSoloActive() || focusChannel >= 0;
    soloButton->setEnabled (soloEnabled);

    if (! soloEnabled && soloButton->getToggleState())
    {
        // The synchronous notification lets the click handling finish before the focus is cleared
        // and applied here.
        soloButton->setToggleState (false, juce::sendNotificationSync);
        focusGroup = -1;
        updateFocus (false);
    }

    // Reacts to the change, not the state, so a user who leaves Solo-Link while a solo is active
    // is not pushed back into it by the next refresh.
    if (mix->isSoloActive() != lastSoloActive)
    {
        lastSoloActive = mix->isSoloActive();
        if (lastSoloActive)
        {
            // The click is posted for later, and the button may be deleted by createGroupButtons
            // before then, hence the safe pointer. The toggle is checked again because clicking an
            // active button would switch the focus off.
            juce::Component::SafePointer<juce::TextButton> button (soloButton);
            juce::MessageManager::callAsync ([button]
            {
                if (button != nullptr && ! button->getToggleState())
                    button->triggerClick();
            });
        }
    }

    // Soloing one more channel leaves isSoloActive() unchanged, so the count is watched too;
    // otherwise Solo-Link would keep showing the earlier set.
    const int soloCount = RscUsersChannelSettingsList::countSoloedChannels (list);
    if (soloCount != lastSoloCount)
    {
        lastSoloCount = soloCount;
        updateFocus (false);
    }

    for (int i = 0; i < groupButtons.size() - 1; ++i)
    {
        auto* b = groupButtons[i];
        const int id = b->getComponentID().getIntValue();
        b->setEnabled (list.countVisibleChannelsInGroup (id) > 0);
        // The toggles follow focusGroup, which is the leading value. No notification is sent, as
        // that would run the click handling again from inside the refresh.
        b->setToggleState (id == focusGroup, juce::dontSendNotification);
    }

    soloButton->setToggleState (focusGroup == soloLinkId || focusChannel >= 0, juce::dontSendNotification);
}

// Compares the current state with the last seen values and does the costly work just on a change
// or when forced. The order matters: visibility and group buttons first, then scale, layers and a
// possible rebuild, then transforms and focus, and finally the update of each icon.
void StageLayout::updateFromState (bool force)
{
    auto* mix = getUser();

    if (! fohStateSeen || fohButton.getToggleState() != lastFohState)
    {
        fohStateSeen = true;
        lastFohState = fohButton.getToggleState();
        force = true;
    }
    if (mix != nullptr && mix->getMode() != lastUserMode)
    {
        lastUserMode = mix->getMode();
        force = true;
    }

    const int modifiers = juce::ModifierKeys::currentModifiers.getRawFlags();
    if (modifiers != lastModifiers)
    {
        lastModifiers = modifiers;
        repaint();
    }
    if (isSecondFunctionActive() != lastSecondFunction)
    {
        lastSecondFunction = ! lastSecondFunction;
        repaint();
    }
    if (freezeButton.getToggleState() != lastFreezeState)
    {
        lastFreezeState = freezeButton.getToggleState();
        repaint();
    }

    // Off screen the refresh ends here, before buttons, icons or meters are touched.
    // visibilityChanged runs a forced refresh to catch up.
    if (! isShowingOnScreen (*this))
        return;

    updateToolVisibility();

    if (focusGroup != lastFocusGroupImage)
    {
        lastFocusGroupImage = focusGroup;
        groupRotateImage = focusGroup < 0 ? "vorna_groupROTall_svg" : "vorna_groupROT_svg";
        groupRotateButton.setIcons (groupRotateImage, focusGroup < 0 ? "vorna_groupROTall_on_svg" : "vorna_groupROT_on_svg");
    }

    const int groups = mix != nullptr ? juce::jlimit (0, 256, mix->getGroupCount()) : 0;
    // The extra one is Solo-Link, so 8 groups need 9 buttons. New buttons have no bounds yet,
    // which is why resized() follows.
    if (groupButtons.size() != groups + 1)
    {
        createGroupButtons();
        resized();
    }

    updateGroupButtonStates();
    assignPartners();

    if (force)
    {
        // View mode 1 uses 1.0. Otherwise user modes below 3 give about 1.67, mode 3 gives 1.25
        // and higher modes 1.0.
        scale = viewMode == 1 || mix == nullptr ? 1.0f
                : mix->getMode() < 3            ? 1.6666666f
                : mix->getMode() == 3           ? 1.25f
                                                : 1.0f;
        applyLayerTransforms();

        // The rebuild has to come before applyIconTransforms, so that new icons receive their
        // transforms in the same refresh.
        if (mix != nullptr && icons.size() != mix->getChannelSettingsList().countVisible())
            rebuildInstruments();

        applyIconTransforms (true);

        for (auto* b : groupButtons)
        {
            const int id = b->getComponentID().getIntValue();
            // Picks up renamed groups, for which the button count does not change. This also
            // resets the last button to Solo-Link; updateFocus below puts Select-Link back when a
            // channel is focused.
            b->setButtonText (id == soloLinkId ? juce::String (soloLinkText) : mix != nullptr ? mix->getGroupName (id) : juce::String());
        }
        updateFocus (false);
    }

    // One short try of the window's meter lock for all icons, which read the copy it takes:
    // while another thread holds the lock, the icons keep their meters for this refresh.
    auto* main = getMainComponent();
    const bool levelsReadable = main == nullptr || main->copyChannelLevels (levelSnapshot, meterTryMs);

    // Rotation depends on the menu button being visible, thus on view mode 0, but not on the menu
    // being open: it stays in force when the tools are folded away.
    const bool rotation = groupRotateButton.getToggleState() && orbitToolsButton.isVisible();
    for (auto* icon : icons)
    {
        icon->levelsReadable = levelsReadable;
        // The icons get a pointer to this view's own copy, not a copy each, so levelSnapshot has
        // to stay valid as long as they use it. Without a main component they get null.
        icon->levelSnapshot = main != nullptr ? &levelSnapshot : nullptr;
        if (icon->scale != scale)
        {
            icon->scale = scale;
            icon->updateFromState (true);
        }
        icon->updateElement (force);
        icon->groupRotation = rotation;
        icon->focusGroup = focusGroup;
    }

    updateOrbitHeightDisplay();
}

void StageLayout::updateOrbitHeightDisplay()
{
    auto* icon = selectedIcon.getComponent();
    auto* channel = icon != nullptr ? icon->getChannelSettings() : nullptr;
    // With nothing selected the display keeps its last values; updateToolVisibility hides it in
    // that case.
    if (channel == nullptr)
        return;

    orbitDisplay.setCustomColour (juce::Colour::fromString (channel->getColour()));
    orbitDisplay.mode = channel->getChannelMode();
    // Seen from FoH the stage is turned by half a circle, so 30 degrees is passed on as 210. The
    // sum is not wrapped here: 200 becomes 380.
    orbitDisplay.azimuth = channel->getAzimuth() + (fohButton.getToggleState() ? 180.0f : 0.0f);
    orbitDisplay.elevation = channel->getElevation();
    orbitDisplay.width = channel->getWidth();
    orbitDisplay.stereo = channel->getLinkedStereoChannel() >= 1;
    orbitDisplay.repaint();
}
