#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The platform's file chooser behind one seam: a save dialog that the caller waits for and
// an open dialog that answers later on the message thread. Tests answer in its place.
namespace FileChoosers
{
    struct Request
    {
        juce::String title;
        juce::File initialFile;
        juce::String patterns;
        bool saving = false;
    };

    // What a test answers for a request: the chosen files, none for a cancelled dialog.
    using Answer = std::function<juce::Array<juce::File> (const Request&)>;

    // An empty function gives the platform's chooser back.
    void setAnswerForTesting (Answer answer);

    // A chooser for the request, owned by the caller (deleting it cancels an open dialog).
    std::unique_ptr<juce::FileChooser> makeChooser (const Request& request, juce::Component* parent);

    // Waits for the save dialog (with a warning before overwriting); a default File when the
    // user cancels.
    juce::File chooseFileToSave (const Request& request, juce::Component* parent);

    // Opens the chooser for one or more files and returns at once; done gets the files on the
    // message thread (none when cancelled). done must check that its receiver still lives.
    void launchToOpenFiles (juce::FileChooser& chooser, const Request& request,
                            std::function<void (const juce::Array<juce::File>&)> done);
}
