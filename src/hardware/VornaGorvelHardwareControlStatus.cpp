// The unit's status tree: every reporter's last publication, sent to the subscribers of the
// hardware list as "/VORNAGUI/StatusUpdate", incrementally per publication and in full on
// request.

#include "VornaGorvelHardwareControl.h"

#include "messaging/RscLockGuards.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"

#include <limits>

namespace
{
    constexpr juce::uint32 statusLockMs = 5000;
    constexpr int anyVersion = std::numeric_limits<int>::max();
    constexpr int anyMode = 0;

    // Looks at direct children only and returns the first match. The pointer stays owned by the
    // parent, and null means no such child.
    juce::XmlElement* findFirstChild (juce::XmlElement& parent, const juce::String& tag)
    {
        for (auto* child : parent.getChildIterator())
            if (child->hasTagName (tag))
                return child;
        return nullptr;
    }

    // The reporter's place among the children: by its "Name", else by its job name as tag.
    juce::XmlElement* findReportOf (juce::XmlElement& parent, const juce::String& name, const juce::String& job)
    {
        // The name pass covers all children before tags are tried. With two Mixer children named A
        // and B, a lookup for B must reach the second, where a tag match alone would stop at the
        // first.
        for (auto* child : parent.getChildIterator())
            if (child->hasAttribute ("Name") && child->getStringAttribute ("Name") == name)
                return child;

        for (auto* child : parent.getChildIterator())
            if (child->hasTagName (job))
                return child;

        return nullptr;
    }

    // Overwrites attributes of the same name in the target and leaves its others alone.
    void copyAttributes (const juce::XmlElement& from, juce::XmlElement& to)
    {
        for (int i = 0; i < from.getNumAttributes(); ++i)
            to.setAttribute (from.getAttributeName (i), from.getAttributeValue (i));
    }

    // The text includes attributes, so a changed flag on the root alters the hash just as a
    // changed report does.
    int hashOfTree (const juce::XmlElement& tree)
    {
        return tree.toString (makeSingleLineFormat (tree).withoutHeader()).hashCode();
    }
}

void VornaGorvelHardwareControl::sendToSubscribers (const oscpkt::Message& message, const juce::String& target, bool forced)
{
    hardwareList.sendToDevices (message, target, forced, anyVersion, anyMode);
}

oscpkt::Message VornaGorvelHardwareControl::makeStatusUpdateMessage (const juce::XmlElement& element)
{
    oscpkt::Message message (statusUpdateAddress);
    message.pushStr (element.toString (makeSingleLineFormat (element)).toStdString());
    return message;
}

// Creates the root on first use, so the result is not null. It takes no lock itself; the callers
// here hold statusLock while they use the pointer.
juce::XmlElement* VornaGorvelHardwareControl::getStatusXml()
{
    if (statusTree == nullptr)
        statusTree = std::make_unique<juce::XmlElement> ("Status");

    return statusTree.get();
}

// Hands out a deep copy that can be read after the lock is released. Null means the lock was not
// obtained in time.
std::unique_ptr<juce::XmlElement> VornaGorvelHardwareControl::getStatusXmlCopy()
{
    const RscLockTryGuard guard (statusLock, statusLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return {};
    }

    return std::make_unique<juce::XmlElement> (*getStatusXml());
}

// Sends the new report on its own, then stores it in the tree for later full updates. If the lock
// times out, the publication is neither sent nor stored.
void VornaGorvelHardwareControl::reportChanged (VornaHardwareXmlReporter* reporter)
{
    if (reporter == nullptr)
        return;

    const RscLockTryGuard guard (statusLock, statusLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    auto* tree = getStatusXml();
    const auto job = reporter->getJobName();
    const auto name = reporter->getName();
    juce::XmlElement* place = nullptr;

    // Fetched before the flags are touched, so a reporter without a report leaves them as they
    // were.
    auto report = reporter->getReportCopy();
    if (report == nullptr)
        return;

    if (job != "Settings")
    {
        tree->setAttribute ("StatusChanged", 1);
        tree->setAttribute ("SettingsChanged", 0);

        // Ordinary reports live one level down, in a Status element inside the Status root, while
        // the Settings report hangs directly under the root. sendStatusUpdate relies on this
        // layout.
        place = findFirstChild (*tree, "Status");
        if (place == nullptr)
            place = tree->createNewChildElement ("Status");

        juce::XmlElement update ("Status");
        update.setAttribute ("StatusChanged", "1");
        // The message gets its own copy because an element can have only one parent, and the
        // original goes into the tree below.
        update.createNewChildElement ("Status")->addChildElement (new juce::XmlElement (*report));
        sendToSubscribers (makeStatusUpdateMessage (update), {}, false);
    }
    else
    {
        tree->setAttribute ("SettingsChanged", 1);
        tree->setAttribute ("StatusChanged", 0);
        place = tree;

        juce::XmlElement update ("Settings");
        update.setAttribute ("SettingsChanged", "1");
        update.addChildElement (new juce::XmlElement (*report));
        sendToSubscribers (makeStatusUpdateMessage (update), {}, false);
    }

    // Either branch passes ownership to the tree; replacing also deletes the old report, so
    // pointers to it become invalid.
    if (auto* existing = findReportOf (*place, name, job))
        place->replaceChildElement (existing, report.release());
    else
        place->addChildElement (report.release());

    VornaLog::write ("DEBUG: " + job + " changed");
}

// An unchanged tree sends nothing unless forced, in which case the cached messages are replayed. A
// changed tree has its messages rebuilt and sent, whatever the value of force.
void VornaGorvelHardwareControl::sendStatusUpdate (bool force, const juce::String& target)
{
    const RscLockTryGuard guard (statusLock, statusLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    auto* tree = getStatusXml();
    if (tree == nullptr)
        return;

    const int hash = hashOfTree (*tree);
    const bool changed = hash != statusHash;

    if (force && ! changed)
    {
        statusHash = hash;
        bool resent = true;

        // One unusable message ends the replay and falls through to a full rebuild. An empty cache
        // counts as a completed replay.
        for (auto& message : cachedStatusMessages)
        {
            if (! message.isOk() || message.addressPattern().empty())
            {
                resent = false;
                break;
            }

            sendToSubscribers (message, target, true);
        }

        if (resent)
            return;
    }
    else if (! changed)
    {
        return;
    }

    cachedStatusMessages.clear();

    // The tree is split into one message per report: a Settings report and three inner reports
    // give four messages.
    if (auto* settings = findFirstChild (*tree, "Settings"))
    {
        juce::XmlElement part ("Status");
        copyAttributes (*tree, part);
        part.addChildElement (new juce::XmlElement (*settings));
        cachedStatusMessages.push_back (makeStatusUpdateMessage (part));
    }

    if (auto* inner = findFirstChild (*tree, "Status"))
    {
        for (auto* child : inner->getChildIterator())
        {
            juce::XmlElement part ("Status");
            // Each part repeats the root's flags, so it can be read without the others.
            copyAttributes (*tree, part);
            part.createNewChildElement ("Status")->addChildElement (new juce::XmlElement (*child));
            cachedStatusMessages.push_back (makeStatusUpdateMessage (part));
        }
    }

    statusHash = hashOfTree (*tree);

    for (auto& message : cachedStatusMessages)
        sendToSubscribers (message, target, false);

    // Cleared only after the parts have copied the flags; the cached messages keep the earlier
    // values.
    tree->setAttribute ("StatusChanged", 0);
    tree->setAttribute ("SettingsChanged", 0);
}
