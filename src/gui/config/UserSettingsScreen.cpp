/*
 * Shows and edits the settings of one mix, or of the application or control surface the window is
 * connected to: name, icon, tracker, aux, output EQ, linked mix, user mode and Dante transmitter.
 * State flows in through updateFromState, which runs the refresh steps in a fixed order and stops
 * as soon as one step has already run a nested refresh or could not read its data. User actions
 * flow out through comboBoxChanged, handleButtonClick and labelTextChanged, whose handlers update
 * the local record and send messages to the device. Because the device's reports lag behind a
 * choice, handlers set hold-off times during which some refresh steps leave the controls alone.
 * Selections set by a refresh are mostly made without notification, as the handlers would
 * otherwise send them back as if the user had chosen them.
 */
#include "UserSettingsScreen.h"

#include "UserSettingsScreenTexts.h"
#include "devices/VORNAdeviceConfig.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/WebPages.h"
#include "gui/connect/ConnectScreen.h"
#include "gui/config/UserMenu.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/IssueIcons.h"
#include "gui/toolkit/TestModeRandom.h"
#include "messaging/CodeTexts.h"
#include "messaging/ControlMessages.h"
#include "messaging/HardwareMessages.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/FilterMessages.h"
#include "model/InstrumentEqTemplates.h"
#include "model/RscUser.h"
#include "model/ValueTexts.h"
#include "remote/RscOSCRemoteDevice.h"

#include <optional>
#include <vector>

namespace UT = UserSettingsScreenTexts;

namespace UserSettingsScreenDetail
{
    // The two device types decide which controls the page offers; other types are treated as
    // processors. The application port doubles as the output number of an application, which is
    // why a client with that output is listed without a port.
    constexpr int controlSurfaceType = 6000;
    constexpr int applicationType = 200;
    constexpr int appPort = 9111;
    constexpr int unitPort = 9110;

    // The item ids are the mode numbers themselves: userModeChosen sends the selected id as it is,
    // and refreshUserMode selects the reported mode by the same number.
    const std::pair<const char*, int> userModes[] = {
        { "Musician", 10 }, { "Personal", 20 }, { "Show", 30 }, { "Admin", 40 }
    };

    // The console-link list's lock, tried in steps of 100 ms and given up after 2000 ms, so
    // that a translator that keeps it cannot stop the message thread.
    constexpr juce::uint32 linkListLockStepMs = 100, linkListLockLimitMs = 2000;

    // Holds the list's lock for the length of a scope, as writer when exclusive is true and as
    // reader otherwise. Taking it can fail, so a caller must test ok() before it touches the list.
    template <bool exclusive>
    class LinkListGuard
    {
    public:
        explicit LinkListGuard (int line)
        {
            auto& lock = RemoteDeviceList::getLock();
            // At most 20 tries are made, 2000 / 100. The count goes by tries, not by measured
            // time, and the loop ends with the first one that succeeds.
            for (juce::uint32 waited = 0; waited < linkListLockLimitMs && ! entered; waited += linkListLockStepMs)
                entered = exclusive ? tryEnterWriteWithTimeout (lock, linkListLockStepMs)
                                    : tryEnterReadWithTimeout (lock, linkListLockStepMs);

            if (! entered)
                VornaLog::timeout ("CRITICAL: ", __FILE__, line);
        }

        ~LinkListGuard()
        {
            // A guard that timed out holds nothing, and leaving a lock that was not entered would
            // upset its count.
            if (entered)
            {
                if (exclusive)
                    RemoteDeviceList::getLock().exitWrite();
                else
                    RemoteDeviceList::getLock().exitRead();
            }
        }

        bool ok() const noexcept { return entered; }

    private:
        bool entered = false;

        // A copy would leave the same lock a second time.
        JUCE_DECLARE_NON_COPYABLE (LinkListGuard)
    };

    // Gives a button its off and on pictures and hides the button's own text and background. Pass
    // null as onIcon for a button without an on state. The drawables made here may go at the end
    // of the function, as setImages takes copies.
    void styleButton (juce::DrawableButton& button, const char* offIcon, const char* onIcon)
    {
        auto normal = OscGUIElement::getSvgIcon (offIcon, true)->createCopy();
        std::unique_ptr<juce::Drawable> on;
        if (onIcon != nullptr)
            on = OscGUIElement::getSvgIcon (onIcon, true)->createCopy();
        button.setImages (normal.get(), nullptr, nullptr, nullptr, on.get());

        for (auto id : { juce::DrawableButton::textColourId, juce::DrawableButton::textColourOnId,
                         juce::DrawableButton::backgroundColourId, juce::DrawableButton::backgroundOnColourId })
            button.setColour (id, juce::Colours::transparentBlack);

        // The click handlers work out the new state as the opposite of the current one and set it
        // themselves. If the button also toggled on a click, the two changes would cancel out.
        button.setClickingTogglesState (false);
    }

    // Stores the text as a component property, without the help system that setHelpTooltip goes
    // through.
    void setPlainTooltip (juce::Component& c, const char* text)
    {
        c.getProperties().set ("Tooltip", juce::String (text));
    }

    // The display text of a tracker entry: after its last "000", without "Zq-".
    juce::String trackerDisplayText (const juce::String& entry)
    {
        // For example "Zq-AB000123" becomes "123", and "Zq-7" without zeros becomes "7".
        auto t = entry.containsIgnoreCase ("000") ? entry.fromLastOccurrenceOf ("000", false, true) : entry;
        return t.replace ("Zq-", "");
    }

    // "a-b-c" gives "c"; a text without a dash comes back whole.
    juce::String afterLastDash (const juce::String& t)
    {
        return t.contains ("-") ? t.fromLastOccurrenceOf ("-", false, true) : t;
    }

    // The integer a text starts with; 0 when it does not start with a digit.
    int leadingInteger (const juce::String& text)
    {
        // "12 | x" gives 12, while "x12" gives 0. Callers therefore cannot tell a leading 0 from a
        // missing number.
        return text.isNotEmpty() && juce::CharacterFunctions::isDigit (text[0])
                   ? text.initialSectionContainingOnly ("0123456789").getIntValue()
                   : 0;
    }
}

namespace D = UserSettingsScreenDetail;

//==============================================================================
UserSettingsScreen::UserSettingsScreen (RscUser* user, OscMsgSenderAdvanced* connection)
    : OscGUIElement (user, nullptr, connection)
{
    setName ("UserSettingsScreen");

    // 1. The mix name.
    mixNameLabel.setText (user != nullptr ? user->getName() : juce::String(), juce::dontSendNotification);
    mixNameLabel.addListener (this);
    addAndMakeVisible (mixNameLabel);

    // 2. The icons.
    preloadIcons (UT::iconPrefix);
    iconSelector = std::make_unique<IconSelector> (this);
    setHelpTooltip (*iconSelector, UT::iconTip, {}, 0.0f);
    addAndMakeVisible (*iconSelector);

    // 3. The head tracker.
    setHelpTooltip (trackerCombo, UT::trackerTip, {}, 0.0f);
    trackerCombo.setTextWhenNothingSelected (UT::trackerNothing);
    trackerCombo.setTextWhenNoChoicesAvailable (UT::trackerNone);
    addAndMakeVisible (trackerCombo);

    // 4. The mix of the connected device.
    mixCombo.setTextWhenNothingSelected (UT::mixNothing);
    mixCombo.setTextWhenNoChoicesAvailable (UT::mixNone);
    addAndMakeVisible (mixCombo);

    // 5. The other clients of the mix.
    devicesCombo.setTextWhenNothingSelected (UT::devicesNothing);
    devicesCombo.setTextWhenNoChoicesAvailable (UT::devicesNone);
    // Added without being shown, since visibility depends on the unit's version. The limit is the
    // one refreshModeAndDevicesVisibility applies later, from 50400 on.
    addChildComponent (devicesCombo);
    devicesCombo.setVisible (getUnitVersionNumber() > 50399);
    setHelpTooltip (devicesCombo, UT::devicesTip, {}, 0.0f);

    // 6. The console aux.
    auxCombo.setEditableText (false);
    auxCombo.setJustificationType (juce::Justification::centredLeft);
    auxCombo.setTextWhenNothingSelected (UT::dash);
    auxCombo.setTextWhenNoChoicesAvailable (UT::noChoices);
    setHelpTooltip (auxCombo, UT::auxTip, {}, 0.0f);
    // Aux items use the aux number as id, from 1 to maxConsoleAux, so these two special ids must
    // lie outside that range. Only aux 1 is put in here; refreshAuxCombo adds the others and
    // rewrites this one's text to the "(1) name" form.
    auxCombo.addItem (UT::dash, noAuxId);
    auxCombo.addItem (UT::rippleAuxes, rippleAuxesId);
    auxCombo.addSeparator();
    auxCombo.addItem ("1", 1);
    addAndMakeVisible (auxCombo);

    // 7. The output EQ.
    outputEqCombo.setEditableText (false);
    outputEqCombo.setJustificationType (juce::Justification::centredLeft);
    outputEqCombo.setTextWhenNothingSelected (UT::dash);
    outputEqCombo.setTextWhenNoChoicesAvailable (UT::noChoices);
    // The template id serves as item id, so that a choice can be sent, and the current template
    // selected, without a look-up.
    for (auto& choice : getOutputEqTemplateChoices())
        outputEqCombo.addItem (choice.label, choice.templateId);
    D::setPlainTooltip (outputEqCombo, UT::outputEqTip);
    addChildComponent (outputEqCombo);

    // 8 to 11. The buttons.
    D::styleButton (phaseInvertButton, UT::statusOffIcon, UT::statusActiveIcon);
    D::setPlainTooltip (phaseInvertButton, UT::phaseInvertTip);
    D::styleButton (hideMixButton, UT::statusOffIcon, UT::statusActiveIcon);
    D::setPlainTooltip (hideMixButton, UT::hideMixTip);
    D::styleButton (switchToMixButton, UT::switchToMixIcon, nullptr);
    D::setPlainTooltip (switchToMixButton, UT::switchToMixTip);
    D::styleButton (danteFollowButton, UT::statusOffIcon, UT::statusActiveIcon);
    D::setPlainTooltip (danteFollowButton, UT::danteFollowTip);

    for (auto* button : { &phaseInvertButton, &hideMixButton, &switchToMixButton, &danteFollowButton })
        addChildComponent (*button);

    // 12. The transmitter Dante name.
    danteFollowCombo.setEditableText (false);
    danteFollowCombo.setJustificationType (juce::Justification::centredLeft);
    danteFollowCombo.setTextWhenNothingSelected (UT::dash);
    addChildComponent (danteFollowCombo);

    // 13. The user mode of a connected application.
    userModeCombo.setEditableText (false);
    userModeCombo.setJustificationType (juce::Justification::centredLeft);
    userModeCombo.setTextWhenNothingSelected (UT::userModeNothing);
    for (auto& [text, id] : D::userModes)
        userModeCombo.addItem (text, id);
    D::setPlainTooltip (userModeCombo, UT::userModeTip);
    addChildComponent (userModeCombo);

    // One listener serves all boxes; comboBoxChanged tells them apart by address, so a new box
    // needs an entry here and a branch there.
    for (auto* box : { &trackerCombo, &mixCombo, &userModeCombo, &outputEqCombo, &auxCombo, &devicesCombo,
                       &danteFollowCombo })
        box->addListener (this);

    for (auto* button : { &phaseInvertButton, &hideMixButton, &switchToMixButton, &danteFollowButton })
        button->addListener (this);

    if (connection != nullptr)
        connection->addConnectionChangeListener (this);

    setVisible (true);
}

// The connection can outlive the page and would keep calling a deleted listener if it were not
// removed here. The timer is stopped for the same reason: no callback may reach a page that is
// being taken down.
UserSettingsScreen::~UserSettingsScreen()
{
    if (auto* connection = sender.get())
        connection->removeConnectionChangeListener (this);

    OscGUIElement::stopTimer();
}

//==============================================================================
int UserSettingsScreen::getUserMode() const
{
    // Without a connection the mode is 0, below the modes in userModes. Tests such as "mode >= 20"
    // then fail, but "mode != 20" holds.
    auto* connection = sender.get();
    return connection != nullptr ? connection->getTechnicianMode() : 0;
}

// Gives 0 when the page has no mix record, so 0 stands for "no mix" in the callers.
int UserSettingsScreen::getMixNumber() const
{
    auto* mix = getUser();
    return mix != nullptr ? mix->getMixNumber() : 0;
}

bool UserSettingsScreen::hasRemoteConsole() const
{
    auto* connection = sender.get();
    return connection != nullptr && connection->getNumRemoteConsoles() >= 1;
}

bool UserSettingsScreen::isConsoleTemplate (const char* part)
{
    return getOscTemplate().containsIgnoreCase (part);
}

juce::uint32 UserSettingsScreen::now() const
{
    return VornaTime::getMillisecondCounter();
}

// A stamp of 0 means that no hold-off is running. The remaining time has to be below 0, so at
// exactly 0 the hold-off still counts.
bool UserSettingsScreen::isHoldOffOver() const
{
    return holdOffUntil == 0 || VornaTime::millisecondsUntil (holdOffUntil, now()) < 0;
}

bool UserSettingsScreen::isControlSurfaceOrAppConnection() const
{
    // The in-process engine is a processor, also while the connection has not yet learnt
    // its type (the connection's type reads "application" until the first announcement).
    auto* connection = sender.get();
    // A demo or offline connection counts as a processor here whatever type it reports.
    // getConnectedDeviceType() is asked separately in several refresh steps, so the two answers
    // need not agree.
    if (connection == nullptr || connection->isDemoMode() || connection->isOfflineEditor())
        return false;

    const int type = connection->getDeviceType();
    return type == D::controlSurfaceType || type == D::applicationType;
}

// Decides whether the tracker box and its caption appear: only for a processor, outside mode 20,
// and with a unit log level of at least 4.
bool UserSettingsScreen::showsDiagnosticSettings()
{
    return ! isControlSurfaceOrAppConnection() && getUserMode() != 20 && getUnitLogLevel() >= 4;
}

// Decides whether row 6 exists. resized() reads it for the layout and refreshLinkVisibility for
// the box, so both must go on using the same test.
bool UserSettingsScreen::isDanteFollowSelectable()
{
    auto* connection = sender.get();
    return connection != nullptr && isSecondGenControlSurface() && connection->getDeviceFirmwareVersionNumber() >= 50500
        && hasConnectedUser();
}

// Rows repeat every unit plus spacing, with one spacing above the first. With a unit of 40 and a
// spacing of 10, row 0 starts at 10, row 1 at 60 and row 3 at 160.
int UserSettingsScreen::getRowY (int n) const
{
    return n * getThemeUnitSize() + getThemeSpacing() * (n + 1);
}

//==============================================================================
void UserSettingsScreen::resized()
{
    const int U = getThemeUnitSize(), S = getThemeSpacing();
    const int W = getWidth(), H = getHeight();
    // Each column takes half the width less half the gap. With W = 800 and S = 10, h is 395, the
    // right column starts at 405 and ends at 800.
    const int h = (int) (W * 0.5 - S / 2);

    leftColumnX = 0;
    rightColumnX = S + h;

    mixNameLabel.setBounds (leftColumnX, getRowY (1), h, U);
    mixNameLabel.setFont (getThemeFont (5));
    hideMixButton.setBounds (rightColumnX, getRowY (1), 2 * U, U);

    // These two boxes share one place. Their conditions exclude each other: the tracker needs a
    // connection that is not a control surface or application, the mix box needs one that is.
    trackerCombo.setBounds (leftColumnX, getRowY (3), h, U);
    mixCombo.setBounds (leftColumnX, getRowY (3), h, U);
    auxCombo.setBounds (rightColumnX, getRowY (3), h, U);
    switchToMixButton.setBounds (rightColumnX, getRowY (3), 2 * U, U);

    outputEqCombo.setBounds (leftColumnX, getRowY (5), h, U);
    userModeCombo.setBounds (leftColumnX, getRowY (5), h, U);
    phaseInvertButton.setBounds (rightColumnX, getRowY (5), 2 * U, U);
    danteFollowButton.setBounds (rightColumnX, getRowY (5), 2 * U, U);

    const bool danteRow = isDanteFollowSelectable();
    if (danteRow)
        danteFollowCombo.setBounds (rightColumnX, getRowY (6), h, U);

    // The Dante name box pushes everything below it down by one row: clients and icons sit in rows
    // 7 and 9 with it, in rows 6 and 8 without.
    const int r = danteRow ? 6 : 5;
    devicesCombo.setBounds (0, getRowY (r + 1), W, U);

    const int iconsY = getRowY (r + 3);
    // The icons fill the page down to one unit and one spacing above the bottom. With H = 600, a
    // unit of 40, a spacing of 10 and row 8 at 410, that leaves 140; on a short page the height
    // stops at 0 instead of going negative.
    iconSelector->setBounds (0, iconsY, W, juce::jmax (0, H - S - U - iconsY));
    // Guards the division when the page has no width yet or the theme has no unit size.
    if (W >= 1 && U > 0)
    {
        iconSelector->setColumns (W / U);
        // setBounds laid the icons out with the old column count, or not at all if the size stayed
        // the same, so the layout has to run again after setColumns.
        iconSelector->resized();
    }
}

// Works out the captions afresh from the current state, so nothing has to be kept in step with the
// controls. Each one belongs to the row above its control: a control in row 3 has its caption in
// row 2. The conditions mirror those of the refresh steps and have to change together with them.
juce::Array<UserSettingsScreen::Caption> UserSettingsScreen::getCaptions()
{
    juce::Array<Caption> captions;
    const int W = getWidth();
    const int left = 0, right = juce::roundToInt (W / 2.0);
    const int mode = getUserMode();
    const int type = getConnectedDeviceType();
    const bool csApp = isControlSurfaceOrAppConnection();
    const bool demo = sender.get() != nullptr && sender->isDemoMode();
    const int firmware = sender.get() != nullptr ? sender->getDeviceFirmwareVersionNumber() : 0;

    if (mixNameLabel.isVisible())
        captions.add ({ 0, left, type == D::applicationType ? UT::appNameCaption
                                  : type == D::controlSurfaceType ? UT::deviceNameCaption : UT::mixNameCaption });

    // The same limit as in refreshOutputButtons, which writes it as "firmware >= 50302".
    if (! csApp && firmware > 50301 && mode != 20)
        captions.add ({ 0, right, UT::hideMixCaption });

    if (showsDiagnosticSettings())
        captions.add ({ 2, left, UT::assignTrackerCaption });

    // The caption follows the box's own position, and its wording tells whether the assignment can
    // be changed or is only displayed.
    if (mixCombo.isVisible())
        captions.add ({ 2, mixCombo.getX(), mixCombo.isEnabled() ? UT::assignMixCaption : UT::assignedMixCaption });
    else if (auxCombo.isVisible() && (mode <= 40 || ! hasRemoteConsole()))
        captions.add ({ 2, auxCombo.getX(), auxCombo.isEnabled() ? UT::assignMixCaption : UT::assignedMixCaption });

    // The right half of this row belongs to the switch button on a linked device and to the
    // console aux on a processor. The aux caption needs mode 41 or above, matching the "mode > 40"
    // in refreshAuxCombo, and the console template picks its wording.
    if ((type == D::controlSurfaceType || type == D::applicationType) && ! demo)
        captions.add ({ 2, right, UT::switchToMixCaption });
    else if (mode >= 41 && hasRemoteConsole() && ! csApp && ! isConsoleTemplate ("_Lite"))
        captions.add ({ 2, right, isConsoleTemplate ("DiGiCo") ? UT::consoleAuxCaption : UT::remoteAuxCaption });

    if (type == D::applicationType && ! demo)
        captions.add ({ 4, left, UT::assignUserModeCaption });
    else if (isEqEnabled() && mode != 20)
        captions.add ({ 4, left, UT::assignEqCaption });

    if (type == D::controlSurfaceType && ! demo)
        captions.add ({ 4, right, UT::danteFollowCaption });
    else if (! csApp && mode != 20)
        captions.add ({ 4, right, UT::phaseInvertCaption });

    if (iconSelector->isVisible())
        captions.add ({ 7, left, UT::assignIconCaption });

    return captions;
}

void UserSettingsScreen::paint (juce::Graphics& g)
{
    const int U = getThemeUnitSize(), S = getThemeSpacing(), W = getWidth();
    leftColumnX = 0;
    rightColumnX = juce::roundToInt (W / 2.0);

    g.setColour (getTextColour());
    g.setFont (getDefaultThemeFont());

    // The text is aligned to the bottom of its row, so that it sits directly above the control in
    // the next one. Width is limited to half the page less a spacing, and longer text is shortened
    // with an ellipsis.
    for (auto& caption : getCaptions())
        g.drawText (caption.text, caption.x, getRowY (caption.row), W / 2 - S, U, juce::Justification::bottomLeft, true);
}

//==============================================================================
void UserSettingsScreen::updateFromState (bool force)
{
    // Two steps clear their box and call this method again, so the depth is limited: calls at
    // depth 0, 1 and 2 run, a fourth nested one returns at once. A page that is not showing is
    // left as it is.
    if (! isShowing() || refreshDepth > 2)
        return;

    // Restores the depth on every way out, including the early returns below.
    const juce::ScopedValueSetter<int> depth (refreshDepth, refreshDepth + 1);

    // The page shows the window's mix, also where it was made for another record.
    if (auto* main = getMainComponent())
        if (auto* mix = main->getUser(); mix != nullptr && mix != getUser())
            setUser (mix);

    refreshNameTooltip();
    refreshModeAndDevicesVisibility();
    refreshNameAndIcon();

    // False means that a nested call has already refreshed the page; going on would repeat that
    // work with values read before it.
    if (! refreshAuxCombo())
        return;

    refreshOutputButtons();
    const bool danteRowChanged = refreshLinkVisibility();
    refreshTrackerCombo (force);

    mixCombo.setVisible (isControlSurfaceOrAppConnection() && getUserMode() != 20);
    refreshDanteFollowCombo();

    if (! refreshMixAssignment())
        return;

    refreshUserMode();

    if (! refreshConnectedDevices (force))
        return;

    // Row 6 has appeared or gone, so the client box and the icons have to move.
    if (danteRowChanged)
        resized();
}

void UserSettingsScreen::refreshNameTooltip()
{
    if (mixNameLabel.isVisible())
        setHelpTooltip (mixNameLabel, mixNameLabel.isEnabled() ? UT::nameEnabledTip : UT::nameDisabledTip, {}, 0.0f);
}

void UserSettingsScreen::refreshModeAndDevicesVisibility()
{
    const int type = getConnectedDeviceType();
    const bool demo = sender.get() != nullptr && sender->isDemoMode();

    userModeCombo.setVisible (type == D::applicationType && isControlSurfaceOrAppConnection());
    devicesCombo.setVisible (! ((type == D::applicationType && ! demo) || getUnitVersionNumber() < 50400
                                || getUserMode() == 20));
}

void UserSettingsScreen::refreshNameAndIcon()
{
    auto* mix = getUser();
    const int mode = getUserMode();
    const int type = getConnectedDeviceType();
    const bool csApp = isControlSurfaceOrAppConnection();
    // In mode 20 the device can be set to protect mix names; both the name and the icon selector
    // are then hidden.
    const bool protectedNames = mode == 20 && isProtectMixNamesInPersonalMode();

    if (mix != nullptr)
        iconSelector->setSelectedIcon (mix->getIcon());
    iconSelector->setVisible (! csApp && ! protectedNames);

    // A processor shows its mix name, a control surface its device name, and an application its
    // name only from unit version 50400 on.
    const bool nameShown = (! csApp || (type == D::applicationType && getUnitVersionNumber() >= 50400)
                            || type == D::controlSurfaceType)
                           && ! protectedNames;
    if (nameShown != mixNameLabel.isVisible())
    {
        mixNameLabel.setVisible (nameShown);
        // The caption is painted by the page and not by the label, so showing or hiding the label
        // alone would leave the caption as it was.
        repaint();
    }

    if (! nameShown)
        return;

    mixNameLabel.setEnabled (! isOutputRemoteMapped (getMixNumber()));

    // Setting the text now would overwrite what the user is typing.
    if (mixNameLabel.isBeingEdited())
        return;

    // A single click starts editing, a double click does not, and losing the focus keeps the typed
    // text instead of discarding it.
    mixNameLabel.setEditable (mode >= 20, false, false);

    juce::String text;
    // On an application or control surface the label holds the device's own name, taken from the
    // connection; otherwise it holds the name in the mix record. mixNameChanged makes the matching
    // distinction when the text is edited.
    if (isConnectedDeviceTypeIn ({ D::applicationType, D::controlSurfaceType }))
        text = sender.get() != nullptr ? sender->getUserName() : juce::String();
    else if (mix != nullptr)
        text = mix->getName();
    mixNameLabel.setText (text, juce::dontSendNotification);

    mixNameLabel.setColour (juce::Label::outlineColourId, mode >= 20 ? getTextColour() : juce::Colours::transparentBlack);
}

void UserSettingsScreen::refreshOutputButtons()
{
    auto* mix = getUser();
    const int mode = getUserMode();
    const bool csApp = isControlSurfaceOrAppConnection();
    const bool eq = isEqEnabled();
    const int firmware = sender.get() != nullptr ? sender->getDeviceFirmwareVersionNumber() : 0;

    outputEqCombo.setVisible (eq && mode != 20);
    outputEqCombo.setEnabled (eq && mode != 20);
    // Without notification, or outputEqChosen would send the template back to the unit on each
    // refresh.
    outputEqCombo.setSelectedId (eq ? getUserEqTemplateId() : 1, juce::dontSendNotification);

    phaseInvertButton.setToggleState (mix != nullptr && mix->getPhaseInvert(), juce::dontSendNotification);
    phaseInvertButton.setVisible (! csApp && mode != 20);

    // Values above 0 count as hidden; hideMixClicked itself writes 20 for hidden and 0 for shown.
    hideMixButton.setToggleState (mix != nullptr && mix->getMixHide() > 0, juce::dontSendNotification);
    hideMixButton.setVisible (! csApp && firmware >= 50302 && mode != 20);
}

// Returns whether the Dante name box has just appeared or gone. The old visibility must be
// compared before it is overwritten, since updateFromState uses the answer to decide on a new
// layout.
bool UserSettingsScreen::refreshLinkVisibility()
{
    const int type = getConnectedDeviceType();

    switchToMixButton.setVisible (isConnectedDeviceTypeIn ({ D::controlSurfaceType, D::applicationType }) && getUserMode() != 20);

    const bool danteShown = isSecondGenControlSurface() && isDanteFollowSelectable();
    const bool changed = danteShown != danteFollowCombo.isVisible();
    danteFollowCombo.setVisible (danteShown);

    danteFollowButton.setVisible (type == D::controlSurfaceType);
    return changed;
}

//==============================================================================
// Mix name, icon, output EQ, polarity and hiding.

void UserSettingsScreen::labelTextChanged (juce::Label* label)
{
    if (label == &mixNameLabel)
        mixNameChanged (label->getText());
}

// Prefers the connect screen held by the main component's user menu and falls back to one that
// contains this page. If there is neither, nothing happens.
void UserSettingsScreen::rebuildConnectList()
{
    if (auto* main = getMainComponent())
        if (auto* connect = main->getUserMenu().getConnectScreen())
        {
            connect->refreshDeviceList();
            return;
        }

    if (auto* connect = findParentComponentOfClass<ConnectScreen>())
        connect->refreshDeviceList();
}

// Renames the device when the connection is to an application or control surface, and the mix
// otherwise. An application gets both: after its own name is sent, the code runs on to the mix
// record, while a control surface returns before that.
void UserSettingsScreen::mixNameChanged (const juce::String& text)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    const int type = connection->getDeviceType();

    if (type == D::applicationType || type == D::controlSurfaceType)
    {
        sendToUnit (type == D::applicationType ? makeAppNameMessage (text) : makeUnitNameMessage (text, false));

        // The device announces itself under its new name: ask again once it has taken it.
        VornaTime::waitFor (1000);
        connection->reconnect (false);
        rebuildConnectList();

        if (type == D::controlSurfaceType)
            return;
    }

    if (auto* mix = getUser())
    {
        // The name is read back from the record for the message, so that the unit receives exactly
        // what the record holds.
        mix->setName (text, false, false);
        sendToUnit (makeUserNameMessage (getMixNumber(), mix->getName(), false));
    }
}

// Reached through handleButtonClick for the buttons inside the selector; the icon's name is the
// button's text. Modes below 20 may not change the icon.
void UserSettingsScreen::iconClicked (juce::Button& button)
{
    auto* mix = getUser();
    if (getUserMode() < 20 || mix == nullptr)
        return;

    mix->setIcon (button.getButtonText());
    iconSelector->setSelectedIcon (mix->getIcon());

    oscpkt::Message select (UT::iconSelectAddress);
    select.pushStr (mix->getIcon().toStdString());
    sendToUnit (select);
    // Follows the icon message, so that the list is updated with the new icon already sent.
    sendToUnit (oscpkt::Message (UT::updateUserListAddress));
}

void UserSettingsScreen::phaseInvertClicked()
{
    // The new value is the opposite of what the button shows. The record is written and marked as
    // changed only if it differs, but the message goes out either way, so a unit that disagrees
    // with the record is still set.
    const bool v = ! phaseInvertButton.getToggleState();

    if (auto* mix = getUser(); mix != nullptr && mix->getPhaseInvert() != v)
    {
        mix->setPhaseInvert (v);
        mix->setChanged (true);
    }

    phaseInvertButton.setToggleState (v, juce::dontSendNotification);

    oscpkt::Message m (UT::outputPhaseInvertAddress);
    m.pushBool (v);
    sendToUnit (m);
}

void UserSettingsScreen::hideMixClicked()
{
    // The button's state picks the value: shown as hidden gives 0, otherwise 20. As with the
    // polarity, the record changes only on a difference and the message is sent regardless.
    const int v = hideMixButton.getToggleState() ? 0 : 20;

    if (auto* mix = getUser(); mix != nullptr && mix->getMixHide() != v)
    {
        mix->setMixHide (v);
        mix->setChanged (true);
    }

    hideMixButton.setToggleState (v != 0, juce::dontSendNotification);
    sendToUnit (makeUserHideMessage (getMixNumber(), v));
}

void UserSettingsScreen::outputEqChosen()
{
    // An id of 0 means that nothing is selected, which can also be reported when a box is cleared.
    const int id = outputEqCombo.getSelectedId();
    if (id <= 0)
        return;

    sendMessagesToUnit (makeFilterTemplateMessages ("Output", getMixNumber(), id, 0.0f, 1.0f));

    // The selector keeps the choice until the processor's state with the new bands arrives.
    holdRefreshForUserInfo (true);
}

//==============================================================================
// Head tracker.

void UserSettingsScreen::refreshTrackerCombo (bool force)
{
    auto* connection = sender.get();
    auto* mix = getUser();
    // Rebuilding the items would pull the list away from under an open menu.
    if (trackerCombo.isPopupActive())
        return;

    const bool diagnostic = showsDiagnosticSettings();
    trackerCombo.setVisible (diagnostic);

    if (connection == nullptr)
        return;

    const auto trackers = connection->getTrackerNames();
    const auto ownId = connection->getUuid();

    // A rebuild happens when the number of trackers changes, when the box is still empty, or when
    // the caller forces it. Otherwise the items and the selection stay untouched.
    if (trackers.size() == trackerListSize && ! force && trackerCombo.getNumItems() > 0)
        return;

    trackerListSize = trackers.size();
    trackerCombo.clear (juce::dontSendNotification);
    trackerCombo.setSelectedId (0, juce::sendNotificationAsync);

    const auto current = mix != nullptr ? mix->getTracker() : juce::String();

    for (int k = 0; k < trackers.size(); ++k)
    {
        const auto& entry = trackers.getReference (k);
        // The window's own id is left out of the list.
        if (entry.equalsIgnoreCase (ownId))
            continue;

        const auto text = D::trackerDisplayText (entry);
        // The current tracker is found by comparing the end of its name with the part of the entry
        // after the last dash, and is marked with "*". trackerChosen removes that mark again
        // before it uses the text.
        const bool isCurrent = current.endsWith (D::afterLastDash (text));
        // The id comes from the position in the full list, so a skipped entry leaves a gap in the
        // ids.
        trackerCombo.addItem ((isCurrent ? "*" : "") + text, k + 1);
    }

    trackerCombo.addSeparator();
    trackerCombo.addItem (UT::dash, noTrackerId);
    trackerCombo.addSeparator();
    // The item is a switch: its text offers the opposite of the setting in force.
    trackerCombo.addItem (mix != nullptr && mix->getIgnorePitchAndRoll() ? UT::useRollAndPitch : UT::ignorePitchAndRoll,
                          pitchAndRollId);

    if (current == "None" || current.isEmpty())
        trackerCombo.setSelectedId (noTrackerId, juce::dontSendNotification);

    trackerCombo.setEnabled (diagnostic);

    // A tracker in use is not selected as an item; its shortened name is shown as the box's text
    // for "nothing selected" instead.
    auto nothing = current.replace ("Zq-", "");
    if (nothing.containsIgnoreCase ("000"))
        nothing = nothing.fromLastOccurrenceOf ("000", false, true);
    trackerCombo.setTextWhenNothingSelected (nothing);
}

void UserSettingsScreen::trackerChosen()
{
    auto* connection = sender.get();
    auto* mix = getUser();
    const auto text = trackerCombo.getText().removeCharacters ("*");
    const int id = trackerCombo.getSelectedId();

    // This item changes a setting and does not choose a tracker, so it must return before its text
    // is taken for a tracker name.
    if (id == pitchAndRollId)
    {
        if (mix == nullptr)
            return;

        mix->setIgnorePitchAndRoll (! mix->getIgnorePitchAndRoll());
        mix->setChanged (true);

        oscpkt::Message m (UT::ignorePitchAndRollAddress);
        m.pushBool (mix->getIgnorePitchAndRoll());
        sendToUnit (m);
        return;
    }

    lastTrackerText = text;
    if (text.isEmpty() || text.startsWith ("This") || mix == nullptr || connection == nullptr)
        return;

    // With no tracker left to report movement, the last orientation would stay in force. The
    // identity rotation (1, 0, 0, 0) is therefore stored and sent first. The message still carries
    // the old tracker's name, because setTracker is called only further down.
    if (text.equalsIgnoreCase ("none"))
    {
        mix->setTrackerOrientation (1.0f, 0.0f, 0.0f, 0.0f);
        const auto q = mix->getTrackerOrientation();

        oscpkt::Message m (UT::orientationAddress);
        m.pushFloat (q.w).pushFloat (q.x).pushFloat (q.y).pushFloat (q.z).pushStr (mix->getTracker().toStdString());
        sendToUnit (m, true);
    }

    oscpkt::Message change (UT::changeTrackerAddress);
    change.pushStr (text.toStdString());
    sendToUnit (change);
    wakeSendThread();

    mix->setTracker (text);
    connection->setTrackerIsThisApp (text == connection->getUuid());
}

//==============================================================================
// Console aux.

bool UserSettingsScreen::refreshAuxCombo()
{
    // Adds, renames, enables and orders the aux items, then selects the aux of this mix. Returns
    // false only when the list had to be cleared and a nested refresh has done the rest; a lock
    // that times out returns true, so the other steps still run.
    auto* connection = sender.get();
    const int mode = getUserMode();

    auxCombo.setVisible ((mode > 40 && hasRemoteConsole() && ! isControlSurfaceOrAppConnection())
                         || isTechnicianModeRefreshed (false));
    auxCombo.setEnabled (getDigiMappingMode() != 2);

    if (RemoteDeviceList::size() == 0 || connection == nullptr)
        return true;

    const auto target = connection->getTargetAddress();
    const int selected = auxCombo.getSelectedId();
    int previousIndex = -1;

    // The box's aux items by id, read in one pass: each of the box's own look-ups walks the
    // whole menu, which made a refresh of 998 auxes quadratic.
    struct AuxItem
    {
        int index = -1;
        juce::String text;
        bool enabled = true;
    };
    // Indexed by aux number, so slot 0 stays unused.
    std::vector<AuxItem> items ((size_t) maxConsoleAux + 1);
    int itemCount = 0;
    for (juce::PopupMenu::MenuItemIterator it (*auxCombo.getRootMenu(), true); it.next();)
    {
        const auto& item = it.getItem();
        // Separators have id 0 and do not count in the box's item indexes. Skipping them keeps
        // itemCount in step: with the initial items the dash has index 0, the ripple item 1 and
        // aux 1 index 2.
        if (item.itemID == 0)
            continue;
        if (item.itemID >= 1 && item.itemID <= maxConsoleAux && items[(size_t) item.itemID].index < 0)
            items[(size_t) item.itemID] = { itemCount, item.text, item.isEnabled };
        ++itemCount;
    }

    for (int n = 1; n <= maxConsoleAux; ++n)
    {
        juce::String name;
        bool mapped = false, free = true;
        {
            // The lock is taken anew for each aux and released before the box is changed. The
            // nested refresh further down takes it again, so it must not be held there.
            const D::LinkListGuard<false> guard (__LINE__);
            if (! guard.ok())
                return true;

            for (int i = 0; i < RemoteDeviceList::size(); ++i)
                if (auto* link = getRemoteDevice (i))
                {
                    const auto auxName = link->getAuxName (n);
                    // If several links name this aux, the last non-empty name is used.
                    if (auxName.isNotEmpty())
                        name = auxName;

                    // A mapping on any link makes the aux worth listing, but only one on the
                    // connected target makes it taken.
                    if (link->getLocalAuxForRemote (n) != RscOSCRemoteDevice::unmapped)
                    {
                        mapped = true;
                        if (link->getDeviceAddress() == target)
                            free = false;
                    }
                }
        }

        auto& item = items[(size_t) n];
        // Auxes 1 to 32 are listed in any case, higher ones only once they have a name or a
        // mapping. An aux that is already listed stays.
        if ((name.isNotEmpty() || mapped || n <= 32) && item.index < 0)
        {
            const auto added = "(" + juce::String (n) + ")";
            auxCombo.addItem (added, n);
            item = { itemCount++, added, true };
        }

        const int index = item.index;
        if (index < 0)
            continue;

        // Aux 5 named "Wedge" reads "(5) Wedge". Text and enabled state are compared with the
        // copies read above, so the box is touched only where something differs.
        const auto text = "(" + juce::String (n) + ") " + name;
        if (item.text != text)
        {
            auxCombo.changeItemText (n, text);
            item.text = text;
        }
        // The selected aux is itself mapped on the target and would be disabled without the second
        // condition.
        if (const bool enabled = free || n == selected; enabled != item.enabled)
        {
            auxCombo.setItemEnabled (n, enabled);
            item.enabled = enabled;
        }

        // New items go to the end of the box. Say 1 to 32 and 40 are listed, with 40 at index 34,
        // and aux 35 then gets a name: it is added at index 35, so at 40 the index falls from 35
        // to 34 and the list is rebuilt.
        if (index < previousIndex)
        {
            // A named or used aux turned up below one already listed: list them in order again.
            auxCombo.clear (juce::dontSendNotification);
            auxCombo.addItem (UT::dash, noAuxId);
            auxCombo.addSeparator();
            updateFromState (true);
            // The nested call filled the cleared box in ascending order, so this run has nothing
            // left to do.
            return false;
        }

        previousIndex = index;
    }

    const D::LinkListGuard<false> guard (__LINE__);
    if (! guard.ok())
        return true;

    const int mix = getMixNumber();
    // Without notification, or showing the present mapping would run auxChosen and write it again.
    for (int i = 0; i < RemoteDeviceList::size(); ++i)
        if (auto* link = getRemoteDevice (i); link != nullptr && link->getDeviceAddress() == target)
            auxCombo.setSelectedId (link->getRemoteAux (mix), juce::dontSendNotification);

    return true;
}

void UserSettingsScreen::auxChosen()
{
    auto* connection = sender.get();
    const int id = auxCombo.getSelectedId();
    if (connection == nullptr || id <= 0 || RemoteDeviceList::size() == 0)
        return;

    // Held as writer up to the return, because the mappings of the links are changed below.
    const D::LinkListGuard<true> guard (__LINE__);
    if (! guard.ok())
        return;

    const auto target = connection->getTargetAddress();
    const int mix = getMixNumber();
    const int mixes = connection->getNumSelectableUsers ({}, 1000, true);
    // In this setting the mixes take over the names of the console's auxes.
    const bool consoleNames = getDigiSyncMaster() == 2;

    // The map is grown to the mix that is set, also when the registry counts fewer mixes.
    auto store = [&] (RscOSCRemoteDevice& link, int k, int aux)
    {
        sendToUnit (link.setRemoteAuxAndCreateMessage (k, aux, juce::jmax (mixes, k)));
    };

    // Gives the mixes after this one consecutive auxes. If mix 3 is on aux 7 and there are 6
    // mixes, mix 4 gets aux 8, mix 5 aux 9 and mix 6 aux 10. Mixes before this one are not
    // touched. The box itself returns to this mix's own aux with the next refreshAuxCombo.
    if (id == rippleAuxesId)
    {
        for (int i = 0; i < RemoteDeviceList::size(); ++i)
        {
            auto* link = getRemoteDevice (i);
            if (link == nullptr || link->getDeviceAddress() != target)
                continue;

            int a = link->getRemoteAux (mix);

            if (a >= 1 && a <= maxConsoleAux)
            {
                // The ripple stops at the console's last aux: the mixes beyond keep theirs.
                for (int k = mix + 1; k <= mixes && a < maxConsoleAux; ++k)
                {
                    ++a;
                    if (consoleNames)
                        if (const auto name = link->getAuxName (a); name.isNotEmpty())
                            sendToUnit (makeUserNameMessage (k, name.substring (0, 10), false));
                    store (*link, k, a);
                }
            }
            else if (a == RscOSCRemoteDevice::unmapped)
            {
                for (int k = mix + 1; k <= mixes; ++k)
                {
                    if (consoleNames)
                        sendToUnit (makeUserNameMessage (k, "Mix " + juce::String (k), false));
                    store (*link, k, RscOSCRemoteDevice::unmapped);
                }
            }
        }
        return;
    }

    if (auto* user = getUser(); user != nullptr && consoleNames)
    {
        juce::String name;
        if (id >= 1 && id <= maxConsoleAux)
        {
            if (auto* first = getRemoteDevice (0))
                name = first->getAuxName (id);
        }
        else if (id == noAuxId)
        {
            name = user->getDefaultMixName();
        }

        // An aux without a name must not blank the mix's name.
        if (name.isNotEmpty())
        {
            user->setName (name, false, false);
            sendToUnit (makeUserNameMessage (mix, user->getName(), false));
        }
    }

    // Only links to the connected target are written, and only where the mapping really changes,
    // so choosing the same aux again sends no mapping message.
    for (int i = 0; i < RemoteDeviceList::size(); ++i)
        if (auto* link = getRemoteDevice (i); link != nullptr && link->getDeviceAddress() == target
                                                  && link->getRemoteAux (mix) != id)
            store (*link, mix, id);
}

//==============================================================================
// Control-surface and app links.

void UserSettingsScreen::refreshDanteFollowCombo()
{
    // The box is filled anew on each refresh: first the default entry with the device's own name,
    // then the own, console and other devices, divided by separators.
    danteFollowCombo.clear (juce::dontSendNotification);

    const auto settings = getRemoteAppSettings();
    const auto danteName = getDanteDeviceName();
    // A reported name of its own takes precedence; otherwise the name is derived from the device
    // name by sanitiseUnitName.
    const auto defaultName = settings.getValue ("VornteName").isNotEmpty() ? settings.getValue ("VornteName")
                                                                           : sanitiseUnitName (settings.getValue ("GorvelName"));
    const auto shown = danteName.isNotEmpty() ? danteName : defaultName;

    danteFollowCombo.addItem (UT::danteDefaultPrefix + defaultName + (isOwnDanteDeviceVisible() ? "" : UT::danteUnresolved),
                              defaultDanteNameId);

    juce::StringArray own, console, other;
    getDanteDeviceList (own, console, other, true);

    // The ids run on through all three lists, so a device's id changes with the lists before it.
    // danteFollowNameChosen therefore takes the name from the text and not from the id.
    int id = firstDanteDeviceId;
    danteFollowCombo.addSeparator();
    danteFollowCombo.addSectionHeading (UT::danteCustomHeading);
    for (auto* list : { &own, &console, &other })
    {
        if (list != &own)
            danteFollowCombo.addSeparator();
        for (auto& entry : *list)
            danteFollowCombo.addItem (entry, id++);
    }

    // Seen when the chosen transmitter is in none of the lists: its name is still shown, marked as
    // unresolved.
    danteFollowCombo.setTextWhenNothingSelected (danteName + UT::danteUnresolved);

    if (isDanteAutoConnect() && (danteName.isEmpty() || danteName.equalsIgnoreCase (getUnitDanteName())))
    {
        danteFollowCombo.setSelectedId (defaultDanteNameId, juce::dontSendNotification);
    }
    else
    {
        for (int i = 0; i < danteFollowCombo.getNumItems(); ++i)
            if (danteFollowCombo.getItemText (i).upToFirstOccurrenceOf (" ", false, false).equalsIgnoreCase (shown))
            {
                danteFollowCombo.setSelectedItemIndex (i, juce::dontSendNotification);
                break;
            }
    }

    danteFollowCombo.repaint();
}

bool UserSettingsScreen::refreshMixAssignment()
{
    // Fills the mix box and selects the mix that the device reports as its own. Returns false only
    // when the known users could not be copied, which ends the whole refresh; the other early
    // exits return true.
    auto* connection = sender.get();
    const bool csApp = isControlSurfaceOrAppConnection();

    // During a hold-off the reported settings may be older than the user's choice, so neither the
    // box nor the Dante button is touched.
    if (connection == nullptr || ! csApp || mixCombo.isPopupActive() || ! isHoldOffOver())
    {
        // A stamp more than 5000 ms away in either direction is dropped, so that one lying far
        // ahead cannot keep the box frozen.
        if (holdOffUntil != 0 && std::abs (VornaTime::millisecondsUntil (holdOffUntil, now())) > 5000)
            holdOffUntil = 0;
        return true;
    }

    const auto settings = getRemoteAppSettings();
    danteFollowButton.setToggleState (isDanteAutoConnect(), juce::dontSendNotification);

    std::vector<OscMsgSenderAdvanced::KnownUser> records;
    if (! connection->copyKnownUsers (records, 1000))
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    auto isProcessorMix = [] (const juce::PropertySet& r)
    {
        const int type = r.getIntValue ("GorvelDeviceType");
        return type != D::controlSurfaceType && type != D::applicationType;
    };

    // The text has the form "Rack:3 | Vocals": device, output, mix name. mixChosen takes it apart
    // again at ":" and " | ", so the two must be changed together.
    auto entryText = [] (const juce::PropertySet& r)
    {
        return r.getValue ("GorvelName") + ":" + r.getValue ("Output") + " | " + r.getValue ("Name");
    };

    const int sel0 = mixCombo.getSelectedId();
    const bool reportsUser = settings.containsKey ("UserID");
    const auto reportedName = settings.getValue ("GorvelName");
    const int reportedId = settings.getIntValue ("UserID");
    int assigned = 0;
    juce::String texts;

    for (size_t i = 0; i < records.size(); ++i)
    {
        auto& r = *records[i];
        if (! isProcessorMix (r))
            continue;

        // All processor mixes run into one text, whose hash shows whether the list has changed in
        // content or order.
        texts << entryText (r);

        if (settings.containsKey ("GorvelName") && reportsUser && reportedName == r.getValue ("GorvelName")
            && reportedId == r.getIntValue ("Output"))
        {
            // The item id is the position in the records plus 1, as in the loop that fills the box
            // below; an id of 0 is thus left for "none".
            assigned = (int) i + 1;
            // The reported mix is not the selected one, so the list is rebuilt even if its texts
            // are unchanged. The follow entry is spared, since it is selected in place of the
            // mix's own item.
            if (sel0 != assigned && sel0 != followThisAppId)
                knownMixListHash = -1;
        }
    }

    const auto hash = texts.hashCode64();
    if (hash != knownMixListHash)
    {
        knownMixListHash = hash;
        // The box stays hidden until updateFromState shows it again. mixChosen ignores a hidden
        // box, so a notification from the clearing that arrives meanwhile is not taken for a
        // choice.
        mixCombo.setVisible (false);
        mixCombo.clear (juce::sendNotificationAsync);
        mixCombo.addItem (UT::followThisApp, followThisAppId);
        if (getUnitVersionNumber() >= 50500)
            mixCombo.addItem (UT::notConnected, notConnectedId);

        juce::String lastDevice;
        for (size_t i = 0; i < records.size(); ++i)
        {
            auto& r = *records[i];
            // Draws a line wherever the device changes between neighbouring records.
            if (r.getValue ("GorvelName") != lastDevice)
            {
                mixCombo.addSeparator();
                lastDevice = r.getValue ("GorvelName");
            }

            if (isProcessorMix (r))
                mixCombo.addItem (entryText (r), (int) i + 1);
        }
    }

    int sel = assigned;
    // If the device follows this connection's own user, the follow entry is shown in place of the
    // mix it currently has.
    const auto followed = connection->getLostrolTargetName();
    if (followed.isNotEmpty() && followed == connection->getUserName())
        sel = followThisAppId;

    switchToMixButton.setEnabled (true);

    if (! reportsUser)
    {
        // Fewer than three properties are taken to mean that the settings have not arrived yet;
        // with more of them, a missing user id means that the device has no mix. The cast is
        // needed because getAllProperties() is not const.
        mixCombo.setTextWhenNothingSelected (const_cast<juce::PropertySet&> (settings).getAllProperties().size() < 3 ? UT::waitingForInfo : UT::notConnected);
        switchToMixButton.setEnabled (false);
        return true;
    }

    if (mixCombo.getSelectedId() != sel)
    {
        // Recorded along with the selection, so that mixChosen can recognise this value as already
        // assigned and not send it out again.
        assignedMixId = sel;
        mixCombo.setSelectedId (sel, juce::dontSendNotification);
        mixCombo.repaint();
        assignedMixText = mixCombo.getText();
    }

    // The reported mix is not among the known ones. The box then shows what the device said, for
    // example "3@Rack" with the unresolved mark, and there is nothing to switch to.
    if (sel < 1)
    {
        mixCombo.setTextWhenNothingSelected (settings.getValue ("UserID") + "@" + reportedName + UT::unresolved);
        switchToMixButton.setEnabled (false);
    }

    return true;
}

void UserSettingsScreen::refreshUserMode()
{
    if (! isControlSurfaceOrAppConnection())
        return;

    // A device that reports no mode gives 0, which matches no item. Within the hold-off the old
    // report must not replace a mode just chosen.
    const int tm = getRemoteAppSettings().getIntValue ("TechnicianMode", 0);
    if (isHoldOffOver() && userModeCombo.getSelectedId() != tm)
        userModeCombo.setSelectedId (tm, juce::sendNotificationAsync);
}

bool UserSettingsScreen::refreshConnectedDevices (bool force)
{
    // Lists the other clients working on this mix. Returns false when the status lock timed out or
    // a nested refresh has taken over, and true otherwise, also when there is no device list.
    auto* connection = sender.get();
    auto* mix = getUser();
    if (connection == nullptr)
        return true;

    const bool detailed = getUnitLogLevel() >= 4;
    const bool consoleSync = connection->isConsoleSyncActive();
    const auto ownId = connection->getUuid();
    const auto mixName = mix != nullptr ? mix->getName() : juce::String();

    struct Client
    {
        juce::String type, user, ip, uid;
        int mode = 0;
    };
    // The clients are copied while the lock is held and the box is filled after its release. That
    // keeps the lock short, and the nested refresh below takes it again.
    std::vector<Client> clients;
    {
        const ReadLockTryGuard guard (getStatusLock(), statusLockTimeoutMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return false;
        }

        auto* tree = getStatusXml();
        auto* status = tree != nullptr ? tree->getChildByName ("Status") : nullptr;
        juce::XmlElement* devices = nullptr;
        if (status != nullptr)
            for (auto* entry : status->getChildIterator())
                if (entry->getStringAttribute ("Name") == "BinMon")
                    devices = entry->getChildByName ("Devices");

        if (devices == nullptr)
            return true;

        for (auto* device : devices->getChildWithTagNameIterator ("Device"))
        {
            if (device->getIntAttribute ("TimedOut") != 0)
                continue;

            auto type = device->getStringAttribute ("Type").replace ("vorna", "VORNA");
            // An application on Linux gets a type of its own. deviceChosen tests for ":app", so it
            // does not treat such an entry as an application.
            if (type.equalsIgnoreCase ("vorna:app") && device->getStringAttribute ("OS").equalsIgnoreCase ("linux"))
                type = "VORNA:lostrepane";

            Client c { type, device->getStringAttribute ("User"), device->getStringAttribute ("IP"),
                       device->getStringAttribute ("UID"), device->getIntAttribute ("Mode") };

            // Keeps clients whose user name equals the name of this mix, leaving out the local
            // loopback and this window itself.
            if (c.user == mixName && c.ip != "127.0.0.1" && c.uid != ownId)
                clients.push_back (c);
        }
    }

    int n = 0;
    for (auto& c : clients)
    {
        ++n;
        // Items are numbered from 1 without gaps, so client n has id n and index n - 1. The text
        // put in here is replaced below.
        while (devicesCombo.getNumItems() < n)
            devicesCombo.addItem (UT::testItem, devicesCombo.getNumItems() + 1);

        juce::String text;
        bool enabled = false;

        // The client is looked up by a pattern of user name and address. Only a known one can be
        // connected to; the others are listed but disabled, as are all of them during console
        // sync.
        if (auto known = connection->getKnownUser (0, "*" + c.user + "*" + c.ip + "*", 40))
        {
            auto serial = known->getValue ("Serial");
            const auto device = known->getValue ("GorvelName");
            if (device.isNotEmpty() && device != serial)
                serial = device + " | " + serial;

            const auto port = known->getIntValue ("Output") == D::appPort ? juce::String() : ":" + known->getValue ("Output");
            // deviceChosen reads the address back from behind the last " | " and looks for ":app"
            // in the text, so this layout must stay in step with it.
            text = c.type.replace ("VORNA", "") + " " + serial + port + " | " + c.ip;
            enabled = ! consoleSync;
        }
        else
        {
            text = c.type + " (" + technicianModeToString (c.mode, false) + ")";
            if (detailed)
                text << ":" << c.uid;
            text << " | " << c.ip;
        }

        if (devicesCombo.getItemText (n - 1) != text)
            devicesCombo.changeItemText (n, text);
        devicesCombo.setItemEnabled (n, enabled);
    }

    // Some clients have gone. The box is emptied and filled again by a nested refresh, and false
    // tells the outer one to stop.
    if (devicesCombo.getNumItems() > n)
    {
        devicesCombo.clear (juce::sendNotificationAsync);
        updateFromState (force);
        return false;
    }

    // The box works as a menu of actions: with nothing left selected, the same client can be
    // chosen again. deviceChosen ignores the id 0.
    devicesCombo.setSelectedId (0, juce::sendNotificationAsync);
    return true;
}

void UserSettingsScreen::sendToTargetPort (const oscpkt::Message& message, int port)
{
    if (auto* connection = sender.get())
        connection->sendAndDestroy (connection->getTargetAddress(), port, message);
}

void UserSettingsScreen::mixChosen()
{
    auto* connection = sender.get();
    // Also catches notifications that arrive while refreshMixAssignment has the box hidden for a
    // rebuild.
    if (connection == nullptr || ! mixCombo.isVisible()
        || ! (getConnectedDeviceType() == D::controlSurfaceType || connection->getDeviceType() == D::applicationType))
        return;

    const int id = mixCombo.getSelectedId();
    // The value was set by a refresh or is already in force, so nothing is sent.
    if (id == assignedMixId)
        return;

    assignedMixId = id;
    if (id == 0)
        return;

    if (id == followThisAppId)
    {
        juce::Logger::writeToLog (UT::logFollowThisApp);
        // The device is pointed at this connection's own user name and target address.
        // refreshMixAssignment later recognises the follow entry by that same name.
        connection->setLostrolTarget (connection->getUserName(), connection->getTargetAddress().toString());
    }
    else if (id == notConnectedId)
    {
        juce::Logger::writeToLog (UT::logUnassign);
        connection->clearLostrolTarget();

        oscpkt::Message m (UT::autoconnectAddress);
        // An empty name with output 0 and an empty address releases the mix.
        m.pushStr ("").pushInt32 (0).pushStr ("");
        sendToTargetPort (m, D::appPort);
    }
    else
    {
        const auto text = mixCombo.getText();
        juce::Logger::writeToLog (UT::logAssign + text);

        // "Rack:3 | Vocals" is first cut to "Rack:3", then split into the name "Rack" and output
        // 3. Without a name or a positive output no message is sent.
        const auto t = text.upToFirstOccurrenceOf (" | ", false, false);
        const auto name = t.upToFirstOccurrenceOf (":", false, true);
        const int output = t.fromLastOccurrenceOf (":", false, false).getIntValue();

        if (name.isNotEmpty() && output > 0)
        {
            connection->clearLostrolTarget();

            oscpkt::Message m (UT::autoconnectAddress);
            m.pushStr (name.toStdString()).pushInt32 (output);

            if (auto entry = connection->findKnownUser (output, name))
            {
                const juce::IPAddress address (entry->getValue ("GorvelIP"));
                // An address that belongs to this machine is replaced by the unspecified address.
                // If the mix is not among the known users, the message ends after the output.
                m.pushStr (isOwnIpAddress (address) ? "0.0.0.0" : address.toString().toStdString());
                m.pushInt32 (entry->getIntValue ("GorvelDeviceType"));
            }

            sendToTargetPort (m, D::appPort);
        }
    }

    assignedMixText = mixCombo.getText();
    // The device needs time to report the new mix; until then refreshMixAssignment must not put
    // the old one back.
    holdOffUntil = now() + choiceHoldOffMs;
}

void UserSettingsScreen::userModeChosen()
{
    auto* connection = sender.get();
    if (connection == nullptr || ! userModeCombo.isVisible()
        || ! isConnectedDeviceTypeIn ({ D::controlSurfaceType, D::applicationType }))
        return;

    const int id = userModeCombo.getSelectedId();
    // Rejects the 0 of an empty selection and ids beyond the listed modes.
    if (id < 10 || id > 40)
        return;

    const int output = connection->getSelectedOutput();
    // The selected output is used as the port when there is one; otherwise the message goes to the
    // usual application port.
    const int port = output > 0 ? output : D::appPort;

    // Never to this window itself: the mode would switch the window's own connection.
    if (port == connection->getReceivePort() && isOwnIpAddress (connection->getTargetAddress()))
        return;

    oscpkt::Message m (UT::modeAddress);
    m.pushInt32 (id);
    sendToTargetPort (m, port);
    holdOffUntil = now() + choiceHoldOffMs;
}

void UserSettingsScreen::deviceChosen()
{
    auto* connection = sender.get();
    const int id = devicesCombo.getSelectedId();
    if (connection == nullptr || id <= 0)
        return;

    auto text = devicesCombo.getText();
    // Must be read before the next line removes the suffix it looks for.
    const bool isApp = text.contains (":app");
    text = text.replace (":lostrepane", "").replace (":app", "");

    const auto address = text.fromLastOccurrenceOf (" | ", false, false);
    int output = D::leadingInteger (text.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" | ", false, false));

    // An application without an output above 1 is reached at the application port; any other
    // client without an output gets output 1.
    if (isApp && output <= 1)
        output = D::appPort;
    else if (output == 0)
        output = 1;

    connection->connectToDevice (juce::IPAddress (address), D::unitPort, output, {});
}

void UserSettingsScreen::danteFollowClicked()
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    const bool v = ! danteFollowButton.getToggleState();
    danteFollowButton.setToggleState (v, juce::dontSendNotification);

    if (auto config = connection->getDeviceConfig())
        config->setValue (UT::danteAutoConnectKey, v);

    sendToTargetPort (makeAppSetPropertyMessage (UT::danteAutoConnectKey, v ? "1" : "0"), connection->getTargetPort() + 1);
    // refreshMixAssignment sets this button from the reported settings, so it has to wait until
    // the device has taken the new value.
    holdOffUntil = now() + choiceHoldOffMs;

    if (v)
        if (auto* main = getMainComponent())
            main->showConfirmation (UT::danteFollowWarning + WebPages::getPageAddress (UT::danteFollowHelpPath), false, true);
}

void UserSettingsScreen::danteFollowNameChosen()
{
    auto* connection = sender.get();
    const int id = danteFollowCombo.getSelectedId();
    if (connection == nullptr || id <= 0)
        return;

    auto text = danteFollowCombo.getText();
    const bool autoConnect = id > 1;

    if (auto config = connection->getDeviceConfig())
        config->setValue (UT::danteAutoConnectKey, autoConnect);
    sendToTargetPort (makeAppSetPropertyMessage (UT::danteAutoConnectKey, autoConnect ? "1" : "0"),
                      connection->getTargetPort() + 1);

    // The default entry is sent as an empty name and not by the name shown in its text.
    if (text.endsWith (UT::danteDefaultSuffix) || id == defaultDanteNameId)
        text = {};

    const auto name = text.upToFirstOccurrenceOf (" ", false, false);

    oscpkt::Message m (UT::danteFollowNameAddress);
    m.pushStr (name.toStdString());
    sendToUnitAppPort (m);
    // Recorded here as well as sent, under the key for the transmitter name.
    setRemoteAppSetting (UT::danteFollowNameKey, name);

    // No confirmation appears for "OFF". An empty name is announced as the default transmitter,
    // other names as a custom one.
    if (name != "OFF")
        MainVORNAappComponent::showConfirmationEverywhere (name.isEmpty() ? juce::String (UT::defaultTransmitterName)
                                                                          : UT::customTransmitterName + name);
}

//==============================================================================
void UserSettingsScreen::comboBoxChanged (juce::ComboBox* box)
{
    // Must be worked out before the handlers run: mixChosen stores the new id in assignedMixId,
    // after which a real choice would look like one already assigned. Changes of the mix box to
    // nothing or to the assigned mix come from refreshes and must not hold the page back.
    const bool holdsOff = ! (box == &mixCombo && (mixCombo.getSelectedId() == 0 || mixCombo.getSelectedId() == assignedMixId));

    if (box == &outputEqCombo)          outputEqChosen();
    else if (box == &trackerCombo)      trackerChosen();
    else if (box == &auxCombo)          auxChosen();
    else if (box == &mixCombo)          mixChosen();
    else if (box == &userModeCombo)     userModeChosen();
    else if (box == &devicesCombo)      deviceChosen();
    else if (box == &danteFollowCombo)  danteFollowNameChosen();

    if (holdsOff)
    {
        setInteractionHoldOff (choiceHoldOffMs);
        stampInteractionTime();
    }
}

void UserSettingsScreen::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);

    if (button == nullptr)
        return;

    // The icon buttons belong to the selector and are not members of this page, so they are
    // recognised by their common name; the others are compared by address.
    if (button->getName() == UT::iconButtonName)
        iconClicked (*button);
    else if (button == &phaseInvertButton)
        phaseInvertClicked();
    else if (button == &hideMixButton)
        hideMixClicked();
    else if (button == &switchToMixButton)
        connectToConfiguredUnit();
    else if (button == &danteFollowButton)
        danteFollowClicked();
}

void UserSettingsScreen::connectionChanged (int kind, bool)
{
    // Other kinds of change do not affect the mix list. On a change of user the box is emptied,
    // and the reset hash and hold-off let the next refresh rebuild it at once.
    if (kind != ConnectionChangeKind::USERCHANGED)
        return;

    // Called from the connection's threads too: the page's state changes on the message thread.
    juce::Component::SafePointer<UserSettingsScreen> page (this);
    auto reset = [page]
    {
        if (page == nullptr)
            return;
        page->mixCombo.clear (juce::sendNotificationAsync);
        page->knownMixListHash = -1;
        page->holdOffUntil = 0;
    };

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        reset();
    else
        juce::MessageManager::callAsync (reset);
}

//==============================================================================
void UserSettingsScreen::testModeStep()
{
    // Operates one randomly picked child the way a user would, so that the normal handlers run.
    // Labels and boxes are therefore set with notification, unlike in the refresh steps.
    if (! isShowing())
        return;

    const int index = pickTestChildIndex (getNumChildComponents());
    auto* child = getChildComponent (index);
    if (child == nullptr)
        return;

    if (auto* button = dynamic_cast<juce::Button*> (child))
    {
        if (button->isVisible())
            button->triggerClick();
    }
    else if (child == &mixNameLabel)
    {
        // Takes the top five bits of a 32-bit value, which gives 0 to 31 and names from "T0" to
        // "T31".
        const int number = (int) ((nextTestRandom() >> 27) & 31);
        mixNameLabel.setText ("T" + juce::String (number), juce::sendNotificationAsync);
    }
    else if (child == &outputEqCombo)
    {
        const int items = outputEqCombo.getNumItems();
        if (items > 0)
            outputEqCombo.setSelectedItemIndex ((int) ((double) nextTestRandom() / 4294967296.0 * items),
                                                juce::sendNotificationAsync);
    }

    // A child that is itself such an element is given its own timer at the same interval, so that
    // it can test its own contents. The flag keeps this from happening again while test mode is
    // marked as active.
    if (auto* element = dynamic_cast<OscGUIElement*> (child); element != nullptr && ! isGuiTestModeActive())
    {
        setGuiTestModeActive (true);
        element->setTestModeInterval (getTestModeInterval());
        element->startTimer (getTestModeInterval());
    }
}
