// Feeds random input to the two readers of the status layer that take outside input: the
// subscriber list's handling of subscriptions, status requests, pings and listings from any
// source text, and the settings-file monitor reading any file content. Nothing may crash,
// hang or touch freed memory.
//
// The input's first byte picks the reader. For the list, the next bytes give the source
// text, the address (from the table below or free text) and typed arguments; for the
// monitor the rest of the input is the file.

#include "hardware/RscOscDeviceListHardware.h"
#include "hardware/VORNAppfFileMonitor.h"
#include "messaging/OscAddress.h"
#include "messaging/OscPacket.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

namespace
{
    const char* const addresses[] = { "/VORNAgorvel/Hardware/KeepMePosted", "/VORNAgorvel/Hardware/StatusUpdate",
                                      "/Vg/Ping", "/VORNAgorvel/Hardware/ListDevices" };
    const char* const sources[] = { "127.0.0.1", "127.0.0.2:9111", "0.0.0.0", "1.1.1.1", "10.0.0.7:1", "local", "" };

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

        std::string nextText (size_t longest)
        {
            const size_t length = next() % (longest + 1);
            std::string text;
            for (size_t i = 0; i < length && ! empty(); ++i)
            {
                const char c = (char) next();
                text += c == 0 ? ' ' : c;
            }
            return text;
        }

        const uint8_t* rest() const { return data + position; }
        size_t restSize() const { return size - std::min (size, position); }

    private:
        const uint8_t* data;
        size_t size, position = 0;
    };

    void feedList (RscOscDeviceListHardware& list, Bytes& bytes)
    {
        const auto sourceChoice = bytes.next();
        const std::string source = sourceChoice < std::size (sources) ? sources[sourceChoice] : bytes.nextText (24);

        const auto addressChoice = bytes.next();
        std::string address = addressChoice < 4 * std::size (addresses) ? addresses[addressChoice % std::size (addresses)]
                                                                         : "/" + bytes.nextText (40);

        oscpkt::Message message (address);
        for (int n = bytes.next() % 8; --n >= 0 && ! bytes.empty();)
        {
            switch (bytes.next() % 5)
            {
                case 0:  message.pushBool ((bytes.next() & 1) != 0); break;
                case 1:  message.pushInt32 (bytes.nextInt()); break;
                case 2:  message.pushFloat ((float) bytes.nextInt() / 7.0f); break;
                case 3:  message.pushStr (bytes.nextText (4)); break;
                default: message.pushStr (bytes.nextText (40)); break;
            }
        }

        if (! message.isOk())
            return;

        // The receive path refuses texts that are not UTF-8 before any of them becomes a string.
        if (! juce::CharPointer_UTF8::isValidString (source.c_str(), (int) source.size())
            || ! juce::CharPointer_UTF8::isValidString (address.c_str(), (int) address.size()))
            return;

        for (auto& argument : message.getArguments())
            if ((argument.type == 's' || argument.type == 'S')
                && ! juce::CharPointer_UTF8::isValidString (argument.text.c_str(), (int) argument.text.size()))
                return;

        list.handleOSC (juce::String::fromUTF8 (source.c_str()), message,
                        OscAddress (juce::String::fromUTF8 (address.c_str())), false);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::File settingsFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                         .getChildFile ("vorna-fuzz-" + juce::String (juce::Time::currentTimeMillis()))
                                         .getChildFile ("VORNAapp.ppf");
    static auto list = std::make_unique<RscOscDeviceListHardware>();
    static auto monitor = std::make_unique<VORNAppfFileMonitor> (settingsFile.getFullPathName());
    static int inputsSinceReset = 0;

    // A fresh list now and then, so that the bound and the first-subscription path stay reachable.
    if (++inputsSinceReset > 2000)
    {
        list = std::make_unique<RscOscDeviceListHardware>();
        inputsSinceReset = 0;
    }

    Bytes bytes (data, size);

    if ((bytes.next() & 1) == 0)
    {
        feedList (*list, bytes);
    }
    else
    {
        settingsFile.getParentDirectory().createDirectory();
        settingsFile.replaceWithData (bytes.rest(), bytes.restSize());
        monitor->makeDue();
        monitor->runJob();
        monitor->getReportCopy();
    }

    return 0;
}
