/*
 * Packs OSC messages into UDP datagrams and sends them from a background thread. Ordinary messages
 * wait in queue, where a newer one can replace an older one with the same key; a pass moves them
 * to working, bundles those that share a target and port, and writes the result through the
 * socket. Pings are written at once on the caller's thread, and broadcasts travel through two
 * containers of their own. A pass runs under passLock, the socket is used under socketLock, and
 * the lock of broadcastPackets is taken before that of broadcastQueue. Copies of a message can
 * also go to secondary devices and to handlers in the same process.
 */
#include "OscMsgSender.h"

#include "OscAddresses.h"
#include "OscMessageText.h"
#include "RscLockGuards.h"
#include "VornaLog.h"
#include "VornaTime.h"
#include "platform/SocketSendOptions.h"
#include "AppSettings.h"
#include "OwnIpAddresses.h"
#include "SenderServices.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>

namespace
{
    // Outgoing statistics, process-wide.
    struct OutgoingStatistics
    {
        // Guards counts; the atomics below are updated without it.
        juce::CriticalSection lock;
        std::map<juce::String, juce::int64> counts;
        // Millisecond counter at the first counted message; 0 means that nothing has been counted
        // yet.
        std::atomic<juce::uint32> start { 0 };
        // Sums in milliseconds with their numbers of samples, from which getOutgoingOscStatistics
        // makes the averages.
        std::atomic<juce::int64> sendTimeSum { 0 }, sends { 0 }, waitSum { 0 }, waits { 0 };
    };

    OutgoingStatistics& getOutgoingStatistics()
    {
        // Built on the first call, which C++ makes safe when several threads arrive together.
        static OutgoingStatistics s;
        return s;
    }

    // Lets the destructor of the last remaining sender save the settings.
    std::atomic<int> liveSenders { 0 };
    // Working-set size above which sendMessage logs a warning. It grows by 5 with each warning, so
    // that a high load does not log a line for each message.
    std::atomic<float> memoryGuardMegabytes { 1000.0f };


    // What a message address is as a ping: its address taken as an OSC pattern matches
    // "/Vg/Ping" or "/Vq/Ping" (a plain ping, never delivered locally), or "/ZX/reply".
    struct PingKind
    {
        // plain implies ping: both returns of pingKindOf build ping from plain or the reply
        // address.
        bool ping = false, plain = false;
    };

    PingKind pingKindOf (const std::string& address)
    {
        // Without '*', '?', '[' or '{' the pattern matches only its own text: one look at the
        // text answers all three (read, as the matcher reads it, up to its first zero byte).
        const auto* text = address.c_str();
        if (std::strpbrk (text, "*?[{") == nullptr)
        {
            const bool plain = std::strcmp (text, "/Vg/Ping") == 0 || std::strcmp (text, "/Vq/Ping") == 0;
            return { plain || std::strcmp (text, "/ZX/reply") == 0, plain };
        }

        // Here the address holds pattern characters, so "/V?/Ping" counts as a plain ping too,
        // because it matches "/Vg/Ping".
        const bool plain = oscpkt::fullPatternMatch (address, "/Vg/Ping") || oscpkt::fullPatternMatch (address, "/Vq/Ping");
        return { plain || oscpkt::fullPatternMatch (address, "/ZX/reply"), plain };
    }

    // The first text of a datagram: "#bundle" or the message address.
    juce::String firstTextOf (const oscpkt::PacketWriter& writer)
    {
        // An empty writer has no first text to read.
        if (writer.packetSize() == 0)
            return {};

        // An OSC string ends with a zero byte, so the text is cut there; the smaller of packet
        // size and 128 limits how far it is read.
        return juce::String (juce::CharPointer_UTF8 (writer.packetData()),
                             (size_t) juce::jmin ((int) writer.packetSize(), 128)).upToFirstOccurrenceOf (juce::String::charToString (0), false, false);
    }

    juce::String twelveHourClock()
    {
        // One clock reading serves all parts of the text. 13:05:09 becomes "1:05:09pm", and
        // 00:07:00 becomes "12:07:00am" because the remainder 0 is shown as 12.
        const auto now = juce::Time::getCurrentTime();
        int hours = now.getHours() % 12;
        if (hours == 0)
            hours = 12;

        return juce::String (hours) + ":" + juce::String (now.getMinutes()).paddedLeft ('0', 2) + ":"
             + juce::String (now.getSeconds()).paddedLeft ('0', 2) + (now.getHours() < 12 ? "am" : "pm");
    }

    constexpr juce::int64 fifteenMinutes = 15 * 60 * 1000;

    // Messages to this address are registered with the order measurement as they are sent.
    const std::string measuredAddress ("/Vg/x");

    // A pass keeps the room of its datagram for the next one up to this size.
    constexpr int maxKeptDatagramBytes = 65536;

    // Compared by their bytes: an IPv4-mapped IPv6 address equals its IPv4 form, but its
    // text differs.
    bool isSameAddress (const juce::IPAddress& a, const juce::IPAddress& b) noexcept
    {
        // An IPv4 address uses the first 4 bytes, so the others are left out of the comparison.
        return a.isIPv6 == b.isIPv6 && std::memcmp (a.address, b.address, a.isIPv6 ? 16 : 4) == 0;
    }

    // The framework's equality (an IPv4-mapped address equals its IPv4 form), answered by the
    // bytes first: entries of one run mostly share their target.
    bool isSameTarget (const juce::IPAddress& a, const juce::IPAddress& b) noexcept
    {
        return isSameAddress (a, b) || a == b;
    }

    // A datagram that waited this long is not sent any more.
    constexpr juce::uint32 maxPacketAgeMs = 200000;
}

//==============================================================================
void OscMsgSender::OutgoingPacket::fill (const juce::IPAddress& t, const oscpkt::Message& m, const std::string* id,
                                         int p, int pauseNs)
{
    // Takes its own clock reading, for callers that have none at hand, such as the ping branch of
    // sendMessage.
    fill (t, m, id, p, pauseNs, VornaTime::getMillisecondCounter());
}

// Copies what the entry needs, so the caller's message may change or go away afterwards. Target,
// message, port, pause, time and key are all assigned, which is what lets a spare entry with old
// contents be used again.
void OscMsgSender::OutgoingPacket::fill (const juce::IPAddress& t, const oscpkt::Message& m, const std::string* id,
                                         int p, int pauseNs, juce::uint32 now)
{
    target = t;

    if (id != nullptr)
        message.reserve ((m.getArguments().size() + 1) * 8); // room for the id, no regrowth

    message = m;

    if (id != nullptr)
        message.pushStr (*id);

    port = p;
    pause = pauseNs;
    queuedAt = now;
    // The arguments and the id are not part of the key: two messages with different values for one
    // target, port and address share it, and so the later can replace the earlier.
    key = makeKey (t, p, message.addressPattern());
}

// Decides whether a sent entry may be stored for reuse. It adds up capacities, not sizes, because
// capacity is the memory a stored entry goes on holding.
bool OscMsgSender::OutgoingPacket::isWorthKeeping() const noexcept
{
    constexpr size_t maxKeptBytes = 2048, maxKeptArguments = 32;
    const auto& arguments = message.getArguments();

    // The argument array is bounded by itself, since the loop below counts just the text and data
    // inside the arguments.
    if (arguments.capacity() > maxKeptArguments)
        return false;

    auto bytes = message.addressPattern().capacity() + message.typeTags().capacity();

    for (auto& a : arguments)
        bytes += a.text.capacity() + a.data.capacity();

    return bytes <= maxKeptBytes;
}

// Makes the number by which queued duplicates are found, so equal target text, port and address
// must give equal keys on whichever thread they are made.
juce::int64 OscMsgSender::OutgoingPacket::makeKey (const juce::IPAddress& target, int port, const std::string& address)
{
    // The framework's text hash (h = 101 h + code point) of target text, port and address
    // joined, made without joining them. The hash of the target's text and the port's digits
    // is kept from the previous call on this thread; the address continues from it.
    struct LastPrefix
    {
        juce::IPAddress target;
        int port = 0;
        juce::uint64 hash = 0;
        // Without this flag the fresh record, with port 0 and a default address, would pass for a
        // real previous call whose hash is 0.
        bool known = false;
    };

    // One record per thread, so no lock is needed.
    thread_local LastPrefix last;

    // Going on from an earlier hash gives the same result as hashing the joined text in one go.
    // Starting at 0, the text "80" gives 101 * 56 + 48 = 5704.
    const auto continueHash = [] (juce::uint64 hash, const char* text)
    {
        // ASCII bytes are their own code points; the rest is read as the framework reads UTF-8.
        auto* p = reinterpret_cast<const unsigned char*> (text);
        for (; *p != 0 && *p < 0x80; ++p)
            hash = 101u * hash + *p;

        for (juce::CharPointer_UTF8 t (reinterpret_cast<const char*> (p)); ! t.isEmpty();)
            hash = 101u * hash + (juce::uint64) t.getAndAdvance();

        return hash;
    };

    // Compared by bytes and not with the framework's equality: the hash is made from the address
    // text, and a mapped IPv6 address has another text than its IPv4 form.
    if (! last.known || last.port != port || ! isSameAddress (last.target, target))
    {
        char portText[16];
        // to_chars writes no closing zero, so one byte of the buffer is held back for it; the
        // longest 32-bit int takes 11 characters.
        const auto portEnd = std::to_chars (portText, portText + sizeof (portText) - 1, port).ptr;
        *portEnd = 0;

        last.target = target;
        last.port = port;
        last.hash = continueHash (continueHash (0, target.toString().toRawUTF8()), portText);
        last.known = true;
    }

    return (juce::int64) continueHash (last.hash, address.c_str());
}

//==============================================================================
namespace
{
    bool startsWith (const std::string& text, const std::string& prefix)
    {
        // A text shorter than the prefix compares as different, so no length check is needed.
        return text.compare (0, prefix.size(), prefix) == 0;
    }

    bool isAscii (const std::string& text)
    {
        for (auto c : text)
            if ((unsigned char) c >= 0x80)
                return false;

        return true;
    }

    // Most addresses begin with none of the prefixes below: an ASCII text is refused by its
    // bytes, without making a framework string of it.
    bool isNeverDismissable (const std::string& address)
    {
        // Must cover the beginning of each address that isDismissableOutgoingAddressText accepts.
        // A rule added there without its prefix here would have no effect on ASCII addresses, as
        // they are refused before the rule is reached.
        static const std::string prefixes[] = {
            "/Vg/ui", "/ZX", OscAddresses::shortRequestAll.getText().toStdString(),
            OscAddresses::appHereIam.getText().toStdString(), OscAddresses::rootLong.getText().toStdString(),
            OscAddresses::appControlAutoconnect.getText().toStdString()
        };

        // An address with other bytes is not decided here; it goes on to the full check with
        // framework strings.
        if (! isAscii (address))
            return false;

        for (auto& prefix : prefixes)
            if (startsWith (address, prefix))
                return false;

        return true;
    }

    bool isDismissableOutgoingAddressText (const std::string& address)
    {
        // The cheap refusal comes first, so that the framework string below is made just for
        // addresses that may match.
        if (isNeverDismissable (address))
            return false;

        const auto a = oscString (address);

        // "/Vg/ui/a" is accepted here, "/Vg/ui/inc" is not. An address with "/inc" still goes
        // through the rules below.
        if ((a.startsWith ("/Vg/ui") || a.startsWith ("/ZX")) && ! a.contains ("/inc"))
            return true;

        // These two must match as a whole text, unlike the prefix rules around them.
        if (a == OscAddresses::shortRequestAll.getText() || a == OscAddresses::appHereIam.getText())
            return true;

        // The root prefix alone is not enough: the address must also pass
        // startsWithSupersedableRequest.
        if (a.startsWith (OscAddresses::rootLong.getText()) && OscAddresses::startsWithSupersedableRequest (a))
            return true;

        return a.startsWith (OscAddresses::appControlAutoconnect.getText());
    }
}

// Tells whether dropping an earlier message in favour of a later one would change the outcome. Two
// swaps, for example, cancel each other, so sending just the second would leave the partners
// swapped.
bool isOrderDependentMessage (const oscpkt::Message& message)
{
    const auto& address = message.addressPattern();
    const auto endsWith = [&address] (const char* tail)
    {
        const auto n = std::strlen (tail);
        // The length is tested first because address.size() - n would wrap around for an address
        // shorter than the tail.
        return address.size() >= n && address.compare (address.size() - n, n, tail) == 0;
    };

    // A link or unlink copies settings between partners, a swap undoes itself when repeated.
    for (auto* tail : { "/stereo", "/swap", "/hwChannelSwap", "/dec" })
        if (endsWith (tail))
            return true;

    // A mute or solo of the int -1 toggles.
    if (endsWith ("/mute") || endsWith ("/solo"))
    {
        // Reads the first argument alone, so an id appended at the end by fill does not disturb
        // the test.
        auto args = message.arg();
        std::int32_t value = 0;
        // A first argument of 0 or 1, or one that is not an int32, gives false, and such a mute or
        // solo may be superseded.
        return args.isInt32() && args.popInt32 (value).isOk() && value == -1;
    }

    return false;
}

bool isDismissableOutgoingMessage (const oscpkt::Message& message)
{
    // The address is asked first, since its answer is cached; the arguments are looked at just for
    // addresses that may be dismissed.
    return isDismissableOutgoingAddress (message.addressPattern()) && ! isOrderDependentMessage (message);
}

// Decided once per address text on each thread: the answer depends on the text alone.
bool isDismissableOutgoingAddress (const std::string& address)
{
    struct Entry
    {
        // The full text is kept because different addresses can fall into the same slot.
        std::string text;
        bool dismissable = false;
        // Tells an unused slot from one that holds the answer for an empty address.
        bool known = false;
    };

    // A table of 64 slots per thread, so no lock is needed. The hash picks one slot, and a second
    // address that lands there replaces the first, which costs a new decision but gives no wrong
    // answer.
    thread_local std::array<Entry, 64> cache;
    auto& entry = cache[std::hash<std::string>() (address) % cache.size()];

    if (! entry.known || entry.text != address)
        entry = { address, isDismissableOutgoingAddressText (address), true };

    return entry.dismissable;
}

juce::String getOutgoingOscStatistics()
{
    auto& s = getOutgoingStatistics();
    // Whole milliseconds, rounded down: a sum of 7 over 2 samples gives 3. With no samples it
    // gives 0 and does not divide.
    auto average = [] (juce::int64 sum, juce::int64 n) { return juce::String (n > 0 ? sum / n : 0); };
    const auto averages = " Average Send Time: " + average (s.sendTimeSum, s.sends)
                        + "ms. Average WaitForReadiness: " + average (s.waitSum, s.waits) + "ms.";

    // sendMessage counts addresses from debug level 1 on, so below that just the averages are
    // given.
    if (getOscDebugLevel() <= 0)
        return "Osc Statistics disabled. \n " + averages;

    const juce::ScopedLock sl (s.lock);
    // Counter milliseconds turned into minutes: 90000 ms are 1.5 min, so an address counted 30
    // times shows a rate of 20 per minute.
    const auto minutes = (float) (VornaTime::getMillisecondCounter() - s.start.load()) / 60000.0f;
    juce::String text ("Outgoing OSC Statistics over " + juce::String (minutes, 2) + "min:\n" + averages);

    for (auto& [key, count] : s.counts)
        text << key << " : Count: " << juce::String (count) << ". Rate: "
             << juce::String ((float) count / minutes, 2) << "/min.\n";

    return text;
}

//==============================================================================
OscMsgSender::OscMsgSender()
    : juce::Thread ("OscMsgSender")
{
    // The first backup copy of the settings is due 30 s after construction; run and
    // changeListenerCallback set the later ones.
    nextBackupTime = juce::Time::currentTimeMillis() + 30000;
    ++liveSenders;

    // The framework makes the shared pointer behind weak references on the first one taken,
    // without a lock; client records on several threads take theirs at once, so it is made
    // here, before any other thread sees the sender.
    masterReference.getSharedPointer (this);

    SenderServices::updateOwnAddresses();

    dismissDoubles = SenderServices::readBool ("DismissOutgoingDoubleMessages", true);
    numberToCheck = SenderServices::readInt ("DismissOutgoingDoubleMessagesNumberToCheck", 20);

    if (! dismissDoubles)
        VornaLog::write ("CRITICAL: DISMISSAL of double outgoing messages is disabled. Should be enabled by default");

    // Both arrays get the same room because a pass swaps them, so each takes its turn as the
    // queue.
    queue.ensureStorageAllocated (1000);
    working.ensureStorageAllocated (1000);
    useCompression = SenderServices::readBool ("UseCompression", true);

    // shouldForwardToSecondary looks these up as whole texts, for devices of kind 2. The spelling
    // counts as it stands: an address written differently is not found.
    commandAddresses = {
        "/VORNAgorvel/control/ConnectRequest", "/VORNAgorvel/control/RequestUserList",
        "/VORNAgorvel/user/RequestUserInfo", "/VORNAgorvel/control/TakeSnaphot", "/Vg/co/takeSnapshot",
        "/VORNAgorvel/control/UpdateSnaphot", "/VORNAgorvel/control/DeleteSnaphotById",
        "/VORNAgorvel/control/MoveSnapshotUp", "/VORNAgorvel/control/MoveSnapshotDown",
        "/VORNAgorvel/control/RenameSnapshotById", "/VORNAgorvel/control/RecallSnapshotByIndex",
        "/VORNAgorvel/control/CopyLogToUSB", "/VORNAgorvel/control/RecallFirstSnapshot",
        "/VORNAgorvel/control/RecallNextSnapshot", "/VORNAgorvel/control/RecallPreviousSnapshot",
        "/Vg/co/recall", "/Vg/Ping", "/Vg/co/recallInd", "/Vg/co/recallFirst", "/Vg/co/recallNext",
        "/Vg/co/recallPrev", "/VORNAgorvel/control/ApplyXMLSettingsToAllUsers",
        "/VORNAgorvel/control/presetSelect", "/VORNAgorvel/control/presetDelete",
        "/VORNAgorvel/control/presetSave", "/VORNAgorvel/control/presetCopyToUSB",
        "/VORNAgorvel/control/CurrentTime", "/VORNAgorvel/user/KeepMeAlive", "/Vg/scribbleAllMappedChOn"
    };
}

// Ends the send thread before the containers and the socket are released, because a pass on that
// thread uses them.
OscMsgSender::~OscMsgSender()
{
    // A message queued from now on starts no thread on the departing sender.
    std::call_once (sendThreadStart, [] {});

    // Counted down before the thread stops; the sender that brings the count to 0 saves the
    // settings.
    if (--liveSenders == 0)
        SenderServices::saveSettingsIfNeeded();

    // The flag is set before the wake-up, so that the thread leaving its wait in run finds it and
    // ends its loop.
    signalThreadShouldExit();
    notify();
    stopThread (2000);

    // The broadcast containers' locks come before the socket's, as on the send thread.
    broadcastPackets.clear();
    broadcastQueue.clear();

    {
        const juce::ScopedLock sl (socketLock);
        working.clear();
        queue.clear();
    }

    closeSocket();
    measurement.reset();
}

namespace
{
    // Read without a lock by getInstance and by the settings hook, hence atomic.
    std::atomic<OscMsgSender*> instance { nullptr };
    // Held while the sender is created and while it is stopped before exit, so the two cannot
    // overlap.
    juce::CriticalSection creationLock;
    // The lock is re-entrant, so it does not stop a getInstance call made on the same thread from
    // inside the constructor. This flag does: such a call gets null and no second sender is made.
    bool creating = false;
}

void OscMsgSender::stopInstanceBeforeExit()
{
    // Held during the whole stop, so a first getInstance on another thread waits until it is over.
    const juce::ScopedLock sl (creationLock);
    if (auto* sender = instance.load())
        sender->stopBeforeExit();
}

void OscMsgSender::stopBeforeExit()
{
    // Uses up the once flag with an empty call, so that a message queued later does not start the
    // thread again.
    std::call_once (sendThreadStart, [] {});

    signalThreadShouldExit();
    notify();

    // The pass below is for a sender whose thread has ended. After a timeout it is left out, and
    // what is still queued is not sent.
    if (! stopThread (2000))
    {
        VornaLog::write ("WARNING: The send thread did not end within 2 s.");
        return;
    }

    // What a closing window queued last (its goodbyes) still goes out.
    sendPendingMessages();
}

OscMsgSender* OscMsgSender::getInstance()
{

    // The usual way out: once the sender exists, no lock is taken.
    if (auto* existing = instance.load())
        return existing;

    const juce::ScopedLock sl (creationLock);

    // Asked again under the lock, since another thread may have created the sender while this one
    // waited.
    if (instance.load() == nullptr && ! creating)
    {
        creating = true;
        // Stored before its thread starts, so code on that thread that calls getInstance finds the
        // sender without waiting for the creation lock.
        instance = new OscMsgSender();
        instance.load()->startSendThreadOnce();
        creating = false;

        // A change of the settings moves this instance's next backup copy to 5 s later.
        setOwnAddressUpdateHook ([]
        {
            if (auto* sender = instance.load())
                getAppSettings()->addChangeListener (sender);
        });
        updateOwnIpAddresses();
    }

    // Null just for a call made on the creating thread while the constructor is still running;
    // other threads have waited at the lock.
    return instance.load();
}

int OscMsgSender::getTechnicianMode() const
{
    // Above the limit of 20 in shouldForwardToSecondary, so with this value commands pass the mode
    // test there.
    return 1000;
}

void OscMsgSender::startSendThreadOnce()
{
    // Later calls do nothing. That includes calls after the destructor or stopBeforeExit has used
    // up the flag.
    std::call_once (sendThreadStart, [this] { startThread (juce::Thread::Priority::high); });
}

//==============================================================================
void OscMsgSender::sendMessage (const juce::IPAddress& target, int port, const oscpkt::Message& message,
                                bool withoutId, bool deliverLocallyToo, int pauseNs, bool forwardToSecondaries)
{
    // A sender not made through getInstance gets its thread with its first message.
    startSendThreadOnce();

    // Just logged: the message is still queued, or written if it is a ping.
    if (! isThreadRunning())
        VornaLog::write ("CRITICAL: Thread is not even running.");

    // Dropped without a log line or a result: the default address, a message in an error state,
    // and ports from 12000 up. Port 11999 is the highest accepted.
    if (target == juce::IPAddress() || port >= 12000 || ! message.isOk())
        return;

    const auto pingKind = pingKindOf (message.addressPattern());
    // Null when no id is wanted, which fill takes as the sign to append nothing.
    const auto id = withoutId ? nullptr : identity.getUuidBytes();
    std::unique_ptr<oscpkt::Message> copyToForward;

    // A ping skips the queue: it is neither bundled, nor superseded, nor held back by the pauses
    // of a pass. The caller waits for the write instead.
    if (pingKind.ping)
    {
        OutgoingPacket copy;
        copy.fill (target, message, id.get(), port, pauseNs);

        oscpkt::PacketWriter writer;
        writer.addMessage (copy.message);

        const int result = writePacket (target.toString(), port, writer.packetData(), (int) writer.packetSize());

        // A failed ping is logged and not tried again. That includes the case where no socket
        // exists yet, for which writePacket returns -1.
        if (result <= 0)
            VornaLog::write ("ERROR: Failed to send ping to " + target.toString() + ":" + juce::String (port));

        // Moved and not copied, as the writer already holds the bytes and the temporary entry is
        // done with. The id, if there was one, goes along.
        copyToForward = std::make_unique<oscpkt::Message> (std::move (copy.message));
    }
    else
    {
        // Held from the clock reading to the add, so entries stand in the queue in the order of
        // their time stamps and no pass takes the queue halfway through.
        const juce::ScopedLock sl (queue.getLock());

        // One clock reading stamps the entry and dates the working-set figure.
        const auto now = VornaTime::getMillisecondCounter();
        auto entry = takeSpareEntryLocked();
        entry->fill (target, message, id.get(), port, pauseNs, now);

        // Copied only when there is a secondary device to forward it to.
        if (forwardToSecondaries && hasSecondaryDevices())
            copyToForward = std::make_unique<oscpkt::Message> (entry->message);

        // Runs before the new entry is added; otherwise the search, which starts at the newest
        // slot, would find that entry itself.
        if (dismissDoubles && isDismissableOutgoingMessage (entry->message))
            dismissQueuedDuplicates (*entry);

        const auto megabytes = SenderServices::getWorkingSetMegabytes (now);
        // Just a warning, the entry is queued all the same. The first comes above 1000 MB, the
        // next above 1005 MB, then above 1010 MB.
        if (megabytes > memoryGuardMegabytes.load())
        {
            VornaLog::write ("CRITICAL: UDP/OSC OUT Backlog: Memory Load high: " + juce::String (megabytes) + " MB.");
            memoryGuardMegabytes = memoryGuardMegabytes.load() + 5.0f;
        }

        // The queue owns the entry from here on.
        queue.add (entry.release());
    }

    if (getOscDebugLevel() >= 1)
    {
        auto& s = getOutgoingStatistics();
        juce::uint32 expected = 0;
        // Succeeds while start is still 0, so the first counted message fixes the beginning of the
        // statistics and later ones leave it alone.
        s.start.compare_exchange_strong (expected, VornaTime::getMillisecondCounter());

        // If the lock is taken, for instance while the statistics are being printed, this message
        // goes uncounted; sending does not wait for it.
        const juce::ScopedTryLock stl (s.lock);
        // Digits are taken out so that channels share one line: "/a/12/mute" and "/a/3/mute" both
        // count as "/a//mute".
        if (stl.isLocked())
            s.counts[oscString (message.addressPattern()).removeCharacters ("0123456789")] += 1;
    }

    // The flag is tested again because a ping has filled copyToForward regardless of it.
    if (forwardToSecondaries && copyToForward != nullptr && hasSecondaryDevices()
        && ! getUserName().endsWith ("_)"))
    {
        const RscLockTryGuard guard (secondaryDevices.getLock(), 500);

        // After 500 ms without the lock just the forwarding is given up; the message itself is
        // already queued or written.
        if (! guard.isEntered())
        {
            VornaLog::write (VornaLog::timeoutText ("INFO: ", "OscMsgSender", __LINE__));
        }
        else
        {
            const auto mode = getTechnicianMode();

            for (int i = 0; i < secondaryDevices.size(); ++i)
            {
                // A copy of the device, so the call below does not rely on a reference into the
                // array.
                const auto device = secondaryDevices.getReference (i);

                // The copy already carries the id if there is one, so withoutId is true and no
                // second id is appended. The last argument false ends the recursion after one
                // level.
                if (device.address != target && shouldForwardToSecondary (*copyToForward, i, mode))
                    sendMessage (device.address, device.port, *copyToForward, true, deliverLocallyToo, pauseNs, false);
            }
        }
    }

    // Read by run before its next wait. Nothing here wakes the thread, so a wait already in
    // progress runs to its end.
    waitTime = shortWaitTime;
    copyToForward.reset();

    // Runs after the queue's lock is released and passes on the caller's message, without the id
    // that was appended to the queued copy.
    if (deliverLocallyToo && ! pingKind.plain)
        deliverLocally (target, message);
}

// The caller must hold the queue's lock, which also guards spareEntries. The entry returned may
// still have its old contents, so fill has to follow.
std::unique_ptr<OscMsgSender::OutgoingPacket> OscMsgSender::takeSpareEntryLocked()
{
    if (spareEntries.empty())
        return std::make_unique<OutgoingPacket>();

    auto entry = std::move (spareEntries.back());
    spareEntries.pop_back();
    return entry;
}

// Takes over the entries a pass has finished with. Each is either stored in spareEntries or
// deleted, and sent is left empty, so no pointer is used twice.
void OscMsgSender::keepSpareEntries (std::vector<OutgoingPacket*>& sent)
{
    // Never waits for the lock: without it the entries are simply freed.
    const juce::ScopedTryLock sl (queue.getLock());

    for (auto* entry : sent)
    {
        // The lock is tested first, so spareEntries is not touched without it.
        if (sl.isLocked() && spareEntries.size() < maxSpareEntries && entry->isWorthKeeping())
            spareEntries.emplace_back (entry);
        else
            delete entry;
    }

    sent.clear();
}

// Removes the newest queued entry with the same key. The new entry is then added at the end of the
// queue, so the message goes out at the later position and not in the place of the old one.
void OscMsgSender::dismissQueuedDuplicates (const OutgoingPacket& newEntry)
{
    // sendMessage already holds this lock on the same thread, and the re-entrant lock lets it in
    // again.
    const RscLockTryGuard guard (queue.getLock(), 1000);
    if (! guard.isEntered())
        return;

    // The slots are read in place: the queue's lock is held throughout.
    auto** slots = queue.data();
    const int n = queue.size();
    // With 50 slots and a count of 20 the search covers slots 49 down to 30. Emptied slots count
    // as well, and a shorter queue is searched down to slot 0.
    const int end = juce::jmax (n - numberToCheck.load(), 0);

    for (int i = n - 1; i >= end; --i)
    {
        if (auto* entry = slots[i]; entry != nullptr && entry->key == newEntry.key)
        {
            // The slot is emptied and not removed, so the others keep their places. Code that
            // walks the queue or working must therefore expect null.
            slots[i] = nullptr;
            delete entry;
            return;
        }
    }
}

void OscMsgSender::sendAndDestroy (const juce::IPAddress& target, int port, oscpkt::Message message,
                                   bool withoutId, bool deliverLocallyToo, int pauseNs)
{
    sendMessage (target, port, message, withoutId, deliverLocallyToo, pauseNs, true);
}

void OscMsgSender::sendToMany (const juce::IPAddress& target, int port, const std::vector<oscpkt::Message>& messages,
                               bool withoutId, bool deliverLocallyToo, int pauseNs)
{
    for (auto& m : messages)
        sendMessage (target, port, m, withoutId, deliverLocallyToo, pauseNs, true);
}

// Throws away what is queued and what a running pass has not sent yet. Queued broadcasts are not
// touched.
void OscMsgSender::flushOutgoingMessages()
{
    VornaLog::write ("INFO: Flushing outgoing messages.");

    {
        const RscLockTryGuard guard (queue.getLock(), 2000);
        // The argument true deletes the entries as well as the slots.
        if (guard.isEntered())
            queue.clear (true);
        else
            VornaLog::write (VornaLog::timeoutText ("INFO: ", "OscMsgSender", __LINE__));
    }

    // Makes a running pass leave its loop at the next slot, so that it gives up passLock sooner.
    // It has to be set before the wait for that lock.
    abortFlag = true;
    {
        const RscLockTryGuard guard (passLock, 2000);
        if (guard.isEntered())
            working.clear (true);
        else
            VornaLog::write (VornaLog::timeoutText ("INFO: ", "OscMsgSender", __LINE__));
    }
    // Cleared again even if the lock was not obtained; left set, it would make later passes send
    // nothing from working.
    abortFlag = false;
}

int OscMsgSender::getNumBeingSent() const
{
    const juce::ScopedLock sl (working.getLock());
    // Counts slots, including those emptied by a dismissal or by bundling, unlike getNumQueued.
    return working.size();
}

int OscMsgSender::getNumQueued() const
{
    const juce::ScopedLock sl (queue.getLock());
    // Dismissed entries leave null slots behind, which are not counted.
    int n = 0;
    for (auto* e : queue)
        if (e != nullptr)
            ++n;
    return n;
}

//==============================================================================
void OscMsgSender::setPacketLimit (int nanoseconds)
{
    // In nanoseconds, from 0 to 20 ms; a value outside is moved to the nearer end.
    packetLimit = juce::jlimit (0, 20000000, nanoseconds);
}

int OscMsgSender::getPacketLimit() const noexcept
{
    return juce::jmin (packetLimit.load(), 20000000);
}

int OscMsgSender::updateDoubleMessageCheckCount()
{
    numberToCheck = SenderServices::readInt ("DismissOutgoingDoubleMessagesNumberToCheck", 200000);
    return numberToCheck;
}

juce::String OscMsgSender::getUserName() const
{
    const juce::ScopedLock sl (userNameLock);
    return userName;
}

juce::String OscMsgSender::getUserBaseName() const
{
    // "Desk(2)" gives "Desk"; a name without a bracket comes back whole.
    return getUserName().upToFirstOccurrenceOf ("(", false, false);
}

bool OscMsgSender::userNameEndsWithBracket() const
{
    return getUserName().endsWith (")");
}

void OscMsgSender::setUserName (const juce::String& name)
{
    const juce::ScopedLock sl (userNameLock);
    userName = name;
}

//==============================================================================
void OscMsgSender::addConnectionChangeListener (ConnectionChangeListener* listener)
{
    const std::lock_guard<std::mutex> guard (connectionListenersLock);

    // A listener already listed is not added again, so one change does not call it twice.
    for (auto& l : connectionListeners)
        if (l.get() == listener)
            return;

    // Held by weak reference: a listener that was deleted without being removed reads as null and
    // is cleaned out at the next notification.
    connectionListeners.add (listener);
}

// Returns once no other thread is inside a call to this listener, so the caller may delete it
// afterwards.
void OscMsgSender::removeConnectionChangeListener (ConnectionChangeListener* listener)
{
    // A unique_lock, because the wait below has to release it while calls on other threads finish.
    std::unique_lock<std::mutex> guard (connectionListenersLock);

    // Goes backwards, so that a removal does not shift slots still to be visited.
    for (int i = connectionListeners.size(); --i >= 0;)
        if (connectionListeners.getReference (i).get() == listener)
            connectionListeners.remove (i);

    const auto self = std::this_thread::get_id();
    connectionListenerCallEnded.wait (guard, [&]
    {
        return std::none_of (connectionListenerCalls.begin(), connectionListenerCalls.end(), [&] (const ListenerCall& call)
        {
            // A call on this same thread is not waited for. A listener that removes itself inside
            // its own callback would otherwise wait for itself without end.
            return call.listener == listener && call.thread != self;
        });
    });
}

void OscMsgSender::notifyConnectionChange (int reasonCode)
{
    // Plain copies for the walk below, so that the lock is not held while listeners run and they
    // may add or remove listeners themselves.
    juce::Array<ConnectionChangeListener*> listeners;
    {
        const std::lock_guard<std::mutex> guard (connectionListenersLock);

        // Listeners deleted in the meantime are dropped before the copy is made.
        for (int i = connectionListeners.size(); --i >= 0;)
            if (connectionListeners.getReference (i).get() == nullptr)
                connectionListeners.remove (i);

        connectionListeners.minimiseStorageOverheads();
        for (auto& l : connectionListeners)
            listeners.add (l.get());
    }

    const auto self = std::this_thread::get_id();

    for (auto* listener : listeners)
    {
        {
            // Called only while still listed: a removal since the copy was taken has won.
            const std::lock_guard<std::mutex> guard (connectionListenersLock);
            const bool listed = std::any_of (connectionListeners.begin(), connectionListeners.end(),
                                             [listener] (const juce::WeakReference<ConnectionChangeListener>& l)
                                             { return l.get() == listener; });
            if (! listed)
                continue;

            // Noted under the same lock as the check above. A removal therefore either comes
            // first, and the call is skipped, or finds this record and waits for it.
            connectionListenerCalls.push_back ({ listener, self });
        }

        listener->connectionChanged (reasonCode, true);

        {
            const std::lock_guard<std::mutex> guard (connectionListenersLock);
            // Erases one record and stops: a notification nested in the callback on this thread
            // may have noted the same listener again.
            for (auto it = connectionListenerCalls.begin(); it != connectionListenerCalls.end(); ++it)
                if (it->listener == listener && it->thread == self)
                {
                    connectionListenerCalls.erase (it);
                    break;
                }
        }

        // Wakes removals that wait for this call; they check the records again.
        connectionListenerCallEnded.notify_all();
    }
}

void OscMsgSender::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Each change sets the time anew, so during a run of changes the backup copy waits until 5 s
    // have passed without one.
    if (SenderServices::isSettingsStore (source))
        nextBackupTime = juce::Time::currentTimeMillis() + 5000;
}

//==============================================================================
void OscMsgSender::addSecondaryDevice (const juce::String& name, const juce::String& id, const juce::IPAddress& address,
                                       int port, int deviceType)
{
    // Devices of this type are not recorded, and listeners hear nothing of them.
    if (deviceType == 200)
        return;

    {
        const RscLockTryGuard guard (secondaryDevices.getLock(), 1000);
        if (! guard.isEntered())
            return;

        // One entry per address: a second device at the same address is ignored even if its name
        // or port differs.
        for (auto& d : secondaryDevices)
            if (d.address == address)
                return;

        SecondaryDevice device;
        device.name = name;
        device.id = id;
        device.address = address;
        device.port = port;
        device.deviceType = deviceType;
        // Kind 3 is for names ending in "_)" and kind 2 for the rest. shouldForwardToSecondary
        // applies a different rule to each.
        device.kind = name.endsWith ("_)") ? 3 : 2;
        secondaryDevices.add (device);
        // Brought up to date under the array's lock, here and in clearSecondaryDevices, so that
        // the two agree.
        numSecondaryDevices = secondaryDevices.size();
    }

    // Called after the lock is released, so listeners do not run while it is held.
    notifyConnectionChange (secondaryDeviceAddedCode);
}

void OscMsgSender::clearSecondaryDevices()
{
    const juce::ScopedLock sl (secondaryDevices.getLock());
    secondaryDevices.clear();
    numSecondaryDevices = 0;
}

OscMsgSender::SecondaryDevice OscMsgSender::getSecondaryDevice (int index) const
{
    // An index out of range gives an empty device. Its kind 0 fits neither forwarding rule, so
    // nothing is sent to it.
    const juce::ScopedLock sl (secondaryDevices.getLock());
    return juce::isPositiveAndBelow (index, secondaryDevices.size()) ? secondaryDevices.getReference (index)
                                                                      : SecondaryDevice { {}, {}, {}, 0, 0, 0 };
}

int OscMsgSender::getNumSecondaryDevices() const
{
    // Without secondary devices the answer is 1, and the getters below then describe the user's
    // own device whatever the index.
    return juce::jmax (1, secondaryDevices.size());
}

juce::String OscMsgSender::getSecondaryDeviceName (int index) const
{
    return secondaryDevices.isEmpty() ? getUserName() : getSecondaryDevice (index).name;
}

juce::String OscMsgSender::getSecondaryDeviceId (int index) const
{
    return secondaryDevices.isEmpty() ? getUserName() : getSecondaryDevice (index).id;
}

int OscMsgSender::getSecondaryDeviceKind (int index) const
{
    // 1 is the answer for an empty list; recorded devices have 2 or 3.
    return secondaryDevices.isEmpty() ? 1 : getSecondaryDevice (index).kind;
}

juce::String OscMsgSender::getSecondaryDeviceAddress (int index) const
{
    return secondaryDevices.isEmpty() ? juce::IPAddress().toString() : getSecondaryDevice (index).address.toString();
}

int OscMsgSender::getSecondaryDevicePort (int index) const
{
    return secondaryDevices.isEmpty() ? 0 : getSecondaryDevice (index).port;
}

juce::Array<OscMsgSender::SecondaryDevice> OscMsgSender::getSecondaryDeviceList() const
{
    const juce::ScopedLock sl (secondaryDevices.getLock());
    juce::Array<SecondaryDevice> copy;
    copy.addArray (secondaryDevices);
    return copy;
}

juce::String OscMsgSender::getSecondaryDeviceNameByIp (const juce::IPAddress& address) const
{
    const juce::ScopedLock sl (secondaryDevices.getLock());
    for (auto& d : secondaryDevices)
        if (d.address == address)
            return d.name;

    // An unknown address gets the user's own name, not an empty text.
    return getUserName();
}

// Chooses what a secondary device receives: kind 2 gets the listed commands, kind 3 gets whatever
// its namesake sends.
bool OscMsgSender::shouldForwardToSecondary (const oscpkt::Message& message, int index, int userMode) const
{
    const auto device = getSecondaryDevice (index);
    const auto user = getUserName();

    // The whole address must be in the list; one that merely begins with a listed text is not
    // forwarded.
    const bool byCommand = device.kind == 2 && commandAddresses.contains (oscString (message.addressPattern()))
                        && userMode > 20;
    // Compares the names up to their endings. For the user "Desk(2)" and the device "Desk(2_)"
    // both sides are "Desk(2", so the message is forwarded.
    const bool byUser = device.kind == 3
                     && user.upToFirstOccurrenceOf (")", false, false)
                            .equalsIgnoreCase (device.name.upToFirstOccurrenceOf ("_)", false, false));
    const bool sameName = device.name.equalsIgnoreCase (user);

    // A device with the user's own full name is left out, and a user whose name ends in "_)"
    // forwards nothing.
    return (byCommand || byUser) && ! sameName && ! user.endsWith ("_)");
}

//==============================================================================
void OscMsgSender::broadcastMessage (const oscpkt::Message& message, bool withoutId)
{
    // The queue owns this copy and frees it when it is cleared, so the caller keeps its own
    // message.
    auto* copy = new oscpkt::Message (message);
    if (! withoutId)
        copy->pushStr (*identity.getUuidBytes());

    {
        const juce::ScopedLock sl (broadcastQueue.getLock());
        broadcastQueue.add (copy);
    }

    waitTime = shortWaitTime;
    // Comes after the add, so that the first pass of a newly started thread can already find the
    // message.
    startSendThreadOnce();
}

int OscMsgSender::getNumQueuedBroadcasts() const
{
    const juce::ScopedLock sl (broadcastQueue.getLock());
    return broadcastQueue.size();
}

void OscMsgSender::sendToBroadcastAddresses (int port, oscpkt::Message message)
{
    // Held during the whole loop below, so the number of addresses and their indexes do not change
    // under it.
    SenderServices::BroadcastListLock listLock (2000);

    if (! listLock.isEntered())
    {
        VornaLog::write ("CRITICAL: Timeout during sendBroadcast: OscMsgSender:" + juce::String (__LINE__));
        return;
    }

    if (SenderServices::getNumBroadcastAddresses() == 0)
        VornaLog::write ("CRITICAL: I was asked to send a broadcast but no broadcast IPs available.");

    // Each address gets a message through the ordinary queue, with the id, local delivery and
    // forwarding, and not through broadcastQueue.
    for (int j = 0; j < SenderServices::getNumBroadcastAddresses(); ++j)
        sendMessage (SenderServices::getBroadcastAddress (j), port, message, false, true, 0, true);
}

//==============================================================================
void OscMsgSender::addLocalHandler (OscMessageHandler* handler)
{
    if (handler == nullptr)
        return;

    const juce::SpinLock::ScopedLockType sl (localHandlersLock);

    for (auto& h : *localHandlers)
        if (h.refersTo (handler))
            return;

    // The list is replaced and not changed in place. A thread that got the old one from
    // getLocalHandlers can walk it to the end without a lock.
    auto changed = std::make_shared<LocalHandlerList> (*localHandlers);
    changed->push_back (handler->getLink());
    localHandlers = std::move (changed);
    // Set after the new list is in place, so a thread that sees the flag also finds the handler.
    anyLocalHandlers = true;
}

std::shared_ptr<const OscMsgSender::LocalHandlerList> OscMsgSender::getLocalHandlers() const
{
    const juce::SpinLock::ScopedLockType sl (localHandlersLock);
    // The shared pointer keeps this list alive for the caller even if another replaces it
    // meanwhile.
    return localHandlers;
}

void OscMsgSender::removeGoneLocalHandlers()
{
    const juce::SpinLock::ScopedLockType sl (localHandlersLock);

    // Builds a new list for the same reason as addLocalHandler: others may still be walking the
    // old one.
    auto changed = std::make_shared<LocalHandlerList>();
    for (auto& h : *localHandlers)
        if (h.isAlive())
            changed->push_back (h);

    // Read before the move below, which leaves changed without a list.
    anyLocalHandlers = ! changed->empty();
    localHandlers = std::move (changed);
}

void OscMsgSender::deliverLocally (const juce::IPAddress& target, const oscpkt::Message& message)
{
    // Most senders never get a local handler: they are told apart without taking the list.
    if (! anyLocalHandlers.load (std::memory_order_acquire))
        return;

    const auto handlers = getLocalHandlers();
    if (handlers->empty())
        return;

    const auto own = SenderServices::getOwnAddresses();
    // Without an own address, the text of the default address stands for the source.
    const auto source = (own.isEmpty() ? juce::IPAddress() : own.getFirst()).toString();

    // Made once and shared by the handlers that take it, through a reference-counted pointer.
    OscMessageHandler::HandleOSC::Ptr packet = new OscMessageHandler::HandleOSC (
        source, std::make_unique<oscpkt::Message> (message),
        std::make_unique<OscAddress> (oscString (message.addressPattern())), true);

    bool anyGone = false;

    for (auto& link : *handlers)
    {
        const bool alive = link.use ([&] (OscMessageHandler& handler)
        {
            // A handler gets the packet if the target is the address it receives local messages
            // for.
            if (handler.getLocalDeliveryAddress() == target)
                handler.queueOscPacket (packet);
        });

        // A link whose handler is gone is just noted here; the clean-up waits until the loop has
        // ended.
        anyGone = anyGone || ! alive;
    }

    if (anyGone)
        removeGoneLocalHandlers();
}

void OscMsgSender::deliverLocallyAll (const juce::IPAddress& target, std::vector<oscpkt::Message> messages)
{
    for (auto& m : messages)
        deliverLocally (target, m);
}

//==============================================================================
void OscMsgSender::run()
{
    // One round is a pass, a backup if due, and a wait. Shutdown sets the exit flag and then wakes
    // the wait.
    while (! threadShouldExit())
    {
        sendPendingMessages();

        const auto now = juce::Time::currentTimeMillis();
        // The backup runs between passes on this thread, so a slow copy delays the next pass but
        // does not interrupt one.
        if (now > nextBackupTime.load() && SenderServices::settingsExist())
        {
            SenderServices::copySettingsToBackup();
            nextBackupTime = now + fifteenMinutes;
        }

        // Read afresh in each round, because sendMessage and broadcastMessage set it to the short
        // time when there is work.
        wait (waitTime.load());
    }
}

void OscMsgSender::createSocketIfNeeded()
{
    const juce::ScopedLock sl (socketLock);

    // Called in each pass; it does nothing until closeSocket has removed the old socket.
    if (socket != nullptr)
        return;

    // The argument true permits sending to broadcast addresses.
    socket = std::make_unique<juce::DatagramSocket> (true);
    const int handle = socket->getRawSocketHandle();

    const int systemSize = SocketSendOptions::getSendBufferSize (handle);
    // Without a stored setting, the size the system gave the socket is asked for again.
    const int requested = SenderServices::readInt ("SendBufferSize", systemSize);
    SocketSendOptions::setSendBufferSize (handle, requested);
    int got = SocketSendOptions::getSendBufferSize (handle);

    // The system may round or cap the request: probe for the largest size it grants.
    int trial = got, step = got / 2;
    while (step > 512)
    {
        SocketSendOptions::setSendBufferSize (handle, trial);
        got = SocketSendOptions::getSendBufferSize (handle);
        // Steps up while the size is granted and down when it is not. With a cap of 10000 and 8000
        // granted at first, it tries 8000, 12000 and 10000 and ends with 10000.
        trial = trial - got > 1 ? trial - step : trial + step;
        step /= 2;
    }

    VornaLog::write ("INFO: Send Buffer is this big: " + juce::String (got) + ". We requested " + juce::String (requested));
}

// Gives a positive number when the socket can be written, 0 on a timeout and a negative number on
// an error or without a socket.
int OscMsgSender::waitUntilSocketReady (int timeoutMs)
{
    juce::DatagramSocket* s = nullptr;
    {
        // The lock is released before the wait, so a ping on another thread can be written while
        // this one waits.
        const juce::ScopedLock sl (socketLock);
        s = socket.get();
        if (s == nullptr || s->getRawSocketHandle() < 0)
            return -1;
    }

    std::shared_ptr<const TransportHooks> hooks;
    {
        const juce::SpinLock::ScopedLockType sl (transportHooksLock);
        hooks = transportHooks;
    }

    // Only the send thread closes the socket, so it stays while this thread waits on it.
    if (hooks != nullptr && hooks->waitUntilReady)
        return hooks->waitUntilReady (timeoutMs);

    // The argument false asks for readiness to write, not to read.
    return s->waitUntilReady (false, timeoutMs);
}

// Callers hold socketLock, so the socket cannot be closed during the write.
int OscMsgSender::writeToTransport (const juce::String& address, int port, const void* data, int size)
{
    std::shared_ptr<const TransportHooks> hooks;
    {
        // The hooks are copied out, so the spin lock is not held during the write.
        const juce::SpinLock::ScopedLockType sl (transportHooksLock);
        hooks = transportHooks;
    }

    if (hooks != nullptr && hooks->write)
        return hooks->write (address, port, data, size);

    return socket != nullptr ? socket->write (address, port, data, size) : -1;
}

void OscMsgSender::setTransportHooksForTesting (TransportHooks hooks)
{
    // Built before the lock is taken and then put in place whole; a call already using the old
    // hooks keeps them through its own pointer.
    auto shared = std::make_shared<const TransportHooks> (std::move (hooks));
    const juce::SpinLock::ScopedLockType sl (transportHooksLock);
    transportHooks = std::move (shared);
}

int OscMsgSender::getNumKeptForTesting() const
{
    const juce::ScopedTryLock passTry (passLock);
    // Does not wait: -1 means that another thread holds passLock, as during a pass.
    return passTry.isLocked() ? working.size() : -1;
}

// The caller holds both passLock and the queue's lock, since entries move from one array to the
// other here.
void OscMsgSender::mergeQueueIntoKeptEntries()
{
    // Entries kept from passes that could not send: those too old to be sent go now, not
    // at a write that may not come while the socket stays unwritable, and beyond a bound
    // the oldest go. Then the kept entries go first, in their order, and a newer entry for
    // the same target, port and address supersedes a kept one.
    const auto now = VornaTime::getMillisecondCounter();
    int aged = 0;

    for (int i = working.size(); --i >= 0;)
    {
        auto* kept = working.getUnchecked (i);
        // An age of exactly maxPacketAgeMs is already too old, the same limit as at the write in
        // sendPendingMessages.
        const bool tooOld = kept != nullptr && VornaTime::millisecondsUntil (now, kept->queuedAt) >= (int) maxPacketAgeMs;

        if (tooOld)
            ++aged;

        // Emptied slots go as well, so the bound below counts real entries.
        if (kept == nullptr || tooOld)
            working.remove (i, true);
    }

    // The oldest entries stand first. With 3 more than maxKeptEntries, the first 3 are deleted.
    // The queue is added afterwards, so working may exceed the bound again until the next merge.
    const int beyond = juce::jmax (0, working.size() - maxKeptEntries);
    working.removeRange (0, beyond, true);

    if (aged > 0)
        VornaLog::write ("CRITICAL: Not sending old packet. " + juce::String (aged)
                         + " kept while the network was not ready are older than "
                         + juce::String (maxPacketAgeMs) + " ms.");

    if (beyond > 0)
        VornaLog::write ("CRITICAL: Dropping " + juce::String (beyond)
                         + " outgoing messages kept while the network was not ready: at most "
                         + juce::String (maxKeptEntries) + " are kept.");

    for (auto* entry : queue)
    {
        if (entry == nullptr)
            continue;

        // Clears each kept entry with the same key, not just the newest, and leaves a null slot
        // that the pass skips.
        if (dismissDoubles && isDismissableOutgoingMessage (entry->message))
            for (int i = 0; i < working.size(); ++i)
                if (auto* kept = working.getUnchecked (i); kept != nullptr && kept->key == entry->key)
                    working.set (i, nullptr, true);

        working.add (entry);
    }

    // The argument false leaves the entries alone, because working owns them now; true would
    // delete them under it.
    queue.clear (false);
}

void OscMsgSender::dropBroadcasts()
{
    {
        // The two locks are taken one after the other and not together, and each container is left
        // as it is if its lock is not free within 100 ms.
        const RscLockTryGuard guard (broadcastPackets.getLock(), 100);
        if (guard.isEntered())
            broadcastPackets.clear();
    }

    const RscLockTryGuard guard (broadcastQueue.getLock(), 100);
    if (guard.isEntered())
        broadcastQueue.clear();
}

// One pass: takes over the queue, makes sure there is a writable socket, sends the entries bundled
// by target, and then sends the broadcasts.
void OscMsgSender::sendPendingMessages()
{
    if (passesHeld)
        return;

    {
        // Neither lock is waited for here. If another pass is running or a sender is adding, the
        // entries stay queued for the next round.
        const juce::ScopedTryLock passTry (passLock);
        if (! passTry.isLocked())
            return;

        const juce::ScopedTryLock queueTry (queue.getLock());
        if (! queueTry.isLocked())
            return;

        // Swapping is the quick way and needs an empty working array. Entries left from a pass
        // that found no writable socket must be merged instead, or they would go back into the
        // queue.
        if (working.isEmpty())
            working.swapWith (queue);
        else
            mergeQueueIntoKeptEntries();
    }

    // The queue's lock is free again by now, so senders can add messages while the pass writes.
    const RscLockTryGuard pass (passLock, 10000);
    if (! pass.isEntered())
        return;

    // However the pass ends, the entries it sent are kept for later messages or freed,
    // while the pass still holds its lock.
    struct KeepSentEntries
    {
        OscMsgSender& sender;
        ~KeepSentEntries() { sender.keepSpareEntries (sender.sentEntries); }
    } keepSentEntries { *this };

    createSocketIfNeeded();
    // Both counters are for one pass; the totals in the log lines start again here.
    errors = 0;
    successes = 0;

    // False until a first wait has succeeded, and again after a failure, so a new socket is tested
    // before it is used.
    if (! socketReady)
    {
        const int result = waitUntilSocketReady (10000);

        if (result > 0)
        {
            socketReady = true;
        }
        else
        {
            VornaLog::write (result == 0 ? "Error: Outgoing Port timed out, reconnecting."
                                         : "Error: Outgoing Port returned an error, reconnecting.");
            // Closing it makes the next pass create a new one in createSocketIfNeeded.
            closeSocket();
            socketReady = false;
            SenderServices::updateOwnAddresses();

            // Broadcasts are dropped here, while the entries in working stay. The next pass finds
            // them and joins them with the newer ones in mergeQueueIntoKeptEntries.
            const juce::ScopedLock sl1 (broadcastPackets.getLock());
            const juce::ScopedLock sl2 (broadcastQueue.getLock());
            broadcastPackets.clear();
            broadcastQueue.clear();
            return;
        }
    }

    if (broadcastPackets.size() > floodLimit)
    {
        VornaLog::write ("Critical: Many broadcast packets!");
        broadcastPackets.clear();
    }

    if (getNumQueuedBroadcasts() > floodLimit)
    {
        VornaLog::write ("Critical: Many broadcast messages!");
        broadcastQueue.clear();
    }

    const int debugLevel = getOscDebugLevel();

    if (! working.isEmpty())
    {
        int empty = 0;
        // Null slots at this point are entries dismissed by a newer one; bundling has not begun
        // yet.
        for (auto* e : working)
            if (e == nullptr)
                ++empty;

        if (debugLevel >= 2)
            VornaLog::write ("This run had " + juce::String (empty) + " redundant packets that were dismissed. We would have sent "
                             + juce::String (working.size()) + ", but instead we will only send " + juce::String (working.size() - empty));

        // The age of the entries is measured from here, so the pauses within this pass do not make
        // a message too old.
        const auto passStart = VornaTime::getMillisecondCounter();
        const auto waitStart = juce::Time::getMillisecondCounter();
        const int readiness = waitUntilSocketReady (1000);
        const auto waited = juce::Time::getMillisecondCounter() - waitStart;

        auto& stats = getOutgoingStatistics();
        stats.waitSum += waited;
        stats.waits += 1;

        if (waited >= 50)
            VornaLog::write ("CRITICAL: Sock::waitUntilReady took " + juce::String (waited) + " ms. PRES = "
                             + juce::String (readiness) + " " + SocketSendOptions::getLastSystemErrorText());

        if (readiness <= 0)
        {
            VornaLog::write (readiness == 0 ? "CRITICAL: Network out Timeout."
                                            : "CRITICAL: Network out Error. Recovering Network Stack.");
            // Unlike the failed first wait above, this one deletes the entries.
            working.clear (true);
            closeSocket();
            socketReady = false;
            return;
        }

        // A target is skipped for one pass at most; the next pass tries it again.
        blacklist.clear();

        // The working array changes only under the pass lock, which this pass holds: its
        // slots are read and emptied in place.
        auto** slots = working.data();
        const int numSlots = working.size();
        juce::IPAddress lastTarget;
        juce::String addressText;

        for (int n = 0; n < numSlots; ++n)
        {
            // Set by flushOutgoingMessages. The entries not yet written are collected after the
            // loop without being sent.
            if (abortFlag)
                break;

            auto* entry = slots[n];
            // Either dismissed by a newer entry or already sent within the bundle of an earlier
            // one.
            if (entry == nullptr)
                continue;

            // The same writer serves the datagrams of this and later passes, so its buffer need
            // not be allocated again.
            auto& writer = passWriter.init();
            currentPause = juce::jmax (getPacketLimit(), entry->pause);
            juce::String addedList;

            // With a single slot there is nothing to bundle, and messages to port 8199 go out one
            // by one. An entry that finds no partner is still sent as a bundle of one.
            if (numSlots >= 2 && entry->port != 8199)
            {
                writer.startBundle (oscpkt::TimeTag::immediate()).addMessage (entry->message);

                if (debugLevel >= 2)
                    addedList << "\n" << oscString (entry->message.addressPattern()) << "; ";

                // After ten slots that do not fit, null ones included, the search ends. This
                // bounds the work for each datagram when many targets are mixed.
                int misses = 10;
                for (int j = n + 1; j < numSlots && misses > 0; ++j)
                {
                    const auto built = writer.isOk() ? writer.packetSizeSoFar() : 0;
                    // Tested before the next message is added, so a datagram can grow past 1000
                    // bytes by its last message: at 990 bytes one of 200 still joins, and then the
                    // search ends.
                    if (built >= 1000)
                        break;

                    auto* other = slots[j];
                    if (other == nullptr || other->port != entry->port || ! isSameTarget (other->target, entry->target))
                    {
                        --misses;
                        continue;
                    }

                    // A bundled message adds a tenth of its pause. With 1000000 ns for the first
                    // and five partners with the same pause, it comes to 1500000 ns.
                    currentPause += juce::jmax (getPacketLimit(), other->pause) / 10;

                    if (oscpkt::fullPatternMatch (other->message.addressPattern(), measuredAddress))
                        SenderServices::registerTestPacket (measurement, other->message);

                    writer.addMessage (other->message);

                    if (debugLevel >= 2)
                        addedList << oscString (other->message.addressPattern()) << "; ";

                    // The writer has the bytes, so the entry is finished with. Emptying the slot
                    // below keeps the outer loop from sending it twice and leaves it with one
                    // owner.
                    sentEntries.push_back (other);
                    slots[j] = nullptr;
                }

                writer.endBundle();
            }
            else
            {
                writer.addMessage (entry->message);
            }

            // An entry stamped after passStart gets age 0; the unsigned difference would otherwise
            // wrap to a huge number and look too old.
            const auto age = entry->queuedAt > passStart ? 0u : passStart - entry->queuedAt;
            // The first entry decides for the whole datagram, partners included.
            const bool tooOld = age >= maxPacketAgeMs;

            if (tooOld)
                VornaLog::write ("CRITICAL: Not sending old packet.");

            const bool blacklisted = blacklist.contains (entry->target);

            // Consecutive datagrams mostly go to one target: its text is made once for them.
            if (addressText.isEmpty() || ! isSameAddress (lastTarget, entry->target))
            {
                lastTarget = entry->target;
                addressText = lastTarget.toString();
            }

            if (blacklisted || tooOld)
            {
                VornaLog::write ("CRITICAL: Msg not sent because "
                                 + (blacklisted ? " IP " + addressText + " is blacklisted. " : juce::String())
                                 + "Msg is " + juce::String (age) + " ms old.");
                // Passes over the write and the pause; the entry stays in its slot and is
                // collected after the loop.
                continue;
            }

            const int size = (int) writer.packetSize();
            const int result = writePacket (addressText, entry->port, writer.packetData(), size);

            const int octet = entry->target.address[3];
            // The pause is halved when this byte differs from that of the previous datagram, so
            // 1000000 ns become 500000 ns. Datagrams in a row to one target keep the full pause.
            if (octet != lastOctet)
                currentPause /= 2;
            // At most 100 ms, however many pauses a bundle has added up.
            currentPause = juce::jmin (currentPause, 100000000);
            lastOctet = octet;

            if (currentPause >= 1)
                SocketSendOptions::pauseNanoseconds (currentPause);

            if (debugLevel >= 2)
            {
                const auto first = firstTextOf (writer);
                // These are logged from level 4 on. A bundle's first text is "#bundle", so just
                // datagrams sent singly are held back.
                const bool quiet = first == "/Vg/Ping" || first == "/Vq/Ping"
                                || first == "/VORNAgorvel/user/OutputMeters" || first == "/VORNAgorvel/user/InputMeters";

                if (! quiet || debugLevel >= 4)
                    VornaLog::write ("OSC OUT: " + first + " to " + addressText + ":" + juce::String (entry->port) + " "
                                     + juce::String (result) + " bytes. " + addedList);
            }

            // Holds for compressed datagrams too, as writePacket returns the uncompressed size
            // when the whole datagram was written.
            if (result == size)
            {
                ++successes;
            }
            else if (result >= 0)
            {
                // Nothing or part of the datagram left: an error, and the target is skipped for the pass.
                // Negative results were counted by writePacket already.
                ++errors;
                VornaLog::write ("CRITICAL: Message send error: " + juce::String (readiness) + ", Bytes send: "
                                 + juce::String (result) + " of " + juce::String (size) + ", Total Errors: "
                                 + juce::String (errors) + ", target: " + addressText + ":" + juce::String (entry->port)
                                 + " " + oscString (entry->message.addressPattern()) + " ");
                blacklist.addIfNotAlreadyThere (entry->target);
            }

            // A datagram far larger than usual does not keep its room for the next passes.
            if (size > maxKeptDatagramBytes)
                passWriter = oscpkt::PacketWriter();

            if (threadShouldExit())
                return;
        }

        // What is left in the slots, such as the first entry of each datagram and those skipped,
        // follows the bundled partners into sentEntries.
        for (auto* entry : working)
            if (entry != nullptr)
                sentEntries.push_back (entry);

        // Clears without deleting, because sentEntries holds the pointers now.
        working.clear (false);
    }

    const bool haveBroadcasts = broadcastPackets.size() > 0 || getNumQueuedBroadcasts() > 0;

    // Only broadcasts seen here are dropped: a pass that found none must not clear one queued
    // meanwhile (a search request vanished that way).
    if (haveBroadcasts)
    {
        if (socketReady)
            sendBroadcastPackets (0);
        else
            dropBroadcasts();
    }
}

void OscMsgSender::sendBroadcastPackets (int)
{
    {
        // The packets' lock before the queue's, in the order every other place takes both.
        const juce::ScopedLock pl (broadcastPackets.getLock());
        const juce::ScopedLock sl (broadcastQueue.getLock());
        // Packets left from an earlier call are removed, so the array holds just those made from
        // the current queue.
        broadcastPackets.clear();

        for (auto* m : broadcastQueue)
        {
            // Each broadcast gets a datagram of its own; they are not bundled.
            auto* writer = new oscpkt::PacketWriter();
            writer->addMessage (*m);
            broadcastPackets.add (writer);

            if (threadShouldExit())
                return;
        }

        broadcastQueue.clear();
    }

    // Waited for without the containers' locks, so broadcastMessage can add to the queue in the
    // meantime.
    const int readiness = waitUntilSocketReady (500);
    if (readiness <= 0)
    {
        VornaLog::write ("INFO: Network out Timeout on Broadcast. " + juce::String (readiness));
        return;
    }

    const juce::ScopedLock packetsLock (broadcastPackets.getLock());
    SenderServices::BroadcastListLock listLock (2000);

    if (! listLock.isEntered())
    {
        VornaLog::write ("CRITICAL: Timeout during sendBroadcast: OscMsgSender:" + juce::String (__LINE__));
        return;
    }

    for (auto* packet : broadcastPackets)
    {
        // Indexes of the addresses to which this packet did not go out in full.
        juce::Array<int> failing;
        const int size = (int) packet->packetSize();

        for (int i = 0; i < SenderServices::getNumBroadcastAddresses(); ++i)
        {
            const auto address = SenderServices::getBroadcastAddress (i).toString();
            // Stays -1, and so counts as a failure, if the lock is not free within a second or
            // there is no socket.
            int result = -1;

            {
                const RscLockTryGuard guard (socketLock, 1000);
                if (! guard.isEntered())
                    VornaLog::write (VornaLog::timeoutText ("INFO: ", "OscMsgSender", __LINE__));
                else if (socket != nullptr)
                    result = writeToTransport (address, broadcastPort, packet->packetData(), size);
            }

            if (getOscDebugLevel() >= 3)
                VornaLog::write ("OSC OUT: " + firstTextOf (*packet) + " to " + address + ":" + juce::String (broadcastPort)
                                 + " " + juce::String (result) + " bytes.");

            const auto detail = juce::String (readiness) + ", Bytes failed: " + juce::String (result - size)
                              + ", Total Errors: " + juce::String (errors) + ", target: " + address + ":"
                              + juce::String (broadcastPort);

            if (result == size)
            {
                VornaLog::write ("DEBUG: Broadcast send success: " + detail + " - " + twelveHourClock());
                ++successes;
            }
            else
            {
                failing.add (i);
                VornaLog::write ("INFO: Broadcast send error: " + detail);
            }
        }

        // Just the first failing address is removed, since a removal shifts the indexes noted
        // after it. Another one that still fails is found again with the next packet.
        if (! failing.isEmpty())
            SenderServices::removeBroadcastAddressAt (failing.getFirst());

        // With no address left, the socket is closed and the remaining broadcasts are dropped; the
        // next pass builds a new socket and tests it.
        if (SenderServices::getNumBroadcastAddresses() == 0)
        {
            if (getOscDebugLevel() >= 1)
                VornaLog::write ("CRITICAL: Recovering Network Stack as we found no broadcast.");

            closeSocket();
            socketReady = false;
            broadcastPackets.clear();
            const juce::ScopedLock sl (broadcastQueue.getLock());
            broadcastQueue.clear();
            return;
        }

        if (threadShouldExit())
            return;
    }

    broadcastPackets.clear();
}

//==============================================================================
int OscMsgSender::writePacket (const juce::String& address, int port, const void* data, int size)
{
    const RscLockTryGuard guard (socketLock, 10000);
    if (! guard.isEntered())
    {
        VornaLog::write (VornaLog::timeoutText ("INFO: ", "OscMsgSender", __LINE__));
        return -1;
    }

    // Leaves before noteWriteResult, so this failure is counted neither as a send nor as an error.
    if (socket == nullptr)
        return -1;

    const auto t0 = VornaTime::getMillisecondCounter();
    auto tc = t0;
    int result = 0;
    int compressedLength = 0;
    bool compressed = false;

    // Strictly above the threshold; a datagram of exactly that size goes out as it is.
    if (useCompression && size > compressionThreshold)
    {
        juce::MemoryOutputStream zipped;
        {
            // The inner block matters: the stream writes the rest of its data when it is
            // destroyed, so zipped is complete only after the brace. Level 1 is the fastest
            // compression.
            juce::GZIPCompressorOutputStream zip (zipped, 1);
            zip.write (data, (size_t) size);
        }

        tc = VornaTime::getMillisecondCounter();
        compressed = true;

        const int written = writeToTransport (address, port, zipped.getData(), (int) zipped.getDataSize());

        if (written == (int) zipped.getDataSize())
        {
            // Reported as the uncompressed size, so callers can compare it with what they passed
            // in: 6000 bytes zipped to 1500 and written in full give 6000.
            result = size;
            compressedLength = written;
        }
        else
        {
            result = written;
        }

        if (compressedLength > 2 * compressionThreshold)
        {
            VornaLog::write ("INFO: Message is big: Bytes that should be sent: " + juce::String (size)
                             + " I compressed that to " + juce::String (compressedLength) + ".");

            // An OSC packet is made of 4-byte units, so a size that is not a multiple of 4 is not
            // read as one.
            if (size % 4 == 0)
            {
                oscpkt::PacketReader reader (data, (size_t) size);
                while (auto* m = reader.popMessage())
                    VornaLog::write ("INFO: " + oscMessageToLogString (*m));
            }
        }
    }
    else
    {
        result = writeToTransport (address, port, data, size);
    }

    const auto t1 = VornaTime::getMillisecondCounter();
    if (t1 - t0 >= 200)
        VornaLog::write ("CRITICAL: Sock::write took " + juce::String (t1 - t0) + " ms. Compression took "
                         + juce::String (tc - t0) + " ms of that. Target: " + address + ":" + juce::String (port) + ", "
                         + juce::String (size) + " bytes "
                         + (compressed ? "compressed to " + juce::String (compressedLength) : juce::String ("uncompressed")));

    // Still under socketLock, so two writes do not change the error count at the same time.
    noteWriteResult (address, port, size, result, t1 - t0);
    return result;
}

void OscMsgSender::noteWriteResult (const juce::String& address, int port, int size, int result, juce::uint32 took)
{
    auto& stats = getOutgoingStatistics();
    stats.sendTimeSum += (juce::int64) took;
    stats.sends += 1;

    // Short writes are not counted here; sendPendingMessages counts them itself, so an error is
    // not counted twice.
    if (result < 0)
    {
        ++errors;
        // The system's error text is asked for when the result is -1; other negative results are
        // logged by their number alone.
        VornaLog::write ("CRITICAL: Message send error: Bytes send: " + juce::String (result) + " of " + juce::String (size)
                         + ", Total Errors: " + juce::String (errors) + ", target: " + address + ":" + juce::String (port)
                         + ". Error: " + (result == -1 ? SocketSendOptions::getLastSystemErrorText() : juce::String()));
    }
}

// Works like writePacket but sends the bytes as they are, without compression whatever their size.
int OscMsgSender::writeToSocket (const juce::String& address, int port, const void* data, int size)
{
    const RscLockTryGuard guard (socketLock, 10000);
    if (! guard.isEntered())
    {
        VornaLog::write (VornaLog::timeoutText ("INFO: ", "OscMsgSender", __LINE__));
        return -1;
    }

    if (socket == nullptr)
        return -1;

    const auto t0 = VornaTime::getMillisecondCounter();
    const int result = writeToTransport (address, port, data, size);
    const auto t1 = VornaTime::getMillisecondCounter();

    if (t1 - t0 >= 200)
        VornaLog::write ("CRITICAL: Sock::write took " + juce::String (t1 - t0) + " ms. Target: " + address + ":"
                         + juce::String (port) + ", " + juce::String (size) + " bytes raw.");

    noteWriteResult (address, port, size, result, t1 - t0);
    return result;
}

void OscMsgSender::closeSocket()
{
    // Waits for a write in progress, which holds the same lock, before the socket goes.
    const juce::ScopedLock sl (socketLock);

    if (socket != nullptr)
        socket->shutdown();

    // Leaves null behind, the sign by which createSocketIfNeeded makes a new socket and the write
    // methods return -1.
    socket.reset();
}
