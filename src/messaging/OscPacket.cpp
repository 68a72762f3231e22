/*
 * Builds, decodes and matches OSC messages, and packs them into datagrams or takes them out again.
 * Single messages are converted to and from liblo's message objects, while bundle headers and size
 * fields are read and written by hand in big-endian order. On the way in, PacketReader::init
 * parses the whole datagram at once, recursing through nested bundles, and popMessage then hands
 * out the results, whose arguments an ArgReader walks. On the way out, addMessage has each message
 * append its wire form to the writer's storage, between startBundle and endBundle when a bundle is
 * wanted. Failures are kept as error codes in the objects, so a chain of calls can be checked once
 * at its end.
 */
#include "OscPacket.h"
#include "UntrustedXml.h"

#include <lo/lo.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace oscpkt
{
namespace
{
    // Bounds the recursion of PacketReader::parse, so that a datagram of deeply nested bundles
    // cannot use up the stack.
    constexpr int maxBundleDepth = 32;

    std::uint32_t readBigEndian32 (const char* p)
    {
        // Plain char may be signed: a byte of 0x80 would widen with its upper bits set and spoil
        // the bytes beside it. The bytes 00 00 01 04 give 260.
        const auto* b = reinterpret_cast<const unsigned char*> (p);
        return (std::uint32_t (b[0]) << 24) | (std::uint32_t (b[1]) << 16) | (std::uint32_t (b[2]) << 8) | std::uint32_t (b[3]);
    }

    std::uint64_t readBigEndian64 (const char* p)
    {
        return (std::uint64_t (readBigEndian32 (p)) << 32) | readBigEndian32 (p + 4);
    }

    void writeBigEndian32 (char* p, std::uint32_t v)
    {
        p[0] = char (v >> 24); p[1] = char (v >> 16); p[2] = char (v >> 8); p[3] = char (v);
    }

    // Sorts liblo's decoding failures into the three kinds a Message reports. Whatever concerns
    // neither the path nor the type tags counts as a fault in the arguments.
    ErrorCode errorFromLiblo (int result)
    {
        switch (result)
        {
            case LO_ENOPATH:
            case LO_EINVALIDPATH: return MALFORMED_ADDRESS_PATTERN;
            case LO_ENOTYPE:
            case LO_EINVALIDTYPE: return MALFORMED_TYPE_TAGS;
            case LO_EBADTYPE:     return UNHANDLED_TYPE_TAGS;
            default:              return MALFORMED_ARGUMENTS;
        }
    }

    bool isSupportedType (char t)
    {
        // strchr also finds the terminating zero of its list, so a default-constructed Argument,
        // whose type is 0, would pass without the second test.
        return std::strchr ("ihfdsbTFNIcmtS", t) != nullptr && t != 0;
    }

    // lo_message is itself a pointer type, so the pointer is stripped for unique_ptr. The deleter
    // frees the message on every early return.
    struct LoMessageDeleter { void operator() (lo_message m) const { lo_message_free (m); } };
    using LoMessagePtr = std::unique_ptr<std::remove_pointer<lo_message>::type, LoMessageDeleter>;

    // Rebuilds the arguments as a liblo message, the first step of both encoding and measuring. A
    // type outside the switch gives a null pointer, and the half-built message is freed.
    LoMessagePtr toLiblo (const std::vector<Message::Argument>& args)
    {
        LoMessagePtr m (lo_message_new());

        for (auto& a : args)
        {
            switch (a.type)
            {
                case 'i': lo_message_add_int32 (m.get(), std::int32_t (a.intValue)); break;
                case 'h': lo_message_add_int64 (m.get(), a.intValue); break;
                case 'f': lo_message_add_float (m.get(), float (a.floatValue)); break;
                case 'd': lo_message_add_double (m.get(), a.floatValue); break;
                case 's': lo_message_add_string (m.get(), a.text.c_str()); break;
                case 'S': lo_message_add_symbol (m.get(), a.text.c_str()); break;
                case 'T': lo_message_add_true (m.get()); break;
                case 'F': lo_message_add_false (m.get()); break;
                case 'N': lo_message_add_nil (m.get()); break;
                case 'I': lo_message_add_infinitum (m.get()); break;
                case 'c': lo_message_add_char (m.get(), char (a.intValue)); break;
                case 't':
                {
                    // The 64-bit time tag holds seconds in its upper half and the fraction in its
                    // lower half: 0x0000000200000001 becomes 2 seconds and fraction 1.
                    lo_timetag tt { std::uint32_t (std::uint64_t (a.intValue) >> 32), std::uint32_t (a.intValue) };
                    lo_message_add_timetag (m.get(), tt);
                    break;
                }
                case 'm':
                {
                    std::uint8_t midi[4] = { 0, 0, 0, 0 };
                    // MIDI data is exactly four bytes on the wire; shorter data is filled up with
                    // zeros and longer data is cut.
                    std::memcpy (midi, a.data.data(), std::min<size_t> (4, a.data.size()));
                    lo_message_add_midi (m.get(), midi);
                    break;
                }
                case 'b':
                {
                    lo_blob blob = lo_blob_new (std::int32_t (a.data.size()), a.data.data());
                    lo_message_add_blob (m.get(), blob);
                    lo_blob_free (blob); // the message keeps its own copy of the bytes
                    break;
                }
                default:
                    return {};
            }
        }

        return m;
    }
}

//==============================================================================
bool fullPatternMatch (const std::string& pattern, const std::string& path)
{
    // Only '*', '?', '[' and '{' open a pattern; without them liblo compares the texts
    // character by character to their ends, which is plain equality.
    const auto* p = pattern.c_str();
    while (*p != 0 && *p != '*' && *p != '?' && *p != '[' && *p != '{')
        ++p;

    if (*p == 0)
        return std::strcmp (pattern.c_str(), path.c_str()) == 0;

    // liblo takes the concrete text first and the pattern second, the reverse of this function's
    // own order.
    return lo_pattern_match (path.c_str(), pattern.c_str()) != 0;
}

bool partialPatternMatch (const std::string& pattern, const std::string& path)
{
    // Cut the pattern after as many path elements as the path has, and match that part.
    size_t elements = 0;
    for (auto c : path)
        if (c == '/')
            ++elements;

    // The slash that follows the last wanted element ends the cut. For the path "/a/b" there are 2
    // elements, so the pattern "/a/b/c" stops at its third slash and "/a/b" is matched.
    size_t cut = 0, seen = 0;
    for (; cut < pattern.size(); ++cut)
        if (pattern[cut] == '/' && seen++ == elements)
            break;

    // A pattern with fewer elements than the path cannot cover it: "/a" fails against "/a/b".
    if (seen < elements)
        return false;

    return fullPatternMatch (pattern.substr (0, cut), path);
}

//==============================================================================
Message::Message (const std::string& addr, TimeTag timeTag)
{
    init (addr, timeTag);
}

namespace
{
    // Texts from the wire become framework strings, whose character walk reads past the end
    // of a truncated multi-byte sequence; such texts are refused when the datagram is decoded.
    bool isValidUtf8 (const char* text, size_t length) noexcept
    {
        return isValidUtf8Bytes (text, length);
    }
}

// Each check relies on the ones before it, so their order matters. A failure at an argument keeps
// the arguments decoded before it, and the error code tells that the list is incomplete.
Message::Message (const void* data, size_t size, TimeTag timeTag)
{
    time = timeTag;
    const auto* bytes = static_cast<const char*> (data);

    // The size is tested before the first byte is read. The search for a zero byte proves that the
    // address ends inside the data, without which the assign below would read past it.
    if (size == 0 || bytes[0] != '/' || std::memchr (bytes, 0, size) == nullptr)
    {
        err = MALFORMED_ADDRESS_PATTERN;
        return;
    }

    address.assign (bytes);

    if (! isValidUtf8 (address.data(), address.size()))
    {
        address.clear();
        err = MALFORMED_ADDRESS_PATTERN;
        return;
    }

    // Type tags: a missing or malformed type-tag string leaves the address readable.
    const size_t typesAt = (address.size() + 4) & ~size_t (3);
    if (typesAt >= size || bytes[typesAt] != ',')
    {
        err = MALFORMED_TYPE_TAGS;
        return;
    }

    int result = 0;
    lo_message m = lo_message_deserialise (const_cast<void*> (data), size, &result);

    if (m == nullptr)
    {
        err = errorFromLiblo (result);
        return;
    }

    // Takes ownership before anything can return early. The type string and argument pointers
    // fetched next belong to this message, so everything kept has to be copied out of them.
    LoMessagePtr owner (m);
    const char* loTypes = lo_message_get_types (m);
    lo_arg** argv = lo_message_get_argv (m);
    const int argc = lo_message_get_argc (m);

    args.reserve ((size_t) argc);
    types.reserve ((size_t) argc);

    // Each argument is made in its place: every type that the switch takes is supported.
    for (int i = 0; i < argc; ++i)
    {
        auto& a = args.emplace_back();
        a.type = loTypes[i];
        const lo_arg* v = argv[i];

        // liblo's argument pointers point into packed data: read them byte-wise.
        const auto* raw = reinterpret_cast<const char*> (v);
        // Copies as many bytes as the target variable has, so the variable's type must match the
        // width of the tag: std::int32_t for 'i', std::int64_t for 'h'.
        auto read = [raw] (auto& out) { std::memcpy (&out, raw, sizeof (out)); };

        switch (a.type)
        {
            case 'i': { std::int32_t x; read (x); a.intValue = x; break; }
            case 'h': { std::int64_t x; read (x); a.intValue = x; break; }
            case 'c': { char x; read (x); a.intValue = x; break; }
            case 'f': { float x; read (x); a.floatValue = x; break; }
            case 'd': { double x; read (x); a.floatValue = x; break; }
            case 's':
            case 'S':
                a.text = raw;
                if (! isValidUtf8 (a.text.data(), a.text.size()))
                {
                    // Drops the argument that was just added. Its tag is not yet in types, so both
                    // lists stay the same length.
                    args.pop_back();
                    err = MALFORMED_ARGUMENTS;
                    return;
                }
                break;
            case 't':
            {
                std::uint32_t parts[2];
                std::memcpy (parts, raw, sizeof (parts));
                // The opposite of the split in toLiblo: seconds go to the upper half and the
                // fraction to the lower.
                a.intValue = std::int64_t ((std::uint64_t (parts[0]) << 32) | parts[1]);
                break;
            }
            case 'm': a.data.assign (raw, raw + 4); break;
            case 'b':
            {
                const auto n = lo_blob_datasize (const_cast<lo_arg*> (v));
                const auto* p = static_cast<const char*> (lo_blob_dataptr (const_cast<lo_arg*> (v)));
                a.data.assign (p, p + n);
                break;
            }
            // These tags are the whole value, so no argument bytes are read.
            case 'T': case 'F': case 'N': case 'I': break;
            default:
                args.pop_back();
                err = UNHANDLED_TYPE_TAGS;
                return;
        }

        types.push_back (a.type);
    }
}

Message& Message::init (const std::string& addr, TimeTag timeTag)
{
    clear();
    address = addr;
    time = timeTag;

    if (address.empty() || address[0] != '/')
        err = MALFORMED_ADDRESS_PATTERN;

    return *this;
}

// Also resets the error. A cleared message therefore reports OK although it has no address, and
// appendWireForm refuses it until init gives it one.
void Message::clear()
{
    address.clear();
    types.clear();
    args.clear();
    time = TimeTag::immediate();
    err = OK_NO_ERROR;
}

void Message::reserve (size_t argumentBytes)
{
    // Reserves room for one argument per eight bytes, so 64 bytes make room for 8. This is
    // capacity only; more arguments can still be pushed.
    args.reserve (argumentBytes / 8);
}

Message& Message::pushArgument (Argument&& argument)
{
    // A refused argument leaves both lists untouched but marks the message. Later pushes do not
    // remove the mark; init and clear do.
    if (! isSupportedType (argument.type))
    {
        err = UNHANDLED_TYPE_TAGS;
        return *this;
    }

    types.push_back (argument.type);
    args.push_back (std::move (argument));
    return *this;
}

Message& Message::pushArgument (const Argument& argument)
{
    if (! isSupportedType (argument.type))
    {
        err = UNHANDLED_TYPE_TAGS;
        return *this;
    }

    types.push_back (argument.type);
    args.push_back (argument);
    return *this;
}

Message& Message::pushBool (bool value)
{
    Argument a;
    // The value lives in the tag itself, which is why popBool looks at the type and not at
    // intValue.
    a.type = value ? 'T' : 'F';
    return pushArgument (a);
}

Message& Message::pushInt32 (std::int32_t value)
{
    Argument a;
    a.type = 'i';
    a.intValue = value;
    return pushArgument (a);
}

Message& Message::pushInt64 (std::int64_t value)
{
    Argument a;
    a.type = 'h';
    a.intValue = value;
    return pushArgument (a);
}

Message& Message::pushFloat (float value)
{
    Argument a;
    a.type = 'f';
    // Widening to double is exact, so the narrowing back in toLiblo and popFloat returns the same
    // number.
    a.floatValue = value;
    return pushArgument (a);
}

Message& Message::pushDouble (double value)
{
    Argument a;
    a.type = 'd';
    a.floatValue = value;
    return pushArgument (a);
}

Message& Message::pushStr (const std::string& value)
{
    Argument a;
    a.type = 's';
    a.text = value;
    return pushArgument (std::move (a));
}

Message& Message::pushBlob (const void* data, size_t size)
{
    Argument a;
    a.type = 'b';
    const auto* p = static_cast<const char*> (data);
    a.data.assign (p, p + size);
    return pushArgument (std::move (a));
}

// The message's own address is the pattern and the argument is the concrete path. An error goes
// into the reader as its starting state, so every pop on it does nothing. The reader keeps a
// pointer to this message, which has to outlive it.
Message::ArgReader Message::match (const std::string& test) const
{
    return ArgReader (*this, err != OK_NO_ERROR ? err
                                                : (fullPatternMatch (address, test) ? OK_NO_ERROR : PATTERN_MISMATCH));
}

Message::ArgReader Message::partialMatch (const std::string& test) const
{
    return ArgReader (*this, err != OK_NO_ERROR ? err
                                                : (partialPatternMatch (address, test) ? OK_NO_ERROR : PATTERN_MISMATCH));
}

std::vector<char> Message::serialise() const
{
    std::vector<char> out;
    return appendWireForm (out) ? out : std::vector<char>();
}

// Callers may already have bytes in the buffer, as PacketWriter does, so only the part from start
// onward is touched and a failure cuts the buffer back to that length.
bool Message::appendWireForm (std::vector<char>& out) const
{
    if (address.empty())
        return false;

    auto m = toLiblo (args);
    if (m == nullptr)
        return false;

    // liblo writes straight into the room made at the end: no buffer of its own, no copy.
    const auto size = lo_message_length (m.get(), address.c_str());
    if (size == 0)
        return false;

    const auto start = out.size();
    out.resize (start + size);

    auto written = size;
    // The reported length has to equal the room made, otherwise the buffer would hold stray bytes
    // or a cut message.
    if (lo_message_serialise (m.get(), address.c_str(), out.data() + start, &written) == nullptr || written != size)
    {
        out.resize (start);
        return false;
    }

    return true;
}

// Converts all arguments anew on each call, so the cost grows with the message.
size_t Message::wireSize() const
{
    auto m = toLiblo (args);
    return m != nullptr ? lo_message_length (m.get(), address.c_str()) : 0;
}

//==============================================================================
Message::ArgReader::ArgReader (const Message& message, ErrorCode initialError)
    : msg (&message), err (initialError)
{
}

size_t Message::ArgReader::nbArgRemaining() const
{
    return index < msg->args.size() ? msg->args.size() - index : 0;
}

// Gives 0 past the last argument, which makes all the type queries below false there. None of them
// moves the reader.
char Message::ArgReader::currentType() const
{
    return index < msg->args.size() ? msg->args[index].type : 0;
}

bool Message::ArgReader::isBool() const   { return currentType() == 'T' || currentType() == 'F'; }
bool Message::ArgReader::isInt32() const  { return currentType() == 'i'; }
bool Message::ArgReader::isInt64() const  { return currentType() == 'h'; }
bool Message::ArgReader::isFloat() const  { return currentType() == 'f'; }
bool Message::ArgReader::isDouble() const { return currentType() == 'd'; }
bool Message::ArgReader::isStr() const    { return currentType() == 's'; }
bool Message::ArgReader::isBlob() const   { return currentType() == 'b'; }

// The step behind every typed pop. The first error stays and turns later pops into no-ops, and the
// index moves only on success, so a failed pop leaves the caller's variable as it was. With the
// tags "if", popInt32 succeeds, popStr then gives TYPE_MISMATCH, and a popFloat after it does
// nothing.
const Message::Argument* Message::ArgReader::next (char a, char b)
{
    if (err != OK_NO_ERROR)
        return nullptr;

    if (index >= msg->args.size())
    {
        err = NOT_ENOUGH_ARG;
        return nullptr;
    }

    const auto& arg = msg->args[index];
    // A second type of 0 means that only the first is accepted. There is no conversion between
    // types: popInt64 refuses an 'i'.
    if (arg.type != a && (b == 0 || arg.type != b))
    {
        err = TYPE_MISMATCH;
        return nullptr;
    }

    ++index;
    return &arg;
}

Message::ArgReader& Message::ArgReader::popBool (bool& value)
{
    if (auto* a = next ('T', 'F')) value = a->type == 'T';
    return *this;
}

Message::ArgReader& Message::ArgReader::popInt32 (std::int32_t& value)
{
    if (auto* a = next ('i')) value = std::int32_t (a->intValue);
    return *this;
}

Message::ArgReader& Message::ArgReader::popInt64 (std::int64_t& value)
{
    if (auto* a = next ('h')) value = a->intValue;
    return *this;
}

Message::ArgReader& Message::ArgReader::popFloat (float& value)
{
    if (auto* a = next ('f')) value = float (a->floatValue);
    return *this;
}

Message::ArgReader& Message::ArgReader::popDouble (double& value)
{
    if (auto* a = next ('d')) value = a->floatValue;
    return *this;
}

Message::ArgReader& Message::ArgReader::popStr (std::string& value)
{
    if (auto* a = next ('s')) value = a->text;
    return *this;
}

Message::ArgReader& Message::ArgReader::popBlob (std::vector<char>& value)
{
    if (auto* a = next ('b')) value = a->data;
    return *this;
}

Message::ArgReader& Message::ArgReader::pop()
{
    if (err == OK_NO_ERROR)
    {
        if (index >= msg->args.size())
            err = NOT_ENOUGH_ARG;
        else
            ++index;
    }

    return *this;
}

//==============================================================================
void PacketReader::init (const void* data, size_t size)
{
    messages.clear();
    position = 0;
    err = OK_NO_ERROR;

    if (data == nullptr || size == 0 || (size % 4) != 0)
    {
        err = INVALID_PACKET_SIZE;
        return;
    }

    const auto* begin = static_cast<const char*> (data);
    parse (begin, begin + size, TimeTag::immediate(), 0);
}

// Handles one element, either a message or a bundle whose elements it parses in turn. The time tag
// passed in is used for a message only, since a bundle reads its own from its header.
void PacketReader::parse (const char* begin, const char* end, TimeTag timeTag, int depth)
{
    if (begin == end)
        return;

    if (*begin != '#')
    {
        // The message is stored even when its decoding failed, so after an error the failing one
        // is the last in the list.
        messages.emplace_back (begin, size_t (end - begin), timeTag);

        if (! messages.back().isOk())
            err = messages.back().getErr();

        return;
    }

    // A bundle header is 16 bytes: the 8-byte name with its zero, then the time tag. The length
    // test comes first to keep the comparison within the data. The outermost bundle has depth 0,
    // so 32 levels are accepted.
    if (end - begin < 16 || std::memcmp (begin, "#bundle\0", 8) != 0 || depth >= maxBundleDepth)
    {
        err = INVALID_BUNDLE;
        return;
    }

    const TimeTag bundleTime (readBigEndian64 (begin + 8));
    const char* pos = begin + 16;

    // An error inside a nested element also ends the loops of the bundles around it, so nothing
    // after it is parsed. A 28-byte bundle with one 8-byte message has its size field at 16 and
    // the message at 20, and ends exactly at 28.
    while (err == OK_NO_ERROR && pos != end)
    {
        if (end - pos < 4)
        {
            err = BAD_BUNDLE_ELEMENT_SIZE;
            return;
        }

        const auto elementSize = readBigEndian32 (pos);
        pos += 4;

        // The size is compared with the bytes left before the pointer moves, so even a huge value
        // never forms a pointer beyond the end.
        if ((elementSize & 3) != 0 || elementSize > size_t (end - pos))
        {
            err = BAD_BUNDLE_ELEMENT_SIZE;
            return;
        }

        parse (pos, pos + elementSize, bundleTime, depth + 1);
        pos += elementSize;
    }
}

Message* PacketReader::popMessage()
{
    if (err != OK_NO_ERROR || position >= messages.size())
        return nullptr;

    // The pointer leads into the reader's own list and is valid only until init fills that list
    // again.
    return &messages[position++];
}

//==============================================================================
PacketWriter& PacketWriter::init()
{
    storage.clear();
    openBundles.clear();
    err = OK_NO_ERROR;
    return *this;
}

PacketWriter& PacketWriter::startBundle (TimeTag timeTag)
{
    if (! openBundles.empty())
    {
        // A nested bundle is an element of its parent, so four bytes are held for its size. An
        // offset is remembered and not a pointer, because the storage may move as it grows.
        openBundles.push_back (storage.size());
        storage.resize (storage.size() + 4);
    }
    else if (! storage.empty())
    {
        // With no bundle open, bytes already in the storage mean that the datagram is complete,
        // and nothing may follow it.
        err = INVALID_BUNDLE;
        return *this;
    }
    else
    {
        openBundles.push_back (size_t (-1)); // the outermost bundle has no size field
    }

    const char header[8] = { '#', 'b', 'u', 'n', 'd', 'l', 'e', 0 };
    storage.insert (storage.end(), header, header + 8);

    char tt[8];
    writeBigEndian32 (tt, std::uint32_t (timeTag.v >> 32));
    writeBigEndian32 (tt + 4, std::uint32_t (timeTag.v));
    storage.insert (storage.end(), tt, tt + 8);
    return *this;
}

PacketWriter& PacketWriter::endBundle()
{
    if (openBundles.empty())
    {
        err = INVALID_BUNDLE;
        return *this;
    }

    const auto sizeAt = openBundles.back();
    openBundles.pop_back();

    // The size counts what follows the field, not the field itself. An empty bundle nested at
    // offset 16 ends at 36, which gives 36 - 16 - 4 = 16, its header alone.
    if (sizeAt != size_t (-1))
        writeBigEndian32 (storage.data() + sizeAt, std::uint32_t (storage.size() - sizeAt - 4));

    return *this;
}

PacketWriter& PacketWriter::addMessage (const Message& message)
{
    if (err != OK_NO_ERROR)
        return *this;

    if (openBundles.empty() && ! storage.empty())
    {
        err = INVALID_BUNDLE; // a datagram outside a bundle holds one message only
        return *this;
    }

    // Inside a bundle the message follows its size field, filled in once the size is known.
    const bool inBundle = ! openBundles.empty();
    const auto sizeAt = storage.size();

    if (inBundle)
        storage.resize (sizeAt + 4);

    if (! message.appendWireForm (storage))
    {
        // Takes back the reserved size field too, so a failed message leaves no trace in the
        // storage. The writer still keeps the error and takes no further messages until init.
        storage.resize (sizeAt);
        err = message.isOk() ? MALFORMED_ARGUMENTS : message.getErr();
        return *this;
    }

    if (inBundle)
        writeBigEndian32 (storage.data() + sizeAt, std::uint32_t (storage.size() - sizeAt - 4));

    return *this;
}
}
