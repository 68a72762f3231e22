#pragma once

#include "PresetTestSupport.h"
#include "WidgetTestSupport.h"
#include "gui/presets/PresetScreen.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "messaging/DataFolders.h"

#include <memory>

// The preset page of one connected mix (outputs 1 and 2) in a user mode and device type,
// showing in a 400 x 400 window of its own, against a recording connection that targets
// 127.0.0.1:9110. With passOn the connection also sends what it records.
struct PresetPageFixture
{
    struct Host : juce::Component
    {
        Host()
        {
            setLookAndFeel (&lf);
            setSize (400, 400);
            setOpaque (true);
            addToDesktop (0);
            setVisible (true);
        }

        ~Host() override
        {
            removeFromDesktop();
            setLookAndFeel (nullptr);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        VORNALookAndFeel lf;
    };

    explicit PresetPageFixture (int mode, int type = 3000, bool passOn = false) : connection (passOn)
    {
        connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
        connection.setConnectionState (true, true, {});
        connection.setTechnicianMode (mode);
        connection.setDeviceType (type);
        mix.setOutputChannels (1, 2);
        page = std::make_unique<PresetScreen> (&mix, &connection);
        host.addAndMakeVisible (*page);
        page->setBounds (host.getLocalBounds());
    }

    ~PresetPageFixture()
    {
        page.reset();
        connection.setConnectionState (false, true, {});
    }

    ScopedConnectionSettings settings;
    RecordingConnection connection;
    RscUser mix { "Mix 1" };
    Host host;
    std::unique_ptr<PresetScreen> page;
};

// Files in the preset folder for the length of a scope, removed at its end.
struct ScopedShowFiles
{
    ScopedShowFiles() = default;
    ~ScopedShowFiles()
    {
        for (auto& f : files)
            f.deleteFile();
    }

    juce::File add (const juce::String& name, const juce::MemoryBlock& content)
    {
        auto f = getPresetsFolder().getChildFile (name);
        if (content.isEmpty())
            f.deleteFile() && f.create(); // the framework's replace deletes for no bytes
        else
            f.replaceWithData (content.getData(), content.getSize());
        files.add (f);
        return f;
    }

    // Removed at the end of the scope without being written here.
    juce::File track (const juce::File& f)
    {
        files.add (f);
        return f;
    }

    juce::Array<juce::File> files;
};

// Bytes that differ from position to position, so that a misplaced segment shows.
inline juce::MemoryBlock makeShowBytes (int size, int seed)
{
    juce::MemoryBlock block ((size_t) size);
    juce::Random random (seed);
    for (int i = 0; i < size; ++i)
        static_cast<char*> (block.getData())[i] = (char) random.nextInt (256);
    return block;
}
