#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reading and writing XML that comes from outside (show files, settings and user lists
// from clients). The framework's parser is safe only on well-formed, shallow, plain markup,
// so such text is checked before it runs; its one-line writer fails on elements that follow
// a text node, so documents that hold one are written with empty line breaks instead.

// What the framework's parser cannot take safely, found before it runs: elements nested
// deeper than maxDepth (it recurses per level), a document type declaration (its entities
// expand without bound), a processing instruction after the first element (followed by
// text, the parser loops for ever) and any tag that is not plain name="value" markup.
// Empty when the text may be parsed, else what was found.
juce::String findUnsafeXmlMarkup (const juce::String& text, int maxDepth);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated
// sequence. The framework's own check lets through sequences its string copy then
// measures and writes differently.
bool isValidUtf8Bytes (const char* text, size_t length) noexcept;

// Whether the string's bytes are valid UTF-8; counted directly, because the string's own
// character walk steps over the end of a broken multi-byte sequence.
bool isValidUtf8Text (const juce::String& text);

// The document element of text, or null with error set: text that is not UTF-8, unsafe
// markup, or the parser's own error.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, juce::String& error, int maxDepth = 256);

// The same for text from a client; a refusal is logged as "WARNING: " + what + " refused: "
// and the reason.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, const juce::String& what);

// The framework's one-line text format, or, for a document in which an element follows a
// text node (the one-line writer would write a null line break there), the same with empty
// line breaks.
juce::XmlElement::TextFormat makeSingleLineFormat (const juce::XmlElement& root);
