// Feeds mutated status trees to the INFO page's status report for every connected device
// type and user mode: nothing may crash, hang or touch freed memory, whatever the tree holds.
//
// The input's first byte picks the device type, the second the user mode, the third the
// unit's firmware; the rest is the tree's XML text (seeds: tests/fixtures/gui/*.xml).

#include "client/OscMsgSenderAdvanced.h"
#include "gui/status/StatusScreen.h"
#include "messaging/UntrustedXml.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <iterator>
#include <memory>

namespace
{
    constexpr int types[] = { 0, 100, 200, 400, 1000, 2000, 3000, 4000, 5000, 6000 };
    constexpr int modes[] = { 0, 10, 20, 30, 40, 45, 90 };
    constexpr int versions[][3] = { { 4, 4, 99 }, { 4, 5, 0 }, { 5, 3, 6 }, { 5, 6, 12 } };

    // A connection that sends nothing.
    class SilentConnection : public OscMsgSenderAdvanced
    {
    public:
        SilentConnection() { holdPassesForTesting (true); }
        void sendMessage (const juce::IPAddress&, int, const oscpkt::Message&, bool, bool, int, bool) override {}
    };

    struct Page
    {
        juce::ScopedJuceInitialiser_GUI gui;
        SilentConnection connection;
        StatusScreen page { nullptr, &connection };
    };

    Page& getPage()
    {
        static Page page;
        return page;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;

    auto& p = getPage();
    p.connection.setDeviceType (types[data[0] % std::size (types)]);
    p.connection.setTechnicianMode (modes[data[1] % std::size (modes)]);
    const auto& v = versions[data[2] % std::size (versions)];
    p.connection.setUnitVersion (v[0], v[1], v[2]);
    p.connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);

    // Read as the window reads a status reply: the framework's parser alone loops for ever on
    // some markup, which the checked reader refuses first.
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + 3), (int) (size - 3));
    juce::String error;
    auto tree = parseUntrustedXml (text, error);
    if (tree == nullptr)
        return 0;

    p.page.setStatusXml (tree.get());
    p.page.buildStatusReport (tree.get(), false);
    StatusScreen::checkPowerSupplyStatus (tree.get(), p.connection.getDeviceType());
    p.page.setStatusXml (nullptr);
    return 0;
}
