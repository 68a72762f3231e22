/*
 * Mirrors the state of a second engine in an XML report. Incoming status texts are queued under
 * receivedStatusTextsLock; updateReport() takes the whole queue, merges it into the working report
 * and then sends its requests over OSC. The report itself carries the LastReply and LastRequest
 * stamps, and their distance decides whether the engine counts as silent. The merge has to come
 * first in a step, because the choice to ask for the status and the silence test both read what it
 * wrote.
 */
#include "VornaHardwareXmlReporterEngineB.h"

#include "devices/VORNAdeviceConfig.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/OscAddresses.h"
#include "messaging/OscMsgSender.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    constexpr juce::uint32 mergeLockMs = 1000;
    constexpr int replyPort = 9110;
    constexpr int senderVersion = 54000;

    juce::XmlElement* findChild (juce::XmlElement& parent, const char* tag)
    {
        return parent.getChildByName (tag);
    }

    juce::XmlElement* findByName (juce::XmlElement& parent, const juce::String& name)
    {
        for (auto* child : parent.getChildIterator())
            if (child->getStringAttribute ("Name") == name)
                return child;
        return nullptr;
    }
}

VornaHardwareXmlReporterEngineB::VornaHardwareXmlReporterEngineB (int port)
    : VornaHardwareXmlReporter ("Device", reportName, intervalMs),
      engineBPort (port)
{
}

// Only queues the text; parsing is left to the next updateReport(). If the lock is not entered,
// the text is lost, as nothing keeps it for another try.
void VornaHardwareXmlReporterEngineB::addReceivedStatusText (const juce::String& text)
{
    const RscLockTryGuard guard (receivedStatusTextsLock, mergeLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    if (receivedStatusTexts.size() >= maxWaitingTexts)
    {
        // Removing one entry before the add below holds the queue at maxWaitingTexts. fullLogged
        // lets the warning through once and is rearmed when a text arrives while there is room.
        receivedStatusTexts.remove (0);
        if (! fullLogged.exchange (true))
            VornaLog::write ("WARNING: EngineB status texts are not merged fast enough; dropping the oldest.");
    }
    else
    {
        fullLogged = false;
    }

    receivedStatusTexts.add (text);
}

// Also returns 0 when the lock is not entered, so 0 does not prove that the queue is empty.
int VornaHardwareXmlReporterEngineB::getNumWaitingTexts() const
{
    const RscLockTryGuard guard (receivedStatusTextsLock, mergeLockMs);
    return guard.isEntered() ? receivedStatusTexts.size() : 0;
}

void VornaHardwareXmlReporterEngineB::mergeReceivedTexts (juce::XmlElement& report)
{
    juce::StringArray texts;
    {
        const RscLockTryGuard guard (receivedStatusTextsLock, mergeLockMs);
        if (! guard.isEntered())
            return;

        // The swap empties the queue in one move, so the parsing below runs without the lock. If
        // the lock is not entered, the texts stay queued for a later step.
        texts.swapWith (receivedStatusTexts);
    }

    for (auto& text : texts)
    {
        // The texts come over the network; unsafe or broken ones are dropped silently.
        juce::String error;
        auto received = parseUntrustedXml (text, error);
        if (received == nullptr)
            continue;

        // Any text that parses counts as a reply, even one with neither Status nor Settings in it.
        report.setAttribute ("LastReply", juce::String ((juce::int64) VornaTime::getMillisecondCounter()));

        if (auto* status = findChild (*received, "Status"))
        {
            auto* own = findChild (report, "Status");
            if (own == nullptr)
            {
                report.addChildElement (new juce::XmlElement (*status));
            }
            else
            {
                // With A and B in the report, a text holding B and C leaves the old A, the new B
                // in its old place and C at the end. Children the text does not mention stay.
                for (auto* child : status->getChildIterator())
                {
                    // The report takes ownership of what it is given, while received keeps its own
                    // tree, hence the copy.
                    auto* copy = new juce::XmlElement (*child);
                    if (auto* existing = findByName (*own, child->getStringAttribute ("Name")))
                        own->replaceChildElement (existing, copy);
                    else
                        own->addChildElement (copy);
                }
            }
        }

        if (auto* settings = findChild (*received, "Settings"))
        {
            // Unlike Status, Settings are replaced as a whole, so an entry absent from the newer
            // text disappears.
            auto* copy = new juce::XmlElement (*settings);
            if (auto* existing = findChild (report, "Settings"))
                report.replaceChildElement (existing, copy);
            else
                report.addChildElement (copy);
        }
    }
}

void VornaHardwareXmlReporterEngineB::sendToEngineB (const OscAddress& address, bool withVersion)
{
    auto* sender = OscMsgSender::getInstance();
    // The lambda limits the use of the device configuration to reading the address; it is released
    // before anything is sent. Without a configuration the result is the null address, and nothing
    // goes out.
    const auto engineB = [] { const DeviceConfigUse config; return config ? parseIpv4Strictly (config->getEngineBAddress()) : juce::IPAddress(); }();
    if (sender == nullptr || engineB == juce::IPAddress())
        return;

    oscpkt::Message message (address.getText().toStdString());
    message.pushBool (true).pushInt32 (replyPort);
    if (withVersion)
        message.pushInt32 (senderVersion);

    sender->sendAndDestroy (engineB, engineBPort, std::move (message));
}

bool VornaHardwareXmlReporterEngineB::updateReport()
{
    bool askForStatus = false;
    {
        WorkingReport working (*this);
        auto& report = *working;

        mergeReceivedTexts (report);

        // Asked again on each step until some text has brought the Settings.
        askForStatus = findChild (report, "Settings") == nullptr;
        if (askForStatus)
            sendToEngineB (OscAddresses::hardwareStatusUpdate, false);

        sendToEngineB (OscAddresses::hardwareKeepMePosted, true);

        const auto request = VornaTime::getMillisecondCounter();
        report.setAttribute ("LastRequest", juce::String ((juce::int64) request));

        const auto reply = (juce::uint32) report.getStringAttribute ("LastReply", "0").getLargeIntValue();
        // Unsigned subtraction survives the wrap of the 32-bit counter: with request 5 and reply
        // 4294967290, forward is 11 and backward 4294967285, so the distance is 11 ms.
        const auto forward = request - reply, backward = reply - request;
        const auto distance = juce::jmin (forward, backward);

        // engineBSilent changes only in these two branches, so each change is logged once and
        // triggers one extra status request. A distance of exactly silenceMs still counts as
        // answering.
        if (distance <= silenceMs && engineBSilent)
        {
            VornaLog::write ("CRITICAL: EngineB did now send over hardware info.");
            engineBSilent = false;
            sendToEngineB (OscAddresses::hardwareStatusUpdate, false);
        }
        else if (distance > silenceMs && ! engineBSilent)
        {
            engineBSilent = true;
            VornaLog::write ("ERROR: EngineB did not send over any hardware info in 120 seconds.");
            sendToEngineB (OscAddresses::hardwareStatusUpdate, false);
        }
    }

    return hasWorkingReportChanged();
}
