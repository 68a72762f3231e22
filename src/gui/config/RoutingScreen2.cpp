/*
 * Shows two routing grids side by side above a row of clock source buttons, and sends the clock
 * source the user picks. The work is driven by refresh: under the status read lock it compares the
 * device model and MADI settings with the buttons present, rebuilds the row when they no longer
 * match, then updates the interface grid and the buttons from the status document. The page and
 * both grids share that document, which setStatusXml hands on. A button's component ID is its
 * clock source number and links the settings, the router status and the outgoing command.
 */
#include "RoutingScreen2.h"

#include "gui/status/StatusScreen.h"
#include "gui/toolkit/ColourTheme.h"
#include "messaging/ControlMessages.h"
#include "messaging/OscAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

#include <vector>

namespace
{
    juce::StringArray numberedNames (const char* prefix)
    {
        juce::StringArray names;
        for (int i = 1; i <= 8; ++i)
            names.add (prefix + juce::String (i));
        return names;
    }

    // The id must match the ClockSource value in the settings and the ID of the router's status
    // entry, and it is the number sent when the button is picked.
    struct ClockButtonSpec
    {
        const char* text;
        int id;
    };

    constexpr const char* psuWarningText = " Symbol errors might occur, check PSU voltage!";
    constexpr int olderScreenKioskMode = 15;
}

RoutingScreen2::RoutingScreen2 (OscMsgSenderAdvanced* connection)
    : RoutingScreen3 (connection),
      channelGrid (numberedNames ("Input "), numberedNames ("Output "), 1, getUser(), getChannelSettings(), connection),
      interfaceGrid ({ "3D Mix", "Optical", "Dante", "MADI", "MADI2" },
                     { "3Zizo", "Optical", "Dante", "MADI", "Analog", "CUE in 7-8" }, 0, getUser(), getChannelSettings(),
                     connection)
{
    // The channel grid starts hidden, while the interface grid is visible from the start and holds
    // a pointer to it as its detail grid.
    addChildComponent (channelGrid);
    addAndMakeVisible (interfaceGrid);
    interfaceGrid.setDetailGrid (&channelGrid);
    // The inherited viewport gets an empty area, as the two grids take its place here.
    getViewport().setBounds ({});
    rebuildClockButtons();
    setSize (600, 400);
    // JUCE calls resized from setSize only when the size changes, so this call makes sure the
    // layout is computed in any case.
    resized();
}

RoutingScreen2::~RoutingScreen2()
{
    clockButtons.clear();
}

void RoutingScreen2::setStatusXml (juce::XmlElement* xml)
{
    RoutingScreen3::setStatusXml (xml);
    channelGrid.setStatusXml (xml);
    interfaceGrid.setStatusXml (xml);
    statusXml = xml;
}

//==============================================================================
void RoutingScreen2::rebuildAndLayoutClockButtons()
{
    // New buttons have no bounds, so the layout has to follow the rebuild.
    rebuildClockButtons();
    layoutClockButtons();
}

void RoutingScreen2::rebuildClockButtons()
{
    // The old buttons go before the lock is tried. After a timeout the row is therefore empty, and
    // the next refresh that gets the lock finds the wrong count and rebuilds it.
    clockButtons.clear();

    // When refresh is the caller it already holds a read guard on this lock, so the two guards
    // nest.
    const ReadLockTryGuard read (getStatusLock(), statusLockTimeoutMs);
    if (! read.isEntered())
    {
        VornaLog::write (VornaLog::timeoutText ("INFO: ", "RoutingScreen2", __LINE__));
        return;
    }

    if (statusXml == nullptr || statusXml->getChildByName ("Settings") == nullptr)
        return;

    // The clock sources by their index; Optical 4 and word clock on the 1000 model only.
    const bool fullModel = getConnectedDeviceType() == 1000;
    std::vector<ClockButtonSpec> specs { { "Optical 1", 1 }, { "Optical 2", 2 }, { "Optical 3", 3 } };
    if (fullModel)
        specs.push_back ({ "Optical 4", 4 });
    specs.push_back ({ "Dante", 6 });
    // The buttons stand in the order they are added here, not in the order of their ids: word
    // clock is 5 but follows Dante, which is 6.
    if (fullModel)
        specs.push_back ({ "Word Cl.", 5 });
    if (isMadiEnabled())
        specs.push_back ({ "MADI", 7 });
    if (isMadiBidirectional())
        specs.push_back ({ "MADI2", 8 });

    for (auto& spec : specs)
    {
        auto* button = clockButtons.add (new TextButtonAdjustableFont());
        // One radio group keeps a single source selected at a time.
        button->setRadioGroupId (50);
        button->addListener (this);
        button->setClickingTogglesState (true);
        button->setBufferedToImage (false);
        button->setButtonText (spec.text);
        button->setComponentID (juce::String (spec.id));
        addAndMakeVisible (button);
    }
}

void RoutingScreen2::layoutClockButtons()
{
    const int n = clockButtons.size();
    if (n == 0)
        return;

    const float w = (float) getWidth();
    const int q = getWidth() / n;
    for (int j = 0; j < n; ++j)
    {
        // The gap grows with the number of buttons: at a width of 600 with six buttons, q is 100,
        // the buttons start about 100 pixels apart and each is 92 wide.
        clockButtons[j]->setBounds ((int) (((float) q + 0.0001f * w) * (float) j), (int) buttonY,
                                    (int) ((float) q - 0.002f * w * (float) n), (int) (0.8f * buttonRowHeight));
        clockButtons[j]->fontStyle = 3;
    }
}

void RoutingScreen2::updateClockButtons (bool force)
{
    if (! force || statusXml == nullptr)
        return;

    // The selection is taken over only when the document is marked with SettingsChanged; otherwise
    // the buttons keep the state they have.
    if (statusXml->hasAttribute ("SettingsChanged"))
        if (auto* settings = statusXml->getChildByName ("Settings"))
            if (auto* clock = settings->getChildByAttribute ("name", "ClockSource"))
            {
                const auto id = juce::String (clock->getIntAttribute ("val"));
                for (auto* button : clockButtons)
                    button->setToggleState (button->getComponentID().equalsIgnoreCase (id), juce::dontSendNotification);
            }

    auto* status = statusXml->getChildByName ("Status");
    auto* router = status != nullptr ? status->getChildByAttribute ("Name", "Router") : nullptr;
    if (router == nullptr)
        return;

    // A positive number is shown in kHz, so 44100 becomes "(44.1kHz)"; any other text stays as it
    // came.
    auto rate = router->getStringAttribute ("ClockValue");
    if (rate.getDoubleValue() > 0.0)
        rate = "(" + juce::String (rate.getDoubleValue() / 1000.0) + "kHz)";
    if (router->getIntAttribute ("GlobalMute") > 0)
        rate << " MUTED";

    for (auto* button : clockButtons)
    {
        // A button whose source has no entry in the router status keeps its last look.
        auto* entry = router->getChildByAttribute ("ID", button->getComponentID());
        if (entry == nullptr)
            continue;

        const bool locked = entry->getIntAttribute ("Locked") > 0;
        const bool signal = entry->getIntAttribute ("Signal") > 0;
        juce::Colour colour;
        juce::String text;

        if (button->getComponentID().getIntValue() == 0)
        {
            colour = getTextColour();
            text = "\n ";
        }
        else if (locked)
        {
            colour = lockedColour;
            text = "\nLOCKED";
        }
        else if (signal)
        {
            colour = getWarningColour();
            text = "\nNo Lock";
        }
        else
        {
            colour = getErrorColour();
            text = "\nNo Signal";
        }

        if (entry->getIntAttribute ("Muted") > 0)
            text << " / MUTED";

        // A selected button shows the state as its background, the others as their text colour.
        button->setColour (juce::TextButton::textColourOffId, colour);
        button->setColour (juce::TextButton::buttonOnColourId, colour);
        button->setColour (juce::TextButton::textColourOnId, getBackgroundColour());
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        // The state line of the last pass is cut off first, so "Dante" with "LOCKED" below it
        // turns into "Dante" with "No Signal" and the text does not grow.
        button->setButtonText (button->getButtonText().upToFirstOccurrenceOf ("\n", false, false) + text);
        button->repaint();
    }

    // The page is repainted only when the clock text differs from the one last shown, since
    // refresh comes here each time it has settings.
    if (rate != lastClockValueText)
    {
        clockValueText = lastClockValueText = rate;
        repaint();
    }
}

void RoutingScreen2::refresh (bool force)
{
    const ReadLockTryGuard read (getStatusLock(), statusLockTimeoutMs);
    if (! read.isEntered())
    {
        VornaLog::write (VornaLog::timeoutText ("INFO: ", "RoutingScreen2", __LINE__));
        return;
    }

    if (statusXml != nullptr && statusXml->getChildByName ("Settings") != nullptr)
    {
        bool changed = false;
        const int type = getConnectedDeviceType();
        if (type != lastDeviceType)
        {
            lastDeviceType = type;
            changed = true;
        }

        madiEnabled = isMadiEnabled();
        const bool bidirectional = isMadiBidirectional();

        // The buttons no longer fit the MADI settings or the model: named sources only.
        const int expected = (type == 1000 ? 6 : 4) + (madiEnabled ? 1 : 0) + (bidirectional ? 1 : 0);
        // The expected count repeats the choices of rebuildClockButtons: four sources, six on the
        // 1000 model, and one for each MADI setting. A source added there must be counted here
        // too, or the row would be rebuilt on every refresh.
        if (changed || clockButtons.size() != expected)
        {
            interfaceGrid.setVisible (true);
            rebuildAndLayoutClockButtons();
            updateClockButtons (true);
        }

        interfaceGrid.updateFromState (force);
        updateClockButtons (true);
    }
    else
    {
        // Without settings both grids are hidden. Resetting the type to 0 makes a nonzero model
        // count as changed when settings return, which shows the interface grid again and rebuilds
        // the buttons.
        interfaceGrid.setVisible (false);
        channelGrid.setVisible (false);
        lastDeviceType = 0;
    }
}

//==============================================================================
void RoutingScreen2::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    width = w;
    height = h;
    titleWidth = 0.4f * w;
    titleHeight = 0.06f * h;
    buttonRowHeight = 0.1f * h;
    margin = 0.0f;
    const float gridY = titleHeight + margin + 0.02f * h;
    gridHeight = h - gridY - margin - buttonRowHeight;
    buttonY = h - buttonRowHeight;
    channelGridX = w / 2.0f;

    constexpr float widestRatio = 1.4301676f;
    // Beyond the widest ratio the grids stop growing with the width; the test of h avoids a
    // division by zero. At 600 by 400, wide is about 572 and each grid 283 wide and 288 high, so
    // the first ends at 283 and the second starts at 300.
    const float wide = h > 0.0f && w / h >= widestRatio ? widestRatio * h : w;
    const int gridWidth = (int) (((wide - 2.0f * margin) * 0.5f - 0.05f * wide) * 1.1f);
    const int gridH = (int) (gridHeight * 1.1f * 0.8f);

    interfaceGrid.setBounds (0, (int) gridY, gridWidth, gridH);
    channelGrid.setBounds ((int) channelGridX, (int) gridY, gridWidth, gridH);
    layoutClockButtons();
}

// Reads the status document without locking it, so the caller has to hold the status lock, as
// paint does.
juce::String RoutingScreen2::getClockLine()
{
    return "CLOCK SOURCE: " + clockValueText
         + (StatusScreen::checkPowerSupplyStatus (statusXml, getConnectedDeviceType()) ? juce::String() : psuWarningText);
}

void RoutingScreen2::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());
    g.setFont (getDefaultThemeFont());
    g.setColour (getTextColour());

    const int w = getWidth();
    auto* connection = getSender();

    if (! clockButtons.isEmpty() && (connection == nullptr || connection->getTechnicianMode() != olderScreenKioskMode))
    {
        const ReadLockTryGuard read (getStatusLock(), statusLockTimeoutMs);
        if (! read.isEntered())
        {
            VornaLog::write (VornaLog::timeoutText ("INFO: ", "RoutingScreen2", __LINE__));
            return;
        }

        // The line sits one title height above the buttons: at 600 by 400 it starts at 336, below
        // the grids, which end at 320.
        g.drawText (getClockLine(), 0, clockButtons[0]->getY() - (int) titleHeight, w, (int) titleHeight,
                    juce::Justification::topLeft, false);
    }

    g.drawText ("I/O INTERFACES: " + (connection != nullptr ? connection->getUserName() : juce::String()),
                (int) (-0.002f * (float) w), (int) margin, (int) titleWidth, (int) titleHeight, juce::Justification::topLeft,
                false);
    g.drawText ("CHANNEL ROUTING:", (int) (channelGridX - 0.002f * (float) w), (int) margin, (int) titleWidth,
                (int) titleHeight, juce::Justification::topLeft, false);
}

//==============================================================================
void RoutingScreen2::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);

    // The cast pointer is only compared with the list, so other buttons may come in here. In a
    // JUCE radio group the button being switched off can report a click as well; the toggle test
    // lets only the newly selected one send its number.
    if (! clockButtons.contains (static_cast<TextButtonAdjustableFont*> (button)) || ! button->getToggleState())
        return;

    setLastClockSelectionTime (VornaTime::currentTimeMillis());
    sendClockSourceCommand (makeAddressIntMessage (OscAddresses::hardwareClockSource.getText(),
                                                   button->getComponentID().getIntValue()));
}
