/*
 * Builds the page's child components, lays them out, paints the title and the lines at the bottom
 * right, and keeps device discovery going. Control enters through timers, visibility changes and
 * posted commands; a connection change only posts a command, which ends in updateFromState().
 * Searches go out through the connection held in sender, which may be null and is checked before
 * use. The flags searchGloballyNext and scrollToSelection are one-shot requests, consumed by the
 * next search or layout. resized() has to set the list width, row height and viewport bounds
 * before the rows and bottom buttons are laid out from them.
 */
#include "ConnectScreen.h"

#include "ConnectScreenTexts.h"
#include "Status.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/UpdateCheck.h"
#include "gui/config/UserSettingsScreen.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/UpdateInfo.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "engine/BinauralMonitor.h"
#include "messaging/OwnIpAddresses.h"

namespace T = ConnectScreenTexts;

ConnectScreen::ConnectScreen (RscUser* user, OscMsgSenderAdvanced* connection)
    : OscGUIElement (user, nullptr, connection)
{
    setName ("ConnectScreen");
    createChildren();

    userSettings = std::make_unique<UserSettingsScreen> (user, connection);
    sensorStatus = std::make_unique<Status> (user, connection);
    // Both right-hand panels are added hidden and get the same bounds in resized(), so at most one
    // of them should be visible at a time.
    addChildComponent (*userSettings);
    addChildComponent (*sensorStatus);

    // The false leaves ownership here: listContent is a member, and the viewport must not delete
    // it.
    listViewport.setViewedComponent (&listContent, false);
    addAndMakeVisible (listViewport);

    setVisible (false);
    // The cadence starts before the page is ever shown. Until then timerCallback() drops the ticks
    // unless the technician mode is 40 or more.
    startTimer (searchTimer, 1000);

    // Registered last, when the children exist, because notifications can arrive from here on.
    if (connection != nullptr)
        connection->addConnectionChangeListener (this);
}

ConnectScreen::~ConnectScreen()
{
    // Notifications come from the connection's threads too: none may still be running here.
    if (auto* connection = sender.get())
        connection->removeConnectionChangeListener (this);

    for (auto id : { searchTimer, layoutTimer, refreshSearchTimer })
        stopTimer (id);

    // The qualified call stops the element's own timer, which is separate from the MultiTimer ids
    // stopped above.
    OscGUIElement::stopTimer();
    // listContent is declared after listViewport and so is destroyed before it; detaching it first
    // leaves the viewport holding nothing.
    listViewport.setViewedComponent (nullptr, false);
    rows.clear();
}

void ConnectScreen::createChildren()
{
    refreshButton = std::make_unique<VornaDrawableButton> ("refreshButton", T::refreshIcon, T::refreshIcon);
    refreshButton->setComponentID ("reloadButton");
    uidButton = std::make_unique<VornaDrawableButton> ("uidButton", T::refreshIcon, T::refreshIcon);
    uidButton->setComponentID ("uidButton");
    updateAppButton = std::make_unique<VornaDrawableButton> ("updateAppButton", T::updateIcon, T::updateIcon);
    updateAppButton->setComponentID ("updateAppButton");

    // The update icon in the warning colour: the copy's off-colour parts are recoloured.
    if (auto* icon = OscGUIElement::getSvgIcon (T::updateIcon, true))
    {
        // Recolouring a copy leaves the drawable returned by getSvgIcon() as it is for its other
        // uses.
        auto warned = icon->createCopy();
        warned->replaceColour (getButtonTextOffColour(), getWarningColour());
        updateAppButton->setIcons (warned.get(), warned.get());
    }

    stopExtCtrlButton.setColour (juce::TextButton::buttonColourId, getWarningColour());

    const std::pair<juce::Component*, const char*> tips[] = {
        { refreshButton.get(), T::refreshTip },   { uidButton.get(), T::uidTip },
        { updateAppButton.get(), T::updateTip },  { &ipConnectButton, T::ipConnectTip },
        { &stopExtCtrlButton, T::stopExtCtrlTip }, { &identifyButton, T::identifyTip },
        { &onlineHelpButton, T::onlineHelpTip },  { &aboutButton, T::aboutTip },
        { &filterLabel, T::filterTip },           { &sortMenu, T::sortTip },
    };

    // The table holds raw pointers taken from the unique_ptrs, so the three drawable buttons have
    // to be created above it. Each component is added hidden.
    for (auto& [component, tip] : tips)
    {
        addChildComponent (*component);
        OscGUIElement::setHelpTooltip (*component, tip, {}, 0.0f);
    }

    for (auto* button : std::initializer_list<juce::Button*> { refreshButton.get(), uidButton.get(),
                                                              updateAppButton.get(), &ipConnectButton,
                                                              &stopExtCtrlButton, &identifyButton, &onlineHelpButton,
                                                              &aboutButton })
        button->addListener (this);

    for (auto* button : std::initializer_list<juce::Button*> { refreshButton.get(), uidButton.get(),
                                                              updateAppButton.get(), &aboutButton })
        button->setWantsKeyboardFocus (false);

    filterLabel.setName ("searchMix");
    // A single click opens the editor, a double click has no extra role, and losing the focus
    // keeps the typed text instead of discarding it.
    filterLabel.setEditable (true, false, false);
    filterLabel.setColour (juce::Label::outlineColourId, filterLabel.findColour (juce::Label::textColourId));
    filterLabel.addListener (this);

    sortMenu.addListener (this);
    updateSortMenu();
}

//==============================================================================
bool ConnectScreen::isVornaLookAndFeel() const
{
    // The page's own look is tried first, then the main component's. The sizing helpers below
    // depend on the answer: without a VORNALookAndFeel the base unit is 10 and the spacing and
    // slot width are 0.
    if (dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel()) != nullptr)
        return true;

    if (auto* main = getMainComponent())
        return dynamic_cast<VORNALookAndFeel*> (&main->getLookAndFeel()) != nullptr;

    return false;
}

int ConnectScreen::getBaseUnit() const
{
    return isVornaLookAndFeel() ? getThemeUnitSize() : 10;
}

int ConnectScreen::getSpacing() const
{
    return isVornaLookAndFeel() ? getThemeSpacing() : 0;
}

int ConnectScreen::getBottomSlotWidth() const
{
    // Four slots and the three gaps between them fill the list width. With listWidth 400 and
    // spacing 4 a slot is (400 - 12) / 4 = 97 wide; the slots start at 0, 101, 202 and 303, and
    // the last ends at 400.
    return isVornaLookAndFeel() ? (listWidth - 3 * getSpacing()) / 4 : 0;
}

void ConnectScreen::resized()
{
    if (auto* tree = getStatusXml())
        userSettings->setStatusXml (tree);

    const int W = getWidth(), H = getHeight();
    const int base = getBaseUnit(), spacing = getSpacing();
    const int half = juce::roundToInt (W / 2.0);

    const int scrollBar = isVornaLookAndFeel() ? juce::jmax (10, 2 * spacing)
                                               : getLookAndFeel().getDefaultScrollbarWidth();
    listViewport.setScrollBarThickness (scrollBar);

    rowHeight = (int) (base * 1.5);
    groupGap = spacing;
    // The scroll bar and one gap come off the left half, so rows never run under the bar. For W =
    // 1000 and spacing 5 the bar is 10 wide, the list 500 - 10 - 5 = 485, and the right pane
    // starts at 505.
    listWidth = half - scrollBar - spacing;

    // The height leaves one gap above the bottom buttons: with base 20 and spacing 5 the view
    // starts at 30 and ends at H - 25, while the buttons start at H - 20.
    listViewport.setBounds (0, base + 2 * spacing, half, H - 2 * base - 3 * spacing);
    layoutRows();
    placeBottomRow (H, base, spacing);

    rightPaneX = half + spacing;
    userSettings->setBounds (rightPaneX, 0, W - rightPaneX, H);
    sensorStatus->setBounds (rightPaneX, 0, W - rightPaneX, H);

    const int F = getThemeFontHeight (3);
    uidButton->setBounds (W - F, H - 2 * F, F, F);
    updateAppButton->setBounds (rightPaneX, H - base, 2 * base, base);

    const int R = getBottomSlotWidth();
    // The top controls are placed from right to left, each measured from the one before, so the
    // sort menu ends exactly at the list's right edge.
    sortMenu.setBounds (listWidth - R, spacing, R, base);
    filterLabel.setBounds (listWidth - 2 * R - spacing, spacing, R, base);
    refreshButton->setBounds (filterLabel.getX() - spacing - base, spacing, base, base);
}

void ConnectScreen::layoutRows()
{
    // Starting one full step above the top puts the first group's row at 0. With rowHeight 30 and
    // groupGap 4, a group of two gives y = 0 and 10, and the next group starts at 10 + 34 = 44.
    int y = -(rowHeight + groupGap);
    int selectedHeaderY = -1, headerY = 0;

    for (auto* row : rows)
    {
        // A row without the property counts as the start of a group.
        if (row->getProperties().getWithDefault (T::groupStartProperty, true))
        {
            y += rowHeight + groupGap;
            headerY = y;
        }
        else
        {
            // Later rows of a group advance by only a third of a row and go to the back, so the
            // rows before them lie on top and the group looks like a stack.
            y += rowHeight / 3;
            row->toBack();
        }

        // Only the first selected row counts, and what is kept is the top of its group, so that
        // the scroll below shows the whole group.
        if (row->getToggleState() && selectedHeaderY < 0)
            selectedHeaderY = headerY;
    }

    // The content is at least as high as the view. With no rows y + rowHeight comes to -groupGap,
    // and the viewport's height wins.
    const int height = juce::jmax (listViewport.getHeight(), y + rowHeight);
    if (listContent.getWidth() != listWidth || listContent.getHeight() != height)
        listContent.setSize (listWidth, height);

    // Runs after the content has its new size, because the viewport limits the position to the
    // content. One row stays visible above the selected group: a header at 100 with rowHeight 30
    // scrolls to 70. Without a selection the list goes to the top.
    if (scrollToSelection)
    {
        listViewport.setViewPosition (0, selectedHeaderY < 0 ? 0 : juce::jmax (0, selectedHeaderY - rowHeight));
        scrollToSelection = false;
    }
}

void ConnectScreen::placeBottomRow (int H, int base, int spacing)
{
    const int R = getBottomSlotWidth();
    const int y = H - base;
    auto slot = [&] (int k) { return juce::Rectangle<int> (k * (R + spacing), y, R, base); };

    // These two buttons share slot 0, so showing both would put one on top of the other.
    ipConnectButton.setBounds (slot (0));
    stopExtCtrlButton.setBounds (slot (0));
    onlineHelpButton.setBounds (slot (1));
    aboutButton.setBounds (slot (2));
    identifyButton.setBounds (slot (3));
}

//==============================================================================
bool ConnectScreen::isLocked() const
{
    return const_cast<ConnectScreen*> (this)->isLockedByConsoleSync();
}

juce::String ConnectScreen::getTitleText() const
{
    if (isLocked())
        return T::lockedTitle;

    auto* connection = sender.get();
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;

    // A missing connection and an empty list of known users give the same searching title.
    if (connection == nullptr || connection->getNumKnownUsers ({}, mode) < 1)
        return T::searchingTitle;

    juce::String title (T::devicesTitle);
    // The lock suffix is left out from technician mode 30 upwards.
    if (connection->isLockToMix() && mode < 30)
        title << T::lockedSuffix;

    return title;
}

juce::String ConnectScreen::getVersionLine() const
{
    // The identification is for Admin mode and above.
    auto* connection = sender.get();
    if (connection == nullptr || connection->getTechnicianMode() < 40)
        return {};

    juce::String line;
    if (hasUpdateInfoFromWeb())
        line << T::internetPrefix;

    return line + connection->getVersionText();
}

juce::String ConnectScreen::getAddressLine() const
{
    const int port = getReceivePort();
    auto line = describeOwnIpAddresses (port, false);
    if (port > 0)
        line << " + :" << port;

    return line;
}

void ConnectScreen::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());
    g.setColour (getTextColour());
    g.setFont (getDefaultThemeFont());
    g.drawText (getTitleText(), 0, 0, listWidth, rowHeight, juce::Justification::centredLeft, true);

    const int W = getWidth(), H = getHeight();
    const int F = getThemeFontHeight (3);
    // Very narrow pages get only the title. With F = 16 a width of 29 gives 20 - 16 - 4 = 0 and
    // stops here, while 30 gives 1 and goes on.
    if (juce::roundToInt (W * 0.7) - F - 4 <= 0)
        return;

    g.setFont (getThemeFont (3));
    const int x = juce::roundToInt (W * 0.3);
    const int width = juce::roundToInt ((double) W) - x;
    auto* connection = sender.get();
    const bool admin = connection != nullptr && connection->getTechnicianMode() >= 40;

    g.setColour (UpdateCheck::isNewerAppAvailable() ? getWarningColour() : getTextColour());
    // From mode 40 the line ends F pixels early, which keeps it clear of the uidButton that
    // resized() puts at the right end of this line.
    g.drawText (getVersionLine(), x, H - 2 * F, width - (admin ? F : 0), F, juce::Justification::centredRight, true);

    const auto addresses = getAddressLine();
    g.setColour (addresses.contains ("!") ? getWarningColour() : getTextColour());
    g.drawText (addresses, x, H - F, width, F, juce::Justification::centredRight, true);
}

//==============================================================================
void ConnectScreen::visibilityChanged()
{
    // isShowing() also needs every parent to be visible. Each appearance drops the old rows,
    // searches at once and returns to the one-second cadence.
    if (isShowing())
    {
        clearRows();
        searchForDevices (false);
        startTimer (searchTimer, 1000);
    }

    auto* connection = sender.get();
    setOpaque (connection != nullptr && connection->isConnected());
}

void ConnectScreen::handleCommandMessage (int commandId)
{
    switch (commandId)
    {
        case layoutCommand:        resized(); break;
        case refreshCommand:       updateFromState (false); break;
        case forcedRefreshCommand: updateFromState (true); break;
        default: break;
    }
}

void ConnectScreen::connectionChanged (int reasonCode, bool)
{
    // Only posts, since this may run on one of the connection's threads; handleCommandMessage()
    // then does the forced update on the message thread.
    if (reasonCode == ConnectionChangeKind::SERVERCHANGED || reasonCode == ConnectionChangeKind::USERCHANGED)
        postCommandMessage (forcedRefreshCommand);
}

void ConnectScreen::timerCallback (int timerId)
{
    auto* connection = sender.get();

    if (timerId == searchTimer)
    {
        if (connection == nullptr || (! isShowing() && connection->getTechnicianMode() < 40))
            return;

        searchForDevices (false);

        const int S = connection->getNumSelectableUsers ({}, 1000, false);
        const int K = connection->getNumKnownUsers ({}, 1000);
        const int interval = getTimerInterval (searchTimer);

        // Each branch compares the interval first, so a timer that already has the wanted interval
        // is not restarted. With one known and one selectable user the first tick goes from 1000
        // to 30000, and later ticks match no branch.
        if (S >= 1 && interval != 30000)
            startTimer (searchTimer, 30000);
        else if (K < 1 && ! connection->hasConnectionTarget() && interval != 2000)
            startTimer (searchTimer, 2000);
        else if ((K < 1 || S < 1) && interval != 10000)
            startTimer (searchTimer, 10000);
        else if (interval != 30000)
            startTimer (searchTimer, 30000);
    }
    else if (timerId == layoutTimer)
    {
        // MultiTimer timers repeat until stopped, so this one ends itself to run once. The flag is
        // set before resized() because layoutRows() reads and clears it there.
        stopTimer (layoutTimer);
        scrollToSelection = true;
        resized();
    }
    else if (timerId == refreshSearchTimer)
    {
        // Second half of refreshDeviceList(): the secondary devices are rebuilt before the forced
        // search goes out.
        stopTimer (refreshSearchTimer);
        if (connection != nullptr)
            connection->rebuildSecondaryDevices();
        searchForDevices (true);
    }
}

void ConnectScreen::searchForDevices (bool force)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    // The flag is cleared only after a search has really used it; a call without a connection
    // returns earlier and keeps the request for later.
    connection->searchForServers (force, {}, searchGloballyNext);
    searchGloballyNext = false;
    // With a notification this would count as a click on the refresh button and start a refresh
    // from inside the search.
    refreshButton->setToggleState (true, juce::dontSendNotification);

    // The lists are cleared and requested anew only while the page shows and has at most one
    // selectable user; with two or more they stay as they are.
    if (connection->getNumSelectableUsers ({}, 1000, false) <= 1 && isShowing())
    {
        updateOwnIpAddresses();
        connection->clearTrackerLists();
        connection->requestUserList (false);
        connection->clearSecondaryDevices();
    }
}

void ConnectScreen::refreshDeviceList()
{
    if (auto* main = getMainComponent())
        main->requestRemoteRestart (true);

    updateOwnIpAddresses();
    clearRows();

    if (auto* connection = sender.get())
    {
        connection->cleanUpKnownUsers (true, true);
        connection->clearTrackerLists();
    }

    // The search waits 200 ms after the clean-up and then runs from timerCallback(). A second
    // refresh within that time restarts the wait, so only one search follows.
    startTimer (refreshSearchTimer, 200);
}

void ConnectScreen::clearRows()
{
    // The OwnedArray deletes its rows, so pointers obtained from getRow() or findRow() are invalid
    // afterwards.
    rows.clear();
}

InfoImageButton* ConnectScreen::findRow (const juce::String& name) const
{
    // The match is exact and case-sensitive; if several rows share a name, the first one is
    // returned.
    for (auto* row : rows)
        if (row->getButtonText() == name)
            return row;

    return nullptr;
}

bool ConnectScreen::connectTo (const juce::IPAddress& address, int port)
{
    if (auto* connection = sender.get())
        connection->connectToDevice (address, port, selectedOutput, getConnectPassword());

    return true;
}

juce::String ConnectScreen::getConnectPassword() const
{
    auto* connection = sender.get();
    return connection != nullptr ? connection->getPassword() : juce::String();
}

juce::String ConnectScreen::getFilterPattern() const
{
    // An open editor holds text that the label has not taken over yet, so its content wins and the
    // filter follows the typing. "mix" becomes "*mix*"; an empty field gives an empty pattern, not
    // "**".
    auto text = filterLabel.getText();
    if (auto* editor = filterLabel.getCurrentTextEditor())
        text = editor->getText();

    return text.isEmpty() ? juce::String() : "*" + text + "*";
}

bool ConnectScreen::canShowDemoEntry() const
{
    return const_cast<ConnectScreen*> (this)->isDemoModeAvailable() && getEnginePort() == 9110
        && getReceivePort() == MainVORNAappComponent::firstReceivePort;
}

bool ConnectScreen::canShowOfflineEditorEntry() const
{
    auto* connection = sender.get();
    // A running offline editor keeps its entry whatever the ports and the technician mode are.
    if (connection != nullptr && connection->isOfflineEditor())
        return true;

    return getReceivePort() == MainVORNAappComponent::firstReceivePort && getEnginePort() == 9110
        && connection != nullptr && connection->getTechnicianMode() >= 40;
}
