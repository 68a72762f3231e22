/*
 * Turns an incoming OSC message into an address and a list of values, offers them to the rules and
 * passes matches to translateRule, which hands app-bound results to a queue and remembers queries
 * still waiting for an answer. Timers drive two more paths: one runs the timer rules, the other
 * asks unanswered queries again. Loading a document refills the maps, rule lists and intervals,
 * and runInit then starts the timers from those intervals. Messages, timers and loads share this
 * state, so the order in which locks are taken matters throughout.
 */
#include "RscOSCRemoteDevice.h"

#include "client/OscMsgSenderAdvanced.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"

// The translator's handling of messages, its timers and its dictionary document.

namespace
{
    constexpr juce::uint32 translatorLockMs = 1000;
    constexpr juce::uint32 ruleListLockMs = 1000;
    constexpr juce::uint32 appMessagesLockMs = 500;
    // Counted from the latest recorded query, since recording one restarts the timer.
    constexpr int rerequestMs = 5000;
    constexpr int rerequestTimer = 2;
    // Timer ids share one number space with the ID attributes of the document's Timer elements.
    constexpr int ruleTimer = 1;
    constexpr int highestTimerId = 99;
    // A map is a vector indexed by Local, so one huge number in a document would otherwise
    // allocate everything below it. The bound keeps a loaded map at 1025 entries or fewer.
    constexpr int highestFileLocal = 1024;
    constexpr int maxBacklogForRerequest = 100;
    constexpr int consoleActiveCount = 40;
    constexpr int maxPendingQueries = 1000;

    using RscScopedLock = juce::GenericScopedLock<RscCriticalSection>;

    // Walks the type tags in step with the argument reader. A failed pop leaves the reader in
    // error and ends the loop, so the values read up to then are still returned; a message that is
    // not ok gives an empty list.
    juce::Array<juce::var> convertArguments (const oscpkt::Message& message)
    {
        juce::Array<juce::var> result;
        if (! message.isOk())
            return result;

        auto reader = message.arg();
        const auto& tags = message.typeTags();
        for (size_t i = 0; i < tags.size() && reader.isOk(); ++i)
        {
            switch (tags[i])
            {
                case 'T': case 'F': { bool b = false;     if (reader.popBool (b).isOk())   result.add (b); break; }
                case 'i':           { std::int32_t v = 0; if (reader.popInt32 (v).isOk())  result.add ((int) v); break; }
                case 'h':           { std::int64_t v = 0; if (reader.popInt64 (v).isOk())  result.add ((juce::int64) v); break; }
                case 'f':           { float v = 0;        if (reader.popFloat (v).isOk())  result.add ((double) v); break; }
                case 'd':           { double v = 0;       if (reader.popDouble (v).isOk()) result.add (v); break; }
                case 's':
                {
                    std::string v;
                    if (reader.popStr (v).isOk())
                        result.add (juce::String::fromUTF8 (v.data(), (int) v.size()));
                    break;
                }
                // Other types are popped to keep reader and tags aligned but leave no placeholder.
                // With tags "ibf" the float therefore lands at index 1, not 2.
                default: reader.pop(); break;
            }
        }
        return result;
    }

    // Offset is kept as text here and the caller chooses its default. A Scale that is not given
    // becomes 1, and entries keep the document's order.
    OscDictionary::EntryList readEntries (const juce::XmlElement& word, const char* tag, const char* defaultOffset)
    {
        OscDictionary::EntryList list;
        for (auto* e : word.getChildWithTagNameIterator (tag))
        {
            OscDictionary::Entry entry;
            entry.Name = e->getStringAttribute ("Name");
            entry.Type = e->getStringAttribute ("Type");
            entry.Value = e->getStringAttribute ("Value");
            entry.Offset = e->getStringAttribute ("Offset", defaultOffset);
            entry.Scale = (float) e->getDoubleAttribute ("Scale", 1.0);
            list.push_back (std::move (entry));
        }
        return list;
    }

    // Turns the format exception into null, so a malformed incoming address skips the rules
    // instead of throwing through the message handler.
    std::unique_ptr<juce::OSCAddress> prepareAddress (const juce::String& text)
    {
        try
        {
            return std::make_unique<juce::OSCAddress> (makeIncomingAddress (text));
        }
        catch (const juce::OSCFormatError&)
        {
            // Blanks, "#", "*" and their kin cannot be matched by any rule.
            return nullptr;
        }
    }
}

//==============================================================================
bool RscOSCRemoteDevice::handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                                    bool relayed)
{
    // Held until the method returns, so messages are translated one at a time. If the wait exceeds
    // a second the message is logged and dropped; the result is true on this path too, so a caller
    // cannot tell the difference.
    const RscLockTryGuard translator (translatorLock, translatorLockMs);
    if (! translator.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return true;
    }

    const auto& text = address.getText();
    const auto prepared = prepareAddress (text);
    // Converted once and shared by the rules below.
    const auto args = convertArguments (message);

    if (source != "local" && trackQueries)
    {
        // A query is its address followed by "/?". An answer at /Aux_Outputs/2/fader therefore
        // settles the pending /Aux_Outputs/2/fader/?, found by comparing hashes rather than text.
        const int answered = OscAddress::hashOfJoined ({ text, "/?" });
        const RscLockTryGuard pending (pendingQueries.getLock(), ruleListLockMs);
        if (! pending.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
        }
        else
        {
            for (int i = 0; i < pendingQueries.size(); ++i)
                if (pendingQueries.getUnchecked (i)->address->getHash() == answered)
                {
                    // One answer settles one entry, so a query recorded twice leaves its second
                    // entry pending. Stopping here also avoids going on with an index that the
                    // removal has shifted.
                    pendingQueries.remove (i);
                    break;
                }
        }
    }

    // The rule lists are read under their locks only: a file load on the message thread
    // refills them while messages arrive.
    if (prepared != nullptr)
    {
        const RscLockTryGuard rules (dictionaryRules.getLock(), ruleListLockMs);
        if (! rules.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
        }
        else if (dictionaryRules.size() > 0)
        {
            const auto console = getTargetAddress().toString();
            for (auto* rule : dictionaryRules)
            {
                // Covers both match and translation, so maps and variables cannot change between
                // the two. It is taken after the rule list's lock, the same order as in
                // loadFromXml; reversing it in one place could deadlock the two.
                const RscScopedLock vars (variableLock);
                // There is no early exit after a hit: each matching rule in the list gets its
                // turn, in document order.
                if (! rule->match (*prepared, args, getProcessorConnection()))
                    continue;

                // Traffic from the console counts as activity only when a rule matches it.
                if (source == console)
                    consoleActivityCounter = consoleActiveCount;

                translateRule (*rule, *prepared, args, relayed, minPause);
            }
        }
    }

    // Init rules run after the ordinary ones and also for longer addresses with this prefix. They
    // are matched without arguments but translated with the real ones, and use their own pause.
    if (prepared != nullptr && text.startsWith ("/init"))
    {
        const RscLockTryGuard rules (initRules.getLock(), ruleListLockMs);
        if (rules.isEntered())
            for (auto* rule : initRules)
                if (rule->match (*prepared, {}, getProcessorConnection()))
                    translateRule (*rule, *prepared, args, relayed, initMinPause);
    }

    return true;
}

// Callers must hold the lock of the list that owns the rule, or a reload could remove it during
// translation. The pause for the processor comes in as a parameter because init rules use a
// different one from the others.
void RscOSCRemoteDevice::translateRule (OscDictionary& rule, const juce::OSCAddress& address, const juce::Array<juce::var>& args,
                                        bool relayed, int processorPause)
{
    auto* connection = getProcessorConnection();
    auto* console = getConsoleSender();
    const auto processor = getDeviceAddress();
    const auto consoleTarget = getTargetAddress();

    auto translate = [&]
    {
        return rule.translate (address, args, connection, console, relayed, processor, processorPort, processorPause,
                               consoleTarget, consolePort, minPauseToConsole);
    };

    // The returned messages matter only to the app, so a rule without that target needs no queue
    // lock.
    if (! rule.sendsToApp())
    {
        translate();
        return;
    }

    // Taken before translate() is called, so a timeout skips the whole rule, not just its
    // queueing. Holding it through the loop keeps one rule's messages together in the queue.
    const RscLockTryGuard queue (appMessages.getLock(), appMessagesLockMs);
    if (! queue.isEntered())
        return;

    for (auto& m : translate())
    {
        const juce::String addressText (m->addressPattern());
        // Queries are not put in the app queue; they are recorded as pending, or dropped when
        // tracking is off.
        if (! addressText.endsWith ("/?"))
        {
            appMessages.add (*m);
            continue;
        }

        if (! trackQueries)
            continue;

        const RscLockTryGuard pending (pendingQueries.getLock(), ruleListLockMs);
        if (! pending.isEntered())
            continue;

        // A console's flood of queries is kept only up to the bound until the next re-request.
        if (pendingQueries.size() >= maxPendingQueries)
        {
            // The exchange lets only the first overflow write to the log; rerequestQueries resets
            // the flag once the list is empty again.
            if (! pendingBoundLogged.exchange (true))
                VornaLog::write ("INFO: Remote query list full, further queries are not asked again: " + addressText);
            continue;
        }

        // The message moves into the pending entry. The address was copied to addressText
        // beforehand, so the order in which these arguments are evaluated does not matter.
        pendingQueries.add (new OscMessageHandler::HandleOSC ({}, std::move (m), std::make_unique<OscAddress> (addressText), false));
        // Starting a running timer resets its countdown: queries at 0 s and 3 s lead to one
        // re-request at 8 s, not at 5 s.
        juce::MultiTimer::startTimer (rerequestTimer, rerequestMs);
    }
}

// Returns 0 when the lock cannot be had in time as well, so 0 does not prove that nothing is
// pending.
int RscOSCRemoteDevice::getNumPendingQueries() const
{
    const RscLockTryGuard pending (pendingQueries.getLock(), ruleListLockMs);
    return pending.isEntered() ? pendingQueries.size() : 0;
}

//==============================================================================
void RscOSCRemoteDevice::timerCallback (int timerId)
{
    // Disabling does not stop the timers; their ticks simply do nothing until the device is
    // enabled again.
    if (disabled)
        return;

    if (timerId == ruleTimer)
        runTimerRules();
    else if (timerId == rerequestTimer)
        rerequestQueries();
}

// Timer rules are found by matching the fixed address "/timer" without arguments. The variable
// lock spans the whole pass, and if a lock is not free in time this tick is skipped and the next
// one tries again.
void RscOSCRemoteDevice::runTimerRules()
{
    const auto prepared = prepareAddress ("/timer");
    const RscLockTryGuard vars (variableLock, ruleListLockMs);
    if (prepared == nullptr || ! vars.isEntered())
        return;

    const RscLockTryGuard rules (timerRules.getLock(), ruleListLockMs);
    if (! rules.isEntered())
        return;

    for (auto* rule : timerRules)
        if (rule->match (*prepared, {}, getProcessorConnection()))
            translateRule (*rule, *prepared, {}, false, minPause);
}

void RscOSCRemoteDevice::rerequestQueries()
{
    // Leaves the timer running and the list untouched, so a busy pool only postpones the attempt
    // by another 5 seconds.
    if (getPool().getNumJobs() >= maxBacklogForRerequest || ! trackQueries)
    {
        VornaLog::write ("INFO: Re-requesting delayed");
        return;
    }

    const RscLockTryGuard pending (pendingQueries.getLock(), ruleListLockMs);
    if (! pending.isEntered())
        return;

    auto* sender = getConsoleSender();
    const auto target = getTargetAddress();
    for (auto* query : pendingQueries)
    {
        const auto& text = query->address->getText();
        // Not asked again, but still dropped with the rest when the list is cleared below.
        if (text.startsWith ("/ZX/group/"))
            continue;

        VornaLog::write ("INFO: Re-requesting " + text);
        if (sender != nullptr)
            sender->sendMessage (target, consolePort, *query->message, false, false, 0, true);
    }

    // A query is repeated at most once from here, as nothing in this method records it anew. The
    // timer stops with the list empty, and translateRule starts it again with the next query.
    pendingQueries.clear();
    pendingBoundLogged = false;
    juce::MultiTimer::stopTimer (rerequestTimer);
}

void RscOSCRemoteDevice::runInit()
{
    if (disabled)
        return;

    // The init rules are reached by feeding an "/init" message through the normal message entry,
    // not by calling them directly.
    ++initRuns;
    handleIncomingMessage ("REMOTE", oscpkt::Message ("/init"), "/init", false);

    // Copied so that the interval lock is not held while timers are started and stopped.
    juce::Array<int> intervals;
    {
        const juce::ScopedLock sl (timerIntervalLock);
        intervals = timerIntervals;
    }

    // The index is the timer id; slot 0 is never used to start a timer.
    for (int id = 1; id < intervals.size(); ++id)
    {
        const int interval = intervals[id];
        // An interval below 1 means off. A timer already running at the right interval is left
        // alone, because starting it again would reset its countdown and repeated inits could keep
        // it from ever firing.
        if (interval < 1)
            juce::MultiTimer::stopTimer (id);
        else if (! juce::MultiTimer::isTimerRunning (id) || juce::MultiTimer::getTimerInterval (id) != interval)
            juce::MultiTimer::startTimer (id, interval);
    }
}

// Only the value 1 forgets the stored names and state first; other values just run init.
void RscOSCRemoteDevice::refreshConsoleInfo (int full)
{
    if (full == 1)
    {
        // Clears 1 to 575 even where names have gaps, then goes on while names exist. With 600
        // names stored it stops at 601. The aux loop works the same way with its own limit.
        for (int n = 1; hasVariable ("InputName" + juce::String (n)) || n < 576; ++n)
            removeVariable ("InputName" + juce::String (n));
        for (int n = 1; hasVariable ("AuxName" + juce::String (n)) || n < 192; ++n)
            removeVariable ("AuxName" + juce::String (n));
        for (auto* name : { "refreshingdone", "Input1Received", "Aux1Received", "TimeoutCounter", "SessionName", "ConsoleName" })
            removeVariable (name);
        consoleActivityCounter = 0;
    }

    runInit();
}

//==============================================================================
void RscOSCRemoteDevice::clearDictionaries()
{
    {
        // Released before the rule lists are locked. Waiting for a list while holding this lock
        // would reverse the order used in handleOSC.
        const RscScopedLock vars (variableLock);
        // Swapping with a temporary gives the memory back, which clear() need not do, and leaves
        // the map objects in place for the rules that were given pointers to them.
        Map().swap (inputMap);
        Map().swap (outputMap);
        variables.clear();
    }

    for (auto* list : { &dictionaryRules, &initRules, &timerRules })
    {
        const RscScopedLock rules (list->getLock());
        list->clear();
    }
}

// 0 selects the dictionary rules, 1 the init rules, and any other number the timer rules.
int RscOSCRemoteDevice::getNumRules (int list) const
{
    const auto& rules = list == 0 ? dictionaryRules : list == 1 ? initRules : timerRules;
    return rules.size();
}

int RscOSCRemoteDevice::getNumDictionaryWords() const
{
    return dictionaryRules.size() + initRules.size() + timerRules.size();
}

int RscOSCRemoteDevice::getTimerInterval (int timerId) const
{
    const juce::ScopedLock sl (timerIntervalLock);
    // An id outside the array reads as 0, the same value as a timer that is switched off.
    return timerIntervals[timerId];
}

// Counts slot 0 too, so the result is the highest id plus one: a lone Timer with ID 3 gives 4.
int RscOSCRemoteDevice::getNumTimerIntervals() const
{
    const juce::ScopedLock sl (timerIntervalLock);
    return timerIntervals.size();
}

bool RscOSCRemoteDevice::loadFromXmlText (const juce::String& text)
{
    juce::String error;
    // A text that cannot be parsed leaves the present maps and rules untouched, because nothing is
    // cleared before this succeeds.
    const auto xml = parseUntrustedXml (text, error);
    if (xml == nullptr)
    {
        juce::Logger::writeToLog ("Invalid XML-File");
        return false;
    }

    return loadFromXml (*xml);
}

// Appends only; the caller clears the list first and holds its lock. A word whose addresses are
// malformed is reported and skipped, and the words after it are still read.
void RscOSCRemoteDevice::readRules (const juce::XmlElement& section, RuleList& rules, const char* defaultOffset)
{
    for (auto* word : section.getChildWithTagNameIterator ("Word"))
    {
        const auto source = word->getStringAttribute ("Source");
        const auto target = word->getStringAttribute ("Target");
        try
        {
            rules.add (new OscDictionary (source, target, readEntries (*word, "Arg", defaultOffset),
                                          readEntries (*word, "Filter", defaultOffset),
                                          readEntries (*word, "Assign", defaultOffset),
                                          word->getBoolAttribute ("SendToGorvel", false),
                                          word->getBoolAttribute ("SendToConsole", false),
                                          word->getIntAttribute ("SendToApp", 0) >= 1, &inputMap, &outputMap, this));
        }
        catch (const juce::OSCFormatError&)
        {
            const auto text = "Broken Dictionary " + source + " " + target;
            juce::Logger::writeToLog (text);

            showConfirmation (text);
        }
    }
}

bool RscOSCRemoteDevice::loadFromXml (const juce::XmlElement& root)
{
    // Held for the whole load, so a message cannot meet new maps with old dictionary rules. It
    // waits in handleOSC instead, and passes those rules by if the load outlasts its timeout.
    const RscScopedLock dictionaryLock (dictionaryRules.getLock());

    version = root.getIntAttribute ("Version", 10000);

    bool skippedLocal = false;
    auto readMap = [&] (const char* tag, Map& map)
    {
        auto* element = root.getChildByName (tag);
        // A document without this element keeps the present map, whereas an empty element replaces
        // it with an empty one.
        if (element == nullptr)
            return;

        mapLoadTime = juce::Time::currentTimeMillis();
        ++mapLoads;

        // Built aside and swapped in at the end, so the variable lock is held only for the swap
        // and readers never see a half-filled map.
        Map fresh;
        for (auto* channel : element->getChildWithTagNameIterator ("Channel"))
        {
            const int local = channel->getIntAttribute ("Local", -1);
            const int remote = channel->getIntAttribute ("Remote", -1);
            if (local < 0)
                continue;

            if (local > highestFileLocal)
            {
                skippedLocal = true;
                continue;
            }

            // Gaps are filled with 0. Local 1 with Remote 2, then Local 4 with Remote 7, gives {0,
            // 2} and then {0, 2, 0, 0, 7}. A repeated Local overwrites the earlier entry.
            if (fresh.size() < (size_t) local)
                fresh.resize ((size_t) local, 0);
            if (fresh.size() == (size_t) local)
                fresh.push_back (remote);
            else
                fresh[(size_t) local] = remote;
        }

        const RscScopedLock vars (variableLock);
        map.swap (fresh);
    };

    readMap ("InputMap", inputMap);
    readMap ("OutputMap", outputMap);

    if (auto* dictionaries = root.getChildByName ("Dictionaries"))
    {
        minPause = root.getIntAttribute ("MinPauseBetweenMessages", minPause);
        maxChPeakGaindB = (float) root.getIntAttribute ("maxChPeakGaindB", (int) maxChPeakGaindB.load());
        maxMasterGaindB = (float) root.getIntAttribute ("maxMasterGaindB", (int) maxMasterGaindB.load());
        // Falls back to minPause, so it has to come after the line that reads it: a document
        // giving only a MinPauseBetweenMessages of 5 sets both to 5.
        minPauseToConsole = root.getIntAttribute ("MinPauseBetweenMessagesToConsole", minPause);

        dictionaryRules.clear();
        readRules (*dictionaries, dictionaryRules, "0.0");
    }

    if (auto* init = root.getChildByName ("Init"))
    {
        initMinPause = init->getIntAttribute ("MinPauseBetweenMessages", 0);
        const RscScopedLock rules (initRules.getLock());
        initRules.clear();
        readRules (*init, initRules, "0.0");
    }

    bool skippedTimer = false;
    for (auto* timer : root.getChildWithTagNameIterator ("Timer"))
    {
        {
            const RscScopedLock rules (timerRules.getLock());
            // Timer elements share a single rule list, and createXml writes that list under each
            // running timer. Clearing per element keeps the words from piling up on reload; those
            // of the last element remain.
            timerRules.clear();
            readRules (*timer, timerRules, "0");
        }

        const int id = timer->getIntAttribute ("ID", 1);
        if (id < 0)
            continue;

        if (id > highestTimerId)
        {
            skippedTimer = true;
            continue;
        }

        const juce::ScopedLock sl (timerIntervalLock);
        // Pads with 0, which runInit reads as off. ID 3 on an empty array fills slots 0 to 3 and
        // then sets the last. Nothing starts here; that waits for runInit.
        while (timerIntervals.size() <= id)
            timerIntervals.add (0);
        timerIntervals.set (id, timer->getIntAttribute ("Intervall", 0));
    }

    // Reported once after the load, however many entries were skipped.
    if (skippedLocal)
        VornaLog::write ("INFO: Dictionary: a Channel with a Local above " + juce::String (highestFileLocal) + " was skipped");
    if (skippedTimer)
        VornaLog::write ("INFO: Dictionary: a Timer with an ID above " + juce::String (highestTimerId) + " was skipped");

    return true;
}

std::unique_ptr<juce::XmlElement> RscOSCRemoteDevice::createXml() const
{
    auto root = std::make_unique<juce::XmlElement> ("OSCRemoteDevice");
    root->setAttribute ("MinPauseBetweenMessages", minPause.load());
    root->setAttribute ("MinPauseBetweenMessagesToConsole", minPauseToConsole.load());
    root->setAttribute ("Version", version.load());

    // Copies are taken so that the variable lock is free again before the rule lists are locked
    // below.
    Map inputs, outputs;
    {
        const RscScopedLock vars (variableLock);
        inputs = inputMap;
        outputs = outputMap;
    }

    for (auto [tag, map] : { std::make_pair ("InputMap", &inputs), std::make_pair ("OutputMap", &outputs) })
    {
        auto* element = root->createNewChildElement (tag);
        // Starts at 0 so that filler slots are written as well and loading rebuilds the same
        // vector: {0, 2, 999} becomes Local 0, 1 and 2 with Remote 0, 2 and 999.
        for (size_t i = 0; i < map->size(); ++i)
        {
            auto* channel = element->createNewChildElement ("Channel");
            channel->setAttribute ("Local", (int) i);
            channel->setAttribute ("Remote", (*map)[i]);
        }
    }

    auto addWords = [] (juce::XmlElement& parent, const RuleList& rules)
    {
        const RscScopedLock sl (rules.getLock());
        // List order is kept, since it decides the order in which matching rules run after a
        // reload. The parent element takes ownership of the released child.
        for (auto* rule : rules)
            parent.addChildElement (rule->createXml().release());
    };

    auto* init = root->createNewChildElement ("Init");
    init->setAttribute ("MinPauseBetweenMessages", initMinPause.load());
    addWords (*init, initRules);

    for (int id = 1; id <= highestTimerId; ++id)
        if (juce::MultiTimer::isTimerRunning (id))
        {
            auto* timer = root->createNewChildElement ("Timer");
            timer->setAttribute ("Intervall", juce::MultiTimer::getTimerInterval (id));
            timer->setAttribute ("ID", id);
            addWords (*timer, timerRules);
        }

    auto* dictionaries = root->createNewChildElement ("Dictionaries");
    dictionaries->setAttribute ("MinPauseBetweenMessages", minPause.load());
    dictionaries->setAttribute ("maxChPeakGaindB", juce::String (maxChPeakGaindB.load()));
    dictionaries->setAttribute ("maxMasterGaindB", juce::String (maxMasterGaindB.load()));
    addWords (*dictionaries, dictionaryRules);
    return root;
}

bool RscOSCRemoteDevice::saveToFile (const juce::File& file) const
{
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return false;

    auto format = juce::XmlElement::TextFormat();
    format.newLineChars = "\r\n";
    const auto text = createXml()->toString (format);

    // The null line ending leaves the text as formatted above, with its CRLF breaks. JUCE writes
    // to a temporary file and then swaps it in, so a failed write does not leave a truncated
    // dictionary.
    if (! file.replaceWithText (text, false, false, nullptr))
    {
        VornaLog::write ("ERROR: Could not write the dictionary " + file.getFullPathName());
        return false;
    }

    return true;
}
