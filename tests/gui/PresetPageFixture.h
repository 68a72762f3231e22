#pragma once

#include "PresetTestSupport.h"
#include "WidgetTestSupport.h"
#include "gui/presets/PresetScreen.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "messaging/DataFolders.h"

#include <memory>

// The preset page of one connected mix (outputs 1 and 2) in a user mode and device type,
// showing in a 400 x 400 window of its own, against a recording connection that targets
// 127.0.0.1:9110. With passOn the connection also sends what it records. The buttons' held
// time is the test's (heldMs), and the page's combo and sent arguments read as texts.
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
        page->heldTimeOf = [this] (juce::Button&) { return heldMs; };
    }

    ~PresetPageFixture()
    {
        page.reset();
        connection.setConnectionState (false, true, {});
    }

    // The combo's items in order, "id:text".
    juce::StringArray items() const
    {
        juce::StringArray result;
        auto& combo = page->getShowCombo();
        for (int i = 0; i < combo.getNumItems(); ++i)
            result.add (juce::String (combo.getItemId (i)) + ":" + combo.getItemText (i));
        return result;
    }

    // Lists the entries, refreshes, and chooses the text as the show.
    void choose (const juce::String& text)
    {
        auto& combo = page->getShowCombo();
        combo.setText (text, juce::dontSendNotification);
        page->comboBoxChanged (&combo);
    }

    juce::StringArray strings (const juce::String& address, int index = -1) const
    {
        auto found = connection.withAddress (address);
        if (found.empty())
            return {};
        auto& message = found[index < 0 ? found.size() - 1 : (size_t) index].message;
        juce::StringArray result;
        auto args = message.arg();
        while (args.nbArgRemaining() > 0)
        {
            if (args.isStr())
            {
                std::string s;
                args.popStr (s);
                result.add (juce::String::fromUTF8 (s.c_str()));
            }
            else if (args.isBool())
            {
                bool b = false;
                args.popBool (b);
                result.add (b ? "T" : "F");
            }
            else
            {
                std::int32_t v = 0;
                args.popInt32 (v);
                result.add (juce::String (v));
            }
        }
        return result;
    }

    ScopedConnectionSettings settings;
    RecordingConnection connection;
    RscUser mix { "Mix 1" };
    Host host;
    std::unique_ptr<PresetScreen> page;
    juce::int64 heldMs = 0;
};

inline juce::Button* findDialogButton (juce::Component* dialog, const juce::String& text)
{
    if (dialog == nullptr)
        return nullptr;
    for (auto* child : dialog->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child))
            if (b->getButtonText() == text)
                return b;
    return nullptr;
}

inline juce::StringArray dialogButtonTexts (juce::Component* dialog)
{
    juce::StringArray texts;
    if (dialog != nullptr)
        for (auto* child : dialog->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child))
                texts.add (b->getButtonText());
    return texts;
}

// A folder of its own inside the preset folder, removed afterwards.
struct ScopedPresetFiles
{
    ScopedPresetFiles() : folder (getPresetsFolder().getChildFile ("pageTest" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())))
    {
        folder.createDirectory();
    }

    ~ScopedPresetFiles() { folder.deleteRecursively(); }

    juce::File add (const juce::String& path, const juce::String& text = "<BinauralMonitor/>")
    {
        auto f = folder.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }

    juce::File folder;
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
