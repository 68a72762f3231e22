// The decoding of received datagrams: OscMessageHandler::queueUdpPacket and the job it
// queues, OscMessageHandler::HandleUDP.

#include "OscMessageHandler.h"

#include "OscAddressRanges.h"
#include "OscAddresses.h"
#include "OscMessageText.h"
#include "OwnIpAddresses.h"
#include "VornaLog.h"
#include "VornaOscMeasure.h"
#include "VornaTime.h"

#include <zlib.h>

#include <array>

namespace
{
    alignas (64) std::atomic<int> liveDatagrams { 0 };

    constexpr int bigDatagramSize = 2916;
    constexpr juce::uint32 maxDatagramAgeMs = 200000;

    // What the range expansion of one datagram may make at most, besides the message count:
    // a large message copied thousands of times would otherwise fill the memory.
    constexpr size_t maxExpandedBytesPerDatagram = 8 * 1024 * 1024;

    const juce::String udpJobName ("UDP Handler");
    const char* const relayedSuffix = "/Relayed";
    const char* const pingMarker = "/Ping";
    const char* const consoleMarker = "/ZX/console";
    const char* const throughputTestAddress = "/Vg/co/oscTest";
    const char* const testPrefixA = "/Vg/x";
    const char* const testPrefixB = "/ZX/x";


    // Inflates a zlib stream (with its header) into out, at most maxBytes; a longer result
    // is cut there. complete tells whether the stream was whole and well formed, so that an
    // empty but valid stream can be told from bytes that are no stream at all.
    int inflateZlibStream (const char* data, int size, char* out, int maxBytes, bool& complete)
    {
        juce::MemoryInputStream source (data, (size_t) size, false);
        juce::GZIPDecompressorInputStream inflater (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);

        int total = 0;

        while (total < maxBytes)
        {
            const auto n = inflater.read (out + total, maxBytes - total);

            if (n <= 0)
                break;

            total += n;
        }

        complete = true;

        if (total == 0)
        {
            // The framework's stream reads an empty stream and a broken one alike as nothing.
            Bytef probe = 0;
            uLongf probeSize = 1;
            complete = uncompress (&probe, &probeSize, reinterpret_cast<const Bytef*> (data), (uLong) size) == Z_OK
                       && probeSize == 0;
        }

        return total;
    }

    size_t approximateSize (const oscpkt::Message& message)
    {
        auto bytes = message.addressPattern().size() + message.typeTags().size() + 8;

        for (auto& a : message.getArguments())
            bytes += 8 + a.text.size() + a.data.size();

        return bytes;
    }

    // Calls fn for every handler of the server's list that still exists, holding it alive
    // for the call; the list's length is read afresh, under its lock, before each step.
    template <typename Fn>
    void forEachHandler (OscMessageHandler::HandlerArray& handlers, Fn&& fn)
    {
        for (int i = 0;; ++i)
        {
            OscMessageHandler::Link entry;

            {
                const juce::GenericScopedLock<RscCriticalSection> sl (handlers.getLock());

                if (i >= handlers.size())
                    return;

                entry = handlers.getReference (i);
            }

            entry.use (fn);
        }
    }

    // The same for the handlers that accept the address; true when there was one.
    template <typename Fn>
    bool forEachAcceptingHandler (OscMessageHandler::HandlerArray& handlers, const juce::String& addressText, Fn&& fn)
    {
        bool taken = false;

        forEachHandler (handlers, [&] (OscMessageHandler& handler)
        {
            if (handler.acceptsAddress (addressText))
            {
                taken = true;
                fn (handler);
            }
        });

        return taken;
    }

    // What the decoding makes of a received address text: the text as received, the text
    // without a relay suffix (the address the handlers see, with its hash) and how it is
    // dispatched. It depends on the text alone.
    struct AddressFacts
    {
        juce::String received;
        OscAddress address;
        bool relayed = false, hasRanges = false, atOnce = false;
    };

    AddressFacts factsOf (const std::string& bytes)
    {
        AddressFacts facts;
        facts.received = oscString (bytes);
        facts.relayed = facts.received.endsWithIgnoreCase (relayedSuffix);

        const auto text = facts.relayed ? facts.received.upToLastOccurrenceOf ("/", false, false) : facts.received;
        facts.address = OscAddress (text);
        facts.hasRanges = text.containsChar (':');

        // Pings and console messages are handled on the decoding thread.
        facts.atOnce = text.contains (pingMarker) || text.contains (consoleMarker);
        return facts;
    }

    // The facts of the address texts seen last on this thread: a sender repeats a few
    // addresses at a high rate, so their strings and hashes are made once, not per message.
    // Long texts are not kept.
    const AddressFacts& lookUpAddress (const std::string& bytes)
    {
        struct Entry
        {
            std::string bytes;
            AddressFacts facts;
            bool filled = false;
        };

        constexpr size_t longestKept = 256;
        thread_local std::array<Entry, 128> cache;
        thread_local Entry unkept;

        auto& entry = bytes.size() <= longestKept ? cache[std::hash<std::string>() (bytes) % cache.size()] : unkept;

        if (! entry.filled || entry.bytes != bytes)
        {
            entry.facts = factsOf (bytes);
            entry.bytes = bytes.size() <= longestKept ? bytes : std::string();
            entry.filled = bytes.size() <= longestKept;
        }

        return entry.facts;
    }

    // The work on one datagram's messages, with what carries over between them.
    class DatagramDecoder
    {
    public:
        DatagramDecoder (const juce::String& senderAddress, int datagramSize,
                         OscMessageHandler::HandlerArray& serverHandlers, OscMessageHandler* decodingHandler,
                         const OscMessageHandler::MessageFilter* messageFilter)
            : sender (senderAddress), size (datagramSize), handlers (serverHandlers), decoder (decodingHandler),
              filter (messageFilter), debugLevel (getOscDebugLevel())
        {
        }

        // The message may be taken (moved) by the first handler that queues it.
        void handleMessage (oscpkt::Message& message)
        {
            // A copy: a handler called at once may decode on this thread in turn.
            const auto facts = lookUpAddress (message.addressPattern());
            const auto& receivedAddress = facts.received;
            const auto& addressText = facts.address.getText();
            const bool relayed = facts.relayed;

            if (filter != nullptr && *filter)
                if (! (*filter) (sender, addressText))
                    return;

            if (size > bigDatagramSize)
                VornaLog::write ("DEBUG: I received a big packet with " + juce::String (size) + "bytes. OSC: "
                                 + receivedAddress + " from " + sender);

            passToTestReceivers (message);

            if ((debugLevel == 3 || debugLevel == 4) && ! isUntracedAddress (message.addressPattern()))
                VornaLog::write ("OSC IN: " + receivedAddress + " from " + sender + " ");

            if (debugLevel >= 1 && (addressText == throughputTestAddress || message.timeTag().v > 1))
                countThroughputTest (message, addressText);

            const bool taken = facts.hasRanges ? dispatchRanges (message, relayed) : dispatch (message, facts);

            if (debugLevel >= 1 && ! taken)
                VornaLog::write ("OSC: Unhandled Address: " + receivedAddress);
        }

        int getDebugLevel() const noexcept { return debugLevel; }

    private:
        static bool isUntracedAddress (const std::string& address)
        {
            using namespace OscAddresses;

            for (auto* a : { &userInputMeters, &userOutputMeters, &appPing, &shortPing })
                if (oscpkt::fullPatternMatch (address, a->getText().toStdString()))
                    return true;

            return false;
        }

        // The order and loss hooks. Bursts of test messages make work and log lines, so
        // they are measured only for this machine's own senders or while debugging.
        void passToTestReceivers (const oscpkt::Message& message)
        {
            VornaOscMeasure* receiver = nullptr;

            if (decoder->testReceiverA != nullptr && oscpkt::partialPatternMatch (message.addressPattern(), testPrefixA))
                receiver = decoder->testReceiverA;
            else if (decoder->testReceiverB != nullptr
                     && oscpkt::partialPatternMatch (message.addressPattern(), testPrefixB))
                receiver = decoder->testReceiverB;

            if (receiver != nullptr && mayRunDiagnostics())
                receiver->addTestPacket (message);
        }

        bool mayRunDiagnostics()
        {
            if (diagnosticsAllowed < 0)
                diagnosticsAllowed = isDiagnosticSenderAllowed (sender) ? 1 : 0;

            return diagnosticsAllowed == 1;
        }

        void countThroughputTest (const oscpkt::Message& message, const juce::String& addressText)
        {
            std::int64_t v = 0;

            if (message.timeTag().v != 1)
            {
                v = (std::int64_t) message.timeTag().v;
            }
            else
            {
                std::int32_t number = 0, count = 0;
                message.arg().popInt32 (number).popInt32 (count);
                v = number;
                total = count;
            }

            if (v == total)
            {
                VornaLog::write ("OSCTEST: SERVER FINISHED with " + juce::String (total) + " packets of which we lost "
                                 + juce::String (lost));
                return;
            }

            if (v == 0)
            {
                VornaLog::write ("OSCTEST: SERVER Start");
                last = lost = 0;
            }
            else if (v != last + 1)
            {
                lost += v - last - 1;
                VornaLog::write ("OSCTEST: SERVER We lost something: Last was: " + juce::String (last) + " In came "
                                 + juce::String (v) + " so far we lost " + juce::String (lost));
            }

            if (v != 0)
                last = v;
        }

        bool dispatch (oscpkt::Message& message, const AddressFacts& facts)
        {
            OscMessageHandler::HandleOSC::Ptr shared;

            return forEachAcceptingHandler (handlers, facts.address.getText(), [&] (OscMessageHandler& handler)
            {
                // A message taken into the shared packet lives on there.
                const auto& current = message.addressPattern().empty() && shared != nullptr ? *shared->message : message;

                if (&handler == decoder || facts.atOnce)
                {
                    handler.handleOSC (sender, current, facts.address, facts.relayed);
                    return;
                }

                if (shared == nullptr)
                    shared = new OscMessageHandler::HandleOSC (sender,
                                                               std::make_unique<oscpkt::Message> (takeOscMessage (message)),
                                                               std::make_unique<OscAddress> (facts.address), facts.relayed);

                handler.queueOscPacket (shared);
            });
        }

        bool dispatchRanges (const oscpkt::Message& message, bool relayed)
        {
            const auto byBytes = (int) std::min<size_t> ((size_t) maxExpandedMessagesPerDatagram,
                                                         expandedBytesLeft / approximateSize (message));
            juce::OwnedArray<oscpkt::Message> expanded;
            bool truncated = false;

            expandAddressRanges (message, expanded, std::min (expandedMessagesLeft, byBytes), &truncated);

            expandedMessagesLeft -= expanded.size();
            expandedBytesLeft -= std::min (expandedBytesLeft, (size_t) expanded.size() * approximateSize (message));

            if (truncated)
                VornaLog::write ("CRITICAL: Address range too large, only " + juce::String (expanded.size())
                                 + " messages made of " + oscString (message.addressPattern()) + " from " + sender);

            bool taken = false;

            for (auto* m : expanded)
            {
                const auto addressText = oscString (m->addressPattern()).replace (relayedSuffix, "");
                const OscAddress address (addressText);
                OscMessageHandler::HandleOSC::Ptr shared;

                taken = forEachAcceptingHandler (handlers, addressText, [&] (OscMessageHandler& handler)
                {
                    if (&handler == decoder)
                    {
                        handler.handleOSC (sender, m->addressPattern().empty() && shared != nullptr ? *shared->message : *m,
                                           address, relayed);
                        return;
                    }

                    if (shared == nullptr)
                        shared = new OscMessageHandler::HandleOSC (sender,
                                                                   std::make_unique<oscpkt::Message> (takeOscMessage (*m)),
                                                                   std::make_unique<OscAddress> (addressText), relayed);

                    handler.queueOscPacket (shared);
                }) || taken;
            }

            return taken;
        }

        const juce::String& sender;
        const int size;
        OscMessageHandler::HandlerArray& handlers;
        OscMessageHandler* const decoder;
        const OscMessageHandler::MessageFilter* const filter;
        const int debugLevel;

        int diagnosticsAllowed = -1;
        std::int64_t last = 0, total = 0, lost = 0;
        int expandedMessagesLeft = maxExpandedMessagesPerDatagram;
        size_t expandedBytesLeft = maxExpandedBytesPerDatagram;
    };
}

//==============================================================================
OscMessageHandler::HandleUDP::HandleUDP (const void* bytes, int numBytes, const juce::String& senderAddress,
                                         HandlerArray& handlers, OscMessageHandler* decodingHandler,
                                         MessageFilterPtr messageFilter)
    : VornaPoolJob (udpJobName),
      data (inlineData),
      size (juce::jmax (0, numBytes)),
      sender (senderAddress),
      serverHandlers (handlers),
      decoder (decodingHandler),
      filter (std::move (messageFilter)),
      created (VornaTime::getMillisecondCounter())
{
    deleteOnAddingThread = true;

    if (size > inlineSize)
    {
        heapData.malloc ((size_t) size);
        data = heapData.get();
    }

    if (size > 0)
        std::memcpy (data, bytes, (size_t) size);

    ++liveDatagrams;
}

OscMessageHandler::HandleUDP::~HandleUDP()
{
    uncount();
}

void OscMessageHandler::HandleUDP::uncount() noexcept
{
    if (counted.exchange (false))
        --liveDatagrams;
}

int OscMessageHandler::HandleUDP::getNumLive() noexcept
{
    return liveDatagrams.load();
}

VornaPoolJob::JobStatus OscMessageHandler::HandleUDP::runJob()
{
    const auto status = decode();

    // A large or compressed datagram's bytes go at once (every message is decoded into a copy):
    // its finished job may wait long for the adding thread to delete it, beside up to two
    // thousand others.
    heapData.free();
    inflateBuffer.free();

    // The wake-ups held by a stream of datagrams are released with its last one; the worker
    // releases them too should it find nothing more to run.
    auto& pool = decoder->getPool();
    if (! pool.isWorkerThread() || pool.getNumJobs() <= 1)
        releaseHeldWakes();

    return status;
}

VornaPoolJob::JobStatus OscMessageHandler::HandleUDP::decode()
{
    if (size == 0)
        return jobHasFinished;

    const auto now = VornaTime::getApproximateMillisecondCounter();

    if (created < now && now - created > maxDatagramAgeMs)
    {
        VornaLog::write ("CRITICAL: Dismissing UDP packet that is " + juce::String (now - created) + " ms old.");
        return jobHasFinished;
    }

    // The reader keeps its message list's room for the next datagram on this thread; a
    // decoding nested in a handler called at once uses one of its own.
    struct ReaderSlot
    {
        oscpkt::PacketReader reader;
        bool inUse = false;
    };

    thread_local ReaderSlot slot;
    std::unique_ptr<oscpkt::PacketReader> nestedReader;
    const bool nested = slot.inUse;
    auto& reader = nested ? *(nestedReader = std::make_unique<oscpkt::PacketReader>()) : slot.reader;
    const juce::ScopedValueSetter<bool> inUseScope (slot.inUse, true);

    // A huge bundle's room is not kept.
    struct RoomLimit
    {
        oscpkt::PacketReader& r;
        ~RoomLimit()
        {
            if (r.getParsedMessages().capacity() > 64)
                std::vector<oscpkt::Message>().swap (r.getParsedMessages());
        }
    } const roomLimit { reader };

    reader.init (data, (size_t) size);

    if (reader.getErr() == oscpkt::MALFORMED_TYPE_TAGS)
    {
        // A message with broken type tags still counts under its address.
        auto& messages = reader.getParsedMessages();
        messages.resize (1);
        const auto address = messages.front().addressPattern();
        messages.front().init (address, oscpkt::TimeTag::immediate());
        reader.resetError();
    }
    else if (! reader.isOk())
    {
        // Whatever does not parse may be compressed: there is nothing else to tell it by.
        inflateBuffer.malloc ((size_t) maxDatagramSize);
        bool complete = false;
        const auto inflated = inflateZlibStream (data, size, inflateBuffer.get(), maxDatagramSize, complete);

        if (inflated == 0 && complete)
            return jobHasFinished;

        reader.init (inflateBuffer.get(), (size_t) inflated);

        if (! reader.isOk())
        {
            VornaLog::write ("CRITICAL: Broken UDP/OSC Packet from  " + sender + ", ErrorNo: "
                             + juce::String ((int) reader.getErr()));
            return jobHasFinished;
        }
    }

    DatagramDecoder decoding (sender, size, serverHandlers, decoder, filter.get());
    const ScopedHeldWakes held;

    while (auto* message = reader.popMessage())
    {
        if (! message->isOk())
        {
            if (decoding.getDebugLevel() >= 1)
                VornaLog::write ("Broken Message from  " + sender + ", ErrorNo: " + juce::String ((int) message->getErr()));

            continue;
        }

        decoding.handleMessage (*message);
    }

    return jobHasFinished;
}

//==============================================================================
bool isDiagnosticSenderAllowed (const juce::String& senderAddress)
{
    return getOscDebugLevel() >= 1 || isOwnIpAddress (juce::IPAddress (senderAddress));
}

//==============================================================================
int OscMessageHandler::queueUdpPacket (const void* bytes, int numBytes, const juce::String& sender,
                                       HandlerArray& serverHandlers, MessageFilterPtr filter)
{
    const auto live = HandleUDP::getNumLive();

    if (! isEnabled())
        return live;

    if (live >= 10000 && live % 10000 == 0)
        VornaLog::write ("CRITICAL: UDP/OSC Backlog: " + juce::String (live));

    getPool().addJob (new HandleUDP (bytes, numBytes, sender, serverHandlers, this, std::move (filter)), true);

    if (live > 500000)
    {
        dismissAllIncoming (true);

        forEachHandler (serverHandlers, [] (OscMessageHandler& handler) { handler.dismissOldestIncoming (true); });
    }

    return live;
}
