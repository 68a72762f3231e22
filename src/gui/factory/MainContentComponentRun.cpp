/*
 * Runs the production test over the connection's secondary devices, one unit after another.
 * runTests connects to a unit, copies its address into the target that sendToTarget uses, checks
 * the granted rights, runs the enabled checks for the chosen number of iterations and then
 * collects the unit's status and log. Replies are taken out by address under the reply lock and
 * polled for with pauses in between. errorCount gathers failures across the whole run, and a stop
 * request ends the loops early without a summary.
 */
#include "FactoryTestTexts.h"
#include "MainContentComponent.h"
#include "UnitReplyReaders.h"
#include "client/OscMsgSenderAdvanced.h"
#include "messaging/ControlMessages.h"
#include "messaging/HardwareMessages.h"
#include "messaging/OscAddresses.h"
#include "messaging/VornaTime.h"
#include "hardware/VornaGorvelHardwareControl.h"

namespace
{
    constexpr int danteChannels = 32;
    constexpr int firstDanteSink = 9;
    constexpr int lastDanteSink = 16;
    constexpr int statusRequestEvery = 5;

    juce::String asText (int number)
    {
        return juce::String (number);
    }
}

//==============================================================================
void MainContentComponent::sendToTarget (const oscpkt::Message& message)
{
    // Copied under the lock and used after it, so the lock is not held while the message is sent.
    juce::IPAddress address;
    {
        const juce::ScopedLock sl (targetLock);
        address = targetAddress;
    }

    if (connection != nullptr)
        connection->sendMessage (address, targetPort.load(), message);
}

void MainContentComponent::sendToTargetWithoutId (const oscpkt::Message& message)
{
    juce::IPAddress address;
    {
        const juce::ScopedLock sl (targetLock);
        address = targetAddress;
    }

    if (connection != nullptr)
        connection->sendAndDestroy (address, targetPort.load(), message, true, true, 0);
}

void MainContentComponent::takeTargetFromConnection()
{
    if (connection != nullptr)
    {
        const juce::ScopedLock sl (targetLock);
        targetAddress = connection->getTargetAddress();
        targetPort = connection->getTargetPort();
    }

    // These waits go back to fixed values for each unit, in milliseconds, whatever was set before;
    // runTests therefore calls this before the first wait that uses them.
    messagePause = 100;
    settleTime = 1000;
    presetWait = 3000;
    restartWait = 30000;
}

void MainContentComponent::refreshFromConnection()
{
    if (connection == nullptr)
        return;

    // Demo mode takes precedence over the device type and is stored as 1000; the EQ mode is off
    // only for type 2000.
    const int type = connection->isDemoMode() ? 1000 : connection->getDeviceType();
    writeSetting (targetIpSetting, connection->getTargetAddress().toString());
    writeSetting (deviceTypeSetting, type);
    writeSetting (eqModeSetting, type != 2000);
}

void MainContentComponent::appendSummary (bool passed, juce::uint32 startedAt, int errors)
{
    // Unsigned subtraction survives a wrap of the counter: from 4294967000 to 704 is 1000 ms,
    // printed as 1 second. Fractions are cut off, so 1999 ms also reads 1.
    const auto seconds = (juce::uint32) (VornaTime::getMillisecondCounter() - startedAt) / 1000;
    appendLog (juce::String (FactoryTestTexts::summaryCheck) + (passed ? FactoryTestTexts::summaryPassed : FactoryTestTexts::summaryFailed) + FactoryTestTexts::summaryTook
               + juce::String (seconds) + FactoryTestTexts::summarySeconds + FactoryTestTexts::summaryErrors + asText (errors));
}

// Returns whether the signal was found. A measurement that ended without finding it is left for
// the caller to count; one that did not finish is logged and counted here, unless a stop was
// requested.
bool MainContentComponent::measure (int input, int output, bool checkLevel, float expectedDb, float toleranceDb)
{
    const bool found = tester.measureChannel (input, output, checkLevel, expectedDb, toleranceDb, true);

    if (! found && ! tester.didLastMeasurementFinish() && ! shouldStop())
    {
        appendLog (FactoryTestTexts::noSoundCard + asText (input + 1) + FactoryTestTexts::didNotFinish);
        ++errorCount;
    }

    return found;
}

void MainContentComponent::routeWithPauses (int first, int last, bool withOverride)
{
    // Both ends are included: 9 to 16 sends eight messages, each connecting a sink to the source
    // of the same number, with messagePause after each.
    for (int s = first; s <= last && ! shouldStop(); ++s)
    {
        sendToTarget (makeConnectSinkToSourceMessage (s, s, withOverride));
        pause (messagePause.load());
    }
}

void MainContentComponent::sendRoutings (const std::initializer_list<std::pair<int, int>>& pairs, bool withOverride)
{
    for (const auto& [sink, source] : pairs)
        sendToTarget (makeConnectSinkToSourceMessage (sink, source, withOverride));
}

void MainContentComponent::routeSecondaryDevices()
{
    if (connection == nullptr)
        return;

    for (int s = firstDanteSink; s <= lastDanteSink && ! shouldStop(); ++s)
    {
        connection->sendToSecondaryDevices (makeConnectSinkToSourceMessage (s, s, true), false, 0);
        pause (messagePause.load());
    }
}

//==============================================================================
void MainContentComponent::resetRunState()
{
    errorCount = 0;
    stopRequested = false;
}

bool MainContentComponent::runTests()
{
    resetRunState();

    if (connection == nullptr)
        return false;

    // The run asks every unit for the mode it needs: the window's connection asks for it from
    // now on (lowering it again would drop the secondary devices the run tests).
    if (connection->getTechnicianMode() < neededUserMode)
        connection->setTechnicianMode (neededUserMode);

    for (int unit = 0; unit < connection->getNumSecondaryDevices() && ! shouldStop(); ++unit)
    {
        const int numUnits = connection->getNumSecondaryDevices();
        appendLog (FactoryTestTexts::testingUnit + asText (unit + 1) + FactoryTestTexts::of + asText (numUnits) + ".");

        connection->connectToDevice (juce::IPAddress (connection->getSecondaryDeviceAddress (unit)),
                                     connection->getSecondaryDevicePort (unit), 1, {});
        if (! pause (connectWaitMs))
            break;

        refreshFromConnection();
        const int type = getDeviceType();
        const bool smallModel = type == 400 || type == 2000;
        // The order follows the isCheckEnabled calls below: Dante, ADAT, MADI, DSP, presets. The
        // settings are overwritten for each unit, with MADI off for types 400 and 2000 and presets
        // off for every type.
        const bool toggles[] = { true, false, ! smallModel, true, false, false };
        for (int i = 0; i < 6; ++i)
            setCheckEnabled (i, toggles[i]);

        // Until this runs, sendToTarget still addresses the previous unit.
        takeTargetFromConnection();
        // A unit without the needed rights is skipped whole: no checks, no logs and no restart
        // wait. checkRights has already counted the error, unless the run was stopped.
        if (! checkRights())
            continue;

        routeSecondaryDevices();

        // Skips only the checks; the logs are still collected below.
        if (getSampleRateMode() >= 2 && getDeviceType() == 400)
        {
            appendLog (FactoryTestTexts::sulmSkips96k);
        }
        else
        {
            for (int n = 1; n - 1 < getIterations() && ! shouldStop(); ++n)
            {
                appendLog (FactoryTestTexts::testNumber + asText (n) + FactoryTestTexts::of + asText (getIterations()) + FactoryTestTexts::startedOn
                           + connection->getUserName());

                connection->connectToDevice (juce::IPAddress (getTargetIp()), enginePort, 1, {});
                sendToTarget (makeSelectDefaultPresetMessage());
                pause (presetWait.load());

                const auto clock = makeNetworkClockSourceMessage();
                sendToTarget (clock);
                connection->sendToSecondaryDevices (clock, false, 0);

                pause (settleTime.load());
                // Routed again in every iteration, after the preset and clock changes have had
                // time to settle, and with another wait before measuring.
                routeSecondaryDevices();
                pause (settleTime.load());

                // Read by checkDante: 0.15 below mode 2, 2.0 from mode 2 up. checkAdat passes its
                // own 2.0 instead.
                if (getSampleRateMode() < 2)
                {
                    appendLog (getDeviceType() == 2000 ? FactoryTestTexts::toleranceXjq : FactoryTestTexts::tolerance48k);
                    tolerance = 0.15f;
                }
                else
                {
                    appendLog (FactoryTestTexts::tolerance96k);
                    tolerance = 2.0f;
                }

                if (isCheckEnabled (0) && ! shouldStop())
                    checkDante();

                if (isCheckEnabled (1) && ! shouldStop())
                    checkAdat();

                // checkMadi hands back a number to add, whereas checkDante, checkAdat and
                // checkPresets raise errorCount themselves.
                if (isCheckEnabled (2) && ! shouldStop())
                    errorCount += checkMadi (false);

                if (isCheckEnabled (3) && ! shouldStop())
                    checkDsp();

                if (isCheckEnabled (4) && ! shouldStop())
                    checkPresets();
            }
        }

        if (shouldStop())
            break;

        collectLogs();
        pause (restartWait.load());
    }

    return errorCount.load() == 0 && ! shouldStop();
}

//==============================================================================
bool MainContentComponent::checkRights()
{
    {
        // Takes out answers still waiting from before, so that the loop judges one given to this
        // request.
        const juce::ScopedLock sl (getReplyLock());
        takeReplyFromTarget (FactoryTestTexts::switchedUserAddress);
        takeReplyFromTarget (FactoryTestTexts::askForPasswordAddress);
    }

    // -1 stands for no answer yet; a request for a password becomes 0.
    int granted = -1;
    for (int poll = 0; poll < maxRightsPolls && granted < 0 && ! shouldStop(); ++poll)
    {
        {
            const juce::ScopedLock sl (getReplyLock());

            if (const auto reply = takeReplyFromTarget (FactoryTestTexts::switchedUserAddress))
            {
                bool ok = false;
                std::int32_t mode = 0;
                auto args = reply->arg();
                args.popBool (ok);

                // A unit that tells no mode grants the one asked for.
                granted = connection->getTechnicianMode();
                // Overrides the default when the reply carries a mode. The default itself is
                // enough to pass, since runTests has already raised the technician mode to at
                // least neededUserMode.
                if (args.isInt32())
                {
                    args.popInt32 (mode);
                    granted = (int) mode;
                }
            }
            else if (takeReplyFromTarget (FactoryTestTexts::askForPasswordAddress) != nullptr)
            {
                granted = 0;
            }
            else if (poll % statusRequestEvery == 0)
            {
                connection->switchUser (1, true);
            }
        }

        // Pauses outside the lock, and not at all once an answer is in.
        if (granted < 0)
            pause (rightsPollMs);
    }

    if (granted >= neededUserMode)
        return true;

    if (shouldStop())
        return false;

    appendLog (granted < 0 ? juce::String (FactoryTestTexts::noRightsAnswer)
                           : FactoryTestTexts::rightsGranted + asText (granted) + FactoryTestTexts::rightsNeeded);
    ++errorCount;
    return false;
}

bool MainContentComponent::reportRefusal()
{
    std::unique_ptr<oscpkt::Message> reply;
    {
        const juce::ScopedLock sl (getReplyLock());
        // Removes the reply whatever its text: one that does not begin with the insufficientRights
        // text is dropped and gives false.
        reply = takeReplyFromTarget (FactoryTestTexts::errorAddress);
    }

    std::string text;
    if (reply == nullptr || ! reply->arg().popStr (text).isOk()
        || ! juce::String (text).startsWith (FactoryTestTexts::insufficientRights))
        return false;

    appendLog (FactoryTestTexts::unitRefused + juce::String (text));
    return true;
}

bool MainContentComponent::reportMissingAudio (int channel)
{
    reportRefusal();
    appendLog (FactoryTestTexts::expectedAudio + asText (channel + 1) + FactoryTestTexts::toChannel + asText (channel + 1) + FactoryTestTexts::foundNone);
    ++errorCount;
    // True tells the caller to go on with the next channel, false to leave the check at once, with
    // no summary. The question is put only when pausing on errors is switched on.
    return ! isPauseOnError() || askToGoOn();
}

void MainContentComponent::checkDante()
{
    const auto startedAt = VornaTime::getMillisecondCounter();
    bool passed = true;
    appendLog (FactoryTestTexts::dantePreCheck);

    if (! checkNoAudio (false))
        ++errorCount;

    routeWithPauses (firstDanteSink, lastDanteSink, true);
    pause (presetWait.load());

    for (int k = 0; k < danteChannels && ! shouldStop(); ++k)
    {
        if (measure (k, k, true, 0.0f, tolerance.load()))
            continue;

        // A first miss is not yet reported: the routing is sent once more, and only a second miss
        // goes to reportMissingAudio. A stop during the routing leaves the channel unreported.
        routeWithPauses (firstDanteSink, lastDanteSink, true);
        if (shouldStop() || measure (k, k, true, 0.0f, tolerance.load()))
            continue;

        passed = false;
        if (! reportMissingAudio (k))
            return;
    }

    if (! shouldStop())
        appendSummary (passed, startedAt, errorCount.load());
}

void MainContentComponent::checkAdat()
{
    const auto startedAt = VornaTime::getMillisecondCounter();
    bool passed = true;
    appendLog (FactoryTestTexts::adatCheck);

    if (! checkNoAudio (false))
        ++errorCount;

    // Crosses the two groups both ways: sink 1 takes source 9 and sink 9 takes source 1, and so on
    // up to 4 and 12.
    sendRoutings ({ { 1, 9 }, { 9, 1 }, { 2, 10 }, { 10, 2 }, { 3, 11 }, { 11, 3 }, { 4, 12 }, { 12, 4 } }, false);
    pause (settleTime.load());

    // The channel count shrinks with the mode: 32 in mode 1, 16 in mode 2, 8 in mode 4. The mode
    // must not be 0, as it is the divisor.
    for (int k = 0; k < danteChannels / getSampleRateMode() && ! shouldStop(); ++k)
    {
        if (measure (k, k, false, 0.0f, 2.0f))
            continue;

        passed = false;
        if (! reportMissingAudio (k))
            return;
    }

    if (! shouldStop())
        appendSummary (passed, startedAt, errorCount.load());
}

//==============================================================================
void MainContentComponent::sendKeepMePosted()
{
    auto message = makeAddressBoolMessage (OscAddresses::hardwareKeepMePosted.getText(), true);
    // Without a connection the 0 goes nowhere, since sendToTarget then sends nothing.
    message.pushInt32 (connection != nullptr ? connection->getReceivePort() : 0);
    sendToTarget (message);
}

// Polls for a reply at the address until accept returns true, the polls run out or a stop is
// requested. The caller must make sure that connection is set, as collectLogs does, because ask
// dereferences it. accept runs while the reply lock is held, so it should stay short.
bool MainContentComponent::pollForReply (const juce::String& address, const juce::String& request, bool keepPostedEachPoll,
                                         const std::function<bool (const oscpkt::Message&)>& accept)
{
    const auto ask = [this, &request]
    {
        connection->switchUser (1, true);
        sendKeepMePosted();
        sendToTarget (makeAddressMessage (request));
    };

    for (int poll = 0; poll < maxLogPolls && ! shouldStop(); ++poll)
    {
        if (keepPostedEachPoll)
            sendKeepMePosted();

        {
            const juce::ScopedLock sl (getReplyLock());

            if (const auto reply = takeReplyFromTarget (address))
            {
                // A rejected reply does not end the wait, but it takes the place of the repeated
                // request on this poll.
                if (accept (*reply))
                    return true;
            }
            else if (poll % statusRequestEvery == 0)
            {
                ask();
            }
        }

        pause (logPollMs);
    }

    return false;
}

void MainContentComponent::collectLogs()
{
    if (connection == nullptr)
        return;

    appendLog (FactoryTestTexts::gettingLogs);
    connection->switchUser (1, true);
    sendKeepMePosted();
    sendToTarget (makeAddressMessage (OscAddresses::hardwareStatusUpdate.getText()));

    // The unit's status XML, then its log file, each asked for again on the first poll and
    // on every fifth after it.
    const bool gotStatus = pollForReply (VornaGorvelHardwareControl::statusUpdateAddress,
                                         OscAddresses::hardwareStatusUpdate.getText(), false,
                                         [this] (const oscpkt::Message& reply)
    {
        juce::String status;
        if (! UnitReplyReaders::readStatusText (reply, status))
            return false;

        appendLog (status);
        return true;
    });

    // Leaves before a missing status could be counted as an error.
    if (shouldStop())
        return;

    if (! gotStatus)
    {
        appendLog (FactoryTestTexts::noStatus);
        ++errorCount;
    }

    connection->switchUser (1, true);
    sendKeepMePosted();
    sendToTarget (makeAddressMessage (OscAddresses::shortCoRequestLogFile.getText()));

    const bool gotLog = pollForReply (FactoryTestTexts::logFileAddress, OscAddresses::shortCoRequestLogFile.getText(), true,
                                      [this] (const oscpkt::Message& reply)
    {
        juce::String text, problem;
        const auto result = UnitReplyReaders::readLogFile (reply, UnitReplyReaders::maxLogFileBytes, text, problem);

        // Keeps polling, as another reply may still have the right shape.
        if (result == UnitReplyReaders::LogFileResult::malformed)
            return false;

        if (result == UnitReplyReaders::LogFileResult::read)
        {
            appendLog (text);
        }
        else
        {
            // A refused log ends the polling as well: it is counted here, and returning true keeps
            // it from being counted again as missing.
            appendLog (FactoryTestTexts::badLogFile + problem);
            ++errorCount;
        }

        return true;
    });

    if (! gotLog && ! shouldStop())
    {
        appendLog (FactoryTestTexts::noLogFile);
        ++errorCount;
    }
}
