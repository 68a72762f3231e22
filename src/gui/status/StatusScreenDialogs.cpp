// The service dialogs' results: the page holds the open dialog, every button's code comes
// back to dialogFinished, which acts on it after the modal loop has ended and then releases
// the dialog; the shared "Type YES" check; the online-help codes.

#include "StatusScreen.h"

#include "StatusDialogResult.h"

#include "gui/app/MainVORNAappComponent.h"

namespace
{
    // Pairs a button's result code with the page path that dialogFinished hands to openWebPage.
    struct HelpTopic
    {
        int code;
        const char* path;
    };

    constexpr HelpTopic helpTopics[] = {
        { StatusDialogResult::IpConnectHelp, "discovery" },       { StatusDialogResult::QuickIpHelp, "fixed-ip" },
        { StatusDialogResult::ExpertNetworkHelp, "vlan" },        { StatusDialogResult::DeviceNameHelp, "devicename" },
        { StatusDialogResult::DanteFollowHelp, "dante-follow" },  { StatusDialogResult::PasswordHelp, "admin-password" },
        { StatusDialogResult::PanningLawHelp, "panning-law" },    { StatusDialogResult::HeadphoneHelp, "headphonemonitoring" },
        { StatusDialogResult::SyncHelp, "sync-settings" },        { StatusDialogResult::SyncSet, "sync-settings" },
    };
}

void StatusScreen::showServiceDialog (std::unique_ptr<VornaAlertWindow> dialog)
{
    if (dialog == nullptr)
        return;

    // A dialog still open is ended before the assignment below deletes it. Its callback arrives
    // later from the message loop, when the old dialog is gone, and is ignored there.
    if (serviceDialog != nullptr && serviceDialog->isCurrentlyModal (false))
        serviceDialog->exitModalState (0);

    serviceDialog = std::move (dialog);
    juce::Component::SafePointer<StatusScreen> screen (this);
    // Both pointers turn null when their component is deleted, so a late callback can tell that
    // the page or this dialog no longer exists.
    juce::Component::SafePointer<juce::Component> shown (serviceDialog.get());
    auto* callback = juce::ModalCallbackFunction::create ([screen, shown] (int result)
    {
        // The result of a dialog that another one has replaced meanwhile is not the open one's.
        if (screen != nullptr && shown != nullptr && screen->serviceDialog.get() == shown.getComponent())
            dialogFinished (result, screen.getComponent());
    });

    if (auto* main = getMainComponent())
    {
        main->showModalDialog (serviceDialog.get(), callback, nullptr, true);
        return;
    }

    // Without a main component the page hosts the dialog itself, as a child in its centre.
    addChildComponent (*serviceDialog);
    serviceDialog->setVisible (true);
    serviceDialog->setCentrePosition (getLocalBounds().getCentre());
    // The last argument keeps JUCE from deleting the dialog when it is dismissed, because
    // serviceDialog owns it.
    serviceDialog->enterModalState (false, callback, false);
}

void StatusScreen::dialogFinished (int result, StatusScreen* screen)
{
    if (screen == nullptr)
        return;

    auto* main = screen->getMainComponent();

    // Cancel skips every action and goes straight to releasing the dialog.
    if (result != StatusDialogResult::Cancel)
    {
        for (auto& topic : helpTopics)
            if (topic.code == result && main != nullptr)
                main->openWebPage (topic.path, {}, {});

        if (result == StatusDialogResult::IpConnectWizard && main != nullptr)
            main->showQuickStartWizard();

        // The results are applied while the dialog is still held, because handlers such as
        // applyMaintenanceResult read its fields through serviceDialog.
        screen->applyCardDialogResult (result);
        screen->applyMaintenanceResult (result);
        screen->applyNetworkDialogResult (result);
        screen->applyMixDialogResult (result);
        screen->applyPasswordDialogResult (result);
    }

    // The button list goes first, since its entries belong to the dialog released next. The reset
    // drops whatever dialog the page holds at this point, so a handler above must not leave a new
    // one in serviceDialog.
    screen->safetyButtons.clear();
    screen->serviceDialog.reset();
}

bool StatusScreen::confirmSafetyCheck()
{
    if (serviceDialog == nullptr)
        return false;

    // A dialog without the safety field leaves this empty, which counts as a refusal.
    juce::String typed;
    if (auto* field = serviceDialog->getTextEditor (safetyCheckField))
        typed = field->getText();

    // Blanks, tabs and line breaks are ignored anywhere in the text, as is case, so " yes "
    // passes.
    if (typed.removeCharacters (" \t\r\n").equalsIgnoreCase ("YES"))
        return true;

    if (auto* main = getMainComponent())
        main->showConfirmation (safetyCheckFailedText, true, true);
    return false;
}
