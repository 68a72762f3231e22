// Feeds random names to the show list's text rules and to the local-file lookup: every
// class, bare name, extension cut, file-name form and load-mode cut must come back without
// a crash, and every file found must lie inside the preset folder (a small folder made
// here, with a sub-folder, a hidden file and a file beside it that must never be found).
//
// Input: byte 0 picks the user mode, the rest is the name. Names reach the page as valid
// UTF-8 (the OSC decoder refuses any other string), so other inputs are skipped.

#include "gui/presets/PresetNames.h"

#include "messaging/UntrustedXml.h"

#include "FuzzBytes.h"

#include <cstdlib>

namespace
{
    struct Folder
    {
        Folder()
        {
            root.createDirectory();
            presets.getChildFile ("sub/deeper").createDirectory();
            for (auto* name : { "Gig.VORNAshow", "Gig.wup", ".hidden.xml", "sub/Show_1.VORNAshow", "sub/deeper/a b.xml",
                                "sub/x.wup" })
                presets.getChildFile (name).replaceWithText ("<x/>");
            root.getChildFile ("outside.wup").replaceWithText ("<x/>");
        }

        ~Folder() { root.deleteRecursively(); }

        juce::File root { juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("vorna_preset_names_fuzz_" + juce::String (juce::Time::currentTimeMillis())) };
        juce::File presets { root.getChildFile ("Presets") };
    };

    void mustBeInside (const juce::File& found, const juce::File& folder)
    {
        if (found != juce::File() && ! found.isAChildOf (folder))
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Folder folder;
    static const int modes[] = { 10, 15, 20, 30, 40, 45, 90 };

    FuzzBytes bytes (data, size);
    const int mode = modes[bytes.next() % (sizeof (modes) / sizeof (modes[0]))];
    const auto raw = bytes.nextRawText (512);
    if (! isValidUtf8Bytes (raw.data(), raw.size()))
        return 0;
    const auto name = juce::String::fromUTF8 (raw.data(), (int) raw.size());

    (void) classifyPresetEntry (name, mode);
    for (bool strip : { false, true })
        for (bool fileForm : { false, true })
            (void) cleanPresetName (name, strip, fileForm);
    (void) stripPresetExtension (name);
    (void) stripLoadModeSuffix (name);
    (void) findLoadModeSuffix (name);

    const auto fileName = makePresetFileName (name);
    if (fileName.containsAnyOf ("/\\"))
        std::abort();

    mustBeInside (findPresetFileInFolder (folder.presets, name), folder.presets);
    mustBeInside (findPresetFileInFolder (folder.presets, fileName), folder.presets);
    mustBeInside (findPresetFileInFolder (folder.presets, getLocalPresetFileName (name, mode)), folder.presets);
    return 0;
}
