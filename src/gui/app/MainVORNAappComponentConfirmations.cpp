// Short messages for the user: tagged, logged and handed to a window's overlay or to every
// window's; alert windows shown modally over a window; long texts on the CONFIG page; and
// the closing of the service dialogs the window holds open.

#include "MainVORNAappComponent.h"

#include "ConfirmationDialogComponent.h"
#include "gui/config/UserMenu.h"
#include "gui/toolkit/MainComponentRegistry.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/VornaLog.h"

namespace
{
    constexpr const char* infoTag = "<INFO>";
    constexpr const char* warnTag = "<WARN>";
    constexpr const char* errorTag = "<ERROR>";
    constexpr const char* criticalWord = "CRITICAL";
    // The spaces are part of the match: "Disk error found" counts as an error, while "2 errors"
    // does not.
    constexpr const char* errorWord = " ERROR ";

    // With neither logger installed the line goes to the debug output.
    void writeLine (const juce::String& line)
    {
        if (getTimedFileLogger() != nullptr || juce::Logger::getCurrentLogger() != nullptr)
            VornaLog::write (line);
        else
            juce::Logger::outputDebugString (line);
    }

    juce::int64 wallClockMs()
    {
        // Whole seconds plus the millisecond part: 1234567 becomes 1234000 + 567.
        const auto now = juce::Time::getCurrentTime();
        return now.toMilliseconds() / 1000 * 1000 + now.getMilliseconds();
    }
}

// Levels are 1 for information, 2 for a warning and 3 for an error. Words in the text can raise
// the level that the flags ask for, but never lower it.
ConfirmationDialogComponent::ConfirmationItem MainVORNAappComponent::makeConfirmationItem (juce::String text,
                                                                                          bool isError, bool isWarning)
{
    ConfirmationDialogComponent::ConfirmationItem item (1, {}, wallClockMs());

    if (text.contains (infoTag))
        text = text.replace (infoTag, "");

    // The tag is cut out, while the word CRITICAL stays readable in the text.
    if (text.contains (warnTag) || text.containsIgnoreCase (criticalWord))
    {
        text = text.replace (warnTag, "");
        isWarning = true;
    }

    // Tested after the warning and stronger than it: a text with both tags loses both and gets
    // level 3.
    if (text.containsIgnoreCase (errorWord) || text.containsIgnoreCase (errorTag))
    {
        text = text.replace (errorTag, "");
        item.level = 3;
    }
    else
    {
        item.level = isError ? 3 : (isWarning ? 2 : 1);
    }

    item.text = text;
    return item;
}

void MainVORNAappComponent::showConfirmation (const juce::String& text, bool isError, bool isWarning)
{
    // The prefix goes only to the log. In the item's text its CRITICAL would turn each message
    // into a warning.
    writeLine ("CRITICAL: CONFIRMATION: " + text);

    const auto item = makeConfirmationItem (text, isError, isWarning);
    if (confirmationDialog != nullptr)
        confirmationDialog->addItem (item);
}

void MainVORNAappComponent::showConfirmationEverywhere (const juce::String& text)
{
    // Each window logs the text itself and one more line follows below, so three windows make four
    // lines.
    MainComponentRegistry::forEachLocked ([&] (MainVORNAappComponent& main)
    {
        main.showConfirmation (text, false, false);
    });
    writeLine ("CRITICAL: CONFIRMATION to all instances: " + text);
}

// Takes over the callback: it is deleted here when it cannot be used, and otherwise belongs to the
// modal manager. The caller must not delete it.
void MainVORNAappComponent::showModalDialog (juce::AlertWindow* window, juce::ModalComponentManager::Callback* callback,
                                             juce::Component* parent, bool heldByCaller)
{
    if (window == nullptr)
    {
        delete callback;
        return;
    }

    updateLayoutUnits();

    if (parent == nullptr)
        parent = getParentComponent() != nullptr ? getParentComponent() : this;

    window->setVisible (true);
    parent->addChildComponent (window);
    window->setCentreRelative (0.5f, 0.5f);

    // Adding and removing a component makes the alert window lay itself out anew.
    juce::Component relayout;
    // The window does not own this local component, so it must be taken out again before the
    // function ends. Being the last one added, it has the highest index.
    window->addCustomComponent (&relayout);
    window->removeCustomComponent (window->getNumCustomComponents() - 1);

    // A dialog in one of the window's holders belongs to the holder; others go when dismissed.
    const bool held = heldByCaller || window == serviceDialog.get() || window == mainDialog.get() || window == passwordDialog.get();

    // The last argument makes JUCE delete the window on dismissal. That must be off for a held
    // one, or its holder would delete it a second time.
    if (juce::Component::getCurrentlyModalComponent() != window)
        window->enterModalState (false, callback, ! held);
    else
        delete callback;

    window->toFront (true);
}

void MainVORNAappComponent::showTextOnConfigPage (const juce::String& text)
{
    if (userMenu != nullptr)
        userMenu->showText (text);
}

void MainVORNAappComponent::showTextAsset (const juce::String& name)
{
    if (userMenu != nullptr)
        userMenu->showTextResource (name);
}

void MainVORNAappComponent::rearmConsoleDetection()
{
    if (getMainDialog() == nullptr && ! isTechnicianModeRefreshed (false))
        setConsoleDetectionArmed (true);
}

void MainVORNAappComponent::closeServiceDialogs()
{
    for (auto* holder : { &serviceDialog, &mainDialog, &passwordDialog })
    {
        // Moving the dialog out empties the holder first, so code run by the closing no longer
        // finds it there.
        if (auto dialog = std::move (*holder))
        {
            // False also finds a dialog that lies beneath another modal one.
            if (dialog->isCurrentlyModal (false))
                dialog->exitModalState (0);
            // Modal callbacks arrive after exitModalState has returned, so the dialog has to
            // outlive this call.
            deleteDialogLater (std::move (dialog));
        }
    }
}
