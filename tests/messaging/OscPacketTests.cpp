/*
 * Checks the encoder, decoder, argument reader, packet reader and writer, and address matcher of
 * oscpkt. Three sources of truth are used: round trips through the code under test, datagrams put
 * together by hand from padded strings and big-endian integers, and the bytes and match results of
 * liblo. The helpers turn the same list of messages into bytes once through PacketWriter and once
 * through liblo, so that a test can compare the two vectors directly. The tests share no state:
 * each block builds its own messages, writers and readers.
 */
#include "TestHelpers.h"
#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>
#include <lo/lo.h>

#include <cstdlib>
#include <cstring>

namespace
{
    // A message of the OSC 1.0 wire form written by hand, independent of the encoder.
    std::vector<char> handWritten (std::initializer_list<std::vector<char>> parts)
    {
        // Joins the parts without adding padding, so each part must already be a multiple of four
        // bytes long, as padded and int32Bytes make them.
        std::vector<char> out;
        for (auto& p : parts)
            out.insert (out.end(), p.begin(), p.end());
        return out;
    }

    // Lays a text out as an OSC string: its bytes, one terminating zero, then zeros up to a
    // multiple of four. The terminator is there even when the text fills its last group, so "/a/b"
    // takes 8 bytes while "xy" takes 4.
    std::vector<char> padded (const std::string& s)
    {
        std::vector<char> v (s.begin(), s.end());
        v.push_back (0);
        while (v.size() % 4 != 0)
            v.push_back (0);
        return v;
    }

    // liblo's own bytes of the message's arguments: a message alone, or a bundle of messages
    // with the immediate time tag.
    lo_message toLo (const oscpkt::Message& m)
    {
        auto* lo = lo_message_new();
        for (auto& a : m.getArguments())
        {
            // The integer types share intValue and the floating-point types share floatValue, so
            // the tag alone decides the width written. 'T' and 'F' are their own value and add
            // nothing to the argument bytes.
            switch (a.type)
            {
                case 'i': lo_message_add_int32 (lo, (std::int32_t) a.intValue); break;
                case 'h': lo_message_add_int64 (lo, a.intValue); break;
                case 'f': lo_message_add_float (lo, (float) a.floatValue); break;
                case 'd': lo_message_add_double (lo, a.floatValue); break;
                case 's': lo_message_add_string (lo, a.text.c_str()); break;
                case 'T': lo_message_add_true (lo); break;
                case 'F': lo_message_add_false (lo); break;
                case 'b':
                {
                    // lo_message_add_blob copies the bytes into the message, so the temporary blob
                    // is freed here and not with the message.
                    auto* blob = lo_blob_new ((std::int32_t) a.data.size(), a.data.data());
                    lo_message_add_blob (lo, blob);
                    lo_blob_free (blob);
                    break;
                }
                default: break;
            }
        }
        return lo;
    }

    // Gives the reference bytes for a comparison. Without a bundle only the first message is
    // written, and the list must not be empty in that case because front() is read.
    std::vector<char> libloBytes (const std::vector<oscpkt::Message>& messages, bool bundle)
    {
        std::vector<lo_message> los;
        for (auto& m : messages)
            los.push_back (toLo (m));

        size_t size = 0;
        void* bytes = nullptr;
        lo_bundle b = nullptr;

        if (bundle)
        {
            // The tag must be the one PacketWriter::startBundle() writes by default, since the
            // bundles are compared byte for byte, time tag included.
            b = lo_bundle_new (LO_TT_IMMEDIATE);
            for (size_t i = 0; i < messages.size(); ++i)
                lo_bundle_add_message (b, messages[i].addressPattern().c_str(), los[i]);
            // With a null target liblo allocates the buffer itself and reports its length in size,
            // so the buffer belongs to this function and is released with std::free below.
            bytes = lo_bundle_serialise (b, nullptr, &size);
            lo_bundle_free_recursive (b); // the messages too, and the paths it copied
            // The recursive free has already released these messages. Emptying the list keeps the
            // loop at the end from freeing them a second time.
            los.clear();
        }
        else
        {
            bytes = lo_message_serialise (los.front(), messages.front().addressPattern().c_str(), nullptr, &size);
        }

        // The bytes are copied out before the buffer is freed.
        std::vector<char> out (static_cast<char*> (bytes), static_cast<char*> (bytes) + size);
        std::free (bytes);
        for (auto* lo : los)
            lo_message_free (lo);
        return out;
    }

    std::vector<char> writerBytes (const oscpkt::PacketWriter& w)
    {
        // A writer of size 0 gives an empty vector without its data pointer being read. A failed
        // writer therefore compares unequal to any real datagram.
        return w.packetSize() > 0 ? std::vector<char> (w.packetData(), w.packetData() + w.packetSize()) : std::vector<char>();
    }

    std::vector<char> int32Bytes (std::int32_t i)
    {
        // The shifts work on the unsigned value so that negative numbers yield their two's
        // complement bytes. The highest byte comes first, as OSC wants it: 42 becomes 0 0 0 42.
        const auto u = (std::uint32_t) i;
        return { char (u >> 24), char (u >> 16), char (u >> 8), char (u) };
    }
}

// One block per area of the wire code: round trip, hand-written bytes, reader errors, refused
// input, bundles, and agreement with liblo on bytes and on pattern matching.
class OscPacketTests : public juce::UnitTest
{
public:
    OscPacketTests() : juce::UnitTest ("OSC packet", "messaging") {}

    void runTest() override
    {
        beginTest ("every argument type survives the wire form");
        {
            oscpkt::Message m ("/Vg/ui/1/ch/3/gaindB");
            // The zero inside the blob shows that its length is taken from the size field and not
            // from a terminator. Five bytes also need three bytes of padding on the wire.
            const char blob[] = { 1, 2, 3, 0, 5 };
            m.pushInt32 (-7).pushInt64 (1234567890123LL).pushFloat (-3.5f).pushDouble (0.125)
             .pushStr ("name with \xc3\xa9").pushBlob (blob, sizeof (blob)).pushBool (true).pushBool (false);

            const auto wire = bytesOf (m);
            expect (wire.size() % 4 == 0);

            oscpkt::Message back (wire.data(), wire.size());
            expect (back.isOk());
            expectEquals (juce::String (back.addressPattern()), juce::String ("/Vg/ui/1/ch/3/gaindB"));
            expectEquals (juce::String (back.typeTags()), juce::String ("ihfdsbTF"));

            // The two flags start with the opposite of the value expected, so a popBool that left
            // its target untouched would fail the test.
            std::int32_t i = 0; std::int64_t h = 0; float f = 0; double d = 0; std::string s;
            std::vector<char> b; bool t = false, fa = true;
            auto reader = back.arg();
            // Arguments come out in the order they were pushed, and each pop has to name the type
            // of the next one.
            reader.popInt32 (i).popInt64 (h).popFloat (f).popDouble (d).popStr (s).popBlob (b).popBool (t).popBool (fa);
            // True only if no pop failed and nothing is left over, so an extra argument would be
            // noticed as well.
            expect (reader.isOkNoMoreArgs());
            expectEquals (i, -7);
            expect (h == 1234567890123LL);
            expectEquals (f, -3.5f);
            expectEquals (d, 0.125);
            // The text holds a two-byte character, so both sides are read explicitly as UTF-8.
            // JUCE's plain const char* constructor is meant for ASCII.
            expectEquals (juce::String (juce::CharPointer_UTF8 (s.c_str())), juce::String (juce::CharPointer_UTF8 ("name with \xc3\xa9")));
            expect (b == std::vector<char> (blob, blob + sizeof (blob)));
            expect (t && ! fa);
        }

        beginTest ("decoding matches a hand-written datagram");
        {
            // The parts take 8, 4, 4 and 4 bytes, 20 in all: address, type tags, the integer and
            // the string.
            const auto wire = handWritten ({ padded ("/a/b"), padded (",is"), int32Bytes (42), padded ("xy") });
            oscpkt::Message m (wire.data(), wire.size());
            expect (m.isOk());
            std::int32_t i = 0; std::string s;
            expect (m.arg().popInt32 (i).popStr (s).isOkNoMoreArgs());
            expectEquals (i, 42);
            expectEquals (juce::String (s), juce::String ("xy"));

            oscpkt::Message encoded ("/a/b");
            encoded.pushInt32 (42).pushStr ("xy");
            // The same bytes are demanded from the encoder, so an error made alike in encoder and
            // decoder cannot cancel itself out as it could in a round trip.
            expect (encoded.serialise() == wire);
        }

        beginTest ("argument reader errors");
        {
            oscpkt::Message m ("/x");
            m.pushInt32 (1);
            float f = 0;
            // Each m.arg() starts a new reader at the first argument, so the error of one check
            // does not carry over to the next.
            expectEquals ((int) m.arg().popFloat (f).getErr(), (int) oscpkt::TYPE_MISMATCH);
            std::int32_t i = 0;
            // The first pop takes the only argument and succeeds. The second finds none, and the
            // error stays readable at the end of the chain.
            expectEquals ((int) m.arg().popInt32 (i).popInt32 (i).getErr(), (int) oscpkt::NOT_ENOUGH_ARG);
            // pop() without a type skips one argument whatever it is, which leaves this reader at
            // the end and without an error.
            expect (m.arg().pop().isOkNoMoreArgs());
        }

        beginTest ("malformed addresses and error codes");
        {
            struct Case { const char* address; bool ok; };
            for (auto c : { Case { "/ok", true }, Case { "", false }, Case { "no/slash", false } })
            {
                oscpkt::Message m;
                // init sets the address on an existing message. An address has to begin with a
                // slash, so both the empty one and "no/slash" are refused.
                m.init (c.address);
                expect (m.isOk() == c.ok, c.address);
                if (! c.ok)
                    expectEquals ((int) m.getErr(), (int) oscpkt::MALFORMED_ADDRESS_PATTERN);
            }

            // No type-tag string: the address stays readable, the error is 2.
            const auto noTags = padded ("/Vg/co/requestLogFile");
            // The datagram ends right after the padded address.
            oscpkt::Message old (noTags.data(), noTags.size());
            expectEquals ((int) old.getErr(), 2);
            expectEquals (juce::String (old.addressPattern()), juce::String ("/Vg/co/requestLogFile"));

            // Texts that are not UTF-8 are refused: an address or a string argument with a
            // cut-off multi-byte sequence, a stray continuation byte or an overlong form.
            struct TextCase { const char* what; std::string address, text; int err; };
            // The last number is the error expected: 1 when the address is at fault, 3 when the
            // string argument is, 0 when the message is accepted. The final row keeps the check
            // from refusing valid two-byte and four-byte characters.
            const TextCase textCases[] {
                { "address ending in a lead byte", "/Vg/ui/1/ch/1/name\xf0", "x", 1 },
                { "address with a stray continuation byte", "/Vg/\x80", "x", 1 },
                { "text cut inside a character", "/Vg/ui/1/ch/1/name", "Kick\xc3", 3 },
                { "text with an overlong slash", "/Vg/ui/1/ch/1/name", "a\xc0\xaf", 3 },
                { "text with a surrogate", "/Vg/ui/1/ch/1/name", "\xed\xa0\x80", 3 },
                { "valid multi-byte text", "/Vg/ui/1/ch/1/name", "B\xc3\xa4ss \xf0\x9f\x8e\xb8", 0 },
            };
            for (const auto& c : textCases)
            {
                // The datagram is built by hand so that the bad bytes reach the decoder without
                // passing through the encoder first.
                const auto datagram = handWritten ({ padded (c.address), padded (",s"), padded (c.text) });
                oscpkt::Message decoded (datagram.data(), datagram.size());
                expectEquals ((int) decoded.getErr(), c.err, c.what);
                if (c.err == 0)
                    expect (decoded.getArguments().size() == 1 && decoded.getArguments()[0].text == c.text, c.what);
            }

            // A string argument cut short.
            auto cut = handWritten ({ padded ("/a"), padded (",s") });
            // Four letters and no terminating zero: the length stays a multiple of four at 12
            // bytes, so only the missing terminator can make the decoder fail.
            cut.push_back ('x'); cut.push_back ('y'); cut.push_back ('z'); cut.push_back ('w');
            oscpkt::Message broken (cut.data(), cut.size());
            expect (! broken.isOk());
        }

        beginTest ("packet reader: sizes, bundles, nested bundles and their time tags");
        {
            // Five bytes are no multiple of four, so the reader reports an error on the size
            // alone.
            const char five[5] = { '/', 'a', 0, 0, 0 };
            oscpkt::PacketReader sizeReader (five, sizeof (five));
            expectEquals ((int) sizeReader.getErr(), 9);

            oscpkt::Message a ("/a"), b ("/b"), c ("/c");
            a.pushInt32 (1); b.pushStr ("two"); c.pushFloat (3.0f);

            oscpkt::PacketWriter w;
            // The outer bundle has tag 1 and holds /a, an inner bundle with tag 77 around /b, and
            // then /c. Each startBundle needs its own endBundle.
            w.startBundle (oscpkt::TimeTag (1)).addMessage (a)
             .startBundle (oscpkt::TimeTag (77)).addMessage (b).endBundle()
             .addMessage (c).endBundle();
            expect (w.isOk());
            expect (w.packetSize() > 0 && w.packetSize() % 4 == 0);

            oscpkt::PacketReader reader (w.packetData(), w.packetSize());
            expect (reader.isOk());
            juce::StringArray seen;
            juce::Array<juce::uint64> tags;
            // popMessage hands out the messages one by one and returns null after the last.
            while (auto* m = reader.popMessage())
            {
                seen.add (m->addressPattern());
                tags.add (m->timeTag().v);
            }
            expectEquals (seen.joinIntoString (" "), juce::String ("/a /b /c"));
            // /c comes after the inner bundle has ended and must carry the outer tag again, not
            // the 77 read last.
            expect (tags == juce::Array<juce::uint64> { 1, 77, 1 });

            // A bundle element whose size runs past the datagram.
            std::vector<char> bad (w.packetData(), w.packetData() + w.packetSize());
            // "#bundle" with its zero takes 8 bytes and the time tag 8 more, so byte 16 is the
            // highest byte of the first element's size. The 12 bytes of /a then claim to be
            // 0x7f00000c, which is still positive as a signed number but far past the end.
            bad[16] = 0x7f;
            oscpkt::PacketReader badReader (bad.data(), bad.size());
            expectEquals ((int) badReader.getErr(), (int) oscpkt::BAD_BUNDLE_ELEMENT_SIZE);
            expect (badReader.popMessage() == nullptr);

            // Deeply nested bundles are refused, not recursed without end.
            std::vector<char> deep;
            // Built from the inside out: the first pass gives an empty bundle of 16 bytes, and
            // each later pass wraps the result in a header and a size, 20 bytes more. The 100
            // levels end at 1996 bytes, with every size correct, so the depth is the only reason
            // to refuse them.
            for (int i = 0; i < 100; ++i)
            {
                auto header = padded ("#bundle");
                // Adds the eight bytes of the time tag, all zero, after the eight of "#bundle".
                header.resize (16, 0);
                std::vector<char> outer = header;
                if (! deep.empty())
                {
                    auto size = int32Bytes ((std::int32_t) deep.size());
                    outer.insert (outer.end(), size.begin(), size.end());
                    outer.insert (outer.end(), deep.begin(), deep.end());
                }
                deep = outer;
            }
            oscpkt::PacketReader deepReader (deep.data(), deep.size());
            expectEquals ((int) deepReader.getErr(), (int) oscpkt::INVALID_BUNDLE);
        }

        beginTest ("single message packets; one message only outside a bundle");
        {
            oscpkt::Message a ("/a");
            oscpkt::PacketWriter w;
            w.init().addMessage (a);
            expect (w.isOk());
            oscpkt::PacketReader r (w.packetData(), w.packetSize());
            auto* m = r.popMessage();
            expect (m != nullptr && m->addressPattern() == "/a");
            expect (r.popMessage() == nullptr);

            // The writer still holds the first message. A datagram without a bundle has room for
            // just one, so the second puts the writer into its error state.
            w.addMessage (a);
            expect (! w.isOk());
        }

        beginTest ("a datagram holds each message as liblo writes it, alone and in a bundle");
        {
            const char blob[] = { 9, 8, 7 };
            std::vector<oscpkt::Message> messages;
            messages.emplace_back ("/Vg/ui/1/ch/3/gaindB");
            messages.back().pushFloat (-3.5f).pushStr ("abc").pushInt32 (-7);
            messages.emplace_back ("/VORNAgorvel/user/SomeLongerAddress");
            // Covers the 8-byte arguments, a blob of three bytes that needs one of padding, a tag
            // without data, and an empty string, which still takes four zero bytes.
            messages.back().pushInt64 (1234567890123LL).pushDouble (0.125).pushBlob (blob, sizeof (blob)).pushBool (true).pushStr ("");
            // A message without arguments still has a type-tag string, which is a lone comma.
            messages.emplace_back ("/x");

            for (auto& m : messages)
            {
                // A new writer for each message, because outside a bundle a writer accepts only
                // one.
                oscpkt::PacketWriter alone;
                alone.addMessage (m);
                expect (writerBytes (alone) == libloBytes ({ m }, false), m.addressPattern());
            }

            oscpkt::PacketWriter bundled;
            bundled.startBundle();
            for (auto& m : messages)
                bundled.addMessage (m);
            bundled.endBundle();
            expect (writerBytes (bundled) == libloBytes (messages, true));

            // A message without a wire form (no address) fails the datagram.
            oscpkt::PacketWriter failing;
            // The valid message is added first to show that a later failure discards it too: the
            // size falls to 0 instead of leaving half a bundle to be sent.
            failing.startBundle().addMessage (messages[0]).addMessage (oscpkt::Message());
            expect (! failing.isOk());
            expect (failing.packetSizeSoFar() == 0);
        }

        beginTest ("pattern matching, full and partial");
        {
            // A partial match means that the path covers the leading parts of the pattern up to a
            // slash or its end. "/Vg/x" therefore partially matches "/Vg/x/1" but not "/Vg/xyz".
            struct Case { const char* pattern; const char* path; bool full; bool partial; };
            const Case cases[] = {
                { "/Vg",               "/Vg",       true,  true  },
                { "/Vg/ui/1/mute",     "/Vg",       false, true  },
                { "/Vgx/ui",           "/Vg",       false, false },
                { "/Vg/x",             "/Vg/x",     true,  true  },
                { "/Vg/xyz",           "/Vg/x",     false, false },
                { "/Vg/x/1",           "/Vg/x",     false, true  },
                { "/Vg/*/mute",        "/Vg/ui/mute", true, true },
                { "/Vg/ui/{1,2}/mute", "/Vg/ui/2/mute", true, true },
                { "/VG",               "/Vg",       false, false },
            };

            for (auto& c : cases)
            {
                expect (oscpkt::fullPatternMatch (c.pattern, c.path) == c.full, juce::String (c.pattern) + " ~ " + c.path);
                expect (oscpkt::partialPatternMatch (c.pattern, c.path) == c.partial, juce::String (c.pattern) + " ~ " + c.path);
            }

            // The same answers as liblo's matcher itself, also where a character is special only
            // inside brackets or braces, or ends a pattern that never began.
            const char* const patterns[] = { "/Vg/Ping", "/Vg/Pin", "/Vg/Ping/", "/Vg/P]ng", "/Vg/P}ng", "/a,b",
                                             "/a-b", "/a!b", "/Vg/P?ng", "/Vg/P*", "/Vg/P[h-j]ng", "/Vg/P[!i]ng",
                                             "/Vg/{Ping,Pong}", "/Vg/P[ing", "/Vg/{Ping", "", "/" };
            const char* const paths[] = { "/Vg/Ping", "/Vg/P]ng", "/Vg/P}ng", "/a,b", "/a-b", "/a!b", "/Vg/Pong", "/" };

            // Each pattern meets each path, and only agreement with liblo counts, not a result
            // written down here. lo_pattern_match takes the path first and the pattern second, the
            // reverse of fullPatternMatch.
            for (auto* pattern : patterns)
                for (auto* path : paths)
                    expect (oscpkt::fullPatternMatch (pattern, path) == (lo_pattern_match (path, pattern) != 0),
                            juce::String (pattern) + " ~ " + path);

            oscpkt::Message m ("/Vg/ui/1/ch/2/mute");
            // The message's address acts as the pattern: "/Vg" is a leading part of it, which is
            // enough for partialMatch but an error for match.
            expect (m.partialMatch ("/Vg").isOk());
            expectEquals ((int) m.match ("/Vg").getErr(), (int) oscpkt::PATTERN_MISMATCH);
        }
    }
};

// The base class constructor enters the object in JUCE's list of tests, so this instance is what
// makes the test known to the runner.
static OscPacketTests oscPacketTests;
