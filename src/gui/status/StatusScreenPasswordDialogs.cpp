// The INFO page's "SET SHOW/ADMIN PASSWORD" dialog and its results. The stored password is
// never shown, nor its length: while one is stored the field holds a stand-in of fixed
// length, and saving it untouched keeps the stored password.

#include "StatusScreen.h"

#include "ServiceDialogFields.h"
#include "ServiceDialogLayout.h"
#include "StatusDialogResult.h"

#include "client/OscMsgSenderAdvanced.h"
#include "messaging/ControlMessages.h"
#include "messaging/OscAddresses.h"

namespace StatusPasswordDialogs
{
    using namespace ServiceDialogFields;

    constexpr const char* title = "SET SHOW/ADMIN PASSWORD";
    constexpr const char* message =
        "Enter new :app and JQZ login password to prevent other :apps from logging in to this VORNA processor show or "
        "admin mode without a password. A blank password will delete the password.";
    constexpr const char* storedText = "A password is stored on this :app. Leave the field as it is to keep it.";
    constexpr const char* noneStoredText = "No password is stored on this :app.";
    constexpr const char* showLevel = "SHOW";
    constexpr int placeholderLength = 8;
}

// Characters of the private-use area: nothing a user types or pastes by accident.
const juce::String StatusScreen::storedPasswordPlaceholder =
    juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0xe000),
                                  StatusPasswordDialogs::placeholderLength);

// The connection decides what the dialog opens with: without one, or with an empty password in it,
// the text says that none is stored and the field starts blank. The buttons carry the result
// numbers that applyPasswordDialogResult tells apart.
void StatusScreen::showPasswordDialog()
{
    using namespace StatusPasswordDialogs;

    auto* connection = sender.get();
    const bool stored = connection != nullptr && connection->getPassword().isNotEmpty();

    auto dialog = std::make_unique<ServiceDialogWindow> (title, message);
    dialog->addTextBlock (stored ? storedText : noneStoredText);
    dialog->addTextEditor (passwordField, stored ? storedPasswordPlaceholder : juce::String(), {}, true);
    dialog->getTextEditor (passwordField)->addListener (this);

    dialog->addButton ("Cancel", StatusDialogResult::Cancel);
    dialog->addButton ("Online Help", StatusDialogResult::PasswordHelp);
    dialog->addButton ("Disable Password", StatusDialogResult::PasswordDisable);
    dialog->addButton ("SAVE :app Password", StatusDialogResult::PasswordSaveApp);
    // Return picks this button, so confirming an untouched field sends the stored password to the
    // unit once more and reconnects.
    dialog->addButton ("SAVE :app + JQZ", StatusDialogResult::PasswordSaveBoth, juce::KeyPress (juce::KeyPress::returnKey));
    showLaidOutDialog (std::move (dialog));
}

void StatusScreen::applyPasswordDialogResult (int result)
{
    using namespace StatusPasswordDialogs;
    namespace R = StatusDialogResult;

    auto* connection = sender.get();
    // Saving reads the field out of the dialog and stores into the connection, so nothing is
    // applied unless both still exist.
    if (serviceDialog == nullptr || connection == nullptr)
        return;

    if (result == R::PasswordDisable)
    {
        // The field's content plays no part here. The unit is told first, over the connection as
        // it stands; only then is the local password emptied and the connection renewed.
        sendToUnit (oscpkt::Message (OscAddresses::shortCoRemovePWs.getText().toStdString()));
        connection->setPassword ({});
        connection->reconnect (false);
        return;
    }

    // Cancel and Online Help end here and leave the password as it was.
    if (result != R::PasswordSaveBoth && result != R::PasswordSaveApp)
        return;

    auto* field = serviceDialog->getTextEditor (passwordField);
    const auto typed = field != nullptr ? field->getText() : juce::String();
    const auto password = typed == storedPasswordPlaceholder ? connection->getPassword()
                                                              : typed.removeCharacters (storedPasswordPlaceholder);

    // "SAVE :app Password" skips this message and changes only the password held by this
    // connection.
    if (result == R::PasswordSaveBoth)
        sendToUnit (makeSetPasswordMessage (showLevel, password), false, true);

    // Set before the reconnect, so that the new password is in place when the connection starts
    // again.
    connection->setPassword (password);
    connection->reconnect (false);
}
