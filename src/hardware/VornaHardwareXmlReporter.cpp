/*
 * Refreshes XML status reports in turns on a pool thread and hands out copies of them. A turn asks
 * isDue, lets updateReport edit the private working report and, when that returns true, copies it
 * into the published report and calls the listeners, all under the write side of the report lock.
 * Other threads bring a turn forward by zeroing the last run time. The subclasses pace the pool by
 * waiting, or turn configuration properties or a set of options into XML, comparing a stored hash
 * to tell whether anything changed. Where both locks are needed, the report lock is taken before
 * the working report's lock.
 */
#include "VornaHardwareXmlReporter.h"

#include "SecretSettingKeys.h"
#include "devices/VORNAdeviceConfig.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    // Longest wait for the write side in setName and clearReport; when it runs out, the published
    // report is left as it was.
    constexpr juce::uint32 clearReportLockMs = 1000;
    constexpr int notDueWaitMs = 10;
    constexpr int slowRunFactor = 20;
    constexpr int slowRunFloorMs = 5;
    constexpr int slowRunMinimumMs = 250;
    constexpr int propertiesIntervalMs = 1000;
    constexpr int optionsIntervalMs = 60000;
    constexpr int optionsLockTries = 1000;

    // Called once for each of the two copies, so both start with the same tag and name and a
    // reader gets a valid element before the first publication.
    std::unique_ptr<juce::XmlElement> makeReport (const juce::String& tag, const juce::String& name)
    {
        auto report = std::make_unique<juce::XmlElement> (tag);
        report->setAttribute ("Name", name);
        return report;
    }

    // The framework's string hash of the texts written one after the other.
    int hashOfConcatenation (const juce::StringArray& texts)
    {
        juce::String all;
        for (auto& t : texts)
            all << t;
        return all.hashCode();
    }
}

//==============================================================================
VornaHardwareXmlReporter::WorkingReport::WorkingReport (VornaHardwareXmlReporter& owner)
    : reporter (owner), hold (owner.workingReportLock)
{
}

// A null replacement is ignored, because the access operators use the pointer unchecked. A real
// one destroys the old report, so references taken through operator* before the call must not be
// used after it.
void VornaHardwareXmlReporter::WorkingReport::replace (std::unique_ptr<juce::XmlElement> replacement)
{
    if (replacement != nullptr)
        reporter.workingReport = std::move (replacement);
}

//==============================================================================
VornaHardwareXmlReporter::VornaHardwareXmlReporter (const juce::String& reporterName, int intervalMs)
    : VornaHardwareXmlReporter (reporterName, reporterName, intervalMs)
{
}

// The job name leaves out a tag that equals the name: "Idle" with "Idle" gives "Idle", while
// "Device" with "Clock" gives "Device:Clock".
VornaHardwareXmlReporter::VornaHardwareXmlReporter (const juce::String& tag, const juce::String& reporterName, int intervalMs)
    : VornaPoolJob (tag == reporterName ? reporterName : tag + ":" + reporterName),
      workingReport (makeReport (tag, reporterName)),
      publishedReport (makeReport (tag, reporterName)),
      interval (intervalMs),
      name (reporterName)
{
}

// Takes the locks in the same order as a publishing turn, so a reader or editor still inside one
// finishes before the reports go.
VornaHardwareXmlReporter::~VornaHardwareXmlReporter()
{
    reportLock.enterWrite();
    {
        const juce::ScopedLock sl (workingReportLock);
        workingReport.reset();
    }
    publishedReport.reset();
    reportLock.exitWrite();

    const juce::ScopedLock sl (listenerLock);
    listeners.clear();
}

// Thread::wait returns early when the thread is notified, as stopThread does, so a stopping pool
// need not sit out the pause. Threads that JUCE did not start have no Thread object and can only
// sleep.
void VornaHardwareXmlReporter::waitOnCurrentThread (int milliseconds)
{
    if (auto* thread = juce::Thread::getCurrentThread())
        thread->wait (milliseconds);
    else
        juce::Thread::sleep (milliseconds);
}

// The report takes ownership of the child, which must not be null because its tag is read.
void VornaHardwareXmlReporter::replaceOrAppendChild (juce::XmlElement& report, std::unique_ptr<juce::XmlElement> child)
{
    for (auto* existing : report.getChildIterator())
    {
        if (existing->getTagName().equalsIgnoreCase (child->getTagName()))
        {
            // This deletes the existing element the iterator stands on, so the loop must not go on
            // after it.
            report.replaceChildElement (existing, child.release());
            return;
        }
    }

    report.addChildElement (child.release());
}

VornaPoolJob::JobStatus VornaHardwareXmlReporter::runJob()
{
    const auto start = VornaTime::getMillisecondCounter();

    if (! isDue())
    {
        // The job asks to run again at once, so without this pause a reporter that is not due
        // would spin. A thread told to exit skips it.
        if (! juce::Thread::currentThreadShouldExit())
            waitOnCurrentThread (notDueWaitMs);

        return jobNeedsRunningAgain;
    }

    // Runs before the write lock is taken, so readers can go on copying the old report during a
    // slow refresh.
    const bool changed = updateReport();

    // Held until the listeners have run, so the copy they take on this thread is the report just
    // published.
    reportLock.enterWrite();

    if (changed)
    {
        publishWorkingReport();
        VornaLog::write ("DEBUG: Something changed on " + getJobName() + " " + getName());
        notifyListeners();
    }

    const auto end = VornaTime::getMillisecondCounter();
    // The interval counts from the end of a run, so a slow refresh is still followed by a full
    // interval.
    lastRunTime = end;
    noteRunDuration (juce::jmax (0, (int) (end - start)));
    ++runCount;

    reportLock.exitWrite();
    return jobNeedsRunningAgain;
}

// Expects the write side of the report lock to be held by runJob. The published element is
// refilled rather than exchanged: it keeps the tag from the constructor, and attributes that the
// working report no longer has disappear from it.
void VornaHardwareXmlReporter::publishWorkingReport()
{
    const juce::ScopedLock sl (workingReportLock);

    publishedReport->removeAllAttributes();
    publishedReport->deleteAllChildElements();

    for (int i = 0; i < workingReport->getNumAttributes(); ++i)
        publishedReport->setAttribute (workingReport->getAttributeName (i), workingReport->getAttributeValue (i));

    // An XmlElement owns its children, so each one has to be copied deeply to leave the working
    // report intact.
    for (auto* child : workingReport->getChildIterator())
        publishedReport->addChildElement (new juce::XmlElement (*child));
}

void VornaHardwareXmlReporter::noteRunDuration (int duration)
{
    lastRunDuration = duration;

    // A negative average means no run yet, so the first duration is taken whole. After that a run
    // weighs 5 percent: an average of 100 and a run of 210 ms give 10.5 + 95 = 105.5, cut to 105.
    const int previous = averageRunTime.load();
    const int average = previous < 0 ? duration
                                     : (int) ((1.0f - smoothing) * (float) duration + smoothing * (float) previous);
    averageRunTime = average;

    if (duration > slowRunFactor * juce::jmax (average, slowRunFloorMs) && duration > slowRunMinimumMs)
        VornaLog::write ("INFO: Job " + getJobName() + " usually takes around " + juce::String (average)
                         + " ms but this run took " + juce::String (duration) + " ms.");
}

// The caller owns the copy. The call can block while another thread publishes and its listeners
// run.
std::unique_ptr<juce::XmlElement> VornaHardwareXmlReporter::getReportCopy() const
{
    reportLock.enterRead();
    auto copy = publishedReport != nullptr ? std::make_unique<juce::XmlElement> (*publishedReport) : nullptr;
    reportLock.exitRead();
    return copy;
}

// A null or already listed pointer changes nothing.
void VornaHardwareXmlReporter::addListener (VornaHardwareXmlListener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void VornaHardwareXmlReporter::removeListener (VornaHardwareXmlListener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeAllInstancesOf (listener);
}

void VornaHardwareXmlReporter::notifyListeners()
{
    // The calls go out from a copy, without listenerLock, so a listener may add or remove
    // listeners inside reportChanged; that takes effect from the next round.
    juce::Array<VornaHardwareXmlListener*> toCall;
    {
        const juce::ScopedLock sl (listenerLock);
        toCall = listeners;
    }

    for (auto* listener : toCall)
        listener->reportChanged (this);
}

bool VornaHardwareXmlReporter::isDue()
{
    const auto now = VornaTime::getMillisecondCounter();

    // After the counter wrapped the last run lies in the future: the reporter is due again.
    if (now < lastRunTime.load())
        lastRunTime = 0;

    // With the last run at 5000 and an interval of 1000 the reporter is due from 6000 on. A last
    // run time of 0 makes it due once the counter itself has reached the interval, and an interval
    // of 0 or less makes it due on every turn.
    return now - lastRunTime.load() >= (juce::uint32) juce::jmax (0, interval);
}

void VornaHardwareXmlReporter::makeDue()
{
    lastRunTime = 0;
}

juce::String VornaHardwareXmlReporter::getName() const
{
    // setName assigns the string under this lock, so copying it without the lock could read it
    // half changed.
    const juce::ScopedLock sl (workingReportLock);
    return name;
}

void VornaHardwareXmlReporter::setName (const juce::String& newName)
{
    {
        const WorkingReport working (*this);
        name = newName;
        working->setAttribute ("Name", newName);
    }

    // The working report's lock is already released here: waiting for the report lock while
    // holding it would reverse the order used when publishing and could deadlock. On a timeout
    // readers see the old name until the next publication.
    const WriteLockTryGuard guard (reportLock, clearReportLockMs);
    if (guard.isEntered())
        publishedReport->setAttribute ("Name", newName);
}

void VornaHardwareXmlReporter::clearReport()
{
    // Both reports are emptied under one hold of the report lock, or neither is when the wait runs
    // out. Listeners are not told.
    const WriteLockTryGuard guard (reportLock, clearReportLockMs);
    if (! guard.isEntered())
        return;

    publishedReport->deleteAllChildElements();
    {
        const WorkingReport working (*this);
        working->deleteAllChildElements();
    }
    // Makes the next hasWorkingReportChanged see a difference even when the report is filled with
    // the same text again, unless that text hashes to -1.
    lastHash = -1;
}

// The new hash is stored before anything is published, so a caller that gets true must pass it on
// as its updateReport result; a second call without an edit returns false.
bool VornaHardwareXmlReporter::hasWorkingReportChanged()
{
    int hash = 0;
    {
        const WorkingReport working (*this);
        hash = working->toString (makeSingleLineFormat (*working).withoutHeader()).hashCode();
    }

    if (hash == lastHash.load())
        return false;

    lastHash = hash;
    return true;
}

int VornaHardwareXmlReporter::getAverageRunTime() const { return averageRunTime.load(); }
int VornaHardwareXmlReporter::getRunCount() const       { return runCount.load(); }
// Without an override the turns are timed and counted, but nothing is published.
bool VornaHardwareXmlReporter::updateReport()           { return false; }

void VornaHardwareXmlReporter::notify (const juce::String& valueName, const juce::var& value)
{
    VornaLog::write ("DEBUG: I was notified that " + valueName + " changed to " + value.toString());
    lastRunTime = 0;
    lastHash = 0;
}

//==============================================================================
VornaHardwareXmlReporterIdle::VornaHardwareXmlReporterIdle()
    : VornaHardwareXmlReporter ("Idle", 0)
{
}

void VornaHardwareXmlReporterIdle::waitIdleTime()
{
    // At least 1, as a step of 0 would never bring the loop to its end. setIdleTime makes the step
    // as long as the whole time, so 200 gives a single wait of 200 ms. The idle time is read again
    // before each step, so setting it to 0 ends the loop after the current one.
    const int step = juce::jmax (1, idleStep.load());

    for (int waited = 0; ! shouldExit() && waited < idleTime.load(); waited += step)
        waitOnCurrentThread (step);
}

// Replaces the whole turn of the base class, so nothing is published or counted. The idle time
// starts at 0, so setIdleTime must come before the first turn or the job finishes there.
VornaPoolJob::JobStatus VornaHardwareXmlReporterIdle::runJob()
{
    waitIdleTime();
    return idleTime.load() > 0 ? jobNeedsRunningAgain : jobHasFinished;
}

bool VornaHardwareXmlReporterIdle::isDue()
{
    return idleTime.load() > 0;
}

bool VornaHardwareXmlReporterIdle::updateReport()
{
    waitIdleTime();

    // Taken only after the wait, so setName and clearReport are not held up for the idle time.
    const WorkingReport working (*this);
    working->setAttribute ("IdleTime", idleTime.load());
    return false;
}

void VornaHardwareXmlReporterIdle::setIdleTime (int milliseconds)
{
    idleTime = milliseconds;
    idleStep = milliseconds;
}

//==============================================================================
VornaHardwareXmlReporterProperties::VornaHardwareXmlReporterProperties (const juce::String& reporterName, int,
                                                                        VORNAdeviceConfig* configuration)
    : VornaHardwareXmlReporter (reporterName, propertiesIntervalMs),
      config (configuration)
{
    // The configuration's listener list has a lock of its own.
    if (configuration != nullptr)
        configuration->addNotifyListener (this);
}

VornaHardwareXmlReporterProperties::~VornaHardwareXmlReporterProperties() = default;

// Takes effect when the settings are next rebuilt; adding a key does not cause that by itself.
void VornaHardwareXmlReporterProperties::ignoreKey (const juce::String& key)
{
    const juce::ScopedLock sl (ignoredKeysLock);
    ignoredKeys.addIfNotAlreadyThere (key);
}

juce::StringArray VornaHardwareXmlReporterProperties::getIgnoredKeys() const
{
    const juce::ScopedLock sl (ignoredKeysLock);
    return ignoredKeys;
}

void VornaHardwareXmlReporterProperties::setDeviceConfig (VORNAdeviceConfig* configuration)
{
    const juce::ScopedLock sl (configLock);
    config = configuration;
}

bool VornaHardwareXmlReporterProperties::updateReport()
{
    // Copied out under the configuration's locks, so that hashing and building the XML hold
    // neither of them.
    juce::StringPairArray values;
    {
        const juce::ScopedLock sl (configLock);
        auto* configuration = config.get();
        // The weak reference turns null once the configuration is deleted; the last report then
        // stays as it is.
        if (configuration == nullptr)
            return false;

        const juce::ScopedLock props (configuration->getLock());
        values = configuration->getAllProperties();
    }

    // Secrets are left out of the hash as well: every other value is published, so a hash
    // over them would let a reader test guesses of the secret.
    juce::StringArray hashedValues;
    for (int i = 0; i < values.size(); ++i)
        if (! isSecretSettingKey (values.getAllKeys()[i]))
            hashedValues.add (values.getAllValues()[i]);

    const int hash = hashOfConcatenation (hashedValues);

    {
        const WorkingReport working (*this);
        // A missing Hash reads as 0, which is also the hash of an empty text, so a configuration
        // without values does not cause a first publication.
        if (hash == working->getIntAttribute ("Hash", 0))
            return false;
    }

    const auto ignored = getIgnoredKeys();
    auto settings = std::make_unique<juce::XmlElement> ("Settings");

    for (int i = 0; i < values.size(); ++i)
    {
        const auto& key = values.getAllKeys()[i];
        if ((key.isNotEmpty() && ignored.contains (key)) || isSecretSettingKey (key))
            continue;

        auto* value = settings->createNewChildElement ("VALUE");
        value->setAttribute ("name", key);
        value->setAttribute ("val", values.getAllValues()[i]);
    }

    // Kept in the report itself, where the next call finds it for its comparison.
    settings->setAttribute ("Hash", hash);

    WorkingReport working (*this);
    working.replace (std::move (settings));
    return true;
}

void VornaHardwareXmlReporterProperties::changeListenerCallback (juce::ChangeBroadcaster*)
{
    VornaLog::write ("INFO: Properties Changed.");
    updateReport();

    // The refresh above ran on the caller's thread and published nothing. Left in place, its hash
    // would match on the pool's next turn and the change would stay unpublished; 0 makes that turn
    // rebuild and publish.
    const WorkingReport working (*this);
    working->setAttribute ("Hash", "0");
}

//==============================================================================
VornaHardwareXmlReporterAvailableOptions::VornaHardwareXmlReporterAvailableOptions (const juce::String& reporterName)
    : VornaHardwareXmlReporter ("Device", reporterName, optionsIntervalMs),
      juce::PropertySet (false)
{
}

void VornaHardwareXmlReporterAvailableOptions::mergeOptions (const juce::StringPairArray& options)
{
    // The property set skips values that did not change, so those make nothing due.
    const juce::ScopedLock sl (getLock());

    // One lock spans the loop, so updateReport sees the list either before or after the merge.
    // setValue takes the same lock again, which a juce::CriticalSection allows on one thread.
    for (int i = 0; i < options.size(); ++i)
        setValue (options.getAllKeys()[i], options.getAllValues()[i]);
}

bool VornaHardwareXmlReporterAvailableOptions::updateReport()
{
    const RetryingTryLock optionsLock (getLock(), optionsLockTries);
    if (! optionsLock.isEntered())
        return false;

    auto keys = getAllProperties().getAllKeys();
    auto values = getAllProperties().getAllValues();

    // An entry called "Hash" takes no part in the comparison.
    const int hashIndex = keys.indexOf ("Hash");
    if (hashIndex >= 0)
    {
        keys.remove (hashIndex);
        values.remove (hashIndex);
    }

    // Keys count as well as values, so a renamed option is noticed. The sum is unsigned because it
    // may wrap, and overflow of a signed int is undefined.
    const int hash = (int) ((juce::uint32) hashOfConcatenation (keys) + (juce::uint32) hashOfConcatenation (values));

    WorkingReport working (*this);
    if (hash == working->getIntAttribute ("Hash", 0))
        return false;

    // Only the "Options" child is exchanged; the report's attributes and other children stay.
    replaceOrAppendChild (*working, createXml ("Options"));
    working->setAttribute ("Hash", hash);
    return true;
}

void VornaHardwareXmlReporterAvailableOptions::propertyChanged()
{
    makeDue();
}
