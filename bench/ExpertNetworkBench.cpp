// The INFO page's "EXPERT NETWORK SETTINGS" dialog built and released (its 4094 control-VLAN
// entries, the switch modes, the IGMP choices of user mode 45) beside a plain
// juce::ComboBox filled with the same 4094 texts. Run under Xvfb:
//   tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_expert_network

#include "BenchSupport.h"
#include "GuiBenchHost.h"
#include "client/OscMsgSenderAdvanced.h"
#include "gui/status/StatusScreen.h"

namespace
{
    class SilentConnection : public OscMsgSenderAdvanced
    {
    public:
        SilentConnection() { holdPassesForTesting (true); }
        void sendMessage (const juce::IPAddress&, int, const oscpkt::Message&, bool, bool, int, bool) override {}
    };
}

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    // The dialog is a desktop window: Xvfb refuses one of its properties.
    bench::ignoreXErrors();
    SilentConnection connection;
    connection.setDeviceType (5000);
    connection.setTechnicianMode (45);
    connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);

    StatusScreen page (nullptr, &connection);
    page.setBounds (0, 0, 1200, 800);
    auto tree = juce::parseXML ("<VORNA:gorvel><Status/><Settings><VALUE name=\"VLAN_ID_CONTROL\" val=\"7\"/></Settings></VORNA:gorvel>");
    page.setStatusXml (tree.get());

    int sink = 0;
    const double dialog = bench::secondsPerCall (9, 10, [&]
    {
        page.showExpertNetworkDialog();
        if (auto* d = page.getServiceDialog())
            sink += d->getComboBoxComponent ("Control VLAN ID:")->getNumItems();
        StatusScreen::dialogFinished (0, &page);
    });

    const double plain = bench::secondsPerCall (9, 10, [&]
    {
        juce::StringArray texts { "1 untagged (default)" };
        for (int n = 2; n <= 4094; ++n)
            texts.add (juce::String (n) + " tagged");
        juce::ComboBox box ("Control VLAN ID:");
        box.addItemList (texts, 1);
        box.setSelectedItemIndex (6, juce::dontSendNotification);
        sink += box.getNumItems();
    });
    page.setStatusXml (nullptr);

    bench::printLine ("EXPERT NETWORK SETTINGS built and released, 4094 VLAN entries", dialog * 1.0e3, plain * 1.0e3, "ms");
    return sink == 0 ? 1 : 0;
}
