#pragma once

#include "RecycledAllocation.h"

#include <cstdint>
#include <string>
#include <vector>

// The OSC 1.0 message and packet types of the system: message with time tag, address,
// type tags and arguments, an argument reader with an error state, bundles, and OSC
// address-pattern matching. liblo does the wire encoding and decoding of messages;
// bundles are walked and written here.
namespace oscpkt
{
    struct TimeTag
    {
        std::uint64_t v = 1;

        TimeTag() = default;
        explicit TimeTag (std::uint64_t value) : v (value) {}
        explicit operator std::uint64_t() const { return v; }

        static TimeTag immediate() { return TimeTag (1); }
    };

    enum ErrorCode
    {
        OK_NO_ERROR = 0,
        // raised by Message
        MALFORMED_ADDRESS_PATTERN = 1,
        MALFORMED_TYPE_TAGS = 2,
        MALFORMED_ARGUMENTS = 3,
        UNHANDLED_TYPE_TAGS = 4,
        // raised by Message::ArgReader
        TYPE_MISMATCH = 5,
        NOT_ENOUGH_ARG = 6,
        PATTERN_MISMATCH = 7,
        // raised by PacketReader and PacketWriter
        INVALID_BUNDLE = 8,
        INVALID_PACKET_SIZE = 9,
        BAD_BUNDLE_ELEMENT_SIZE = 10
    };

    // Full OSC 1.0 pattern match of a pattern against a concrete path.
    bool fullPatternMatch (const std::string& pattern, const std::string& path);

    // The pattern matches the path's elements and may go on after them with further elements.
    bool partialPatternMatch (const std::string& pattern, const std::string& path);

    // Allocated singly (as a received message's copy is) from a list of freed ones.
    class Message : public RecycledAllocation<Message>
    {
    public:
        // One argument. Integers of every width live in intValue, floats and doubles in
        // floatValue, strings and symbols in text, blobs and 4-byte MIDI data in data.
        struct Argument
        {
            char type = 0;
            std::int64_t intValue = 0;
            double floatValue = 0.0;
            std::string text;
            std::vector<char> data;
        };

        class ArgReader
        {
        public:
            ArgReader (const Message& message, ErrorCode initialError = OK_NO_ERROR);

            bool isOk() const { return err == OK_NO_ERROR; }
            ErrorCode getErr() const { return err; }
            size_t nbArgRemaining() const;
            bool isOkNoMoreArgs() const { return isOk() && nbArgRemaining() == 0; }

            bool isBool() const;
            bool isInt32() const;
            bool isInt64() const;
            bool isFloat() const;
            bool isDouble() const;
            bool isStr() const;
            bool isBlob() const;

            ArgReader& popBool (bool& value);
            ArgReader& popInt32 (std::int32_t& value);
            ArgReader& popInt64 (std::int64_t& value);
            ArgReader& popFloat (float& value);
            ArgReader& popDouble (double& value);
            ArgReader& popStr (std::string& value);
            ArgReader& popBlob (std::vector<char>& value);
            ArgReader& pop(); // skips one argument of any type

        private:
            const Argument* next (char a, char b = 0);
            char currentType() const;

            const Message* msg;
            size_t index = 0;
            ErrorCode err = OK_NO_ERROR;
        };

        Message() = default;
        explicit Message (const std::string& address, TimeTag timeTag = TimeTag::immediate());

        // Decodes one OSC message from its wire form.
        Message (const void* data, size_t size, TimeTag timeTag = TimeTag::immediate());

        // Sets the address and time tag and drops the arguments; an address that is empty
        // or does not begin with "/" puts the message into the malformed-address state.
        Message& init (const std::string& address, TimeTag timeTag = TimeTag::immediate());
        void clear();
        void reserve (size_t argumentBytes);

        bool isOk() const { return err == OK_NO_ERROR; }
        ErrorCode getErr() const { return err; }

        const std::string& addressPattern() const { return address; }
        const std::string& typeTags() const { return types; }
        TimeTag timeTag() const { return time; }
        void setTimeTag (TimeTag t) { time = t; }

        const std::vector<Argument>& getArguments() const { return args; }

        Message& pushBool (bool value);
        Message& pushInt32 (std::int32_t value);
        Message& pushInt64 (std::int64_t value);
        Message& pushFloat (float value);
        Message& pushDouble (double value);
        Message& pushStr (const std::string& value);
        Message& pushBlob (const void* data, size_t size);

        // Appends a decoded argument of any type that the wire form carries.
        Message& pushArgument (const Argument& argument);
        Message& pushArgument (Argument&& argument);

        ArgReader arg() const { return ArgReader (*this, err); }
        ArgReader match (const std::string& test) const;
        ArgReader partialMatch (const std::string& test) const;

        // The wire form; empty when the message cannot be encoded.
        std::vector<char> serialise() const;
        // Appends the wire form to the bytes; false (the bytes unchanged) when it has none.
        bool appendWireForm (std::vector<char>& out) const;
        size_t wireSize() const;

    private:
        std::string address;
        std::string types;
        std::vector<Argument> args;
        TimeTag time;
        ErrorCode err = OK_NO_ERROR;
    };

    // Reads the messages of one datagram in order, those of nested bundles included,
    // each carrying its bundle's time tag.
    class PacketReader
    {
    public:
        PacketReader() = default;
        PacketReader (const void* data, size_t size) { init (data, size); }

        void init (const void* data, size_t size);

        bool isOk() const { return err == OK_NO_ERROR; }
        ErrorCode getErr() const { return err; }

        // The next message, or nullptr at the end or after an error.
        Message* popMessage();

        // Every message parsed so far, and a way for the receive path to carry on
        // after an error it knows how to mend.
        std::vector<Message>& getParsedMessages() { return messages; }
        void resetError() { err = OK_NO_ERROR; }

    private:
        void parse (const char* begin, const char* end, TimeTag timeTag, int depth);

        std::vector<Message> messages;
        size_t position = 0;
        ErrorCode err = OK_NO_ERROR;
    };

    // Writes a single message or (nested) bundles of messages into one datagram.
    class PacketWriter
    {
    public:
        PacketWriter() = default;

        PacketWriter& init();
        PacketWriter& startBundle (TimeTag timeTag = TimeTag::immediate());
        PacketWriter& endBundle();
        PacketWriter& addMessage (const Message& message);

        bool isOk() const { return err == OK_NO_ERROR; }
        ErrorCode getErr() const { return err; }

        size_t packetSize() const { return isOk() && openBundles.empty() ? storage.size() : 0; }
        size_t packetSizeSoFar() const { return isOk() ? storage.size() : 0; }
        const char* packetData() const { return packetSize() > 0 ? storage.data() : nullptr; }

    private:
        std::vector<char> storage;
        std::vector<size_t> openBundles; // offsets of the size fields of open bundles
        ErrorCode err = OK_NO_ERROR;
    };
}
