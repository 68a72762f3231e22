// The classes of a window's senders, first match wins: a table over one connection.

#include "GuiTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "server/RscOSCDeviceListAdvanced.h"
#include "gui/app/SenderClass.h"
#include "messaging/AppSettings.h"

// Runs sender texts through SenderClassifier and compares the resulting class. The first test
// gives each source of a class its own address and then makes sources overlap to check their
// order; the second uses a real engine's client list in place of a fixed predicate.
class SenderClassTests : public juce::UnitTest
{
public:
    SenderClassTests() : juce::UnitTest ("Sender classes", "gui") {}

    void runTest() override
    {
        beginTest ("processor, secondary, own, local, REMOTE, console, client, known, LINK, other");
        {
            ScopedConnectionSettings restore;
            ScopedOwnMachineAddresses own (juce::Array<juce::IPAddress> { juce::IPAddress ("10.0.0.7") });
            RecordingConnection connection;
            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            connection.addSecondaryDevice ("Cascade", "id", juce::IPAddress ("127.0.0.6"), 9110, 3000);
            connection.updateKnownUser (makeAnnouncement ("Mix 1", "Other unit", "VG3000-0009", "127.0.0.8", 1));
            getAppSettings()->setValue ("digiIP", "127.0.0.4");
            getAppSettings()->setValue ("digiIPbackup", "127.0.0.5");

            // The predicate plays the engine's client list and knows only 127.0.0.9. The
            // classifier keeps working on the connection it was given, so later changes to the
            // connection show in its answers without building a new one.
            SenderClassifier classifier (&connection, [] (const juce::IPAddress& a) { return a == juce::IPAddress ("127.0.0.9"); });

            struct Case { const char* sender; SenderClass expected; };
            // The last rows hold the rules for odd input: REMOTE is matched with its case, so
            // "remote" is other, and an incomplete address, an empty text or an error text also
            // ends as other.
            const Case cases[] = {
                { "127.0.0.2", SenderClass::processor }, { "127.0.0.6", SenderClass::secondary },
                { "10.0.0.7", SenderClass::own },        { "127.0.0.1", SenderClass::local },
                { "REMOTE", SenderClass::remote },       { "127.0.0.4", SenderClass::console },
                { "127.0.0.5", SenderClass::console },   { "127.0.0.8", SenderClass::known },
                { "127.0.0.9", SenderClass::client },    { "LINK", SenderClass::link },
                { "127.0.0.10", SenderClass::other },    { "0.0.0.0", SenderClass::other },
                { "[inet_ntoa error", SenderClass::other }, { "", SenderClass::other },
                { "remote", SenderClass::other },        { "1.2.3", SenderClass::other },
                { "garbage \xc3\xa9", SenderClass::other },
            };

            // Classes are compared as texts so that a failure prints their names. The UTF-8
            // pointer is needed because one sender holds non-ASCII bytes, which juce::String does
            // not accept from a plain char pointer.
            for (auto& c : cases)
                expectEquals (juce::String (SenderClassifier::toText (classifier.classify (juce::CharPointer_UTF8 (c.sender)))),
                              juce::String (SenderClassifier::toText (c.expected)), c.sender);

            // The processor wins over every later class; an engine client that also announced a
            // mix stays a client.
            connection.setTarget (juce::IPAddress ("127.0.0.4"), 9110);
            expect (classifier.classify ("127.0.0.4") == SenderClass::processor);
            connection.updateKnownUser (makeAnnouncement ("Mix 2", "Client unit", "VG3000-0010", "127.0.0.9", 1));
            expect (classifier.classify ("127.0.0.9") == SenderClass::client);

            // This machine by address, also while it is the processor.
            for (auto* here : { "127.0.0.1", "10.0.0.7" })
                expect (SenderClassifier::isThisMachine (here), here);
            for (auto* other : { "127.0.0.2", "127.0.0.9", "REMOTE", "LINK", "", "0.0.0.0" })
                expect (! SenderClassifier::isThisMachine (other), other);

            SenderClassifier alone (nullptr, [] (const juce::IPAddress&) { return false; });
            expect (alone.classify ("127.0.0.2") == SenderClass::other);
            expect (alone.classify ("127.0.0.1") == SenderClass::local);

            connection.clearSecondaryDevices();
            getAppSettings()->removeValue ("digiIP");
            getAppSettings()->removeValue ("digiIPbackup");
        }

        beginTest ("a client of an engine counts once it has switched to a mix");
        {
            EngineFixture fixture;
            auto* clients = fixture.engine->getDeviceList();
            // The lambda copies a raw pointer into the fixture's engine, so the fixture has to
            // outlive the classifier; the order of declaration sees to that.
            SenderClassifier classifier (nullptr, [clients] (const juce::IPAddress& a) { return clients->hasSwitchedClientAt (a); });
            const juce::IPAddress client ("127.0.0.77");

            oscpkt::Message connect ("/VORNAgorvel/control/ConnectRequest");
            connect.pushInt32 (9111).pushInt32 (50612).pushInt32 (20).pushStr ("Linux").pushStr ("cl77");
            clients->handleOSC ("127.0.0.77", connect, OscAddress ("/VORNAgorvel/control/ConnectRequest"), false);
            expect (classifier.classify ("127.0.0.77") == SenderClass::other, "connected, not yet switched");

            oscpkt::Message switchUser ("/VORNAgorvel/control/SwitchUser");
            switchUser.pushInt32 (1).pushStr ("").pushInt32 (20).pushStr ("cl77");
            clients->handleOSC ("127.0.0.77", switchUser, OscAddress ("/VORNAgorvel/control/SwitchUser"), false);
            // The switch may take effect after handleOSC has returned, so the list is polled
            // before the classifier is asked.
            expect (waitUntil ([&] { return clients->hasSwitchedClientAt (client); }));
            expect (classifier.classify ("127.0.0.77") == SenderClass::client);
            expect (classifier.classify ("127.0.0.78") == SenderClass::other);

            SenderClassifier withoutEngine (nullptr);
            // Without a predicate no engine client is found, although the fixture's list still
            // holds one at this address.
            expect (withoutEngine.classify ("127.0.0.77") == SenderClass::other, "the process has no such engine client");
        }
    }
};

// The UnitTest constructor adds the object to JUCE's list of tests, so this static is what lets
// the runner find the class.
static SenderClassTests senderClassTests;
