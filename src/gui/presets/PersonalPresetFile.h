#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class RscUserList;

// The personal preset ".wup": one mix's settings as a document with root "BinauralMonitor",
// UTF-8 without a byte-order mark, CRLF line ends. Files come from outside (a user's folder,
// a drop, another computer): every read is checked before the mix model sees it.
namespace PersonalPresetFile
{
    extern const char* const rootTag;     // "BinauralMonitor"
    extern const char* const version;     // "5.6.12"
    extern const char* const extension;   // ".wup"

    // A personal preset holds one list of mixes; anything larger is refused unread.
    constexpr juce::int64 maxFileBytes = 32 * 1024 * 1024;
    constexpr int maxNestingDepth = 64;

    // The file of a preset name in the folder: the name with ".wup" appended unless it ends
    // with it (ignoring case when ignoreCase is set). A default File for a name that is not one
    // plain file name (empty, a path, "." or "..").
    juce::File fileFor (const juce::File& folder, const juce::String& name, bool ignoreCase);

    // The document of a preset's bytes: strict UTF-8, safe markup, root "BinauralMonitor".
    // Null with error set otherwise.
    std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size, juce::String& error);

    // The same for a file, refused when missing, unreadable or above maxFileBytes.
    std::unique_ptr<juce::XmlElement> read (const juce::File& file, juce::String& error);

    // Whether the mix model would apply the document with these exclusions: tried on a copy of
    // users, so that a refusal is known before anything of users changes.
    bool isAcceptedBy (const juce::XmlElement& document, RscUserList& users, const juce::StringArray& exclusions);

    // A copy of a preset document that applies to one mix: its "UserList" keeps the "User"
    // element at position (the place of that mix in the list the preset was written from),
    // or the first one when there are fewer, and that element names the mix's outputs. A
    // preset carries no outputs, so without this every element would land on the first mix of
    // the list and the last one would win.
    std::unique_ptr<juce::XmlElement> forMix (const juce::XmlElement& document, int position, int outLeft, int outRight);

    // The exclusions to load a document of forMix with: the kept list without the outputs,
    // which the document now names, so that the reader places it on its mix.
    juce::StringArray withoutOutputs (juce::StringArray exclusions);

    // The preset document of the users, named name; empty when the users could not be read.
    juce::String makeDocument (RscUserList& users, const juce::String& name);

    // Writes the text beside the file and moves it over the file, so that a failure leaves the
    // previous file. False with error set on failure.
    bool write (const juce::File& file, const juce::String& text, juce::String& error);
}
