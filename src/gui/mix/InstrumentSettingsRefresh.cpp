// The editor's refresh from the window's copy of the mix, the INPUT box (swapping two
// inputs in all mixes in the offline editor), the EQ template boxes and the coupling with
// the EQ curve.

#include "InstrumentSettings.h"

#include "devices/VORNAdeviceConfig.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/SvgIcons.h"
#include "messaging/ControlMessages.h"
#include "messaging/OscAddresses.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"
#include "model/FilterMessages.h"
#include "model/IIRParams.h"
#include "model/InstrumentEqTemplates.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "model/RscUsersChannelSettings.h"
#include "model/RscUsersChannelSettingsList.h"
#include "remote/RscOSCRemoteDevice.h"

namespace
{
    // The INPUT box is enabled in exactly this mode, not in those above or below it.
    constexpr int swapUserMode = 40;
    constexpr int inputListLockMs = 1000;
    // Puts a root of 0 at 600 Hz. refreshFilterGraph and filterChanged convert in opposite
    // directions with it, so both must use the same value.
    constexpr float log10Of600 = 2.778151f;

    const char* const swapWarning = "WARNING:Input channel swap in combination with VORNA snapshots might cause problems.";

    // A theme colour text ("ff2a7fff"), as the mix stores it, read as ARGB.
    juce::uint32 argbOf (const juce::String& text)
    {
        return (juce::uint32) text.getHexValue64();
    }

    // Corrects a button without notifying its listeners and raises the flag if it had to. The flag
    // is never lowered here, so a run of calls can share one.
    template <typename Toggle>
    void setToggle (Toggle& button, bool on, bool& changed)
    {
        if (button.getToggleState() != on)
        {
            button.setToggleState (on, juce::dontSendNotification);
            changed = true;
        }
    }
}

//==============================================================================
void InstrumentSettings::updateFromState (bool force)
{
    // A row that is not on screen skips the whole refresh, model changes included, and has to be
    // refreshed again once it shows.
    if (! isShowing())
        return;

    auto* channel = getChannelSettings();
    auto* user = getUser();
    auto* connection = getSender();
    const bool details = isDetailsViewFlag;
    const bool isChannel = ! isGroupRow();
    bool changed = false;

    // 1: SOLO and MUTE where the mix allows them.
    const bool muteSolo = isControllerMuteSoloAvailable() && details && isChannel;
    // SOLO and MUTE are switched together, so the state of one stands for both.
    if (soloButton->isVisible() != muteSolo)
    {
        soloButton->setVisible (muteSolo);
        muteButton->setVisible (muteSolo);
    }

    // 2: the group line.
    if (user != nullptr && channel != nullptr)
    {
        for (int i = 0; i < groupButtons.size(); ++i)
        {
            auto* b = groupButtons[i];
            // On a channel row, button i stands for group i; on a group row the buttons show the
            // row's own group, and none is lit.
            const int g = isChannel ? i : channel->getGroup();
            const auto colour = juce::Colour (argbOf (user->getGroupColour (g)));
            b->setButtonText (user->getGroupName (g));
            b->setColour (juce::TextButton::buttonColourId, colour);
            b->setColour (juce::TextButton::buttonOnColourId, colour);
            b->setColour (juce::TextButton::textColourOffId, colour.contrasting());
            b->setColour (juce::TextButton::textColourOnId, colour.contrasting());
            b->setToggleState (isChannel && i == channel->getGroup(), juce::dontSendNotification);
        }
    }

    // 3: the channel's own controls.
    if (channel != nullptr)
    {
        const int input = channel->getInputChannel();
        const bool linked = channel->isLinked();

        if (details && isChannel)
        {
            const int mode = channel->getChannelMode();
            // The elevation counts in modes above 2 alone; in the others the display gets 0.
            orbitDisplay->setOrbit (channel->getAzimuth(), mode > 2 ? channel->getElevation() : 0.0f,
                                    channel->getWidth(), mode);
            orbitDisplay->stereo = linked;
            orbitDisplay->setCustomColour (juce::Colour (argbOf (channel->getColour())));
            orbitDisplay->repaint();
            setToggle (*soloButton, channel->isSolo(), changed);
            setToggle (*muteButton, channel->isMuted(), changed);
        }
        else if (isChannel)
        {
            // Outside the details view, the name of an input mapped to a console cannot be edited
            // here.
            nameLabel->setEnabled (! isInputRemoteMapped (input));
        }

        nameLabel->setColour (juce::Label::textColourId, getTextColour());

        inputBox->setSelectedId (input, juce::dontSendNotification);
        // Swapping needs the offline editor and an unlinked channel, because a swap moves one
        // input number and would pull a pair apart.
        inputBox->setEnabled (connection != nullptr && connection->getTechnicianMode() == swapUserMode && ! linked
                              && isOfflineEditor());

        // Touched just when the colour differs, so a refresh does not disturb a selector that
        // already agrees with the model.
        if (colourSelector != nullptr && colourSelector->getSelectedColour() != argbOf (channel->getColour()))
        {
            colourSelector->setSelectedColour (argbOf (channel->getColour()));
            colourSelector->resized();
        }

        shownName = channel->getChannelName (false);
        // A name being typed is left alone; otherwise the refresh would overwrite the text under
        // the user's cursor.
        if (! nameLabel->isBeingEdited() && nameLabel->getText() != shownName)
            nameLabel->setText (shownName, juce::dontSendNotification);

        const auto icon = channel->getIconOrHidden();
        if (icon != shownIcon)
        {
            const auto shown = isChannel ? icon : channel->getIcon();
            // The cache is asked for the name without its ending: "vorna_icon_link_svg" is looked
            // up as "vorna_icon_link".
            if (shown.isNotEmpty() && SvgIcons::isCached (shown.upToLastOccurrenceOf ("_svg", false, false)))
                showIcon (shown);
            shownIcon = icon;
        }
        if (iconSelector != nullptr)
            iconSelector->setSelectedIcon (channel->getIcon());

        if (isChannel)
            remoteButton->setVisible (hasRegisteredConsole());

        setToggle (*linkButton, linked, changed);
        setToggle (*activeButton, channel->isVisible(), changed);
        setToggle (*hideButton, channel->isHidden(), changed);
        if (user != nullptr)
            setToggle (*foldGroupButton, user->getGroupFlag (input), changed);

        // A group row has no on state of its own: it counts as visible as long as one of its
        // channels is.
        if (! isChannel && user != nullptr)
            channel->setVisible (user->getChannelSettingsList().groupHasVisibleChannel (channel->getGroup()));

        if (user != nullptr)
        {
            auto& channels = user->getChannelSettingsList();
            if (isChannel)
            {
                auto config = connection != nullptr ? connection->getDeviceConfig() : nullptr;
                const int inputs = config != nullptr ? config->getTotalNumberOfInputs()
                                                     : RscUserList::maxInputsWithoutDevice;
                // Once as many channels are listed as there are inputs, no further one can be
                // switched on, but a visible one can still be switched off. With 32 inputs and 32
                // listed channels, the button works on visible rows alone.
                activeButton->setEnabled (channels.countListedChannels() < inputs || channel->isVisible());
            }
            else
            {
                // An empty group has nothing to switch.
                activeButton->setEnabled (channels.countChannelsInGroup (channel->getGroup()) > 0);
            }
        }

        if (inputBox->isVisible())
            refreshInputBox();
        if (details)
            refreshLabelAndOrbitButtons (linked);
    }

    // 4 and 5: the open details view, and the name above the icon.
    if (detailsView != nullptr)
    {
        // A view this narrow has not been laid out yet. The command is posted, so the list handles
        // it after this refresh and not in the middle of it.
        if (detailsView->getWidth() < 10)
            if (auto* list = listComponent.getComponent())
                list->postCommandMessage (1);
        detailsView->updateFromState (force);
    }

    if (details && ! nameLabel->isBeingEdited() && nameLabel->getY() != iconButton->getY())
        nameLabel->toFront (false);

    // Everything below reads the channel, and the group part at the end relies on this test.
    if (channel == nullptr)
        return;

    // 7: the meter.
    auto* main = getMainComponent();
    // Without a main component the meter is set to -200 dB, which empties it.
    meterLevelDb = main != nullptr ? main->getChannelLevel (channel->getInputChannel()) : -200.0f;
    levelMeter->setLevels (meterLevelDb, meterLevelDb, true);

    // 8: the console mapping and the EQ template.
    if (remoteMappingBox != nullptr && ! remoteMappingBox->isPopupActive())
    {
        // Removed before the mapping is refreshed, so that the call below normally updates just
        // the button text. A box with an open popup stays, since the user is still choosing from
        // it.
        removeChildComponent (remoteMappingBox.get());
        remoteMappingBox.reset();
    }
    refreshRemoteMapping();
    refreshEqTemplateBox();

    // 9: the partner's EQ template.
    if (force && ! inputEqSiblingBox->isPopupActive())
    {
        // Done on a forced refresh alone. With the EQ off, item 1 is shown whatever template the
        // partner has stored.
        const bool eq = isEqEnabled();
        inputEqSiblingBox->setEnabled (eq);
        const int partnerInput = channel->getLinkedStereoChannel();
        inputEqSiblingBox->setSelectedId (eq ? getChannelEqTemplate (partnerInput < 0 ? -1 : partnerInput) : 1,
                                          juce::dontSendNotification);
    }

    // 10: the curve follows the model.
    if (filterGraph != nullptr)
    {
        const int input = channel->getInputChannel();
        const int t = getChannelEqTemplate (input);
        const float root = getChannelEqRoot (input), intensity = getChannelEqIntensity (input);
        // The last drawn values are compared exactly, as they are plain copies. filterChanged
        // stores values that no drag can give, which forces a redraw here.
        if (t != lastEqTemplate || root != lastEqRoot || intensity != lastEqIntensity)
        {
            refreshFilterGraph();
            lastEqTemplate = t;
            lastEqRoot = root;
            lastEqIntensity = intensity;
        }
    }

    // One repaint covers however many toggles changed above.
    if (changed)
        repaint();

    // 12: the group buttons of a group row.
    if (! isChannel && user != nullptr)
    {
        // On a group row the input channel is the group's index, counted from 0. With 4 groups,
        // row 3 is the last: it shows the add and remove buttons and cannot move down, while row 0
        // cannot move up.
        const int g = channel->getInputChannel();
        const int groups = user->getGroupCount();
        const bool last = g + 1 == groups;
        moveGroupUpButton->setVisible (! details);
        moveGroupDownButton->setVisible (! details);
        addGroupButton->setVisible (last && ! details);
        removeGroupButton->setVisible (last && ! details);
        addGroupButton->setEnabled (groups < user->getMaxGroups());
        // The last remaining group cannot be removed.
        removeGroupButton->setEnabled (groups > 1);
        moveGroupUpButton->setEnabled (g > 0);
        moveGroupDownButton->setEnabled (g < groups - 1);
    }
}

//==============================================================================
void InstrumentSettings::refreshInputBox()
{
    // Offers the inputs this row can swap with. Filling the menu is the costly part, so the method
    // first finds out whether the choosable inputs or the item texts have changed and otherwise
    // just selects the own input again.
    auto* channel = getChannelSettings();
    auto* user = getUser();
    if (channel == nullptr || user == nullptr || isGroupRow())
        return;

    auto& channels = user->getChannelSettingsList();
    const int own = channel->getInputChannel();
    const int highest = highestInputChannel;
    // More items than inputs means the highest input has dropped since the menu was filled.
    bool rebuild = inputBox->getNumItems() > highest;

    {
        // Held while the channel list is read; the menu is built after the scope has ended. On a
        // timeout the box keeps its old items.
        const auto guard = channels.holdChannels (inputListLockMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("CRITICAL: ");
            return;
        }

        for (int i = 0; i < channels.size(); ++i)
        {
            auto* c = channels.getChannel (i);
            if (c == nullptr)
                continue;

            const int n = c->getInputChannel();
            // Keeps a number outside the input range from becoming a bit in the set.
            if (n < 1 || n > RscUserList::maxInputsWithoutDevice)
                continue;

            // A set bit means that the input may be chosen: its channel is unlinked, or it is the
            // row's own. Linked channels of other rows are greyed.
            const bool choosable = ! c->isLinked() || c == channel;
            if (usedInputs[n] != choosable)
            {
                usedInputs.setBit (n, choosable);
                rebuild = true;
            }
        }
    }

    // The item texts follow from the highest input, the own one and the partner's alone:
    // they are made only when one of those changed.
    const bool linked = channel->isLinked();
    auto* partner = getPartner();
    // The partner's number is 0 unless the channel is linked and its partner was found, so an
    // unlinked row always compares equal on that field.
    const InputItemsKey key { highest, own, linked, linked && partner != nullptr,
                             linked && partner != nullptr ? partner->getInputChannel() : 0 };
    if (! (key == inputItemsKey))
    {
        inputItemsKey = key;
        rebuild = true;
    }

    if (rebuild)
    {
        // Each item goes in with its state: enabling it afterwards searches the menu.
        inputBox->clear (juce::dontSendNotification);
        auto& menu = *inputBox->getRootMenu();
        for (int t = 1; t <= highest; ++t)
        {
            juce::String text;
            // For own input 3, an unlinked row reads "3" at item 3 and "5 <-> 3" at item 5. Linked
            // with partner 4, item 3 reads "3&4". A linked channel without a partner gets a single
            // space.
            if (! linked)
                text = t == own ? juce::String (t) : juce::String (t) + " <-> " + juce::String (own);
            else if (key.hasPartner)
                text = juce::String (t) + "&" + juce::String (key.partner);
            menu.addItem (t, text.isEmpty() ? juce::String (" ") : text, usedInputs[t], false);
        }
    }

    // Clearing the box dropped the selection. This also puts the own number back after a choice
    // that did not lead to a swap.
    inputBox->setSelectedId (own, juce::dontSendNotification);
}

//==============================================================================
void InstrumentSettings::comboBoxChanged (juce::ComboBox* box)
{
    auto* channel = getChannelSettings();
    if (box == nullptr || channel == nullptr)
        return;

    if (box == inputBox.get())
    {
        selectInput (inputBox->getSelectedId());
    }
    else if (box == inputEqBox.get() || box == inputEqSiblingBox.get())
    {
        // 0 means that no item is selected, as when the box shows the combined text of two
        // different templates.
        const int t = box->getSelectedId();
        if (t <= 0)
            return;

        // A newly chosen template starts at root 0 and intensity 1, which puts the drag point at
        // 600 Hz and +10 dB. The partner gets the same, so a pair sounds alike after the choice.
        applyEqTemplate (channel->getInputChannel(), t, 0.0f, 1.0f);
        if (auto* partner = getPartner())
            applyEqTemplate (partner->getInputChannel(), t, 0.0f, 1.0f);
        refreshFilterGraph();
    }
    else if (box == remoteMappingBox.get())
    {
        const int choice = remoteMappingBox->getSelectedId();
        // The box goes once the handler has returned: its own notification is running.
        juce::Component::SafePointer<InstrumentSettings> self (this);
        // The safe pointer covers a row that is deleted before the call runs, and the popup test
        // covers a menu that has been opened again by then.
        juce::MessageManager::callAsync ([self]
        {
            if (self != nullptr && self->remoteMappingBox != nullptr && ! self->remoteMappingBox->isPopupActive())
            {
                self->removeChildComponent (self->remoteMappingBox.get());
                self->remoteMappingBox.reset();
            }
        });

        if (isGroupRow() || choice <= 0)
            return;

        // RIPPLE DOWN and RIPPLE ONLY ON share id 1000 and leave hidden channels out; RIPPLE DOWN
        // ALL, 1004, includes them. CLEAR DOWN is a ripple whose start is the unmapped value.
        // Picking "-" is no command: it falls through to selectConsoleChannel as an ordinary
        // choice.
        if (choice == 1000)
            rippleConsoleMapping (-1, false);
        else if (choice == 1004)
            rippleConsoleMapping (-1, true);
        else if (choice == 1001)
            rippleConsoleMapping (RscOSCRemoteDevice::unmapped, true);
        else if (choice == 1002)
        {
            auto* connection = getSender();
            // In the refreshed technician mode the request goes to the unit, one port above its
            // usual one; otherwise the remotes in the local list are asked directly.
            if (isTechnicianModeRefreshed (false) && connection != nullptr)
                connection->sendAndDestroy (connection->getTargetAddress(), connection->getTargetPort() + 1,
                                            makeAddressMessage (OscAddresses::appControlInitConsole.getText()));
            else
            {
                const ReadLockTryGuard guard (RemoteDeviceList::getLock(), remoteListLockTimeoutMs);
                if (isRemoteListEntered (guard))
                    for (int i = 0; i < RemoteDeviceList::size(); ++i)
                        if (auto* remote = getRemoteDevice (i))
                            remote->refreshConsoleInfo (1);
            }
            // Clearing both notes makes the shared texts and this row's menu count as out of date.
            mappingChecksum = 0;
            lastConsoleChecksum = 0;
            updateFromState (true);
        }
        else if (choice == 1005)
            scribbleMappedChannelsOn();
        else if (choice >= 1 && choice <= RscOSCRemoteDevice::unmapped)
            selectConsoleChannel (choice);
    }
}

// Swaps two input numbers. comboBoxChanged has already made sure that there is a channel, which is
// why it is not tested here.
void InstrumentSettings::selectInput (int chosen)
{
    auto* channel = getChannelSettings();
    auto* user = getUser();
    auto* connection = getSender();
    if (connection == nullptr || user == nullptr || isGroupRow())
        return;

    if (! (connection->isOfflineEditor() || isStatusOfflineEditor()))
        return;

    const int own = channel->getInputChannel();
    // Choosing the own number is no swap and ends here, as does an empty selection.
    if (chosen <= 0 || chosen > 1000 || chosen == own)
        return;

    const auto target = connection->getTargetAddress();
    // The unit is told just when there is a target address with a port below 12000; the swap in
    // the local list below happens either way.
    if (! target.isNull() && connection->getTargetPort() < 12000)
        sendToUnit (makeChannelHwSwapMessage (getMixNumber(), own, chosen));

    user->getChannelSettingsList().swapChannelNumbers (own, chosen);

    if (auto* main = getMainComponent())
    {
        main->showConfirmation ("Input channels " + juce::String (own) + " and " + juce::String (chosen)
                                    + " have been swapped in ALL mixes.",
                                false, false);
        // Shown in addition to the confirmation, and just when the connection has snapshots that
        // could still refer to the old numbers.
        if (connection->getNumSnapshots() > 0)
            main->showConfirmation (swapWarning, false, true);
    }
}

//==============================================================================
void InstrumentSettings::applyEqTemplate (int input, int templateId, float root, float intensity)
{
    auto* connection = getSender();
    // The unit gets the template as messages first, then the bands are stored locally. Callers
    // redraw the curve afterwards, since refreshFilterGraph reads the bands stored here.
    sendMessagesToUnit (makeFilterTemplateMessages ("Input", input, templateId, root, intensity));
    if (connection == nullptr)
        return;

    const auto bands = getInstrumentEqTemplate (templateId, root, intensity);
    for (int i = 0; i < bands.size(); ++i)
    {
        const auto& b = bands.getReference (i);
        // Template, root and intensity are stored along with each band.
        connection->getUserList().setChannelFilterBand (input, i, b.type, b.c1, b.c2, b.c3, templateId, root, intensity);
    }
}

void InstrumentSettings::refreshEqTemplateBox()
{
    auto* channel = getChannelSettings();
    auto* connection = getSender();
    // With the popup open, the box is left as it is until a later refresh.
    if (channel == nullptr || inputEqBox->isPopupActive())
        return;

    const int input = channel->getInputChannel();
    auto config = connection != nullptr ? connection->getDeviceConfig() : nullptr;
    const bool eq = isEqEnabled();
    // The EQ box needs technician mode 21 or higher, a device configuration that knows the input,
    // and a channel row. If one of these is missing, the box and its button are hidden as well as
    // disabled.
    const bool available = eq && connection != nullptr && connection->getTechnicianMode() >= 21 && config != nullptr
                        && config->isValidInput (input) && ! isGroupRow();

    inputEqBox->setEnabled (available);
    inputEqBox->setVisible (available);
    eqButton->setEnabled (available);
    eqButton->setVisible (available);

    if (remoteMappingBox != nullptr)
    {
        const bool console = ! isGroupRow() && hasRegisteredConsole();
        remoteMappingBox->setEnabled (console);
        remoteMappingBox->setVisible (console);
    }

    if (! isDetailsViewFlag && channel->isLinked())
    {
        const int own = getChannelEqTemplate (input);
        const int other = getChannelEqTemplate (channel->getLinkedStereoChannel());
        // Outside the details view a linked pair has one box for two templates. If they differ,
        // both names are shown with a slash between them; the early return keeps the selection at
        // the end from replacing that text.
        if (own != other)
        {
            const auto textOf = [this] (int id)
            {
                for (int i = 0; i < inputEqBox->getNumItems(); ++i)
                    if (inputEqBox->getItemId (i) == id)
                        return inputEqBox->getItemText (i);
                // A template id without an item in the box leaves its side of the slash empty.
                return juce::String();
            };
            inputEqBox->setText (textOf (own) + "/" + textOf (other), juce::dontSendNotification);
            return;
        }
    }

    inputEqBox->setSelectedId (eq ? getChannelEqTemplate (input) : 1, juce::dontSendNotification);
}

void InstrumentSettings::refreshFilterGraph()
{
    auto* channel = getChannelSettings();
    auto* connection = getSender();
    if (filterGraph == nullptr || channel == nullptr || connection == nullptr)
        return;

    filterGraph->setFreqRange (20.0f, 20000.0f);
    filterGraph->setMaxDb (12.0f);
    filterGraph->repaint();

    auto* point = filterGraph->getFilterControl (0);
    if (point != nullptr)
        point->setRanges (20.0f, 20000.0f, -15.0f, 15.0f);

    const int input = channel->getInputChannel();
    auto& list = connection->getUserList();
    // The stored bands and the graph's filters may differ in number; the smaller count keeps both
    // indices valid.
    const int bands = juce::jmin (list.getChannelFilterBandCount (input), filterGraph->getNumFilters());
    for (int i = 0; i < bands; ++i)
        if (const auto band = list.getChannelFilterBand (input, i))
            filterGraph->setFilter (i, 48000.0, makeIIRCoefficients (*band, 48000.0f));

    if (point != nullptr)
    {
        const float root = getChannelEqRoot (input), intensity = getChannelEqIntensity (input);
        // Root counts in half decades from 600 Hz: 0 gives 600 Hz, 2 gives 6000 Hz and -2 gives 60
        // Hz. Intensity counts in steps of 10 dB, so 0.5 is drawn at 5 dB and 2 is held at the 15
        // dB limit.
        const float frequency = juce::jlimit (20.0f, 20000.0f, std::pow (10.0f, root * 0.5f + log10Of600));
        point->setPosition (frequency, juce::jlimit (-15.0f, 15.0f, 10.0f * intensity), 1.0f);
    }
    filterGraph->repaint();
}

void InstrumentSettings::filterChanged (int filterIndex)
{
    auto* channel = getChannelSettings();
    // Filter 0 is the drag point, the one control that changes the template's parameters.
    if (filterIndex != 0 || filterGraph == nullptr || channel == nullptr)
        return;

    // Both lie outside what the point can give within its ranges, roughly -3 to 3 for the root and
    // -1.5 to 1.5 for the intensity. The next updateFromState therefore sees a difference and
    // redraws the curve.
    lastEqRoot = -10.0f;
    lastEqIntensity = -20.0f;

    auto* point = filterGraph->getFilterControl (0);
    if (point == nullptr)
        return;

    const float f = point->getFrequency(), g = point->getGain();
    // The logarithm needs a positive frequency, and a value that is not finite would otherwise
    // reach both the unit and the stored bands.
    if (! std::isfinite (f) || ! std::isfinite (g) || f <= 0.0f)
        return;

    // The reverse of the conversion in refreshFilterGraph: 6000 Hz gives (3.778 - 2.778) * 2 = 2,
    // and a gain of 5 dB below gives 0.5.
    const float root = (std::log10 (f) - log10Of600) * 2.0f;
    const float intensity = g / 10.0f;
    const int input = channel->getInputChannel();
    applyEqTemplate (input, getChannelEqTemplate (input), root, intensity);

    // The partner follows in root and intensity but keeps its own template, so a pair with two
    // different templates stays that way.
    if (auto* partner = getPartner())
        applyEqTemplate (partner->getInputChannel(), getChannelEqTemplate (partner->getInputChannel()), root,
                         intensity);

    refreshFilterGraph();
}

void InstrumentSettings::refreshLabelAndOrbitButtons (bool stereo)
{
    auto* channel = getChannelSettings();
    if (channel == nullptr)
        return;

    const auto icon = channel->getIcon();
    const auto quick = getQuickLabels (icon);
    for (int i = 0; i < quickLabelButtons.size(); ++i)
        quickLabelButtons[i]->setButtonText (quick[i]);
    // The suggestions are numbered from 1, the buttons from 0.
    for (int i = 0; i < smartLabelButtons.size(); ++i)
        smartLabelButtons[i]->setButtonText (getSmartLabelSuggestion (icon, i + 1));

    float azimuth = 0.0f, elevation = 0.0f, width = 0.0f;
    int mode = 0, type = 0;
    // Called for its return value, the number of presets the icon has; the values filled in for
    // preset 0 are fetched again in the loop.
    const int k = getQuickOrbitPreset (icon, 0, azimuth, elevation, width, mode, type);
    const bool channelView = ! isGroupRow();

    for (int i = 0; i < quickOrbitButtons.size(); ++i)
    {
        auto* b = quickOrbitButtons[i];
        // With 2 presets, buttons 0 and 1 are filled and the rest are disabled and hidden. On a
        // group row or outside the details view none is shown.
        const bool used = i < k;
        if (used)
        {
            getQuickOrbitPreset (icon, i, azimuth, elevation, width, mode, type);
            b->setOrbit (azimuth, elevation, width, mode);
            b->typeCode = type;
            b->stereo = stereo;
        }
        b->setEnabled (used && channelView);
        b->setVisible (used && channelView && isDetailsViewFlag);
    }
}
