#include "UserMenu.h"

#include "gui/connect/ConnectScreen.h"
#include "gui/presets/PresetScreen.h"
#include "gui/status/StatusScreen.h"
#include "assets/EmbeddedAssets.h"

namespace
{
    constexpr const char* programLicence = "VORNA:app\nCopyright the VORNA developers. All rights reserved.\n\n"
                                           "This program embeds the free and open source software below, each under "
                                           "its own licence.\n";
}

UserMenu::UserMenu()
{
    setComponentID ("UserMenu");

    for (auto* tab : { &connectTab, &presetTab, &infoTab })
    {
        tab->setComponentID (tab->getName());
        addAndMakeVisible (*tab);
    }

    connectTab.onClick = [this] { showPage (connectPage); };
    presetTab.onClick = [this] { showPage (presetPage); };
    infoTab.onClick = [this] { showPage (infoPage); };
}

UserMenu::~UserMenu()
{
    connectScreen.reset();
    statusScreen.reset();
    licenseText.reset();
    presets.reset();
}

void UserMenu::handleCommandMessage (int commandId)
{
    if (commandId == refreshCommand)
    {
        refreshState (true);
    }
    else if (commandId == relayoutCommand)
    {
        ++relayouts;
        resized();
        refreshState (true);
    }
}

void UserMenu::showPage (int page)
{
    currentPage = page;
    if (textView != nullptr)
        textView->setVisible (false);
    if (presets != nullptr)
        presets->setVisible (page == presetPage);
    if (statusScreen != nullptr)
        statusScreen->setVisible (page == infoPage);
    showConnectPage (page == connectPage);
    postCommandMessage (relayoutCommand);
}

void UserMenu::showConnectPage()
{
    if (currentPage != connectPage && currentPage != sensorPage && connectTab.isVisible())
        connectTab.triggerClick();
}

void UserMenu::refreshConnectDeviceList()
{
    if (connectScreen != nullptr)
        connectScreen->refreshDeviceList();
}

void UserMenu::startConnectPageTimer (int ms)
{
    if (connectScreen != nullptr)
        connectScreen->startTimer (ConnectScreen::refreshSearchTimer, ms);
}

void UserMenu::refreshState (bool force)
{
    ++refreshes;
    knownDevicesChanged = false;

    // The preset page refreshes hidden too: it restores the last local preset once and
    // stops its poll.
    if (presets != nullptr)
        presets->updateElement (force);

    if (statusScreen != nullptr && statusScreen->isVisible())
        statusScreen->updateElement (force);
}

void UserMenu::resized()
{
    auto area = getLocalBounds();
    auto tabs = area.removeFromTop (juce::jmin (40, area.getHeight()));
    const int tabWidth = tabs.getWidth() / 3;
    connectTab.setBounds (tabs.removeFromLeft (tabWidth));
    presetTab.setBounds (tabs.removeFromLeft (tabWidth));
    infoTab.setBounds (tabs);

    for (auto* page : { static_cast<juce::Component*> (connectScreen.get()), static_cast<juce::Component*> (licenseText.get()),
                        static_cast<juce::Component*> (presets.get()), static_cast<juce::Component*> (textView.get()),
                        static_cast<juce::Component*> (statusScreen.get()) })
        if (page != nullptr)
            page->setBounds (area);
}

void UserMenu::createConnectScreen (RscUser* user, OscMsgSenderAdvanced* connection)
{
    if (connectScreen != nullptr)
        return;

    connectScreen = std::make_unique<ConnectScreen> (user, connection);
    addChildComponent (*connectScreen);
    connectScreen->setVisible (currentPage == connectPage);
    resized();
}

void UserMenu::createPresetScreen (RscUser* user, OscMsgSenderAdvanced* connection)
{
    if (presets != nullptr)
        return;

    presets = std::make_unique<PresetScreen> (user, connection);
    addChildComponent (*presets);
    presets->setVisible (currentPage == presetPage);
    resized();
}

void UserMenu::createStatusScreen (RscUser* user, OscMsgSenderAdvanced* connection)
{
    if (statusScreen != nullptr)
        return;

    statusScreen = std::make_unique<StatusScreen> (user, connection);
    addChildComponent (*statusScreen);
    statusScreen->setVisible (currentPage == infoPage);
    resized();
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

void UserMenu::showText (const juce::String& text)
{
    if (textView == nullptr)
    {
        textView = std::make_unique<juce::TextEditor> ("textView");
        textView->setMultiLine (true);
        textView->setReadOnly (true);
        textView->setScrollbarsShown (true);
        addChildComponent (*textView);
    }

    textView->setText (text, false);
    showPage (textViewPage);
    textView->setVisible (true);
    textView->toFront (false);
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
