// The full status report of a large tree (type 3000, engine B reported in user mode 45,
// three interface cards, 64 connected devices, four network interfaces) beside a bare walk
// of the same tree that reads every attribute once. Run under Xvfb:
//   tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_status_report

#include "BenchSupport.h"
#include "client/OscMsgSenderAdvanced.h"
#include "gui/status/StatusScreen.h"

namespace
{
    // Stands in for a live connection: sendMessage has an empty body, so a message the page sends
    // through it goes nowhere.
    class SilentConnection : public OscMsgSenderAdvanced
    {
    public:
        SilentConnection() { holdPassesForTesting (true); }
        void sendMessage (const juce::IPAddress&, int, const oscpkt::Message&, bool, bool, int, bool) override {}
    };

    // Returns sibling Reporter elements without a root, so the caller must wrap them. makeTree
    // inserts the result twice, once for the unit and once inside engine B, told apart by the
    // serial number.
    juce::String makeUnitEntries (const juce::String& serial)
    {
        juce::String s;
        s << "<Reporter Name=\"VORNAgorvel\" SerialNumber=\"" << serial << "\" SoftwareVersion=\"5.6.12\" LocalMac=\"00:11:22:33:44:55\" "
          << "LocalIP=\"127.0.0.2\" FPGAFirmware=\"12\" ProcessorLoad=\"23\" MemoryLoad=\"41\" CoreTemp=\"45.9\"/>";
        s << "<Reporter Name=\"Router\" Master=\"Dante\" Ready=\"1\" ClockLocked=\"1\">";
        // Locked alternates: Port1 gets 1, Port2 gets 0, so the report meets both states.
        for (int i = 1; i <= 8; ++i)
            s << "<P Name=\"Port" << i << "\" ClkSrc=\"1\" Signal=\"1\" Locked=\"" << (i % 2) << "\" Clock=\"48000\" Phase=\"3\"/>";
        s << "</Reporter><Reporter Name=\"XJQInterface\">";
        // The slot is appended to a literal 1 as text, not added, which gives the OptocoreID
        // values 11, 12 and 13.
        for (int slot = 1; slot <= 3; ++slot)
            s << "<XjqPort ID=\"" << slot << "\" Ready=\"1\" CardTypeString=\"Optocore\"><CardStatus>"
              << "<VALUE name=\"CardVersion\" val=\"Rev2\"/><VALUE name=\"SampleRate\" val=\"48000\"/>"
              << "<VALUE name=\"EchosOK\" val=\"995\"/><VALUE name=\"EchosSent\" val=\"1000\"/></CardStatus><CardDetails>"
              << "<VALUE name=\"OptocoreID\" val=\"1" << slot << "\"/><VALUE name=\"OptocoreInputs0\" val=\"64\"/>"
              << "<VALUE name=\"OptocoreOutputs0\" val=\"32\"/></CardDetails></XjqPort>";
        s << "</Reporter><Reporter Name=\"MC\">";
        for (int i = 0; i < 4; ++i)
            s << "<Interface Name=\"eth" << i << "\"><Eval Name=\"in_Front\" Val=\"900\" Warn=\"1\"/>"
              << "<Eval Name=\"out_Link\" Val=\"800\" Warn=\"1\"/></Interface>";
        s << "</Reporter><Reporter Name=\"MasterPoti\" Volume=\"0.5\" currentdB=\"80\"/>";
        return s;
    }

    std::unique_ptr<juce::XmlElement> makeTree()
    {
        juce::String devices;
        // Outputs wrap after 16, so four devices share each one: indices 0, 16, 32 and 48 all name
        // output 1. UIDs and addresses stay distinct.
        for (int i = 0; i < 64; ++i)
            devices << "<Device User=\"Mix " << i << "\" IP=\"127.0.1." << i << "\" OS=\"Windows\" Type=\"vorna:app\" Output=\""
                    << (i % 16 + 1) << "\" V=\"50612\" Mode=\"20\" UID=\"u" << i << "\"/>";

        const juce::String settings = "<Settings><VALUE name=\"UnitName\" val=\"Stage\"/><VALUE name=\"LogLevel\" val=\"4\"/></Settings>";
        juce::String s;
        // Engine B carries its own Status and Settings inside its Reporter, mirroring the root.
        // With both units counted, the tree holds 16 ports, six cards and eight network
        // interfaces.
        s << "<VORNA:gorvel NetworkOscPingTime=\"3\"><Status>" << makeUnitEntries ("VG3-1")
          << "<Reporter Name=\"BinMon\"><Devices Musician=\"64\">" << devices << "</Devices></Reporter>"
          << "<Reporter Name=\"EngineB\" LastRequest=\"10\" LastReply=\"5\"><Status>" << makeUnitEntries ("VG3-1B")
          << "</Status>" << settings << "</Reporter></Status>" << settings << "</VORNA:gorvel>";
        // parseXML returns null for malformed text, and walk needs a real element, so edits to the
        // pieces above must keep their tags balanced.
        return juce::parseXML (s);
    }

    // Reads every attribute of the tree once: the reference for the cost of the walk alone.
    int walk (const juce::XmlElement& e)
    {
        int n = 0;
        // String::length runs through the UTF-8 text to count characters, so the values themselves
        // are read, not just their pointers.
        for (int i = 0; i < e.getNumAttributes(); ++i)
            n += e.getAttributeValue (i).length();
        for (auto* c : e.getChildIterator())
            n += walk (*c);
        return n;
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    SilentConnection connection;
    connection.setDeviceType (3000);
    connection.setTechnicianMode (45);
    connection.setUnitVersion (5, 6, 12);
    connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);

    StatusScreen page (nullptr, &connection);
    auto tree = makeTree();
    // Only a raw pointer is passed; tree keeps ownership.
    page.setStatusXml (tree.get());

    // Both timed lambdas add to this sum, and the exit status depends on it, so the optimiser
    // cannot discard their work.
    int sink = 0;
    const double report = bench::secondsPerCall (9, 20, [&] { sink += page.buildStatusReport (tree.get(), false).length(); });
    const double bare = bench::secondsPerCall (9, 20, [&] { sink += walk (*tree); });
    // Locals are destroyed in reverse order, so tree goes before page; the page's pointer is
    // cleared while the tree still exists.
    page.setStatusXml (nullptr);

    bench::printLine ("status report of a large tree", report * 1.0e3, bare * 1.0e3, "ms");
    return sink == 0 ? 1 : 0;
}
