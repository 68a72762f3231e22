/*
 * Builds OSC messages in memory and passes them to the reply readers, so no unit or network is
 * needed. The status reader must turn arbitrary bytes into valid text, and the log reader must
 * tell a wrong message shape apart from a blob it will not unpack.
 */
#include "TestHelpers.h"
#include "gui/factory/UnitReplyReaders.h"

#include <zlib.h>

class UnitReplyReadersTests : public juce::UnitTest
{
public:
    UnitReplyReadersTests() : juce::UnitTest ("Production test reply readers", "gui") {}

    void runTest() override
    {
        beginTest ("texts from a unit: broken UTF-8 bytes become \"?\", the text ends at a zero byte");
        {
            // The input is a std::string because one case holds a zero byte, which a plain C
            // string could not carry.
            struct Case { std::string bytes; juce::String expected; };
            // One bad byte becomes one question mark: the cut sequence gives two and the encoded
            // surrogate three. The last case passes length 9, four letters, the zero and four
            // more, since the literal alone would stop at the zero.
            const Case cases[] = { { "<Status/>", "<Status/>" },
                                   { "caf\xc3\xa9", juce::String::fromUTF8 ("caf\xc3\xa9") },
                                   { "cut \xe2\x82", "cut ??" },
                                   { "lone \x80 byte", "lone ? byte" },
                                   { "over\xf8long", "over?long" },
                                   { "nul \xc0\x80 overlong", "nul ?? overlong" },
                                   { "surrogate \xed\xa0\x80", "surrogate ???" },
                                   { std::string ("ends\0here", 9), "ends" } };

            for (const auto& c : cases)
            {
                oscpkt::Message status ("/VORNAGUI/StatusUpdate");
                status.pushStr (c.bytes);
                juce::String text;
                expect (UnitReplyReaders::readStatusText (status, text));
                expectEquals (text, c.expected);
                expect (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
            }

            juce::String text;
            // An argument of the wrong type and a missing argument both return false, so a caller
            // can tell them from an empty text.
            expect (! UnitReplyReaders::readStatusText (oscpkt::Message ("/VORNAGUI/StatusUpdate").pushInt32 (3), text));
            expect (! UnitReplyReaders::readStatusText (oscpkt::Message ("/VORNAGUI/StatusUpdate"), text));
        }

        beginTest ("a log-file reply: only string, int32 and blob are read; the blob inflated within the bound");
        {
            const std::string log = "line one\nline two\n";
            // compressBound gives the worst-case size. compress2 takes it as the room available
            // and overwrites it with the size really used.
            uLongf bound = compressBound ((uLong) log.size());
            std::vector<char> packed ((size_t) bound);
            compress2 (reinterpret_cast<Bytef*> (packed.data()), &bound, reinterpret_cast<const Bytef*> (log.data()),
                       (uLong) log.size(), 9);
            // Trims the unused tail, so the blob ends where the zlib stream ends.
            packed.resize ((size_t) bound);

            const auto reply = [] (const std::vector<char>& blob)
            {
                oscpkt::Message m ("/VORNAapp/control/LogFile");
                m.pushStr ("/log").pushInt32 (3).pushBlob (blob.data(), blob.size());
                return m;
            };

            juce::String text, problem;
            using R = UnitReplyReaders::LogFileResult;
            expect (UnitReplyReaders::readLogFile (reply (packed), 1024, text, problem) == R::read);
            expectEquals (text, juce::String (log));
            // The log is 18 bytes long. A limit of 17 is refused and 18 is accepted, so the limit
            // itself is allowed.
            expect (UnitReplyReaders::readLogFile (reply (packed), log.size() - 1, text, problem) == R::refused);
            expect (UnitReplyReaders::readLogFile (reply (packed), log.size(), text, problem) == R::read, "exactly the bound");
            // An empty blob has the right type but holds no stream, so it is refused with a reason
            // instead of being read as an empty log.
            expect (UnitReplyReaders::readLogFile (reply ({}), 1024, text, problem) == R::refused);
            expectEquals (problem, juce::String ("not a complete zlib stream"));

            // Text in place of the blob is a wrong shape, which is reported as malformed and not
            // as refused.
            oscpkt::Message noBlob ("/VORNAapp/control/LogFile");
            noBlob.pushStr ("/log").pushInt32 (3).pushStr ("text");
            expect (UnitReplyReaders::readLogFile (noBlob, 1024, text, problem) == R::malformed);
            expect (UnitReplyReaders::readLogFile (oscpkt::Message ("/VORNAapp/control/LogFile"), 1024, text, problem)
                    == R::malformed);
        }
    }
};

// Adds the test to JUCE's list when the program starts.
static UnitReplyReadersTests unitReplyReadersTests;
