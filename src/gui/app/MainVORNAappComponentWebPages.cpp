// The window's links to the maker's web site and its QUICK START WIZARD dialog.

#include "MainVORNAappComponent.h"

#include "WebPages.h"
#include "gui/toolkit/VornaAlertWindow.h"

namespace
{
    // Opening a page and starting the wizard share one route: the dialog's "Open guide" button
    // ends in openWebPage. quickStartWizard holds the dialog while it is shown, which limits it to
    // one per window.
    constexpr const char* wizardTitle = "QUICK START WIZARD";
    constexpr const char* wizardText = "This Quick Start Wizard will help you to discover your VORNA devices on the "
                                       "network. Its step-by-step guide is on the web site's quick start page.";
    constexpr const char* wizardPage = "quick-start";
    constexpr const char* openedText = "Opened in your web browser (the address is on the clipboard): ";
}

void MainVORNAappComponent::openWebPage (const juce::String& path, const juce::String& parameterName,
                                         const juce::String& parameterValue)
{
    // In test mode the clipboard stays untouched too.
    if (isGuiTestModeActive())
        return;

    const auto url = WebPages::makePageUrl (path, parameterName, parameterValue);
    const auto address = url.toString (true);

    // Copied before the browser is tried, so the address is at hand even if opening fails.
    juce::SystemClipboard::copyTextToClipboard (address);
    if (! WebPages::open (url))
        juce::Logger::writeToLog ("WARNING: could not open " + address);

    showConfirmation (openedText + address, false, false);
}

void MainVORNAappComponent::showQuickStartWizard()
{
    if (quickStartWizard != nullptr)
    {
        quickStartWizard->toFront (true);
        return;
    }

    quickStartWizard = std::make_unique<VornaAlertWindow> (wizardTitle, wizardText);
    quickStartWizard->addButton ("Open guide", 1);
    quickStartWizard->addButton ("Close", 0);

    juce::Component::SafePointer<MainVORNAappComponent> self (this);
    // JUCE does not delete the dialog on dismissal by default; quickStartWizard stays its owner.
    quickStartWizard->enterModalState (true, juce::ModalCallbackFunction::create ([self] (int result)
    {
        // The window may have been deleted while the dialog was open.
        if (self == nullptr)
            return;

        if (result == 1)
            self->openWebPage (wizardPage, {}, {});

        // Lets the next call build a new dialog.
        self->quickStartWizard.reset();
    }));
}
