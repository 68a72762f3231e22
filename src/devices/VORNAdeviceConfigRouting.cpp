// The routing operations of every configuration: applying one routing to the router with
// its result code, re-applying all of them in a batch, storing and loading the routing
// document, converting the older port properties, the clock source, the common default
// routing and the queries on the stored routings.

#include "VORNAdeviceConfig.h"
#include "RoutingConflicts.h"

#include "messaging/CodeTexts.h"
#include "messaging/RscLockGuards.h"
#include "messaging/SerialNumbers.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"

namespace
{
    int getOwnDeviceType()
    {
        return getDeviceTypeFromSerial (getOwnSerial());
    }

    // The router's interface names with the local ones merged in by byte order; on equal
    // names the router's comes first, and duplicates stay.
    juce::StringArray mergeInterfaceNames (const juce::StringArray& routerNames, const juce::StringArray& localNames)
    {
        juce::StringArray merged;
        int local = 0;

        for (const auto& name : routerNames)
        {
            // Compares just the heads of the two lists, so the result is in order if both lists
            // are; otherwise each list simply keeps its own order.
            while (local < localNames.size() && localNames[local].compare (name) < 0)
                merged.add (localNames[local++]);

            merged.add (name);
        }

        while (local < localNames.size())
            merged.add (localNames[local++]);

        return merged;
    }
}

//==============================================================================
int VORNAdeviceConfig::connectSinkToSource (const RoutingObject& routing, bool store, bool merge)
{
    // This one lock covers both tables and the mapping, which reads mainRoutings. Fixed and
    // overlay routings are applied from inside this call, so the lock must let its own thread
    // enter again. After a timeout nothing has been changed.
    const RscLockTryGuard guard (mainRoutings.getLock(), 1000);

    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return RoutingResult::busy;
    }

    if (! isInterfaceSupported (routing))
        return RoutingResult::notAvailable;

    auto& table = routing.Overlay ? overlayRoutings : mainRoutings;
    // Checked before the hardware is touched, so a refused routing leaves no connection without a
    // table entry. The flag makes the warning appear once, until a routing gets past this check
    // again.
    if (table.size() >= maxRoutingEntries)
    {
        if (! routingBoundLogged.exchange (true))
            VornaLog::write ("WARNING: Routing table full (" + juce::String (maxRoutingEntries)
                             + " routings), further routings are refused: " + routing.toString());
        return RoutingResult::notAvailable;
    }

    routingBoundLogged = false;

    // The worst outcome of all hardware routings is the result: one refusal must not be
    // hidden by a later success.
    bool anyNotAvailable = false;
    bool anyFailed = false;

    for (const auto& hardware : mapRoutingToHardware (routing))
    {
        if (! isInterfaceSupported (hardware))
        {
            VornaLog::write ("ERROR: Routing not available.");
            anyNotAvailable = true;
            continue;
        }

        // Without a router the result stays applied, so the tables can still be filled and stored.
        if (router == nullptr)
            continue;

        if (router->connect (hardware, batchRouting))
        {
            VornaLog::write ("DEBUG: 44 " + hardware.toString());
        }
        else
        {
            VornaLog::write ("ERROR: Routing failed: " + hardware.toString());
            anyFailed = true;
        }
    }

    // A failure outranks a refusal: of three hardware entries with one unavailable, one failed and
    // one connected, the result is failed.
    const int code = anyFailed ? RoutingResult::failed
                   : anyNotAvailable ? RoutingResult::notAvailable
                   : RoutingResult::applied;

    // Keeps the routing as requested, not its hardware entries, so it can be mapped anew when the
    // users or the sample rate change. It is added whatever the result, after the mapping has read
    // the table.
    table.add (routing);

    if ((store || merge) && routingInitialised && code == RoutingResult::applied)
        mergeAllRoutings();

    // The fixed routings go over the new one, the overlays over both, and the document is written
    // last so that it holds the final state. The nested calls do not store, which keeps this from
    // calling itself without end.
    if (store && routingInitialised && code == RoutingResult::applied)
    {
        applyFixedRoutings();
        reapplyOverlayRoutings();
        storeRouting();
    }

    return code;
}

int VORNAdeviceConfig::connectSinkToSourcePorts (int sourcePort, int sinkPort)
{
    RoutingObject routing;
    routing.setSinkFromPortIndex (sinkPort);
    routing.setSourceFromPortIndex (sourcePort);
    return connectSinkToSource (routing, true, true);
}

// Applies the routings one by one and returns whether the caller still has to merge. A busy result
// does not count, because that call returned before it added anything.
bool VORNAdeviceConfig::reconnectAll (const RoutingTable& routings, bool clearSilenced)
{
    // An entry that was not applied in full is appended again without a merge; the caller
    // merges once at the end, so that its older copy goes and nothing is doubled.
    bool leftCopies = false;

    for (const auto& routing : routings)
    {
        // For overlays a silent source means removal: the entry is cleared from the router and the
        // table and is not connected again.
        if (clearSilenced && routing.Src == silenceInterface)
        {
            clearRouting (routing);
            continue;
        }

        const int code = connectSinkToSource (routing, false, true);
        leftCopies = leftCopies || code == RoutingResult::notAvailable || code == RoutingResult::failed;
    }

    return leftCopies;
}

void VORNAdeviceConfig::reapplyRoutings()
{
    beginBatchRouting();

    // Works on a copy, since connectSinkToSource adds to and merges the very table that is being
    // walked.
    const RoutingTable copy (mainRoutings);

    if (reconnectAll (copy, false) && routingInitialised)
        mergeRoutingTable (*this, mainRoutings);

    applyFixedRoutings();
    reapplyOverlayRoutings();
    // The name is already the current one, so this selects it on the router again without telling
    // the listeners, and nothing is stored.
    setClockSource (getClockSource(), false);
    endBatchRouting();
}

void VORNAdeviceConfig::reapplyOverlayRoutings()
{
    const RoutingTable copy (overlayRoutings);

    if (reconnectAll (copy, true) && routingInitialised)
        mergeRoutingTable (*this, overlayRoutings);
}

void VORNAdeviceConfig::mergeAllRoutings()
{
    mergeRoutingTable (*this, mainRoutings);
    mergeRoutingTable (*this, overlayRoutings);
}

//==============================================================================
void VORNAdeviceConfig::storeRouting()
{
    const auto document = createRoutingXml();
    setValue (audioPropertyKey, document.get());
    notifyListeners ("Routing", document->toString());
    saveIfNeeded();
}

void VORNAdeviceConfig::ensureRoutingExists()
{
    const auto stored = getXmlValue (audioPropertyKey);

    mainRoutings.clear();
    overlayRoutings.clear();

    if (stored != nullptr)
        readRoutingXml (stored.get());

    // The fixed routings come last, so they win over what was read. With nothing stored they are
    // all that is applied here.
    applyFixedRoutings();
    // connectSinkToSource neither merges nor stores until this is set. If a document was read,
    // createDefaultRouting has set it already.
    routingInitialised = true;
}

void VORNAdeviceConfig::readRoutingXml (const juce::XmlElement* document)
{
    if (document == nullptr)
    {
        VornaLog::write ("INFO: Routing: You will need to give em some data.");
        return;
    }

    const auto logShape = [document] (const juce::String& expectedTag)
    {
        VornaLog::write ("DEBUG: Routing has " + juce::String (document->getNumChildElements()) + " child elements.");

        if (auto* first = document->getFirstChildElement())
            VornaLog::write ("DEBUG: First one is named " + first->getTagName() + " which "
                             + (first->hasTagName (expectedTag) ? "matches " : "NO MATCH ") + expectedTag);
    };

    // Decides just whether the document's shape is logged; in either case the direct Node children
    // are read below.
    const bool wrapped = document->getChildByName ("Routing") != nullptr
                      || (document->hasTagName ("VALUE") && document->getStringAttribute ("name") == audioPropertyKey);

    if (! wrapped)
        logShape ("Routing");

    VornaLog::write ("DEBUG: " + document->toString());

    // Both locks are held to the end, so other threads that take them do not see the defaults
    // without the stored routings. The defaults pass through connectSinkToSource, which enters the
    // first lock again.
    const RoutingTableLock mainLock (mainRoutings);
    const RoutingTableLock overlayLock (overlayRoutings);

    // The stored routings lie over the model's defaults.
    mainRoutings.clear();
    createDefaultRouting();

    const auto masterClock = document->getStringAttribute ("MasterClock");

    if (document->hasAttribute ("MasterClock") && isMasterClockAllowed (masterClock) && masterClock.isNotEmpty())
    {
        // Set before the call, so setClockSource sees no change and neither logs a switch nor
        // notifies the listeners.
        clockSource = masterClock;
        setClockSource (masterClock, false);
    }
    else if (getOwnDeviceType() != 4000)
    {
        VornaLog::write ("ERROR: Invalid Clock in Settings: " + masterClock);
    }

    logShape ("Node");

    const int minimumResolution = getMinimumRoutingResolution();

    // The nodes go into the tables without reaching the router; reapplyRoutings is what connects
    // them. A malformed node is logged and left out, and the rest are still read.
    for (auto* node : document->getChildWithTagNameIterator ("Node"))
    {
        RoutingObject routing (*node);
        if (! routing.hasValidChannelNumbers (true))
        {
            VornaLog::write (RoutingObject::malformedText + node->toString (makeSingleLineFormat (*node).withoutHeader()));
            continue;
        }

        // The model's current block size replaces whatever the node brought along.
        routing.MinRes = minimumResolution;
        (routing.Overlay ? overlayRoutings : mainRoutings).add (routing);
    }

    VornaLog::write ("DEBUG: Imported " + juce::String (mainRoutings.size()) + " routing nodes.");

    mergeAllRoutings();
}

// Converts the older port properties into routings and removes each key afterwards, so the
// conversion happens once. It covers sink ports 1 to 39.
void VORNAdeviceConfig::loadRouting()
{
    for (int sinkPort = 1; sinkPort <= 39; ++sinkPort)
    {
        const juce::String key = "ConnectSinkToSource-" + juce::String (sinkPort);
        const juce::String inactiveKey = "Inactive" + key;

        if (containsKey (inactiveKey))
        {
            // The inactive key only fills a gap: if both keys exist, the active one wins. The
            // inactive one is removed either way.
            if (! containsKey (key))
                setValue (key, getValue (inactiveKey));

            removeValue (inactiveKey);
        }

        if (! containsKey (key))
            continue;

        const int sourcePort = getIntValue (key);

        RoutingObject routing;
        routing.setSinkFromPortIndex (sinkPort);
        routing.setSourceFromPortIndex (sourcePort);
        const int code = connectSinkToSource (routing, true, true);

        VornaLog::write ("INFO: ReConnecting Sink " + juce::String (sinkPort) + " to Source " + juce::String (sourcePort)
                         + " as " + routing.toString() + " : " + juce::String (code));
        removeValue (key);
    }

    if (containsKey ("ClockSource"))
    {
        const int index = getIntValue ("ClockSource");
        VornaLog::write ("CRITICAL: Loading old ClockSource" + juce::String (index));
        // The old index is turned into a name according to the device type. Storing at once puts
        // the clock into the routing document before the old key goes.
        setClockSource (getClockSourceName (index, getOwnDeviceType()), true);
        removeValue ("ClockSource");
    }
}

//==============================================================================
int VORNAdeviceConfig::setClockSource (const juce::String& name, bool store)
{
    // Remains the result when the name is allowed but there is no router to select it on.
    int code = ClockResult::noRouter;

    if (isMasterClockAllowed (name))
    {
        if (router != nullptr)
        {
            if (router->setClockSource (name))
            {
                if (name != clockSource)
                    VornaLog::write ("CRITICAL: Clock Source switched to " + name);

                code = ClockResult::selected;
            }
            else
            {
                VornaLog::write ("ERROR: Selecting Clock Failed ." + name);
                code = ClockResult::refused;
            }

            if (name != clockSource)
                notifyListeners ("MasterClock", name);
        }
    }
    else
    {
        VornaLog::write ("DEBUG: Selecting invalid ClockSource: " + name);
        code = ClockResult::notAllowed;
    }

    // The comparisons above need the previous name, so it is replaced only after them.
    clockSource = name;

    if (store)
        storeRouting();

    return code;
}

//==============================================================================
void VORNAdeviceConfig::createDefaultRouting()
{
    // Set first so that each default below is merged into the table. Otherwise the model's own
    // entries would pile up beside the silent ones they replace.
    routingInitialised = true;

    const int resolution = getMinimumRoutingResolution();

    if (router != nullptr)
    {
        // Every valid sink starts silent on all its channels.
        for (const auto& name : mergeInterfaceNames (router->getInterfaceNames(), getLocalInterfaceNames()))
        {
            if (! isValidSinkInterface (name))
                continue;

            // Leaves out sinks with no channels and those whose count is unknown, given as -1.
            if (const int channels = getNumberOfSinkChannels (name); channels > 0)
                applyRouting ({ name, 1, silenceInterface, 1, channels, 0.0f, resolution });
        }
    }

    // Applied for every model, with or without a router, so the cue input always has an entry to
    // start from.
    applyRouting ({ "CUE in", 1, silenceInterface, 1, 2, 0.0f, resolution });

    // The cue input passes to the cue output on top of whatever else feeds it.
    RoutingObject cuePassThrough ("CUE out", 1, "CUE in", 1, 2, 0.0f, resolution);
    cuePassThrough.Overlay = true;
    applyRouting (cuePassThrough);
}

// Merges but does not store, which makes it usable inside a connection that stores at its own end.
void VORNAdeviceConfig::applyRouting (const RoutingObject& routing)
{
    connectSinkToSource (routing, false, true);
}

void VORNAdeviceConfig::applyRoutings (std::initializer_list<RoutingObject> routings)
{
    for (const auto& routing : routings)
        applyRouting (routing);
}

// Connects the sink to NONE first, so the router lets go of the old source, then removes the entry
// that this connection itself put into the table.
void VORNAdeviceConfig::clearRouting (const RoutingObject& routing)
{
    RoutingObject cleared (routing);
    cleared.setSrc ("NONE");
    connectSinkToSource (cleared, false, true);
    (cleared.Overlay ? overlayRoutings : mainRoutings).removeAllInstancesOf (cleared);
}

//==============================================================================
RoutingTable VORNAdeviceConfig::getStoredRoutingsFor (const RoutingObject& query)
{
    RoutingTable result;
    const auto& table = query.Overlay ? overlayRoutings : mainRoutings;

    {
        const RoutingTableLock lock (table);

        // Takes blocks that lie wholly within the asked sink channels. A query for 5 to 8 accepts
        // a block on 7 and 8 but not one on 8 and 9. The source channel is not compared, and the
        // 64-bit sums keep large channel numbers from overflowing.
        for (const auto& entry : table)
            for (const auto& block : entry.splitIntoMinimumResolutionBlocks())
                if (block.Snk == query.Snk && block.Src == query.Src && block.SnkCh >= query.SnkCh
                    && (juce::int64) block.SnkCh + block.nCh - 1 < (juce::int64) query.SnkCh + query.nCh)
                    result.add (block);
    }

    joinAdjacentRoutings (result);
    return result;
}

// Returns whole entries, matched by sink name alone and joined where they are adjacent; overlays
// come after the main routings.
RoutingTable VORNAdeviceConfig::getRoutingsToSink (const juce::String& sinkName, bool withOverlays)
{
    RoutingTable result;

    const auto collect = [&] (const RoutingTable& table)
    {
        const RoutingTableLock lock (table);

        for (const auto& entry : table)
            if (entry.Snk == sinkName)
                result.add (entry);
    };

    collect (mainRoutings);

    if (withOverlays)
        collect (overlayRoutings);

    joinAdjacentRoutings (result);
    return result;
}

// Lets the sinks that carry the target user's pair play the source user's pair. For target 2 and
// source 5, blocks reading engine 3 and 4 get overlays from 9 and 10. Giving the same user twice
// removes the overlay.
void VORNAdeviceConfig::setUserOutputOverlay (int sourceUser, int targetUser)
{
    RoutingTable toAdd;
    RoutingTable toRemove;

    {
        const RoutingTableLock lock (mainRoutings);

        // The changes are collected under the lock and applied after it, because connecting and
        // clearing alter the tables.
        for (const auto& entry : mainRoutings)
        {
            if (entry.Src != engineInterface)
                continue;

            for (auto block : entry.splitIntoMinimumResolutionBlocks())
            {
                if (block.Overlay)
                    continue;

                const bool left = block.SrcCh == 2 * targetUser - 1;
                const bool right = block.SrcCh == 2 * targetUser;

                if (! left && ! right)
                    continue;

                // Marks the copy, so the main routing stays untouched underneath and can come back
                // later.
                block.Overlay = true;

                if (sourceUser == targetUser)
                {
                    toRemove.add (block);
                }
                else
                {
                    block.SrcCh = left ? 2 * sourceUser - 1 : 2 * sourceUser;
                    toAdd.add (block);
                }
            }
        }
    }

    beginBatchRouting();

    for (const auto& routing : toRemove)
        clearRouting (routing);

    for (const auto& routing : toAdd)
        connectSinkToSource (routing, false, true);

    // Clearing an overlay left its sink on NONE, so the main routings have to be sent again to
    // restore the user's own output.
    reapplyRoutings();
    endBatchRouting();
    storeRouting();
}
