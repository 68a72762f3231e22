// Feeds random runs of segment messages ("PresetLog", "PresetSeg", "PresetBackupSeg", the
// fallback receiver), whole presets and compressed log files to a window's receiver of
// transfers: counts, indices and sizes from outside, names that try to leave their folder,
// blobs that are no zlib stream or inflate far. Nothing may crash, allocate without bound
// or write outside the presets and collected-logs folders. Run with HOME set to a scratch
// folder: received files land below it.
//
// Input: per message, a kind byte, then its fields.

#include "FuzzBytes.h"
#include "client/OscMsgSenderAdvanced.h"
#include "gui/app/ReceivedTransfers.h"
#include "messaging/OscPacket.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <string>

namespace
{
    class QuietLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    const char* const senders[] = { "127.0.0.5", "127.0.0.6", "127.0.0.1", "10.9.9.9", "" };
    const char* const names[] = { "Show.VORNAshow", "..", ".", "", "../../x", "a/b\\c.VORNAshow", "Log (1).txt" };

    struct Fixture
    {
        Fixture()
        {
            juce::Logger::setCurrentLogger (&logger);
            connection.setTarget (juce::IPAddress ("127.0.0.5"), 9110);
            connection.setUnitVersion (5, 6, 12);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        QuietLogger logger;
        OscMsgSenderAdvanced connection;
        SenderClassifier classifier { &connection, [] (const juce::IPAddress&) { return false; } };
        ReceivedTransfers transfers { connection, classifier, { {}, [] { return false; }, {}, {}, {} } };
    };

    std::string nextName (FuzzBytes& in)
    {
        const auto choice = in.next();
        return choice < 128 ? names[choice % std::size (names)] : in.nextPrintableText (40);
    }

    // Mostly small counts and indices, now and then anything.
    int32_t nextSmall (FuzzBytes& in)
    {
        const auto choice = in.next();
        return choice < 240 ? (int32_t) (choice % 8) - 1 : in.nextInt();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Fixture fixture;
    FuzzBytes in (data, size);
    using Kind = ReceivedTransfers::SegmentKind;

    for (int messages = 0; messages < 64 && ! in.empty(); ++messages)
    {
        const auto kind = in.next() % 6;
        const auto sender = senders[in.next() % std::size (senders)];
        const auto name = nextName (in);
        const auto blob = in.nextRawText (200);

        if (kind == 4)
        {
            oscpkt::Message m ("/VORNAapp/control/LogFile");
            m.pushStr ("log").pushInt32 (0).pushBlob (blob.data(), blob.size()).pushStr (name);
            fixture.transfers.handleLogFile (sender, m);
            continue;
        }

        if (kind == 5)
        {
            oscpkt::Message m ("/VORNAapp/control/PresetData");
            m.pushStr (name).pushBlob (blob.data(), blob.size());
            fixture.transfers.handlePresetData (m);
            continue;
        }

        oscpkt::Message m ("/VORNAapp/control/PresetSeg");
        const int32_t index = nextSmall (in);
        const int32_t count = nextSmall (in);
        m.pushStr (name).pushBlob (blob.data(), blob.size()).pushInt32 (index).pushInt32 (count)
            .pushStr (in.nextPrintableText (20));
        fixture.transfers.handleSegment ((Kind) kind, sender, m);
    }

    // The log inflation on its own, with a small bound so that bombs end quickly.
    juce::String text;
    ReceivedTransfers::inflateLogText (data, size, text, 1 << 20);
    return 0;
}
