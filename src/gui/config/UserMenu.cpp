#include "UserMenu.h"

#include "gui/connect/ConnectScreen.h"
#include "gui/toolkit/EmbeddedAssets.h"

namespace
{
    constexpr const char* programLicence = "VORNA:app\nCopyright the VORNA developers. All rights reserved.\n\n"
                                           "This program embeds the free and open source software below, each under "
                                           "its own licence.\n";
}

UserMenu::UserMenu()
{
    setComponentID ("UserMenu");
}

UserMenu::~UserMenu()
{
    connectScreen.reset();
    licenseText.reset();
}

void UserMenu::handleCommandMessage (int commandId)
{
    if (commandId == refreshCommand)
        refreshState (true);
}

void UserMenu::refreshState (bool)
{
    ++refreshes;
    knownDevicesChanged = false;
}

void UserMenu::resized()
{
    for (auto* page : { static_cast<juce::Component*> (connectScreen.get()), static_cast<juce::Component*> (licenseText.get()) })
        if (page != nullptr)
            page->setBounds (getLocalBounds());
}

void UserMenu::createConnectScreen (RscUser* user, OscMsgSenderAdvanced* connection)
{
    if (connectScreen != nullptr)
        return;

    connectScreen = std::make_unique<ConnectScreen> (user, connection);
    addChildComponent (*connectScreen);
    connectScreen->setBounds (getLocalBounds());
}

void UserMenu::showConnectPage (bool show)
{
    if (licenseText != nullptr && show)
        licenseText->setVisible (false);

    if (connectScreen != nullptr)
        connectScreen->setVisible (show);
}

juce::String UserMenu::getLicenseText() const
{
    juce::String text (programLicence);

    for (auto& name : embeddedAssetNames())
    {
        if (! name.endsWith ("_copyright"))
            continue;

        int size = 0;
        if (auto* data = getEmbeddedAsset (name.toRawUTF8(), size))
            text << "\n" << juce::String::repeatedString ("=", 60) << "\n" << name.upToLastOccurrenceOf ("_", false, false)
                 << "\n\n" << juce::String::fromUTF8 (data, size) << "\n";
    }

    return text;
}

void UserMenu::showLicenseText()
{
    if (licenseText == nullptr)
    {
        licenseText = std::make_unique<juce::TextEditor> ("licenseText");
        licenseText->setMultiLine (true);
        licenseText->setReadOnly (true);
        licenseText->setScrollbarsShown (true);
        licenseText->setText (getLicenseText(), false);
        addChildComponent (*licenseText);
        licenseText->setBounds (getLocalBounds());
    }

    if (connectScreen != nullptr)
        connectScreen->setVisible (false);

    licenseText->setVisible (true);
    licenseText->toFront (false);
}
