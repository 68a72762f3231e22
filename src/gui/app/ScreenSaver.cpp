/*
 * Covers its main component with one button that carries the picture, and composes the text line
 * along the bottom. Becoming visible forces a refresh of that line and closes the main component's
 * popups. A click travels from the button through the listener callback to the parent as a posted
 * command. The text itself is built by a static function from plain values, so it depends on no
 * component state.
 */
#include "ScreenSaver.h"

#include "MainVORNAappComponent.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VornaLog.h"

namespace
{
    const juce::IPAddress largeModelEngineAddress ("198.51.100.1");

    int countLeadingOnes (const juce::IPAddress& mask)
    {
        int n = 0;
        for (int i = 0; i < 4; ++i)
            for (int bit = 7; bit >= 0; --bit)
            {
                if ((mask.address[i] & (1 << bit)) == 0)
                    return n;
                ++n;
            }
        return n;
    }
}

ScreenSaver::ScreenSaver (OscMsgSenderAdvanced* connection) : OscGUIElement (nullptr, nullptr, connection)
{
    setInterceptsMouseClicks (true, true);
    VornaLog::write ("DEBUG: Screensaver 1");
    setOpaque (true);
    VornaLog::write ("DEBUG: Found screensaver: " + juce::String (picture.isValid() ? 1 : 0));

    okButton.setComponentID ("OK");
    addAndMakeVisible (okButton);
    applyPicture();
    okButton.addListener (this);

    infoLabel.setEditable (false);
    infoLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xff6f2381));
    infoLabel.setOpaque (false);
    infoLabel.setJustificationType (juce::Justification::centredBottom);
    // The label starts hidden; whoever wants the line shown makes it visible through getInfoLabel.
    // Being added after the button, it is drawn above the picture.
    addChildComponent (infoLabel);
}

ScreenSaver::~ScreenSaver()
{
    okButton.removeListener (this);
}

void ScreenSaver::applyPicture()
{
    // The same picture serves the normal, hover and pressed states, so the button never looks
    // different under the mouse. The first false keeps the button from shrinking or growing to the
    // picture's size.
    okButton.setImages (false, true, true, picture, 1.0f, juce::Colours::transparentBlack, picture, 1.0f,
                        juce::Colours::transparentBlack, picture, 1.0f, juce::Colours::transparentBlack);
}

void ScreenSaver::resized()
{
    okButton.setBounds (getLocalBounds());
    infoLabel.setBounds (0, getHeight() - 30, getWidth(), 30);
    infoLabel.setFont (getThemeFont (5));

    if (picture.isValid() && (picture.getWidth() != getWidth() || picture.getHeight() != getHeight())
        && getWidth() > 0 && getHeight() > 0)
    {
        // rescaled returns a new image while the button still holds the old one, so applyPicture
        // has to follow. The test above skips the work when the size already fits and keeps zero
        // sizes, as before the first layout, away from the scaler.
        picture = picture.rescaled (getWidth(), getHeight(), juce::Graphics::highResamplingQuality);
        applyPicture();
        okButton.repaint();
    }
}

void ScreenSaver::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void ScreenSaver::visibilityChanged()
{
    // This callback also comes when the overlay is hidden, where nothing needs refreshing.
    if (! isVisible())
        return;

    updateFromState (true);

    if (auto* main = findParentComponentOfClass<MainVORNAappComponent>())
        main->dismissOpenPopups (main);
}

void ScreenSaver::handleButtonClick (juce::Button* button)
{
    OscGUIElement::handleButtonClick (button);

    // Posting instead of calling lets the button finish its click before the parent reacts to the
    // command.
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (dismissCommand);
}

juce::Array<ScreenSaver::Address> ScreenSaver::getOwnAddresses()
{
    juce::Array<Address> result;
    for (auto& a : getOwnIpAddresses())
        result.add ({ a, countLeadingOnes (getInterfaceSubnetMask (a)) });
    return result;
}

juce::String ScreenSaver::makeInfoLine (const juce::String& serial, const juce::String& name, bool madi,
                                        bool hasConnection, const juce::Array<Address>& addresses)
{
    auto line = serial;
    if (name != serial && name.isNotEmpty())
        line << " | " << name;

    line << " | ";
    if (madi)
        line << "MADI" << " | ";

    if (hasConnection)
        line << "JQZ " << softwareVersion << " | ";

    juce::StringArray shown;
    for (auto& a : addresses)
        if (a.address != juce::IPAddress::local() && a.address != largeModelEngineAddress)
            shown.add (a.address.toString() + "/" + juce::String (a.prefixLength));

    return line + shown.joinIntoString (" , ");
}

void ScreenSaver::updateFromState (bool force)
{
    const auto line = makeInfoLine (getOwnSerial ({}), getUnitName(), isMadiEnabled(), getSender() != nullptr,
                                    getOwnAddresses());

    if (line != infoLabel.getText() || force)
        infoLabel.setText (line, juce::sendNotification);
}
