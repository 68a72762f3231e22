// Feeds random bytes to the readers of service texts from outside: the update information
// as downloaded ("updates.ppf" through the property-file reader and the check that a
// download may replace the stored copy), and a unit's "Thresholds" and "HPSensitivity"
// settings through an element's accessors. Nothing may crash, loop or allocate without
// bound.
//
// Input: byte 0 picks the reader, the rest is the text.

#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/UpdateInfo.h"
#include "messaging/PropertyFileReader.h"
#include "messaging/UntrustedXml.h"

#include <juce_events/juce_events.h>

namespace
{
    class QuietLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    struct Element : OscGUIElement
    {
        void resized() override {}
        void testModeStep() override {}
        void updateFromState (bool) override {}
    };

    struct Fixture
    {
        Fixture() { juce::Logger::setCurrentLogger (&logger); }

        juce::ScopedJuceInitialiser_GUI juce;
        QuietLogger logger;
        Element element;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Fixture fixture;
    if (size == 0)
        return 0;

    const auto reader = data[0] % 3;
    const auto* text = data + 1;
    const auto length = size - 1;

    if (reader == 0)
    {
        if (auto downloaded = PropertyFileReader::read (text, length, 1 << 20, false))
            isUsableUpdateInfo (*downloaded);
        return 0;
    }

    // Texts inside the process are valid UTF-8: the datagram decoder refuses others.
    if (! isValidUtf8Bytes ((const char*) text, length))
        return 0;

    // A status tree whose settings hold the text as the unit would send it.
    juce::XmlElement tree ("VORNA:gorvel");
    tree.createNewChildElement ("Status");
    auto* entry = tree.createNewChildElement ("Settings")->createNewChildElement ("VALUE");
    entry->setAttribute ("name", reader == 1 ? "Thresholds" : "HPSensitivity");
    entry->setAttribute ("val", juce::String::fromUTF8 ((const char*) text, (int) length));
    fixture.element.setStatusXml (&tree);

    if (reader == 1)
    {
        fixture.element.getThresholdsText();
        for (auto& name : fixture.element.getThresholdNames())
            fixture.element.getThresholdSettings (name);
    }
    else
    {
        fixture.element.getHeadphoneSensitivity();
    }

    fixture.element.setStatusXml (nullptr);
    return 0;
}
