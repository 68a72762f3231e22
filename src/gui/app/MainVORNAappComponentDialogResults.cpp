// The results of the window's dialogs: the user-mode wizard, maintenance access, the
// Show/Admin password prompt, the one modal callback of every held dialog with its table of
// result codes, and the console link set-up of the console-detected dialog.

#include "MainVORNAappComponent.h"

#include "ClosedDialogs.h"
#include "WindowTopBar.h"
#include "client/OscMsgSenderAdvanced.h"
#include "gui/config/UserMenu.h"
#include "gui/connect/ConnectScreen.h"
#include "gui/presets/PresetScreen.h"
#include "gui/status/StatusScreen.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/AppSettings.h"
#include "messaging/MaintenancePasswordStore.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    constexpr int wizardRadioGroup = 5;
    constexpr int wizardHelpResult = 203;
    // The page number setUpConsoleLink hands to userMenu->showPage once the link settings are
    // stored.
    constexpr int extCtrlPage = 7;

    // The wizard
    constexpr const char* firstRunTitle = "NEW TO VORNA:app?";
    constexpr const char* wizardTitle = "SELECT VORNA:app USER MODE";
    constexpr const char* welcomeText =
        "Welcome to VORNA:app. It seems you are using the app for the first time. Let's quickly check which user "
        "description fits you best. If in doubt click on the Online Help button and learn more online.\n\n";
    constexpr const char* protectedText = " Password Protected!";

    struct WizardMode
    {
        int mode;
        const char* text;
    };

    // The table order is the button order in the wizard. Each mode value is also the button's
    // component ID and the command id given to handleDialogButton, so it must stay within 1 to 98
    // to be taken as a mode choice.
    const WizardMode wizardModes[] = { { musicianMode, "Musician" }, { personalMode, "Personal" },
                                       { showMode, "Show" }, { adminMode, "Admin" } };

    // Maintenance
    constexpr const char* maintenanceTitle = "MAINTENANCE MODE";
    constexpr const char* maintenanceText = "Enter Password for Maintenance Mode.";
    // Serves as the field's name as well: openMaintenanceDialog adds the editor under this text
    // and enterMaintenanceFromDialog looks it up by the same text.
    constexpr const char* maintenanceField = "PW:";
    constexpr const char* wrongMaintenanceText = "Wrong Password!";
    constexpr const char* maintenanceOnText =
        "Maintenance Mode Activated. Press and hold CONFIG for 3 seconds to quit this mode.";

    // The password prompt
    constexpr const char* wrongPasswordText = "Wrong password.";
    constexpr const char* reconnectReason = "Connect to Processor after PWneeded: ";

    // The console-detected dialog
    constexpr const char* consoleTemplate = "OSC_DiGiCo_2023_template.VORNAremote";

    const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);

    // A missing dialog and a missing field both read as empty text. Callers that go on to
    // getIntValue therefore get 0 and need no null check of their own.
    juce::String fieldText (juce::AlertWindow* dialog, const char* name)
    {
        auto* editor = dialog != nullptr ? dialog->getTextEditor (name) : nullptr;
        return editor != nullptr ? editor->getText() : juce::String();
    }

    // The wizard: Escape clicks the mode button that carries it (the current mode).
    struct UserModeWizard : VornaAlertWindow
    {
        UserModeWizard (const juce::String& title, const juce::String& text, juce::Component* owner)
            : VornaAlertWindow (title, text, juce::MessageBoxIconType::NoIcon, owner)
        {
        }

        bool keyPressed (const juce::KeyPress& key) override
        {
            for (int i = 0; i < getNumCustomComponents(); ++i)
                if (auto* button = dynamic_cast<juce::Button*> (getCustomComponent (i)))
                    if (button->isRegisteredForShortcut (key))
                    {
                        // triggerClick posts the click instead of running it here, so the key
                        // handler has returned before the button's onClick starts. A radio button
                        // that is already on stays on and still reports the click, so Escape
                        // chooses the current mode again.
                        button->triggerClick();
                        return true;
                    }

            return VornaAlertWindow::keyPressed (key);
        }
    };
}

//==============================================================================
juce::int64 MainVORNAappComponent::hashPassword (const juce::String& password)
{
    // Unsigned, so that long passwords wrap modulo 2^64 in a defined way; only the finished value
    // is turned into a signed one.
    juce::uint64 hash = 0;
    for (auto p = password.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101 + (juce::uint64) p.getAndAdvance();
    return (juce::int64) hash;
}

// Both the window and the dialog are held weakly, because a modal callback runs later from the
// message loop and either may be deleted by then. JUCE's modal manager owns the callback once it
// is attached.
juce::ModalComponentManager::Callback* MainVORNAappComponent::makeDialogCallback (juce::Component& dialog)
{
    // A dialog replaced or closed before its callback runs has nothing left to answer.
    juce::Component::SafePointer<MainVORNAappComponent> self (this);
    juce::Component::SafePointer<juce::Component> shown (&dialog);
    return juce::ModalCallbackFunction::create ([self, shown] (int result)
    {
        if (self != nullptr && ! ClosedDialogs::isClosed (shown.getComponent()))
            dialogFinished (result, self.getComponent());
    });
}

// Static, as the modal callback captures no plain "this"; it passes the pointer it has just
// checked.
void MainVORNAappComponent::dialogFinished (int result, MainVORNAappComponent* component)
{
    if (component != nullptr)
        component->runDialogResult (result);
}

void MainVORNAappComponent::runDialogResult (int result)
{
    // The results that read the service dialog's fields act only while it exists.
    const bool withServiceDialog = serviceDialog != nullptr;

    // Cancel buttons return 0, which has no case and so only closes the service dialogs below.
    switch (result)
    {
        case 1: enterMaintenanceFromDialog(); break;
        case 3: case 4: case 5:
            if (withServiceDialog)
                setUpConsoleLink (result);
            break;
        case 6: switchToAutoMapping(); break;
        case 7: openWebPage ("digico", {}, {}); break;
        case 8: if (withServiceDialog) sendCustomOscFromDialog(); break;
        case 9: if (withServiceDialog) sendMessageFromDialog(); break;
        case 10: openWebPage ("osc", {}, {}); break;
        case 11: if (withServiceDialog) setPropertyFromDialog(); break;
        case 202: openWebPage ("jqz-5-6", {}, {}); break;
        // Leaves by its own return: the dialogs are closed before the CONFIG click, not after it,
        // so that whatever the click opens is not closed again. The pending flag stays set until
        // openUserModeWizard clears it.
        case wizardHelpResult:
            openWebPage ("user-modes", {}, {});
            closeServiceDialogs();
            timerState.firstRunWizardPending = true;
            if (configButton != nullptr)
                configButton->triggerClick();
            return;
        case 205: case 206: routeAudioFromWizard (result); break;
        case 207: openWebPage ("discovery", {}, {}); break;
        case 208:
            if (auto* page = userMenu != nullptr ? userMenu->getStatusScreen() : nullptr)
                page->showIpConnectDialog();
            break;
        case 209: if (withServiceDialog) setReceivePortFromDialog(); break;
        default: break;
    }

    // Comes last because the cases above still read their values from the service dialog's fields.
    closeServiceDialogs();
}

//==============================================================================
void MainVORNAappComponent::handleDialogButton (int commandId)
{
    // The id ranges must not overlap: 0 closes, 1 to 98 is a user mode, and the three password
    // results are compared one by one. Other ids do nothing except remove the password prompt.
    if (commandId == 0)
        closeServiceDialogs();
    else if (commandId >= 1 && commandId <= 98)
        switchUserMode (commandId);
    else if (commandId == passwordCancelResult || commandId == passwordHelpResult || commandId == passwordOkResult)
        answerPasswordDialog (commandId);

    // After every dialog button the password prompt goes.
    if (passwordDialog != nullptr)
    {
        // Cancel and a matching password have already moved the prompt out of the member, so this
        // acts after a wrong password, the help button or an unrelated command. Modal state ends
        // before the window is destroyed.
        if (passwordDialog->isCurrentlyModal (false))
            passwordDialog->exitModalState (0);
        passwordDialog.reset();
    }
}

void MainVORNAappComponent::switchUserMode (int mode)
{
    connection->setTechnicianMode (mode);
    // Remembered beyond this call: if the processor asks for a password, answerPasswordDialog sets
    // this mode again once the typed text matches.
    startUserMode = mode;
    topBar->snapshotNameButton.setButtonText ({});

    connection->cleanUpKnownUsers (true, true);
    connection->requestUserList (false);
    connection->searchForServers (false, {}, false);
    connection->reconnect (false);

    rebuildMixButtons();
    updateScreenVisibility (false);
    if (auto* presets = userMenu->getPresetPage())
        presets->rebuildShowList();
    startTimer (14, 20);
    startTimer (17, 20);

    // The member is emptied first, so code reached from the calls below finds no held dialog. The
    // window itself must outlive this block, hence deleteDialogLater instead of a plain reset.
    if (auto dialog = std::move (mainDialog))
    {
        if (dialog->isCurrentlyModal (false))
            dialog->exitModalState (0);
        userMenu->refreshConnectDeviceList();
        deleteDialogLater (std::move (dialog));
    }
}

void MainVORNAappComponent::deleteDialogLater (std::unique_ptr<juce::AlertWindow> dialog)
{
    // A dialog closed from one of its own buttons' callbacks goes once that callback has
    // returned; hidden meanwhile.
    if (dialog == nullptr)
        return;
    // Off the window at once, so that nothing of the window reaches it meanwhile.
    ClosedDialogs::markClosed (*dialog);
    dialog->setVisible (false);
    // The dialog may be a child of another component or a desktop window of its own; both ties are
    // cut here.
    if (auto* parent = dialog->getParentComponent())
        parent->removeChildComponent (dialog.get());
    if (dialog->isOnDesktop())
        dialog->removeFromDesktop();
    // callAsync stores its function in a std::function, which must be copyable, so a captured
    // unique_ptr would not compile. The empty lambda only keeps the dialog alive; it is deleted
    // when the last copy of the function goes.
    std::shared_ptr<juce::AlertWindow> kept (dialog.release());
    juce::MessageManager::callAsync ([kept] {});
}

//==============================================================================
void MainVORNAappComponent::openUserModeWizard()
{
    ++wizardOpenings;
    timerState.firstRunWizardPending = false;

    auto* settings = getAppSettings();
    // Stored as false: a removed key would read as a first run again (its default).
    const bool firstRun = settings->getBoolValue ("runningAppFirstTime", true);
    settings->setValue ("runningAppFirstTime", false);

    userMenu->refreshState (true);

    // Without a known user there is no password hint. With one that wants a password, the hint is
    // added to the Show and Admin lines only.
    const auto known = connection->getCurrentKnownUser();
    const bool wantsPassword = known != nullptr && known->getBoolValue ("WantsPassword", false);
    const juce::String protection (wantsPassword ? protectedText : "");

    juce::String text (firstRun ? welcomeText : "");
    text << "FOR MUSICIANS:\n"
         << " - Musician: Share control of your mix with a sound engineer.\n"
         << " - Personal: Full control of your own mix with preset load and save.\n"
         << "\nFOR SOUND ENGINEERS:\n"
         << " - Show: Control of all mixes during a show with show files and snapshots." << protection << "\n"
         << " - Admin: Full control of all devices and settings available including audio setup." << protection;

    // The old dialog goes before the buttons it shows.
    mainDialog.reset();
    wizardModeButtons.clear();

    auto d = std::make_unique<UserModeWizard> (firstRun ? firstRunTitle : wizardTitle, text, this);
    const int mode = connection->getTechnicianMode();

    for (auto& m : wizardModes)
    {
        // An AlertWindow does not delete the custom components added to it, so the buttons are
        // held in wizardModeButtons and have to live as long as the dialog shows them.
        auto* b = wizardModeButtons.add (new juce::TextButton (m.text));
        // A named custom component gets a label above it in the dialog: the button says it.
        b->setName ({});
        // getWizardModeButton finds the button by this ID, since its name has been emptied.
        b->setComponentID (juce::String (m.mode));
        b->setClickingTogglesState (true);
        b->setRadioGroupId (wizardRadioGroup);
        b->setWantsKeyboardFocus (false);
        b->setSize (getThemeWideUnit(), getThemeUnitSize());
        const int id = m.mode;
        // Turning one button on turns the others off with a click of their own: only the
        // button that is on chooses. The choice runs after the click, since it closes the
        // dialog that holds the button.
        juce::Component::SafePointer<juce::Button> clicked (b);
        juce::Component::SafePointer<MainVORNAappComponent> self (this);
        b->onClick = [clicked, self, id]
        {
            if (clicked == nullptr || ! clicked->getToggleState())
                return;
            juce::MessageManager::callAsync ([self, id]
            {
                if (self != nullptr)
                    self->handleDialogButton (id);
            });
        };

        // The current mode starts switched on without a notification, because a notified change
        // would run onClick and choose a mode while the dialog is still being built. If the
        // current mode is none of the four, no button is on and Escape goes to the base class.
        if (m.mode == mode)
        {
            b->setToggleState (true, juce::dontSendNotification);
            b->addShortcut (escapeKey);
        }

        d->addCustomComponent (b);
    }

    // Unlike the mode buttons, which go through handleDialogButton, this one ends the modal state
    // with its result and arrives in runDialogResult.
    d->addButton ("Online Help", wizardHelpResult);
    showHeldDialog (mainDialog, std::move (d));
}

// Returns null before the wizard was first built and for a mode outside its table.
juce::Button* MainVORNAappComponent::getWizardModeButton (int mode) const
{
    for (auto* b : wizardModeButtons)
        if (b->getComponentID() == juce::String (mode))
            return b;
    return nullptr;
}

//==============================================================================
void MainVORNAappComponent::openMaintenanceDialog()
{
    // Maintenance is reached from Admin alone; in other modes the call is silently ignored.
    if (connection->getTechnicianMode() != adminMode)
        return;

    ++maintenanceDialogOpenings;
    auto d = std::make_unique<VornaAlertWindow> (maintenanceTitle, maintenanceText, juce::MessageBoxIconType::NoIcon, this);
    // The last argument is the character shown in place of the typed ones.
    d->addTextEditor (maintenanceField, {}, "Password:", (juce::juce_wchar) 0x2022);
    d->addButton ("Cancel", 0);
    // Result 1 leads through runDialogResult to enterMaintenanceFromDialog, which reads the field
    // from mainDialog; the dialog must therefore still be held when the callback runs.
    d->addButton ("SET", 1, juce::KeyPress (juce::KeyPress::returnKey));
    showHeldDialog (mainDialog, std::move (d));
}

void MainVORNAappComponent::enterMaintenanceFromDialog()
{
    auto* editor = mainDialog != nullptr ? mainDialog->getTextEditor (maintenanceField) : nullptr;

    // Compared through the installation's salted hash; without one no text matches.
    auto& store = MaintenancePasswordStore::getInstance();
    // Read afresh for each attempt, so the check uses the password as now stored. A missing editor
    // counts as no match.
    store.reload();
    const bool match = editor != nullptr && store.matches (editor->getText());

    // Cleared after the comparison and on both outcomes, so the typed password does not remain in
    // the field.
    if (editor != nullptr)
        editor->clear();

    if (! match)
    {
        showConfirmation (wrongMaintenanceText, true, false);
        return;
    }

    showConfirmation (maintenanceOnText, false, true);
    connection->setTechnicianMode (maintenanceMode);
}

//==============================================================================
void MainVORNAappComponent::answerPasswordDialog (int commandId)
{
    // Cancelling falls back to Personal mode, drops the pending request, and then reconnects and
    // selects the current output again under that mode.
    if (commandId == passwordCancelResult)
    {
        connection->setTechnicianMode (personalMode);
        if (auto dialog = std::move (passwordDialog))
            if (dialog->isCurrentlyModal (false))
                dialog->exitModalState (0);
        pendingPasswordRequest = 0;
        connection->reconnect (false);
        connection->switchUser (connection->getSelectedOutput(), true);
        return;
    }

    // Help ends only the main dialog here; the password prompt itself is removed by
    // handleDialogButton after this returns.
    if (commandId == passwordHelpResult)
    {
        openWebPage ("pwrecovery", {}, {});
        if (mainDialog != nullptr && mainDialog->isCurrentlyModal (false))
            mainDialog->exitModalState (0);
        return;
    }

    if (passwordDialog == nullptr)
        return;

    // The typed text is checked against the hash the processor sent; the processor decides
    // on the password itself when the switch reaches it.
    auto* field = passwordDialog->getTextEditor ("Password");
    const auto password = field != nullptr ? field->getText() : juce::String();
    if (field != nullptr)
        field->clear();

    // A mismatch leaves the mode and the pending request as they were and sends nothing to the
    // processor.
    if (hashPassword (password) != pendingPasswordRequest.load())
    {
        showConfirmation (wrongPasswordText, true, false);
        return;
    }

    connection->setPassword (password);

    // The device fields are copied out now because the dialog that holds them is destroyed at the
    // end of the next block.
    const auto name = fieldText (passwordDialog.get(), "newProcessorName");
    const auto ip = fieldText (passwordDialog.get(), "newProcessorIP");
    const auto userId = fieldText (passwordDialog.get(), "newProcessorUserID");

    if (auto dialog = std::move (passwordDialog))
        if (dialog->isCurrentlyModal (false))
            dialog->exitModalState (0);
    pendingPasswordRequest = 0;

    // With no mode chosen through switchUserMode the password is kept in the connection, but
    // neither the mode nor the device changes.
    if (startUserMode <= 0)
        return;

    connection->setTechnicianMode (startUserMode);
    connection->changeDevice (name, ip, userId.getIntValue(), reconnectReason + name + " " + ip + " " + userId);
}

//==============================================================================
void MainVORNAappComponent::setUpConsoleLink (int result)
{
    // Missing or non-numeric port and redundancy fields read as 0, and 0 in the redundancy field
    // selects the backup branch below.
    const auto ip = fieldText (serviceDialog.get(), consoleIpField).trim();
    const int port = fieldText (serviceDialog.get(), consolePortField).getIntValue();
    const int redundancy = fieldText (serviceDialog.get(), redundancyField).getIntValue();

    // The console-detected prompt is answered.
    externalControlDialog = nullptr;

    // Every result that starts the link switches to Remote mode below: raising to Admin
    // first would make two switches, and the processor's late answer to the first one
    // would take the second back.
    const bool startsLink = redundancy != 0 || result == 5;
    // Reached with redundancy 0 and result 3 or 4 only. Modes at or above Admin are left alone, so
    // maintenance is not lowered.
    if (! startsLink && connection->getTechnicianMode() < adminMode)
        connection->setTechnicianMode (adminMode);

    // Here the address from the dialog becomes the backup console: the main address, the port and
    // the template are not touched.
    if (redundancy == 0)
    {
        setDigiRedundancyMode (1);
        setDigiIPBackup (ip);
    }
    else
    {
        // Result 3 first drops any backup set-up and goes to automatic mapping; results 4 and 5
        // keep the backup address.
        if (result == 3)
        {
            setDigiRedundancyMode (0);
            setDigiIPBackup ({});
            switchToAutoMapping();
        }

        // Reduces any other non-zero mode to 1; a mode of 0 stays 0.
        if (getDigiRedundancyMode() != 0)
            setDigiRedundancyMode (1);

        setDigiIP (ip);
        setDigiPort (port);

        // A stored template of either accepted kind is kept, so a user's own variant is not
        // replaced.
        const auto templateName = getAppSettings()->getValue ("OscTemplate");
        if (! templateName.contains ("DiGiCo_2023") && ! templateName.contains ("DiGiCo Lite"))
            setOscTemplate (consoleTemplate);

        currentScreen = configScreen;
        userMenu->showPage (extCtrlPage);

        // Results 3 and 4 end here. For example, redundancy 1 with result 4 stores address and
        // port, sets mapping mode 2 and link state 2, and never reaches the import state below.
        if (result == 3 || result == 4)
        {
            if (result == 4)
                setDigiMappingMode (2);
            setConsoleLinkState (result == 3 ? 0 : 2);
            return;
        }
    }

    // Result 5 arrives here with either redundancy value; results 3 and 4 only with redundancy 0,
    // where they just reset the import state.
    if (result == 5)
    {
        setDigiMappingMode (1);
        setDigiSyncDirection (4);
    }
    else
    {
        autoDiGiCoImportState = 0;
    }
}
