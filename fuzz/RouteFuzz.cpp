// Feeds random routing commands to the hardware layer's "/VORNAgorvel/Hardware/Route"
// handler and the same entries, as "Node" elements, to the stored-routing reader, then
// merges the tables: nothing may crash, overflow, hang or touch freed memory, and no table
// may hold an entry outside the processor's channels.
//
// The input's first byte picks the processor model; then each routing takes a sink and a
// source interface (from the table below or free text), channel numbers, a count, a pad,
// the overlay flag and an optional merge.

#include "devices/DeviceConfigFactory.h"
#include "devices/Router.h"
#include "devices/RoutingConflicts.h"
#include "devices/VORNAdeviceConfig.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "messaging/OscAddresses.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

namespace
{
    const int modelTypes[] = { 200, 400, 1000, 2000, 3000, 5000, 6000 };
    const char* const interfaces[] = { "3Zizo", "Dante", "Optical", "MADI", "MADI2", "Analog", "CUE out", "CUE in",
                                       "Silence", "XLR Out", "DSP", "CueInput 7-8", "Madi" };

    class Bytes
    {
    public:
        Bytes (const uint8_t* d, size_t s) : data (d), size (s) {}

        bool empty() const { return position >= size; }
        uint8_t next() { return position < size ? data[position++] : 0; }

        int32_t nextInt()
        {
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i)
                v = (v << 8) | next();
            return (int32_t) v;
        }

        // Mostly small channel numbers, sometimes any 32-bit value.
        int32_t nextChannel()
        {
            const auto kind = next();
            if (kind < 160)
                return (int32_t) (next() % 40) + 1;
            if (kind < 224)
                return (int32_t) ((next() << 8 | next()) % 1100) - 20;
            return nextInt();
        }

        std::string nextInterface()
        {
            const auto choice = next();
            if (choice < 4 * std::size (interfaces))
                return interfaces[choice % std::size (interfaces)];

            std::string text;
            for (size_t n = next() % 12; n > 0 && ! empty(); --n)
            {
                const char c = (char) next();
                text += (c >= 0x20 && c < 0x7f) ? c : 'x';
            }
            return text;
        }

    private:
        const uint8_t* data;
        size_t size, position = 0;
    };

    struct Model
    {
        explicit Model (int type) : config (createDeviceConfig (type))
        {
            config->setRouter (&router);
            config->ensureRoutingExists();
            defaultMain = config->getMainRoutings();
            defaultOverlay = config->getOverlayRoutings();
            hardware.setDeviceConfig (config.get());
            hardware.enable();

            // Batch routing: the routings are recorded, not written to the settings file each time.
            oscpkt::Message batch (OscAddresses::hardwareRouteEnableBatchMode.getText().toStdString());
            batch.pushBool (true);
            hardware.handleOSC ("127.0.0.1", batch, OscAddress (OscAddresses::hardwareRouteEnableBatchMode.getText()), false);
        }

        ~Model() { config->setRouter (nullptr); }

        DummyRouter router;
        std::unique_ptr<VORNAdeviceConfig> config;
        RoutingTable defaultMain, defaultOverlay;
        VornaGorvelHardwareControl hardware;
    };

    // Every routing logs; the lines are of no use here and would slow the run down.
    struct SilentLogger : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    // Whatever came in, a table holds no wild numbers: accepted entries lie within the
    // channel limit, and what merging cuts from a run that goes past it (the blocks follow
    // the count) stays within a few limits' length, never near the 32-bit range.
    bool isSane (int value, int lowest)
    {
        return value >= lowest && value <= 4 * RoutingObject::defaultChannelLimit;
    }

    void checkTable (const RoutingTable& table)
    {
        for (const auto& entry : table)
            if (! isSane (entry.SnkCh, 1) || ! isSane (entry.SrcCh, 1) || ! isSane (entry.nCh, 0)
                || (entry.MrgCh > 0 && ! isSane (entry.MrgCh, 1)) || ! isSane (entry.MinRes, 1)
                || entry.MinRes > RoutingObject::defaultChannelLimit)
            {
                std::fprintf (stderr, "entry outside the channels: %s MinRes %d MrgCh %d nCh %d\n",
                              entry.toString().toRawUTF8(), entry.MinRes, entry.MrgCh, entry.nCh);
                std::abort();
            }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto* logger = new SilentLogger();
    static const bool loggerInstalled = (juce::Logger::setCurrentLogger (logger), true);
    juce::ignoreUnused (loggerInstalled);
    // Kept until the process ends (never destroyed, so that no static goes before them).
    static Model* models[std::size (modelTypes)] = {};

    Bytes bytes (data, size);
    const auto choice = bytes.next() % std::size (modelTypes);
    if (models[choice] == nullptr)
        models[choice] = new Model (modelTypes[choice]);

    auto& model = *models[choice];
    auto& config = *model.config;

    // Each input starts from the model's own routing, so that tables stay small.
    config.getMainRoutings() = model.defaultMain;
    config.getOverlayRoutings() = model.defaultOverlay;

    juce::XmlElement stored ("Routing");
    stored.setAttribute ("MasterClock", config.getClockSource());

    for (int n = 1 + bytes.next() % 6; --n >= 0 && ! bytes.empty();)
    {
        const auto sink = bytes.nextInterface(), source = bytes.nextInterface();
        const auto sinkChannel = bytes.nextChannel(), sourceChannel = bytes.nextChannel(), count = bytes.nextChannel();
        const float pad = (float) (int8_t) bytes.next();
        const bool overlay = (bytes.next() & 1) != 0;

        oscpkt::Message route (OscAddresses::hardwareRoute.getText().toStdString());
        route.pushStr (sink).pushInt32 (sinkChannel).pushStr (source).pushInt32 (sourceChannel).pushInt32 (count)
            .pushFloat (pad).pushBool (overlay);

        const auto mergeKind = bytes.next();
        int32_t mergeChannel = -1;
        std::string merge;
        if (mergeKind & 1)
        {
            merge = bytes.nextInterface();
            mergeChannel = bytes.nextChannel();
            route.pushStr (merge).pushInt32 (mergeChannel);
        }

        model.hardware.handleOSC ("127.0.0.1", route, OscAddress (OscAddresses::hardwareRoute.getText()), false);

        auto* node = stored.createNewChildElement ("Node");
        node->setAttribute ("Snk", juce::String (sink));
        node->setAttribute ("SnkCh", sinkChannel);
        node->setAttribute ("Src", juce::String (source));
        node->setAttribute ("SrcCh", sourceChannel);
        node->setAttribute ("nCh", count);
        node->setAttribute ("PaddB", juce::String (pad, 1));
        node->setAttribute ("Mrg", juce::String (merge));
        node->setAttribute ("MrgCh", mergeChannel);
        node->setAttribute ("Overlay", overlay ? "1" : "0");
        node->setAttribute ("MinRes", (mergeKind & 2) ? bytes.nextChannel() : config.getMinimumRoutingResolution());
    }

    config.mergeAllRoutings();
    checkTable (config.getMainRoutings());

    config.readRoutingXml (&stored);
    checkTable (config.getMainRoutings());
    checkTable (config.getOverlayRoutings());

    // The state of two entries against the table, as the routing screens ask it.
    const RoutingTable table (config.getMainRoutings());
    for (int i = 0; i < juce::jmin (2, table.size()); ++i)
        hasRoutingConflict (config, table[bytes.next() % table.size()], 1 + (int) (bytes.next() % 16));

    return 0;
}
