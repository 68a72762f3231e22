// What the editor's controls do: the button table, navigation, quick orbit, the group
// line and group count, names, colours, keys, dragging a row and the test-mode step.
// Every change goes into the window's copy of the mix and to the processor.

#include "InstrumentSettings.h"

#include "TestModeChoice.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/config/RoutingLayout.h"
#include "devices/VORNAdeviceConfig.h"
#include "gui/toolkit/ChannelColours.h"
#include "gui/toolkit/SvgIcons.h"
#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/OscAddresses.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"
#include "model/RscUsersChannelSettingsList.h"

namespace
{
    // Stored by the hide button when it goes on; switching it off stores 0, so hiding is a level
    // in the mix and not a plain flag.
    constexpr int protectedHideLevel = 20;
    // Counted in characters. labelTextChanged cuts a longer name to its first 18 before storing
    // it.
    constexpr int maxNameLength = 18;

    // A click handled at once, as the framework's click would be: a toggling button flips first.
    void clickNow (InstrumentSettings& editor, juce::Button& button)
    {
        // Flipped without a notification, so that the button's listeners don't handle the same
        // click a second time.
        if (button.getClickingTogglesState())
            button.setToggleState (! button.getToggleState(), juce::dontSendNotification);
        editor.handleButtonClick (&button);
    }

    // A colour as the mix stores it: lower-case hexadecimal ARGB without leading zeros.
    juce::String colourText (juce::uint32 argb)
    {
        // Opaque red, 0xffff0000, becomes "ffff0000", while a fully transparent 0x0000ff00 shrinks
        // to "ff00".
        return juce::String::toHexString ((juce::int64) argb);
    }

    // The list page of the window, refreshed after the row's handler has returned: a
    // refresh rebuilds the rows, the one being clicked included.
    void refreshListPageLater (MainVORNAappComponent* main, bool rebuildAndScroll)
    {
        if (main == nullptr)
            return;

        // The page can be deleted between posting and running the callback; the safe pointer then
        // reads as null and the callback does nothing.
        juce::Component::SafePointer<RoutingLayout> page (main->getChannelListPage());
        juce::MessageManager::callAsync ([page, rebuildAndScroll]
        {
            auto* list = page.getComponent();
            if (list == nullptr)
                return;

            // Rebuilding comes before the state update so that the new rows get filled as well.
            // Only a changed group count asks for it; folding or swapping groups keeps the
            // existing rows.
            if (rebuildAndScroll)
                list->rebuildChannelRows();
            list->updateFromState (true);

            if (rebuildAndScroll)
            {
                auto& viewport = list->getViewport();
                const auto bottom = juce::Point<int> (viewport.getWidth() / 2, viewport.getHeight());
                viewport.autoScroll (bottom.x, bottom.y, 1, 10000);
                // Scrolls to the very end: content 1000 high in a view of 300 gives position 700,
                // and content shorter than the view gives 0 instead of a negative position.
                viewport.setViewPosition (0, juce::jmax (0, viewport.getViewedComponent() != nullptr
                                                                ? viewport.getViewedComponent()->getHeight()
                                                                      - viewport.getViewHeight()
                                                                : 0));
            }
        });
    }
}

//==============================================================================
int InstrumentSettings::getMixNumber() const
{
    auto* user = getUser();
    return user != nullptr ? user->getMixNumber() : 0;
}

// Looks the partner up by channel number, not by list position. Group rows and channels with a
// linked number of 0 or less give null, so callers treat null as "no pair to keep in step".
RscUsersChannelSettings* InstrumentSettings::getPartner() const
{
    auto* channel = getChannelSettings();
    auto* user = getUser();
    if (channel == nullptr || user == nullptr || channel->getLinkedStereoChannel() <= 0 || isGroupRow())
        return nullptr;

    return user->getChannelSettingsList().getChannelByNumber (channel->getLinkedStereoChannel());
}

//==============================================================================
void InstrumentSettings::initDetailsView()
{
    // Set before the first resized(), so that the layout already sees the details view.
    isDetailsViewFlag = true;
    setOpaque (true);
    resized();
    // A single click opens the editor, and losing the focus keeps the typed text instead of
    // discarding it.
    nameLabel->setEditable (true, false, false);

    if (auto* user = getUser())
    {
        // A group row gets one button, because clickGroupButton ignores the index there and gives
        // the row's colour to the group's members. A channel row gets one per group, with a
        // negative count treated as 0.
        const int wanted = isGroupRow() ? 1 : juce::jmax (0, user->getGroupCount());
        // Only the missing buttons are added, so a repeated call with the same group count makes
        // no duplicates.
        while (groupButtons.size() < wanted)
        {
            auto* button = groupButtons.add (new juce::TextButton ("GroupSelect"));
            button->setButtonText ({});
            button->addListener (this);
            button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
            button->setEnabled (true);
            addAndMakeVisible (button);
        }
    }

    // A second layout, since the group buttons made above did not exist during the first one.
    resized();
    updateFromState (true);
}

//==============================================================================
void InstrumentSettings::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);

    auto* channel = getChannelSettings();
    auto* user = getUser();
    if (channel == nullptr || user == nullptr || button == nullptr)
        return;

    // Mix, input and partner are read once before the branches, because some of them change the
    // link or show another channel.
    const int mix = getMixNumber();
    const int input = channel->getInputChannel();
    auto* partner = getPartner();

    if (button == closeButton.get())
    {
        closeDetailsView();
    }
    else if (button->getName() == "iconSelect")
    {
        // The selector is created on demand here, as its selection is set a few lines below.
        if (iconSelector == nullptr)
            openIconSelector();

        const auto name = button->getButtonText();
        channel->setIcon (name);
        iconSelector->setSelectedIcon (channel->getIcon());

        // The cache is asked without the suffix, so "drum_svg" is looked up as "drum". Only a
        // cached icon is shown and sent; otherwise the picture is cleared and the name logged.
        if (SvgIcons::isCached (name.upToLastOccurrenceOf ("_svg", false, false)))
        {
            showIcon (channel->getIconOrHidden());
            sendChannelSettings (channel, partner, rowKind);
        }
        else
        {
            iconDrawable.reset();
            iconButton->setImages (nullptr);
            VornaLog::write ("Icon not found: " + name);
        }

        refreshLabelAndOrbitButtons (channel->isLinked());
        repaint();
    }
    else if (button == iconButton.get())
    {
        if (! isDetailsViewFlag)
        {
            openDetailsView();
            dragging = true;
        }
    }
    else if (button == helpButton.get())
    {
        if (auto* tips = getTooltipWindow())
            tips->hideTip();
        setHelpFlag (helpButton->getToggleState());
        repaint();
    }
    else if (button == soloButton.get() || button == muteButton.get())
    {
        // Solo and mute: the channel changes with its list's write side, the linked partner
        // follows, and the two exclude each other (the other button is clicked as the user would).
        const bool solo = button == soloButton.get();
        const bool on = button->getToggleState();
        auto& other = solo ? *muteButton : *soloButton;
        RscUsersChannelSettings::MessageList messages;
        {
            const ChannelChangeHold hold (channel, ChannelChangeHold::screenWaitMs);
            if (! hold.isEntered())
            {
                // The button has already flipped when its handler runs, so a failed wait turns it
                // back and leaves the channel, the partner and the unit as they were.
                button->setToggleState (! on, juce::dontSendNotification);
                return;
            }

            messages = solo ? channel->setSolo (on, mix) : channel->setMute (on, mix);
            // The flag is read back from the channel instead of using the button's state, so the
            // partner follows what was really stored. A partner that already agrees is not marked
            // as changed.
            const bool flag = solo ? channel->isSolo() : channel->isMuted();
            if (partner != nullptr && (solo ? partner->isSolo() : partner->isMuted()) != flag)
            {
                if (solo)
                    partner->setSoloFlag (flag);
                else
                    partner->setMuteFlag (flag);
                partner->setChanged (true);
            }
        }
        // Sent after the hold's scope has ended, so the channel is not kept locked while messages
        // go out.
        sendMessagesToUnit (messages);
        // With mute on and solo pressed, solo is stored first and then mute is clicked off. The
        // nested call finds its own button off, fails this same test and ends the recursion after
        // one round.
        if (other.getToggleState() && button->getToggleState())
            clickNow (*this, other);
    }
    else if (button == orbitDisplay.get())
    {
        if (auto* main = getMainComponent())
        {
            main->showStageWithFocus (input);
            closeDetailsView();
        }
    }
    else if (button == foldGroupButton.get())
    {
        const bool folded = ! foldGroupButton->getToggleState();
        foldGroupButton->setToggleState (folded, juce::dontSendNotification);
        // On a group row the input channel number is the group's index, which is also how
        // moveGroup and sendChannelSettings read it.
        user->setGroupFlag (input, folded);
        refreshListPageLater (getMainComponent(), false);
    }
    else if (button == hideButton.get())
    {
        const bool on = ! hideButton->getToggleState();
        hideButton->setToggleState (on, juce::dontSendNotification);
        channel->setHide (on ? protectedHideLevel : 0);
        channel->setChanged (true);
        repaint();
        // The short hide message covers this channel; the full settings sent after it also copy
        // the hide level to a linked partner.
        sendToUnit (makeChannelHideMessage (mix, input, channel->getHide()));
        sendChannelSettings (channel, partner, rowKind);
    }
    else if (button == activeButton.get())
    {
        clickActiveButton();
    }
    else if (button == linkButton.get())
    {
        const bool link = ! linkButton->getToggleState();
        // Shown at once, but setStereoLink may refuse the link and turn the button off again.
        linkButton->setToggleState (link, juce::dontSendNotification);
        setStereoLink (input, link);

        if (isDetailsViewFlag)
        {
            // Reads the link state from the channel and not from the requested value, because the
            // request can be refused.
            refreshLabelAndOrbitButtons (channel->isLinked());
            orbitDisplay->stereo = channel->isLinked();
            repaint();
        }

        if (isOfflineEditor())
            if (auto* main = getMainComponent())
                main->showConfirmation ("Input channel " + juce::String (input) + ": stereo link "
                                            + (link ? "enabled" : "disabled") + " for ALL mixes.",
                                        false, false);
    }
    else if (button == nextButton.get() || button == prevButton.get())
    {
        step (button == nextButton.get() ? 1 : -1);
    }
    else if (auto* text = dynamic_cast<juce::TextButton*> (button);
             text != nullptr && (quickLabelButtons.contains (text) || smartLabelButtons.contains (text)))
    {
        // The notification leads to labelTextChanged, so a preset name is trimmed, stored and sent
        // exactly like a typed one, after this handler has returned.
        nameLabel->setText (button->getButtonText(), juce::sendNotificationAsync);
    }
    else if (auto* orbit = dynamic_cast<VORNAorbitButton*> (button);
             orbit != nullptr && quickOrbitButtons.contains (orbit))
    {
        applyQuickOrbit (*orbit);
    }
    else if (button == eqButton.get())
    {
        if (! isDetailsViewFlag)
        {
            // A row has no filter graph of its own. It opens the details view and passes the click
            // to that view's EQ button, which then takes the last branch below.
            openDetailsView();
            if (detailsView != nullptr)
                detailsView->handleButtonClick (detailsView->eqButton.get());
        }
        else if (filterGraph != nullptr)
        {
            eqButton->setToggleState (false, juce::dontSendNotification);
            removeChildComponent (filterGraph.get());
            filterGraph.reset();
        }
        else
        {
            // The graph exists only while it is shown. It needs its bounds from resized() before
            // refreshFilterGraph fills it, and the branch above detaches it before destroying it.
            filterGraph = std::make_unique<FilterGraph>();
            addAndMakeVisible (*filterGraph);
            filterGraph->toFront (false);
            filterGraph->addListener (this);
            // Dot 0 wears the channel colour; dots 1 to 3 are made transparent and so can't be
            // seen.
            filterGraph->setDotColour (0, getIndexedChannelColour (0));
            for (int i = 1; i < 4; ++i)
                filterGraph->setDotColour (i, juce::Colours::transparentBlack);
            resized();
            refreshFilterGraph();
            eqButton->setToggleState (true, juce::dontSendNotification);
        }
    }
    else if (button == remoteButton.get())
    {
        // In mode 2 the channels are mapped automatically, so the button explains this and leaves
        // before any mapping box is created.
        if (getDigiMappingMode() == 2)
        {
            if (auto* main = getMainComponent())
                main->showConfirmation (juce::String ("This is disabled for CONFIG > EXT CTRL > Mapping Mode: ") + "\""
                                            + getMappingModeName (2) + "\""
                                            + ".\nChannels are mapped automatically based on socket names VORNA 1, "
                                              "VORNA 2, etc used for channel direct outs on the DiGiCo."
                                            + " " + (getAppSettings() != nullptr ? getAppSettings()->getValue ("ConsoleIntegrationHelpPage")
                                                                      : juce::String()),
                                        false, true);
            return;
        }

        createRemoteMappingBox();
        resized();
        refreshRemoteMapping();
        // Opened last, when the box has its place and its current entries, and only while the
        // editor is on screen.
        if (remoteMappingBox != nullptr && isShowing())
            remoteMappingBox->showPopup();
    }
    else if (groupButtons.contains (button))
    {
        // A button's position in the array is the group number, since initDetailsView adds the
        // buttons in order from 0.
        clickGroupButton (groupButtons.indexOf (button));
    }
    else if (button == addGroupButton.get() || button == removeGroupButton.get())
    {
        const int count = user->getGroupCount() + (button == addGroupButton.get() ? 1 : -1);
        // changeGroupCount only alters the local copy and the list page, so the unit has to be
        // told here.
        sendToUnit (makeNumberOfGroupsMessage (mix, count));
        changeGroupCount (count);
    }
    else if (button == moveGroupUpButton.get() || button == moveGroupDownButton.get())
    {
        moveGroup (button == moveGroupUpButton.get() ? -1 : 1);
    }
}

// Switches a channel, or a whole group, on or off. The new state is the opposite of what the
// button shows. Expects a channel and a user, which handleButtonClick has checked. A group row
// hands the work to the channel list and returns; a channel row updates itself, then its partner,
// and finally sends the full settings of both.
void InstrumentSettings::clickActiveButton()
{
    auto* channel = getChannelSettings();
    auto* user = getUser();
    const int mix = getMixNumber();
    const bool on = ! activeButton->getToggleState();

    if (isGroupRow())
    {
        // Without a device configuration a fixed input count stands in, so groups can also be
        // switched with no device present.
        auto config = getSender() != nullptr ? getSender()->getDeviceConfig() : nullptr;
        const int inputs = config != nullptr ? config->getTotalNumberOfInputs() : RscUserList::maxInputsWithoutDevice;
        sendMessagesToUnit (user->getChannelSettingsList().setGroupVisible (channel->getGroup(), on, inputs, mix));
        return;
    }

    auto* partner = getPartner();
    const int input = channel->getInputChannel();
    activeButton->setToggleState (on, juce::dontSendNotification);
    channel->setVisible (on);
    repaint();
    sendToUnit (channel->makeModeMessage (mix));
    sendToUnit (makeChannelVisibleMessage (mix, input, channel->isVisible()));
    // Switching a soloed channel on takes its solo away; switching it off leaves the solo flag
    // alone.
    if (on && channel->isSolo())
        sendMessagesToUnit (channel->setSolo (false, mix));

    if (partner != nullptr)
    {
        // The partner takes visibility and mode from the channel's stored values and not from the
        // button, so both halves end up the same.
        partner->setVisible (channel->isVisible());
        partner->setChannelMode (channel->getChannelMode());
        sendToUnit (partner->makeVisibilityMessage (mix));
        sendToUnit (partner->makeModeMessage (mix));
        if (on && partner->isSolo())
            sendMessagesToUnit (partner->setSolo (false, mix));
    }

    sendChannelSettings (channel, partner, rowKind);
}

//==============================================================================
// The entry d steps from fromIndex, passing over second channels of pairs; past either end
// NEXT wraps to the first entry and PREV to the last, then PREV steps off a second channel.
int InstrumentSettings::findNeighbour (int fromIndex, int direction) const
{
    auto* user = getUser();
    // Group rows step through the list they were given, channel rows through the user's channels.
    auto* list = isGroupRow() ? channelList : (user != nullptr ? &user->getChannelSettingsList() : nullptr);
    if (list == nullptr)
        return -1;

    const int n = list->size();
    const auto isSecond = [list] (int index)
    {
        // A missing entry does not count as a second channel, so the loop below stops on it
        // instead of running past.
        auto* c = list->getChannel (index);
        return c != nullptr && ! c->isPrimaryOfPair();
    };

    int index = fromIndex;
    // With entries 1 and 2 forming a pair, starting at 2 going forward lands on 3, and starting at
    // 2 going back lands on 1.
    while (juce::isPositiveAndBelow (index, n) && isSecond (index))
        index += direction;

    // With four entries, index 4 going forward becomes 0 and index -1 going back becomes 3. An
    // empty list has no valid index and ends as -1 in the last line.
    if (! juce::isPositiveAndBelow (index, n))
        index = direction > 0 ? 0 : n - 1;

    // Needed after the wrap, which can land on the second half of a pair: with entries 2 and 3
    // paired, going back from 0 wraps to 3 and then settles on 2.
    if (direction < 0 && (list->getChannel (index) == nullptr || isSecond (index)))
        index = juce::isPositiveAndBelow (index - 1, n) ? index - 1 : -1;

    return juce::isPositiveAndBelow (index, n) ? index : -1;
}

// Shows the next or previous entry in this same editor. Normally the search starts one place
// beside the current channel; after a move to another group it starts at the neighbour remembered
// by clickGroupButton, as the channel's own place in the list has changed by then.
void InstrumentSettings::step (int direction)
{
    auto* channel = getChannelSettings();
    auto* user = getUser();
    auto* list = isGroupRow() ? channelList : (user != nullptr ? &user->getChannelSettingsList() : nullptr);
    if (channel == nullptr || list == nullptr)
        return;

    const int target = direction > 0 ? nextTarget : prevTarget;
    // Targets are channel numbers and -1 means none. A remembered target is itself the starting
    // place, so no direction is added to it.
    const int start = target >= 0 ? list->indexOfChannel (target) : list->indexOfChannel (channel->getInputChannel())
                                                                         + direction;
    const int index = findNeighbour (start, direction);

    if (auto* entry = list->getChannel (index))
    {
        setChannel (entry);
        shownIcon.clear();
        updateFromState (true);
        repaint();
    }

    grabKeyboardFocus();
    // Both are dropped after one step, whichever was used, because they were neighbours of the
    // channel just left.
    nextTarget = prevTarget = -1;
}

//==============================================================================
void InstrumentSettings::applyQuickOrbit (const VORNAorbitButton& preset)
{
    auto* channel = getChannelSettings();
    const int mix = getMixNumber();
    const bool linked = channel->getLinkedStereoChannel() >= 1;
    const int mode = preset.mode;
    float azimuth = preset.azimuth;

    const auto send = [this] (const oscpkt::Message& m)
    {
        // A setter's message without an address is dropped here, so the calls below need no check
        // of their own.
        if (! juce::String (m.addressPattern()).isEmpty())
            sendToUnit (m);
    };

    // A preset below mode 3 sets its mode, while a higher one only raises it. A channel in mode 4
    // stays there for a mode 3 preset but drops to 1 for a mode 1 preset; a channel in mode 2
    // rises to 3.
    if (channel->getChannelMode() < mode || mode < 3)
        send (channel->setChannelModeAndMakeMessage (mode, mix));
    if (linked)
        send (channel->setWidthAndCreateMessage (preset.width, mix));
    // Below mode 3 a linked pair is centred at azimuth 0 and the preset's own azimuth is not used;
    // the width was set just above.
    if (linked && mode < 3)
        azimuth = 0.0f;
    send (channel->setAzimuthAndCreateMessage (azimuth, mix, false));
    // Elevation is applied from mode 3 upwards; lower presets leave the channel's value as it is.
    if (mode > 2)
        send (channel->setElevationAndMakeMessage (preset.elevation, mix));
    // Runs after the setters, so the pair is matched with the new mode, width and position already
    // in the channel.
    if (linked)
        if (auto* partner = getPartner())
            channel->copyStereoPartnerSettings (partner);

    orbitDisplay->repaint();
}

//==============================================================================
void InstrumentSettings::clickGroupButton (int index)
{
    auto* channel = getChannelSettings();
    auto* user = getUser();
    // indexOf gives -1 for a button that is not in the array.
    if (index < 0)
        return;

    auto& channels = user->getChannelSettingsList();

    if (isGroupRow())
    {
        // On a group row the click recolours the members. Each is sent as a channel row although
        // the editor shows a group, and without a partner, because the loop reaches every member
        // by itself.
        for (int i = 0; i < channels.size(); ++i)
            if (auto* member = channels.getChannel (i); member != nullptr && member->getGroup() == channel->getGroup())
            {
                member->setColour (channel->getColour());
                sendChannelSettings (member, nullptr, channelRow);
            }
        return;
    }

    // The neighbours before the move, for the next NEXT and PREV.
    const int own = channels.indexOfChannel (channel->getInputChannel());
    // Found before the move, since moving reorders the list, and kept as channel numbers because
    // list positions would no longer fit afterwards.
    if (auto* before = channels.getChannel (findNeighbour (own - 1, -1)))
        prevTarget = before->getInputChannel();
    if (auto* after = channels.getChannel (findNeighbour (own + 1, 1)))
        nextTarget = after->getInputChannel();

    auto* partner = getPartner();
    const auto move = [this, &channels] (int input, int group)
    {
        // The local list and the unit get the same move, with the input number first and the group
        // second in the message.
        channels.moveChannelToGroup (input, group);
        oscpkt::Message m (OscAddresses::userAppendChannelToGroup.getText().toStdString());
        m.pushInt32 (input).pushInt32 (group);
        sendToUnit (m);
    };

    // The partner follows into the same group straight away, so a pair isn't split between two
    // groups.
    move (channel->getInputChannel(), index);
    if (partner != nullptr)
        move (partner->getInputChannel(), index);

    sendChannelSettings (channel, partner, rowKind);
    updateFromState (true);

    if (auto* list = listComponent.getComponent())
    {
        // Posted and not called, so the list handles both commands after this click has returned.
        // The end of a drag and a changed stereo link post the same two in the same order.
        list->postCommandMessage (3);
        list->postCommandMessage (1);
    }
}

// Changes the group count in the window's copy only; the caller sends the message. The page is
// rebuilt because the number of group rows differs.
void InstrumentSettings::changeGroupCount (int count)
{
    if (auto* user = getUser())
        user->setNumberOfGroups (count, true);
    refreshListPageLater (getMainComponent(), true);
}

// Swaps a group with the one above (-1) or below (+1) and sends the result. The row's input
// channel number serves as the group index.
void InstrumentSettings::moveGroup (int direction)
{
    auto* channel = getChannelSettings();
    auto* user = getUser();
    const int g = channel->getInputChannel();
    const int other = g + direction;
    // With three groups, moving group 2 down would give 3 and moving group 0 up would give -1;
    // both are ignored.
    if (g < 0 || other < 0 || other >= user->getGroupCount())
        return;

    user->swapGroups (g, other);

    RscUser::MessageList messages;
    // Collected after the swap, so the messages describe the new order.
    user->appendGroupSettingsMessages (messages);
    auto& channels = user->getChannelSettingsList();
    const int mix = getMixNumber();
    // Only channels in one of the two swapped groups are sent again; the other groups keep their
    // members.
    for (int i = 0; i < channels.size(); ++i)
        if (auto* c = channels.getChannel (i); c != nullptr && (c->getGroup() == g || c->getGroup() == other))
            messages.push_back (c->makeGroupMessage (mix));

    sendMessagesToUnit (messages);
    refreshListPageLater (getMainComponent(), false);
}

//==============================================================================
void InstrumentSettings::labelTextChanged (juce::Label* label)
{
    auto* channel = getChannelSettings();
    if (label != nameLabel.get() || channel == nullptr)
        return;

    auto text = nameLabel->getText();

    // A side ending is not part of a linked channel's stored name: "Piano L" becomes "Piano". An
    // unlinked channel or a group keeps such an ending.
    if (channel->isLinked() && ! isGroupRow() && (text.endsWith (" L") || text.endsWith (" R")))
        text = text.upToLastOccurrenceOf (" ", false, false);

    if (text.isEmpty())
        text = isGroupRow() ? "GRP " + juce::String (channel->getGroup()) : channel->getDefaultChannelName();

    text = text.substring (0, maxNameLength);
    // Writing the tidied text back calls this method again later; that round stops here once the
    // text needs no further change.
    if (text != nameLabel->getText())
        nameLabel->setText (text, juce::sendNotificationAsync);

    {
        const ChannelChangeHold hold (channel, ChannelChangeHold::screenWaitMs);
        if (! hold.isEntered())
        {
            // If the channel can't be held in time, the label returns to the last stored name and
            // nothing is sent.
            nameLabel->setText (shownName, juce::dontSendNotification);
            return;
        }

        channel->setChannelName (text);
    }
    shownName = channel->getChannelName (false);
    sendChannelSettings (channel, getPartner(), rowKind);
    learnSmartLabel (channel->getIcon(), channel->getChannelName (true));
    repaint();

    if (isDetailsViewFlag)
        nameLabel->toFront (false);
}

void InstrumentSettings::editorHidden (juce::Label*, juce::TextEditor&)
{
    if (isDetailsViewFlag)
        nameLabel->toFront (false);
}

void InstrumentSettings::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* channel = getChannelSettings();

    if (source == colourSelector.get() && channel != nullptr)
    {
        {
            const ChannelChangeHold hold (channel, ChannelChangeHold::screenWaitMs);
            if (! hold.isEntered())
                return;

            channel->setColour (colourText (colourSelector->getSelectedColour()));
        }
        // The hold has to end first, because sendChannelSettings takes holds of its own: on the
        // partner for a channel row, on the channel for a group row.
        sendChannelSettings (channel, getPartner(), rowKind);
        repaint();
    }
    else if (detailsView != nullptr && source == detailsView.get() && detailsView->isCloseRequested())
    {
        // The details view also reports other changes here, and only a requested close ends it.
        closeDetailsView();
    }
}

// Sends everything known about a channel with its partner, or about a group. The kind is passed in
// and not taken from the row, because a group row also sends its member channels. For a linked
// pair the channel leads: its icon, colour, name, visibility and hide level overwrite the
// partner's.
void InstrumentSettings::sendChannelSettings (RscUsersChannelSettings* channel, RscUsersChannelSettings* partner,
                                              int kind)
{
    auto* user = getUser();
    if (channel == nullptr || user == nullptr)
        return;

    const int mix = getMixNumber();

    if (kind == channelRow)
    {
        RscUsersChannelSettings::MessageList messages;
        channel->appendAllMessages (mix, messages);

        if (channel->isLinked() && partner != nullptr)
        {
            const ChannelChangeHold hold (partner, ChannelChangeHold::screenWaitMs);
            // Leaves before anything is sent, the channel's own messages included, so the unit
            // doesn't receive half a pair.
            if (! hold.isEntered())
                return;

            partner->setIcon (channel->getIcon());
            partner->setColour (channel->getColour());
            partner->setChannelName (channel->getChannelName (false));
            partner->setVisible (channel->isVisible());
            partner->setHide (channel->getHide());
            // Points the partner back at the channel, so that the link can be followed from either
            // side.
            partner->setLinkedStereoChannel (true, channel->getInputChannel(), &user->getChannelSettingsList());
            partner->setChanged (true);
            partner->appendAllMessages (mix, messages);
        }

        sendMessagesToUnit (messages);
    }
    else if (kind == groupRow)
    {
        const int g = channel->getInputChannel();
        // A selector that never showed a colour keeps the group's own.
        const auto selected = colourSelector != nullptr ? colourSelector->getSelectedColour() : 0u;
        const auto colour = selected != 0 ? colourText (selected) : channel->getColour();
        // Taken from the label, so the group gets the text on screen.
        const auto name = nameLabel->getText();

        user->setGroupColour (g, colour);
        channel->setColour (colour);
        user->setGroupIcon (g, channel->getIcon());
        user->setGroupName (g, name);
        {
            const ChannelChangeHold hold (channel, ChannelChangeHold::screenWaitMs);
            // The group has its new name already; a failed wait only leaves the row's own channel
            // object with the old one.
            if (hold.isEntered())
                channel->setChannelName (name);
        }

        // The fields go out in the order group index, name, icon, colour.
        oscpkt::Message m (OscAddresses::userGroupSettings.getText().toStdString());
        m.pushInt32 (g).pushStr (name.toStdString()).pushStr (channel->getIcon().toStdString())
            .pushStr (channel->getColour().toStdString());
        sendToUnit (m);
    }
}

//==============================================================================
bool InstrumentSettings::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Returning true uses up the key, so Tab opens the name editor instead of moving the focus.
    if (key == juce::KeyPress::createFromDescription ("spacebar") || key == juce::KeyPress::createFromDescription ("tab"))
    {
        nameLabel->showEditor();
        return true;
    }
    return false;
}

void InstrumentSettings::mouseDown (const juce::MouseEvent& e)
{
    // Presses on child components arrive here too, so the source is checked before the position is
    // compared with the handle.
    if (e.eventComponent == this)
    {
        toFront (false);
        const auto local = e.getPosition();
        pressPosition = local;
        scrollDragOffset = 0;
        // Only a channel row in the list can be dragged, and only by the strip to the right of
        // dragHandleX. A press elsewhere on it scrolls the list in mouseDrag.
        pressOnHandle = local.x > dragHandleX && ! isGroupRow() && ! isDetailsViewFlag;
        if (pressOnHandle)
        {
            dragger.startDraggingComponent (this, e);
            dragging = true;
        }
        return;
    }

    pressOnHandle = false;
    scrollDragOffset = 0;
    // Pressing the label opens the details view just as the icon button does.
    if (e.eventComponent != nullptr && e.eventComponent->getName() == "label" && ! isDetailsViewFlag)
        handleButtonClick (iconButton.get());
}

void InstrumentSettings::mouseDrag (const juce::MouseEvent& e)
{
    if (isGroupRow() || isDetailsViewFlag)
        return;

    if (e.eventComponent == this && pressOnHandle)
    {
        dragger.dragComponent (this, e, nullptr);
        return;
    }

    auto* parent = getParentComponent();
    auto* grand = parent != nullptr ? parent->getParentComponent() : nullptr;
    // Three levels up: the row's parent is the viewport's content, which sits in the viewport's
    // inner holder, whose parent is the viewport.
    auto* viewport = dynamic_cast<juce::Viewport*> (grand != nullptr ? grand->getParentComponent() : nullptr);
    if (viewport == nullptr)
        return;

    const int travel = e.getDistanceFromDragStartY();
    // Travel is measured from the start of the drag, so the part already applied is added back.
    // From position 100, a travel of -10 gives 110, and a following travel of -25 gives 110 - 10 +
    // 25 = 125.
    viewport->setViewPosition (0, viewport->getViewPositionY() + scrollDragOffset - travel);
    scrollDragOffset = travel;
}

void InstrumentSettings::mouseUp (const juce::MouseEvent& e)
{
    dragging = false;
    // Saved before it is cleared, because the checks below still need to know where the press
    // began.
    const bool wasOnHandle = pressOnHandle;
    pressOnHandle = false;
    setAlpha (1.0f);

    if (isDetailsViewFlag || ! wasOnHandle)
        return;

    // A movement under 3 pixels counts as a plain press and leaves the list alone.
    if (juce::roundToInt (e.getDistanceFromDragStart()) < 3)
        return;

    if (auto* list = listComponent.getComponent())
    {
        list->postCommandMessage (3);
        list->postCommandMessage (1);
    }
    repaint();
}

void InstrumentSettings::moved()
{
    if (! dragging || isDetailsViewFlag)
        return;

    // Pins the row's x, so it only moves vertically, and stops it at two thirds of its height: a
    // row 60 high goes no higher than y = 40. setBounds can call this method again, but the
    // corrected position then stays the same and the nesting ends.
    const int y = juce::jmax (getY(), getHeight() * 2 / 3);
    setBounds (isGroupRow() ? 0 : 10, y, getWidth(), getHeight());

    // Limits how often the list is told: a row 60 high must move more than 15 pixels from the last
    // reported place.
    if (std::abs (y - lastDragY) > getHeight() / 4)
    {
        if (auto* list = listComponent.getComponent())
            list->postCommandMessage (2);
        lastDragY = y;
    }
}

void InstrumentSettings::visibilityChanged()
{
    if (filterGraph != nullptr)
    {
        // Showing or hiding the editor discards an open graph, which is detached from its parent
        // before it is destroyed.
        removeChildComponent (filterGraph.get());
        filterGraph.reset();
    }
    updateFromState (true);
}

void InstrumentSettings::handleCommandMessage (int commandId)
{
    // Closing by a posted command lets the sender's own call finish before the details view goes
    // away.
    if (commandId == 1)
        closeDetailsView();
}

//==============================================================================
void InstrumentSettings::testModeStep()
{
    if (isVisible())
    {
        if (auto* child = getChildComponent (chooseTestModeIndex (getNumChildComponents())))
        {
            // A visible button is clicked through the message queue. Another kind of element is
            // started in test mode itself, unless test mode is already active.
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->isVisible())
                b->triggerClick();
            else if (auto* element = dynamic_cast<OscGUIElement*> (child); element != nullptr && ! isGuiTestModeActive())
                element->startTestMode (getTestModeInterval());
        }
    }

    if (detailsView != nullptr && detailsView->isVisible())
    {
        // While this row has a details view open, the step either starts that view's own test mode
        // or closes it, and then ends.
        if (! isGuiTestModeActive())
            detailsView->startTestMode (getTestModeInterval());
        else
            closeDetailsView();
        return;
    }

    // Reached in the details view itself: it closes on a chosen value divisible by 3, such as 0, 3
    // or 6, and otherwise stays open for another step.
    if (isDetailsViewFlag && chooseTestModeIndex (21) % 3 == 0)
        closeButton->triggerClick();
}
