// Feeds random replies to the production test's readers of what a unit sends back: its
// status text and its log file. Nothing may crash, hang or grow past the log's bound; a
// text read is always valid UTF-8.
//
// The input's first byte picks the shape: a status reply with a text, a log-file reply with
// a path, a level and the rest as its blob (raw, or compressed first so that the inflater
// gets past its header), or arguments of any type in any order.

#include "FuzzBytes.h"
#include "gui/factory/UnitReplyReaders.h"

#include <zlib.h>

#include <vector>

namespace
{
    // Small enough that a fuzzer's input can reach it.
    constexpr size_t fuzzLimit = 1 << 16;

    oscpkt::Message makeAnyArguments (FuzzBytes& bytes, const char* address)
    {
        oscpkt::Message message (address);
        for (int i = 0, n = bytes.next() % 5; i < n && ! bytes.empty(); ++i)
        {
            switch (bytes.next() % 5)
            {
                case 0: message.pushInt32 (bytes.nextInt()); break;
                case 1: message.pushFloat ((float) bytes.nextInt()); break;
                case 2: message.pushStr (bytes.nextRawText (64)); break;
                case 3: message.pushBool ((bytes.next() & 1) != 0); break;
                default:
                {
                    const size_t length = bytes.next() % 64u;
                    std::vector<char> blob;
                    for (size_t k = 0; k < length; ++k)
                        blob.push_back ((char) bytes.next());
                    message.pushBlob (blob.data(), blob.size());
                    break;
                }
            }
        }
        return message;
    }

    void check (const juce::String& text)
    {
        if (! juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()))
            __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzBytes bytes (data, size);
    juce::String text, problem;

    switch (bytes.next() % 4)
    {
        case 0:
        {
            oscpkt::Message status ("/VORNAGUI/StatusUpdate");
            status.pushStr (bytes.nextRawText (255));
            if (UnitReplyReaders::readStatusText (status, text))
                check (text);
            break;
        }

        case 1:
        case 2:
        {
            const bool compressFirst = (bytes.next() & 1) != 0;
            oscpkt::Message log ("/VORNAapp/control/LogFile");
            log.pushStr (bytes.nextRawText (32)).pushInt32 (bytes.nextInt());

            std::vector<char> blob (reinterpret_cast<const char*> (bytes.rest()),
                                    reinterpret_cast<const char*> (bytes.rest()) + bytes.restSize());
            if (compressFirst)
            {
                auto bound = compressBound ((uLong) blob.size());
                std::vector<char> packed ((size_t) bound);
                if (compress2 (reinterpret_cast<Bytef*> (packed.data()), &bound,
                               reinterpret_cast<const Bytef*> (blob.data()), (uLong) blob.size(), 1) == Z_OK)
                {
                    packed.resize ((size_t) bound);
                    blob.swap (packed);
                }
            }

            log.pushBlob (blob.data(), blob.size());
            if (UnitReplyReaders::readLogFile (log, fuzzLimit, text, problem) == UnitReplyReaders::LogFileResult::read)
            {
                check (text);
                if ((size_t) text.getNumBytesAsUTF8() > fuzzLimit)
                    __builtin_trap();
            }
            break;
        }

        default:
        {
            const auto status = makeAnyArguments (bytes, "/VORNAGUI/StatusUpdate");
            if (UnitReplyReaders::readStatusText (status, text))
                check (text);

            const auto log = makeAnyArguments (bytes, "/VORNAapp/control/LogFile");
            if (UnitReplyReaders::readLogFile (log, fuzzLimit, text, problem) == UnitReplyReaders::LogFileResult::read)
                check (text);
            break;
        }
    }

    return 0;
}
