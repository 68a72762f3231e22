#include "UserMenu.h"

#include "RoutingScreen2.h"
#include "gui/connect/ConnectScreen.h"
#include "gui/presets/PresetScreen.h"
#include "gui/status/StatusScreen.h"
#include "assets/EmbeddedAssets.h"
#include "messaging/SerialNumbers.h"

namespace
{
    constexpr const char* programLicence = "VORNA:app\nCopyright the VORNA developers. All rights reserved.\n\n"
                                           "This program embeds the free and open source software below, each under "
                                           "its own licence.\n";
}

UserMenu::UserMenu()
{
    setComponentID ("UserMenu");

    for (auto* tab : { &connectTab, &presetTab, &routingTab, &infoTab })
    {
        tab->setComponentID (tab->getName());
        addAndMakeVisible (*tab);
    }

    connectTab.onClick = [this]
    {
        showPage (connectPage);
        // The device list is rebuilt at once, not at the next search.
        if (connectScreen != nullptr)
            connectScreen->startTimer (ConnectScreen::layoutTimer, 50);
    };
    presetTab.onClick = [this] { showPage (presetPage); };
    routingTab.onClick = [this]
    {
        showPage (routingPage);
        refreshRoutingPage (true);
    };
    infoTab.onClick = [this] { showPage (infoPage); };
}

UserMenu::~UserMenu()
{
    connectScreen.reset();
    routing.reset();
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
    // A page chosen leaves the licence text.
    if (licenseText != nullptr)
        licenseText->setVisible (false);
    if (presets != nullptr)
        presets->setVisible (page == presetPage);
    if (routing != nullptr)
        routing->setVisible (page == routingPage);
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

    refreshRoutingPage (force);

    if (statusScreen != nullptr && statusScreen->isVisible())
        statusScreen->updateElement (force);

    // The page that shows refreshes: the CONNECT page builds its rows and fixed entries
    // here (a hidden one stops at its own visibility check).
    if (currentPage == connectPage && connectScreen != nullptr)
        connectScreen->updateElement (force);
}

juce::Rectangle<int> UserMenu::getPageArea() const
{
    auto area = getLocalBounds();
    area.removeFromTop (juce::jmin (tabBarHeight, area.getHeight()));
    return area;
}

void UserMenu::resized()
{
    auto area = getLocalBounds();
    auto tabs = area.removeFromTop (juce::jmin (tabBarHeight, area.getHeight()));
    const int tabWidth = tabs.getWidth() / 4;
    connectTab.setBounds (tabs.removeFromLeft (tabWidth));
    presetTab.setBounds (tabs.removeFromLeft (tabWidth));
    routingTab.setBounds (tabs.removeFromLeft (tabWidth));
    infoTab.setBounds (tabs);

    for (auto* page : { static_cast<juce::Component*> (connectScreen.get()), static_cast<juce::Component*> (licenseText.get()),
                        static_cast<juce::Component*> (routing.get()),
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

void UserMenu::createRoutingScreen (RscUser* user, OscMsgSenderAdvanced* connection, juce::XmlElement* statusTree)
{
    if (routing != nullptr)
        return;

    routingUser = user;
    routingConnection = connection;
    routingStatusTree = statusTree;

    // The older units' screen first; the refresh swaps it when the unit qualifies.
    routing = std::make_unique<RoutingScreen2> (connection);
    routing->setUser (user);
    routing->setStatusXml (statusTree);
    addChildComponent (*routing);
    routing->setVisible (currentPage == routingPage);
    resized();
}

void UserMenu::refreshRoutingPage (bool force)
{
    if (routing == nullptr)
        return;

    // getConnectedDeviceType reads 1000 while the demo unit runs.
    const bool overview = routing->getUnitVersionNumber() > 40499 && getDeviceGeneration (routing->getConnectedDeviceType()) > 0;
    const bool isOlderScreen = dynamic_cast<RoutingScreen2*> (routing.get()) != nullptr;

    if (overview == isOlderScreen)
    {
        const bool visible = routing->isVisible();
        removeChildComponent (routing.get());
        routing.reset();
        routing = overview ? std::make_unique<RoutingScreen3> (routingConnection)
                           : std::make_unique<RoutingScreen2> (routingConnection);
        routing->setUser (routingUser);
        routing->setStatusXml (routingStatusTree);
        addChildComponent (*routing);
        routing->setVisible (visible);
        resized();
        force = true;
    }

    if (routing->isVisible())
        routing->updateElement (force);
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
    }

    // Below the tab bar, which stays usable: a tab click leaves the text.
    licenseText->setBounds (getPageArea());

    if (connectScreen != nullptr)
        connectScreen->setVisible (false);

    licenseText->setVisible (true);
    licenseText->toFront (false);
}
