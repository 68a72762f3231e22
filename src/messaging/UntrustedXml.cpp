/*
 * Screens XML text before the framework's parser runs on it, and picks the format for writing XML
 * back. parseUntrustedXml works in a fixed order: the bytes must be valid UTF-8, then
 * findUnsafeXmlMarkup scans the markup in one forward pass, and only then is the document parsed.
 * The scan moves character by character, so it depends on the UTF-8 check having passed. The first
 * stage to fail sets the error text and gives null. The writing side walks the finished element
 * tree instead of the text.
 */
#include "UntrustedXml.h"
#include "VornaLog.h"

#include <algorithm>
#include <cstring>

namespace
{
    // A character or entity reference at p ("&name;", "&#digits;", "&#xhex;"), ended by its
    // ";": the framework's parser reads past the end of the text on an unfinished one. A
    // character reference must name a Unicode character: the parser turns any number into
    // a character, and one beyond U+10FFFF, a surrogate or 0 makes a text that is not UTF-8.
    bool isWellFormedReference (juce::String::CharPointerType p)
    {
        // p is a copy, so the caller's position stays on the "&" and the caller then steps through
        // the reference as ordinary characters.
        ++p;
        int length = 0;

        if (*p == '#')
        {
            ++p;
            const bool hex = *p == 'x' || *p == 'X';
            if (hex)
                ++p;
            juce::uint64 code = 0;
            while (hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : juce::CharacterFunctions::isDigit (*p))
            {
                code = code * (hex ? 16u : 10u)
                     + (juce::uint64) (hex ? juce::CharacterFunctions::getHexDigitValue (*p) : (int) (*p - '0'));
                ++p;
                // At most eight digits, leading zeros included, so code stays below 2^32 and
                // cannot overflow: "&#x0000041;" passes with seven, nine digits are refused.
                if (++length > 8)
                    return false;
            }

            // With no digits the range test is skipped; the final return refuses "&#;" and "&#x;"
            // through length.
            if (length > 0 && (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)))
                return false;
        }
        else
        {
            while (juce::CharacterFunctions::isLetterOrDigit (*p) || *p == '_' || *p == '-' || *p == '.')
            {
                ++p;
                if (++length > 32)
                    return false;
            }
        }

        return length > 0 && *p == ';';
    }
}

juce::String findUnsafeXmlMarkup (const juce::String& text, int maxDepth)
{
    const juce::String malformedReference ("malformed character reference");
    auto p = text.getCharPointer();
    int depth = 0;
    bool elementSeen = false;
    const juce::String malformed ("malformed tag");

    auto startsWith = [&p] (const char* literal)
    {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (literal), (int) std::strlen (literal)) == 0;
    };

    // Without a terminator p stops at the end of the text, which ends the outer loop as well.
    auto skipPast = [&p, &startsWith] (const char* terminator)
    {
        while (! p.isEmpty() && ! startsWith (terminator))
            ++p;
        if (! p.isEmpty())
            p += (int) std::strlen (terminator);
    };

    auto isNameChar = [] (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    };

    auto skipName = [&p, &isNameChar]
    {
        while (isNameChar (*p))
            ++p;
    };

    auto skipSpace = [&p]
    {
        while (juce::CharacterFunctions::isWhitespace (*p))
            ++p;
    };

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            if (*p == '&' && ! isWellFormedReference (p))
                return malformedReference;
            ++p;
            continue;
        }

        ++p;
        if (*p == '/')
        {
            // Held at 0 so that stray closing tags cannot build up credit for deeper nesting
            // later. Tag names are not matched here.
            depth = std::max (0, depth - 1);
            skipPast (">");
            continue;
        }

        if (*p == '?')
        {
            // elementSeen is never cleared, so this also refuses an instruction after the document
            // element has closed.
            if (elementSeen)
                return "processing instruction inside the document";
            skipPast ("?>");
            continue;
        }

        if (*p == '!')
        {
            // The content is skipped whole, so "<" and "&" inside a comment or CDATA section count
            // neither as tags nor as references.
            if (startsWith ("!--"))
                skipPast ("-->");
            else if (startsWith ("![CDATA["))
                skipPast ("]]>");
            else
                return "document type declarations are not accepted";
            continue;
        }

        if (! isNameChar (*p))
            return malformed;

        elementSeen = true;
        skipName();

        // Each turn ends the tag or consumes one attribute. At the end of the text *p is 0, which
        // is no name character, so a cut-off tag is malformed.
        for (;;)
        {
            skipSpace();
            if (*p == '>')
            {
                ++p;
                // Only tags left open count. With maxDepth 2, "<a><b><c/>" passes, but "<a><b><c>"
                // reaches 3 and is refused.
                if (++depth > maxDepth)
                    return "elements nested deeper than " + juce::String (maxDepth) + " levels";
                break;
            }

            if (*p == '/')
            {
                ++p;
                if (*p != '>')
                    return malformed;
                ++p;
                break;
            }

            if (! isNameChar (*p))
                return malformed;
            skipName();
            skipSpace();
            if (*p != '=')
                return malformed;
            ++p;
            skipSpace();

            const auto quote = *p;
            if (quote != '"' && quote != '\'')
                return malformed;
            ++p;
            // Only the matching quote ends the value, so a ">" or the other kind of quote inside
            // it does not end the tag.
            while (! p.isEmpty() && *p != quote)
            {
                if (*p == '&' && ! isWellFormedReference (p))
                    return malformedReference;
                ++p;
            }
            if (p.isEmpty())
                return malformed;
            ++p;
        }
    }

    return {};
}

bool isValidUtf8Bytes (const char* text, size_t length) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    const auto* end = p + length;

    while (p < end)
    {
        const unsigned c = *p++;
        if (c < 0x80)
            continue;

        int extra = 0;
        unsigned minimum = 0, value = 0;
        // The lead byte gives the number of continuation bytes and the top bits of the value. E2
        // 82 AC starts with 2, becomes 0x82, then 0x20AC. A continuation byte in lead position
        // matches no case and is refused.
        if ((c & 0xe0) == 0xc0)      { extra = 1; minimum = 0x80;    value = c & 0x1f; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; minimum = 0x800;   value = c & 0x0f; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; minimum = 0x10000; value = c & 0x07; }
        else return false;

        // Must come before the loop, which reads p[i] without a bounds test of its own.
        if (end - p < extra)
            return false;

        for (int i = 0; i < extra; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (p[i] & 0x3f);
        }

        // C0 80 decodes to 0, below the minimum 0x80, and is refused as overlong; ED A0 80 decodes
        // to 0xD800, a surrogate.
        if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;

        p += extra;
    }

    return true;
}

bool isValidUtf8Text (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    return isValidUtf8Bytes (bytes, std::strlen (bytes));
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, juce::String& error, int maxDepth)
{
    if (! isValidUtf8Text (text))
    {
        error = "text is not valid UTF-8";
        return nullptr;
    }

    error = findUnsafeXmlMarkup (text, maxDepth);
    if (error.isNotEmpty())
        return nullptr;

    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();
    error = document.getLastParseError();
    return root;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, const juce::String& what)
{
    // Runs with the declared default depth limit. Only a null root is logged, and "no element"
    // stands in when no error text was given.
    juce::String error;
    auto root = parseUntrustedXml (text, error);
    if (root == nullptr)
        VornaLog::write ("WARNING: " + what + " refused: " + (error.isNotEmpty() ? error : juce::String ("no element")));
    return root;
}

namespace
{
    // textSeen belongs to one level: "<a>x<b/></a>" gives true, while "<a><b/>x</a>" and
    // "<a><b>x</b><c/></a>" give false. Children are searched recursively.
    bool hasTextBeforeElement (const juce::XmlElement& element)
    {
        bool textSeen = false;
        for (auto* child : element.getChildIterator())
        {
            if (child->isTextElement())
            {
                textSeen = true;
                continue;
            }

            if (textSeen || hasTextBeforeElement (*child))
                return true;
        }

        return false;
    }
}

juce::XmlElement::TextFormat makeSingleLineFormat (const juce::XmlElement& root)
{
    auto format = juce::XmlElement::TextFormat().singleLine();
    if (hasTextBeforeElement (root))
        format.newLineChars = "";
    return format;
}
