/*
 * Runs a whole engine in the test process and lets a Python script, started as a child process,
 * act as its client applications over UDP on the engine port. Each scenario builds a fixture,
 * starts its engine through RunningEngineClients and waits until it can be reached. It then blocks
 * in runClients until the script's JSON result is there. The checks pick the recorded messages out
 * of that result by path, and some also look at the engine's own model. The waits before the
 * script matter, because a datagram sent too early is lost and not repeated.
 */
#include "TestHelpers.h"
#include "engine/EngineTestSupport.h"
#include "messaging/UntrustedXml.h"
#include "server/CredentialsStore.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <map>

namespace
{
    // A running engine whose client list is reached on the engine port.
    struct RunningEngineClients
    {
        // Keeps only a reference, and the destructor calls into the engine again, so the fixture
        // has to outlive this object. The tests declare it after the fixture, which makes it go
        // first.
        explicit RunningEngineClients (EngineFixture& f) : fixture (f)
        {
            // Set before start() so that the engine already counts its show as loaded when it
            // begins to run.
            fixture.engine->setShowLoaded (true);
            fixture.engine->start();
        }

        ~RunningEngineClients() { fixture.engine->stop(); }

        RscOSCDeviceListAdvanced& list() { return *fixture.engine->getDeviceList(); }

        // Waits until the meter cycle has built the announcements.
        bool waitForAnnouncements()
        {
            return waitUntil ([&] { return list().getNumCachedAnnouncements() > 0; });
        }

        // Waits until the engine's receive socket is bound, so that a client's first datagram
        // is not lost.
        bool waitForPort() const
        {
            return waitUntil ([] { return isUdpPortBound (getEnginePort()); });
        }

        EngineFixture& fixture;
    };

    // Runs one scenario of the client script and gives its JSON result.
    juce::var runClients (juce::StringArray arguments)
    {
        // Both inserts go to the front, so the interpreter ends up first: { "fader", port, ... }
        // becomes python3, the script, "fader", port, ...
        arguments.insert (0, VORNA_TEST_SCRIPTS "/engine_clients.py");
        arguments.insert (0, "/usr/bin/python3");

        TestChildProcess script;
        // A script that cannot start gives a void var. Looking up a property of it gives void
        // again, so messagesWithPath finds nothing and the tests fail on their counts.
        if (! script.start (arguments))
            return {};

        bool ended = false;
        const auto output = readChildOutputWithin (script, "engine_clients.py", 30 * generousWaitMs, ended);
        // The result is the script's last line.
        const auto lines = juce::StringArray::fromLines (output.trim());
        // The trim above is needed here: a closing newline would leave an empty last line, and the
        // JSON before it would be missed.
        return juce::JSON::parse (lines[lines.size() - 1]);
    }

    // Keeps the order in which the script lists the messages. A result that is missing or is no
    // array gives an empty array, so callers check the size before they index into it.
    juce::Array<juce::var> messagesWithPath (const juce::var& messages, const juce::String& path)
    {
        juce::Array<juce::var> found;
        if (auto* list = messages.getArray())
            for (auto& m : *list)
                if (m["path"].toString() == path)
                    found.add (m);
        return found;
    }

    // Removes every password the engine's credentials hold, at the end of a scope.
    struct ScopedCredentials
    {
        explicit ScopedCredentials (CredentialsStore& s) : store (s) {}
        // Passwords must not outlast their scenario. Declared after the running engine, this
        // object is destroyed before the engine is stopped, while the store it refers to still
        // exists.
        ~ScopedCredentials() { store.removeAll(); }
        CredentialsStore& store;
    };
}

class EngineClientsWireTests : public juce::UnitTest
{
public:
    EngineClientsWireTests() : juce::UnitTest ("EngineClientsWire", "server") {}

    void runTest() override
    {
        // All the scenarios address this one port, so the braces around each of them matter: they
        // end one engine before the next one starts.
        const auto enginePort = juce::String (getEnginePort());

        beginTest ("a python3-liblo application's ConnectRequest is answered twice with every mix announced");
        {
            EngineFixture fixture (2, 4);
            RunningEngineClients running (fixture);
            expect (running.waitForAnnouncements());
            const int cached = running.list().getNumCachedAnnouncements();
            expectEquals (cached, 2, "two mixes at the one own address of the namespace");

            const int port = findFreeUdpPort (10650, 10700);
            // The last argument is the least number of announcements to expect: with 2 cached it
            // is 4.
            const auto result = runClients ({ "connect", enginePort, juce::String (port), juce::String (2 * cached) });
            const auto announcements = messagesWithPath (result["client"], "/VORNAapp/control/UserInfo");
            // Twice for a new application; the first cycle after it may announce the mixes once more.
            expect (announcements.size() >= 2 * cached && announcements.size() % cached == 0,
                    juce::String (announcements.size()));

            // Their number depends on timing: each property is one check over all of them,
            // so that every run counts the same checks.
            int malformed = 0, otherVersion = 0, otherIdentifier = 0, otherAddress = 0;
            for (auto& a : announcements)
            {
                // getArray gives null when args is missing or is no array. Skipping such a message
                // keeps the indexes 5, 8 and 18 below inside the 19 entries; the last of them is
                // the identifier that follows the 18 arguments.
                auto* args = a["args"].getArray();
                if (args == nullptr || args->size() != 19)
                {
                    ++malformed;
                    continue;
                }

                otherVersion += (*args)[8].toString() == "5.6.12" ? 0 : 1;
                otherIdentifier += (*args)[18].toString().length() == 4 ? 0 : 1;
                otherAddress += (*args)[5].toString() == "127.0.0.1" ? 0 : 1;
            }

            // Checked together with the three counts below, which leave malformed announcements
            // out and would be zero if all of them were malformed.
            expectEquals (malformed, 0, "announcements without 18 arguments and the engine's identifier");
            expectEquals (otherVersion, 0, "announcements without version 5.6.12");
            expectEquals (otherIdentifier, 0, "announcements without a 4-character identifier");
            expectEquals (otherAddress, 0, "announcements without the address 127.0.0.1");
        }

        beginTest ("the fader road: A's gain reaches the engine's mix and filters, and B as a relayed copy only");
        {
            EngineFixture fixture (2, 4);
            RunningEngineClients running (fixture);
            expect (running.waitForAnnouncements());
            // Drops what the convolver recorded while the engine was starting, so that a filter
            // call found below was made after this point.
            fixture.convolver->clear();

            const int port = findFreeUdpPort (10700, 10750);
            const auto result = runClients ({ "fader", enginePort, juce::String (port) });

            // The engine's command handler applies the gain on a thread of its own beside the
            // client list that relays it.
            waitUntil ([&] { return std::abs (fixture.channel (1, 3)->getChannelGainDb() + 12.0f) < 0.01f; });
            // The wait's own result is not used: after a timeout this check fails and shows the
            // gain that was reached.
            expectWithinAbsoluteError (fixture.channel (1, 3)->getChannelGainDb(), -12.0f, 0.01f);
            expect (waitUntil ([&]
            {
                // Wakes the engine on every poll, so the filter cycle does not have to come round
                // by itself. The convolver counts from zero: user 0 and input 2 are the fixture's
                // channel (1, 3).
                signalEngineWakeUp();
                for (auto& call : fixture.convolver->getFilterCalls())
                    if (call.user == 0 && call.input == 2)
                        return true;
                return false;
            }), "the filter cycle applied the channel");

            const auto relayed = messagesWithPath (result["b"], "/Vg/ui/1/ch/3/gaindB/Relayed");
            expectEquals (relayed.size(), 1);
            // Without an entry there would be no args array to index, so the value is read only
            // when the count was right.
            if (relayed.size() == 1)
                expectWithinAbsoluteError ((float) (double) relayed[0]["args"][0], -12.0f, 0.001f);

            expectEquals (messagesWithPath (result["a"], "/Vg/ui/1/ch/3/gaindB/Relayed").size(), 0, "no echo to the sender");
            expectEquals (messagesWithPath (result["a"], "/VORNAapp/control/SwitchedUser").size(), 1);
        }

        beginTest ("a change reaches the other client's UserInfo for a channel not yet placed, one sharing a place and one reset");
        {
            EngineFixture fixture (2, 16);
            RunningEngineClients running (fixture);
            expect (running.waitForAnnouncements());

            // Places as a new channel, a repeated Index and a reset of one channel leave them.
            fixture.channel (1, 3)->setIndex (-1);
            fixture.channel (1, 9)->setIndex (3);
            fixture.channel (1, 16)->resetToDefaults ({});
            expectEquals (fixture.channel (1, 16)->getIndex(), 16, "a reset channel stands at its input number");

            struct Change { int channel; float gainDb; };
            // One change for each kind of place set up above, each with a different gain, so that
            // a value that lands on the wrong channel cannot pass for the right one.
            const Change changes[] { { 3, -11.0f }, { 9, -13.0f }, { 16, -17.0f } };
            juce::StringArray arguments { "segments", enginePort, juce::String (findFreeUdpPort (10750, 10800)) };
            // Each change travels as channel and gain joined by a colon, so the script sends just
            // the values the checks below compare with.
            for (auto& c : changes)
                arguments.add (juce::String (c.channel) + ":" + juce::String (c.gainDb));
            const auto result = runClients (arguments);

            // The last value of each channel in the UserInfo segments asked for after the changes.
            std::map<int, float> seen;
            int segments = 0;
            if (auto* texts = result["userinfo"].getArray())
            {
                for (auto& text : *texts)
                {
                    juce::String error;
                    auto document = parseUntrustedXml (text.toString(), error);
                    // A text that does not parse is passed over here but still shows up: its
                    // channels are missing from the two segments and sixteen channels expected
                    // below.
                    if (document == nullptr)
                        continue;
                    for (auto* users : document->getChildWithTagNameIterator ("UserList"))
                        for (auto* user : users->getChildWithTagNameIterator ("User"))
                            if (auto* list = user->getChildByName ("ChannelSettingsList"))
                            {
                                // Counts channel lists and not texts, so a UserInfo without
                                // channels does not add to it. Sixteen channels in lists of eight
                                // give 2.
                                ++segments;
                                // Keyed by input number and not by Index, since the set-up has
                                // moved the Index values. A missing gain reads as 0, which is none
                                // of the changed values.
                                for (auto* channel : list->getChildIterator())
                                    seen[channel->getIntAttribute ("InputChannel")] = (float) channel->getDoubleAttribute ("ChannelGaindB", 0.0);
                            }
                }
            }

            expectEquals (segments, 2, "two segments of eight channels");
            // Has to come before the loop below, where seen[...] would add an entry for a channel
            // that never arrived.
            expectEquals ((int) seen.size(), 16, "every channel in one of them");
            for (auto& c : changes)
            {
                expect (seen.count (c.channel) == 1, "channel " + juce::String (c.channel) + " sent");
                expectWithinAbsoluteError (seen[c.channel], c.gainDb, 0.01f, "channel " + juce::String (c.channel));
            }
        }

        beginTest ("a protected mode from 127.0.0.2: the prompt without the password, SwitchedUser and the state with it");
        {
            EngineFixture fixture (2, 4);
            RunningEngineClients running (fixture);
            ScopedCredentials credentials (running.list().getCredentials());
            running.list().setEnforcesPasswords (true);
            // The password and its enforcement are in place before the script starts, so the
            // client's first request already meets them.
            running.list().getCredentials().setPassword ("SHOW", "stage");
            expect (running.waitForPort(), "the engine listens on its port");

            const int port = findFreeUdpPort (10750, 10800);
            const auto result = runClients ({ "password", enginePort, juce::String (port), "127.0.0.2", "stage" });

            const auto prompts = messagesWithPath (result["before_password"], "/VORNAapp/askForPW");
            expectEquals (prompts.size(), 1);
            if (prompts.size() == 1)
                expectEquals ((juce::int64) prompts[0]["args"][0], CredentialsStore::computeShowPasswordHash ("stage"));

            const auto errors = messagesWithPath (result["before_password"], "/VORNAapp/error");
            expect (errors.size() == 1 && errors[0]["args"][0].toString() == "Password necessary to access SHOW and ADMIN mode.");
            // Only a lower bound, since a slow machine can make the answer later but not earlier.
            expect ((double) result["prompt_ms"] >= 1000.0, "a refusal is answered after a delay");
            expectEquals (messagesWithPath (result["before_password"], "/VORNAapp/control/SwitchedUser").size(), 0);

            const auto switched = messagesWithPath (result["after_password"], "/VORNAapp/control/SwitchedUser");
            expectEquals (switched.size(), 2, "both switches of a correct entry pass");
            // The content is read from the first of the two answers only; without one, the count
            // above has already failed.
            if (! switched.isEmpty())
            {
                expect ((bool) switched[0]["args"][0]);
                expectEquals ((int) switched[0]["args"][1], 40);
            }

            expect (! messagesWithPath (result["after_password"], "/VORNAapp/user/UserInfo").isEmpty(), "then the user's state");
            expectEquals (messagesWithPath (result["after_password"], "/VORNAapp/askForPW").size(), 0);
        }
    }
};

// The base class constructor enters the object in JUCE's list of tests, so this static, which
// nothing else refers to, is what lets a runner find them.
static EngineClientsWireTests engineClientsWireTests;
