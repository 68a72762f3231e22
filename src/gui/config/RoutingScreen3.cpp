/*
 * Turns the router part of the unit's status tree into clock buttons and the level-zero routing
 * matrix, and sends the user's clock choice back to the unit. updateFromState() is the main path:
 * it compares the device configuration's checksum and a hash of the router element with the last
 * ones seen, and rebuilds buttons, rows and columns on a change or when forced. A click runs
 * through handleButtonClick() to clockButtonClicked(), which recovers the source name from the
 * button's text. Routing clicks are bracketed by beginRoutingBatch() and the batch timer, and the
 * matrices are not refreshed while that timer runs.
 */
#include "RoutingScreen3.h"

#include "devices/VORNAdeviceConfig.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "messaging/CodeTexts.h"
#include "messaging/ControlMessages.h"
#include "messaging/HardwareMessages.h"
#include "messaging/OscAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    // Stands between the source name and its status in a button's text. clockButtonClicked() cuts
    // the name off at the same string, so building and parsing must keep sharing this constant.
    constexpr const char* routingSeparator = " | ";
    constexpr const char* routingDanteHint = "Make sure to enable for the Dante module of this processor:\nDante Controller > Clock "
                                      "Status > enable sync to external.\n And enable Preferred Leader.";
    // Compared with getUnitVersionNumber(), where 4.5.0 reads 40500. From this version on a clock
    // source is chosen by name, below it by number.
    constexpr int routingStringClockVersion = 40500;
    // The technician mode in which a clock button is enabled even when its source has no signal.
    constexpr int routingMaintenanceMode = 45;
    // The technician mode in which paint() leaves out the clock text.
    constexpr int routingKioskMode = 15;

    // The look can be exchanged at run time, so resized() and paint() ask on each call instead of
    // storing the answer.
    bool isRoutingLookAndFeel (juce::Component& c) { return dynamic_cast<VORNALookAndFeel*> (&c.getLookAndFeel()) != nullptr; }
}

RoutingScreen3::RoutingScreen3 (OscMsgSenderAdvanced* connection) : OscGUIElement (nullptr, nullptr, connection)
{
    viewport.setScrollBarPosition (true, true);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    // False leaves the ownership of content here: it is a member, so the viewport must not delete
    // it.
    viewport.setViewedComponent (&content, false);
    addAndMakeVisible (viewport);

    addAndMakeVisible (wizardButton);
    wizardButton.addListener (this);
    // Comes last because the size change calls resized(), which places the viewport and the wizard
    // button.
    setSize (600, 400);
}

RoutingScreen3::~RoutingScreen3()
{
    // The timer stops first so that no callback meets a half-destroyed screen. Buttons and
    // matrices go while their parents still exist, and the viewport lets go of content before that
    // member is destroyed, which happens ahead of the viewport itself.
    juce::MultiTimer::stopTimer (batchTimer);
    clockButtons.clear();
    grids.clear();
    viewport.setViewedComponent (nullptr, false);
}

juce::String RoutingScreen3::getTitleText() const
{
    auto* connection = getSender();
    return juce::String ("I/O INTERFACES: ") + (connection != nullptr ? connection->getUserName() : juce::String())
         + routingSeparator + "Click to Zoom" + routingSeparator + "ALT-Click to Route.";
}

//==============================================================================
RoutingGrid2* RoutingScreen3::addGrid (int level)
{
    // The matrix gets the status tree before setGrid() shows it and lays it out.
    auto* grid = new RoutingGrid2 (getUser(), getChannelSettings(), getSender());
    grid->setStatusXml (getStatusXml());
    return setGrid (grid, level);
}

RoutingGrid2* RoutingScreen3::setGrid (RoutingGrid2* grid, int level)
{
    // A level can be at most one past the deepest matrix, so the list never gets a gap. With two
    // matrices, level 9 becomes 2 and the new one is appended; level 1 replaces the second.
    level = juce::jlimit (0, grids.size(), level);

    while (grids.size() < level + 1)
        grids.add (nullptr);

    // Deeper matrices were opened from the one being replaced, so they go with it. With four in
    // the list and level 1, the last two are deleted here and the old second one by set() below.
    while (grids.size() > level + 1)
        grids.removeLast (1, true);

    grids.set (level, grid, true);
    content.addAndMakeVisible (grid);
    resized();
    return grid;
}

void RoutingScreen3::removeGrid (RoutingGrid2* grid)
{
    // Later matrices move down one level. If the list ends up empty, the next changed pass of
    // updateFromState() makes a new level 0.
    content.removeChildComponent (grid);
    grids.removeObject (grid, false);
    resized();
}

//==============================================================================
bool RoutingScreen3::canSendToUnit() const
{
    return getSender() != nullptr && ! getUnitIPAddress().isNull() && getUnitPort() > 0 && getUnitPort() < 12000;
}

void RoutingScreen3::beginRoutingBatch()
{
    // Each call sends the start message again and moves the deadline, so a series of clicks stays
    // one batch. Clicks at 10000 and 11200 ms give a deadline of 13200, not 12000.
    sendToUnit (makeAddressBoolMessage (OscAddresses::hardwareRouteEnableBatchMode.getText(), true));
    batchDeadline = VornaTime::getMillisecondCounter() + (juce::uint32) batchMs;
    juce::MultiTimer::startTimer (batchTimer, batchMs);
}

void RoutingScreen3::timerCallback (int timerId)
{
    if (timerId != batchTimer)
        return;

    // The deadline counts on the program's clock, which tests may move.
    const int left = VornaTime::millisecondsUntil (batchDeadline, VornaTime::getMillisecondCounter());
    // The timer can fire before the deadline on the program's clock. With a deadline of 12000 and
    // the clock at 11500, it is set again for the remaining 500 ms and the batch stays open.
    if (left > 0)
    {
        juce::MultiTimer::startTimer (batchTimer, left);
        return;
    }

    juce::MultiTimer::stopTimer (batchTimer);
    sendToUnit (makeAddressBoolMessage (OscAddresses::hardwareRouteEnableBatchMode.getText(), false));
}

//==============================================================================
void RoutingScreen3::updateClockButton (int index, const juce::XmlElement& entry)
{
    // The caller counts the index up by one per clock source, so it is at most one past the last
    // button and a single new button is enough. The shared radio group keeps one source selected
    // at a time.
    if (index >= clockButtons.size())
    {
        auto* button = clockButtons.add (new TextButtonAdjustableFont());
        button->setRadioGroupId (50);
        button->addListener (this);
        button->setClickingTogglesState (true);
        button->setBufferedToImage (false);
        addAndMakeVisible (button);
        resized();
    }

    auto* button = clockButtons[index];
    const bool locked = entry.getIntAttribute ("Locked") > 0;
    const bool signal = entry.getIntAttribute ("Signal") > 0;
    const bool muted = entry.getIntAttribute ("Muted") > 0;
    const bool detailed = isDetailedInfoMode();
    const auto name = entry.getStringAttribute ("Name");

    juce::String status;
    juce::Colour colour;
    bool choosable = false;

    // On type 3000 a name starting with XJQ stands for an interface port whose number is its last
    // character, so "XJQ2" gives port 2. Its state comes from the card and its two lock readings
    // as well as from the entry.
    if (isConnectedDeviceType (3000) && name.startsWith ("XJQ"))
    {
        const int port = juce::String::charToString (name.getLastCharacter()).getIntValue();

        if (! signal)
        {
            colour = getErrorColour();
            status << routingSeparator << "NONE";
        }
        else
        {
            const auto cardType = getInterfaceCardType (port);
            status << routingSeparator << cardType;
            // A port without a signal, or with one of these two card types, cannot be chosen as a
            // clock source outside the maintenance mode.
            choosable = ! cardType.equalsIgnoreCase ("vorna") && ! cardType.equalsIgnoreCase ("dac");

            // The reading has three outcomes here: 1 is locked, 0 is not locked, and -1 is
            // neither. A -1 counts as a warning only when the interface has channels.
            const int p1 = getClockLockedOnPort (port, 1);
            const int p2 = getClockLockedOnPort (port, 2);
            if (p1 == 0)
                status << "\nPort 1 No Lock";
            else if (p1 == 1 && detailed)
                status << "\nLOCKED";
            else if (p1 == -1 && locked)
                status << "\n";
            if (p2 == 1)
                status << ". Port 2 locked";

            // For example, with p1 at 1, Locked set and Muted clear, the button gets the locked
            // colour. If only Muted changes, it gets the warning colour and the extra line below.
            const bool warn = p1 == 0 || ! locked || muted || (getInterfaceChannelCount (name) > 0 && p1 == -1);
            colour = warn ? getWarningColour() : getLockedColour();

            if (! locked || muted)
            {
                colour = getWarningColour();
                status << "\n No internal lock.";
            }
        }
    }
    else if (locked)
    {
        colour = getLockedColour();
        status = detailed ? "\nLOCKED" : "";
        choosable = true;
    }
    else if (signal)
    {
        colour = getWarningColour();
        status = "\nNo Lock";
        choosable = true;
    }
    else
    {
        colour = getErrorColour();
        status = "\nNo Signal";
    }

    // Applies to each kind of source. A muted source without a signal keeps the error colour, as
    // the missing signal is the graver state.
    if (muted)
    {
        status << routingSeparator << "MUTED";
        if (signal)
            colour = getWarningColour();
    }

    button->setColour (juce::TextButton::textColourOffId, colour);
    button->setColour (juce::TextButton::buttonOnColourId, colour);
    button->setColour (juce::TextButton::textColourOnId, getBackgroundColour());
    button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);

    auto* connection = getSender();
    button->setEnabled (choosable || (connection != nullptr && connection->getTechnicianMode() == routingMaintenanceMode));
    // Compares with clockMaster, which updateFromState() must therefore bring up to date before it
    // walks through the entries. No notification is sent, or showing the state would count as a
    // click and send a clock command.
    button->setToggleState (name == clockMaster, juce::dontSendNotification);

    // Without a name the entry's ID supplies one. The line break after it is also where
    // clockButtonClicked() ends the name.
    if (entry.hasAttribute ("Name"))
        button->setButtonText (name + status);
    else
        button->setButtonText (getClockSourceName (entry.getIntAttribute ("ID"), 1000) + "\r\n" + status);

    button->repaint();
}

void RoutingScreen3::updateFromState (bool force)
{
    bool changed = force;

    auto* connection = getSender();
    if (auto config = connection != nullptr ? connection->getDeviceConfig() : nullptr)
    {
        const int checksum = config->getRoutingChecksum();
        if (checksum != routingChecksum)
            changed = true;
        routingChecksum = checksum;

        const int inputs = config->getTotalNumberOfInputs();
        // A different number of inputs means a different channel layout, so the buttons and
        // matrices are thrown away and built anew further down. Pointers obtained from getGrid()
        // or getClockButton() do not survive this.
        if (inputs != totalInputs)
        {
            clockButtons.clear();
            grids.clear();
            totalInputs = inputs;
            changed = true;
        }
    }

    // The guard lives until the end of the function, because the element pointers taken below
    // point into the shared status tree. If the lock is not free in time, the pass is given up and
    // the buttons stay as they are.
    const ReadLockTryGuard read (getStatusLock(), statusLockTimeoutMs);
    if (! read.isEntered())
    {
        VornaLog::write (VornaLog::timeoutText ("INFO: ", "RoutingScreen3", __LINE__));
        return;
    }

    auto* root = getStatusXml();
    auto* statusChild = root != nullptr ? root->getChildByName ("Status") : nullptr;
    auto* router = statusChild != nullptr ? statusChild->getChildByAttribute ("Name", "Router") : nullptr;

    // Hashing the router's text makes the costly rebuild depend on a real change. It is skipped
    // when a change is already known.
    if (! changed && router != nullptr)
    {
        const int hash = router->toString().hashCode();
        if (hash != routerHash)
        {
            routerHash = hash;
            changed = true;
        }
    }

    if (changed)
    {
        // Selects the button whose component ID equals the reported clock setting. If there is a
        // router element, updateClockButton() sets the toggles again from clockMaster, so the
        // router has the last word.
        if (root != nullptr && root->hasAttribute ("SettingsChanged"))
            if (auto* settings = root->getChildByName ("Settings"))
                if (auto* clock = settings->getChildByAttribute ("name", "ClockSource"))
                {
                    const auto id = juce::String (clock->getIntAttribute ("val"));
                    for (auto* button : clockButtons)
                        button->setToggleState (button->getComponentID().equalsIgnoreCase (id), juce::dontSendNotification);
                }

        juce::Array<RoutingInterfaceEntry> sources, sinks;

        if (router != nullptr)
        {
            if (router->getStringAttribute ("Master") != clockMaster)
            {
                clockMaster = router->getStringAttribute ("Master");
                repaint();
            }

            auto config = connection != nullptr ? connection->getDeviceConfig() : nullptr;
            const int resolution = config != nullptr ? config->getMinimumRoutingResolution() : 1;
            // Keeps one entry per interface, in the order in which the router lists them; that
            // order becomes the order of rows and columns.
            const auto addOnce = [] (juce::Array<RoutingInterfaceEntry>& list, const RoutingInterfaceEntry& entry)
            {
                for (auto& known : list)
                    if (known.sameInterfaceAs (entry))
                        return;
                list.add (entry);
            };

            int index = 0;
            for (auto* child : router->getChildIterator())
            {
                if (! child->hasTagName ("Status"))
                    continue;

                // Only clock sources advance the index, so it ends as the number of buttons
                // needed.
                if (child->getBoolAttribute ("ClkSrc"))
                    updateClockButton (index++, *child);

                const auto name = child->getStringAttribute ("Name");
                // An interface can be a source, a sink or both, and is then added to both lists.
                if (child->getBoolAttribute ("SrcRtbl") || child->getBoolAttribute ("SnkRtbl"))
                {
                    const RoutingInterfaceEntry entry { name, getInterfaceChannelCount (name),
                                                        getInterfaceOutputChannelCount (name), resolution };
                    if (child->getBoolAttribute ("SrcRtbl"))
                        addOnce (sources, entry);
                    if (child->getBoolAttribute ("SnkRtbl"))
                        addOnce (sinks, entry);
                }
            }

            // Removes the buttons left over from a longer list. With five buttons and three
            // sources, the last two are deleted and resized() spreads the other three over the
            // width.
            if (clockButtons.size() > index)
            {
                clockButtons.removeRange (index, clockButtons.size() - index, true);
                resized();
            }
        }

        if (grids.isEmpty())
            addGrid (0);

        if (auto* levelZero = grids[0])
        {
            levelZero->setRows (sources);
            levelZero->setColumns (sinks);
        }
    }

    juce::String text ("CLOCK SOURCE: ");
    if (isDetailedInfoMode())
        text << getClockSource() << "@" << getClockValue() << " Hz. " << getClockStatusText();
    else
        text << getClockSource() << routingSeparator << getClockStatusText();

    if (text != clockText)
    {
        clockText = text;
        repaint();
    }

    // A routing batch leaves the matrices alone until it closes.
    if (changed && ! juce::MultiTimer::isTimerRunning (batchTimer))
        for (auto* grid : grids)
            if (grid != nullptr)
                grid->updateFromState (true);
}

//==============================================================================
void RoutingScreen3::sendClockSourceCommand (const oscpkt::Message& command)
{
    // After a sent command the refresh is held, so that an old status does not switch the button
    // back before the unit has answered. If nothing can be sent, a fresh status is requested
    // instead.
    if (canSendToUnit())
    {
        sendToUnit (command);
        holdRefreshForStatusUpdate (true);
    }
    else
    {
        sendStatusUpdateRequest();
    }
}

void RoutingScreen3::clockButtonClicked (juce::Button& button)
{
    // In a radio group the button being switched off may report a click too; only the one now on
    // is a choice.
    if (! button.getToggleState())
        return;

    setLastClockSelectionTime (VornaTime::currentTimeMillis());

    const auto text = button.getButtonText();
    // Recovers the bare name from the text made by updateClockButton(): "XJQ2 | Dante" followed by
    // a line "Port 1 No Lock" becomes "XJQ2". A part without the searched string is left whole.
    const auto name = text.upToFirstOccurrenceOf ("\n", false, true)
                          .upToFirstOccurrenceOf ("\r", false, true)
                          .upToFirstOccurrenceOf (routingSeparator, false, true);

    if (getUnitVersionNumber() >= routingStringClockVersion)
        sendClockSourceCommand (makeClockSourceMessage (name));
    else
        sendClockSourceCommand (makeAddressIntMessage (OscAddresses::hardwareClockSource.getText(),
                                                       button.getComponentID().getIntValue()));

    auto* connection = getSender();
    if (auto config = connection != nullptr ? connection->getDeviceConfig() : nullptr)
        config->describeRoutings ("INFO: ");

    bool choiceIsDante = name.equalsIgnoreCase ("Dante");
    bool hasDanteModule = isConnectedDeviceTypeIn ({ 1000, 400, 5000 });

    // On type 3000 the card in the port decides, not the name: "XJQ2" is reduced to 2 and that
    // card is looked up. Then ports 1 to 3 are searched for a Dante card.
    if (isConnectedDeviceType (3000))
    {
        choiceIsDante = getInterfaceCardType (name.replace ("XJQ", "").getIntValue()).containsIgnoreCase ("dante");
        for (int port = 1; port <= 3; ++port)
            hasDanteModule = hasDanteModule || getInterfaceCardType (port).containsIgnoreCase ("dante");
    }

    // The hint concerns a unit with a Dante module that is to follow another clock, so choosing
    // Dante itself does not show it.
    if (! choiceIsDante && hasDanteModule)
        if (auto* window = getMainComponent())
            window->showConfirmation (routingDanteHint, false, true);
}

void RoutingScreen3::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);

    if (button == &wizardButton)
    {
        if (auto* window = getMainComponent())
            window->showAudioRoutingWizard();
        return;
    }

    // The cast only serves the pointer comparison in contains(); the button is not used as that
    // type unless it is in the list.
    if (clockButtons.contains (static_cast<TextButtonAdjustableFont*> (button)))
        clockButtonClicked (*button);
}

//==============================================================================
bool RoutingScreen3::isWizardShown() const
{
    auto* connection = getSender();
    const bool demo = connection != nullptr && connection->isDemoMode();
    return isConnectedDeviceType (demo ? 1000 : 5000);
}

void RoutingScreen3::layoutGrids()
{
    const int w = getWidth();
    const int v = viewport.getHeight();
    const int w50 = juce::roundToInt (0.5 * w), w99 = juce::roundToInt (0.99 * w), v95 = juce::roundToInt (0.95 * v);
    // Matrices are square and at most half the width. At width 1000 and viewport height 600 the
    // side is min(500, 570) = 500, so three of them need 1500 pixels.
    const int side = juce::jmin (w50, v95);

    content.setBounds (0, 0, juce::jmax (w99, grids.size() * side), v95);
    for (int i = 0; i < grids.size(); ++i)
        if (auto* grid = grids[i])
            grid->setBounds (i * side, 0, side, side);

    // Scrolls to the right end so that the deepest matrices show. In the example above, 1500 -
    // 1000 = 500 puts the second and third in view.
    viewport.setViewPosition (content.getWidth() - w, 0);
}

void RoutingScreen3::resized()
{
    const int w = getWidth(), h = getHeight();
    const int unit = getThemeUnitSize();
    const int spacing = getThemeSpacing();
    const int n = clockButtons.size();

    if (n > 0)
    {
        // Integer division keeps the row inside the width: 600 pixels, spacing 4 and five buttons
        // give 584 / 5 = 116, and the last button ends at 596.
        const int bw = (w - spacing * (n - 1)) / n;
        for (int i = 0; i < n; ++i)
        {
            clockButtons[i]->setBounds (i * (bw + spacing), h - unit, bw, unit);
            clockButtons[i]->fontStyle = 3;
        }
        wizardButton.setBounds (0, 0, unit, unit);
        wizardButton.setVisible (isWizardShown());
    }
    else
    {
        wizardButton.setVisible (false);
    }

    // One unit is kept free above for the title and two below for the clock text and the buttons.
    // The height is held at zero or more for very small windows.
    viewport.setBounds (0, unit, w, juce::jmax (0, h - 3 * unit));
    if (isRoutingLookAndFeel (*this))
        viewport.setScrollBarThickness (2 * spacing < 9 ? 10 : 2 * spacing);

    // Must follow the viewport's new bounds, since the side of the matrices is taken from its
    // height.
    layoutGrids();
}

void RoutingScreen3::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());
    g.setFont (getDefaultThemeFont());
    g.setColour (getTextColour());

    const int w = getWidth();
    const int unit = getThemeUnitSize();
    const int a = isRoutingLookAndFeel (*this) ? juce::roundToInt (unit / 3.0 * 2.25) : 18;

    auto* connection = getSender();
    // The text sits directly above the buttons, so its position depends on the first one and it is
    // left out when there is none.
    if (! clockButtons.isEmpty() && (connection == nullptr || connection->getTechnicianMode() != routingKioskMode))
        g.drawText (clockText, 0, clockButtons[0]->getY() - a, w, a, juce::Justification::topLeft, false);

    const int x0 = isWizardShown() ? unit : 0;
    g.drawText (getTitleText(), x0, 0, w, a, juce::Justification::topLeft, false);
}
