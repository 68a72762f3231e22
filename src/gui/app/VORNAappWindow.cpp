/*
 * Puts a further window on the desktop that deletes itself when its close button is pressed, so it
 * must be created with new.
 */
#include "VORNAappWindow.h"

VORNAappWindow::VORNAappWindow (const juce::String& title, juce::Colour backgroundColour)
    : juce::DocumentWindow (title, backgroundColour,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton, true)
{
}

VORNAappWindow::~VORNAappWindow()
{
    clearContentComponent();
}

void VORNAappWindow::closeButtonPressed()
{
    const juce::MessageManagerLock mml;
    removeFromDesktop();
    delete this;
}
