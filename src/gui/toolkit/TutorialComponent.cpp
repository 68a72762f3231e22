/*
 * Covers its area with the theme's background and a footer picture that doubles as the way out of
 * kiosk mode. Button state changes record when the footer went down, and the click on release
 * compares that time with the required hold. A long enough hold resets the skin and the client
 * mode, then hides the component.
 */
#include "TutorialComponent.h"

#include "ColourTheme.h"
#include "messaging/AppSettings.h"
#include "messaging/VornaTime.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;


TutorialComponent::TutorialComponent (RscUser* user, OscMsgSenderAdvanced* connection)
    : OscGUIElement (user, nullptr, connection)
{
    setComponentID ("TutorialComponent");
    setOpaque (true);

    if (auto* picture = getSvgIcon (footerPicture, true))
    {
        // The icon belongs to the shared cache, which may drop it later, so the button is set up
        // from a copy.
        const auto copy = picture->createCopy();
        const auto bounds = copy->getDrawableBounds();
        if (bounds.getHeight() > 0.0f && bounds.getWidth() > 0.0f)
            footerAspect = bounds.getWidth() / bounds.getHeight();
        footerButton.setImages (copy.get());
    }

    footerButton.setComponentID ("footer");
    footerButton.setToggleState (false, juce::dontSendNotification);
    footerButton.addListener (this);
    addAndMakeVisible (footerButton);
}

TutorialComponent::~TutorialComponent()
{
    footerButton.removeListener (this);
}

void TutorialComponent::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());
}

void TutorialComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // At a width of 1000 and an aspect of 10 the footer is 100 high and, less the margin of 25,
    // 975 wide.
    const int footerHeight = juce::jmin (h, juce::roundToInt ((float) w / footerAspect));
    const int margin = juce::roundToInt ((float) w * 0.025f);
    footerButton.setBounds (0, h - footerHeight, w - margin, footerHeight);

    // Snapshot buttons exist only with a snapshot count, which kiosk skins do not give yet.
    if (snapshotCount == 0)
        return;
}

void TutorialComponent::buttonStateChanged (juce::Button* button)
{
    if (button != &footerButton)
        return;

    const bool down = button->getState() == juce::Button::buttonDown;
    // Only the change to down starts the time; sliding off the button and back while pressed
    // starts it again.
    if (down && ! footerDown)
        footerDownTime = VornaTime::getMillisecondCounter();
    footerDown = down;
}

void TutorialComponent::buttonClicked (juce::Button* button)
{
    if (button != &footerButton)
        return;

    const auto held = VornaTime::getMillisecondCounter() - footerDownTime;
    // A hold of exactly leaveHoldMs is still too short.
    if (held <= leaveHoldMs)
        return;

    // Leave kiosk mode: the built-in colours and the Personal mode; the window's next
    // refresh deletes the overlay.
    getAppSettings()->removeValue (AppSettingsKeys::skin);
    loadColourSchemeFile (juce::File());
    if (auto* connection = getSender())
        connection->setTechnicianMode (personalMode);
    setVisible (false);
}
