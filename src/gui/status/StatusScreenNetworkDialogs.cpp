// The INFO page's network set-up dialogs and their results: IP CONNECT with its scan of
// this computer's interfaces, the fixed-IP wizard of the unit and of its Dante interface,
// the expert network settings, and the results of the multicast test and the forced date.
// A dialog only fills its fields; its result acts after the modal loop has ended.

#include "StatusScreen.h"

#include "ServiceDialogFields.h"
#include "ServiceDialogChecks.h"
#include "ServiceDialogLayout.h"
#include "SettingsMenuCommand.h"
#include "StatusDialogResult.h"

#include "client/OscMsgSenderAdvanced.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/WebPages.h"
#include "messaging/AppSettings.h"
#include "messaging/HardwareMessages.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/VornaLog.h"

namespace StatusNetworkDialogs
{
    using namespace ServiceDialogFields;

    namespace Checks = ServiceDialogChecks;

    constexpr const char* ipConnectTitle = "IP CONNECT";
    constexpr const char* ipConnectMessage =
        "Enter IP address to directly connect to a device, e.g. if it is not discovered automatically.";
    // A display field, not an input: the verdict on the typed address is written into it.
    constexpr const char* validField = "VALIDSTRING:";
    constexpr const char* showAllHosts = "Show ALL possible IPs";
    // scanInterface recognises this choice by its beginning, "Show ONLY ", ignoring case. A new
    // wording has to keep that beginning, or the hosts would be listed without a ping.
    constexpr const char* showPingableHosts = "Show ONLY pingable (Might take up to several minutes...)";
    constexpr const char* ipSettingKey = "IP";

    constexpr const char* ipLabel = "IP Address:";
    constexpr const char* subnetLabel = "Subnet Mask (CIDR /16 = 255.255.0.0):";
    constexpr const char* gatewayLabel = "Default Gateway (Leave blank or 0.0.0.0 if not required):";
    constexpr const char* presets[] = { "192.168.x.x/16 (DiGiCo default)", "192.168.y.x/24 (DiGiCo SD7|Q7|Q8)",
                                        "192.168.1.x/24", "172.16.0.x/24", "10.10.10.x/24" };
    // Item ids of the wizard's preset box. The five presets take 4 to 8, and the computer's own
    // addresses count up from 100, so the groups stay apart as long as fewer than 96 presets
    // exist. Id 0 is not usable, since a combo box takes it for "nothing selected".
    constexpr int currentId = 1, nextId = 2, dhcpId = 3, firstPresetId = 4, firstOwnId = 100;
    // Firmware versions for which the wizard hides the gateway field; both ends belong to the
    // range.
    constexpr int gatewayHiddenFrom = 50512, gatewayHiddenTo = 50609;

    constexpr const char* expertTitle = "EXPERT NETWORK SETTINGS";
    constexpr const char* snoopingChoice = "IGMP snooping:";
    constexpr const char* querierChoice = "IGMP querier:";
    constexpr const char* switchedDefault = "Switched, with Control (default)";
    constexpr const char* switchedTagged = "Switched, with VLAN Tagged Control";
    constexpr const char* separateControl = "Separate Control";
    constexpr const char* offlineWarning = "Device will go offline when changes are applied. Manually restart the device!";
    // The highest VLAN id that may be used; 4095 is reserved by the standard.
    constexpr int highestVlanId = 4094;

    constexpr const char* multicastField = "Multicast";
    // The port for connecting directly to a typed address and for the blink message to a multicast
    // group.
    constexpr int unitPort = 9110;
    constexpr int directConnectOutput = 1;

    constexpr const char* notValidText = "IP Address is not valid.";
    constexpr const char* notReachableText =
        "IP Address does not seem to be reachable from this machine. But will try it anyways.";
    constexpr const char* subnetRefusedText =
        "Subnet search refused: only subnets of /16 or smaller are searched host by host.";
    constexpr const char* appliedText = "IP settings will be applied. This might take a few seconds...";
    constexpr const char* powerCycleText = "Please power cycle this device for changes to take effect.";
    constexpr const char* surfaceExpertText =
        "Expert network settings will now be applied on the device. Network will be reconfigured...";
    constexpr const char* rebootExpertText = "Expert network settings will now be applied on the device. Device will reboot now!";
    constexpr const char* surfaceDefaultText = "Expert network settings will be reverted to factory defaults...";
    constexpr const char* defaultExpertText =
        "Expert network settings will be reverted to factory defaults. You must now manually restart the device!";
    constexpr const char* notMulticastText =
        "<ERROR>The multicast group must be an IPv4 multicast address (224.0.0.0 to 239.255.255.255).";

    // Builds the name of a wizard field. Creating and finding the fields both go through here, so
    // the names cannot drift apart.
    juce::String wizardField (const char* part) { return juce::String (wizardChoice) + part; }

    // Gives null if no dialog is open or if the open one has no such box, so a caller can use it
    // to find out whether its own dialog is showing.
    juce::ComboBox* findChoice (juce::AlertWindow* dialog, const char* name)
    {
        return dialog != nullptr ? dialog->getComboBoxComponent (name) : nullptr;
    }

    // The counterpart of findChoice for text fields, with the same null result.
    juce::TextEditor* findField (juce::AlertWindow* dialog, const juce::String& name)
    {
        return dialog != nullptr ? dialog->getTextEditor (name) : nullptr;
    }

    bool isMulticastGroup (const juce::String& text)
    {
        const auto address = Checks::parseDirectAddress (text);
        return ! address.isNull() && address.address[0] >= 224 && address.address[0] <= 239;
    }

    // Lists the hosts of a subnet that answer a ping, on its own thread; the result goes to
    // the page on the message thread, for the scan it was started for.
    class HostScanThread : public juce::Thread
    {
    public:
        // Only stores what the scan needs; the caller has to start the thread. The page is kept as
        // a safe pointer because it may be closed while the pings are still running.
        HostScanThread (const juce::String& subnetToScan, StatusScreen* screen, int number,
                        std::function<void (StatusScreen&, int, const juce::StringArray&)> deliver)
            : juce::Thread ("IP CONNECT host scan"), subnet (subnetToScan), page (screen), scanNumber (number),
              deliverResult (std::move (deliver))
        {
        }

        // Asks the thread to stop and waits for it, up to five seconds. This has to happen in this
        // destructor and not in the base class, because run() uses the members of this class,
        // which would already be gone there.
        ~HostScanThread() override { stopThread (stopWaitMs); }

        void run() override
        {
            const auto hosts = getSubnetHostAddresses (subnet, true);
            // A scan that was told to stop ends here without delivering its hosts.
            if (threadShouldExit())
                return;

            // The call is queued and may run after this thread object was destroyed, so it
            // captures copies and not "this".
            auto target = page;
            auto deliver = deliverResult;
            const int number = scanNumber;
            juce::MessageManager::callAsync ([target, deliver, number, hosts]
            {
                // Null if the page was deleted before the queued call ran; the hosts are then
                // dropped.
                if (auto* screen = target.getComponent())
                    deliver (*screen, number, hosts);
            });
        }

    private:
        static constexpr int stopWaitMs = 5000;
        const juce::String subnet;
        juce::Component::SafePointer<StatusScreen> page;
        const int scanNumber;
        std::function<void (StatusScreen&, int, const juce::StringArray&)> deliverResult;
    };
}

//==============================================================================
void StatusScreen::setOwnInterfacesForTesting (const juce::Array<VornaPlatform::InterfaceAddress>& records)
{
    testInterfaces = records;
    // A flag of its own, so that an empty list of records stands for a computer without interfaces
    // instead of falling back to the real ones.
    usesTestInterfaces = true;
}

// Tells whether an address can be reached directly through one of this computer's interfaces. The
// live check of IP CONNECT and its result both ask here, so the two agree about the same address.
bool StatusScreen::isInOwnNetwork (const juce::IPAddress& address) const
{
    if (! usesTestInterfaces)
        return isInOwnSubnet (address);

    for (auto& own : testInterfaces)
    {
        const int prefix = netmaskToPrefixLength (own.netmask);
        if (isInSubnetRange (address, prefix, own.address, prefix))
            return true;
    }
    return false;
}

// The thread object stays in place after its scan has finished, so a pointer that is set does not
// yet mean that a scan is running.
bool StatusScreen::isHostScanRunning() const
{
    return hostScan != nullptr && hostScan->isThreadRunning();
}

//==============================================================================
void StatusScreen::showIpConnectDialog()
{
    using namespace StatusNetworkDialogs;

    auto dialog = std::make_unique<ServiceDialogWindow> (ipConnectTitle, ipConnectMessage);

    auto interfaces = usesTestInterfaces ? OwnIpAddresses::listAddresses (testInterfaces) : getOwnIpAddressList();
    // The blank entry moves to the front when sorted and stands for "no interface chosen".
    interfaces.add ({});
    interfaces.sort (false);

    dialog->addLabelledTextEditor (ipField, {}, ipField);
    dialog->addTextEditor (validField, "-");
    dialog->addLabelledComboBox (scanChoice, interfaces, scanChoice);
    dialog->addComboBox (pingableChoice, { showAllHosts, showPingableHosts });
    // Starts without hosts; setHostList fills it once an interface has been chosen.
    dialog->addLabelledComboBox (hostsChoice, {}, hostsChoice);

    dialog->addButton ("Cancel", StatusDialogResult::Cancel);
    dialog->addButton ("Online Help", StatusDialogResult::IpConnectHelp);
    dialog->addButton ("Quick Start Wizard", StatusDialogResult::IpConnectWizard);
    dialog->addButton ("CONNECT", StatusDialogResult::IpConnect, juce::KeyPress (juce::KeyPress::returnKey));

    auto* ip = dialog->getTextEditor (ipField);
    // Keeps the text unselected when the field gets the focus, so that typing extends the address
    // instead of replacing it.
    ip->setSelectAllWhenFocused (false);
    ip->addListener (this);
    dialog->getTextEditor (validField)->setEnabled (false);
    // The page listens before the address is set below, so that change reaches it too.
    for (auto* name : { scanChoice, pingableChoice, hostsChoice })
        dialog->getComboBoxComponent (name)->addListener (this);

    // The live check runs at once for the address last typed (an empty one changes no text,
    // so it is checked here too).
    ip->setText (getAppSettings()->getValue (ipSettingKey), true);
    showLaidOutDialog (std::move (dialog));
    // Has to follow showLaidOutDialog, because the check finds its fields through serviceDialog.
    checkIpConnectAddress();
}

// Describes the typed address in the field beside it. It does nothing if the open dialog lacks
// that field.
void StatusScreen::checkIpConnectAddress()
{
    using namespace StatusNetworkDialogs;

    auto* shown = findField (serviceDialog.get(), validField);
    if (shown == nullptr)
        return;

    // The test for the own network is passed in as a function, so that interface records set for
    // testing count here as well. The verdict is written without a notification.
    shown->setText (Checks::describeDirectAddress (getDialogText (serviceDialog.get(), ipField),
                                                   [this] (const juce::IPAddress& a) { return isInOwnNetwork (a); }),
                    false);
}

// Lists the hosts of the chosen interface. Any change of interface or of the ping choice passes
// through the same steps: show or hide the lists, drop the previous scan, then fill the host list
// directly or start a thread that pings.
void StatusScreen::scanInterface (bool fromPingableChoice)
{
    using namespace StatusNetworkDialogs;

    auto* dialog = serviceDialog.get();
    auto* pingable = findChoice (dialog, pingableChoice);
    auto* hosts = findChoice (dialog, hostsChoice);
    if (pingable == nullptr || hosts == nullptr)
        return;

    const auto iface = Checks::getInterfaceOfEntry (getDialogChoice (dialog, scanChoice));
    // Both lists make sense only with an interface. After showing or hiding them the fields are
    // laid out again, so that the window fits what is visible.
    pingable->setVisible (iface.isNotEmpty());
    hosts->setVisible (iface.isNotEmpty());
    if (auto* laidOut = dynamic_cast<ServiceDialogWindow*> (dialog))
        laidOut->layoutFields();

    // A finished scan may already have queued its result, which stopping the thread cannot take
    // back. Raising the number first makes that result stale: one queued as number 3 is ignored
    // once the page is at 4. This also holds if no interface is chosen now.
    ++hostScanNumber;
    // Destroying the old scan waits for its thread, so no two scans run at a time.
    hostScan.reset();
    if (iface.isEmpty())
        return;

    bool widened = false;
    // The scanned subnet may be smaller than that of the interface. The flag reports this and
    // serves just for the log line.
    const auto subnet = Checks::getScannedSubnet (iface, widened);
    if (widened)
        VornaLog::write ("INFO: IP CONNECT scans " + subnet + " of the interface " + iface
                         + ": a shorter prefix would list too many hosts.");

    // Removes the hosts of the previous interface, so they cannot be picked while a new scan is
    // running.
    hosts->clear (juce::dontSendNotification);
    hosts->setTextWhenNothingSelected ({});

    if (! pingable->getText().startsWithIgnoreCase ("Show only "))
    {
        // Without pings the addresses can be listed right here on the message thread.
        setHostList (getSubnetHostAddresses (subnet, false));
    }
    else
    {
        // The pings take up to a second per 256 hosts: the message thread (and with it the
        // window's keep-alive timers) goes on meanwhile.
        hosts->setTextWhenNothingSelected ("Pinging the hosts of " + subnet + "...");
        hostScan = std::make_unique<HostScanThread> (subnet, this, hostScanNumber,
                                                     [] (StatusScreen& screen, int number, const juce::StringArray& found)
                                                     {
                                                         // Compared when the result arrives, not when the
                                                         // scan starts, so a newer scan makes this one's
                                                         // hosts disappear silently.
                                                         if (number == screen.hostScanNumber)
                                                             screen.setHostList (found);
                                                     });
        hostScan->startThread();
    }

    // After a switch between all and pingable hosts nothing is preselected, so no host counts as
    // chosen before the user picks one.
    if (fromPingableChoice)
        hosts->setSelectedId (0, juce::dontSendNotification);

    if (auto* ip = findField (dialog, ipField))
        ip->setText (subnet, true);
}

void StatusScreen::setHostList (const juce::StringArray& hosts)
{
    auto* box = StatusNetworkDialogs::findChoice (serviceDialog.get(), StatusNetworkDialogs::hostsChoice);
    // The dialog may have been closed or replaced while the pings were running; the hosts then
    // have nowhere to go.
    if (box == nullptr)
        return;

    box->clear (juce::dontSendNotification);
    box->addItemList (hosts, 1);
    // Also replaces the "Pinging..." text, so an empty result does not look like a scan that is
    // still going on.
    box->setTextWhenNothingSelected (hosts.isEmpty() ? "No host found" : juce::String());
}

//==============================================================================
void StatusScreen::showFixedIpWizard (bool dante)
{
    using namespace StatusNetworkDialogs;

    // The connection may be missing here; it is needed just for the firmware version further down.
    auto* connection = sender.get();
    const juce::String title = juce::String ("Set Fixed/Static ") + (dante ? "Dante " : "") + "IP";
    auto dialog = std::make_unique<ServiceDialogWindow> (title);

    dialog->addLabelledComboBox (wizardChoice, {}, wizardChoice);
    auto* presetBox = dialog->getComboBoxComponent (wizardChoice);
    presetBox->clear (juce::dontSendNotification);

    const auto currentIp = dante ? getFixedDanteIp() : getFixedIp();
    const auto currentSubnet = dante ? getFixedDanteSubnet() : getFixedSubnet();
    const auto currentGateway = dante ? getFixedDanteGateway() : getFixedGateway();
    // The current settings come first, so that index 0, selected below, offers the values in use.
    presetBox->addItem (Checks::makeCurrentSettingsEntry (currentIp, currentSubnet, currentGateway), currentId);

    // Derived from the address last set through this application, which applyNetworkDialogResult
    // stores. The text is empty if no next address can be offered, and the entry is then left out.
    const auto next = Checks::makeNextAddressEntry (getLastFixedIpSetViaApp());
    if (next.isNotEmpty())
    {
        presetBox->addSeparator();
        presetBox->addItem (next, nextId);
        presetBox->addSeparator();
    }

    presetBox->addSeparator();
    // The ids follow the order of the presets table: the first gets 4, the last 8.
    int id = firstPresetId;
    for (auto* preset : presets)
        presetBox->addItem (preset, id++);

    if (! dante)
    {
        // Offers to keep the address the unit has now as a fixed one. A 169.254 address is
        // link-local, one a device gives itself when it got none from a DHCP server, so it is not
        // offered.
        const auto description = getUnitIpDescription (false, true);
        // "x" is the description of a unit whose addresses are not known yet.
        if (description.isNotEmpty() && description != "x" && ! description.contains ("169.254."))
        {
            presetBox->addSeparator();
            presetBox->addItem (description + " (Convert DHCP IP to Fixed IP)", dhcpId);
            presetBox->addSeparator();
        }
    }

    presetBox->addSeparator();
    const auto own = usesTestInterfaces ? OwnIpAddresses::describeAddresses (testInterfaces, getReceivePort(), true)
                                        : describeOwnIpAddresses (getReceivePort(), true);
    // Restarts the numbering at 100 for the addresses of this computer.
    id = firstOwnId;
    for (auto& entry : Checks::makeOwnAddressEntries (own))
        presetBox->addItem (entry, id++);

    // The notification is queued and not sent at once, so the listener added on the next line
    // still gets it.
    presetBox->setSelectedItemIndex (0, juce::sendNotificationAsync);
    presetBox->addListener (this);

    // Without a connection the version is 0, which lies outside the range, so the gateway field is
    // shown.
    const int firmware = connection != nullptr ? connection->getDeviceFirmwareVersionNumber() : 0;
    const bool gatewayHidden = firmware >= gatewayHiddenFrom && firmware <= gatewayHiddenTo;

    dialog->addLabelledTextEditor (wizardField ("IP:"), getFixedIp(), ipLabel);
    dialog->addLabelledTextEditor (wizardField ("Subnet:"), getFixedSubnet(), subnetLabel);
    dialog->addTextEditor (wizardField ("VALIDSUBNET:"), {});
    dialog->addLabelledTextEditor (wizardField ("Gateway:"), getFixedGateway(), gatewayHidden ? juce::String() : gatewayLabel);
    dialog->addTextEditor (wizardField ("VALIDSTRING:"), "-");

    for (auto* part : { "IP:", "Subnet:", "Gateway:" })
        dialog->getTextEditor (wizardField (part))->addListener (this);
    // These two show the results of the check and take no input.
    for (auto* part : { "VALIDSUBNET:", "VALIDSTRING:" })
        dialog->getTextEditor (wizardField (part))->setEnabled (false);
    // The field is hidden but still exists: the check and the result go on reading its text by
    // name.
    dialog->getTextEditor (wizardField ("Gateway:"))->setVisible (! gatewayHidden);

    dialog->addButton ("Cancel", StatusDialogResult::Cancel);
    dialog->addButton ("Online Help", StatusDialogResult::QuickIpHelp);
    if (dante)
    {
        // The wizard looks the same for both targets; from here on the result code alone tells
        // which of them is meant.
        dialog->addButton ("Revert", StatusDialogResult::DanteIpRevert);
        dialog->addButton ("Set Dante IP", StatusDialogResult::DanteIpSet, juce::KeyPress (juce::KeyPress::returnKey));
    }
    else
    {
        dialog->addButton ("Revert", StatusDialogResult::QuickIpRevert);
        dialog->addButton ("SET", StatusDialogResult::QuickIpSet, juce::KeyPress (juce::KeyPress::returnKey));
    }

    showLaidOutDialog (std::move (dialog));
}

// Runs the checks after an edit. The number of the changed field goes along, because the outcome
// depends on which field was edited, and the answer says which other fields to update.
void StatusScreen::checkFixedIpWizard (int changedField)
{
    using namespace StatusNetworkDialogs;

    auto* dialog = serviceDialog.get();
    const Checks::WizardFields fields { getDialogText (dialog, wizardField ("IP:")), getDialogText (dialog, wizardField ("Subnet:")),
                                        getDialogText (dialog, wizardField ("Gateway:")) };
    const auto check = Checks::checkWizardFields (fields, (Checks::WizardField) changedField);

    if (check.showsSubnet)
        if (auto* subnet = findField (dialog, wizardField ("VALIDSUBNET:")))
            subnet->setText (check.subnetText, false);

    // The filled-in gateway is checked when its own notification arrives, after this check.
    if (check.fillsGateway)
        if (auto* gateway = findField (dialog, wizardField ("Gateway:")))
            gateway->setText (check.gateway, true);

    if (auto* verdict = findField (dialog, wizardField ("VALIDSTRING:")))
        verdict->setText (check.verdict, false);
}

//==============================================================================
void StatusScreen::showExpertNetworkDialog()
{
    using namespace StatusNetworkDialogs;

    auto* connection = sender.get();
    // Type 0 stands for no connection; the dialog then opens without the parts for a particular
    // kind of device.
    const int type = connection != nullptr ? connection->getDeviceType() : 0;
    const bool surface = type == SettingsMenuCommand::controlSurfaceType;
    const bool madiUnit = type == SettingsMenuCommand::madiProcessorType;

    auto dialog = std::make_unique<ServiceDialogWindow> (expertTitle);

    juce::String behaviour ("This changes the behavior of ");
    if (surface)
        behaviour << "Dante/Control port.";
    if (madiUnit)
        behaviour << "Dante/Control and Front port.";
    if (type == SettingsMenuCommand::cardProcessorType)
        behaviour << "LINK and Front port.";
    behaviour << " More info online: " << WebPages::getPageAddress ("/VLAN");
    dialog->addTextBlock (behaviour);

    // The order matters: the mode computed below is an index into this list, and index 2 exists
    // for the MADI unit alone.
    juce::StringArray modes { switchedDefault, switchedTagged };
    if (madiUnit)
        modes.add (separateControl);
    dialog->addLabelledComboBox (switchChoice, modes, switchChoice);

    // VLAN n stands at index n - 1, so "20 tagged" is at index 19. The result handler reads the
    // number back from the start of the text, which therefore has to begin with it.
    juce::StringArray vlans { "1 untagged (default)" };
    for (int n = 2; n <= highestVlanId; ++n)
        vlans.add (juce::String (n) + " tagged");
    dialog->addLabelledComboBox (vlanChoice, vlans, vlanChoice);

    // The handler for SET tests the same two conditions before it reads these boxes; both places
    // have to change together.
    if (isMaintenanceMode() && ! surface)
    {
        dialog->addLabelledComboBox (snoopingChoice, { "OFF", "enabled" }, snoopingChoice);
        dialog->addLabelledComboBox (querierChoice, { "OFF", "enabled" }, querierChoice);
    }
    if (! surface)
        dialog->addTextBlock (offlineWarning);

    const int danteVlan = getUnitSettingInt ("VLAN_ID_DANTE", 1);
    const int controlVlan = getUnitSettingInt ("VLAN_ID_CONTROL", 1);

    auto* switchBox = dialog->getComboBoxComponent (switchChoice);
    // A Dante VLAN of 0 means separate control, but counts just for the MADI unit, whose list has
    // that entry. Otherwise the control VLAN decides: 20 gives mode 1, tagged, and 1 gives mode 0,
    // the default.
    const int mode = danteVlan == 0 && madiUnit ? 2 : (controlVlan > 1 ? 1 : 0);
    switchBox->setSelectedItemIndex (mode, juce::sendNotificationAsync);

    // A control VLAN the unit reports out of range selects the nearest entry.
    auto* vlanBox = dialog->getComboBoxComponent (vlanChoice);
    // The untagged entry cannot be picked by hand, but code can still select it, as the next line
    // does for VLAN 1.
    vlanBox->setItemEnabled (1, false);
    // A reported 5000 is limited to 4094 and selects index 4093; a reported 0 selects index 0.
    vlanBox->setSelectedItemIndex (juce::jlimit (1, highestVlanId, controlVlan) - 1, juce::sendNotificationAsync);

    switchBox->addListener (this);
    vlanBox->addListener (this);

    dialog->addButton ("Cancel", StatusDialogResult::Cancel);
    dialog->addButton ("Online Help", StatusDialogResult::ExpertNetworkHelp);
    dialog->addButton ("Default", StatusDialogResult::ExpertNetworkDefault);
    dialog->addButton ("SET", StatusDialogResult::ExpertNetworkSet, juce::KeyPress (juce::KeyPress::returnKey));
    showLaidOutDialog (std::move (dialog));
}

//==============================================================================
void StatusScreen::applyNetworkDialogResult (int result)
{
    using namespace StatusNetworkDialogs;
    namespace R = StatusDialogResult;

    // The fields are read from the dialog the page still holds. With no dialog or no connection,
    // nothing is sent.
    auto* dialog = serviceDialog.get();
    auto* connection = sender.get();
    auto* main = getMainComponent();
    if (dialog == nullptr || connection == nullptr)
        return;

    // Spares the cases below the test for a missing main component; without one the text is simply
    // not shown.
    const auto confirm = [main] (const juce::String& text, bool isError, bool isWarning)
    {
        if (main != nullptr)
            main->showConfirmation (text, isError, isWarning);
    };

    const int type = connection->getDeviceType();
    const bool surface = type == SettingsMenuCommand::controlSurfaceType;

    switch (result)
    {
        case R::IpConnect:
        {
            const auto entry = getDialogText (dialog, ipField);
            if (entry.containsChar ('/'))
            {
                if (! connection->searchSubnet (entry))
                    confirm (subnetRefusedText, true, false);
                return;
            }

            const auto address = Checks::parseDirectAddress (entry);
            if (address.isNull())
            {
                confirm (notValidText, true, false);
                return;
            }

            // An address outside the own networks brings a warning but is tried all the same,
            // since a router may still lead to it.
            if (! isInOwnNetwork (address))
                confirm (notReachableText, false, true);

            MainVORNAappComponent::showConfirmationEverywhere ("Ping to " + address.toString() + ": ERROR");
            connection->connectToDevice (address, unitPort, directConnectOutput, {});
            return;
        }

        case R::QuickIpSet:
        case R::DanteIpSet:
        {
            const auto ip = getDialogText (dialog, wizardField ("IP:"));
            const auto gateway = getDialogText (dialog, wizardField ("Gateway:"));
            const int prefix = getPrefixLengthFromSubnetText (getDialogText (dialog, wizardField ("Subnet:")));

            // Checked before anything is stored or sent. A verdict containing "ERROR:" stops here;
            // one with another remark lets the settings through.
            const auto verdict = validateIpAddressText (ip, prefix, gateway);
            if (verdict.contains ("ERROR:"))
            {
                confirm (verdict, true, false);
                return;
            }

            const auto mask = Checks::makeMaskText (prefix);
            // Remembered for both the unit and the Dante interface, so that the wizard can offer
            // the next address when it is opened again. A refused address does not get this far.
            setLastFixedIpSetViaApp (Checks::makeLastFixedIpSetting (ip, prefix, gateway));

            if (result == R::QuickIpSet)
                sendToUnit (makeFixedIpMessage (ip, mask, gateway));
            else
                setFixedDanteIp (ip, mask, gateway);

            confirm (appliedText, false, true);
            return;
        }

        case R::QuickIpRevert:
            // Empty address and gateway stand for "no fixed IP". The message alone is not enough,
            // so the user is asked to power cycle the device.
            sendToUnit (makeFixedIpMessage ({}, "255.255.255.0", {}));
            MainVORNAappComponent::showConfirmationEverywhere (powerCycleText);
            return;

        case R::DanteIpRevert:
            setFixedDanteIp ({}, {}, {});
            return;

        case R::ExpertNetworkSet:
        {
            // Takes the number in front of the blank: "20 tagged" gives 20 and "1 untagged
            // (default)" gives 1.
            const int vlan = Checks::readTypedInteger (getDialogChoice (dialog, vlanChoice).upToFirstOccurrenceOf (" ", false, false));
            // Both switched modes give 1. What sets them apart is the VLAN number, 1 for untagged
            // and higher for tagged.
            const int switched = getDialogChoice (dialog, switchChoice).equalsIgnoreCase (separateControl) ? 0 : 1;

            // The IGMP boxes exist under just these conditions, so their choices are not read from
            // a dialog that lacks them.
            if (! surface && isMaintenanceMode())
                sendToUnit (makeIgmpSnoopingMessage (getDialogChoice (dialog, snoopingChoice) == "enabled",
                                                     getDialogChoice (dialog, querierChoice) == "enabled" ? 1 : 0));

            sendToUnit (makeVlanFilteringMessage (vlan, switched));

            if (surface)
            {
                MainVORNAappComponent::showConfirmationEverywhere (surfaceExpertText);
                return;
            }

            MainVORNAappComponent::showConfirmationEverywhere (rebootExpertText);
            // The restart goes out last, after the settings it is meant to bring into effect. A
            // control surface has returned above and gets no restart message.
            sendToUnit (makeRestartMessage (true, {}));
            return;
        }

        case R::ExpertNetworkDefault:
            // Not bound to maintenance mode, unlike SET: going back to the defaults switches IGMP
            // snooping and querier off even if their boxes were not shown.
            if (! surface)
                sendToUnit (makeIgmpSnoopingMessage (false, 0));
            sendToUnit (makeVlanFilteringOffMessage (1, 1));
            // No restart is sent here, so for units other than the surface the text asks the user
            // to do it.
            MainVORNAappComponent::showConfirmationEverywhere (surface ? surfaceDefaultText : defaultExpertText);
            return;

        case R::MulticastJoin:
        case R::MulticastLeave:
        case R::MulticastIdentify:
        {
            const auto group = getDialogText (dialog, multicastField);
            // Leaving ends here: the group is not remembered and the test command is not posted
            // again.
            if (result == R::MulticastLeave)
            {
                sendToUnit (makeMulticastLeaveMessage (group));
                return;
            }

            if (result == R::MulticastJoin)
            {
                sendToUnit (makeMulticastJoinMessage (group));
            }
            else
            {
                // Every unit in the group blinks: the message goes to the group itself.
                if (! isMulticastGroup (group))
                {
                    confirm (notMulticastText, true, false);
                    return;
                }
                sendToAddress (makeDisplayBlinkMessage(), Checks::parseDirectAddress (group), unitPort, false, false, 0);
            }

            setMulticastGroupText (group);
            // Posted and not called directly, so the command runs from the message queue after
            // this handler has returned and is done with the current dialog.
            postCommandMessage (SettingsMenuCommand::MulticastTesting);
            return;
        }

        case R::ForceDateTimeSet:
            connection->sendCurrentTime (true);
            return;

        // Cancel and the help and wizard buttons have no case here and change nothing.
        default:
            return;
    }
}
