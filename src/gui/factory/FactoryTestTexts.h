/*
 * Supplies constants without any logic. Many are pieces of a sentence, meant to be joined with
 * numbers or names, so their spaces and punctuation at either end are part of the text and must
 * survive an edit. Limits quoted in the wording are plain characters that do not follow the values
 * used in a run. Being constexpr, the constants have internal linkage, and several source files
 * can include them.
 */
#pragma once

// The texts of the production test harness: its window, its log lines and the addresses
// it uses beyond the address table. Log lines carry no level word.
namespace FactoryTestTexts
{
    // Window
    constexpr const char* handlerName = "TestComponent";
    constexpr const char* runTestButton = "Run Test";
    constexpr const char* selectTest = "Select Test";
    constexpr const char* gorvelChoice = "VORNA:gorvel";
    constexpr const char* sulmChoice = "VORNA:sulm";
    constexpr const char* xjqChoice = "XJQ-VORNA";
    constexpr const char* targetIp = "Target IP";
    constexpr const char* sampleRateMode = "SampleRate Mode";
    constexpr const char* eqMode = "EQ Mode";
    // Differs from the next constant only in the capital of "On", so the two are not
    // interchangeable where a text serves as a name.
    constexpr const char* pauseOnError = "Pause on Error";
    constexpr const char* pauseOnErrorButton = "Pause On Error";
    constexpr const char* iterations = "Iterations";
    constexpr const char* checkPrefix = "Check ";
    constexpr const char* checksSection = "Checks";
    constexpr const char* soundCardName = "Dante Virtual Soundcard";
    // The position gives each text its index, from 0 for the Dante check to 5 for the self tests.
    // The first entry is spelled differently from dantePreCheck below, so comparing the two fails.
    constexpr const char* checkToggleTexts[] = { "Dante Pre-Check", "ADAT Check", "MADI Check", "DSP Check 1",
                                                 "Preset save and load.", "SelfTests on Device." };

    constexpr const char* preparingToPlay = "Preparing to play audio...";
    // The spaces at both ends let this and the next piece follow one another, as in "
    // samplesPerBlockExpected = 512 sampleRate = 48000".
    constexpr const char* samplesPerBlockExpected = " samplesPerBlockExpected = ";
    constexpr const char* sampleRateIs = " sampleRate = ";

    // Result
    constexpr const char* runPassed = "Great!";
    constexpr const char* runFailed = "!!!! FAILED !!!!";
    constexpr const char* resultFilePrefix = "VORNAtest_";
    // Written without a dot, so code that builds a file name from it has to supply one.
    constexpr const char* resultFileExtension = "txt";

    // Failure question
    constexpr const char* questionTitle = "Test failed";
    constexpr const char* questionText = "Go on?";
    constexpr const char* yes = "Yes";
    constexpr const char* no = "No";

    // Summary line of a check: "Check passed.Took: 12 s.Total Errors so far: 0"
    constexpr const char* summaryCheck = "Check ";
    // Neither this nor the next text ends in a space, which is why the line above reads
    // "passed.Took:".
    constexpr const char* summaryPassed = "passed.";
    constexpr const char* summaryFailed = "FAILED.";
    constexpr const char* summaryTook = "Took: ";
    constexpr const char* summarySeconds = " s.";
    constexpr const char* summaryErrors = "Total Errors so far: ";

    // Run
    constexpr const char* testingUnit = "Testing Unit #";
    // Carries a space on both sides, so it fits between two numbers: "Testing Unit #1 of 3".
    constexpr const char* of = " of ";
    constexpr const char* sulmSkips96k = "VORNA:sulm does not support 96k. Skipping this.";
    constexpr const char* testNumber = "Test #";
    constexpr const char* startedOn = " started on ";
    // The tolerance is spelled out in these three texts, so a changed tolerance needs them edited
    // by hand.
    constexpr const char* toleranceXjq = "Tolerance set to 0.15dB for XJQ.";
    constexpr const char* tolerance48k = "Tolerance set to 0.15dB for 48k.";
    constexpr const char* tolerance96k = "Tolerance set to 2dB for 96k.";
    constexpr const char* dantePreCheck = "Dante PreCheck";
    constexpr const char* adatCheck = "ADAT Check";
    constexpr const char* expectedAudio = "ERROR!!! Expected Audio from channel ";
    // Fits between two channel numbers: "ERROR!!! Expected Audio from channel 3 to channel 5 but
    // found none!"
    constexpr const char* toChannel = " to channel ";
    constexpr const char* foundNone = " but found none!";
    constexpr const char* gettingLogs = "Getting LOGs";

    // Silence and MADI
    constexpr const char* unexpectedAudio = "ERROR!!! Did not expected Audio from channel ";
    constexpr const char* foundSome = " but found some! Routing change ignored! ";
    constexpr const char* willRetry = "Will retry";
    constexpr const char* madiCheck = "MADI Check";
    // Shares its wording with madiError except for the first word, so a search of the log for
    // "ERROR!!!" finds the error and passes over the warning.
    constexpr const char* madiWarning = "WARNING!!! Expected Audio from MADI channel ";
    constexpr const char* anotherTry = " but found none! I will give it another try.";
    constexpr const char* madiError = "ERROR!!! Expected Audio from MADI channel ";

    // Configuration
    constexpr const char* dspCheck = "DSP Check";
    constexpr const char* checkingConfiguration = "Checking configuration ";
    constexpr const char* inputsAnd = " inputs and ";
    constexpr const char* outputsAt = " outputs @ ";
    // Starts without a space so that the x attaches to the number before it, as in " outputs @ 2x
    // with EQs ON".
    constexpr const char* withEqs = "x with EQs ";
    constexpr const char* on = "ON";
    constexpr const char* off = "OFF";
    // Both 16 and 96k are fixed in the wording.
    constexpr const char* only16Users = "I can only check 16 users @96k right now!";
    constexpr const char* knackserOff = "Knackser Measurement deactivated.";
    constexpr const char* weHad = "We had ";
    constexpr const char* oscErrors = " OSC errors!";
    constexpr const char* preparingWithLevel = "Preparing with Level ";

    // Presets
    constexpr const char* presetsCheck = "Presets check 1";
    constexpr const char* testPreset = "TestPreset";
    constexpr const char* replyTook = "Reply took ";
    // Attaches directly to the number: "Reply took 120ms and 2 resends."
    constexpr const char* msAnd = "ms and ";
    constexpr const char* resends = " resends.";

    // Where a bound of ours ends a wait
    constexpr const char* noSoundCard = "ERROR!!! No audio from the sound card: the measurement of channel ";
    constexpr const char* didNotFinish = " did not finish.";
    // The 60 here and in the next text, like the 30 s in withinSeconds, has to be kept equal to
    // the real limit by hand.
    constexpr const char* noStatus = "ERROR!!! The unit sent no status after 60 requests.";
    constexpr const char* noLogFile = "ERROR!!! The unit sent no log file after 60 requests.";
    constexpr const char* badLogFile = "ERROR!!! The unit's log file could not be read: ";
    constexpr const char* noGainReply = "ERROR!!! The unit did not answer the gain query of ";
    constexpr const char* withinSeconds = " within 30 s.";
    constexpr const char* replyStoreFull = "WARNING: Production test: reply store full, further addresses are dropped.";

    // Where the unit refuses the rights the test needs
    constexpr const char* rightsGranted = "ERROR!!! The unit grants user mode ";
    // Begins with a semicolon because it continues rightsGranted after the mode number: "The unit
    // grants user mode 20; the test needs user mode 40".
    constexpr const char* rightsNeeded = "; the test needs user mode 40 (Admin) for its routings and restarts. Skipping this unit.";
    constexpr const char* noRightsAnswer = "ERROR!!! The unit did not answer the user switch; the test needs user mode 40 (Admin). Skipping this unit.";
    constexpr const char* unitRefused = "ERROR!!! The unit refused: ";
    constexpr const char* insufficientRights = "Insufficient rights for ";

    // Addresses outside the address table
    constexpr const char* logFileAddress = "/VORNAapp/control/LogFile";
    constexpr const char* switchedUserAddress = "/VORNAapp/control/SwitchedUser";
    constexpr const char* askForPasswordAddress = "/VORNAapp/askForPW";
    constexpr const char* errorAddress = "/VORNAapp/error";
    constexpr const char* remoteDevicesTestRun = "/Vg/co/remoteDevicesTestRun";
    constexpr const char* snapshotsTestRun = "/Vg/co/snapshotsTestRun";
    // The entries have no closing slash, so a plain prefix comparison with "/VORNAapp" accepts
    // "/VORNAapp/error" and would also accept a longer first part such as "/VORNAapp2".
    constexpr const char* replyPrefixes[] = { "/Vq", "/VORNAGUI", "/VORNAapp" };
}
