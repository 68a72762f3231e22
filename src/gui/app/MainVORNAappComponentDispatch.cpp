// The window's incoming OSC: what is queued for which thread, the dispatcher that sorts
// messages by address family, and the hand-over to the external-control remotes.

#include "MainVORNAappComponent.h"

#include "messaging/IpAddressTexts.h"
#include "messaging/OscMessageText.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "remote/RscOSCRemoteDevice.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    constexpr juce::uint32 remoteListTimeoutMs = 2000;
    constexpr juce::uint32 dismissListTimeoutMs = 1000;
    constexpr juce::uint32 remoteQueueTimeoutMs = 500;
    constexpr int shortenedTimerMs = 2;

    const juce::String consoleQueuePrefix ("/ZX/");
    const juce::String templatePrefix ("/template");
    const juce::String linkNavigationPrefix ("/Vq/screen/");

    // The received address, taken as an OSC pattern, matches the whole of text (given
    // without a closing "/") and may go on with further elements.
    bool beginsWith (const std::string& received, const char* text)
    {
        return oscpkt::partialPatternMatch (received, text);
    }


    // Traffic that costs no lock on the remote-device list: meters, status trees, pings.
    bool neverHandedOver (const juce::String& address)
    {
        for (auto* prefix : { "/VORNAgorvel/user/OutputMeters", "/VORNAgorvel/user/InputMeters",
                              "/VORNAGUI/StatusUpdate", "/Vq/Ping" })
            if (address.startsWith (prefix))
                return true;

        return false;
    }
}

//==============================================================================
void MainVORNAappComponent::queueOscPacket (HandleOSC::Ptr packet)
{
    if (packet == nullptr)
        return;

    const auto addressText = packet->address != nullptr ? packet->address->getText()
                                                        : juce::String (packet->message->addressPattern());

    // What anyone may announce is counted before it costs anything.
    if (AnnouncementGate::isAnnouncement (addressText) && ! isAnnouncementAdmitted (packet->source))
        return;

    // Console-link traffic is handled on the message thread, at the window's next refresh;
    // only what the sender may send waits there.
    if (addressText.startsWith (consoleQueuePrefix))
    {
        if (isConsoleLinkTrafficAccepted (packet->source, addressText))
            addToConsoleQueue (std::move (packet));
        return;
    }

    OscMessageHandler::queueOscPacket (std::move (packet));
}

// The processor, its units and this machine pass uncounted; so does what the process hands
// over itself ("REMOTE", "LINK").
bool MainVORNAappComponent::isAnnouncementAdmitted (const juce::String& source)
{
    const auto address = parseIpv4Strictly (source);
    if (address == juce::IPAddress())
        return ! SenderClassifier::isUnresolvedSender (source);

    if (SenderClassifier::isThisMachine (source) || connection->isTargetOrSecondaryAddress (address))
        return true;

    const auto number = ((juce::uint32) address.address[0] << 24) | ((juce::uint32) address.address[1] << 16)
                      | ((juce::uint32) address.address[2] << 8) | (juce::uint32) address.address[3];
    return announcementGate.admit (number, VornaTime::getMillisecondCounter());
}

// The trust table's judgement of the console link, before the message is kept: the class
// needs no engine client (none of them may drive the console link).
bool MainVORNAappComponent::isConsoleLinkTrafficAccepted (const juce::String& source, const juce::String& addressText)
{
    auto senderClass = senderClassifier.classify (source, false);
    if (SenderClassifier::isThisMachine (source))
        senderClass = SenderClass::local;

    if (judgeIncomingControl (addressText.toStdString(), senderClass) != ControlTrust::refused)
        return true;

    logRefusedControl (addressText, source, senderClass);
    return false;
}

void MainVORNAappComponent::dismissOldestIncoming (bool log)
{
    OscMessageHandler::dismissOldestIncoming (log);

    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), dismissListTimeoutMs);
    if (! guard.isEntered())
        return;

    for (int i = 0; i < RemoteDeviceList::size(); ++i)
    {
        auto* device = getRemoteDevice (i);
        if (device == nullptr)
            continue;

        auto& queue = device->getMessagesForApp();
        const RscLockTryGuard queueGuard (queue.getLock(), remoteQueueTimeoutMs);

        if (queueGuard.isEntered())
            queue.clearQuick();
    }
}

int MainVORNAappComponent::getNumPendingOscJobs()
{
    int pending = getPool().getNumJobs() + connection->getNumQueued() + connection->getNumBeingSent();

    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), remoteListTimeoutMs);
    if (guard.isEntered())
        for (int i = 0; i < RemoteDeviceList::size(); ++i)
            if (auto* device = getRemoteDevice (i))
                pending += device->getNumQueuedJobs();

    return pending;
}

int MainVORNAappComponent::getNumQueuedConsoleMessages() const
{
    return consoleQueue.size();
}

juce::StringArray MainVORNAappComponent::describeQueuedConsoleMessages() const
{
    juce::StringArray lines;
    const juce::GenericScopedLock<RscCriticalSection> sl (consoleQueue.getLock());

    for (auto* packet : consoleQueue)
        if (packet != nullptr && packet->message != nullptr)
            lines.add (packet->source + " " + juce::String (packet->message->addressPattern()));

    return lines;
}

bool MainVORNAappComponent::addToConsoleQueue (HandleOSC::Ptr packet)
{
    const auto bytes = packet != nullptr && packet->message != nullptr ? packet->message->wireSize() : (size_t) 0;
    const juce::GenericScopedLock<RscCriticalSection> sl (consoleQueue.getLock());

    // A message thread that does not come round must not let a flood fill the memory: the
    // queue is bounded in records and in bytes.
    if (consoleQueue.size() >= maxConsoleQueue || consoleQueueBytes.load() + bytes > maxConsoleQueueBytes)
    {
        if (! consoleQueueFull.exchange (true))
            VornaLog::write ("CRITICAL: " + juce::String (consoleQueue.size())
                             + " received messages wait for the window; further ones are dropped until it catches up ("
                             + juce::String ((juce::int64) (consoleQueueBytes.load() >> 10)) + " KiB)");
        return false;
    }

    consoleQueueBytes += bytes;
    consoleQueue.add (std::move (packet));
    return true;
}

void MainVORNAappComponent::queueForMessageThread (const juce::String& source, const oscpkt::Message& message,
                                                   const OscAddress& address, bool relayed)
{
    addToConsoleQueue (new HandleOSC (source, std::make_unique<oscpkt::Message> (message),
                                      std::make_unique<OscAddress> (address.getText()), relayed));

    if (getTimerInterval (1) > shortenedTimerMs)
        startTimer (1, shortenedTimerMs);
}

void MainVORNAappComponent::deliverConsoleQueue()
{
    juce::ReferenceCountedArray<HandleOSC, RscCriticalSection> taken;
    {
        const juce::GenericScopedLock<RscCriticalSection> sl (consoleQueue.getLock());
        taken.swapWith (consoleQueue);
        consoleQueueBytes = 0;
    }
    consoleQueueFull = false;

    for (auto* packet : taken)
    {
        if (packet == nullptr || packet->message == nullptr)
            continue;

        if (packet->address == nullptr)
            packet->address = std::make_unique<OscAddress> (juce::String (packet->message->addressPattern()));

        handleOSC (packet->source, *packet->message, *packet->address, packet->relayed);
    }
}

SenderClass MainVORNAappComponent::classifySender (const juce::String& senderText) const
{
    return senderClassifier.classify (senderText);
}

//==============================================================================
juce::String MainVORNAappComponent::repairSender (const juce::String& source, const juce::String& addressText)
{
    if (addressText.startsWith ("/VORNAgorvel") || addressText.startsWith ("/VORNAapp")
        || addressText.startsWith ("/Vq") || addressText.startsWith ("/Vg"))
        return connection->getTargetAddress().toString();

    if (RemoteDeviceList::size() > 0)
    {
        const ReadLockTryGuard guard (RemoteDeviceList::getLock(), remoteListTimeoutMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return source;
        }

        if (auto* last = getRemoteDevice (RemoteDeviceList::size() - 1))
            return last->getConsoleAddress().toString();
    }

    return source;
}

void MainVORNAappComponent::handleIncomingMessage (const juce::String& source, const oscpkt::Message& message,
                                                   const juce::String& addressText, bool relayed)
{
    // A message handed over inside the process without a resolved source stands for the
    // processor (its families) or for the console of the last remote.
    if (SenderClassifier::isUnresolvedSender (source))
    {
        const auto repaired = repairSender (source, addressText);

        if (getOscDebugLevel() >= 1)
            VornaLog::write ("Strange Message from " + source + " " + addressText + " fixed to " + repaired);

        if (repaired.isNotEmpty() && ! SenderClassifier::isUnresolvedSender (repaired))
            OscMessageHandler::handleIncomingMessage (repaired, message, addressText, relayed);

        return;
    }

    OscMessageHandler::handleIncomingMessage (source, message, addressText, relayed);
}

bool MainVORNAappComponent::handleOSC (const juce::String& source, const oscpkt::Message& message,
                                       const OscAddress& address, bool relayed)
{
    const auto& addressText = address.getText();

    if (addressText.startsWith ("/Vq/test"))
        VornaLog::write ("ERROR: OSC Debug: Message from " + source + " " + addressText + " with arg error: "
                         + juce::String ((int) message.getErr()));

    // A datagram whose source could not be read claims nobody's rights.
    if (SenderClassifier::isUnresolvedSender (source))
    {
        VornaLog::write ("DEBUG: Dropped " + addressText + " from the unresolved source " + source);
        return true;
    }

    // A link that the platform hands over only navigates between screens.
    const bool fromLink = source == SenderClassifier::linkSender;
    if (fromLink && ! addressText.startsWith (linkNavigationPrefix))
    {
        VornaLog::write ("DEBUG: Dropped " + addressText + " from a link: links only switch screens");
        return true;
    }

    if (dispatchFamilies (source, message, address, relayed) == Dispatched::handOver && ! fromLink)
        handOverToRemotes (source, message, addressText, relayed);

    return true;
}

MainVORNAappComponent::Dispatched MainVORNAappComponent::dispatchFamilies (const juce::String& source,
                                                                          const oscpkt::Message& message,
                                                                          const OscAddress& address, bool relayed)
{
    const auto a = address.getText().toStdString();

    if (beginsWith (a, "/dev/input"))
    {
        std::int32_t value = 0;
        message.arg().popInt32 (value);
        VornaLog::write (address.getText() + " : " + juce::String (value));
        return Dispatched::handOver;
    }

    // Front-panel keys, console snapshot recalls, relays, the console link, the
    // remote-control namespace, and the tracker and meter family.
    // The sender is classified only for these families: asking the engine about its
    // clients takes its locks.
    auto controlled = Dispatched::handOver;
    if ((beginsWith (a, "/Vq") || beginsWith (a, "/ZX") || beginsWith (a, "/VORNAgorvel") || beginsWith (a, "/Vg"))
        && dispatchIncomingControl (source, senderClassifier.classify (source), message, address, relayed, controlled))
        return controlled;

    auto transferred = Dispatched::handOver;
    // A pattern matches whole elements: "/VORNAapp/control", not "/VORNAapp/control/".
    if (beginsWith (a, "/VORNAapp/control") && dispatchTransfers (source, message, address, relayed, transferred))
        return transferred;

    if (beginsWith (a, "/VORNAapp"))
        return dispatchReplies (source, message, address, relayed);

    if (beginsWith (a, "/VORNAGUI"))
        return dispatchStatus (source, message);

    return Dispatched::handOver;
}

void MainVORNAappComponent::handOverToRemotes (const juce::String& source, const oscpkt::Message& message,
                                               const juce::String& addressText, bool relayed)
{
    if (RemoteDeviceList::size() == 0 || neverHandedOver (addressText))
        return;

    const auto senderClass = senderClassifier.classify (source);

    const auto mode = connection->getTechnicianMode();

    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), remoteListTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    if (RemoteDeviceList::size() == 0)
    {
        if (mode > adminMode)
            VornaLog::write ("Remotes should not be empty");
        return;
    }

    const bool isTemplate = addressText.startsWith (templatePrefix);

    // A translator template changes how a console is driven: only this machine, the
    // console, the processor and the remotes themselves may send one.
    const bool templateAllowed = senderClass == SenderClass::own || senderClass == SenderClass::local
                              || senderClass == SenderClass::console || senderClass == SenderClass::processor
                              || senderClass == SenderClass::remote;

    const juce::IPAddress senderAddress (source);
    const bool fromTarget = senderAddress != juce::IPAddress()
                         && (senderAddress == connection->getTargetAddress()
                             || connection->isTargetOrSecondaryAddress (senderAddress));

    for (int i = 0; i < RemoteDeviceList::size(); ++i)
    {
        auto* device = getRemoteDevice (i);
        if (device == nullptr)
            continue;

        bool concerned = false;

        if (senderAddress != juce::IPAddress()
            && (senderAddress == device->getConsoleAddress() || senderAddress == device->getDeviceAddress()))
            concerned = true;
        else if (isTemplate)
            concerned = templateAllowed;
        else if (fromTarget)
            concerned = addressText.startsWith ("/Vq") || addressText.startsWith ("/VORNAapp");

        if (! concerned || (! isTemplate && source == SenderClassifier::remoteSender))
            continue;

        device->setTechnicianFlag (isTechnicianModeRefreshed (false));

        if (! isTechnicianMode())
            device->handleOSC (source, message, OscAddress (addressText), relayed && ! isTemplate);
    }
}
