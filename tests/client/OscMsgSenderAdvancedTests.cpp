#include "TestHelpers.h"
#include "client/OscMsgSenderAdvanced.h"
#include "remote/RscOSCRemoteDevice.h"

namespace
{
    class RecordingRemote : public RscOSCRemoteDevice
    {
    public:
        RecordingRemote() : RscOSCRemoteDevice ("RecordingRemote") {}
        ~RecordingRemote() override { shutDownHandler(); }

        bool handleOSC (const juce::String&, const oscpkt::Message&, const OscAddress& address, bool relayed) override
        {
            const juce::ScopedLock sl (lock);
            received.add (address.getText() + (relayed ? " relayed" : ""));
            return true;
        }

        juce::StringArray getReceived() const { const juce::ScopedLock sl (lock); return received; }

    private:
        juce::CriticalSection lock;
        juce::StringArray received;
    };
}

class OscMsgSenderAdvancedTests : public juce::UnitTest
{
public:
    OscMsgSenderAdvancedTests() : juce::UnitTest ("OscMsgSenderAdvanced", "client") {}

    void runTest() override
    {
        beginTest ("user mode, local engine and device generation");
        {
            OscMsgSenderAdvanced connection;
            connection.holdPassesForTesting (true);
            expectEquals (connection.getTechnicianMode(), 20);
            connection.setTechnicianMode (30);
            expectEquals (connection.getTechnicianMode(), 30);

            connection.setCurrentTarget (juce::IPAddress ("127.0.0.1"), 200);
            connection.setLocalEngine (OscMsgSenderAdvanced::LocalEngine::demoUnit);
            expect (connection.isDemoMode());
            expect (! connection.isOfflineEditor());
            connection.setLocalEngine (OscMsgSenderAdvanced::LocalEngine::offlineEditor);
            expect (connection.isOfflineEditor() && ! connection.isDemoMode());

            connection.setLocalEngine (OscMsgSenderAdvanced::LocalEngine::none);
            connection.setCurrentTarget (juce::IPAddress ("127.0.0.1"), 3000);
            expect (! connection.isSecondGenerationDevice());
            connection.setConnectionState (true, true, 0);
            expect (connection.isSecondGenerationDevice());
            connection.setCurrentTarget (juce::IPAddress ("127.0.0.1"), 1000);
            expect (! connection.isSecondGenerationDevice());

            connection.switchUser ("Band (FOH)");
            expectEquals (connection.getUserBaseName(), juce::String ("Band "));
        }

        beginTest ("a console translator gets what is sent to its console");
        {
            OscMsgSenderAdvanced connection;
            RecordingRemote remote;
            remote.setConsoleAddress (juce::IPAddress ("127.0.0.9"));
            remote.setAppConnection (&connection);
            expect (remote.getAppConnection() == &connection);
            connection.addLocalHandler (&remote);

            oscpkt::Message m ("/ZX/fader");
            m.pushFloat (0.5f);
            connection.sendMessage (juce::IPAddress ("127.0.0.9"), 10699, m);
            connection.sendMessage (juce::IPAddress ("127.0.0.8"), 10699, m);
            expect (waitUntil ([&] { return remote.getReceived().size() == 1; }));
            juce::Thread::sleep (30);
            expectEquals (remote.getReceived().joinIntoString (","), juce::String ("/ZX/fader relayed"));
        }
    }
};

static OscMsgSenderAdvancedTests oscMsgSenderAdvancedTests;
