/*
 * Lets the user edit clock speed, EQ, number of mixes, MADI direction and, in the offline editor,
 * the processor type, and applies them together on one button. Edits go to workingConfig, which
 * starts from the properties of the connection's configuration, and to a few members; nothing is
 * sent until the restart button is clicked. That click leads to restartProcessor() for a real unit
 * or applyOfflineEditor() for the simulated one. changesPending marks edits that updateFromState()
 * must not overwrite, and modelChanged marks a newly picked type. Becoming visible or hidden
 * clears both.
 */
#include "SystemSettings.h"

#include "client/ConnectionMessages.h"
#include "client/ConnectionSettings.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/VORNAdeviceConfig.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/ColourTheme.h"
#include "messaging/AppSettings.h"
#include "messaging/HardwareMessages.h"
#include "messaging/OscAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

namespace
{
    // Radio groups work among the children of one parent, and all these buttons share this
    // component, so the numbers must differ.
    constexpr int clockGroup = 1, madiGroup = 2, eqGroup = 3;
    constexpr int gorvelType = 1000, tirneType = 5000;
    constexpr int refreshIntervalMs = 5000;
    constexpr int mockUpCommand = 6666;
    constexpr int knownDeviceCleanUpTimer = 9, knownDeviceCleanUpMs = 5000;
    constexpr int offlineEditorWaitMs = 1000;

    constexpr const char* restartWarning
        = "VORNA:processor will be restarted for the changes to be applied. This might take some seconds.";
    constexpr const char* offlineEditorWarning = "OFFLINE EDITOR: Simulated VORNA:processor settings have been changed.";
    constexpr const char* changeOfflineEditorText = "Change Offline Editor Settings";
    constexpr const char* stopOfflineEditorText = "Stop Offline Editor";

    struct TypeEntry
    {
        const char* name;
        int id;
    };

    // The ids double as device types. All are multiples of 100 except 5001, a variant of 5000 that
    // comboBoxChanged() separates again by the remainder.
    constexpr TypeEntry typeEntries[] = { { "VORNA:sulm", 400 },   { "VORNA:gorvel", 1000 }, { "XJQ-VORNA", 2000 },
                                          { "VORNA:tirne", 5000 }, { "VORNA:tirne+", 5001 }, { "VORNA:wemberast", 3000 } };

    bool isOneOf (int type, std::initializer_list<int> types)
    {
        return std::find (types.begin(), types.end(), type) != types.end();
    }
}

SystemSettings::SystemSettings (OscMsgSenderAdvanced* connection) : OscGUIElement (nullptr, nullptr, connection)
{
    setMinimumRefreshInterval (refreshIntervalMs);
    const bool gorvel = isConnectedDeviceType (gorvelType);
    const juce::String singleText = gorvel ? "44.1/48kHz" : "48kHz";
    const juce::String doubleText = gorvel ? "88.2/96kHz" : "96kHz";

    for (auto& entry : typeEntries)
        typeList.addItem (entry.name, entry.id);
    typeList.addListener (this);
    setHelpTooltip (typeList, "Choose the type of VORNA processor that should be simulated by the offline editor. The number "
                              "of available input channels and mixes will adapt accordingly.", {}, 0.0f);
    // Added without being shown; updateFromState() makes it visible in the offline editor only.
    addChildComponent (typeList);

    // A group above zero makes the button a toggle in that radio group; zero leaves it a plain
    // push button.
    const auto setUp = [this] (juce::TextButton& button, const juce::String& text, const juce::String& tooltip, int group)
    {
        button.setButtonText (text);
        button.setTooltip (tooltip);
        if (group > 0)
        {
            button.setRadioGroupId (group);
            button.setClickingTogglesState (true);
        }
        button.addListener (this);
        addAndMakeVisible (button);
    };

    setUp (singleButton, singleText, "SINGLE", clockGroup);
    setUp (doubleButton, doubleText, "DOUBLE", clockGroup);
    setUp (autoButton, "AUTO", "SINGLE", clockGroup);
    // Replaces the short tooltip given by setUp(), so it has to come after that call.
    setHelpTooltip (doubleButton, "Switch between " + singleText + " or " + doubleText + ". (Requires restart)", {}, 0.0f);
    singleButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    doubleButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    autoButton.setConnectedEdges (juce::Button::ConnectedOnLeft);

    setUp (eqOnButton, "ON", "EQon", eqGroup);
    setUp (eqOffButton, "OFF", "EQoff", eqGroup);
    setHelpTooltip (eqOnButton, gorvel ? "Switch EQs globally on or off (Requires restart). This is only available in Single "
                                         "Speed clock mode. The number of input channels will be reduced to allow for EQ "
                                         "processing."
                                       : "Switch EQs globally on or off (Requires restart).", {}, 0.0f);
    eqOffButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    eqOnButton.setConnectedEdges (juce::Button::ConnectedOnLeft);

    for (auto* button : { &mixesMinus, &mixesPlus })
    {
        const bool minus = button == &mixesMinus;
        auto normal = getSvgIcon (minus ? "vorna_volume_left_svg" : "vorna_volume_right_svg", true)->createCopy();
        auto pressed = getSvgIcon (minus ? "vorna_volume_left_on_svg" : "vorna_volume_right_on_svg", true)->createCopy();
        button->setImages (normal.get(), nullptr, pressed.get());
        button->setButtonText ({});
        // Holding the button down repeats the click every 500 ms, and each repeat changes the
        // number of mixes by another step.
        button->setRepeatSpeed (500, 500);
        button->addListener (this);
        addChildComponent (*button);
    }
    setHelpTooltip (mixesMinus, "Decrease the number of mixes on VORNA:gorvel. The number of input channels will be increased "
                                "automatically.", {}, 0.0f);
    setHelpTooltip (mixesPlus, "Increase the number of mixes on VORNA:gorvel. The number of input channels will be reduced "
                               "automatically.", {}, 0.0f);

    for (auto* label : { &mixesLabel, &inputsLabel })
    {
        label->setJustificationType (juce::Justification::centred);
        label->setFont (getThemeFont (5));
        addAndMakeVisible (*label);
    }

    setUp (madiOutputButton, "OUTPUT", "OUTPUT", madiGroup);
    setUp (madiInputButton, "SECOND INPUT", "INPUT", madiGroup);
    setHelpTooltip (madiInputButton, "On VORNA:gorvel the second MADI port is by default configured as a MADI output (Requires "
                                     "restart). It can be alternatively configured as a second MADI input.", {}, 0.0f);
    madiOutputButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    madiInputButton.setConnectedEdges (juce::Button::ConnectedOnLeft);

    setUp (restartButton, "RESTART", "RESTART", 0);
    setHelpTooltip (restartButton, "Click to apply the settings to the VORNA processor. Processor will restart automatically.",
                    {}, 0.0f);
    // Held down, the button clicks again after 1200 ms and from then on every 5000 ms; equal
    // second and third values keep the rate from rising.
    restartButton.setRepeatSpeed (1200, 5000, 5000);
    // There is nothing to apply until updateFromState() has filled the fields from a
    // configuration.
    restartButton.setEnabled (false);

    mockUpButton.setName ("PVRXMOCKUP");
    setUp (mockUpButton, "Show this mix on :lostrepane", "PVRXMOCKUP", 0);
}

SystemSettings::~SystemSettings() = default;

//==============================================================================
void SystemSettings::makeWorkingConfig()
{
    auto* connection = getSender();
    if (connection == nullptr)
        return;

    // The demo is treated as type 1000 whatever the connection reports. The result can be null for
    // a type without a configuration, which is why the other methods test workingConfig before
    // use.
    const int type = connection->isDemoMode() ? gorvelType : connection->getDeviceType();
    workingConfig = createDeviceConfig (type);
    if (workingConfig != nullptr)
        if (auto current = connection->getDeviceConfig())
            workingConfig->loadProperties (*current);
}

void SystemSettings::visibilityChanged()
{
    // Runs on showing and on hiding, so edits that were not applied are dropped when the page is
    // left.
    changesPending = false;
    modelChanged = false;

    if (isShowing() || isVisible())
    {
        // Must come before updateFromState(), which fills the labels and toggles from the new
        // working copy.
        makeWorkingConfig();
        updateFromState (true);
    }
}

void SystemSettings::updateFromState (bool force)
{
    auto* connection = getSender();
    const bool offline = isOfflineEditor();
    const bool demo = connection != nullptr && connection->isDemoMode();

    restartButton.setEnabled (labelsFromConfig);
    // The offline editor's colour takes precedence over the one for pending changes; with neither,
    // the colour is fully transparent.
    const auto textColour = (connection != nullptr && connection->isOfflineEditor()) || isStatusOfflineEditor()
                                ? getOfflineEditorColour()
                                : changesPending ? getErrorColour() : juce::Colour (0x00000000);
    restartButton.setColour (juce::TextButton::textColourOffId, textColour);

    {
        // The block limits the lock to the reading of the status tree, so it is released before
        // resized() runs. If the lock is not free in time, the page keeps what it shows.
        const ReadLockTryGuard read (getStatusLock(), statusLockTimeoutMs);
        if (! read.isEntered())
        {
            VornaLog::timeout ("INFO: ", "SystemSettings", __LINE__);
            return;
        }

        auto* status = getStatusXml();
        if (status != nullptr && workingConfig != nullptr)
        {
            madiEnabled = isMadiEnabled();
            typeList.setVisible (offline);

            const int type = workingConfig->getDeviceType();
            // With edits pending, labels and modes keep the user's values; the visibility and
            // toggles below are still brought up to date from them.
            if (! changesPending)
            {
                inputsLabel.setText (juce::String (workingConfig->getTotalNumberOfInputs()), juce::dontSendNotification);
                mixesLabel.setText (juce::String (workingConfig->getTotalNumberOfUsers()), juce::dontSendNotification);
                labelsFromConfig = true;
                restartButton.setEnabled (true);
                srMode = workingConfig->getSRMode();
                eqEnabled = workingConfig->isEQenabled();
                // Picks the list entry for the larger variant: type 5000 with 64 active channels
                // selects 5001, with 24 it selects 5000.
                const int plus = type == tirneType && workingConfig->getMaxActiveChannels() > 24 ? 1 : 0;
                typeList.setSelectedId (type + plus, juce::dontSendNotification);
            }

            const bool clock = isOneOf (type, { 1000, 3000, 5000, 6000 });
            singleButton.setVisible (clock);
            doubleButton.setVisible (clock);
            doubleButton.setEnabled (clock);
            // Automatic clock mode needs both type 5000 and a unit version of at least 50600.
            autoButton.setVisible (type == tirneType && getUnitVersionNumber() >= 50600);
            const bool eq = isOneOf (type, { 1000, 3000, 5000, 2000 });
            eqOnButton.setVisible (eq);
            eqOffButton.setVisible (eq);
            mixesMinus.setVisible (workingConfig->hasAdjustableNumberOfUsers());
            mixesPlus.setVisible (workingConfig->hasAdjustableNumberOfUsers());

            // Stays null for other types and in the offline editor, which hides the two direction
            // buttons below.
            const juce::XmlElement* madi = nullptr;
            if (type == gorvelType && ! offline)
                if (auto* entries = status->getChildByName ("Status"))
                    for (auto* entry : entries->getChildIterator())
                        if (entry->getStringAttribute ("Name") == "MADI")
                        {
                            madi = entry;
                            break;
                        }

            if (madi != nullptr)
            {
                // Until the entry is ready, the last known direction and capability stay in use.
                if (madi->getBoolAttribute ("Ready"))
                {
                    // An edited direction stays until it is applied or the page is left.
                    if (! changesPending)
                        madiSecondInput = madi->getBoolAttribute ("Direction2");
                    madiBidirectional = madi->getBoolAttribute ("Bidirectional2");
                }
                // With MADI disabled both toggles are off, so neither direction looks chosen. The
                // buttons can be clicked only if the port can work in both directions.
                madiOutputButton.setToggleState (! madiSecondInput && madiEnabled, juce::dontSendNotification);
                madiInputButton.setToggleState (madiSecondInput && madiEnabled, juce::dontSendNotification);
                madiOutputButton.setEnabled (madiEnabled && madiBidirectional);
                madiInputButton.setEnabled (madiEnabled && madiBidirectional);
                madiOutputButton.setVisible (true);
                madiInputButton.setVisible (true);
            }
            else
            {
                madiOutputButton.setVisible (false);
                madiInputButton.setVisible (false);
            }

            // srMode is 0 for automatic, 1 for single and 2 for double speed. The demo is shown as
            // single speed with EQ off, whatever the members hold.
            autoButton.setToggleState (srMode == 0, juce::dontSendNotification);
            singleButton.setToggleState (srMode == 1 || demo, juce::dontSendNotification);
            doubleButton.setToggleState (srMode == 2 && ! demo, juce::dontSendNotification);
            eqOnButton.setToggleState (eqEnabled && ! demo, juce::dontSendNotification);
            eqOffButton.setToggleState (! (eqEnabled && ! demo), juce::dontSendNotification);
        }
    }

    if (force)
        resized();
}

void SystemSettings::recompute()
{
    // Without a configuration there is nothing to calculate from, so a fixed number is shown.
    if (workingConfig == nullptr)
    {
        inputsLabel.setText ("24", juce::dontSendNotification);
        return;
    }

    // The setters return the value now in force, which may differ from the one asked for; storing
    // it keeps the toggles in line with the configuration. The number of inputs is read last,
    // after all three settings that it can depend on.
    srMode = workingConfig->setSRMode (srMode);
    eqEnabled = workingConfig->setEQenabled (eqEnabled);
    workingConfig->setNumberOfUsers (getShownMixes());
    inputsLabel.setText (juce::String (workingConfig->getTotalNumberOfInputs()), juce::dontSendNotification);
}

void SystemSettings::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);
    const bool gorvelModel = workingConfig != nullptr && workingConfig->getDeviceType() == gorvelType;
    // The toggle has already flipped when the click arrives, so this is the new state.
    const bool on = button->getToggleState();

    // Returns early: applying is not an edit, so it neither marks changes as pending nor notifies
    // the parent.
    if (button == &restartButton)
    {
        if (isOfflineEditor())
            applyOfflineEditor();
        else
            restartProcessor();
        return;
    }

    if (button == &singleButton || button == &autoButton || button == &doubleButton || button == &eqOnButton
        || button == &eqOffButton || button == &madiOutputButton || button == &madiInputButton)
    {
        // Within a radio group only the button that is now on changes a setting; the one going off
        // has nothing to add.
        if (on)
        {
            if (button == &singleButton)
            {
                srMode = 1;
                recompute();
            }
            else if (button == &autoButton)
            {
                srMode = 0;
                recompute();
            }
            else if (button == &doubleButton)
            {
                srMode = 2;
                // On type 1000 EQ works at single speed only, so choosing double speed switches it
                // off before the inputs are recalculated.
                if (gorvelModel)
                    eqEnabled = false;
                recompute();
            }
            else if (button == &eqOnButton)
            {
                // The reverse of the rule above: on type 1000 at double speed (srMode 2), EQ ON
                // first sets srMode to 1 and then enables EQ. Other types keep their speed.
                if (gorvelModel)
                    srMode = 1;
                eqEnabled = true;
                recompute();
            }
            else if (button == &eqOffButton)
            {
                eqEnabled = false;
                recompute();
            }
            else if (button == &madiOutputButton)
            {
                // The direction does not enter the calculation of inputs, so recompute() is not
                // needed; the member is sent on restart.
                madiSecondInput = false;
            }
            else if (button == &madiInputButton)
            {
                madiSecondInput = true;
            }
        }
        changesPending = true;
    }
    else if ((button == &mixesMinus || button == &mixesPlus) && workingConfig != nullptr)
    {
        // The configuration does the stepping and returns the resulting number, so its limits
        // decide. Speed and EQ are then set again because the new number may not allow the old
        // values, and the inputs are read after that.
        const int mixes = button == &mixesPlus ? workingConfig->incrementNumberOfUsers() : workingConfig->decrementNumberOfUsers();
        mixesLabel.setText (juce::String (mixes), juce::dontSendNotification);
        srMode = workingConfig->setSRMode (srMode);
        eqEnabled = workingConfig->setEQenabled (eqEnabled);
        inputsLabel.setText (juce::String (workingConfig->getTotalNumberOfInputs()), juce::dontSendNotification);
        changesPending = true;
    }
    else if (button == &mockUpButton)
    {
        if (auto* main = getMainComponent())
            main->postCommandMessage (mockUpCommand);
    }

    // Tells the parent about each click except the restart button's. The message is posted, so the
    // parent handles it after this method has returned.
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (1);

    // changesPending is already set here, so the refresh shows the edits instead of reading them
    // back from the configuration.
    if (changesPending)
    {
        repaint();
        updateFromState (true);
    }
}

void SystemSettings::restartProcessor()
{
    auto* connection = getSender();

    // The bool is true when the port is to be a second input and false for an output.
    oscpkt::Message madi (OscAddresses::hardwareSetMadiDirections.getText().toStdString());
    madi.pushInt32 (2).pushBool (madiSecondInput);

    // All settings are queued ahead of the restart command, because the unit applies them by
    // restarting. They come from the members and the shown numbers, not from the connection's
    // configuration. Waking the send thread gets them on their way without waiting.
    sendToUnit (makeSetSRModeMessage (srMode));
    sendToUnit (makeSetEQModeMessage (eqEnabled));
    sendToUnit (madi);
    sendToUnit (makeSetNumberOfInputsAndOutputsMessage (getShownInputs(), getShownMixes()));
    sendToUnit (oscpkt::Message (OscAddresses::hardwareRestart.getText().toStdString()));
    wakeSendThread();

    restartButton.setEnabled (false);
    auto* main = getMainComponent();
    if (main != nullptr)
        main->showConfirmation (restartWarning, false, true);

    // Follows the sending, since the commands still need the connection that is given up here.
    if (connection != nullptr)
    {
        connection->cleanUpKnownUsers (true, false);
        connection->setConnectionState (false, true, restartReason);
    }

    // The timer belongs to the main component, so it does not depend on this page staying open.
    if (main != nullptr)
        main->startTimer (knownDeviceCleanUpTimer, knownDeviceCleanUpMs);
}

void SystemSettings::applyOfflineEditor()
{
    auto* connection = getSender();
    // Without any change the same button means stop, in step with the text from getRestartText().
    if (! changesPending && ! modelChanged)
    {
        if (connection != nullptr)
            connection->stopOfflineEditor();
        return;
    }

    if (workingConfig == nullptr || connection == nullptr)
        return;

    // Stored and saved at once under the offline editor's key, so the simulated model is kept
    // beyond this session. The type is added as an attribute of its own.
    auto xml = workingConfig->createXml (ConnectionSettings::offlineEditor);
    xml->setAttribute ("TypeID", workingConfig->getDeviceType());
    getAppSettings()->setValue (ConnectionSettings::offlineEditor, xml.get());
    getAppSettings()->saveIfNeeded();

    // Carries the model in one message: type, mixes, speed mode, EQ and active channels, all read
    // from the working copy so that they fit together.
    sendToUnit (ConnectionMessages::makeOfflineEditorMessage (workingConfig->getDeviceType(),
                                                              workingConfig->getTotalNumberOfUsers(),
                                                              workingConfig->getSRMode(), workingConfig->isEQenabled(),
                                                              workingConfig->getMaxActiveChannels()));
    wakeSendThread();
    connection->setConnectionState (false, true, offlineEditorReason);

    // The engine takes its new model before the search finds its mixes.
    juce::Thread::sleep (offlineEditorWaitMs);
    // The known users belong to the old model and are cleared before the search, so that it starts
    // with an empty list.
    connection->cleanUpKnownUsers (true, true);
    connection->searchForServers (true, {}, false);

    if (auto* main = getMainComponent())
        main->showConfirmation (offlineEditorWarning, false, true);

    // Cleared only after everything was applied; an early return above leaves the edits pending.
    // From here the button offers to stop the offline editor again.
    changesPending = false;
    modelChanged = false;
}

void SystemSettings::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &typeList || workingConfig == nullptr)
        return;

    const int id = typeList.getSelectedId();
    // Splits the list id into type and variant: 5001 gives 5000 and 1, 5000 gives 5000 and 0, and
    // 400 stays 400.
    const int type = id - id % 100;
    const int plus = type == tirneType ? id - type : 1;
    const int currentPlus = workingConfig->getMaxActiveChannels() == workingConfig->getTotalNumberOfInputs() ? 1 : 0;

    // Picking the model already in use is no change, so earlier edits survive it.
    if (type == workingConfig->getDeviceType() && plus == currentPlus)
        return;

    modelChanged = true;
    // Cleared so that updateFromState() takes labels and modes from the new type. modelChanged
    // alone still makes the button offer to apply.
    changesPending = false;
    auto next = createDeviceConfig (type);
    if (next == nullptr)
        return;

    // Carries the connection's current properties over to the new type, not the edits made on this
    // page.
    if (auto* connection = getSender())
        if (auto current = connection->getDeviceConfig())
            next->loadProperties (*current);
    // Has to follow loadProperties(), so that the variant picked in the list wins over a loaded
    // channel limit.
    if (type == tirneType)
        next->setMaxActiveChannels (id == 5001 ? 64 : 24);
    workingConfig = std::move (next);

    updateFromState (true);
    // updateFromState() returns before its own layout step if the status lock is not free, so the
    // layout is made here in any case.
    resized();
    repaint();
}

//==============================================================================
juce::String SystemSettings::getRestartText() const
{
    if (! isOfflineEditor())
        return "RESTART";
    // Either flag is enough: a new type sets modelChanged, an edit sets changesPending.
    // applyOfflineEditor() tests the same pair.
    return changesPending || modelChanged ? changeOfflineEditorText : stopOfflineEditorText;
}

void SystemSettings::resized()
{
    const float unit = (float) getThemeUnitSize();
    const float d = 0.2f * unit;
    const int wide = getThemeSpacing() != 0 ? getThemeWideUnit() : 30;
    // The controls start to the right of the labels, so the column follows the font's width of
    // this caption.
    const int x = juce::roundToInt (getDefaultThemeFont().getStringWidthFloat ("CLOCK SPEED MODE:") + 3 * getThemeSpacing());
    const bool offline = isOfflineEditor();
    // In the offline editor the type list takes the top row and pushes all the others down by one
    // and a half rows.
    const float w = offline ? 1.5f : 0.0f;
    // Turns a row number, which may be fractional, into pixels. With a unit of 30 the offset d is
    // 6, so row 1.5 lies at 45 + 6 = 51.
    const auto rowY = [&] (float row) { return juce::roundToInt (unit * row + d); };
    const int u = juce::roundToInt (unit);

    typeList.setBounds (x, rowY (0.0f), 2 * wide, u);
    singleButton.setBounds (x, rowY (w), wide, u);
    doubleButton.setBounds (x + wide, rowY (w), wide, u);
    autoButton.setBounds (x + 2 * wide, rowY (w), wide, u);
    eqOffButton.setBounds (x, rowY (w + 1.5f), wide, u);
    eqOnButton.setBounds (x + wide, rowY (w + 1.5f), wide, u);
    mixesMinus.setBounds (x, rowY (w + 3.0f), u, u);
    mixesLabel.setBounds (x + u, rowY (w + 3.0f), 2 * u, u);
    mixesPlus.setBounds (x + 3 * u, rowY (w + 3.0f), u, u);
    inputsLabel.setBounds (x + u, rowY (w + 4.0f), 2 * u, u);
    madiOutputButton.setBounds (x, rowY (w + 5.5f), wide, u);
    madiInputButton.setBounds (x + wide, rowY (w + 5.5f), wide, u);
    // The offline editor has no MADI row, so its button takes that place at 1.5 + 5.5 = row 7.
    // Otherwise it stands at row 7.5, below the MADI row and the restart notice.
    const float restartRow = offline ? w + 5.5f : w + 7.5f;
    restartButton.setBounds (x, rowY (restartRow), 2 * wide, u);
    mockUpButton.setBounds (x, rowY (restartRow + 1.5f), 2 * wide, u);
}

void SystemSettings::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());

    // The unit, d and w repeat the calculation in resized(), as do the row numbers below; a row
    // moved in one method must move in the other, or captions and controls drift apart.
    const float unit = (float) getThemeUnitSize();
    const float d = 0.2f * unit;
    const bool offline = isOfflineEditor();
    const float w = offline ? 1.5f : 0.0f;
    const int labelWidth = juce::roundToInt (getDefaultThemeFont().getStringWidthFloat ("CHANGES REQUIRES RESTART:")
                                             + 3 * getThemeSpacing());
    g.setFont (getDefaultThemeFont());

    const auto label = [&] (const char* text, float row, juce::Colour colour)
    {
        g.setColour (colour);
        g.drawText (text, 0, juce::roundToInt (unit * row + d), labelWidth, juce::roundToInt (unit),
                    juce::Justification::centredLeft);
    };

    const auto text = getTextColour();
    if (offline)
        label ("PROCESSOR TYPE:", 0.0f, text);
    // The visibility set by updateFromState() decides whether a caption is drawn, so a hidden
    // control leaves no caption behind.
    if (singleButton.isVisible())
        label ("CLOCK SPEED MODE:", w, text);
    if (eqOnButton.isVisible())
        label ("EQ MODE:", w + 1.5f, text);
    label ("NUMBER OF MIXES:", w + 3.0f, text);
    label ("NUMBER OF INPUTS:", w + 4.0f, text);
    // Drawn in grey while MADI is disabled, to match the buttons that cannot be clicked then.
    if (madiOutputButton.isVisible())
        label ("MADI PORT 2:", w + 5.5f, madiEnabled ? text : juce::Colour (0xFF808080));
    if (offline)
        label ("APPLY CHANGES:", w + 5.5f, text);
    // Row 6.5 is free between the MADI row and the restart button outside the offline editor.
    if (changesPending && ! offline)
        label ("CHANGES REQUIRE RESTART:", w + 6.5f, text);

    // The button's text and the mock-up button's visibility are set while painting, so a change of
    // the two flags or of the offline state shows only after a repaint.
    restartButton.setButtonText (getRestartText());
    mockUpButton.setVisible (offline);
}
