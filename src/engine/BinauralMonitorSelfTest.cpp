// The engine's built-in self-test "BinauralMonitor": drives the running engine through its
// own control messages and operations (built-in shows against resets, channel EQ templates
// after loads, the channel order against snapshot recalls, the recall time) and restores
// the show it found.

#include "BinauralMonitor.h"

#include "PresetFiles.h"
#include "messaging/ControlMessages.h"
#include "messaging/OscAddress.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/InstrumentEqTemplates.h"
#include "model/RandomChannelSettings.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <cmath>
#include <optional>

namespace
{
    // The test's own messages carry the loopback address as their sender, since handleOSC()
    // expects a source for each message.
    const juce::String selfTestSource ("127.0.0.1");
    const juce::String savedShowName ("PreTest");
    const juce::String testShowName ("test1.VORNAshow");
    constexpr int selfTestInputs = 128;
    constexpr int selfTestMixes = 16;
    // Well above the levels 50 and 100 that the autosave builds with.
    constexpr int selfTestDetailLevel = 1000;
    constexpr int stressLoads = 20;
    constexpr int timedRecalls = 100;
    // Compared with the average over the timed recalls, so 100 of them must take less than 15
    // seconds in total.
    constexpr double recallLimitMs = 150.0;
    constexpr int inputTemplateCount = 34;
    // With a 100 ms pause after each failed attempt, the test sleeps for at most 600 x 100 ms, one
    // minute, before it gives up on the hold.
    constexpr int usersHoldAttempts = 600;
    constexpr int usersHoldRetryMs = 100;
}

void BinauralMonitor::handleOwnControlMessage (const oscpkt::Message& message)
{
    // The message takes the same way through handleOSC() as one from a client, so the test
    // exercises the real command handling and not a shortcut past it.
    const OscAddress address (juce::String (message.addressPattern()));
    handleOSC (selfTestSource, message, address, false);
}

void BinauralMonitor::waitForLoadSaveJobs()
{
    // Returns as soon as at most one job is queued or running; it does not wait for an empty pool.
    while (loadSavePool.getNumJobs() > 1)
        juce::Thread::sleep (1);
}

void BinauralMonitor::randomiseMixForSelfTest()
{
    // A default-constructed generator is seeded differently each time, so every call and every run
    // works with other values.
    juce::Random random;

    for (int u = 0; u < userList.size(); ++u)
    {
        auto* user = userList.getUser (u);
        if (user == nullptr)
            continue;

        const auto level = random.nextFloat();
        if (! approximatelyEqual (level, user->getOutputLevel()))
        {
            user->setOutputLevel (level);
            user->setChanged (true);
        }

        // The mode goes in through the same XML reader that loads a user. nextInt (3) gives 0 to
        // 2, so the mode is 1, 2 or 3, and tracking is switched off.
        juce::XmlElement mode ("User");
        mode.setAttribute ("Mode", 1 + random.nextInt (3));
        mode.setAttribute ("UseTracking", 0);
        user->loadFromXml (&mode, {}, &userList);

        auto& channels = user->getChannelSettingsList();
        randomiseChannelSettings (channels, random);

        // The filter bands are set on the user list by input and not per user, so one pass is
        // enough for all mixes. It runs at the second user, whose channel list gives the number of
        // inputs; with fewer than two users no EQ changes.
        if (u == 1)
        {
            for (int input = 1; input <= channels.size(); ++input)
            {
                // Templates are numbered from 1, so the draw covers 1 to 34. The two factors range
                // from -15 to just below 15 and from -25 to just below 25.
                const auto bands = getInstrumentEqTemplate (1 + random.nextInt (inputTemplateCount),
                                                            random.nextFloat() * 30.0f - 15.0f,
                                                            random.nextFloat() * 50.0f - 25.0f);
                for (int b = 0; b < bands.size(); ++b)
                {
                    // Inputs count from 1 but bands from 0, here and in every other call that sets
                    // or reads a band.
                    const auto& band = bands.getReference (b);
                    userList.setChannelFilterBand (input, b, band.type, band.c1, band.c2, band.c3, band.templateId,
                                                   band.root, band.intensity);
                }
            }
        }
    }
}

void BinauralMonitor::runTest()
{
    beginTest ("BinauralMonitor");

    const auto loadDefault = [this] (const juce::String& name) { return loadPreset (name, {}, nullptr, true, false, true); };

    // Each document is a copy of the state at that moment, so a loaded show can still be compared
    // after a reset has changed the live one.
    const auto buildDocument = [this]
    {
        auto document = std::make_unique<juce::XmlElement> ("Test1");
        buildShowDocument (selfTestDetailLevel, *document);
        return document;
    };

    const auto templateOf = [this] (int input, int band)
    {
        // A band without parameters gives -1, which matches no template number, so it fails the
        // checks instead of passing unnoticed.
        const auto params = userList.getChannelFilterBand (input, band);
        return params.has_value() ? params->templateId : -1;
    };

    const auto expectFirstInputTemplate = [&] (int templateId, int firstBand)
    {
        for (int band = firstBand; band < RscUserList::bandsPerChannel; ++band)
            expectEquals (templateOf (1, band), templateId, "band " + juce::String (band) + " of input 1");
    };

    const auto expectEveryTemplateIsFirst = [&]
    {
        // The wrong bands are counted and reported once; a separate expectation for each band of
        // 128 inputs would flood the log.
        int wrong = 0;
        for (int input = 1; input <= userList.getNumInputs(); ++input)
            for (int band = 0; band < RscUserList::bandsPerChannel; ++band)
                if (templateOf (input, band) != 1)
                    ++wrong;

        expectEquals (wrong, 0, "bands without template 1");
    };

    // Kept so that the end of the test can put the mode back as it was.
    const bool wasOfflineEditor = isOfflineEditor();
    setOfflineEditor (true);

    // Stores the show that was found before anything below changes it. The last steps of the test
    // select it again by the same name.
    handleOwnControlMessage (makePresetSaveMessage (savedShowName, true));
    waitForLoadSaveJobs();

    // The users are read-held from here to the restore, as the filter cycle reads them: no
    // other thread replaces or removes them in the middle of the test (this thread's own
    // changes still may, a writer that is the only reader). Tried every 100 ms.
    std::optional<RscUserList::UsersHold> usersHeld;
    for (int attempt = 0; attempt < usersHoldAttempts; ++attempt)
    {
        usersHeld.emplace (&userList, 0);
        if (usersHeld->isEntered())
            break;

        // A hold that was not entered is dropped at once, so after the loop the optional has a
        // value only if the lock was really taken.
        usersHeld.reset();
        juce::Thread::sleep (usersHoldRetryMs);
    }
    expect (usersHeld.has_value(), "the users' lock was had for the test");

    if (deviceList != nullptr)
        deviceList->setUserList (&userList);
    userList.setChannelAndMixCount (selfTestInputs, selfTestMixes);

    // The built-in shows are not what a reset gives.
    loadDefault (PresetFiles::defaultOffShowName);
    const auto loadedOff = buildDocument();
    // The reset works on the same live state as the load before it, which is why the loaded
    // document had to be built first.
    userList.resetAll ({ PresetFiles::defaultOffShowName });
    const auto resetOff = buildDocument();
    // The text describes the failure: the check passes when the two documents differ. The second
    // argument makes the comparison ignore the order of attributes.
    expect (! loadedOff->isEquivalentTo (resetOff.get(), true), "defaultOFF loaded equals its reset");

    loadDefault (PresetFiles::defaultShowName);
    const auto loadedDefault = buildDocument();
    userList.resetAll ({ PresetFiles::defaultShowName });
    const auto resetDefault = buildDocument();
    expect (! loadedDefault->isEquivalentTo (resetDefault.get(), true), "default loaded equals its reset");
    expect (! loadedDefault->isEquivalentTo (resetOff.get(), true), "default loaded equals the defaultOFF reset");

    // Channel EQ templates after loads and resets.
    expect (loadDefault (PresetFiles::defaultOffShowName));
    // The defaultOFF show must leave the channel practically silent. The gain is looked at only if
    // mix 1 and its channel 1 exist.
    if (auto* user = userList.getUserForMix (1))
        if (auto* channel = user->getChannelSettingsList().getChannelByNumber (1))
            expect (channel->getChannelGainDb() < -59.0f, "gain of channel 1 of mix 1");
    expectEquals (userList.getChannelFilterBandCount (1), RscUserList::bandsPerChannel);
    expectFirstInputTemplate (1, 0);

    // Gives input 1 a template other than the default, so that the next load has something to
    // undo. The number 3 is written directly into each band and must then be read back from all of
    // them.
    const auto third = getInstrumentEqTemplate (3, 0.0f, 1.0f);
    for (int b = 0; b < third.size(); ++b)
    {
        const auto& band = third.getReference (b);
        userList.setChannelFilterBand (1, b, band.type, band.c1, band.c2, band.c3, 3, band.root, band.intensity);
    }
    expectFirstInputTemplate (3, 0);

    expect (loadDefault (PresetFiles::defaultOffShowName));
    emptyChannelEqs();
    expectEveryTemplateIsFirst();
    expectFirstInputTemplate (1, 0);

    // Unlike the round above, emptyChannelEqs() is not called here: the load alone has to bring
    // every randomised band back to template 1.
    randomiseMixForSelfTest();
    expect (loadDefault (PresetFiles::defaultOffShowName));
    expectEveryTemplateIsFirst();
    expectFirstInputTemplate (1, 1);

    // Loads in a row with randomised mixes between them.
    juce::Thread::sleep (200);
    // Checks band 0 of input 1 after every load, so a failure points to the round that caused it.
    for (int i = 0; i < stressLoads; ++i)
    {
        randomiseMixForSelfTest();
        expect (loadDefault (PresetFiles::defaultOffShowName));
        expectEquals (templateOf (1, 0), 1);
    }

    juce::Thread::sleep (200);
    // The same rounds again, but with the template checked only once after the wait, so no check
    // comes between one load and the next randomising.
    for (int i = 0; i < stressLoads; ++i)
    {
        randomiseMixForSelfTest();
        expect (loadDefault (PresetFiles::defaultOffShowName));
    }
    waitForLoadSaveJobs();
    expectEquals (templateOf (1, 0), 1);

    // Show files through the engine's own commands.
    for (int i = 0; i < 2; ++i)
    {
        // The mix is changed before and after each command, so selecting and saving meet a state
        // that keeps moving. The second round selects the show that the first one saved.
        randomiseMixForSelfTest();
        handleOwnControlMessage (makePresetSelectMessage (testShowName));
        randomiseMixForSelfTest();
        handleOwnControlMessage (makePresetSaveMessage (testShowName, true));
        randomiseMixForSelfTest();
    }
    waitForLoadSaveJobs();
    juce::Thread::sleep (100);

    // The display order of channels is not part of a snapshot.
    if (auto* user = userList.getUser (0))
    {
        auto& channels = user->getChannelSettingsList();
        const auto indexOfFirst = [&channels] { return channels.indexOfChannel (1); };
        const auto moveFirstTo = [&channels, &indexOfFirst, this] (int position)
        {
            // The call sets index and group together, so the present group is passed back in to
            // change the position alone; 0 stands in if the channel is missing.
            channels.setChannelIndexAndGroup (1, position, channels.getChannelByNumber (1) != nullptr
                                                               ? channels.getChannelByNumber (1)->getGroup()
                                                               : 0);
            expectEquals (indexOfFirst(), position, "channel 1 moved");
        };
        const auto recallExpecting = [&] (std::initializer_list<int> snapshots, int position)
        {
            // The expected position is the one set last by hand, whichever snapshot is recalled.
            for (auto snapshot : snapshots)
            {
                userList.recallSnapshot (snapshot, false);
                expectEquals (indexOfFirst(), position, "after recalling snapshot " + juce::String (snapshot));
            }
        };

        // Test0 is taken with channel 1 at index 0 and Test1 with it at index 4. Recalling 0 and
        // then 1 must leave it at 4 both times; a recall that restored the order would put it back
        // to 0 on the first.
        userList.takeSnapshot ("Test0", -1, false);
        expectEquals (indexOfFirst(), 0);
        moveFirstTo (4);
        userList.takeSnapshot ("Test1", -1, false);
        recallExpecting ({ 0, 1 }, 4);

        moveFirstTo (0);
        userList.takeSnapshot ("Test2", -1, false);
        recallExpecting ({ 0, 1, 2, 0, 1, 2 }, 0);

        // With three inputs protected from recalls, the order must still stay as set, for moves in
        // both directions and beyond the protected channels.
        userList.addRecallSafeSettings ({ "InputChannel:3", "InputChannel:4", "InputChannel:5" });
        recallExpecting ({ 0, 1 }, 0);
        moveFirstTo (4);
        moveFirstTo (3);
        recallExpecting ({ 0, 1 }, 3);
        for (auto position : { 4, 2, 10 })
        {
            moveFirstTo (position);
            recallExpecting ({ 0, 1 }, position);
        }

        // The recall-safe inputs above still apply while the time is taken. i % 3 runs through 0,
        // 1, 2, so each recall switches to another snapshot than the one before.
        const auto start = VornaTime::getMillisecondCounter();
        for (int i = 0; i < timedRecalls; ++i)
            userList.recallSnapshot (i % 3, false);
        const auto total = VornaTime::getMillisecondCounter() - start;
        const auto average = (double) total / timedRecalls;
        VornaLog::write ("CRITICAL: Took " + juce::String (total) + "ms. Avrage of " + juce::String (average, 2) + "ms.");
        expect (average < recallLimitMs, "snapshot recall takes " + juce::String (average, 2) + " ms on average");

        const auto checkSecondSnapshot = [&]
        {
            const auto snapshot = userList.getSnapshot (1);
            expect (snapshot != nullptr && snapshot->getFirstChildElement() != nullptr, "second snapshot");
            // A failed expectation is only recorded and does not end the function, so a null
            // snapshot must be left here before it is used.
            if (snapshot == nullptr)
                return;

            const juce::XmlElement* firstUser = nullptr;
            if (auto* users = snapshot->getChildByName ("UserList"))
                firstUser = users->getChildByName ("User");
            const auto* list = firstUser != nullptr ? firstUser->getChildByName ("ChannelSettingsList") : nullptr;
            // -1 marks a missing user or channel list. It can never equal the size of the live
            // list, so the check below fails for it.
            const auto stored = list != nullptr ? list->getNumChildElements() : -1;
            expectEquals (stored, channels.size(), "channels in the second snapshot's first mix");
        };

        checkSecondSnapshot();
        // Updating the snapshot in place must keep one stored element per channel, so the same
        // check runs before and after.
        userList.updateSnapshot (userList.getSnapshotIdAt (1), false);
        checkSecondSnapshot();
    }

    // The order matters: the saved show is selected and waited for while the users are still held,
    // and only then do the mode and the hold go back.
    handleOwnControlMessage (makePresetSelectMessage (savedShowName));
    waitForLoadSaveJobs();
    setOfflineEditor (wasOfflineEditor);
    usersHeld.reset();
}
