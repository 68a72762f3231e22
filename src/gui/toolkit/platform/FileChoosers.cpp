/*
 * Shows the save and open dialogs, unless a test has installed an answer function, which is then
 * called in their place. Both entry points ask currentAnswer first and turn to the platform's
 * dialog only when it is null.
 */
#include "FileChoosers.h"

namespace
{
    std::shared_ptr<const FileChoosers::Answer>& answerSlot()
    {
        // Built on first use, so it does not depend on the initialisation order of other statics.
        static std::shared_ptr<const FileChoosers::Answer> slot;
        return slot;
    }

    juce::SpinLock answerLock;

    std::shared_ptr<const FileChoosers::Answer> currentAnswer()
    {
        // The returned copy shares ownership, so an answer being called survives its replacement,
        // and the lock is not held during the call.
        const juce::SpinLock::ScopedLockType sl (answerLock);
        return answerSlot();
    }
}

namespace FileChoosers
{
    void setAnswerForTesting (Answer answer)
    {
        // An empty function is stored as null, which the callers read as "use the platform".
        auto replacement = answer ? std::make_shared<const Answer> (std::move (answer)) : nullptr;
        const juce::SpinLock::ScopedLockType sl (answerLock);
        answerSlot() = std::move (replacement);
    }

    std::unique_ptr<juce::FileChooser> makeChooser (const Request& request, juce::Component* parent)
    {
        return std::make_unique<juce::FileChooser> (request.title, request.initialFile, request.patterns, true, false,
                                                    parent);
    }

    juce::File chooseFileToSave (const Request& request, juce::Component* parent)
    {
        if (auto answer = currentAnswer())
        {
            const auto files = (*answer) (request);
            // Only the first file counts, and no files stand for a cancelled dialog.
            return files.isEmpty() ? juce::File() : files.getFirst();
        }

#if JUCE_MODAL_LOOPS_PERMITTED
        auto chooser = makeChooser (request, parent);
        return chooser->browseForFileToSave (true) ? chooser->getResult() : juce::File();
#else
        // Without modal loops nothing can be waited for, so the result is the same as for a
        // cancel.
        juce::ignoreUnused (parent);
        return {};
#endif
    }

    void launchToOpenFiles (juce::FileChooser& chooser, const Request& request,
                            std::function<void (const juce::Array<juce::File>&)> done)
    {
        if (auto answer = currentAnswer())
        {
            auto files = (*answer) (request);
            // Posted instead of called directly, so that done runs after this function has
            // returned, as it does with the real dialog.
            juce::MessageManager::callAsync ([done, files] { done (files); });
            return;
        }

        chooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                 | juce::FileBrowserComponent::canSelectMultipleItems,
                             [done] (const juce::FileChooser& finished) { done (finished.getResults()); });
    }
}
