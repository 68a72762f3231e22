/*
 * Shows the channels and groups of one mix as a scrolling list of InstrumentSettings rows and lets
 * the user reorder, fold, copy, paste and clone them. updateFromState is the regular way in: it
 * compares the rows with the user's channel list, has rebuildChannelRows make or rebind them where
 * they differ, and lets placeRows position them. Group rows edit the entries in groupEntries,
 * which mirror the user's groups. sendChannelOrder turns the rows' positions on screen into
 * indices and groups for the unit. Paste and clone go through a dialog whose answer sends the
 * copied settings as text and then asks for the mix's state again.
 */
#include "RoutingLayout.h"

#include "TranslatorListHold.h"
#include "UserMenu.h"
#include "devices/VORNAdeviceConfig.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/mix/InstrumentSettings.h"
#include "gui/status/StatusScreen.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/TestModeRandom.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"
#include "messaging/OscAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "model/LockedStringArray.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "model/RscUsersChannelSettings.h"
#include "remote/RscOSCRemoteDevice.h"

namespace
{
    constexpr int minimumRows = 21;
    // Technician modes: the bottom buttons need a mode above 20, the details editor 20 or more,
    // and the MAPPING header 90 or more.
    constexpr int bottomButtonsMode = 20, editorMode = 20, mappingMode = 90;
    constexpr int largeChannelType = 5000;
    constexpr int detailLevel = 100;
    constexpr int requestWaitMs = 100;
    // For units below this version recallSafeNames adds the order and group names itself.
    constexpr int orderGroupNamesVersion = 50415;
    // Input numbers above this are sent but not remembered.
    constexpr int trackedInputs = 1 << 16;

    struct HeaderDefinition
    {
        const char* text;
        const char* tooltip;
    };

    // headers[i] takes its texts from entry i, while the code below finds headers through
    // constants such as orderHeader, so the order here has to match those constants.
    const HeaderDefinition headerDefinitions[RoutingLayout::numHeaders] = {
        { "NAME", "Name of the group and channel. On the left the input channel meters and the icon will be shown." },
        { "EQ", "Select an parametric EQ filter preset for this channel. This will affect ALL mixes!" },
        { "INPUT", "This indicates the input channel number of the 3Zizo mix engine as defined in CONFIG > ROUTING." },
        { "MAPPING", "Map a REMOTE channel number to this VORNA channel for console integration or DAW control as in CONTROL > EXT CTRL" },
        { "LINK", "Link a mono channel with the next available channel in this list or unlink a stereo pair into two mono channels." },
        { "ON", "Switch a channel ON or OFF for this mix. OFF means, that the channel will not be audible and it will not be "
                "shown in STAGE or FADERS for this mix.\n\n For groups: switch all its member channels ON or OFF." },
        { "ORDER", "Drag and drop a channel to sort the list or move it to a different group. \n\n For Groups: use the two "
                   "icons to move entire group up or down." },
    };

    constexpr const char* foldTooltip = "Fold or unfold all groups in the list, i.e. show or hide the group member channels.";
}

RoutingLayout::RoutingLayout (OscMsgSenderAdvanced* sender) : RoutingLayout (nullptr, sender) {}

RoutingLayout::RoutingLayout (RscUser* user, OscMsgSenderAdvanced* sender) : OscGUIElement (user, nullptr, sender)
{
    setName ("RoutingLayout");
    setUpWidgets();
    // The false leaves ownership here: content is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    fillGroupEntries();
    computeSizes();
}

RoutingLayout::~RoutingLayout()
{
    // The rows go before the entries the group rows edit.
    channelRows.clear();
    groupRows.clear();
}

void RoutingLayout::setUpWidgets()
{
    const std::pair<juce::TextButton*, std::pair<const char*, const char*>> buttons[] = {
        { &enableMappedButton, { "Enable Mapped Channels",
                                 "Activate all channels in all mixes that are mapped to an Aux Node (channel and mix is mapped). "
                                 "Deactivate all channels / nodes that are not mapped. (Formerly known as: Ripple Mapped ON)." } },
        { &pasteButton, { "Paste to this Mix", "Paste mix settings in clipboard to this mix. Recall safe settings can also be "
                                               "used to only paste specific settings." } },
        { &copyButton, { "Copy this Mix Settings", "Copy the current mix settings into clipboard. Can then be pasted in a "
                                                   "second step." } },
        { &cloneButton, { "Clone to ALL Mixes", "Copy mix settings of this mix and at the same time paste it to all other "
                                                "mixes. Recall safe settings can also be used to only clone specific settings. " } },
        { &cloneMetaButton, { "Clone META to ALL Mixes", "Copy meta data, i.e. channel icons, names, etc. (no mix parameters) "
                                                         "and paste them to all other mixes." } },
    };

    for (auto& [button, texts] : buttons)
    {
        button->setButtonText (texts.first);
        button->setName (texts.first);
        setHelpTooltip (*button, texts.second, {}, 0.0f);
        button->addListener (this);
        // Added without being shown; updateFromState shows the buttons according to the technician
        // mode.
        addChildComponent (*button);
    }

    for (int i = 0; i < numHeaders; ++i)
    {
        auto label = std::make_unique<juce::Label> (headerDefinitions[i].text, headerDefinitions[i].text);
        label->setFont (getDefaultThemeFont());
        label->setJustificationType (juce::Justification::centredLeft);
        label->setInterceptsMouseClicks (false, false);
        label->setMinimumHorizontalScale (0.5f);
        setHelpTooltip (*label, headerDefinitions[i].tooltip, {}, 0.0f);
        addAndMakeVisible (*label);
        headers[(size_t) i] = std::move (label);
    }
    headers[orderHeader]->setJustificationType (juce::Justification::centredRight);

    auto fold = getSvgIcon ("vorna_group_fold_svg", true)->createCopy();
    auto unfold = getSvgIcon ("vorna_group_unfold_svg", true)->createCopy();
    // The first image is for the toggle state off, the last for on, and on means that at least one
    // group is folded. setImages makes its own copies, so the two drawables may go at the end of
    // this method.
    foldButton.setImages (fold.get(), nullptr, nullptr, nullptr, unfold.get());
    for (auto id : { juce::DrawableButton::textColourId, juce::DrawableButton::textColourOnId,
                     juce::DrawableButton::backgroundColourId, juce::DrawableButton::backgroundOnColourId })
        foldButton.setColour (id, juce::Colours::transparentBlack);
    // The toggle state is set from the group flags, so a click must not flip it as well.
    foldButton.setClickingTogglesState (false);
    setHelpTooltip (foldButton, foldTooltip, {}, 0.0f);
    foldButton.addListener (this);
    addAndMakeVisible (foldButton);
}

// Entries are added in group order, so entry g stands for group g elsewhere. Group rows are bound
// to these entries, so after a refill they have to be bound again, which rebuildChannelRows does
// through setChannel.
void RoutingLayout::fillGroupEntries()
{
    groupEntries.clear();
    auto* user = getUser();
    if (user == nullptr)
        return;

    auto& channels = user->getChannelSettingsList();
    for (int g = 0; g < user->getGroupCount(); ++g)
        if (auto* entry = groupEntries.getOrAddChannel (user->getGroupName (g), g))
        {
            entry->setGroup (g);
            entry->setIcon (user->getGroupIcon (g));
            entry->setColour (user->getGroupColour (g));
            entry->setVisible (channels.groupHasVisibleChannel (g));
        }
}

void RoutingLayout::computeSizes()
{
    const int unit = getThemeUnitSize();
    const bool themed = getThemeSpacing() != 0;
    // The height never exceeds the theme unit and never falls below 1, so that rows at multiples
    // of it cannot all land on the same line while the page has no height.
    rowHeight = juce::jmax (1, juce::jmin (unit, (int) getCellLength (getHeight(), minimumRows, 0, false)));
    channelIndent = rowHeight;
    // A spacing of 3 gives max(10, 6) = 10 pixels, a spacing of 8 gives 16.
    scrollBarThickness = themed ? juce::jmax (10, 2 * getThemeSpacing()) : viewport.getScrollBarThickness();

    const int gap = getThemeGap();
    const int listWidth = getWidth() - scrollBarThickness;
    columns.update (listWidth, rowHeight, rowHeight - gap, channelIndent, gap);
    // Taken from the paste button's present position, so it follows the height only once resized
    // has placed the buttons.
    listBottom = pasteButton.getY() - getThemeSpacing();
}

// While a row is busy, rebuildChannelRows and the mix switch in updateFromState leave the rows
// alone, since both would otherwise delete or rebind the row in use.
bool RoutingLayout::isAnyRowBusy() const
{
    for (auto* list : { &channelRows, &groupRows })
        for (auto* row : *list)
            if (row->isBusy())
                return true;
    return false;
}

// Rows are reused by position: row n is bound to the n-th channel, whichever channel it showed
// before. A new row is made only where there is none or the old one cannot be reused, and surplus
// rows are deleted. If the status lock cannot be had within the timeout, the rows stay as they
// are; if a row is busy, they are only sorted and placed.
void RoutingLayout::rebuildChannelRows()
{
    auto* user = getUser();

    const ReadLockTryGuard read (getStatusLock(), statusLockTimeoutMs);
    if (! read.isEntered())
    {
        VornaLog::timeout ("INFO: ", "RoutingLayout", __LINE__);
        return;
    }

    if (! isAnyRowBusy())
    {
        if (user == nullptr)
        {
            channelRows.clear();
            groupRows.clear();
        }
        else
        {
            auto& channels = user->getChannelSettingsList();
            // Sorted first, because the loop below binds rows in list order.
            channels.sortByIndex();
            const int groupCount = juce::jmax (0, user->getGroupCount());

            // Rows beyond the mix's channels and groups go; the others are bound anew below.
            while (channelRows.size() > channels.size())
                channelRows.removeLast();
            while (groupRows.size() > groupCount)
                groupRows.removeLast();
            if (groupEntries.size() != groupCount)
                fillGroupEntries();

            const int listWidth = getWidth() - scrollBarThickness;
            // Counts group and channel rows together, so each gets the next line. These positions
            // are provisional: placeRows at the end takes folded groups and stereo pairs into
            // account.
            int sequence = 0;

            const auto setUp = [&] (InstrumentSettings* row, int x, RscUsersChannelSettings* channel)
            {
                // componentMovedOrResized tells rows by this ID; without it each move of a row
                // would start an update of the page.
                row->setComponentID ("Instrument");
                row->setColumnLayout (&columns);
                row->setStatusXml (getStatusXml());
                row->setTopLeftPosition (x, sequence++ * rowHeight);
                row->setUser (user);
                row->setChannel (channel);
                row->setListComponent (this);
                // This runs again for reused rows, but a component keeps each listener only once,
                // so no double calls follow.
                row->addComponentListener (this);
                content.addAndMakeVisible (row);
                // A new row was made before it had the grid: its widgets are placed now.
                row->resized();
            };

            // A row is made anew where its channel's input lies above every INPUT choice made
            // so far: only a new row raises that bound.
            const auto reusable = [] (InstrumentSettings* row, const RscUsersChannelSettings* channel)
            {
                // If the highest choice so far is 64, the row for input 70 is made anew. Inputs
                // above maxInputsWithoutDevice are exempt, so they do not cost a new row at every
                // rebuild.
                return row != nullptr && ! row->isGroupRow()
                    && (channel->getInputChannel() <= InstrumentSettings::getHighestInputChannel()
                        || channel->getInputChannel() > RscUserList::maxInputsWithoutDevice);
            };

            // Each group's header comes before its first channel; groups without channels
            // after the last channel's group follow at the end.
            int groupsPlaced = 0;
            // groupsPlaced lives on between the calls, so a header is placed once and a call with
            // an earlier group does nothing. Channels in groups 0 and 2 get header 0 before the
            // first, then headers 1 and 2 before the second.
            const auto addGroupsUpTo = [&] (int last)
            {
                for (; groupsPlaced <= last && groupsPlaced < groupCount; ++groupsPlaced)
                {
                    auto* entry = groupEntries.getChannel (groupsPlaced);
                    auto* row = groupRows[groupsPlaced];
                    const bool made = row == nullptr;
                    if (made)
                        row = groupRows.add (new InstrumentSettings (user, entry, getSender(), InstrumentSettings::groupRow,
                                                                     &groupEntries, listWidth, rowHeight));
                    setUp (row, 0, entry);
                    row->updateFromState (! made);
                }
            };

            int made = 0;
            for (int n = 0; n < channels.size(); ++n)
                if (auto* channel = channels.getChannel (n))
                {
                    addGroupsUpTo (channel->getGroup());
                    // Counts the channels actually found, so it falls behind n when the list
                    // yields a null channel.
                    const int position = made++;
                    auto* row = channelRows[position];
                    const bool reused = reusable (row, channel);
                    if (! reused)
                    {
                        auto* fresh = new InstrumentSettings (user, channel, getSender(), InstrumentSettings::channelRow,
                                                              &groupEntries, listWidth - channelIndent, rowHeight);
                        // With true, set deletes the row it replaces. Either way the new row ends
                        // up at this position, which the following channels rely on.
                        if (row != nullptr)
                            channelRows.set (position, fresh, true);
                        else
                            channelRows.add (fresh);
                        row = fresh;
                    }
                    setUp (row, channelIndent, channel);
                    // A row bound to another channel shows all of it.
                    row->updateFromState (reused);
                }

            // Null channels leave fewer rows bound than the list has entries; the rows left over
            // go here.
            while (channelRows.size() > made)
                channelRows.removeLast();
            addGroupsUpTo (groupCount - 1);
        }
    }

    // This part also runs when a busy row has prevented the rebinding, so that the rows at hand
    // still follow the channels' indices.
    sortRowsByIndex();
    if (user != nullptr)
        user->getChannelSettingsList().sortByIndex();
    placeRows (false);
    updateContentSize();
}

void RoutingLayout::sortRowsByIndex()
{
    // Only the pointers inside the owned array change places, so ownership is untouched. The sort
    // is stable: rows with equal indices keep their order, and a row without a channel counts as
    // index 0.
    std::stable_sort (channelRows.begin(), channelRows.end(), [] (InstrumentSettings* a, InstrumentSettings* b)
    {
        auto* x = a->getChannelSettings();
        auto* y = b->getChannelSettings();
        return (x != nullptr ? x->getIndex() : 0) < (y != nullptr ? y->getIndex() : 0);
    });
}

int RoutingLayout::getListBottomEdge() const
{
    // Starts at 1 so that the content has a height even without rows. The last row of each list is
    // enough, because placeRows stacks both lists downwards.
    int bottom = 1;
    for (auto* list : { &channelRows, &groupRows })
        if (auto* last = list->getLast())
            bottom = juce::jmax (bottom, last->getBottom());
    return bottom;
}

void RoutingLayout::placeRows (bool force)
{
    auto* user = getUser();
    int p = -1, lastGroup = -1;
    const int listWidth = getWidth() - scrollBarThickness;
    auto* connection = getSender();
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;
    const bool olderWithConsoles = getUnitVersionNumber() < 50500 && getNumberOfRemoteClients() >= 1;

    const auto placeGroupsUpTo = [&] (int last)
    {
        while (lastGroup < last && lastGroup + 1 < groupRows.size())
        {
            auto* row = groupRows[++lastGroup];
            row->setBounds (0, (++p) * rowHeight, listWidth, rowHeight);
            row->setVisible (true);
        }
    };

    for (int n = 0; n < channelRows.size(); ++n)
    {
        auto* row = channelRows[n];
        auto* channel = row->getChannelSettings();
        const int group = channel != nullptr ? channel->getGroup() : 0;
        // Only a later group brings new headers. A channel whose group lies before the last header
        // placed simply takes the next line.
        if (group >= lastGroup && group != lastGroup)
            placeGroupsUpTo (group);

        // A busy row keeps its own position, but its line is counted, so the others leave room for
        // it. autoScroll wants a position relative to the viewport, hence the subtraction: within
        // two row heights of the upper or lower edge the list scrolls along.
        if (row->isBusy())
        {
            row->updateFromState (false);
            ++p;
            viewport.autoScroll (row->getX(), row->getY() - viewport.getViewPositionY(), 2 * rowHeight, rowHeight);
            continue;
        }

        row->updateFromState (force);
        // A pair is shown by the row with the lower input. With 5 and 6 linked, row 6 sees partner
        // 5 below its own number and hides, while row 5 stays.
        const bool secondOfPair = channel != nullptr && channel->getLinkedStereoChannel() > 0
                               && channel->getLinkedStereoChannel() < channel->getInputChannel();
        const bool folded = user != nullptr && group >= 0 && group < user->getGroupCount() && user->getGroupFlag (group);
        const bool shown = ! secondOfPair && ! folded;
        const int y = shown ? (++p) * rowHeight : p * rowHeight + 1;
        row->setBounds (channelIndent, y, listWidth - channelIndent, rowHeight);
        row->setVisible (shown);

        // The link button: on the first of a pair, or before a channel that could be its partner.
        bool link = channel != nullptr && channel->getLinkedStereoChannel() > 0;
        if (! link && channel != nullptr && n + 1 < channelRows.size())
        {
            auto* next = channelRows[n + 1]->getChannelSettings();
            // The next channel is ruled out only when it is itself the first of a pair, such as 7
            // linked to 8.
            link = next == nullptr || next->getLinkedStereoChannel() <= 0
                || next->getLinkedStereoChannel() < next->getInputChannel();
        }
        // Units below version 50500 with at least one remote client offer linking only from the
        // mapping mode on.
        if (olderWithConsoles && mode < mappingMode)
            link = false;
        if (channel != nullptr)
        {
            // The mapping mode is read only for mapped channels: its first read is cached.
            auto* next = n + 1 < channelRows.size() ? channelRows[n + 1]->getChannelSettings() : nullptr;
            if ((isInputRemoteMapped (channel->getInputChannel()) || (next != nullptr && isInputRemoteMapped (next->getInputChannel())))
                && getDigiMappingMode() == 2)
                link = false;
        }
        row->setLinkButtonEnabled (link);
    }

    // Groups after the last channel's group get their lines here, and with no channels at all
    // every group does.
    placeGroupsUpTo (groupRows.size() - 1);
    for (auto* row : groupRows)
        row->updateFromState (force);
}

void RoutingLayout::updateContentSize()
{
    const int bottom = getListBottomEdge();
    // Resizing the content can move the view, so the position is saved and restored; the viewport
    // limits it when the list has become shorter.
    const auto position = viewport.getViewPosition();
    content.setSize (juce::jmax (1, getWidth() - scrollBarThickness), bottom);
    viewport.setViewPosition (position);
}

//==============================================================================
void RoutingLayout::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());

    // The rows are also empty while a mix switch is pending, since updateFromState has cleared
    // them.
    if (channelRows.isEmpty())
    {
        const int unit = getThemeUnitSize();
        g.setColour (getTextColour());
        g.setFont (getDefaultThemeFont());
        g.drawText (waitingText, 0, unit, getWidth(), unit, juce::Justification::centred);
    }
}

void RoutingLayout::layoutHeader()
{
    const int gap = getThemeGap();
    const int cell = rowHeight - gap;
    const int listWidth = getWidth() - scrollBarThickness;
    auto* connection = getSender();
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;
    const bool largeUnit = isConnected() && getConnectedDeviceType() == largeChannelType && connection != nullptr
                        && ! connection->isDemoMode();

    foldButton.setBounds (gap, 0, cell, cell);

    const auto place = [&] (Header header, int x, int span)
    {
        headers[(size_t) header]->setBounds (x, 0, span * rowHeight, rowHeight);
    };

    place (nameHeader, 2 * cell + cell / 5 + 4 * gap, 6);
    // On the large unit this header also carries channel counts, so it needs more room. It starts
    // one row height earlier and spans three instead of two, which leaves its right edge where it
    // was, and the text is aligned to that edge.
    if (largeUnit)
    {
        place (onHeader, columns.gridPosition (8, gap) - rowHeight, 3);
        headers[onHeader]->setJustificationType (juce::Justification::centredRight);
    }
    else
    {
        place (onHeader, columns.gridPosition (8, gap), 2);
        headers[onHeader]->setJustificationType (juce::Justification::centredLeft);
    }
    place (mappingHeader, columns.gridPosition (10, gap), 3);
    place (eqHeader, columns.gridPosition (13, gap), 3);
    place (linkHeader, columns.gridPosition (17, gap), 2);
    place (inputHeader, columns.gridPosition (19, gap), 3);
    // Placed from the right edge instead of the column grid, so it follows the width of the list.
    place (orderHeader, listWidth - 2 * cell - 3 * gap, 2);

    headers[mappingHeader]->setVisible (mode >= mappingMode);
    headers[eqHeader]->setVisible (isEqEnabled() && mode >= 21);
}

void RoutingLayout::resized()
{
    const int spacing = getThemeSpacing();
    scrollBarThickness = spacing != 0 ? juce::jmax (10, 2 * spacing) : getLookAndFeel().getDefaultScrollbarWidth();
    computeSizes();

    const int listWidth = getWidth() - scrollBarThickness;
    const int unit = getThemeUnitSize();
    // Five buttons share the width with four gaps: a list width of 1020 and a spacing of 5 give
    // (1020 - 20) / 5 = 200 each.
    const int buttonWidth = juce::jmax (0, (listWidth - 4 * spacing) / 5);
    const int buttonY = getHeight() - unit;
    int i = 0;
    for (auto* button : { &copyButton, &pasteButton, &cloneButton, &cloneMetaButton, &enableMappedButton })
        button->setBounds (i++ * (buttonWidth + spacing), buttonY, buttonWidth, unit);

    computeSizes();
    layoutHeader();

    auto* connection = getSender();
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;
    // Below mode 21 the bottom buttons are hidden and the list runs to the lower edge; otherwise
    // it ends one spacing above them. updateFromState applies the same limit to detect that the
    // layout is out of date.
    const int bottom = mode < 21 ? getHeight() : pasteButton.getY() - spacing;
    viewport.setBounds (0, rowHeight, getWidth(), juce::jmax (0, bottom - rowHeight));
    listBottom = bottom;
    viewport.setScrollBarThickness (scrollBarThickness);

    // The grid may change while the rows keep their size: each row is laid out again.
    for (auto* row : channelRows)
    {
        row->setSize (listWidth - channelIndent, rowHeight);
        row->resized();
    }
    for (auto* row : groupRows)
    {
        row->setSize (listWidth, rowHeight);
        row->resized();
    }

    placeRows (false);
    updateContentSize();
}

void RoutingLayout::visibilityChanged()
{
    if (isShowing())
    {
        for (auto* row : channelRows)
            row->setVisible (true);
        updateFromState (false);
    }
}

bool RoutingLayout::hasAnyGroupFlag() const
{
    auto* user = getUser();
    if (user == nullptr)
        return false;

    for (int g = 0; g < user->getGroupCount(); ++g)
        if (user->getGroupFlag (g))
            return true;
    return false;
}

void RoutingLayout::setAllGroupFlags (bool folded)
{
    if (auto* user = getUser())
        user->setAllGroupFlags (folded);
}

void RoutingLayout::updateFromState (bool force)
{
    // A hidden page keeps its rows as they are; it refreshes when it shows.
    if (! isShowing())
        return;

    auto* connection = getSender();
    auto* user = getUser();
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;

    const auto oscTemplate = getAppSettings()->getValue ("OscTemplate", {});
    enableMappedButton.setVisible ((mode == mappingMode && oscTemplate.contains ("DiGiCo") && ! oscTemplate.contains ("DiGiCo Lite"))
                                   || isTechnicianModeRefreshed (false));

    computeSizes();

    // A newly chosen mix: its rows go until its state arrives.
    if (connection != nullptr && connection->isUserSwitchPending())
    {
        // If a row is busy the rows stay for now, and the next update tries again.
        if (! channelRows.isEmpty() && ! isAnyRowBusy())
        {
            channelRows.clear();
            groupRows.clear();
            repaint();
        }
        // Leaving here keeps the previous mix's channels from filling the page again before the
        // switch is done.
        return;
    }

    if (user == nullptr)
        return;

    // Forcing also repaints, which removes the waiting text once the rows are made.
    if (channelRows.isEmpty())
        force = true;

    const int channelCount = user->getChannelSettingsList().size();
    if (channelRows.size() != channelCount)
        rebuildChannelRows();
    if (user->getGroupCount() != groupEntries.size())
    {
        fillGroupEntries();
        rebuildChannelRows();
    }

    for (int g = 0; g < user->getGroupCount(); ++g)
    {
        // The group's name, icon and colour are copied at each update, so a change reaches the
        // entries without a rebuild.
        if (auto* entry = groupEntries.getChannel (g))
        {
            entry->setChannelName (user->getGroupName (g));
            entry->setIcon (user->getGroupIcon (g));
            entry->setColour (user->getGroupColour (g));
            if (auto* row = groupRows[g]; row != nullptr && row->getChannelSettings() == nullptr)
                row->setChannel (entry);
        }
    }

    foldButton.setToggleState (hasAnyGroupFlag(), juce::dontSendNotification);

    auto& channels = user->getChannelSettingsList();
    const int listed = channels.countListedChannels();
    // A different count forces a repaint, a new sort and a full refresh of the rows below.
    if (listed != lastListedCount)
    {
        lastListedCount = listed;
        force = true;
    }

    if (force)
    {
        repaint();
        sortRowsByIndex();
    }

    // A row that stands elsewhere than its channel in the list makes the rows anew.
    for (int n = 0; n < channelRows.size(); ++n)
        if (auto* channel = channelRows[n]->getChannelSettings();
            channel != nullptr && ! channelRows[n]->isBusy() && channels.indexOfChannel (channel->getInputChannel()) != n)
        {
            // The rebuild places the rows and sizes the content itself, so the remaining steps can
            // wait for the next update.
            rebuildChannelRows();
            return;
        }

    placeRows (force);

    const bool editing = mode > bottomButtonsMode;
    for (auto* button : { &pasteButton, &copyButton, &cloneButton, &cloneMetaButton })
        button->setVisible (editing);
    pasteButton.setEnabled (copiedSettings != nullptr);
    headers[mappingHeader]->setVisible (mode >= mappingMode);

    auto& on = *headers[onHeader];
    const bool largeUnit = isConnected() && getConnectedDeviceType() == largeChannelType && connection != nullptr
                        && ! connection->isDemoMode();
    // With 12 listed channels and a maximum of 24 the header reads "ON (12/24)"; without a device
    // configuration the maximum is shown as 0.
    if (largeUnit && ! hasMoreThan24Channels())
    {
        const auto config = connection->getDeviceConfig();
        on.setText ("ON (" + juce::String (listed) + "/" + juce::String (config != nullptr ? config->getMaxActiveChannels() : 0) + ")",
                    juce::dontSendNotification);
    }
    else
    {
        on.setText ("ON", juce::dontSendNotification);
    }

    const int lowest = channelRows.isEmpty() && groupRows.isEmpty() ? rowHeight : getListBottomEdge();
    const bool listReachesBottom = mode < 21;
    // The second test notices that the mode has crossed 21 since the last layout: the bottom
    // buttons have then appeared or gone, and the viewport still has the height for the other
    // case.
    if (lowest != content.getHeight() || listReachesBottom != (viewport.getBottom() == getHeight()))
    {
        computeSizes();
        resized();
    }
}

void RoutingLayout::handleCommandMessage (int commandId)
{
    // Command messages come from the message queue, so whoever posted one has left its own
    // callback before rows are rebuilt here. Rebuilding straight from a row's callback could
    // delete the row while it is still running.
    if (commandId == 1)
        updateFromState (false);
    else if (commandId == 2 || commandId == 3)
        sendChannelOrder();
}

void RoutingLayout::componentMovedOrResized (juce::Component& component, bool wasMoved, bool)
{
    if (component.getComponentID() == "Instrument")
    {
        // placeRows moves rows itself; reacting to those moves would lead back into
        // updateFromState, so only a dragged row counts.
        if (auto* row = dynamic_cast<InstrumentSettings*> (&component); row != nullptr && row->isDragging())
            updateFromState (false);
    }
    else if (wasMoved)
    {
        updateFromState (false);
    }
}

void RoutingLayout::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);

    if (button == &foldButton)
    {
        // One folded group is enough to make the click unfold them all; all are folded only when
        // none is. From a mixed state the first click therefore unfolds and the second folds.
        const bool fold = ! hasAnyGroupFlag();
        setAllGroupFlags (fold);
        foldButton.setToggleState (fold, juce::dontSendNotification);
        updateFromState (true);
    }
    else if (button == &copyButton)
    {
        copyMixSettings (true);
        updateFromState (false);
    }
    else if (button == &pasteButton)
    {
        if (copiedSettings == nullptr)
        {
            if (auto* main = getMainComponent())
                main->showConfirmation (nothingCopiedText, false, false);
            return;
        }

        openDialog3 ("PASTE TO THIS MIX",
                     "This will either overwrite ALL settings in THIS mix or only some settings in this mix using: CONFIG > "
                     "PRESET > Recall Safe Settings.",
                     "PASTE ALL", "PASTE /w RECALL SAFES", &RoutingLayout::pasteDialogFinished);
    }
    else if (button == &cloneButton)
    {
        openDialog3 ("CLONE TO ALL MIXES",
                     "This will overwrite either ALL settings in ALL mixes or CONFIG > PRESET > Recall Safe Settings will be "
                     "applied.",
                     "CLONE ALL", "CLONE w/ RECALL SAFES", &RoutingLayout::cloneDialogFinished);
    }
    else if (button == &cloneMetaButton)
    {
        openDialog3 ("CLONE META TO ALL",
                     "CLONE ALL overwrites ALL meta settings (Channel + group: icon, color, name, stereo link, on/off and "
                     "protected status and channel list order)\n\nONLY CH NAMES: Clones only Channel Names to ALL mixes.\n"
                     "Channel recall safes will be applied for both options.",
                     "CLONE ALL", "ONLY CH NAMES", &RoutingLayout::cloneMetaDialogFinished);
    }
    else if (button == &enableMappedButton)
    {
        rippleMappedOn();
    }
}

void RoutingLayout::testModeStep()
{
    if (! isShowing() || getNumChildComponents() < 2)
        return;

    auto* child = getChildComponent (pickTestChildIndex (getNumChildComponents()));
    if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->isVisible())
        button->triggerClick();

    // The first step of a test run hands the run on to an element: the chosen child when it
    // is one, else the first row (the rows sit inside the viewport, never chosen here).
    if (! isGuiTestModeActive())
    {
        auto* element = dynamic_cast<OscGUIElement*> (child);
        if (element == nullptr)
            element = ! channelRows.isEmpty() ? static_cast<OscGUIElement*> (channelRows.getFirst())
                                              : static_cast<OscGUIElement*> (groupRows.getFirst());
        // Both lists can be empty, in which case getFirst returns null and no element takes over.
        if (element != nullptr)
            element->startTestMode (getTestModeInterval());
    }
}

//==============================================================================
void RoutingLayout::sendChannelOrder()
{
    // The order is read from the screen: rows sorted by y get positions 0, 1, 2 and so on, and a
    // linked partner takes the position after its channel. The message holds four integers for
    // each channel: input, position, group and partner. Input 3 alone, then 5 linked to 6, gives 3
    // at 0, 5 at 1 with partner 6, and 6 at 2 with partner 5. The model is changed while the
    // message is built, so the page does not wait for the unit's answer.
    auto* user = getUser();
    if (user == nullptr)
        return;

    // What was sent for another mix says nothing about this one.
    if (user->getMixNumber() != lastSentMix)
    {
        lastSentIndex.clear();
        lastSentGroup.clear();
        lastSentMix = user->getMixNumber();
    }

    // A separate list of pointers is sorted, so channelRows keeps its order until the update at
    // the end.
    std::vector<InstrumentSettings*> rows (channelRows.begin(), channelRows.end());
    std::stable_sort (rows.begin(), rows.end(),
                      [] (const InstrumentSettings* a, const InstrumentSettings* b) { return a->getY() < b->getY(); });

    auto& channels = user->getChannelSettingsList();
    oscpkt::Message message (OscAddresses::userUpdateChannelOrder.getText().toStdString());
    int position = 0, highestBracket = 0;
    bool changed = false;
    const int groupCount = groupRows.size();

    const auto append = [&message] (int input, int index, int group, int partner)
    {
        message.pushInt32 (input).pushInt32 (index).pushInt32 (group).pushInt32 (partner);
    };

    // Stores the value for an input and notes whether it differs from the last one; the message
    // goes out only if something did. An input outside 0 to trackedInputs - 1 has no slot, so it
    // counts as a change each time, and the limit also bounds how far the vector can grow.
    const auto remember = [&] (std::vector<int>& sent, int input, int value)
    {
        if (input < 0 || input >= trackedInputs)
        {
            changed = true;
            return;
        }
        if ((int) sent.size() <= input)
            sent.resize ((size_t) input + 1, 0);
        if (sent[(size_t) input] != value)
        {
            sent[(size_t) input] = value;
            changed = true;
        }
    };

    for (auto* row : rows)
    {
        auto* channel = row->getChannelSettings();
        if (channel == nullptr)
            continue;

        const int input = channel->getInputChannel(), group = channel->getGroup();
        const int partner = channel->getLinkedStereoChannel() >= 0 ? channel->getLinkedStereoChannel() : -1;

        // The group whose header lies above the row: a dragged row takes it, one group at a time.
        int bracket = groupCount - 1;
        // With headers at y 0, 90 and 180, a row at 100 falls into group 1, and a row at 200
        // matches no pair and keeps the last group, 2. highestBracket keeps the result from going
        // back to an earlier group further down the list.
        for (int j = 0; j + 1 < groupCount; ++j)
            if (groupRows[j]->getY() < row->getY() && row->getY() < groupRows[j + 1]->getY())
            {
                bracket = juce::jmax (highestBracket, j);
                highestBracket = bracket;
                break;
            }
        // A row dragged from group 1 to below the header of group 4 moves only to group 2; a row
        // that is not dragged keeps its group.
        const int newGroup = juce::jlimit (group - 1, group + 1, row->isDragging() ? bracket : group);

        // The second channel of a pair is added together with the first below; handled here as
        // well, it would take two positions.
        if (partner > 0 && input > partner)
            continue;

        remember (lastSentIndex, input, position);
        remember (lastSentGroup, input, newGroup);

        append (input, position, newGroup, partner);
        channel->setIndex (position);
        if (newGroup >= 0)
            channel->setGroup (newGroup);
        channel->setLinkedStereoChannel (partner > 0, partner, &channels);
        ++position;

        if (channel->getLinkedStereoChannel() > 0)
        {
            if (auto* other = channels.getChannelByNumber (partner))
            {
                // The partner gets the same group and the pair seen from its side, so both
                // channels name each other.
                append (other->getInputChannel(), position, newGroup, input);
                other->setIndex (position);
                if (newGroup >= 0)
                    other->setGroup (newGroup);
                other->setLinkedStereoChannel (partner > 0, input, &channels);
            }
            else
            {
                // Kept as it was asked for: the record already names the missing partner.
                channel->setLinkedStereoChannel (false, -1, &channels);
            }
            // Counted whether or not the partner was found, so a missing one still leaves its
            // position free.
            ++position;
        }
    }

    // The indices have just changed, and code that walks the list expects it in their order.
    channels.sortByIndex();

    if (auto* connection = getSender(); connection != nullptr && changed)
    {
        const auto target = connection->getTargetAddress();
        const int port = connection->getTargetPort();
        if (target != juce::IPAddress() && port > 0 && port < 12000)
        {
            connection->sendMessage (target, port, message);
            connection->noteMixChangeSent();
        }
    }

    // Brings the rows in line with the new indices: a row that no longer stands where its channel
    // does makes the list rebuild.
    updateFromState (false);
}

//==============================================================================
void RoutingLayout::copyMixSettings (bool showMessage)
{
    auto* user = getUser();
    if (user == nullptr)
        return;

    // The copy is a snapshot in XML, so later changes to the mix or the choice of another mix do
    // not touch it, and it can be pasted several times. It replaces the former copy only once it
    // is complete.
    auto copy = std::make_unique<juce::XmlElement> ("DefaultSettings");
    user->getChannelSettingsList().writeToXml (copy.get(), detailLevel, 0, 0);
    user->writeGroupsToXml (copy.get(), detailLevel, "Groups", 0, user->getGroupCount());
    copiedSettings = std::move (copy);
    pasteButton.setEnabled (true);

    if (showMessage)
        if (auto* main = getMainComponent())
            main->showConfirmation (copiedText, false, false);
}

juce::String RoutingLayout::createCopiedSettingsText (bool includeGroups) const
{
    if (copiedSettings == nullptr)
        return {};

    juce::XmlElement user ("User");
    // The element is cloned because addChildElement takes ownership, while copiedSettings has to
    // keep its own for the next paste.
    if (auto* list = copiedSettings->getChildByName ("ChannelSettingsList"))
        user.addChildElement (new juce::XmlElement (*list));
    if (includeGroups)
        if (auto* groups = copiedSettings->getChildByName ("Groups"))
            user.addChildElement (new juce::XmlElement (*groups));

    return user.toString (juce::XmlElement::TextFormat().singleLine());
}

// Returns as soon as the dialog is open; the answer comes later through finished as 0 for Cancel,
// 1 for the first option and 2 for the second. The handlers below depend on these numbers.
void RoutingLayout::openDialog3 (const juce::String& title, const juce::String& text, const juce::String& one,
                                 const juce::String& two, void (RoutingLayout::*finished) (int))
{
    auto* dialog = new VornaAlertWindow (title, {});
    dialog->addTextBlock (text);
    dialog->addButton ("Cancel", 0);
    dialog->addButton (one, 1);
    dialog->addButton (two, 2);
    openDialog = dialog;

    // The page may be deleted while the dialog is open. The callback then finds a null pointer and
    // does nothing.
    juce::Component::SafePointer<RoutingLayout> page (this);
    auto* callback = juce::ModalCallbackFunction::create ([page, finished] (int result)
    {
        if (auto* live = page.getComponent())
            (live->*finished) (result);
    });

    if (auto* main = getMainComponent())
    {
        main->showModalDialog (dialog, callback, nullptr);
    }
    else
    {
        dialog->centreAroundComponent (this, dialog->getWidth(), dialog->getHeight());
        // The last argument makes the dialog delete itself when it is dismissed; nothing else here
        // would free it.
        dialog->enterModalState (true, callback, true);
    }
}

juce::StringArray RoutingLayout::recallSafeNames (int result) const
{
    juce::StringArray names;
    // Only the second option asks for recall safes; with any other answer the list stays empty.
    if (result == 2)
        if (auto* connection = getSender())
            names = connection->getUserList().getRecallSafeSettings();

    // The two names join only a list that already has some, so the choice to overwrite everything
    // stays complete on older units too.
    if (getUnitVersionNumber() < orderGroupNamesVersion && ! names.isEmpty())
        names.addArray ({ "GroupID", "Index" });
    return names;
}

// Holds up its caller for requestWaitMs between sending and asking. The callers are dialog
// callbacks on the message thread, so the interface stands still for these 100 ms.
void RoutingLayout::sendAndRequest (const oscpkt::Message& message)
{
    sendToUnit (message);
    wakeSendThread();

    // The processor applies the text before the mix's state is asked for again.
    juce::Thread::sleep (requestWaitMs);
    if (auto* connection = getSender())
        connection->requestUserInfo (false);
}

void RoutingLayout::pasteDialogFinished (int result)
{
    // Cancel ends here, except in the GUI test mode, where it goes on like an answer without
    // groups and without recall safes.
    if ((result == 0 && ! isGuiTestModeActive()) || copiedSettings == nullptr)
        return;

    // The groups go along only with PASTE ALL. The final argument is true here for this mix and
    // false where cloneDialogFinished addresses all mixes.
    sendAndRequest (makeApplyUserSettingsMessage (createCopiedSettingsText (result == 1), recallSafeNames (result), true));
}

void RoutingLayout::cloneDialogFinished (int result)
{
    if (result == 0 && ! isGuiTestModeActive())
        return;

    // Cloning uses the same store as the copy button: it replaces what was copied before, and the
    // paste button then pastes this mix.
    copyMixSettings (false);
    sendAndRequest (makeApplyUserSettingsMessage (createCopiedSettingsText (true), recallSafeNames (result), false));
}

void RoutingLayout::cloneMetaDialogFinished (int result)
{
    if (result == 0 && ! isGuiTestModeActive())
        return;

    copyMixSettings (false);
    // ONLY CH NAMES keeps the order, groups, visibility and links too; the model's paste list
    // adds the mix parameters and the layout words.
    LockedStringArray names;
    if (result == 2)
        for (auto* word : { "GroupID", "Visible", "LinkedStereoChannel" })
            names.add (word);
    // With names only, the groups are left out of the text and the last argument is set; CLONE ALL
    // sends the groups and an empty word list.
    sendAndRequest (makeMixSettingsPasteMessages (createCopiedSettingsText (result == 1), names, result == 2));
}

//==============================================================================
OscGUIElement* RoutingLayout::toggleChannelEditor (int channel, bool, bool)
{
    // Toggles the details of the row showing this input and closes those of the rows before it. If
    // no row matches, the rows are rebuilt once and searched again, which covers a channel that
    // was added since the last update. A channel of 0 or less matches nothing, so it closes all
    // details and returns null.
    auto* connection = getSender();
    if (connection != nullptr && connection->getTechnicianMode() < editorMode)
        return nullptr;

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        for (auto* row : channelRows)
        {
            auto* settings = row->getChannelSettings();
            if (channel > 0 && settings != nullptr && settings->getInputChannel() == channel)
            {
                if (row->isDetailsViewOpen())
                    row->closeDetailsView();
                else
                    row->openDetailsView();
                return row;
            }

            row->closeDetailsView();
        }

        if (channel <= 0)
            return nullptr;

        rebuildChannelRows();
    }

    return nullptr;
}

bool RoutingLayout::isEditorOpen (int channel) const
{
    for (auto* row : channelRows)
        if (auto* settings = row->getChannelSettings(); settings != nullptr && settings->getInputChannel() == channel)
            return row->isDetailsViewOpen();
    return false;
}

void RoutingLayout::scrollToEnd()
{
    viewport.autoScroll (0, viewport.getHeight(), viewport.getHeight(), 10000);
}

//==============================================================================
int RoutingLayout::deliverUnmappedDeactivations (RscOSCRemoteDevice& translator)
{
    // Hands the translator a deactivate message for each pair of aux and console channel or group
    // in which either side has no local counterpart, and returns how many there were. With two
    // auxes, three channels and one group, where only aux 2 and channel 3 are unmapped, aux 1 gets
    // one message and aux 2 gets four, five in all.
    const int auxes = translator.getNumAuxes(), channels = translator.getNumChannels(), groups = translator.getNumGroups();
    // The cut counts bound the loops and also keep each lookup, up to groupOffset +
    // maxConsoleNumber, inside the table made below.
    const int nAux = juce::jmin (auxes, maxConsoleNumber), nCh = juce::jmin (channels, maxConsoleNumber),
              nGroups = juce::jmin (groups, maxConsoleNumber);
    if (nAux != auxes || nCh != channels || nGroups != groups)
        VornaLog::write ("ERROR: Enable Mapped Channels: console counts " + juce::String (auxes) + "/" + juce::String (channels)
                         + "/" + juce::String (groups) + " cut to " + juce::String (maxConsoleNumber));

    // The local input of each console channel and group: the first index of the input map that
    // holds it, when that index is above 0. Read once; the map is the same for every aux.
    const int unmapped = RscOSCRemoteDevice::unmapped, groupOffset = RscOSCRemoteDevice::groupOffset;
    // Indexed by console value: channels by their number, groups by their number plus groupOffset.
    // A value the map does not hold stays at -1, which localOf turns into unmapped.
    std::vector<int> firstLocal ((size_t) (groupOffset + maxConsoleNumber + 1), -1);
    for (auto& [local, value] : translator.getInputMap())
        if (juce::isPositiveAndBelow (value, (int) firstLocal.size()) && firstLocal[(size_t) value] < 0)
            firstLocal[(size_t) value] = local > 0 ? local : unmapped;

    const auto localOf = [&] (int consoleValue)
    {
        const int local = firstLocal[(size_t) consoleValue];
        return local < 0 ? unmapped : local;
    };

    int delivered = 0;
    const auto deliver = [&] (int aux, const char* kind, int number)
    {
        const juce::String address ("/ZX/deactivate/" + juce::String (aux) + kind + juce::String (number));
        oscpkt::Message message (address.toStdString());
        message.pushInt32 (0);
        translator.handleIncomingMessage ("REMOTE", message, address, false);
        ++delivered;
    };

    const OscMessageHandler::ScopedHeldWakes heldWakes;
    for (int a = 1; a <= nAux; ++a)
    {
        // The same for the whole aux, so it is asked once; if the aux is unmapped, all its
        // channels and groups are deactivated.
        const bool auxMapped = translator.getLocalAuxForRemote (a) != unmapped;

        for (int i = 1; i <= nCh; ++i)
            if (! (auxMapped && localOf (i) != unmapped))
                deliver (a, "/ch/", i);

        for (int g = 1; g <= nGroups; ++g)
            if (! (auxMapped && localOf (g + groupOffset) != unmapped))
                deliver (a, "/grp/", g);
    }

    return delivered;
}

void RoutingLayout::rippleMappedOn()
{
    // In this mode the request goes to the unit's app port, and nothing is changed from here.
    if (isTechnicianModeRefreshed (false))
    {
        sendToUnitAppPort (oscpkt::Message (OscAddresses::appRemoteRippleMappedOn.getText().toStdString()));
        return;
    }

    auto* connection = getSender();
    if (connection == nullptr || connection->getTechnicianMode() != mappingMode)
        return;

    {
        // The translator belongs to the device list, so its pointer is used only while the list is
        // held. The block ends before the work on the rows, which releases the hold first.
        const TranslatorListHold hold (__FILE__, __LINE__);
        if (! hold.isHeld())
            return;

        RscOSCRemoteDevice* translator = nullptr;
        // Stops at the first device that is not a MIDI device; later ones are not asked.
        for (int i = 0; i < RemoteDeviceList::size() && translator == nullptr; ++i)
            if (auto* device = getRemoteDevice (i); device != nullptr && ! device->isMidiDevice())
                translator = device;

        if (translator == nullptr)
            return;

        deliverUnmappedDeactivations (*translator);
    }

    // The last step is a method of a row, so one has to exist. The list can still be empty after
    // the rebuild, for example when the status lock timed out or the mix has no channels.
    if (channelRows.isEmpty())
        rebuildChannelRows();

    if (channelRows.isEmpty())
    {
        VornaLog::write ("CRITICAL: Instruments empty in " + juce::String (__FILE__) + ":" + juce::String (__LINE__));
        return;
    }

    channelRows.getFirst()->scribbleMappedChannelsOn();
}

//==============================================================================
int RoutingLayout::getCardNumber (const juce::String& headerText)
{
    // "XJQ2-OPTO" leaves "2-OPTO" and then "2", which gives 2. A text without "XJQ", or without a
    // number after it, gives 0.
    const int xjq = headerText.indexOfIgnoreCase ("XJQ");
    if (xjq < 0)
        return 0;

    return headerText.substring (xjq + 3).upToFirstOccurrenceOf ("-", false, false).getIntValue();
}

// The header text alone decides: "XJQ1-OPTO" opens the opto dialog for slot 1, a text with "AVB"
// the AVB dialog, and "XJQ1-MADI" or a plain interface name opens nothing.
// RoutingGrid2::getHeaderName produces these texts.
void RoutingLayout::openCardSettings (MainVORNAappComponent* window, const juce::String& headerText)
{
    if (window == nullptr)
        return;

    auto* menu = window->findUserMenu();
    // The menu or its status screen may not exist, in which case the click has no effect.
    auto* screen = menu != nullptr ? menu->getStatusScreen() : nullptr;
    if (screen == nullptr)
        return;

    if (headerText.containsIgnoreCase ("Opto"))
        showCardDialog (*screen, true, getCardNumber (headerText));
    else if (headerText.containsIgnoreCase ("AVB"))
        showCardDialog (*screen, false, 0);
}

void RoutingLayout::showCardDialog (StatusScreen& screen, bool optocore, int slot)
{
    // The slot matters only to the opto dialog; the AVB dialog takes none, so its caller passes 0.
    if (optocore)
        screen.showXjqOptoDialog (slot);
    else
        screen.showXjqAvbDialog();
}
