/*
 * Checks how a device configuration finds, reads and refuses its settings file. Settings are
 * written by the framework's own writer or built byte by byte, placed at the path the
 * configuration itself names, and read back through reload, whose argument decides whether the
 * result is also applied to the model. ScopedConfigFile owns that one path for the length of a
 * scope. The configurations share it, so two such files must not be alive at once, and the
 * missing-file case relies on earlier scopes having ended.
 */
#include "TestHelpers.h"
#include "DeviceTestHelpers.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/VORNAdeviceConfigVORNAgorvel.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
    const juce::File fixtureFolder = juce::File (VORNA_TEST_FIXTURES).getChildFile ("devices");

    struct Form
    {
        const char* fixtureName;
        juce::PropertiesFile::StorageFormat format;
    };

    // The name serves twice: for the stored fixture and for the fresh copy in the temporary
    // folder.
    const Form forms[] = {
        { "VORNAgorvel-xml.ppf", juce::PropertiesFile::storeAsXML },
        { "VORNAgorvel-binary.ppf", juce::PropertiesFile::storeAsBinary },
        { "VORNAgorvel-compressed.ppf", juce::PropertiesFile::storeAsCompressedBinary },
    };

    // Writes the same settings through the framework's own property-file writer.
    void writeWithFramework (const juce::File& file, juce::PropertiesFile::StorageFormat format)
    {
        // The framework's properties file loads what already exists at its path, so a leftover
        // file would mix its old keys into the new one.
        file.deleteFile();
        juce::PropertiesFile::Options options;
        options.storageFormat = format;
        // With case ignored, "srmode" would overwrite "SRMode" and the file would hold one key
        // with the value 1 instead of two keys.
        options.ignoreCaseOfKeyNames = false;

        juce::PropertiesFile writer (file, options);
        writer.setValue ("SRMode", 2);
        writer.setValue ("srmode", 1);
        writer.setValue ("NumberOfUsers", 12);
        // The umlaut is spelled as its UTF-8 bytes and wrapped in CharPointer_UTF8, because a
        // juce::String made from a plain char pointer expects ASCII.
        writer.setValue ("UnitName", juce::String (juce::CharPointer_UTF8 ("B\xc3\xbchne links")));
        writer.setValue ("LogLevel", 3);
        writer.setValue ("AutoUpdateLostrepanes", 1);
        writer.setValue ("PhaseOffset", 12.5);

        // Stored as the element's text. In the XML form the writer nests it as a child of VALUE
        // instead of putting it in the val attribute, which gives the reader both shapes to cope
        // with.
        juce::XmlElement routing ("Routing");
        routing.setAttribute ("MasterClock", "Dante");
        writer.setValue ("AUDIO", &routing);
        writer.saveIfNeeded();
    }

    // The file that a configuration reads, holding the given bytes while it lives.
    struct ScopedConfigFile
    {
        // The path comes from the configuration, so the configuration has to exist first. Being
        // declared after it, this object is also destroyed before it.
        ScopedConfigFile (const VORNAdeviceConfig& config, const juce::MemoryBlock& bytes) : file (config.getFile())
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithData (bytes.getData(), bytes.getSize());
        }

        // Leaves the path empty for the next test; without this the check that a fresh
        // configuration finds no file would fail.
        ~ScopedConfigFile() { file.deleteFile(); }

        juce::File file;
    };

    juce::MemoryBlock readBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // Builds the uncompressed form: a four-byte mark, the pair count as a little-endian 32-bit
    // number, then keys and values in turn as zero-terminated UTF-8. One pair "SRMode", "2" takes
    // 4 + 4 + 7 + 2 = 17 bytes. The count is passed separately so that it can disagree with the
    // pairs that follow.
    juce::MemoryBlock binaryBody (const juce::StringArray& keysAndValues, int count)
    {
        juce::MemoryOutputStream out;
        out.write ("PROP", 4);
        out.writeInt (count);
        for (auto& text : keysAndValues)
            out.writeString (text);
        return out.getMemoryBlock();
    }
}

class VORNAdeviceConfigFileTests : public juce::UnitTest
{
public:
    VORNAdeviceConfigFileTests() : juce::UnitTest ("Device configuration file", "devices") {}

    void runTest() override
    {
        ScopedTempFolder temp;

        // Setting this variable to any text rewrites the stored fixtures. It happens before the
        // first test, so the tests below already read the new ones.
        if (juce::SystemStats::getEnvironmentVariable ("VORNA_WRITE_FIXTURES", {}).isNotEmpty())
            for (auto& form : forms)
                writeWithFramework (fixtureFolder.getChildFile (form.fixtureName), form.format);

        beginTest ("the file lies in Autosave1 of the application-data folder");
        {
            VORNAdeviceConfigVORNAgorvel config;
            expectEquals (config.getFile().getFileName(), juce::String ("VORNAgorvel.ppf"));
            expectEquals (config.getFile().getParentDirectory().getFileName(), juce::String ("Autosave1"));
            expectEquals (config.getFile().getParentDirectory().getParentDirectory().getFileName(), juce::String ("VORNAworks"));
        }

        beginTest ("all three forms, freshly written and as stored, read the same settings");
        {
            for (auto& form : forms)
            {
                // Three forms, each from a fresh and a stored source, make six readings.
                const auto fresh = temp.get().getChildFile (form.fixtureName);
                writeWithFramework (fresh, form.format);

                for (auto& source : { fresh, fixtureFolder.getChildFile (form.fixtureName) })
                {
                    expect (source.existsAsFile(), source.getFullPathName());

                    VORNAdeviceConfigVORNAgorvel config;
                    // The bytes land under the same file name whatever their form, so the reader
                    // has to tell the forms apart by content and not by extension.
                    const ScopedConfigFile file (config, readBytes (source));
                    expect (config.reload (false), source.getFileName());

                    expectEquals (config.getIntValue ("SRMode"), 2, source.getFileName());
                    expectEquals (config.getIntValue ("srmode"), 1);
                    expectEquals (config.getIntValue ("NumberOfUsers"), 12);
                    expectEquals (config.getValue ("UnitName"), juce::String (juce::CharPointer_UTF8 ("B\xc3\xbchne links")));

                    // Parsed before comparing, so that differences in white space or header
                    // between the forms do not matter. A failed expect does not stop the test,
                    // hence the null check in the same expression.
                    const auto routing = juce::parseXML (config.getValue ("AUDIO"));
                    expect (routing != nullptr && routing->getStringAttribute ("MasterClock") == "Dante");

                    // Nothing of the reading counts as a change.
                    expect (config.saveIfNeeded());
                }
            }
        }

        beginTest ("an XML value with a child element reads as one-line XML with its header");
        {
            // Two entries here must be dropped: the VALUE with an empty name and the element that
            // is not a VALUE. That leaves AUDIO and LogLevel, the two properties counted below.
            const juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                     "  <VALUE name=\"AUDIO\">\n    <Routing MasterClock=\"MASTER\">\n"
                                     "      <Node Snk=\"3Zizo\"/>\n    </Routing>\n  </VALUE>\n"
                                     "  <VALUE name=\"\" val=\"dropped\"/>\n  <OTHER name=\"x\" val=\"1\"/>\n"
                                     "  <VALUE name=\"LogLevel\" val=\"5\"/>\n</PROPERTIES>\n");
            VORNAdeviceConfigVORNAgorvel config;
            const ScopedConfigFile file (config, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
            expect (config.reload (false));
            // The line breaks and indentation between the elements are gone, and the header is
            // followed by a space instead of a new line.
            expectEquals (config.getValue ("AUDIO"),
                          juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Routing MasterClock=\"MASTER\"><Node Snk=\"3Zizo\"/></Routing>"));
            expectEquals (config.getAllProperties().size(), 2);
            expectEquals (config.getIntValue ("LogLevel"), 5);
        }

        beginTest ("an XML value whose elements follow text reads without failing");
        {
            // Text comes first inside Routing, so a reader that takes the first child for an
            // element with a tag name would stumble here. The document also has no XML header.
            const juce::String text ("<PROPERTIES><VALUE name=\"AUDIO\"><Routing>text<Node Snk=\"3Zizo\"><X/></Node>"
                                     "</Routing></VALUE></PROPERTIES>");
            VORNAdeviceConfigVORNAgorvel config;
            const ScopedConfigFile file (config, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
            expect (config.reload (false));
            const auto value = juce::parseXML (config.getValue ("AUDIO"));
            expect (value != nullptr && value->getChildByName ("Node") != nullptr);
        }

        beginTest ("binary edge cases: short count, empty keys, damaged compression, foreign bytes");
        {
            {
                VORNAdeviceConfigVORNAgorvel config;
                // The count promises five pairs but two follow, so reading has to end with the
                // data. Of those two, the one with the empty key is skipped.
                const ScopedConfigFile file (config, binaryBody ({ "", "ignored", "SRMode", "2" }, 5));
                expect (config.reload (false));
                expectEquals (config.getAllProperties().getAllKeys().joinIntoString (","), juce::String ("SRMode"));
                expectEquals (config.getIntValue ("SRMode"), 2);
            }

            {
                // The first pair survives a compressed stream cut short.
                juce::MemoryOutputStream compressed;
                compressed.write ("CPRP", 4);
                {
                    // The inner scope ends the compressor before the bytes are fetched, as its
                    // destructor writes out what it still holds.
                    juce::GZIPCompressorOutputStream zip (compressed, 9);
                    const auto body = binaryBody ({ "NumberOfUsers", "4", "SRMode", "2", "LogLevel", "1" }, 3);
                    // Skips the four bytes of "PROP": the compressed form has its own mark outside
                    // the stream, and the stream starts with the count.
                    zip.write (static_cast<const char*> (body.getData()) + 4, body.getSize() - 4);
                }
                auto bytes = compressed.getMemoryBlock();
                // Cuts into the tail of the stream while the count inside still says three. Just
                // the first pair is checked afterwards, since how much of the rest can be unpacked
                // is left open.
                bytes.setSize (bytes.getSize() - 12);

                VORNAdeviceConfigVORNAgorvel config;
                const ScopedConfigFile file (config, bytes);
                expect (config.reload (false));
                expectEquals (config.getIntValue ("NumberOfUsers"), 4);
            }

            // One is shorter than the four-byte mark, one is valid XML with a usable VALUE under
            // the wrong root, and one is plain text.
            for (auto* junk : { "PRO", "<NOTPROPERTIES><VALUE name=\"SRMode\" val=\"2\"/></NOTPROPERTIES>", "garbage bytes" })
            {
                VORNAdeviceConfigVORNAgorvel config;
                config.setValue ("Kept", "yes");
                const ScopedConfigFile file (config, juce::MemoryBlock (junk, strlen (junk)));
                expect (! config.reload (true), junk);
                // Still one property, "Kept": the refused file added nothing, and reload (true)
                // did not write the defaults either, as it does for a missing file.
                expectEquals (config.getAllProperties().size(), 1);
                expectEquals (config.getNumberOfUsers(), 8); // construction defaults stay
            }
        }

        beginTest ("reading twice adds to the settings; a missing file loads and applies the defaults");
        {
            VORNAdeviceConfigVORNAgorvel config;
            config.setValue ("Local", "1");

            {
                const ScopedConfigFile file (config, binaryBody ({ "SRMode", "2" }, 1));
                expect (config.reload (false));
                // The second reading must succeed like the first and leave "Local" alone, which is
                // not in the file. Loading merges into the settings and does not replace them.
                expect (config.reload (false));
            }

            expectEquals (config.getValue ("Local"), juce::String ("1"));
            expectEquals (config.getIntValue ("SRMode"), 2);

            VORNAdeviceConfigVORNAgorvel fresh;
            expect (! fresh.getFile().exists());
            // A missing file counts as success, unlike one with foreign content. The values below
            // are read as settings, so the defaults must have been stored there and not just set
            // in the model.
            expect (fresh.reload (true));
            expectEquals (fresh.getIntValue ("NumberOfUsers"), 8);
            expectEquals (fresh.getIntValue ("NumberOfInputs"), 24);
            expectEquals (fresh.getIntValue ("AutoLockDevicesToMix"), 2);
            expect (fresh.containsKey ("LogLevel"));
        }

        beginTest ("reload with apply hands the stored settings to the model");
        {
            // Declared first and so destroyed last, after the configuration and its file are gone.
            const ScopedGlobalDeviceConfigRestore restore;
            auto config = createDeviceConfig (1000);
            const auto stored = temp.get().getChildFile ("stored.ppf");
            writeWithFramework (stored, juce::PropertiesFile::storeAsBinary);
            const ScopedConfigFile file (*config, readBytes (stored));

            expect (config->reload (true));
            expectEquals (config->getNumberOfUsers(), 12);
            expectEquals (config->getSRMode(), 2);
            // The stored file has no NumberOfInputs entry, so this number does not come straight
            // from it.
            expectEquals (config->getNumberOfInputs(), 14);
            expectEquals (config->getIntValue ("LogLevel"), 3);              // present: kept
            // The file says 1, and applying turns it into 0. The fallback of -1 keeps a missing
            // key from passing as 0.
            expectEquals (config->getIntValue ("AutoUpdateLostrepanes", -1), 0); // always 0
            expect (! config->containsKey ("PhaseOffset"));
            expect (config->containsKey ("srmode"));                          // a key of its own
        }

        beginTest ("changes never touch the file; saving answers false once something changed");
        {
            VORNAdeviceConfigVORNAgorvel config;
            const auto bytes = binaryBody ({ "SRMode", "1" }, 1);
            const ScopedConfigFile file (config, bytes);
            expect (config.reload (true));

            for (int i = 0; i < 5; ++i)
                config.setNumberOfUsers (i + 2);

            // The counterpart of the saveIfNeeded() after a plain reading, which answers true
            // because nothing had changed.
            expect (! config.saveIfNeeded());
            expect (! config.saveToFile());
            // A save deferred to the configuration's timer (real time, the framework's) must
            // not come: the short pause only makes the check weaker on a slow machine.
            waitUntil ([] { return false; }, 250);
            // Compares size and content, so rewriting the same settings in another form would be
            // noticed too.
            expect (readBytes (file.file) == bytes);
        }
    }
};

// Constructing a juce::UnitTest enters it in the framework's static list, where a runner finds it;
// nothing else refers to this object.
static VORNAdeviceConfigFileTests vornaDeviceConfigFileTests;
