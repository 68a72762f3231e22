/*
 * Checks which XML texts parseUntrustedXml accepts, how it reports a refusal, and that a document
 * written on one line parses back to the same tree. A table pairs each text with its expected
 * outcome, and one loop holds both the returned root and the error text against it. The second
 * block starts from juce::parseXML, so it tests the format from makeSingleLineFormat apart from
 * the refusals.
 */
#include "TestHelpers.h"
#include "messaging/UntrustedXml.h"

class UntrustedXmlTests : public juce::UnitTest
{
public:
    UntrustedXmlTests() : juce::UnitTest ("XML from outside", "messaging") {}

    void runTest() override
    {
        beginTest ("text the framework's parser cannot take safely is refused before it runs");
        {
            struct Case { const char* what; juce::String text; bool parses; };
            // Some rows sit on either side of a limit: 256 nested elements pass and 257 do not;
            // &#1114111; equals 0x10FFFF and passes, while &#x110000; is one higher and does not.
            // In the row that is not UTF-8, byte 0xC3 announces a two-byte character, but a quote
            // follows it.
            const Case cases[] {
                { "plain document", "<User Icon=\"drums\"><Ch N=\"1\"/></User>", true },
                { "comment, declaration and CDATA", "<?xml version=\"1.0\"?><!-- c --><User><![CDATA[x]]></User>", true },
                { "nesting at the limit", juce::String::repeatedString ("<a>", 256) + juce::String::repeatedString ("</a>", 256), true },
                { "nesting beyond the limit", juce::String::repeatedString ("<a>", 257), false },
                { "processing instruction inside the document", "<User><?pi x?>text</User>", false },
                { "document type declaration", "<!DOCTYPE u [<!ENTITY a \"b\">]><User/>", false },
                { "unquoted attribute", "<User Icon=drums/>", false },
                { "not UTF-8", juce::String (juce::CharPointer_UTF8 ("<User Icon=\"\xc3\"/>")), false },
                { "references", "<User Name=\"a &amp; b &#65; &#x42;\">&lt;x&gt;</User>", true },
                { "an unfinished reference at the end", "<User>&#xeE", false },
                { "an unfinished reference in an attribute", "<User Name=\"&amp\"/>", false },
                { "a lone ampersand", "<User>a & b</User>", false },
                { "the last character and the highest reference", "<User Name=\"&#x10FFFF;\">&#1114111;&#xFFFD;</User>", true },
                { "a reference beyond U+10FFFF", "<S>&#50004444;</S>", false },
                { "a hexadecimal reference beyond U+10FFFF", "<S Name=\"&#x110000;\"/>", false },
                { "a reference to a surrogate", "<S>&#xD800;</S>", false },
                { "a reference to 0", "<S>&#0;</S>", false },
            };

            for (const auto& c : cases)
            {
                // Fresh for each row, so that the message of a refused text cannot linger into a
                // row that must leave it empty.
                juce::String error;
                const auto root = parseUntrustedXml (c.text, error);
                expect ((root != nullptr) == c.parses, c.what);
                expect (c.parses ? error.isEmpty() : error.isNotEmpty(), c.what);
            }

            // Starts after the loop, so the count below covers just the call that takes a name and
            // reports through the log.
            LogCapture log;
            expect (parseUntrustedXml ("<User><?pi x?>text</User>", "User XML") == nullptr);
            expectEquals (log.countStartingWith ("WARNING: User XML refused: processing instruction"), 1);
        }

        beginTest ("one-line text of a document in which an element follows a text node");
        {
            // The framework's one-line writer writes a null line break there.
            for (const auto* text : { "<VALUE><User A=\"1\"><Ch/></User></VALUE>",
                                      "<VALUE>text<User A=\"1\"><Ch>more<X/></Ch></User></VALUE>" })
            {
                const auto document = juce::parseXML (text);
                expect (document != nullptr);
                const auto written = document->toString (makeSingleLineFormat (*document));
                expect (! written.containsChar ('\n'), text);
                const auto back = juce::parseXML (written);
                // Passing false makes the order of attributes count too; the null test must come
                // first, as a failed parse has no root to compare.
                expect (back != nullptr && back->isEquivalentTo (document.get(), false), text);
            }
        }
    }
};

static UntrustedXmlTests untrustedXmlTests;
