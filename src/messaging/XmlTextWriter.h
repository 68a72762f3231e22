#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstring>
#include <vector>

// Writes XML text straight from values, without building the element tree first: the same
// bytes juce::XmlElement::writeTo gives for the tree those calls describe, for every
// juce::XmlElement::TextFormat (header or custom header and encoding, DTD, line ends and
// indentation, wrapping of long attribute lists), with the framework's escaping of
// attribute values and text.
//
// Elements are opened and closed in order; attributes follow their element's opening,
// before any child or text. Tag and attribute names are written as they are (they are
// the program's own) and must stay alive until their element is closed. A tree built
// elsewhere (a stored snapshot) can be written at any point with element().
class XmlTextWriter
{
public:
    XmlTextWriter (juce::MemoryOutputStream& out, const juce::XmlElement::TextFormat& format);

    // A writer for elements that go later into the element now open at the top of document,
    // after the children it will have by then (appendFragment): same format and indentation.
    // Its last child then must not be text.
    XmlTextWriter (juce::MemoryOutputStream& out, const XmlTextWriter& document);

    // Flushes what is still held back.
    ~XmlTextWriter();

    // The header, custom header and DTD as the format asks; then the root element; then
    // endDocument, which adds the format's closing line end and flushes.
    void beginDocument();
    void endDocument();

    // Small pieces are gathered before they go to the stream: the stream holds everything
    // written only after flush (or endDocument, or the writer's end).
    void flush();

    void startElement (juce::StringRef tag);
    void attribute (juce::StringRef name, const juce::String& value);
    void attribute (juce::StringRef name, const char* value);
    void attribute (juce::StringRef name, int value);
    void text (const juce::String& content);
    void endElement();

    // A whole tree, written where the next child would go, exactly as the framework writes
    // it there.
    void element (const juce::XmlElement& tree);

    // The elements a fragment writer (second constructor) wrote into its stream, as the next
    // children of the element open at the top.
    void appendFragment (XmlTextWriter& fragment);

    int getDepth() const noexcept { return (int) open.size(); }

    // True once an element followed a text node among its siblings. makeSingleLineFormat
    // gives such a document an empty line end (the framework cannot write it with none),
    // which indents the whole document: a writer of the one-line form starts again then.
    bool hasElementAfterText() const noexcept { return elementAfterText; }

private:
    struct Open
    {
        const char* tag = nullptr; // null for the stand-in parent of a fragment
        size_t tagBytes = 0;
        int indent = -1;
        int attributeIndent = 0;
        int lineLength = 0;
        bool hasChildren = false;
        bool lastWasText = false;
        bool sawText = false;
    };

    void writeRaw (const char* data, size_t bytes)
    {
        if (bytes > pending.size() - pendingBytes)
        {
            flush();
            if (bytes > pending.size())
            {
                out.write (data, bytes);
                return;
            }
        }

        std::memcpy (pending.data() + pendingBytes, data, bytes);
        pendingBytes += bytes;
    }

    juce::int64 getPosition() const { return out.getPosition() + (juce::int64) pendingBytes; }
    void writeRaw (juce::StringRef text);
    void writeSpaces (int count);
    void writeNewLine();
    void writeEscaped (const char* utf8, bool changeNewLines);
    void writeInteger (int value);
    juce::int64 beginAttribute (juce::StringRef name);
    void endAttribute (juce::int64 start);
    void openContent (Open& parent);

    juce::MemoryOutputStream& out;
    const juce::XmlElement::TextFormat format;
    std::array<char, 4096> pending;
    size_t pendingBytes = 0;
    std::vector<Open> open;
    bool elementAfterText = false;

    JUCE_DECLARE_NON_COPYABLE (XmlTextWriter)
};
