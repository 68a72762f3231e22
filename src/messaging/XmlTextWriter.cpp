/*
 * Writes an XML document as UTF-8 text into a memory stream piece by piece, laid out the way the
 * framework prints its own element trees. A stack of records, one for each element not yet ended,
 * carries the indent, the length of the attribute line and whether text came last; these decide
 * the line breaks and how a tag closes. Calls follow the document: beginDocument, startElement,
 * its attributes, then text and children, endElement, and endDocument once the stack is empty.
 * Output collects in a pending buffer that flush hands to the stream. A fragment writer builds
 * children in a stream of its own, which appendFragment joins to the open element.
 */
#include "XmlTextWriter.h"

#include <charconv>

namespace
{
    // The characters the framework writes as they are; every other one, and everything
    // beyond ASCII, becomes an entity or a character reference.
    constexpr bool isPlainCharacter (unsigned char c) noexcept
    {
        // Besides the four characters with named entities, ^ and ` are absent too, so ^ comes out
        // as &#94;.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == ' ' || c == '.' || c == ',' || c == ';' || c == ':' || c == '-' || c == '(' || c == ')'
            || c == '_' || c == '+' || c == '=' || c == '?' || c == '!' || c == '$' || c == '#' || c == '@'
            || c == '[' || c == ']' || c == '/' || c == '|' || c == '*' || c == '%' || c == '~' || c == '{'
            || c == '}' || c == '\'' || c == '\\';
    }

    constexpr std::array<bool, 256> makePlainTable()
    {
        // Entry 0 stays false, which is what makes the scan in writeEscaped stop at the
        // terminator.
        std::array<bool, 256> table {};
        for (int c = 0; c < 256; ++c)
            table[(size_t) c] = isPlainCharacter ((unsigned char) c);
        return table;
    }

    constexpr auto plainCharacters = makePlainTable();

    constexpr const char* spaces = "                                                                ";
    // Must not exceed the length of the literal above, since writeSpaces reads up to this many
    // bytes from it.
    constexpr size_t spacesLength = 64;
}

XmlTextWriter::XmlTextWriter (juce::MemoryOutputStream& o, const juce::XmlElement::TextFormat& f)
    : out (o), format (f)
{
    open.reserve (16);
}

XmlTextWriter::XmlTextWriter (juce::MemoryOutputStream& o, const XmlTextWriter& document)
    : out (o), format (document.format)
{
    jassert (! document.open.empty());
    open.reserve (16);

    Open parent;
    parent.indent = document.open.back().indent;
    parent.hasChildren = true;
    open.push_back (parent);
}

XmlTextWriter::~XmlTextWriter()
{
    // The stream must outlive the writer, because the last bytes may reach it only here.
    flush();
}

void XmlTextWriter::flush()
{
    if (pendingBytes > 0)
        out.write (pending.data(), pendingBytes);

    pendingBytes = 0;
}

//==============================================================================
void XmlTextWriter::writeRaw (juce::StringRef text)
{
    const char* data = text;
    writeRaw (data, std::strlen (data));
}

void XmlTextWriter::writeSpaces (int count)
{
    // The count must not be negative: the cast would make it huge. Callers check the indent first.
    // A count of 150 goes out as 64, 64 and 22.
    for (auto left = (size_t) count; left > 0;)
    {
        const auto n = std::min (left, spacesLength);
        writeRaw (spaces, n);
        left -= n;
    }
}

void XmlTextWriter::writeNewLine()
{
    // The framework would stream a null line end here (an element after text on one line);
    // nothing is written, as with an empty one.
    if (format.newLineChars != nullptr)
        writeRaw (format.newLineChars, std::strlen (format.newLineChars));
}

void XmlTextWriter::writeInteger (int value)
{
    // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion cannot run out
    // of room.
    char buffer[16];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    writeRaw (buffer, (size_t) (result.ptr - buffer));
}

void XmlTextWriter::writeEscaped (const char* utf8, bool changeNewLines)
{
    // run marks the first byte not yet written and p the byte being looked at, so plain stretches
    // go out in one piece. For a<b the writes are a, then &lt;, then b when the terminator is met.
    auto* run = utf8;
    auto* p = utf8;

    for (;;)
    {
        const auto c = (unsigned char) *p;

        if (plainCharacters[c])
        {
            ++p;
            continue;
        }

        if (p != run)
            writeRaw (run, (size_t) (p - run));

        if (c == 0)
            return;

        switch (c)
        {
            case '&': writeRaw ("&amp;", 5); ++p; break;
            case '"': writeRaw ("&quot;", 6); ++p; break;
            case '>': writeRaw ("&gt;", 4); ++p; break;
            case '<': writeRaw ("&lt;", 4); ++p; break;

            default:
            {
                // Text keeps its line breaks. Attribute values pass true and get &#10; or &#13;,
                // since an XML parser turns a bare line break in an attribute into a space.
                if ((c == '\n' || c == '\r') && ! changeNewLines)
                {
                    writeRaw (p, 1);
                    ++p;
                    break;
                }

                // The code point as the framework's own decoder reads it, malformed
                // sequences included; one that reads as 0 ends the text there, as it does
                // for the framework.
                juce::CharPointer_UTF8 character (p);
                const auto codePoint = (int) character.getAndAdvance();
                p = character.getAddress();

                if (codePoint == 0)
                    return;

                // The reference is decimal: the bytes C3 A9 decode to 233 and become &#233;.
                writeRaw ("&#", 2);
                writeInteger (codePoint);
                writeRaw (";", 1);
                break;
            }
        }

        run = p;
    }
}

//==============================================================================
void XmlTextWriter::beginDocument()
{
    const auto writeHeaderEnd = [this]
    {
        if (format.newLineChars == nullptr)
        {
            writeRaw (" ", 1);
        }
        else
        {
            writeNewLine();
            writeNewLine();
        }
    };

    // A custom header replaces the default one entirely, and customEncoding is then not used.
    if (format.customHeader.isNotEmpty())
    {
        writeRaw (format.customHeader.toRawUTF8(), format.customHeader.getNumBytesAsUTF8());
        writeHeaderEnd();
    }
    else if (format.addDefaultHeader)
    {
        static constexpr const char start[] = "<?xml version=\"1.0\" encoding=\"";
        writeRaw (start, sizeof (start) - 1);

        if (format.customEncoding.isNotEmpty())
            writeRaw (format.customEncoding.toRawUTF8(), format.customEncoding.getNumBytesAsUTF8());
        else
            writeRaw ("UTF-8", 5);

        writeRaw ("\"?>", 3);
        writeHeaderEnd();
    }

    if (format.dtd.isNotEmpty())
    {
        writeRaw (format.dtd.toRawUTF8(), format.dtd.getNumBytesAsUTF8());

        if (format.newLineChars == nullptr)
            writeRaw (" ", 1);
        else
            writeNewLine();
    }
}

void XmlTextWriter::endDocument()
{
    jassert (open.empty());

    if (format.newLineChars != nullptr)
        writeNewLine();

    flush();
}

//==============================================================================
void XmlTextWriter::openContent (Open& parent)
{
    // The start tag stays unclosed until the first content arrives, so that attributes can still
    // be added and an element without content can end in "/>".
    if (! parent.hasChildren)
    {
        writeRaw (">", 1);
        parent.hasChildren = true;
    }
}

void XmlTextWriter::startElement (juce::StringRef tag)
{
    Open element;

    if (open.empty())
    {
        // An indent of -1 marks single-line layout; it passes down to nested elements and turns
        // off line breaks, indentation and attribute wrapping.
        element.indent = format.newLineChars == nullptr ? -1 : 0;
    }
    else
    {
        auto& parent = open.back();
        openContent (parent);

        if (parent.indent >= 0 && ! parent.lastWasText)
            writeNewLine();

        // Nested elements go 0, 2, 4, while -1 stays -1. Directly after text the indent restarts
        // at 0, so no spaces are added to that text.
        element.indent = parent.lastWasText ? 0 : parent.indent + (parent.indent >= 0 ? 2 : 0);
        elementAfterText = elementAfterText || parent.sawText;
        parent.lastWasText = false;
    }

    // Only the pointer is kept for the end tag, so the caller's characters must stay valid until
    // endElement.
    element.tag = tag;
    element.tagBytes = std::strlen (element.tag);

    if (element.indent >= 0)
    {
        writeSpaces (element.indent);
        // For the tag item at indent 2 this gives 2 + 4 + 1 = 7, the column just after "<item", so
        // wrapped attributes line up with the first.
        element.attributeIndent = element.indent + tag.length() + 1;
    }

    writeRaw ("<", 1);
    writeRaw (element.tag, element.tagBytes);
    open.push_back (element);
}

juce::int64 XmlTextWriter::beginAttribute (juce::StringRef name)
{
    jassert (! open.empty() && ! open.back().hasChildren);
    auto& element = open.back();

    // The check comes before writing, so a line may overrun by one attribute. With a limit of 60,
    // attributes of 30, 25 and 10 characters share a line, and the next one wraps because 65
    // exceeds 60.
    if (element.indent >= 0 && element.lineLength > format.lineWrapLength)
    {
        writeNewLine();
        writeSpaces (element.attributeIndent);
        element.lineLength = 0;
    }

    // A wrap is not counted in the length of the line it starts.
    const auto start = element.indent >= 0 ? getPosition() : 0;
    writeRaw (" ", 1);
    writeRaw (name);
    writeRaw ("=\"", 2);
    return start;
}

void XmlTextWriter::endAttribute (juce::int64 start)
{
    writeRaw ("\"", 1);

    auto& element = open.back();
    if (element.indent >= 0)
        element.lineLength += (int) (getPosition() - start);
}

void XmlTextWriter::attribute (juce::StringRef name, const juce::String& value)
{
    attribute (name, value.toRawUTF8());
}

void XmlTextWriter::attribute (juce::StringRef name, const char* value)
{
    const auto start = beginAttribute (name);
    writeEscaped (value, true);
    endAttribute (start);
}

void XmlTextWriter::attribute (juce::StringRef name, int value)
{
    const auto start = beginAttribute (name);
    writeInteger (value);
    endAttribute (start);
}

void XmlTextWriter::text (const juce::String& content)
{
    jassert (! open.empty());
    auto& parent = open.back();

    // Even empty text closes the start tag, so the element then ends as <a></a> and not as <a/>.
    openContent (parent);
    writeEscaped (content.toRawUTF8(), false);
    parent.lastWasText = true;
    parent.sawText = true;
}

void XmlTextWriter::endElement()
{
    jassert (! open.empty() && open.back().tag != nullptr);
    const auto element = open.back();
    open.pop_back();

    if (element.hasChildren)
    {
        // After text the end tag follows directly, as a line break here would become part of the
        // content.
        if (element.indent >= 0 && ! element.lastWasText)
        {
            writeNewLine();
            writeSpaces (element.indent);
        }

        writeRaw ("</", 2);
        writeRaw (element.tag, element.tagBytes);
        writeRaw (">", 1);
    }
    else
    {
        writeRaw ("/>", 2);
    }
}

//==============================================================================
void XmlTextWriter::element (const juce::XmlElement& tree)
{
    // A text node has no tag or attributes of its own; it needs an element already open.
    if (tree.isTextElement())
    {
        text (tree.getText());
        return;
    }

    startElement (tree.getTagName());

    for (int i = 0; i < tree.getNumAttributes(); ++i)
        attribute (tree.getAttributeName (i), tree.getAttributeValue (i));

    for (auto* child : tree.getChildIterator())
        element (*child);

    endElement();
}

void XmlTextWriter::appendFragment (XmlTextWriter& fragment)
{
    jassert (! open.empty() && fragment.open.size() == 1);
    fragment.flush();

    // An empty fragment leaves the parent's start tag unclosed, so it can still take attributes or
    // end in "/>".
    if (fragment.out.getDataSize() == 0)
        return;

    auto& parent = open.back();
    // The fragment laid out its first child as if no text came before it, which would be wrong
    // directly after text.
    jassert (! parent.lastWasText);
    openContent (parent);

    // The parent's pending bytes, including the ">" just written, must reach the stream before the
    // fragment's bytes, which bypass the buffer.
    flush();
    out.write (fragment.out.getData(), fragment.out.getDataSize());

    const auto& last = fragment.open.back();
    // The parent takes over how the fragment ended, so that the next sibling or the end tag breaks
    // the line correctly.
    parent.lastWasText = last.lastWasText;
    parent.sawText = parent.sawText || last.sawText;
    elementAfterText = elementAfterText || fragment.elementAfterText;
}
