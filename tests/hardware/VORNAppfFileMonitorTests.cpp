/*
 * Drives two report monitors by hand and checks what they publish to a listener. For the settings
 * file, each test writes a file, gives the monitor one turn on the test's own thread and then
 * reads a copy of its report: which keys came through, which type was recognised, and whether the
 * old values survive content that cannot be read. The USB monitor is turned the same way to count
 * its publications. Nothing waits for a timer, because a turn first makes the monitor due.
 */
#include "HardwareTestSupport.h"
#include "hardware/VORNAUSBMonitor.h"
#include "hardware/VORNAppfFileMonitor.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
    // Writes a settings file in the framework's own form, as the application does.
    void writeSettingsFile (const juce::File& file, juce::PropertiesFile::StorageFormat format,
                            const juce::StringPairArray& values)
    {
        // The settings object loads a file that already exists, so without this the values of an
        // earlier call would be mixed into the new ones.
        file.deleteFile();
        juce::PropertiesFile::Options options;
        options.storageFormat = format;
        // A negative delay switches off the timed saving; the file is written by the explicit save
        // below.
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile settings (file, options);

        for (int i = 0; i < values.size(); ++i)
            settings.setValue (values.getAllKeys()[i], values.getAllValues()[i]);

        // Needed for an empty list too: nothing has changed then, and the destructor, which saves
        // changes only, would leave no file.
        settings.save();
    }

    // Eleven keys, of which the tests expect DanteFollowName and PvrxGroupLock in the report. The
    // others stand for values that must not get there, such as passwords, the window's bounds and
    // its identity.
    juce::StringPairArray exampleSettings()
    {
        juce::StringPairArray values;
        values.set ("DanteFollowName", "Stage Left");
        values.set ("PvrxGroupLock", "1");
        values.set ("Bounds", "10 10 800 600");
        values.set ("UseCompression", "1");
        values.set ("UUID", "6f1c2a7e-window-identity");
        values.set ("QuaselTargetSSID", "BackstageNet");
        values.set ("AppName", "FOH Laptop");
        values.set ("PW", "stage");
        values.set ("QuaselTargetPW", "tracker");
        values.set ("AdminPassword", "admin");
        values.set ("lastpw", "x");
        return values;
    }

    juce::String valueOf (const juce::XmlElement& report, const juce::String& key)
    {
        if (auto* settings = report.getChildByName ("Settings"))
            if (auto* value = settings->getChildByAttribute ("name", key))
                return value->getStringAttribute ("val");
        return "<none>";
    }

    // One turn, due or not.
    void turn (VornaHardwareXmlReporter& reporter)
    {
        // Without this, a second turn right after the first could be skipped because the interval
        // has not passed, and a check for "nothing new published" would prove nothing.
        reporter.makeDue();
        reporter.runJob();
    }
}

class VORNAppfFileMonitorTests : public juce::UnitTest
{
public:
    VORNAppfFileMonitorTests() : juce::UnitTest ("VORNAppfFileMonitor", "hardware") {}

    void runTest() override
    {
        beginTest ("the settings file: XML and the binary form published as Settings, only the keys its readers use");
        {
            const ScopedTempFolder folder;
            const auto file = folder.get().getChildFile ("VORNAapp.ppf");

            // The same path is rewritten for each format, with a new monitor and listener, so the
            // counts start at 0 in each pass.
            for (auto format : { juce::PropertiesFile::storeAsXML, juce::PropertiesFile::storeAsBinary,
                                 juce::PropertiesFile::storeAsCompressedBinary })
            {
                const bool xml = format == juce::PropertiesFile::storeAsXML;
                const juce::String what (xml ? "XML" : format == juce::PropertiesFile::storeAsBinary ? "binary" : "compressed");
                writeSettingsFile (file, format, exampleSettings());

                VORNAppfFileMonitor monitor (file.getFullPathName());
                CountingReportListener listener;
                monitor.addListener (&listener);
                expectEquals (monitor.getJobName(), juce::String ("Device:AppSettings"));
                turn (monitor);

                const auto report = monitor.getReportCopy();
                expect (report->hasTagName ("Device"), what);
                expectEquals (report->getStringAttribute ("Name"), juce::String ("AppSettings"), what);
                expectEquals (report->getIntAttribute ("Ready"), 1, what);
                // Both binary forms are reported as PPF; the plain XML form alone is reported as
                // XML.
                expectEquals (report->getStringAttribute ("Type"), juce::String (xml ? "XML" : "PPF"), what);
                expectEquals (valueOf (*report, "DanteFollowName"), juce::String ("Stage Left"), what);
                expectEquals (valueOf (*report, "PvrxGroupLock"), juce::String ("1"), what);
                // Two of the eleven keys written.
                expectEquals (report->getChildByName ("Settings")->getNumChildElements(), 2,
                              what + ": only the keys the report's readers use");
                // Searches the whole report text, not just the Settings. The search is
                // case-sensitive, so the password "stage" is not mistaken for the published "Stage
                // Left".
                for (auto* hidden : { "stage", "admin", "tracker", "window-identity", "BackstageNet", "FOH Laptop", "800 600" })
                    expect (! report->toString().contains (hidden), what + ": " + hidden);
                expectEquals (listener.count(), 1, what);

                // The turn is due again, so it is the unchanged file that keeps the count at 1.
                turn (monitor);
                expectEquals (listener.count(), 1, what + ": an unchanged file publishes nothing");
            }
        }

        beginTest ("a broken or hostile file keeps the last Settings; a deleted file is not ready");
        {
            const ScopedTempFolder folder;
            const auto file = folder.get().getChildFile ("VORNAapp.ppf");
            writeSettingsFile (file, juce::PropertiesFile::storeAsXML, exampleSettings());

            VORNAppfFileMonitor monitor (file.getFullPathName());
            CountingReportListener listener;
            monitor.addListener (&listener);
            turn (monitor);
            // The readable file's text is the raw material of the truncated and the broken UTF-8
            // cases.
            const auto good = file.loadFileAsString();

            // One content to put into the file: the text shown on failure, the raw bytes, and the
            // type the report must name although nothing can be read from it.
            struct Case
            {
                const char* what;
                juce::MemoryBlock content;
                const char* type;
            };

            // Takes the bytes without the terminating zero, so the file holds exactly the text.
            const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
            juce::MemoryBlock brokenUtf8 (good.toRawUTF8(), (size_t) good.getNumBytesAsUTF8());
            // The first two bytes of a four-byte UTF-8 sequence, which end the file in the middle
            // of a character.
            brokenUtf8.append ("\xf0\x9f", 2);

            // In these cases the type follows from the start of the content: what opens with an
            // XML declaration counts as XML, however damaged, and the rest as PPF, even when it is
            // markup.
            const Case cases[] = {
                { "truncated XML", text (good.substring (0, good.length() / 2)), "XML" },
                { "a document type with entities", text ("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"y\">]><PROPERTIES/>"), "XML" },
                { "deep nesting", text ("<?xml version=\"1.0\"?>" + juce::String::repeatedString ("<a>", 5000)), "XML" },
                { "broken UTF-8", brokenUtf8, "XML" },
                { "no XML at all", text ("Bounds=1 2 3 4\nPW=x\n"), "PPF" },
                { "markup without declaration", text ("<!DOCTYPE a [<!ENTITY x \"y\">]><PROPERTIES/>"), "PPF" },
                { "one blank", text (" "), "PPF" },
            };

            // The monitor is kept through all cases, so each one is checked against the Settings
            // read from the good file at the start.
            for (auto& c : cases)
            {
                file.replaceWithData (c.content.getData(), c.content.getSize());
                turn (monitor);

                const auto report = monitor.getReportCopy();
                expectEquals (report->getStringAttribute ("Type"), juce::String (c.type), c.what);
                expectEquals (report->getIntAttribute ("Ready"), 1, c.what);
                expectEquals (valueOf (*report, "DanteFollowName"), juce::String ("Stage Left"), juce::String (c.what) + ": the old Settings stay");
            }

            // Taken after the cases, so that the check below counts the deletion alone, however
            // many publications the cases caused.
            const int publications = listener.count();
            file.deleteFile();
            turn (monitor);
            const auto report = monitor.getReportCopy();
            expectEquals (report->getIntAttribute ("Ready"), 0);
            expectEquals (valueOf (*report, "DanteFollowName"), juce::String ("Stage Left"), "the old Settings stay");
            expectEquals (listener.count(), publications + 1, "the deletion is published");

            // A readable file without values does replace the old Settings: the element is there
            // and empty. Only unreadable or missing files keep the old ones.
            writeSettingsFile (file, juce::PropertiesFile::storeAsXML, { });
            turn (monitor);
            expectEquals (monitor.getReportCopy()->getIntAttribute ("Ready"), 1, "the file is watched again");
            expectEquals (monitor.getReportCopy()->getChildByName ("Settings")->getNumChildElements(), 0);
        }

        beginTest ("the USB monitor publishes its bare report once, and again after a clear or a notification");
        {
            VORNAUSBMonitor monitor;
            CountingReportListener listener;
            monitor.addListener (&listener);
            expectEquals (monitor.getJobName(), juce::String ("Device:USBStatus"));
            expectEquals (monitor.getInterval(), 2000);

            // Both turns are due, yet only the first one publishes.
            turn (monitor);
            turn (monitor);
            expectEquals (listener.count(), 1);
            const auto report = monitor.getReportCopy();
            expect (report->hasTagName ("Device") && report->getNumChildElements() == 0);
            expectEquals (report->getStringAttribute ("Name"), juce::String ("USBStatus"));

            monitor.clearReport();
            turn (monitor);
            expectEquals (listener.count(), 2);

            // runJob is called directly here, without making the monitor due first, so the
            // notification itself has to cause the publication.
            monitor.notify ("USB", 1);
            monitor.runJob();
            expectEquals (listener.count(), 3);
        }
    }
};

static VORNAppfFileMonitorTests vornaPpfFileMonitorTests;
