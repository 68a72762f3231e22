/*
 * Checks LED outputs that write their level as text into files, with files in a temporary folder
 * taking the place of a device. The level is the brightness, or colour times brightness,
 * multiplied by the scale given for that file. The tests read the files back after each change,
 * and also look at what happens when a file cannot be opened.
 */
#include "TestHelpers.h"
#include "devices/VornaFileLEDs.h"

namespace
{
    // The level text at the start of an LED file, up to its zero byte, or "-" without one.
    juce::String levelIn (const juce::File& file)
    {
        // A missing file leaves the block empty, so the loop does not run and the answer is "-".
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        const auto* bytes = static_cast<const char*> (data.getData());

        for (size_t i = 0; i < data.getSize(); ++i)
            if (bytes[i] == 0)
                return juce::String (juce::CharPointer_UTF8 (bytes), i);

        return "-";
    }
}

class VornaFileLEDsTests : public juce::UnitTest
{
public:
    VornaFileLEDsTests() : juce::UnitTest ("File-backed LED outputs", "devices") {}

    void runTest() override
    {
        ScopedTempFolder folder;

        beginTest ("single LED: level = brightness x scale, truncated, not limited");
        {
            const auto file = folder.get().getChildFile ("brightness");
            VornaFileSingleLED led (file, 255.0f);

            // 0.5 x 255 = 127.5, cut to 127. The getter below still returns 0.5, so the rounding
            // affects the file alone.
            led.setBrightness (0.5f);
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            expect (data == juce::MemoryBlock ("127", 4)); // the text and one zero byte
            expectEquals (led.getBrightness(), 0.5f);

            VornaFileSingleLED bright (folder.get().getChildFile ("other"), 100.0f);
            bright.setBrightness (1.2f);
            expectEquals (levelIn (folder.get().getChildFile ("other")), juce::String ("120"));
            // Shorter than the "120" before it. The zero byte ends the number, so digits left over
            // from the longer text could not be read as part of it.
            bright.setBrightness (0.07f);
            expectEquals (levelIn (folder.get().getChildFile ("other")), juce::String ("7"));
        }

        beginTest ("an LED without its file stores nothing and writes nothing");
        {
            const auto missing = folder.get().getChildFile ("no/such/folder/led");
            // The parent folders do not exist either, so the file cannot be created on opening.
            VornaFileSingleLED led (missing, 255.0f);
            led.setBrightness (0.8f);
            expectEquals (led.getBrightness(), 0.0f);
            expect (! missing.exists());
        }

        beginTest ("RGB LED: each channel at colour x scale x brightness; brightness rewrites all");
        {
            juce::Array<juce::File> files;
            for (auto* name : { "red", "green", "blue" })
                files.add (folder.get().getChildFile (name));

            VornaFileRGBLED led (files, { 255.0f, 100.0f, 1000.0f });
            led.setBrightness (1.0f);
            // Red 1 x 255 = 255, green 0.5 x 100 = 50, blue 0.25 x 1000 = 250, each at full
            // brightness.
            expect (led.setColour (1.0f, 0.5f, 0.25f));

            const auto levels = [&files]
            {
                juce::StringArray l;
                for (auto& f : files)
                    l.add (levelIn (f));
                return l.joinIntoString (" ");
            };

            expectEquals (levels(), juce::String ("255 50 250"));

            led.setBrightness (0.0f);
            expectEquals (levels(), juce::String ("0 0 0"));
            led.setBrightness (1.0f);
            expectEquals (levels(), juce::String ("255 50 250")); // the colour was kept

            // Uses the same files as the LED above. Colour and brightness are both at full, so the
            // zeros can come just from the missing scales.
            VornaFileRGBLED noScales (files, {});
            noScales.setBrightness (1.0f);
            noScales.setColour (1.0f, 1.0f, 1.0f);
            expectEquals (levels(), juce::String ("0 0 0"));
        }

        beginTest ("RGB LED with two streams stores the colour but writes nothing");
        {
            const juce::Array<juce::File> files { folder.get().getChildFile ("r2"), folder.get().getChildFile ("g2"),
                                                  folder.get().getChildFile ("missing/b2") };
            // The third file lies in a folder that does not exist, so two of the three can be
            // opened. Setting the colour still succeeds.
            VornaFileRGBLED led (files, { 255.0f, 255.0f, 255.0f });
            expect (led.setColour (1.0f, 1.0f, 1.0f));
            led.setBrightness (1.0f);
            // getSize() is also 0 for a file that does not exist, so this holds whether or not
            // opening created it.
            expectEquals (files[0].getSize(), (juce::int64) 0);
            expectEquals (files[1].getSize(), (juce::int64) 0);
        }
    }
};

static VornaFileLEDsTests vornaFileLEDsTests;
