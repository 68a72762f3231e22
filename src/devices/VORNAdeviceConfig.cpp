/*
 * Holds a processor model's settings and routing tables, and hands out the one configuration that
 * the process shares. Settings travel from disk into the property set through reload, then through
 * loadProperties into the model's virtual setters, whose outcome is written back to the set. The
 * routing tables are rebuilt with the router detached and sent to it afterwards. One mutex guards
 * the shared pointer and the use counts: DeviceConfigUse counts itself in and out under it, and
 * withdrawFromUse cuts off new uses before it waits for the running ones.
 */
#include "VORNAdeviceConfig.h"

#include "VORNAdeviceConfigVORNAdemoMode.h"
#include "RoutingConflicts.h"
#include "messaging/DataFolders.h"
#include "messaging/DeviceConfigFacts.h"
#include "messaging/SerialNumbers.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace
{
    // How long withdrawFromUse waits before it logs the uses it still waits for.
    constexpr int withdrawReportMs = 10000;

    // The process-wide configuration. The reference is read, replaced and cleared under the
    // lock, also by a configuration's destructor, since any thread may ask for it; so are
    // the weak references' targets and the counts of uses.
    struct GlobalDeviceConfig
    {
        // Members are destroyed in reverse order, so fallback, declared last, goes first. Its
        // destructor runs withdrawFromUse, which still needs lock, usesEnded and current; keep
        // fallback at the end.
        std::mutex lock;
        std::condition_variable usesEnded;
        VORNAdeviceConfig* current = nullptr;

        // The demo configuration published when nothing else is; callers may hold it, so it
        // stays until the process ends.
        std::unique_ptr<VORNAdeviceConfig> fallback;
    };

    // The configurations the calling thread uses at the moment (a deletion on this thread
    // cannot wait for those).
    std::vector<const VORNAdeviceConfig*>& usesOfThisThread()
    {
        // A configuration appears once per use, so nested uses on one thread give several equal
        // entries and withdrawFromUse can count them.
        thread_local std::vector<const VORNAdeviceConfig*> uses;
        return uses;
    }

    GlobalDeviceConfig& getGlobal()
    {
        // Built on first call, so code that runs during static initialisation in another source
        // file can already ask for the configuration.
        static GlobalDeviceConfig global;
        return global;
    }


    // The four characters in file order, packed with the first one in the lowest byte. That is how
    // readInt reads them, so the constants compare directly with the file's first int.
    constexpr int magicBinary = (int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P');
    constexpr int magicCompressed = (int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P');

    juce::PropertiesFile::Options makeFileOptions()
    {
        // The constructor builds the file's path itself and does not take it from these names.
        // doNotSave and millisecondsBeforeSaving are what saveToFile and propertyChanged go by.
        juce::PropertiesFile::Options o;
        o.applicationName = "VORNAgorvel";
        o.filenameSuffix = ".ppf";
        o.folderName = "VORNAworks/Autosave1";
        o.commonToAllUsers = false;
        o.ignoreCaseOfKeyNames = true; // has no effect: the set compares keys case-sensitively
        o.doNotSave = true;
        o.millisecondsBeforeSaving = 100;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        o.processLock = nullptr;
        return o;
    }

    // A stream grows its buffer geometrically; appending to a String copies it whole each time,
    // which made a large table's description take minutes.
    juce::String describeTable (VORNAdeviceConfig& config, RoutingTable& table)
    {
        juce::MemoryOutputStream text;
        // Held until the text is complete, so the routings and the hardware routings listed under
        // them belong to one state of the table.
        const RoutingTable::ScopedLockType lock (table.getLock());

        for (auto& routing : table)
        {
            text << routing.toString() << "\n";

            for (auto& hardware : config.mapRoutingToHardware (routing))
                text << "|-> " << hardware.toString() << "\n";

            text << "\n";
        }

        return text.toUTF8();
    }

    void appendAcceptedNodes (VORNAdeviceConfig& config, RoutingTable& table, juce::XmlElement& document)
    {
        const RoutingTable::ScopedLockType lock (table.getLock());

        for (auto& routing : table)
        {
            // Silence is accepted on either side without asking the model, since it is no
            // interface of the unit. The base class accepts no other name, so a model that
            // overrides neither check gets just Silence-to-Silence entries into the document.
            const bool sinkOk = routing.Snk == VORNAdeviceConfig::silenceInterface || config.isValidSinkInterface (routing.Snk);
            const bool sourceOk = routing.Src == VORNAdeviceConfig::silenceInterface || config.isValidSourceInterface (routing.Src);

            if (sinkOk && sourceOk)
                document.addChildElement (routing.toXml().release());
        }
    }
}

VORNAdeviceConfig::VORNAdeviceConfig()
    : juce::UnitTest (unitTestName, {}),
      juce::PropertySet (false),
      options (makeFileOptions())
{
    file = getProcessorSettingsFile().getChildFile ("Autosave1").getChildFile (fileName);
    madiOutSMUXenabled = getBoolValue ("MadiOutSMUXenabled", false);
}

VORNAdeviceConfig::~VORNAdeviceConfig()
{
    // A model's destructor has normally done this already; the second call then finds nothing
    // published and no foreign use, and returns at once.
    withdrawFromUse();
    // The timer base outlives this class's members, so a callback left running could reach them
    // after their destruction.
    stopTimer();
}

void VORNAdeviceConfig::withdrawFromUse()
{
    {
        auto& global = getGlobal();
        std::unique_lock<std::mutex> sl (global.lock);
        // Clearing the weak references and the shared pointer comes before the wait. Both are read
        // under this same lock, so afterwards no new DeviceConfigUse can reach this object and the
        // count can only fall.
        masterReference.clear();

        if (global.current == this)
            global.current = nullptr;

        // Uses held by this very thread cannot end while it waits here, so they are left out. With
        // three active uses, one of them ours, the wait ends when the count has dropped to 1.
        const auto& own = usesOfThisThread();
        const int ownUses = (int) std::count (own.begin(), own.end(), this);
        // The configuration may not go while another thread uses it: the wait has no end of its
        // own, but each bound that passes says what it waits for.
        while (! global.usesEnded.wait_for (sl, std::chrono::milliseconds (withdrawReportMs),
                                            [this, ownUses] { return activeUses <= ownUses; }))
            VornaLog::write ("CRITICAL: A device configuration that goes still waits for "
                             + juce::String (activeUses - ownUses) + " uses on other threads to end");
    }
}

//==============================================================================
void VORNAdeviceConfig::setRouter (Router* newRouter)
{
    router = newRouter;
}

void VORNAdeviceConfig::reloadRouting()
{
    // Nothing may reach the hardware while the tables are rebuilt.
    auto* const remembered = router;
    // Without a router a connection is just recorded in the tables. The pointer must be put back
    // on each way out of this method, or later routings would stay recorded and never reach the
    // hardware.
    router = nullptr;

    ensureRoutingExists();
    overlayRoutings.clear();
    loadRouting();

    router = remembered;
    // Runs once the router is back, so the hardware receives the finished tables in one batch and
    // none of the intermediate steps. Storing comes last and so saves the rebuilt state.
    reapplyRoutings();
    storeRouting();
}

void VORNAdeviceConfig::flushRouting()
{
    if (router != nullptr)
        router->flush();
}

//==============================================================================
int VORNAdeviceConfig::incrementNumberOfUsers()             { return getTotalNumberOfUsers(); }
// The base model has a fixed size: asking for one user more or fewer changes nothing and reports
// the present total.
int VORNAdeviceConfig::decrementNumberOfUsers()             { return getTotalNumberOfUsers(); }
juce::String VORNAdeviceConfig::getModelNameSuffix()        { return {}; }
int VORNAdeviceConfig::getInputOffset()                     { return 0; }
int VORNAdeviceConfig::getUserOffset()                      { return 0; }
// The total equals this engine's own count unless a model overrides it. The validity checks below
// use the engine's own count, not this total.
int VORNAdeviceConfig::getTotalNumberOfUsers()              { return getNumberOfUsers(); }
int VORNAdeviceConfig::getTotalNumberOfInputs()             { return getNumberOfInputs(); }
bool VORNAdeviceConfig::isReducedInputMode()                { return reducedInputMode; }
int VORNAdeviceConfig::getFilterLength()                    { return 64; }
float VORNAdeviceConfig::getDefaultStartupPhaseOffset()     { return 80.0f; }
juce::String VORNAdeviceConfig::getDefaultControllerFile()  { return {}; }

bool VORNAdeviceConfig::setReducedInputMode (bool reduced)
{
    reducedInputMode = reduced;
    return reducedInputMode;
}

float VORNAdeviceConfig::getStartupPhaseOffset()
{
    // The default comes from a virtual call, so a model changes it by overriding
    // getDefaultStartupPhaseOffset; a stored value wins over it.
    return (float) getDoubleValue ("StartupPhaseOffset", getDefaultStartupPhaseOffset());
}

void VORNAdeviceConfig::setStartupPhaseOffset (float offset)
{
    const double defaultOffset = getDefaultStartupPhaseOffset();
    setValue ("StartupPhaseOffset", (double) offset);

    // More than 1.0 away from the default is logged as critical. With the base default of 80, an
    // offset of 81 is still plain information and 81.5 is critical. The value is stored in both
    // cases.
    if (std::abs ((double) offset - defaultOffset) > 1.0)
        VornaLog::write ("CRITICAL: Adjusting Phase Offset to " + juce::String ((double) offset)
                         + ". Differs from default value of " + juce::String (defaultOffset));
    else
        VornaLog::write ("INFO: Adjusting Phase Offset to " + juce::String ((double) offset));

    saveIfNeeded();
}

//==============================================================================
juce::IPAddress VORNAdeviceConfig::getEngineAAddress()
{
    return juce::IPAddress (0, 0, 0, 0);
}

bool VORNAdeviceConfig::isMasterClockAllowed (juce::String interfaceName)
{
    if (router != nullptr)
        return router->isMasterClockAllowed (interfaceName);

    VornaLog::write ("DEBUG: This Needs to be implemented! isMasterClockAllowed router==nullptr");
    return true;
}

bool VORNAdeviceConfig::isInterfaceReported (const juce::String&)
{
    return true;
}

void VORNAdeviceConfig::applyFixedRoutings()
{
}

bool VORNAdeviceConfig::isValidSourceInterface (const juce::String&)
{
    // The base model has no interfaces of its own; a model must override this and the sink check
    // for its names to be accepted.
    return false;
}

bool VORNAdeviceConfig::isValidSinkInterface (const juce::String&)
{
    return false;
}

void VORNAdeviceConfig::loadProperties (const juce::PropertySet& settings)
{
    // A copy first: the caller may hand in this configuration's own set.
    const juce::PropertySet incoming (settings);
    // Settings missing from the incoming set do not survive: this replaces the old settings and
    // does not merge with them.
    clear();
    addAllPropertiesFrom (incoming);

    ensureRoutingExists();
    // The setter may settle on another number than the stored one, so the totals are read back
    // from the model below and replace it. If 60 is stored and the model settles on 40, the
    // property ends up as 40. Without a stored value the model's present total is used.
    setNumberOfUsers (getIntValue ("NumberOfUsers", getTotalNumberOfUsers()));
    setValue ("NumberOfInputs", getTotalNumberOfInputs());
    setValue ("NumberOfUsers", getTotalNumberOfUsers());
    setEQenabled (getIntValue ("EQenabled", isEQenabled() ? 1 : 0) != 0);
    setSRMode (getIntValue ("SRMode", getSRMode()));
    // Forced to 0 on each load, whatever the incoming settings say.
    setValue ("AutoUpdateLostrepanes", 0);

    // Filled in when the key is absent, so a stored level is kept: 2 for a release version, 4
    // otherwise.
    if (! containsKey ("LogLevel"))
        setValue ("LogLevel", isReleaseVersion() ? 2 : 4);

    if (! containsKey ("AutoLockDevicesToMix"))
        setValue ("AutoLockDevicesToMix", 2);

    // These keys are dropped even when the incoming settings carry them, so later reads fall back
    // to their defaults.
    for (auto* key : { "PhaseOffset", "HWControlSleepTime", "HWControlSmoothSR" })
        removeValue (key);
}

void VORNAdeviceConfig::loadPropertiesFromXml (const juce::XmlElement& settings)
{
    juce::PropertySet incoming (false);
    incoming.restoreFromXml (settings);
    // Going through the virtual loadProperties gives XML settings the same setters, defaults and
    // removals as settings read from the file.
    loadProperties (incoming);
}

void VORNAdeviceConfig::notifyListeners (const juce::String& name, const juce::var& value)
{
    // Receivers are called with the list locked, so notify should return quickly and must not add
    // a listener, which would change the array under this loop. Receivers that have gone read as
    // null and are skipped; their entries stay in the list.
    const juce::ScopedLock sl (listeners.getLock());

    for (auto& listener : listeners)
        if (auto* receiver = listener.get())
            receiver->notify (name, value);
}

bool VORNAdeviceConfig::hasReservedFeature()   { return false; }
float VORNAdeviceConfig::getReservedFactorA()  { return 0.3f; }
float VORNAdeviceConfig::getReservedFactorB()  { return 0.0f; }
float VORNAdeviceConfig::getReservedFactorC()  { return 0.3f; }
int VORNAdeviceConfig::getReservedLimitA()     { return 1000; }
int VORNAdeviceConfig::getReservedLimitB()     { return 10; }
int VORNAdeviceConfig::getNumberOfXJQCards()   { return 0; }

juce::String VORNAdeviceConfig::getUnitName()
{
    // Falls back to the serial number while no name is stored.
    return getValue ("UnitName", getOwnSerial ({}));
}

juce::String VORNAdeviceConfig::getEngineBAddress()
{
    return getValue ("EngineB_IP", "198.51.100.2");
}

//==============================================================================
bool VORNAdeviceConfig::isValidUserAndInput (int user, int input)
{
    return isValidUser (user) && isValidInput (input);
}

bool VORNAdeviceConfig::isValidInput (int input)
{
    // Numbers are global and start at 1, so the model's offset comes off first. With an offset of
    // 64 and 64 inputs, input 65 becomes 1 and is valid, while 64 becomes 0 and is refused.
    const int local = toLocalInput (input);
    return local >= 1 && local <= getNumberOfInputs();
}

bool VORNAdeviceConfig::isValidGlobalInput (int input)
{
    return isValidInput (input);
}

bool VORNAdeviceConfig::isValidUser (int user)
{
    const int local = toLocalUser (user);
    return local >= 1 && local <= getNumberOfUsers();
}

int VORNAdeviceConfig::toLocalInput (int input)  { return input - getInputOffset(); }
int VORNAdeviceConfig::toLocalUser (int user)    { return user - getUserOffset(); }

//==============================================================================
bool VORNAdeviceConfig::isMadiOutSMUXenabled()
{
    return madiOutSMUXenabled;
}

bool VORNAdeviceConfig::setMadiOutSMUXenabled (bool enabled)
{
    madiOutSMUXenabled = enabled;
    // The member answers queries and the property carries the value into the settings; both must
    // change together.
    setValue ("MadiOutSMUXenabled", enabled ? 1 : 0);
    return saveIfNeeded();
}

void VORNAdeviceConfig::addNotifyListener (juce::WeakReference<VORNANotify> listener)
{
    const juce::ScopedLock sl (listeners.getLock());

    // Compares the receivers and not the weak references, so adding the same receiver twice has no
    // effect and it hears each change once.
    for (auto& existing : listeners)
        if (existing.get() == listener.get())
            return;

    listeners.add (listener);
}

int VORNAdeviceConfig::getMaxActiveChannels()
{
    return getTotalNumberOfInputs();
}

int VORNAdeviceConfig::setMaxActiveChannels (int)
{
    return getMaxActiveChannels();
}

void VORNAdeviceConfig::beginBatchRouting()
{
    // A plain flag and not a counter: batches do not nest, and the first endBatchRouting ends them
    // all.
    batchRouting = true;
}

void VORNAdeviceConfig::endBatchRouting()
{
    // Cleared before the flush, so anything that asks during the flush already sees the batch as
    // finished.
    batchRouting = false;
    flushRouting();
}

bool VORNAdeviceConfig::isBatchRouting()
{
    return batchRouting;
}

juce::String VORNAdeviceConfig::getDanteChipName()
{
    return {};
}

//==============================================================================
juce::String VORNAdeviceConfig::describeRoutings (const juce::String& prefix)
{
    juce::String text ("Routings: \n");
    text << describeTable (*this, mainRoutings);
    text << "Overlays:\n";
    text << describeTable (*this, overlayRoutings);
    text << "\nMasterClock: " << getClockSource();

    // The log gets the prefix in front; the returned text does not contain it.
    VornaLog::write (prefix + "\n" + text);
    return text;
}

void VORNAdeviceConfig::logRoutings (bool alsoAskRouter)
{
    describeRoutings ("CRITICAL: Routings in Device Config: ");

    if (router != nullptr && alsoAskRouter)
    {
        VornaLog::write ("CRITICAL: Routings on Router:");
        router->logRoutings();
    }
}

void VORNAdeviceConfig::requestLogViaEmail (const juce::String& reason)
{
    if (getDeviceTypeFromSerial ({}) == VORNAdeviceType::wemberastEngineB)
        return;

    VornaLog::write ("CRITICAL: Log via Email requested because " + reason + ". ");
}

int VORNAdeviceConfig::getRoutingChecksum()
{
    // Unsigned, because the sum is meant to wrap and signed overflow would be undefined. Addition
    // makes the result independent of the table's order; an empty table gives 0.
    juce::uint32 sum = 0;
    const RoutingTable::ScopedLockType lock (mainRoutings.getLock());

    for (auto& routing : mainRoutings)
        sum += (juce::uint32) routing.toString().hashCode();

    return (int) sum;
}

RoutingTable VORNAdeviceConfig::findCoveredRoutings (const RoutingObject& routing)
{
    using W = juce::int64;
    // Widened to 64 bits so that a run near the top of the int range cannot overflow when its last
    // channel is computed. A run from channel 5 with 16 channels ends at 5 + 16 - 1 = 20.
    const W first = routing.SnkCh;
    const W last = first + routing.nCh - 1;

    // The matching entries are copied out first, so the table's lock is released before the
    // splitting and joining below.
    RoutingTable stored;
    {
        auto& table = routing.Overlay ? overlayRoutings : mainRoutings;
        const RoutingTable::ScopedLockType lock (table.getLock());
        for (auto& entry : table)
            if (entry.Snk == routing.Snk && entry.Src == routing.Src)
                stored.add (entry);
    }

    RoutingTable covered;
    // A block counts when it lies wholly inside the run. For the run 5 to 20 and an entry on sink
    // channels 1 to 24 with a resolution of 8, the blocks are 1-8, 9-16 and 17-24, and just 9-16
    // is covered. jmax keeps the block size at 1 or more when an entry has no usable resolution.
    for (auto& entry : stored)
        for (auto& block : entry.splitIntoChannelBlocks (juce::jmax (1, entry.MinRes)))
            if ((W) block.SnkCh >= first && (W) block.SnkCh + block.nCh - 1 <= last)
                covered.add (block);

    joinAdjacentRoutings (covered);
    return covered;
}

juce::String VORNAdeviceConfig::getClockSource() const
{
    return clockSource;
}

std::unique_ptr<juce::XmlElement> VORNAdeviceConfig::createRoutingXml()
{
    auto document = std::make_unique<juce::XmlElement> ("Routing");
    document->setAttribute ("MasterClock", getClockSource());
    // Entries the model does not accept are left out of the document but stay in the tables.
    appendAcceptedNodes (*this, mainRoutings, *document);
    appendAcceptedNodes (*this, overlayRoutings, *document);
    return document;
}

juce::String describeRoutingTable (const juce::String& prefix, RoutingTable table)
{
    // The table came in by value, so the text describes the caller's table as it was at the call.
    juce::String text ("Routings: \n");

    {
        const RoutingTable::ScopedLockType lock (table.getLock());

        for (auto& routing : table)
            text << routing.toString() << "\n";
    }

    VornaLog::write (prefix + "\n" + text);
    return text;
}

//==============================================================================
bool VORNAdeviceConfig::reload (bool apply)
{
    // A missing file counts as loaded, so a unit without stored settings starts with its defaults
    // and is not reported as unreadable.
    if (file.getFullPathName().isEmpty() || ! file.exists())
        loaded = true;
    else
        loaded = loadAsBinary() || loadAsXml();

    unreadableFile = ! loaded;

    if (loaded && apply)
    {
        // Until this step the set holds the raw values from the file and the model has not acted
        // on them. Applying them runs the setters and fills in the defaults.
        const juce::PropertySet current (*this);
        loadProperties (current);
    }

    return loaded;
}

namespace
{
    // n, then n pairs of zero-terminated UTF-8 texts; pairs with an empty key are skipped.
    void readBinaryBody (juce::InputStream& in, juce::PropertySet& target)
    {
        // The pairs go straight into the underlying array and not through setValue, so reading a
        // file neither marks the settings as changed nor starts the save timer.
        const juce::ScopedLock sl (target.getLock());

        // The count is tested before each pair: 2 reads two pairs, while 0 or a negative count
        // reads none. A file that ends early stops the loop, and the pairs read so far stay in the
        // set.
        for (int remaining = in.readInt(); --remaining >= 0 && ! in.isExhausted();)
        {
            const auto key = in.readString();
            const auto value = in.readString();

            if (key.isNotEmpty())
                target.getAllProperties().set (key, value);
        }
    }
}

bool VORNAdeviceConfig::loadAsBinary()
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    // A file shorter than four bytes reads as 0, which matches neither constant, so the XML reader
    // gets its turn.
    const int magic = in.readInt();

    if (magic == magicCompressed)
    {
        // Starts behind the four magic bytes and runs to the end of the file. The false leaves
        // ownership with the local stream, which would otherwise be deleted twice.
        juce::SubregionStream body (&in, 4, -1, false);
        juce::GZIPDecompressorInputStream inflated (body);
        readBinaryBody (inflated, *this);
        return true;
    }

    if (magic == magicBinary)
    {
        readBinaryBody (in, *this);
        return true;
    }

    return false;
}

bool VORNAdeviceConfig::loadAsXml()
{
    // Gives null when the file does not parse or its root has another tag; reload then reports the
    // file as unreadable.
    const auto document = juce::parseXMLIfTagMatches (file, "PROPERTIES");

    if (document == nullptr)
        return false;

    const juce::ScopedLock sl (getLock());

    for (auto* element : document->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = element->getStringAttribute ("name");

        if (name.isEmpty())
            continue;

        // A nested element is a setting that is itself a document, and it is kept as its own XML
        // text. Plain settings have no child and carry their text in the "val" attribute.
        if (auto* child = element->getFirstChildElement())
            getAllProperties().set (name, child->toString (makeSingleLineFormat (*child)));
        else
            getAllProperties().set (name, element->getStringAttribute ("val"));
    }

    return true;
}

bool VORNAdeviceConfig::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    // Succeeds without touching anything while no setting has changed.
    return ! needsWriting || saveToFile();
}

bool VORNAdeviceConfig::saveToFile()
{
    const juce::ScopedLock sl (getLock());
    // The timer repeats until stopped; this makes it fire once per burst of changes.
    stopTimer();

    // Every configuration is created with saving switched off: changed settings stay in
    // memory and the file is only ever read.
    jassert (options.doNotSave);
    return false;
}

void VORNAdeviceConfig::propertyChanged()
{
    needsWriting = true;
    // Each change restarts the delay, so a burst of changes leads to one callback, 100 ms after
    // the last of them.
    startTimer (options.millisecondsBeforeSaving);
}

void VORNAdeviceConfig::timerCallback()
{
    saveIfNeeded();
}

//==============================================================================
bool VORNAdeviceConfig::getInitialEqEnabled (int srMode)
{
    // On a gorvel unit with srMode 0 the result is false even if "EQenabled" is stored as 1; with
    // srMode 1 the stored value counts. Other units use the stored value in any mode.
    if (getDeviceTypeFromSerial ({}) != VORNAdeviceType::gorvel || srMode == 1)
        return getBoolValue ("EQenabled", false);

    return false;
}

//==============================================================================
namespace
{
    // The caller must hold global.lock. The demo configuration is constructed with it held, so its
    // constructor must not ask for the process-wide configuration: the mutex is not recursive and
    // the thread would block itself.
    VORNAdeviceConfig* currentOrFallback (GlobalDeviceConfig& global)
    {
        if (global.current == nullptr)
        {
            if (global.fallback == nullptr)
                global.fallback = std::make_unique<VORNAdeviceConfigVORNAdemoMode>();

            // Published like any other configuration. Once built, it is reused whenever a
            // published one has been withdrawn.
            global.current = global.fallback.get();
        }

        return global.current;
    }
}

VORNAdeviceConfig* getGlobalDeviceConfig()
{
    auto& global = getGlobal();
    const std::lock_guard<std::mutex> sl (global.lock);
    // The lock ends with this call and nothing is counted, so the pointer alone does not keep the
    // configuration alive.
    return currentOrFallback (global);
}

DeviceConfigUse::DeviceConfigUse()
{
    auto& global = getGlobal();
    const std::lock_guard<std::mutex> sl (global.lock);
    // Looking up and counting happen under one lock; between two separate locks the owner could
    // delete the configuration before it was counted.
    take (currentOrFallback (global));
}

DeviceConfigUse::DeviceConfigUse (const juce::WeakReference<VORNAdeviceConfig>& reference)
{
    auto& global = getGlobal();
    const std::lock_guard<std::mutex> sl (global.lock);
    // withdrawFromUse clears the references under the same lock, so this either gets null or is
    // counted before the deletion starts to wait.
    take (reference.get());
}

// Expects global.lock to be held by the constructor that calls it. The shared count and this
// thread's list must grow together, since withdrawFromUse subtracts one from the other.
void DeviceConfigUse::take (VORNAdeviceConfig* candidate)
{
    config = candidate;

    if (config != nullptr)
    {
        ++config->activeUses;
        usesOfThisThread().push_back (config);
    }
}

DeviceConfigUse::~DeviceConfigUse()
{
    if (config == nullptr)
        return;

    auto& own = usesOfThisThread();
    // Removes one entry and leaves those of nested uses. The use must end on the thread that began
    // it, or the entry would stay in the other thread's list.
    const auto found = std::find (own.begin(), own.end(), config);
    if (found != own.end())
        own.erase (found);

    auto& global = getGlobal();
    const std::lock_guard<std::mutex> sl (global.lock);
    // The last access to the configuration. A waiting deletion can go on once this lock is
    // released, and from then on the object may be gone.
    --config->activeUses;
    global.usesEnded.notify_all();
}

void setGlobalDeviceConfig (VORNAdeviceConfig* config)
{
    auto& global = getGlobal();
    const std::lock_guard<std::mutex> sl (global.lock);
    // Neither deletes the previous configuration nor waits for it; running uses keep the one they
    // counted. After null, the next request publishes the demo configuration.
    global.current = config;
}

namespace
{
    // What messaging reads of the process-wide configuration, each fact read under a use.
    struct GlobalDeviceConfigFacts final : DeviceConfigFacts
    {
        GlobalDeviceConfigFacts() { DeviceConfigFacts::install (this); }
        ~GlobalDeviceConfigFacts() override { DeviceConfigFacts::install (nullptr); }

        juce::String getEngineBAddress() override
        {
            const DeviceConfigUse config;
            // The use lasts until the result has been built, so the text is complete before a
            // deletion may proceed.
            return config ? config->getEngineBAddress() : juce::String();
        }

        bool getMixAndInputCounts (int& mixes, int& inputs) override
        {
            const DeviceConfigUse config;
            // On false both outputs keep the caller's values.
            if (! config)
                return false;
            mixes = config->getTotalNumberOfUsers();
            inputs = config->getTotalNumberOfInputs();
            return true;
        }

        void requestLogViaEmail (const juce::String& reason) override
        {
            if (const DeviceConfigUse config; config)
                config->requestLogViaEmail (reason);
        }
    };

    // Its constructor installs it during static initialisation and its destructor uninstalls it at
    // exit, so messaging can reach the configuration without depending on this class.
    const GlobalDeviceConfigFacts globalDeviceConfigFacts;
}
