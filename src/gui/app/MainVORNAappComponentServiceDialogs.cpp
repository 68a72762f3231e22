// The window's service and help dialogs: SEND CUSTOM OSC, CUSTOM OSC RECEIVE PORT,
// SetProperty, SEND MESSAGE, QUICK START WIZARD, RELEASE NOTES and AUDIO ROUTING WIZARD,
// with the actions of their results, and the help pages of the maker's web site.

#include "MainVORNAappComponent.h"

#include "WebPages.h"
#include "client/OscMsgSenderAdvanced.h"
#include "devices/RoutingObject.h"
#include "devices/VORNAdeviceConfig.h"
#include "gui/toolkit/ScreenCalls.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"
#include "messaging/HardwareMessages.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/OwnIpAddresses.h"
#include "platform/ShellOpen.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // The audio routing wizard opens only for these two device types.
    constexpr int routingWizardType = 5000, demoType = 1000;
    constexpr int srModeVersion = 50600;
    // Used as an exclusive bound when the SR mode message is sent: 11999 passes, 12000 does not.
    constexpr int highestSendPort = 12000;

    const juce::KeyPress returnKey (juce::KeyPress::returnKey);

    // SEND CUSTOM OSC
    constexpr const char* customOscTitle = "SEND CUSTOM OSC";
    constexpr const char* targetField = "CustomOscTargetIP:";
    constexpr const char* portField = "CustomOscRcvPort:";
    constexpr const char* addressField = "CustomOscAddress:";
    constexpr const char* typeField = "CustomOscType:";
    constexpr const char* argumentField = "CustomOscArgument:";
    constexpr const char* previewField = "VORNAoscStr";
    // The text before the first blank is the type tag that typeTagOf returns. The last item begins
    // with a blank on purpose of that rule: its tag comes out empty. Rewording an item must keep
    // its tag in front.
    const juce::StringArray customOscTypes { "T = bool true", "F = bool false", "i = Int", "f = Float", "s = String",
                                             " no Argument" };
    constexpr const char* invalidAddressText = "IP Address is not valid.";
    constexpr const char* invalidPortText = "Port is not valid.";
    constexpr const char* unreachableText =
        "IP Address does not seem to be reachable from this machine. But will try it anyways.";
    constexpr const char* syntaxText = "VORNAosc Syntax: ";

    // CUSTOM OSC RECEIVE PORT
    constexpr const char* receivePortTitle = "CUSTOM OSC RECEIVE PORT";
    constexpr const char* receivePortText =
        "This VORNA:app will open and listen on an additional OSC port. Leave blank to close the additional port. "
        "The Custom OSC Receive Port will be shown in CONFIG > CONNECT after the local IP addresses.";
    constexpr const char* receivePortField = "CustomOscReceivePort:";

    // SetProperty: the item ids say where the property goes.
    constexpr const char* setPropertyTitle = "SetProperty";
    constexpr const char* setPropertyText = "Only if you know what you are doing!";
    // The ids start at 1 because a combo box reports 0 when nothing is selected.
    constexpr int propertyOfUnit = 1, propertyOfUnitApp = 2, propertyOfThisApp = 3;
    constexpr const char* thisAppItem = "THIS app";

    // SEND MESSAGE
    constexpr const char* messageField = "CustomConfirmationMessage:";
    constexpr const char* sentToDeviceText = "Message sent to the currently connected device only.";
    constexpr const char* forwardedText = "The VORNA processor will forward this message to all connected :apps.";

    // QUICK START WIZARD, RELEASE NOTES, AUDIO ROUTING WIZARD
    constexpr const char* quickStartTitle = "QUICK START WIZARD";
    constexpr const char* quickStartText =
        "1. Make sure the VORNA processor is powered and the display or status LED are lid.\n\n"
        "2. Check that a network cable is plugged into the control network port and that the network activity "
        "LEDs are blinking.\n\n"
        "3. On your computer, deactivate and unplug all network adapters that are not required to connect to "
        "your VORNA hardware. If you are connected via ethernet cable, make sure to disable WiFi for now.\n";
    constexpr const char* releaseNotesTitle = "RELEASE NOTES | VORNA:app 5.6";
    // The spelling is part of the stored setting. Changing it would start a new entry and leave
    // the version saved so far unread.
    constexpr const char* releaseNotesKey = "lastReleastNotesShownAtVersion";

    // Lines with fromShowMode set are left out of the release notes below show mode.
    struct ReleaseNote
    {
        const char* text;
        bool fromShowMode;
    };

    const ReleaseNote releaseNotes[] = {
        { "- EQs on XJQ-VORNA\n", true },
        { "- Group Spill for :app and :lostrepane\n", false },
        { "- Individual mix save and load in Admin mode\n", true },
        { "- Setup Wizards\n", true },
        { "- Relative channel fader gains in all mixes\n", true },
        { "- Write protection of snapshots and colored buttons\n", false },
        { "- Workflow Improvements and Bugfix\n", false },
    };

    constexpr const char* routingWizardTitle = "AUDIO ROUTING WIZARD";
    constexpr const char* routingWizardText = "How does audio come to your :tirne?";
    constexpr const char* danteClockText =
        "Open Dante Controller > Network View > Clock Status > Enable Sync to External for this :tirne.";
    constexpr const char* restartText = "VORNA:tirne will be back online a few seconds...";

    // Help pages
    constexpr const char* browserOpenedText = "Internet Browser opened and URL copied to clipboard:  ";
    constexpr const char* notWebAddressText = "The help page address is no web address (http or https): ";

    // A missing field reads as empty text, so callers need no null check of their own, but cannot
    // tell it from a field left blank.
    juce::String fieldText (juce::AlertWindow& dialog, const char* name)
    {
        auto* editor = dialog.getTextEditor (name);
        return editor != nullptr ? editor->getText() : juce::String();
    }

    // The type tag of a custom OSC type item: its text up to the first blank.
    juce::String typeTagOf (juce::AlertWindow& dialog)
    {
        // "i = Int" gives "i"; " no Argument" gives an empty tag, as does a dialog without this
        // box.
        auto* box = dialog.getComboBoxComponent (typeField);
        return box != nullptr ? box->getText().upToFirstOccurrenceOf (" ", false, false) : juce::String();
    }

    // A port the user typed: 1 to 65535 in decimal digits only, else 0.
    int parsePort (const juce::String& text)
    {
        // The limit of five characters keeps the number well inside an int before it is converted.
        // "00080" gives 80; "99999" passes the digit test but exceeds 65535 and gives 0; "+80" and
        // "000080" are refused before conversion.
        const auto t = text.trim();
        if (t.isEmpty() || t.length() > 5 || ! t.containsOnly ("0123456789"))
            return 0;

        const int port = t.getIntValue();
        return port >= 1 && port <= 65535 ? port : 0;
    }
}

//==============================================================================
void MainVORNAappComponent::showHeldDialog (std::unique_ptr<juce::AlertWindow>& holder,
                                            std::unique_ptr<juce::AlertWindow> dialog)
{
    // The dialog that was there goes; its callback finds it gone and does nothing.
    holder = std::move (dialog);
    // The holder keeps ownership and the modal call gets only a raw pointer, so the dialog lives
    // until the holder is reset or given another one. Each holder therefore has room for one
    // dialog at a time.
    auto* shown = holder.get();
    showModalDialog (shown, makeDialogCallback (*shown), nullptr);
}

// Several dialogs share serviceDialog, so the one on show is recognised by its name, which is the
// title given on creation. With another dialog, or none, the result is null. The title constant
// must stay the same in both places.
juce::AlertWindow* MainVORNAappComponent::getQuickStartWizard() const noexcept
{
    return serviceDialog != nullptr && serviceDialog->getName() == quickStartTitle ? serviceDialog.get() : nullptr;
}

//==============================================================================
void MainVORNAappComponent::showSendCustomOscDialog()
{
    // In GUI test mode the dialog is not opened, and whatever serviceDialog holds stays as it is.
    if (isGuiTestModeActive())
        return;

    auto d = std::make_unique<VornaAlertWindow> (customOscTitle, juce::String(), juce::MessageBoxIconType::NoIcon, this);
    d->addTextEditor (targetField, connection->getTargetAddress().toString(), "Target IP Address");
    d->addTextEditor (portField, "9110", "Receive Port (Target is listening on this port):");
    d->addTextEditor (addressField, "/", "OSC Address:");
    d->addComboBox (typeField, customOscTypes, "Argument Type:");
    d->addTextEditor (argumentField, {}, "Argument:");
    // The preview is an ordinary text field, disabled so that the user cannot type into it;
    // updateCustomOscPreview fills it.
    d->addTextEditor (previewField, {});
    if (auto* preview = d->getTextEditor (previewField))
        preview->setEnabled (false);

    // The preview field is left out of this list, since it is the output of the update and not one
    // of its inputs.
    for (auto* name : { targetField, portField, addressField, argumentField })
        if (auto* editor = d->getTextEditor (name))
            editor->onTextChange = [this] { updateCustomOscPreview(); };
    if (auto* box = d->getComboBoxComponent (typeField))
        box->onChange = [this] { updateCustomOscPreview(); };

    // The number of a button is the modal result with which it ends the dialog.
    d->addButton ("Cancel", 0);
    d->addButton ("OSC Help", 10);
    d->addButton ("SEND OSC", 8, returnKey);

    showHeldDialog (serviceDialog, std::move (d));
    // Must follow showHeldDialog: the update looks for its fields in serviceDialog, which holds
    // the new dialog only from then on. Called earlier, it would miss it and the preview would
    // stay empty until the first edit.
    updateCustomOscPreview();
}

// Runs on each edit. The test for the preview field also covers the case that serviceDialog holds
// one of the other dialogs, which have no such field.
void MainVORNAappComponent::updateCustomOscPreview()
{
    auto* dialog = serviceDialog.get();
    if (dialog == nullptr || dialog->getTextEditor (previewField) == nullptr)
        return;

    // The preview takes the input as it stands, without the checks made on sending. A port of
    // 70000 is still passed on here, while sendCustomOscFromDialog refuses it, so a line in the
    // preview does not mean that the input will be accepted.
    const auto line = makeTextCommandLine (juce::IPAddress (fieldText (*dialog, targetField)),
                                           fieldText (*dialog, portField).getIntValue(),
                                           fieldText (*dialog, addressField), typeTagOf (*dialog),
                                           fieldText (*dialog, argumentField));
    // The false keeps the field from announcing the change to its listeners.
    dialog->getTextEditor (previewField)->setText (line, false);
}

// Expects serviceDialog to hold the custom OSC dialog; it is dereferenced without a test. Target,
// port and address are checked in that order, and the first failure shows its message and ends the
// call before anything is sent.
void MainVORNAappComponent::sendCustomOscFromDialog()
{
    auto& d = *serviceDialog;
    const auto target = parseIpv4Strictly (fieldText (d, targetField));
    const int port = parsePort (fieldText (d, portField));
    const auto address = fieldText (d, addressField).trim();
    const auto type = typeTagOf (d);
    // Unlike the address, the argument is not trimmed, so blanks around a string are kept.
    const auto value = fieldText (d, argumentField);

    if (target.isNull())
    {
        showConfirmation (invalidAddressText, true, false);
        return;
    }

    if (port == 0)
    {
        showConfirmation (invalidPortText, true, false);
        return;
    }

    // An empty address is refused here too. The \"/\" the dialog starts with passes, as only the
    // first character is tested.
    if (! address.startsWithChar ('/'))
    {
        showConfirmation ("OSC Address must begin with \"/\".", true, false);
        return;
    }

    // Only a notice: a target outside this machine's subnets may still be reached through a
    // router, so the message is sent all the same.
    if (! isInOwnSubnet (target))
        showConfirmation (unreachableText, false, true);

    // Sent as typed: without the client's identifier.
    connection->sendAndDestroy (target, port, makeCustomOscMessage (address, type, value), true);
    // Built from the same checked values as the message, so it can differ from the preview. It
    // shows what was handed to the connection and does not say that the target received it.
    showConfirmation (syntaxText + makeTextCommandLine (target, port, address, type, value), false, false);
}

//==============================================================================
void MainVORNAappComponent::showCustomReceivePortDialog()
{
    if (isGuiTestModeActive())
        return;

    auto d = std::make_unique<VornaAlertWindow> (receivePortTitle, receivePortText, juce::MessageBoxIconType::NoIcon, this);
    // A setting of 0 appears as "0", which setReceivePortFromDialog takes as closing the port.
    // Confirming the dialog unchanged therefore keeps a closed port closed.
    d->addTextEditor (receivePortField, juce::String (getCustomReceivePortSetting()), "Receive Port :");
    d->addButton ("Cancel", 0);
    d->addButton ("SET", 209, returnKey);
    showHeldDialog (serviceDialog, std::move (d));
}

void MainVORNAappComponent::setReceivePortFromDialog()
{
    // Blanks and tabs go wherever they stand, so "91 10" is read as 9110.
    const auto text = fieldText (*serviceDialog, receivePortField).removeCharacters (" \t");

    // Blank or 0 closes the extra port; a text that is no port at all is refused.
    if (text.isNotEmpty() && ! text.containsOnly ("0") && parsePort (text) == 0)
    {
        showConfirmation (invalidPortText, true, false);
        return;
    }

    // By now a result of 0 can only come from a blank text or from zeros, because any other text
    // that yields 0 was refused above.
    setCustomReceivePort (parsePort (text));
}

//==============================================================================
void MainVORNAappComponent::showSetPropertyDialog()
{
    ScreenCalls::note ("MainVORNAappComponent::showSetPropertyDialog");
    if (isGuiTestModeActive())
        return;

    const auto mix = connection->getUserName();
    auto d = std::make_unique<VornaAlertWindow> (setPropertyTitle, setPropertyText, juce::MessageBoxIconType::NoIcon, this);
    d->addTextEditor ("Name:", {}, "Parameter:");
    d->addTextEditor ("Value:", {}, "Value: (leave blank to delete)");
    d->addComboBox ("Type:", {}, "Type:");
    if (auto* box = d->getComboBoxComponent ("Type:"))
    {
        // A combo box item needs a text, so "-" stands in when there is no user name. The next
        // item needs no such care, as its fixed part is never empty.
        box->addItem (mix.isNotEmpty() ? mix : juce::String ("-"), propertyOfUnit);
        box->addItem ("app on " + mix, propertyOfUnitApp);
        box->addItem (thisAppItem, propertyOfThisApp);
        box->setSelectedId (propertyOfUnit, juce::dontSendNotification);
    }
    d->addButton ("Cancel", 0);
    d->addButton ("OK", 11, returnKey);
    showHeldDialog (serviceDialog, std::move (d));
}

void MainVORNAappComponent::setPropertyFromDialog()
{
    auto& d = *serviceDialog;
    const auto name = fieldText (d, "Name:").trim();
    // Not trimmed, unlike the name: a value made of blanks is stored as a value, and only a truly
    // empty one removes the property from this app's settings.
    const auto value = fieldText (d, "Value:");
    auto* box = d.getComboBoxComponent ("Type:");
    // With no box or no selection the item is 0, which matches none of the branches below, so
    // nothing is sent or stored.
    const int item = box != nullptr ? box->getSelectedId() : 0;

    // Where the property goes is decided by the item chosen, never by the mix's name.
    if (item == propertyOfUnit)
        sendToUnit (makeHardwareSetPropertyMessage (name, value));
    else if (item == propertyOfUnitApp)
        sendToUnitAppPort (makeAppSetPropertyMessage (name, value));
    else if (item == propertyOfThisApp && name.isNotEmpty())
    {
        // Saving right after the change writes it to disk now, so it does not depend on a later
        // save or on an orderly exit.
        auto* settings = getAppSettings();
        if (value.isEmpty())
            settings->removeValue (name);
        else
            settings->setValue (name, value);
        settings->saveIfNeeded();
    }
}

//==============================================================================
void MainVORNAappComponent::showSendMessageDialog()
{
    ScreenCalls::note ("MainVORNAappComponent::showSendMessageDialog");
    // The dialog needs a connection and at least show mode. The call above is made first, so it
    // happens even when no dialog opens.
    if (isGuiTestModeActive() || ! isConnected() || connection->getTechnicianMode() < showMode)
        return;

    // This type only chooses the wording. sendMessageFromDialog reads it again, so the route
    // follows the device connected at the time of sending.
    const int type = getConnectedDeviceType();
    const bool single = type == applicationType || type == controlSurfaceType;
    auto d = std::make_unique<VornaAlertWindow> (
        single ? "SEND MESSAGE TO THIS" : "SEND MESSAGE TO CONNECTED DEVICES",
        single ? "Send a custom overlay message to this device only."
               : "Send a custom overlay message to all devices connected to this VORNA processor.",
        juce::MessageBoxIconType::NoIcon, this);
    d->addTextEditor (messageField, {}, "Message:");
    d->addButton ("Cancel", 0);
    d->addButton ("Send Message", 9, returnKey);
    showHeldDialog (serviceDialog, std::move (d));
}

// Chooses among three routes by device type: an application gets a confirmation message and a
// control surface an overlay message, both on the unit's app port. For any other type the relayed
// form is built, which can be several messages, and goes to the unit itself.
void MainVORNAappComponent::sendMessageFromDialog()
{
    const auto text = fieldText (*serviceDialog, messageField);
    const int type = getConnectedDeviceType();

    if (type == applicationType || type == controlSurfaceType)
    {
        showConfirmation (sentToDeviceText, false, false);
        sendToUnitAppPort (type == applicationType ? makeConfirmationMessage (text, 1, false, false)
                                                 : makeOverlayMessage (text, {}));
        return;
    }

    showConfirmation (forwardedText, false, false);
    sendMessagesToUnit (makeRelayedConfirmationMessages (text, 1, false, false));
}

//==============================================================================
void MainVORNAappComponent::showQuickStartWizard()
{
    if (isGuiTestModeActive())
        return;

    // The title doubles as the name by which getQuickStartWizard finds this dialog.
    auto d = std::make_unique<VornaAlertWindow> (quickStartTitle, quickStartText, juce::MessageBoxIconType::NoIcon, this);
    d->addButton ("Cancel", 0);
    d->addButton ("Online Help", 207);
    d->addButton ("IP Connect", 208, returnKey);
    showHeldDialog (serviceDialog, std::move (d));
}

void MainVORNAappComponent::showReleaseNotes()
{
    const bool showLines = connection->getTechnicianMode() >= showMode;
    juce::String text;
    // Below show mode three of the seven lines remain; from show mode on all seven are shown, in
    // the order of the table.
    for (auto& note : releaseNotes)
        if (showLines || ! note.fromShowMode)
            text << note.text;

    auto d = std::make_unique<VornaAlertWindow> (releaseNotesTitle, text, juce::MessageBoxIconType::NoIcon, this);
    d->addButton ("Close", 0);
    d->addButton ("Learn more online", 202, returnKey);
    // Held in mainDialog, like the audio routing wizard, so an open service dialog is not replaced
    // by the release notes; an open routing wizard is.
    showHeldDialog (mainDialog, std::move (d));

    // The version is recorded as soon as the notes are on show, whichever button closes them, and
    // saved at once. The pending flag is cleared for the running session.
    auto* settings = getAppSettings();
    settings->setValue (releaseNotesKey, OscMsgSenderAdvanced::getAppVersionNumber());
    settings->saveIfNeeded();
    timerState.releaseNotesPending = false;
}

//==============================================================================
void MainVORNAappComponent::showAudioRoutingWizard()
{
    ScreenCalls::note ("MainVORNAappComponent::showAudioRoutingWizard");
    const int type = getConnectedDeviceType();
    // Other device types get no wizard, so routeAudioFromWizard is not offered for them.
    if (isGuiTestModeActive() || (type != routingWizardType && type != demoType))
        return;

    auto d = std::make_unique<VornaAlertWindow> (routingWizardTitle, routingWizardText, juce::MessageBoxIconType::NoIcon, this);
    d->addButton ("Cancel", 0);
    // These results are the ones routeAudioFromWizard tells apart. Neither button has the return
    // key as its shortcut, unlike the main button of the other dialogs here, so a source has to be
    // picked explicitly.
    d->addButton ("MADI", 206);
    d->addButton ("DANTE", 205);
    showHeldDialog (mainDialog, std::move (d));
}

// Sends the routes first, then the clock source, and last, only if an SR mode has to be cleared,
// the mode change and the restart.
void MainVORNAappComponent::routeAudioFromWizard (int result)
{
    // Anything but 205 counts as Madi, so the caller must pass no result other than 205 or 206;
    // Cancel's 0 would route too.
    const juce::String source (result == 205 ? "Dante" : "Madi");

    // The first message joins the chosen source to 3Zizo. The second, between 3Zizo and Dante, is
    // sent for both choices.
    sendToUnit (RoutingObject ("3Zizo", 1, source, 1, 64, 0.0f, 1).makeConnectMessage (true));
    sendToUnit (RoutingObject ("Dante", 1, "3Zizo", 1, 24, 0.0f, 1).makeConnectMessage (true));

    // Only the Madi choice needs a route of its own back to Madi, and the hint about the Dante
    // clock; with Dante the message above already covers it.
    if (result == 206)
    {
        sendToUnit (RoutingObject ("Madi", 1, "3Zizo", 1, 24, 0.0f, 1).makeConnectMessage (true));
        showConfirmation (danteClockText, false, true);
    }

    // The clock follows the audio: the same word names the source in the routes and here.
    sendToUnit (makeClockSourceMessage (source));

    // Most of the work is done by now; what follows is only for a unit whose SR mode is not 0 and
    // whose version is at least 50600. Version 50512, for example, ends here without a restart.
    // Without a device config the mode is unknown and the call ends as well.
    auto config = connection->getDeviceConfig();
    if (config == nullptr || config->getSRMode() == 0 || getUnitVersionNumber() < srModeVersion)
        return;

    // The mode change goes straight to the connection's target, so address and port are tested
    // here. It has to leave before the restart message, as the unit may not be listening once it
    // restarts.
    const auto target = connection->getTargetAddress();
    const int port = connection->getTargetPort();
    if (target != juce::IPAddress() && port > 0 && port < highestSendPort)
        connection->sendAndDestroy (target, port, makeSetSRModeMessage (0));

    showConfirmation (restartText, false, false);
    sendToUnit (makeRestartMessage (true, {}));
}

//==============================================================================
void MainVORNAappComponent::openWebPage (const juce::String& path, const juce::String& parameterName,
                                         const juce::String& parameterValue)
{
    if (isGuiTestModeActive())
        return;

    // Trailing slashes are cut because the page always brings its own leading one: "site//" and
    // "help" become "site/help".
    auto site = getAppSettings()->getValue (WebPages::siteKey, WebPages::defaultSite).trim();
    while (site.endsWithChar ('/'))
        site = site.dropLastCharacters (1);

    auto page = path.startsWithChar ('/') ? path : "/" + path;
    const bool withParameter = parameterName.isNotEmpty();
    // With a parameter the path gets a closing slash before the query. Page "help" with name "q"
    // and value "a" ends in "/help/?q=a".
    if (withParameter && ! page.endsWithChar ('/'))
        page << "/";

    auto url = juce::URL (site + page);
    if (withParameter)
        url = url.withParameter (parameterName, parameterValue);

    // Only a web address goes to the browser and the clipboard; anything else is shown.
    const auto text = url.toString (true);
    // The check sees the complete text including the parameter, so the site setting, the path and
    // the value are all covered. An empty result means refusal, and then neither the browser nor
    // the clipboard is touched.
    const auto address = WebPages::makeSafeWebAddress (text);
    if (address.isEmpty())
    {
        showConfirmation (notWebAddressText + text, false, true);
        return;
    }

    // Browser, confirmation and clipboard all use the address returned by the check and not the
    // text it was made from, so the user sees and copies what was opened.
    WebPages::open (juce::URL (address));
    showConfirmation (browserOpenedText + address, false, withParameter);
    copyTextToClipboard (address);
}
