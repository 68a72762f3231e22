/*
 * Checks that XmlTextWriter, which writes XML to a stream piece by piece, gives exactly the text
 * of JUCE's own XmlElement writer. Tables of document makers and format makers are combined pair
 * by pair, and usable() first adapts a format the framework could not write for that document. The
 * writer side begins the document, starts an element, gives attributes before children and closes
 * in reverse order. Further sections cover values passed directly, children written ahead through
 * a fragment, and the flag for an element after text.
 */
#include "TestHelpers.h"
#include "messaging/UntrustedXml.h"
#include "messaging/XmlTextWriter.h"

#include <functional>
#include <vector>

namespace
{
    using Format = juce::XmlElement::TextFormat;

    // Every character the framework escapes in some way, and some it leaves alone.
    const juce::String awkward = juce::String (juce::CharPointer_UTF8 ("a&b\"c<d>e'f\ng\rh\ti\x01j\x7f"
                                                                       "k\xc3\xa9l\xe2\x82\xacm\xf0\x9d\x84\x9en ;:/=?!$#@[]|*%~{}\\_+-.,()"));

    std::unique_ptr<juce::XmlElement> parsed (const char* text)
    {
        auto e = juce::parseXML (juce::String (juce::CharPointer_UTF8 (text)));
        // jassert stops only a debug build, and the test dereferences the pointer it gets, so each
        // literal given here must be well-formed XML.
        jassert (e != nullptr);
        return e;
    }

    // Holds a maker rather than a finished element: the table is built from an initializer list,
    // which copies its entries, and a unique_ptr cannot be copied.
    struct Document
    {
        const char* what;
        std::function<std::unique_ptr<juce::XmlElement>()> make;
    };

    // The order matters: the fragment section takes entry 2, the UserList with three children and
    // no text.
    std::vector<Document> documents()
    {
        return {
            { "an empty root", [] { return std::make_unique<juce::XmlElement> ("Show"); } },
            { "attributes that need escaping, an empty one",
              []
              {
                  auto e = std::make_unique<juce::XmlElement> ("User");
                  e->setAttribute ("Name", awkward);
                  e->setAttribute ("Empty", juce::String());
                  e->setAttribute ("Icon", "drums");
                  e->createNewChildElement ("Channel")->setAttribute ("Text", "x<y & \"z\"");
                  return e;
              } },
            { "nested and empty elements, many attributes (wrapped lines)",
              []
              {
                  auto e = std::make_unique<juce::XmlElement> ("UserList");
                  for (int u = 0; u < 3; ++u)
                  {
                      auto* user = e->createNewChildElement ("User");
                      // The values vary in length and sign, which moves the points where lines
                      // wrap: a = 0 with u = 2 gives -2, a = 11 with u = 0 gives 13580237.
                      for (int a = 0; a < 12; ++a)
                          user->setAttribute ("Attribute" + juce::String (a), juce::String (a * 1234567 - u));
                      auto* list = user->createNewChildElement ("ChannelSettingsList");
                      for (int c = 0; c < 3; ++c)
                          list->createNewChildElement ("ChannelSettings")->setAttribute ("InputChannel", c + 1);
                      user->createNewChildElement ("Groups");
                      user->createNewChildElement ("IIRFilters")->createNewChildElement ("ChannelFilters")
                          ->createNewChildElement ("Filter")->setAttribute ("Type", "HighShelf");
                  }
                  return e;
              } },
            { "one attribute longer than a line, then more", [] {
                  auto e = std::make_unique<juce::XmlElement> ("A");
                  // Escaping changes the length: 100 characters in memory become 50 * (1 + 5) =
                  // 300 written, since each ampersand turns into a five-character entity. B, C and
                  // D then show how the line goes on after such a value.
                  e->setAttribute ("Long", juce::String::repeatedString ("x&", 50));
                  e->setAttribute ("B", 1);
                  e->setAttribute ("C", awkward);
                  e->setAttribute ("D", juce::String::repeatedString ("\xc3\xa9", 1));
                  return e;
              } },
            { "text only, and text that needs escaping", [] { return parsed ("<S>plain &amp; &lt;odd&gt; &#233; &#10;x\ny</S>"); } },
            { "text after elements", [] { return parsed ("<S><A b=\"1\"/><B/>tail &amp; more</S>"); } },
            { "elements after text, at two depths",
              [] { return parsed ("<S>lead<A b=\"1\"><C/></A><B>in<D e=\"2\"><F/></D></B></S>"); } },
            { "an empty text node", [] {
                  auto e = std::make_unique<juce::XmlElement> ("S");
                  // The empty text node is still a child of S, so T follows a text node although
                  // that node has no characters.
                  e->addTextElement ({});
                  e->createNewChildElement ("T")->addTextElement ({});
                  return e;
              } },
            { "names beyond ASCII (wrapping counts characters)",
              []
              {
                  // The literal is split before the e because a hexadecimal escape takes in every
                  // hex digit after it, and with the e it would be too large for a char. The name
                  // has 5 characters but 7 bytes in UTF-8.
                  auto e = std::make_unique<juce::XmlElement> (juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f" "e")));
                  for (auto* name : { "a", "b", "c", "d", "e" })
                      e->setAttribute (name, "0123456789");
                  auto* child = e->createNewChildElement (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9l\xc3\xa9ment")));
                  child->setAttribute ("x", juce::String::repeatedString ("0123456789", 6));
                  child->setAttribute ("y", 2);
                  return e;
              } },
            { "deep nesting", [] {
                  auto e = std::make_unique<juce::XmlElement> ("D0");
                  auto* at = e.get();
                  for (int i = 1; i < 40; ++i)
                  {
                      // Depth goes on the current element before its child is made and "at" moves
                      // down, so D0 carries 1, D38 carries 39 and the last element, D39, stays
                      // empty.
                      at->setAttribute ("Depth", i);
                      at = at->createNewChildElement ("D" + juce::String (i));
                  }
                  return e;
              } },
        };
    }

    struct FormatCase
    {
        const char* what;
        std::function<Format()> make;
    };

    // Null, empty and real line ends are separate cases: singleLine() leaves newLineChars null,
    // while "" is a string that writes nothing. Only the null form is open to change in usable().
    std::vector<FormatCase> formatCases()
    {
        return {
            { "default", [] { return Format(); } },
            { "one line", [] { return Format().singleLine(); } },
            { "without header", [] { return Format().withoutHeader(); } },
            { "one line without header", [] { return Format().singleLine().withoutHeader(); } },
            { "custom header", [] { Format f; f.customHeader = "<?xml version=\"1.0\"?><!-- \xc3\xa9 -->"; return f; } },
            { "custom header, one line", [] { auto f = Format().singleLine(); f.customHeader = "<?xml version=\"1.0\"?>"; return f; } },
            { "custom encoding", [] { Format f; f.customEncoding = "ISO-8859-1"; return f; } },
            { "custom encoding, one line", [] { auto f = Format().singleLine(); f.customEncoding = "UTF-8"; return f; } },
            { "DTD", [] { Format f; f.dtd = "<!DOCTYPE Show>"; return f; } },
            { "DTD, one line, no header", [] { auto f = Format().singleLine().withoutHeader(); f.dtd = "<!DOCTYPE Show>"; return f; } },
            { "lines wrapped at 0", [] { Format f; f.lineWrapLength = 0; return f; } },
            { "lines wrapped at 10", [] { Format f; f.lineWrapLength = 10; return f; } },
            { "lines never wrapped", [] { Format f; f.lineWrapLength = 100000; return f; } },
            { "Unix line ends", [] { Format f; f.newLineChars = "\n"; return f; } },
            { "empty line ends", [] { Format f; f.newLineChars = ""; return f; } },
        };
    }

    // The framework cannot write an element after text with no line end at all (it streams
    // the null line end); the program's one-line form gives those documents an empty one.
    Format usable (Format format, const juce::XmlElement& document)
    {
        // Only a null line end is replaced, and only for a document whose one-line form asks for
        // it, so the other pairs are compared with the format as given. An empty string can be
        // streamed where a null pointer cannot, and it adds no characters.
        if (format.newLineChars == nullptr && makeSingleLineFormat (document).newLineChars != nullptr)
            format.newLineChars = "";
        return format;
    }

    juce::String frameworkText (const juce::XmlElement& document, const Format& format)
    {
        juce::MemoryOutputStream out;
        document.writeTo (out, format);
        return out.toUTF8();
    }

    juce::String writerText (const juce::XmlElement& document, const Format& format)
    {
        juce::MemoryOutputStream out;
        XmlTextWriter writer (out, format);
        writer.beginDocument();
        writer.element (document);
        writer.endDocument();
        return out.toUTF8();
    }

    // The root's children from index `from` on go through a fragment written before the
    // earlier children, as a writer that reads its sections out of order does.
    juce::String writerTextWithFragment (const juce::XmlElement& document, const Format& format, int from)
    {
        juce::MemoryOutputStream out, laterText;
        XmlTextWriter writer (out, format);
        writer.beginDocument();
        writer.startElement (document.getTagName());
        // Attributes belong to the start tag, so they are written before any child, in the
        // document's order, as the texts are compared character by character.
        for (int i = 0; i < document.getNumAttributes(); ++i)
            writer.attribute (document.getAttributeName (i), document.getAttributeValue (i));

        // Later children go to a stream of their own first. The fragment writer is made from the
        // outer one while the root is open, and laterText has to live until appendFragment has
        // run.
        XmlTextWriter later (laterText, writer);
        for (int i = from; i < document.getNumChildElements(); ++i)
            later.element (*document.getChildElement (i));

        for (int i = 0; i < from; ++i)
            writer.element (*document.getChildElement (i));

        // Appending after the earlier children and before endElement puts the text inside the root
        // in document order. With from = 0 the fragment holds every child; with from equal to the
        // child count it is empty and is appended all the same.
        writer.appendFragment (later);
        writer.endElement();
        writer.endDocument();
        return out.toUTF8();
    }
}

class XmlTextWriterTests : public juce::UnitTest
{
public:
    XmlTextWriterTests() : juce::UnitTest ("Document text", "messaging") {}

    void runTest() override
    {
        beginTest ("the writer's text is the framework's text, for every document and format");
        {
            int compared = 0;

            for (const auto& d : documents())
            {
                const auto document = d.make();

                for (const auto& f : formatCases())
                {
                    const auto format = usable (f.make(), *document);
                    const auto expected = frameworkText (*document, format);
                    const auto written = writerText (*document, format);
                    expectEquals (written, expected, juce::String (d.what) + ", " + f.what);
                    ++compared;
                }
            }

            // With 10 documents and 15 formats this is 150, so a pair skipped by the loops would
            // be noticed.
            expectEquals (compared, (int) (documents().size() * formatCases().size()));
        }

        beginTest ("values written straight: escaping, numbers, empty values, an element after an empty one");
        {
            struct Case { const char* what; juce::String value; const char* text; };
            // The expected text is what stands between the quotes. Characters beyond ASCII become
            // one decimal reference per code point, not per byte: the four-byte one is U+1D11E,
            // which is 119070.
            const Case cases[] {
                { "plain", "drums 1", "drums 1" },
                { "entities", "a&b\"c<d>e", "a&amp;b&quot;c&lt;d&gt;e" },
                { "line ends and tab", "x\ny\rz\tw", "x&#10;y&#13;z&#9;w" },
                { "beyond ASCII", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e")), "&#233;&#8364;&#119070;" },
                { "empty", juce::String(), "" },
            };

            for (const auto& c : cases)
            {
                juce::XmlElement tree ("Ch");
                tree.setAttribute ("N", c.value);
                tree.setAttribute ("I", -42);
                tree.createNewChildElement ("E");
                tree.createNewChildElement ("F")->setAttribute ("V", 0);

                juce::MemoryOutputStream out;
                XmlTextWriter writer (out, Format().singleLine().withoutHeader());
                writer.beginDocument();
                writer.startElement ("Ch");
                writer.attribute ("N", c.value);
                // A number is passed here and the text "0" below; both must read like the
                // framework's integer attributes. E gets neither attribute nor child, so ending it
                // directly must give the framework's form of an empty element, with F following as
                // its sibling.
                writer.attribute ("I", -42);
                writer.startElement ("E");
                writer.endElement();
                writer.startElement ("F");
                writer.attribute ("V", "0");
                writer.endElement();
                writer.endElement();
                writer.endDocument();

                const auto text = out.toUTF8();
                expectEquals (text, tree.toString (Format().singleLine().withoutHeader()), c.what);
                // A second check, independent of the framework: if both writers escaped a value
                // wrongly in the same way, the comparison above would pass and this one would not.
                expect (text.startsWith ("<Ch N=\"" + juce::String (juce::CharPointer_UTF8 (c.text)) + "\" I=\"-42\">"), c.what);
            }
        }

        beginTest ("sections written out of order through a fragment land where the tree has them");
        {
            for (const auto& f : formatCases())
            {
                const auto document = documents()[2].make();
                // usable() is not needed, as this document has no text that an element could
                // follow. Its three children give splits 0 to 3, four for each format.
                const auto format = f.make();

                for (int from = 0; from <= document->getNumChildElements(); ++from)
                    expectEquals (writerTextWithFragment (*document, format, from), frameworkText (*document, format),
                                  juce::String (f.what) + ", fragment from child " + juce::String (from));
            }
        }

        beginTest ("an element after text is told, as the one-line form needs an empty line end there");
        {
            for (const auto& d : documents())
            {
                const auto document = d.make();
                juce::MemoryOutputStream out;
                // The one-line format is used without usable(), so its line end stays null even
                // for elements after text. The flag is read once the document is written and must
                // agree with what makeSingleLineFormat finds from the tree.
                XmlTextWriter writer (out, Format().singleLine());
                writer.beginDocument();
                writer.element (*document);
                writer.endDocument();

                expect (writer.hasElementAfterText() == (makeSingleLineFormat (*document).newLineChars != nullptr), d.what);
            }
        }
    }
};

static XmlTextWriterTests xmlTextWriterTests;
