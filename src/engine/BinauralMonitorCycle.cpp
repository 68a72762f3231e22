// The engine thread: the filter update cycle that turns mix changes into equalisers and
// direction filters on the signal processor. The numbers handed to setPosition (and the
// timing marks) identify the step for the hardware layer's watchdog and the timing log.

#include "BinauralMonitor.h"

#include "devices/VORNAdeviceConfig.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "messaging/RscLockGuards.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

#include <cmath>

namespace
{
    // Put into the timeout log lines together with a fixed number that identifies the place.
    const char* const sourceFileName = "BinauralMonitorCycle.cpp";

    juce::uint32 now() noexcept
    {
        // The counter wraps after about 49.7 days. Times from it must be compared through isLater
        // or as unsigned differences, not with a plain less-than.
        return VornaTime::getMillisecondCounter();
    }

    // a is later than b on the wrapping millisecond counter.
    bool isLater (juce::uint32 a, juce::uint32 b) noexcept
    {
        // The signed difference keeps the order across the wrap: a = 5 and b = 4294967290 give 11,
        // so a is later. Equal times are not later, and the two must lie less than about 24 days
        // apart.
        return (juce::int32) (a - b) > 0;
    }

    juce::int64 elapsedMicroseconds (juce::int64 startTicks) noexcept
    {
        return juce::roundToInt (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks)
                                 * 1.0e6);
    }

    // On this device type the input equalisers keep the engine rate unhalved; see
    // getEqualiserRate.
    constexpr int unhalvedInputRateDeviceType = VORNAdeviceType::lostrepane;
}

// What the engine thread carries from one cycle to the next. It lives on the stack of run() and is
// handed down by reference, so it needs no lock.
struct BinauralMonitor::CycleState
{
    int deviceType = 0;
    // Starts at 0, which no result of getEqualiserRate equals, so the first pass calculates all
    // input equalisers.
    int inputEqualiserRate = 0;
    juce::uint32 slept = 0;
    // Refreshed only in cycles with diagnostics on; until then the long-cycle message shows 0.
    int jobsOnStart = 0;
    TimingList timings;
};

//==============================================================================
int BinauralMonitor::getEqualiserRate (int engineRate, bool inputEqualisers, int deviceType)
{
    // Maps the engine rate to one of two equaliser rates. 96000 is halved to 48000 and 88200 to
    // 44100; 192000 is first limited to 100000, halved to 50000 and returned as 48000.
    int rate = juce::jlimit (30000, 100000, engineRate);

    // Without the halving, an engine rate of 88200 ends as 48000 instead of 44100; for 96000 the
    // result is 48000 both ways.
    if (rate > 60000 && ! (inputEqualisers && deviceType == unhalvedInputRateDeviceType))
        rate /= 2;

    return rate < 46000 ? 44100 : 48000;
}

std::array<float, 6> BinauralMonitor::makeCoefficientRecord (const IIRParams& band, int sampleRate)
{
    const auto c = makeIIRCoefficients (band, (float) sampleRate);
    // JUCE keeps the coefficients as b0, b1, b2, a1, a2 with a0 divided out. The record wants the
    // feedback part first, so it reads a0 = 1, a1, a2, b0, b1, b2.
    return { 1.0f, c.coefficients[3], c.coefficients[4], c.coefficients[0], c.coefficients[1], c.coefficients[2] };
}

void BinauralMonitor::applyTone (float tone, int sampleRate, float* first, float* second, int length, int bufferSize)
{
    // An exact 0 leaves both buffers untouched and saves the filtering.
    if (tone == 0.0f)
        return;

    const float gainDb = juce::jlimit (-12.0f, 12.0f, 12.0f * tone);
    // The sign of the tone chooses the shelf, and k is a boost in both cases. A tone of 0.5 means
    // 6 dB, k of about 2.0 and a high shelf at about 2524 Hz; -0.5 gives a low shelf with the same
    // boost at about 634 Hz.
    const double k = std::pow (10.0, std::abs (gainDb) / 20.0);
    const double frequency = juce::jlimit (400.0, 4000.0, 400.0 * std::pow (10.0, gainDb / 20.0 + 0.5));

    const auto shelf = tone > 0.0f ? juce::IIRCoefficients::makeHighShelf (sampleRate, frequency, 1.0, (float) k)
                                   : juce::IIRCoefficients::makeLowShelf (sampleRate, frequency, 1.0, (float) k);
    juce::IIRFilter filter;
    filter.setCoefficients (shelf);

    for (auto* buffer : { first, second })
    {
        // Clears the filter's memory, so the end of the first buffer does not run into the start
        // of the second.
        filter.reset();
        filter.processSamples (buffer, length);
    }

    // Takes back half of the boost in dB, so the tone tilts the sound around its middle: with 6 dB
    // the shelf ends about 3 dB up and the other end 3 dB down. The scaling covers the whole
    // buffer, the filter just its first length samples.
    const float scale = (float) (1.0 / std::sqrt (k));
    juce::FloatVectorOperations::multiply (first, scale, bufferSize);
    juce::FloatVectorOperations::multiply (second, scale, bufferSize);
}

//==============================================================================
void BinauralMonitor::run()
{
    CycleState state;

    if (auto* config = getDeviceConfig())
    {
        // These values are read once, when the thread starts. state.deviceType keeps its value
        // until the thread is started again.
        majorUpdatePeriod = config->getIntValue ("FILTERUPDATEMAJORUPDATERATE_MS", 5000);
        includeEqualisers = config->getIntValue ("INCLUDEIIRSINMAJORUPDATE", 1);
        state.deviceType = config->getDeviceType();
    }
    else
    {
        // Without a configuration the type comes from the unit's serial number, and the two update
        // settings keep their current values.
        state.deviceType = getDeviceTypeFromSerial (getOwnSerial());
    }

    // Each start of the thread begins with diagnostics off and no counted failures.
    timingDiagnostics = false;
    failureCounter = 0;

    while (! threadShouldExit())
        runCycle (state);
}

void BinauralMonitor::runCycle (CycleState& state)
{
    setPosition (2387);
    // A cycle begins with its rest: a fixed pause, then a wait of up to one second that a wake-up
    // can end early. The cycle runs in both cases, so timed updates happen without any message.
    juce::Thread::sleep (pause.load());
    waitForEngineWakeUp (1000);

    setPosition (2390);
    // The heartbeat was stamped at the end of the previous cycle. Times measured from cycleStart
    // therefore include the rest above, and slept is the length of that rest.
    const auto cycleStart = heartbeatTime.load();
    state.slept = now() - cycleStart;
    setPosition (2398);

    // Taken once so that a switch in mid-cycle does not leave the marks of this function half
    // recorded.
    const bool diagnostics = timingDiagnostics.load();
    if (diagnostics)
    {
        state.jobsOnStart = loadSavePool.getNumJobs();
        state.timings.clear();
        state.timings.emplace_back (2404, (juce::int32) (now() - cycleStart));
    }

    setPosition (2407);
    setPosition (2419);

    if (! threadShouldExit())
    {
        // The catalogue, the buffers, the host and the configuration stay as they are while
        // the cycle holds this; a new initialisation swaps them in between two cycles.
        const RscLockTryGuard cycle (cycleLock, 1000);

        if (! cycle.isEntered())
        {
            // An initialisation may be holding the lock. This cycle does no filter work, yet still
            // stamps the heartbeat below.
            juce::Thread::sleep (10);
        }
        else
        {
            // Checked in each cycle that gets the lock, so a monitoring thread that has ended is
            // started again.
            if (hardwareControl != nullptr && ! hardwareControl->isThreadRunning())
            {
                VornaLog::write ("DEBUG: Starting Hardware-Monitoring");
                hardwareControl->startThread();

                if (! hardwareControl->isThreadRunning())
                {
                    VornaLog::write ("Error: Could not start thread! Waiting a few seconds");
                    wait (10000);
                }
            }

            auto* host = convolver.get();
            // The null check must come first. Filters are written only when the host is ready, a
            // show is loaded and the processor has been reset.
            const bool processorPath = host != nullptr && host->isReady() && showLoaded && host->isDSPReset();

            if (! processorPath)
            {
                // The reset is requested only after a show is loaded. A later cycle finds
                // isDSPReset() true and takes the other branch.
                if (host != nullptr && showLoaded && ! host->isDSPReset())
                    host->resetDSP();

                juce::Thread::sleep (10);
            }
            else
            {
                setPosition (2443);
                // The receive server and the meters start with the first cycle that finds the
                // processor usable, not with the thread. Later cycles skip this while the server
                // runs.
                if (! receiveServer.isServerRunning())
                {
                    setPosition (2446);
                    meterUpdater.start (meterInterval);
                    setPosition (2448);
                    receiveServer.start (9);
                    meterUpdater.setConvolver (host);
                    setPosition (2452);
                }

                if (hardwareControl == nullptr)
                {
                    setPosition (2456);
                    // Without hardware control neither the input equalisers nor the users are
                    // processed.
                    hardwareReady = false;
                }
                else if (hardwareCheckCountdown > 0)
                {
                    --hardwareCheckCountdown;
                }
                else
                {
                    setPosition (2461);
                    // Asked once and then left alone for 200 cycles; in between, the last answer
                    // is used.
                    hardwareReady = hardwareControl->isAudioReady();
                    setPosition (2463);
                    hardwareCheckCountdown = 200;
                }

                setPosition (2470);
                // Stands before the equaliser and user steps, so what they write in this cycle
                // comes after the reset.
                if (isFilterResetRequested())
                {
                    setPosition (2474);
                    resetAllFilters();
                    setPosition (2476);
                    clearFilterResetRequest();
                }

                setPosition (2479);
                if (hardwareReady)
                    updateInputEqualisers (state, now());

                if (diagnostics)
                    state.timings.emplace_back (2591, (juce::int32) (now() - cycleStart));

                setPosition (2595);

                // Shows are applied, and their users replaced, under the state lock: holding
                // it keeps every user of this pass alive. Each access to the user list takes
                // the list's own read lock besides.
                const RscLockTryGuard users (stateLock, 200);

                // With no users, hardware not ready or the state lock not obtained within 200 ms,
                // the pass is skipped. Only the missed lock is logged; changes keep their flags
                // and are picked up later.
                if (userList.size() > 0 && hardwareReady && users.isEntered())
                {
                    runUsersPass (state, cycleStart);
                }
                else
                {
                    if (! users.isEntered())
                        VornaLog::write ("DEBUG: Timeout: " + juce::String (sourceFileName) + ":" + juce::String (2731));

                    juce::Thread::sleep (1);
                }
            }
        }
    }

    const auto end = now();
    // A heartbeat ahead of the clock would make the unsigned subtraction below wrap to a huge
    // length, so it is pulled back first.
    if (isLater (heartbeatTime.load(), end))
        heartbeatTime = end;

    const auto cycleLength = end - heartbeatTime.load();
    juce::String timingText;

    // The text is built only for cycles above 500 ms, since putting it together costs time itself;
    // that cost is added as the last number.
    if (timingDiagnostics && cycleLength > 500)
    {
        const auto renderStart = now();
        timingText << "\n";

        for (auto& mark : state.timings)
            timingText << juce::String (mark.first) << ":" << juce::String (mark.second) << " ";

        timingText << juce::String (now() - renderStart);
    }

    setPosition (2782);

    // With the default period of 5000 ms the message appears above 6000 ms. The length is counted
    // from the last heartbeat and includes the sleep, which is why the sleep is reported
    // separately.
    if (cycleLength > (juce::uint32) (majorUpdatePeriod + 1000))
    {
        VornaLog::write ("CRITICAL: Long update cycle above " + juce::String (majorUpdatePeriod) + " ms: " + juce::String (cycleLength)
                         + " ms. Thread slept for " + juce::String (state.slept) + " ms. ThreadsOnStart: "
                         + juce::String (state.jobsOnStart) + " - " + timingText + " Cached Now: " + juce::String (end)
                         + " vs exaxt: " + juce::String (juce::Time::getMillisecondCounter()));

        if (auto* config = getDeviceConfig())
            if (config->getIntValue ("LogLevel", 2) >= 2)
                timingDiagnostics = true;
    }

    setPosition (2794);
    // The stamp that the next cycle takes as its start.
    heartbeatTime = now();
    setPosition (2802);
}

//==============================================================================
void BinauralMonitor::updateInputEqualisers (CycleState& state, juce::uint32 time)
{
    // Writes the equaliser bands of the inputs to the processor. Each band keeps the rate it was
    // last calculated for, and a band is written again when it is pending, when the rate differs
    // or when the whole set is due.
    auto* host = convolver.get();
    auto* config = getDeviceConfig();
    if (host == nullptr || config == nullptr)
        return;

    // Keeps a stamp that lies in the future from putting off the next major update.
    if (isLater (lastInputEqualiserMajorUpdate, time))
        lastInputEqualiserMajorUpdate = time;

    // A major update rewrites all bands even if nothing changed. It needs both the elapsed period
    // and includeEqualisers; with that set to 0, changes and a new rate still get through.
    const bool major = isLater (time, lastInputEqualiserMajorUpdate + (juce::uint32) majorUpdatePeriod) && includeEqualisers != 0;
    setPosition (2490);
    const int rate = getEqualiserRate (getEngineSampleRate(), true, state.deviceType);

    bool recomputeAll = true;
    if (! major)
    {
        if (rate != state.inputEqualiserRate)
            VornaLog::write ("DEBUG: Recalculating IIR Coeffs based on new SR " + juce::String (rate) + " old SR was "
                             + juce::String (state.inputEqualiserRate));

        recomputeAll = rate != state.inputEqualiserRate;
        state.inputEqualiserRate = rate;
    }

    // Read and cleared in one call, before the bands are visited, so that a change made during the
    // loop raises the flag again for a later cycle.
    const bool listChanged = userList.getAndClearChannelFiltersChanged();

    if (! (listChanged || recomputeAll) || ! config->isEQenabled())
        return;

    const int stages = host->getNumberOfAvailableInputIIRs();
    const int inputs = config->getTotalNumberOfInputs();

    // Inputs count from 1 in the user list and from 0 in toLocalInput, hence the input - 1 below.
    for (int input = 1; input <= inputs; ++input)
    {
        setPosition (2527);

        for (int stage = 0; stage < stages; ++stage)
        {
            setPosition (2530);
            IIRParams band;
            const auto stored = userList.getChannelFilterBandCount (input) > stage ? userList.getChannelFilterBand (input, stage)
                                                                                   : std::optional<IIRParams>();
            if (stored.has_value())
            {
                band = *stored;
            }
            else
            {
                band = neutralBand;
                // In a pass without recomputeAll this equals the current rate, so the missing band
                // is not rewritten for its rate alone. Storing a "None" band gives
                // setChannelFilterBandState an entry to update.
                band.appliedSampleRate = state.inputEqualiserRate;
                userList.setChannelFilterBand (input, stage, "None", 0.0f, 0.0f, 0.0f, 1, 0.0f, 0.0f);
            }

            setPosition (2540);

            if ((band.pending && listChanged) || band.appliedSampleRate != rate || recomputeAll)
            {
                coefficientRecord = makeCoefficientRecord (band, rate);
                setPosition (2557);

                // Inputs that are not valid here are calculated but not written. Their bands are
                // still marked as done below, so they do not come up again in each cycle.
                if (config->isValidInput (input))
                {
                    setPosition (2561);
                    host->write_input_IIR (config->toLocalInput (input - 1), stage, coefficientRecord.data());
                    setPosition (2565);
                }

                setPosition (2567);
                userList.setChannelFilterBandState (input, stage, false, rate);
                setPosition (2569);
            }
        }
    }

    // Any pass that gets this far restarts the period, not only a major one.
    lastInputEqualiserMajorUpdate = time;
    setPosition (2576);
}

void BinauralMonitor::runUsersPass (CycleState& state, juce::uint32 cycleStart)
{
    // Goes through the users while the caller holds the cycle lock and the state lock. One user's
    // failure does not stop the others; it is acted on after the loop.
    const bool diagnostics = timingDiagnostics.load();
    const auto mark = [&] (int position)
    {
        if (diagnostics)
            state.timings.emplace_back (position, (juce::int32) (now() - cycleStart));
    };

    bool failed = false;
    mark (2605);

    // The size is read anew on each round, and getUser may still return null, so both are checked
    // here.
    for (int i = 0; i < userList.size(); ++i)
    {
        // Once the thread is being stopped, the remaining users are passed over without work.
        if (! threadStarted)
            continue;

        auto* user = userList.getUser (i);
        if (user == nullptr)
            continue;

        setPosition (2613);

        // A new or removed link changes what the mix is built from, so the user is marked as
        // changed and updateUserFilters recalculates all its channels in this same pass.
        if (user->getLinkedMix() != user->getAppliedLinkedMix())
        {
            const bool linked = user->hasLinkedMix();
            setPosition (linked ? 2620 : 2640);
            mark (linked ? 2620 : 2640);
            user->setAppliedLinkedMix (user->getLinkedMix());
            setPosition (linked ? 2622 : 2642);
            user->setChanged (true);
            setPosition (linked ? 2633 : 2653);
            mark (linked ? 2633 : 2653);
        }

        setPosition (2660);
        mark (2663);

        if (! updateUserFilters (user, filterCatalogue.get(), diagnostics, state.timings, cycleStart))
        {
            VornaLog::write ("Error: Filter exchange failed!");
            failed = true;
        }

        mark (2672);
        setPosition (2674);
    }

    mark (2681);
    setPosition (2685);

    if (failed)
    {
        setPosition (2690);
        // Counts passes with at least one failure, not single filters. A good pass does not lower
        // the count in this function.
        const int count = ++failureCounter;
        VornaLog::write ("ERROR: Some Filterexchange failed " + juce::String (count));

        for (int i = 0; i < userList.size() && threadStarted && convolver != nullptr; ++i)
        {
            setPosition (2699);

            if (auto* user = userList.getUser (i))
            {
                // All users are marked, not just the failing one, so the next pass writes the
                // complete set of filters again.
                user->setEngineRefreshRequested (true);
                user->setChangedRecursive (true);
            }
        }

        mark (2721);

        // The eleventh counted failure leads to a reset of the processor, after which the count
        // starts from 0.
        if (count > 10)
        {
            VornaLog::write ("CRITICAL: Seems we need to reset the DSP.");

            if (convolver != nullptr)
                convolver->resetDSP();

            failureCounter = 0;
        }
    }

    setPosition (2725);
}

//==============================================================================
bool BinauralMonitor::updateUserFilters (RscUser* user, HrtfCatalogue* catalogue, bool diagnostics, TimingList& timings,
                                         juce::uint32 cycleStart)
{
    const auto mark = [&] (int position)
    {
        if (diagnostics)
            timings.emplace_back (position, (juce::int32) (now() - cycleStart));
    };

    setPosition (388);
    mark (385);

    // A missing host, catalogue, buffer set or configuration returns false, which runUsersPass
    // counts as a failed exchange. A null user returns true, as there is nothing to write.
    auto* host = convolver.get();
    if (host == nullptr || ! host->isReady())
    {
        VornaLog::write ("CRITICAL: CONVOLVER NOT READY");
        return false;
    }

    if (catalogue == nullptr || filterBuffers == nullptr)
    {
        VornaLog::write ("CRITICAL: HRTF NOT READY");
        return false;
    }

    if (user == nullptr)
        return true;

    auto* config = getDeviceConfig();
    if (config == nullptr)
        return false;

    bool result = true;

    setPosition (419);
    // Outputs are taken in pairs, so the right channel gives the mix number, counted from 1:
    // channels 1 and 2 are mix 1, channels 3 and 4 are mix 2.
    const int mix = user->getOutChannelRight() / 2;
    const auto time = now();
    auto lastMajor = (juce::uint32) user->getLastRefreshTime();

    if (isLater (lastMajor, time))
    {
        lastMajor = time;
        user->setLastRefreshTime ((int) time);
    }

    // The left channel adds 10 ms per number, which spreads the costly full updates over several
    // cycles. With a period of 5000 ms, left channel 1 is due after 5010 ms and left channel 21
    // after 5210 ms.
    const bool major = isLater (time, (juce::uint32) majorUpdatePeriod + (juce::uint32) (10 * user->getOutChannelLeft()) + lastMajor)
                       && includeEqualisers != 0;
    if (major)
    {
        setPosition (447);
        user->setLastRefreshTime ((int) time);
    }

    mark (454);
    setPosition (457);
    // The flag is read and then cleared before the work starts. A change that arrives during the
    // pass sets it again and is handled in the next one.
    const bool userChanged = user->isChanged();
    user->setEngineRefreshRequested (false);
    setPosition (463);
    user->setChanged (false);
    setPosition (465);
    mark (468);
    setPosition (471);
    // The false argument selects the output rule: engine rates above 60000 are halved on all
    // device types.
    const int rate = getEqualiserRate (getEngineSampleRate(), false, config->getDeviceType());

    const bool equaliserChanged = user->areUserFiltersPending();
    if ((equaliserChanged || major) && config->isEQenabled())
    {
        setPosition (493);
        const int stages = host->getNumberOfAvailableOutputIIRs();

        for (int stage = 0; stage < stages; ++stage)
        {
            setPosition (500);
            IIRParams band;
            const auto stored = user->getUserFilterBandCount() > stage ? user->getUserFilterBand (stage) : std::optional<IIRParams>();

            if (stored.has_value())
            {
                band = *stored;
            }
            else
            {
                band = neutralBand;
                // The band counts as calculated for this rate, so a missing band alone does not
                // cause the rate message below.
                band.appliedSampleRate = rate;
                user->setUserFilterBand (stage, "None", 0.0f, 0.0f, 0.0f, 1, 0.0f, 0.0f);
            }

            if ((equaliserChanged && band.pending) || band.appliedSampleRate != rate || major)
            {
                setPosition (520);
                if (band.appliedSampleRate != rate)
                    VornaLog::write ("DEBUG: Recalculating IIR Coeffs based on new SR " + juce::String (rate) + " old SR was "
                                     + juce::String (band.appliedSampleRate));

                coefficientRecord = makeCoefficientRecord (band, rate);

                if (config->isValidUser (mix))
                {
                    host->write_output_IIR (config->toLocalUser (mix - 1), stage, coefficientRecord.data());
                    // The band is marked as done only where it was written, so a mix that is not
                    // valid here keeps its pending state.
                    user->setUserFilterBandState (stage, false, rate);
                }
            }
        }

        mark (550);
        setPosition (554);
        user->clearUserFiltersPending();
    }

    mark (572);
    setPosition (575);
    mark (580);
    setPosition (583);

    auto& channels = user->getChannelSettingsList();
    bool anySolo = false;
    bool wroteFilters = false;

    {
        // Held during the whole walk over the channels and released at the end of this block,
        // before the possible second run below.
        const ReadLockTryGuard channelsGuard (channels.getListLock(), 20);
        if (! channelsGuard.isEntered())
        {
            VornaLog::write ("DEBUG: Timeout: " + juce::String (sourceFileName) + ":" + juce::String (862));
            return result;
        }

        auto& buffers = *filterBuffers;

        for (int position = 0; position < channels.size(); ++position)
        {
            setPosition (592);
            auto* channel = channels.getChannel (position);
            if (channel == nullptr)
                continue;

            setPosition (598);
            // Collected before unchanged channels are skipped, because a solo on any channel
            // affects all of them.
            anySolo = anySolo || channel->isSolo();

            const bool recompute = channel->isChanged() || userChanged || major;
            setPosition (620);
            mark (623);

            if (! recompute)
                continue;

            // Cleared before the filters are calculated, for the same reason as the user's flag
            // above.
            channel->setChanged (false);
            setPosition (630);
            mark (628);

            // Without an active solo all channels pass the first part; with one, only soloed
            // channels do. A channel must also be visible and not muted, and the user not
            // temporarily muted.
            const bool audible = (channel->isSolo() == user->isSoloActive() || channel->isSolo()) && channel->isVisible()
                                 && ! channel->isMuted() && ! user->isTempMuted();

            writeChannelFilters (*user, *channel, mix, audible, *catalogue, buffers, diagnostics, timings, cycleStart, result,
                                 wroteFilters);
        }
    }

    mark (839);
    setPosition (842);
    mark (847);
    setPosition (850);

    // The channels above were judged by the stored solo state. If it proves outdated, it is
    // corrected and the whole user is run again. The second run normally finds both equal and
    // ends. The call stands before "&& result" so that it runs even after a failure, while that
    // failure is still reported.
    if (anySolo != user->isSoloActive())
    {
        user->setSoloActive (anySolo);
        user->setChanged (true);
        return updateUserFilters (user, catalogue, diagnostics, timings, cycleStart) && result;
    }

    if (wroteFilters)
    {
        setPosition (870);
        mark (867);
        const auto started = juce::Time::getHighResolutionTicks();
        // One flush for the whole mix, after its last channel, instead of one per filter.
        host->flushFilterForMix (mix);

        if (diagnostics)
        {
            const auto us = elapsedMicroseconds (started);
            if (us > 10000)
                VornaLog::write ("INFO: zynq->flushFilterForMix() took " + juce::String (us) + "us for user " + juce::String (mix) + ".");
        }

        mark (888);
    }

    setPosition (891);
    return result;
}

void BinauralMonitor::writeChannelFilters (RscUser& user, RscUsersChannelSettings& channel, int mix, bool audible,
                                           HrtfCatalogue& catalogue, FilterBuffers& buffers, bool diagnostics,
                                           TimingList& timings, juce::uint32 cycleStart, bool& result, bool& wroteFilters)
{
    const auto mark = [&] (int position)
    {
        if (diagnostics)
            timings.emplace_back (position, (juce::int32) (now() - cycleStart));
    };

    auto* host = convolver.get();
    auto* config = getDeviceConfig();
    // The processor call takes a left and right filter as a pair, so the user's two outputs must
    // be neighbours.
    const bool adjacent = user.getOutChannelRight() == user.getOutChannelLeft() + 1;
    const int input = channel.getInputChannel();
    const int size = buffers.size();

    // The single way to the processor for audible and silent channels alike. It passes the same
    // gain and scale for both ears and turns the numbers counted from 1 into local ones.
    const auto handOver = [&] (float gain, float scale, const float* first, const float* second)
    {
        const auto started = juce::Time::getHighResolutionTicks();
        const bool ok = host->setFilters (config->toLocalUser (mix - 1), config->toLocalInput (input - 1), gain, scale, first, gain,
                                          scale, second);

        if (diagnostics)
        {
            const auto us = elapsedMicroseconds (started);
            if (us > 10000)
                VornaLog::write ("INFO: convolver->setFilters() took " + juce::String (us) + "us for user " + juce::String (mix)
                                 + " ch " + juce::String (input) + ".");
        }

        result = result && ok;
        channel.setFilterApplied (ok);
        // Set even when the exchange failed, because other channels of the mix may have been
        // written and need the flush.
        wroteFilters = true;

        if (! ok)
            VornaLog::write ("ERROR: Filter exchange failed for user " + juce::String (mix) + " ch " + juce::String (input));
    };

    // A silent channel is not simply skipped: its filter is replaced by zeros with a gain of 0, as
    // the processor would otherwise go on using the last one.
    if (! audible)
    {
        if (! adjacent || ! config->isValidUserAndInput (mix, input))
            return;

        setPosition (795);
        mark (804);
        std::fill (buffers.chosenFirst.begin(), buffers.chosenFirst.end(), 0.0f);
        std::fill (buffers.chosenSecond.begin(), buffers.chosenSecond.end(), 0.0f);
        mark (810);
        setPosition (812);
        handOver (0.0f, 0.0f, buffers.zeros.data(), buffers.zeros.data());
        setPosition (824);
        return;
    }

    setPosition (636);
    mark (640);
    setPosition (643);

    // A frozen tracker leaves the head looking straight ahead.
    const auto orientation = user.isTrackerFrozen() ? makeIdentityQuaternion() : user.getTrackerOrientation();
    // The direction is relative to the head, so the same source gives a new filter when the
    // listener turns.
    const auto direction = channel.computeRelativeDirection (orientation, user.getUseTracking(), user.getMode());
    const float hrtfMix = channel.getHrtfStereoMix();

    // The last argument asks for the channel's chosen filter; below a mix of 0.001 the default one
    // is fetched directly and no blending follows.
    if (auto* filter = catalogue.getFilterFor (user, channel, user.getMode(), hrtfMix >= 0.001f))
        filter->getFilterForDirection (direction.azimuth, direction.elevation, buffers.chosenFirst.data(), buffers.chosenSecond.data());

    setPosition (659);
    mark (663);

    // At either end one filter alone is enough, which saves a second lookup.
    if (hrtfMix > 0.001f && hrtfMix < 0.999f)
    {
        if (auto* fallback = catalogue.getFilterFor (user, channel, user.getMode(), false))
            fallback->getFilterForDirection (direction.azimuth, direction.elevation, buffers.defaultFirst.data(),
                                             buffers.defaultSecond.data());

        for (int i = 0; i < size; ++i)
        {
            // A weighted sum per sample: with a mix of 0.25, a chosen value of 0.8 and a default
            // of 0.4 give 0.2 + 0.3 = 0.5.
            buffers.chosenFirst[(size_t) i] = hrtfMix * buffers.chosenFirst[(size_t) i] + (1.0f - hrtfMix) * buffers.defaultFirst[(size_t) i];
            buffers.chosenSecond[(size_t) i] = hrtfMix * buffers.chosenSecond[(size_t) i] + (1.0f - hrtfMix) * buffers.defaultSecond[(size_t) i];
        }
    }

    mark (675);
    setPosition (679);

    // Applied after the blend, so the tone colours both parts alike.
    applyTone (channel.getTone(), getEngineSampleRate(), buffers.chosenFirst.data(), buffers.chosenSecond.data(), filterLength, size);

    if (! adjacent)
    {
        VornaLog::write ("Output channels for user not next to each other. That wont work. ");
        return;
    }

    setPosition (722);
    // A pair that is not valid here is left out without counting as a failure.
    if (! config->isValidUserAndInput (mix, input))
        return;

    setPosition (730);
    mark (733);
    // A negative scale turns the phase of the whole mix: a level of 0.8 becomes -0.8. The
    // channel's own gain carries its sign separately.
    const float scale = user.getOutputLevel() * (user.getPhaseInvert() ? -1.0f : 1.0f);
    handOver (channel.getSignedGain(), scale, buffers.chosenFirst.data(), buffers.chosenSecond.data());
    mark (753);
    setPosition (755);
}
