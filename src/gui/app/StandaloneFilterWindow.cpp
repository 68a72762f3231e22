/*
 * Hosts the main component as the content of a full-screen window and links the two. The
 * connection and the look and feel come from the content, so construction sets them up after
 * creating it and destruction lets go of them before deleting it. The content pointer doubles as a
 * guard: while it is null, resizing, moving, keys and help clicks do not reach the main component.
 */
#include "StandaloneFilterWindow.h"

#include "MainVORNAappComponent.h"
#include "messaging/AppSettings.h"

StandaloneFilterWindow::StandaloneFilterWindow (const juce::String& title)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::allButtons, true),
      OscGUIElement (nullptr, nullptr, nullptr)
{
    auto* main = new MainVORNAappComponent (true, MainVORNAappComponent::firstReceivePort);

    juce::Desktop::getInstance().setOrientationsEnabled (juce::Desktop::rotatedClockwise
                                                         | juce::Desktop::rotatedAntiClockwise);

    sender = &main->getConnection();
    setLookAndFeel (&main->getVornaLookAndFeel());

    // The first window always opens full screen; the stored state is not applied.
    setFullScreen (true);

    grabKeyboardFocus();
    addKeyListener (this);
    setContentOwned (main, false);
    // Set only now, because setFullScreen and setContentOwned can trigger resized and moved, which
    // must not store a state or lay out the content before the window is set up.
    content = main;
    setVisible (true);
}

StandaloneFilterWindow::~StandaloneFilterWindow()
{
    removeKeyListener (this);
    setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    sender = nullptr;
    content = nullptr;
    // Deletes the main component, so it comes last: the sender and look and feel obtained from it
    // are dropped first, and callbacks during the deletion find content null.
    clearContentComponent();
}

void StandaloneFilterWindow::showMessageInAllWindows (const juce::String& text)
{
    if (content != nullptr)
        MainVORNAappComponent::showConfirmationEverywhere (text);
}

void StandaloneFilterWindow::storeWindowState()
{
    if (content != nullptr)
        getAppSettings()->setValue (boundsKey, getWindowStateAsString());
}

void StandaloneFilterWindow::resized()
{
    juce::DocumentWindow::resized();

    if (content == nullptr)
        return;

    // The base class has just placed the content inside the frame; this stretches it over the
    // whole window. The layout units are updated afterwards, when the new size is in place.
    content->setBounds (0, 0, getWidth(), getHeight());
    storeWindowState();
    content->updateLayoutUnits();
}

void StandaloneFilterWindow::moved()
{
    juce::DocumentWindow::moved();
    storeWindowState();
}

void StandaloneFilterWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::quit();
}

bool StandaloneFilterWindow::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (content != nullptr)
        content->keyPressed (key, origin);

    // Reports the key as used whatever the content answered, so it is not passed on further.
    return true;
}

void StandaloneFilterWindow::mouseDown (const juce::MouseEvent& event)
{
    handleHelpClick (event.getEventRelativeTo (this).getPosition());
}

void StandaloneFilterWindow::handleHelpClick (juce::Point<int> position)
{
    if (content == nullptr)
        return;

    // getComponentAt respects this setting: if the content let clicks pass, the search would end
    // at the window itself.
    content->setInterceptsMouseClicks (true, true);

    auto* tip = content->getTooltipWindow();
    auto hideTip = [&]
    {
        if (tip != nullptr)
            tip->hideTip();

        content->repaint();
        // No property index is -1, so the next click on a component with a help text shows it
        // again.
        lastTooltipIndex = -1;
    };

    auto* clicked = getComponentAt (position);
    if (clicked == nullptr || clicked == this)
    {
        hideTip();
        return;
    }

    if (clicked->getComponentID() == "enableHelpButton")
    {
        hideTip();
        setHelpFlag (false);
        content->layoutComponents();
        return;
    }

    const auto& properties = clicked->getProperties();
    const auto index = properties.indexOf ("Tooltip");

    if (index >= 0 && index != lastTooltipIndex)
    {
        juce::Point<int> corner;
        // Adds up positions relative to each parent, ending with the window's place on the screen.
        // A window at (100, 50), content at (0, 0) and a button at (20, 30) give (120, 80), the
        // screen point displayTip expects.
        for (auto* c = clicked; c != nullptr; c = c->getParentComponent())
            corner += c->getPosition();

        if (tip != nullptr)
            tip->displayTip (corner, properties.getValueAt (index).toString());

        lastTooltipIndex = index;
        return;
    }

    hideTip();
}
