/*
 * Maps preset names to files, turns preset bytes into XML documents and writes mixes back out as
 * text. Reading runs from read to parse, which checks size, encoding, markup with its nesting
 * bound and root tag in that order; the first check that fails sets error and gives null.
 * isAcceptedBy loads into a trial list and forMix edits a copy, so the document passed in stays as
 * it was. Saving runs from makeDocument, whose empty result means failure, to write, which fills a
 * temporary file and then swaps it in. Nothing is remembered between calls.
 */
#include "PersonalPresetFile.h"

#include "engine/platform/FileReplacement.h"
#include "messaging/UntrustedXml.h"
#include "model/RscUserList.h"

namespace PersonalPresetFile
{
    const char* const rootTag = "BinauralMonitor";
    const char* const version = "5.6.12";
    const char* const extension = ".wup";

    namespace
    {
        constexpr int presetDetailLevel = 75;
        constexpr int fullDetailLevel = 100;
    }

    juce::File fileFor (const juce::File& folder, const juce::String& name, bool ignoreCase)
    {
        // With ignoreCase, "Lead.WUP" already has its extension and stays as it is; without it the
        // same name becomes "Lead.WUP.wup".
        const bool hasExtension = ignoreCase ? name.endsWithIgnoreCase (extension) : name.endsWith (extension);
        const auto fileName = hasExtension ? name : name + extension;

        // createLegalFileName must leave the name unchanged, so a name with characters it would
        // drop is refused and not quietly stored under another name.
        if (name.isEmpty() || name == "." || name == ".." || fileName.containsAnyOf ("/\\")
            || fileName != juce::File::createLegalFileName (fileName))
            return {};

        return folder.getChildFile (fileName);
    }

    std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size, juce::String& error)
    {
        if ((juce::int64) size > maxFileBytes)
        {
            error = "the file is larger than " + juce::String (maxFileBytes / (1024 * 1024)) + " MB";
            return {};
        }

        // An empty block may come with a null pointer, so it skips the byte test and reaches the
        // parser as empty text.
        if (size > 0 && ! isValidUtf8Bytes (static_cast<const char*> (data), size))
        {
            error = "the file is not UTF-8 text";
            return {};
        }

        // The cast to int cannot overflow, because the size was held to maxFileBytes above.
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (data), (int) size);
        auto document = parseUntrustedXml (text, error, maxNestingDepth);
        if (document == nullptr)
            return {};

        if (! document->hasTagName (rootTag))
        {
            // The tag name comes from the file, so the message takes at most 64 characters of it.
            error = "the root is " + document->getTagName().substring (0, 64) + ", not " + rootTag;
            return {};
        }

        return document;
    }

    std::unique_ptr<juce::XmlElement> read (const juce::File& file, juce::String& error)
    {
        if (file == juce::File() || ! file.existsAsFile())
        {
            error = "no such file";
            return {};
        }

        // Tested before loading, so that an oversized file is never brought into memory. parse
        // tests the size again on the bytes really loaded, which covers a file that grew in
        // between.
        if (file.getSize() > maxFileBytes)
        {
            error = "the file is larger than " + juce::String (maxFileBytes / (1024 * 1024)) + " MB";
            return {};
        }

        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
        {
            error = "the file cannot be read";
            return {};
        }

        return parse (bytes.getData(), bytes.getSize(), error);
    }

    bool isAcceptedBy (const juce::XmlElement& document, RscUserList& users, const juce::StringArray& exclusions)
    {
        juce::XmlElement current (rootTag);
        if (users.writeToXml (&current, fullDetailLevel) == nullptr)
            return false;

        RscUserList trial;
        trial.setChannelAndMixCount (users.getNumInputs(), users.getNumMixes());
        if (auto* config = users.getDeviceConfig())
            trial.setDeviceConfig (config);

        // A state that cannot be copied leaves the trial at the device's defaults; the document
        // is still checked against the same counts.
        trial.loadFromXml (&current, {}, false, false);
        return trial.loadFromXml (&document, exclusions, false, false);
    }

    std::unique_ptr<juce::XmlElement> forMix (const juce::XmlElement& document, int position, int outLeft, int outRight)
    {
        auto copy = std::make_unique<juce::XmlElement> (document);
        auto* list = copy->getChildByName ("UserList");
        if (list == nullptr)
            return copy;

        // The elements are gathered first because removing children while the iterator walks the
        // list would break the walk.
        juce::Array<juce::XmlElement*> elements;
        for (auto* user : list->getChildWithTagNameIterator ("User"))
            elements.add (user);
        if (elements.isEmpty())
            return copy;

        // A negative position also falls back to the first element.
        auto* chosen = elements[juce::isPositiveAndBelow (position, elements.size()) ? position : 0];
        for (auto* other : elements)
            if (other != chosen)
                list->removeChildElement (other, true);

        chosen->setAttribute ("OutChannelLeft", outLeft);
        chosen->setAttribute ("OutChannelRight", outRight);
        return copy;
    }

    juce::StringArray withoutOutputs (juce::StringArray exclusions)
    {
        exclusions.removeString ("OutChannelLeft");
        exclusions.removeString ("OutChannelRight");
        return exclusions;
    }

    juce::String makeDocument (RscUserList& users, const juce::String& name)
    {
        juce::XmlElement root (rootTag);
        root.setAttribute ("Version", version);
        root.setAttribute ("Name", name);
        if (users.writeToXml (&root, presetDetailLevel) == nullptr)
            return {};

        // The framework's indented form: declaration with "UTF-8", CRLF, wrap at 60.
        juce::XmlElement::TextFormat format;
        format.newLineChars = "\r\n";
        format.lineWrapLength = 60;
        return root.toString (format);
    }

    bool write (const juce::File& file, const juce::String& text, juce::String& error)
    {
        if (file == juce::File())
        {
            error = "no file name";
            return false;
        }

        if (! file.getParentDirectory().createDirectory())
        {
            error = "the folder " + file.getParentDirectory().getFullPathName() + " cannot be made";
            return false;
        }

        // JUCE puts the temporary file in the target's folder and deletes it in the destructor if
        // it is still there, so the early returns below leave no half-written file behind.
        juce::TemporaryFile beside (file, juce::TemporaryFile::useHiddenFile);
        {
            // The inner block closes the stream before the replacement; on some systems a file
            // that is still open cannot be moved.
            juce::FileOutputStream out (beside.getFile());
            if (! out.openedOk())
            {
                error = out.getStatus().getErrorMessage();
                return false;
            }

            // UTF-8 bytes as they stand: no byte-order mark, the line ends of the text.
            const auto* bytes = text.toRawUTF8();
            if (! out.write (bytes, text.getNumBytesAsUTF8()))
            {
                error = "the file could not be written";
                return false;
            }

            // Buffered bytes may reach the disk only now, so a full disk can show up here even
            // though write succeeded.
            out.flush();
            if (out.getStatus().failed())
            {
                error = out.getStatus().getErrorMessage();
                return false;
            }
        }

        if (! replaceFileAtomically (beside.getFile(), file))
        {
            error = "the file could not be replaced";
            return false;
        }

        return true;
    }
}
