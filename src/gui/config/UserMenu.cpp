/*
 * Hosts the row of tabs and the pages behind it, with currentPage naming the page in front. A tab
 * click reaches handleButtonClick, which sets currentPage and calls updateFromState; that recounts
 * the allowed tabs, falls back to the connect page when connection or mode no longer fits, and
 * refreshes the current page. isTabAllowed holds the rules by connection, mode and device type,
 * and the counting, the visibility and showPage all ask it. resized and updateFromState call each
 * other, and the stored visibleTabCount keeps that from going round without end. Work that may
 * wait is posted as a command message and ends in the same refresh.
 */
#include "UserMenu.h"

#include "RoutingLayout.h"
#include "RoutingScreen2.h"
#include "SystemSettings.h"
#include "TranslatorListHold.h"
#include "assets/EmbeddedAssets.h"
#include "client/ConnectionMessages.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/connect/ConnectScreen.h"
#include "gui/presets/PresetScreen.h"
#include "gui/status/StatusScreen.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/TestModeRandom.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/OscAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VornaLog.h"
#include "remote/RscOSCRemoteDevice.h"

namespace
{
    constexpr const char* programLicence = "VORNA:app\nCopyright the VORNA developers. All rights reserved.\n\n"
                                           "This program embeds the free and open source software below, each under "
                                           "its own licence.\n";

    // The modes are thresholds on a rising scale and are mostly compared by order. Mode 30, for
    // instance, is above musicianMode and may get the channels tab, but is not above showMode and
    // so gets neither the system nor the info tab.
    constexpr int musicianMode = 10, personalMode = 20, showMode = 30, maintenanceMode = 45;
    constexpr int sensorType = 100, appType = 200, controlSurfaceType = 6000;
    constexpr int testModeIntervalMs = 5000;

    struct TabDefinition
    {
        const char* text;
        const char* offIcon;
        const char* onIcon;
        // Null makes the constructor choose the text by technician mode.
        const char* tooltip;
        // Null leaves the tab without a component ID.
        const char* componentId;
    };

    constexpr const char* presetTooltipShows = "Store and load shows and snapshot control.";
    constexpr const char* presetTooltipPersonal = "Store and load personal presets stored in this :app and apply them to this mix.";
    constexpr const char* localShowsText = "LOCAL SHOWS";

    // The order must match the Tab enumeration: the constructor stores entry i as tab i, and
    // applyVisibility casts the same index back to a Tab. The first three entries are also the
    // ones that get the submenu colours.
    const TabDefinition tabDefinitions[UserMenu::numTabs] = {
        { "CONNECT", "vorna_plendor_buttons_connect_svg", "vorna_plendor_buttons_connect_on_svg",
          "Connect to devices, switch processors, rename mixes, assign icons and output EQs.", "connectButton" },
        { "CHANNELS", "vorna_plendor_buttons_channel_svg", "vorna_plendor_buttons_channel_on_svg",
          "Label, color and define channels.", "routingButton" },
        { "PRESET", "vorna_plendor_buttons_presets_svg", "vorna_plendor_buttons_presets_on_svg", nullptr, "presetsButton" },
        { "SYSTEM", "vorna_system_svg", "vorna_system_on_svg", "IO settings, sampling rate and number of mixes.", nullptr },
        { "ROUTING", "vorna_plendor_buttons_routing_svg", "vorna_plendor_buttons_routing_on_svg",
          "Configure audio sources and receivers.", nullptr },
        { "INFO", "vorna_plendor_buttons_info_svg", "vorna_plendor_buttons_info_on_svg",
          "Advanced monitoring and expert configuration.", nullptr },
        { "EXT CTRL", "vorna_icon_translator_svg", "vorna_icon_translator_on_svg",
          "Configure remote control for console, via OSC or MIDI. Change :app skins.", nullptr },
    };

    // Returns an icon the caller owns. The colours are replaced on a copy, so the drawable that
    // getSvgIcon hands out keeps its own.
    std::unique_ptr<juce::Drawable> tabIcon (const char* name, bool on, bool submenuColours)
    {
        auto icon = OscGUIElement::getSvgIcon (name, true)->createCopy();
        if (submenuColours)
        {
            // replaceColour changes just the parts drawn in exactly the given colour, so the on
            // icon is searched for the on text colour and the off icon for the off one.
            if (on)
                icon->replaceColour (getButtonTextOnColour(), getSubmenuTextOnColour());
            else
                icon->replaceColour (getButtonTextOffColour(), getSubmenuTextOffColour());
        }
        return icon;
    }

}

// Creates the tabs and pages as hidden children; they become visible through applyVisibility once
// a refresh finds them allowed.
UserMenu::UserMenu (RscUser* user, OscMsgSenderAdvanced* connection)
    : OscGUIElement (user, nullptr, connection)
{
    setComponentID ("UserMenu");
    setTestModeInterval (testModeIntervalMs);

    extCtrlPanel.setVisible (true);
    addAndMakeVisible (extCtrlPanel);

    reInitButton.setName ("Re-Init");
    reInitButton.setTooltip ("Re-Init");
    reInitButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (reInitButton);
    reInitButton.addListener (this);

    for (auto* value : { &skinValue, &integrationModeValue, &deviceTypeValue, &initMasterValue, &mappingModeValue,
                         &consoleIpValue, &backupConsoleIpValue, &redundancyModeValue, &consolePortValue })
        value->addListener (this);

    connectScreen = std::make_unique<ConnectScreen> (user, connection);
    addChildComponent (*connectScreen);

    for (int i = 0; i < numTabs; ++i)
    {
        auto& definition = tabDefinitions[i];
        auto tab = std::make_unique<VORNAsubmenuDrawableButton> (definition.text);
        tab->setButtonText (definition.text);
        // Tied to the table order: connect, channels and preset are recoloured, the later tabs
        // keep the colours of their icons.
        const bool submenuColours = i < 3;
        auto off = tabIcon (definition.offIcon, false, submenuColours);
        auto on = tabIcon (definition.onIcon, true, submenuColours);
        // The SYSTEM tab shows its on icon while pressed too.
        tab->setImages (off.get(), nullptr, i == systemTab ? on.get() : nullptr, nullptr, on.get());

        // A definition without a tooltip gets one by the mode at construction: mode 30 gives the
        // text about shows, mode 20 or a missing connection the one about personal presets.
        const juce::String tooltip = definition.tooltip != nullptr ? juce::String (definition.tooltip)
                                   : connection != nullptr && connection->getTechnicianMode() > personalMode
                                       ? juce::String (presetTooltipShows) : juce::String (presetTooltipPersonal);
        setHelpTooltip (*tab, tooltip, {}, 0.0f);
        if (definition.componentId != nullptr)
            tab->setComponentID (definition.componentId);

        addChildComponent (*tab);
        tab->addListener (this);
        tabs[(size_t) i] = std::move (tab);
    }

    systemSettings = std::make_unique<SystemSettings> (connection);
    addChildComponent (*systemSettings);
    routing = std::make_unique<RoutingScreen2> (connection);
    routing->setUser (user);
    addChildComponent (*routing);
    statusScreen = std::make_unique<StatusScreen> (user, connection);
    addChildComponent (*statusScreen);
    channelList = std::make_unique<RoutingLayout> (user, connection);
    addChildComponent (*channelList);
    presets = std::make_unique<PresetScreen> (user, connection);
    addChildComponent (*presets);

    currentPage = connectPage;
    // Must come after the last page is created, because resized uses all six pages without testing
    // for null.
    resized();
    // triggerClick only posts the click, so its handler runs after the constructor has finished;
    // that is why currentPage is set directly above.
    getTab (connectTab).triggerClick();
}

UserMenu::~UserMenu()
{
    // The pages go before the tabs, the viewer and the dialog.
    connectScreen.reset();
    systemSettings.reset();
    routing.reset();
    statusScreen.reset();
    channelList.reset();
    presets.reset();
    for (auto& tab : tabs)
        tab.reset();
    textViewer.reset();
    templateNameDialog.reset();
    extCtrlPanel.clear();
}

//==============================================================================
bool UserMenu::isTabAllowed (Tab tab) const
{
    // Without a sender the unit counts as disconnected, with mode 0 and type 0, which refuses each
    // tab but connect, and that one too unless the text page shows. Tests written with ! demo are
    // passed over in demo mode, where the reported type does not count.
    auto* connection = getSender();
    const bool connected = connection != nullptr && connection->isConnected();
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;
    const int type = connection != nullptr ? connection->getDeviceType() : 0;
    const bool demo = connection != nullptr && connection->isDemoMode();

    switch (tab)
    {
        case connectTab:
            // The text page can be open without a connection; allowing the tab then leaves the
            // user a way out of the text.
            return connected || (! demo && type == sensorType) || currentPage == textViewPage;

        case channelsTab:
            if ((! demo && type == appType) || ! connected || mode <= musicianMode || (! demo && type == sensorType))
                return false;
            // An equality and not a threshold: on a control surface modes 44 and 46 are both
            // refused, only 45 passes.
            if (! demo && type == controlSurfaceType)
                return mode == maintenanceMode;
            return true;

        case presetTab:
            // For these two types firmware 50499 is refused, while 50500 goes on to the tests
            // below. This test has no exception for demo mode.
            if (isConnectedDeviceTypeIn ({ controlSurfaceType, appType })
                && connection != nullptr && connection->getDeviceFirmwareVersionNumber() < 50500)
                return false;
            if (! connected || mode <= musicianMode)
                return false;
            return demo || type != sensorType;

        case systemTab:
            if ((! demo && type == appType) || ! connected || mode <= showMode)
                return false;
            // Stands before the list of types, so the offline editor gets the tab whatever type it
            // reports, apart from the app type refused above. Connection and mode have been
            // checked by then and apply to it as well.
            if (isOfflineEditor())
                return true;
            if (! demo && type != 1000 && type != 3000 && type != 5000 && type != 2000)
                return false;
            if (! demo && type == sensorType)
                return false;
            return demo || type != controlSurfaceType;

        case routingTab:
            if (! demo && type == appType)
                return false;
            // Either source is enough to refuse the tab: what the connection says or what the
            // status says. The cast lets this const method call isStatusOfflineEditor.
            if ((connection != nullptr && connection->isOfflineEditor())
                || const_cast<UserMenu*> (this)->isStatusOfflineEditor())
                return false;
            if (! connected || mode <= showMode || (! demo && type == sensorType))
                return false;
            return demo || type != 2000;

        case infoTab:
            return connected && mode > showMode;

        case extCtrlTab:
            if (! demo && type == appType)
                return false;
            // No mode is asked for here, but the menu itself must be visible, so the answer, and
            // with it the number of tabs, changes when the menu is shown or hidden.
            if (! connected || ! isVisible())
                return false;
            return demo || type != controlSurfaceType;
    }

    return false;
}

// Counts what the rules allow now and not which buttons are visible, so updateFromState can notice
// a change before applyVisibility has carried it out.
int UserMenu::countVisibleTabs() const
{
    int count = 0;
    for (auto tab : { connectTab, channelsTab, systemTab, routingTab, infoTab, extCtrlTab, presetTab })
        if (isTabAllowed (tab))
            ++count;
    return count;
}

juce::Component* UserMenu::getPageComponent (int id) const
{
    switch (id)
    {
        case connectPage:  return connectScreen.get();
        case channelsPage: return channelList.get();
        case presetPage:   return presets.get();
        case systemPage:   return systemSettings.get();
        case routingPage:  return routing.get();
        case infoPage:     return statusScreen.get();
        // Also the answer for the ext ctrl and text pages, so callers must expect null.
        default:           return nullptr;
    }
}

void UserMenu::applyVisibility()
{
    // The tabs go first, because several pages below are shown only if their tab has just become
    // or stayed visible.
    for (int i = 0; i < numTabs; ++i)
        tabs[(size_t) i]->setVisible (isTabAllowed ((Tab) i));

    const bool shown = isVisible();
    connectScreen->setVisible (currentPage == connectPage && shown);
    channelList->setVisible (currentPage == channelsPage && shown && getTab (channelsTab).isVisible());
    presets->setVisible (currentPage == presetPage && shown && getTab (presetTab).isVisible());
    systemSettings->setVisible (currentPage == systemPage && shown && getTab (systemTab).isVisible());
    statusScreen->setVisible (currentPage == infoPage && shown && getTab (infoTab).isVisible());
    extCtrlPanel.setVisible (currentPage == extCtrlPage && shown && getTab (extCtrlTab).isVisible());
    routing->setVisible (currentPage == routingPage && shown);

    auto* connection = getSender();
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;
    // Only mode 20 itself changes the text; a higher mode brings PRESET back, although the re-init
    // button below stays available from 20 upwards.
    getTab (presetTab).setButtonText (mode == personalMode ? localShowsText : "PRESET");
    reInitButton.setVisible (currentPage == extCtrlPage && mode >= personalMode);
}

// Brings the menu in line with the connection. While the menu is hidden only checkExtCtrlPage does
// anything. A plain refresh can turn into a forced one on the way, when the number of tabs changes
// or the connection is gone, and the steps after that point see the raised flag.
void UserMenu::updateFromState (bool force)
{
    ++refreshes;
    knownDevicesChanged = false;
    auto* connection = getSender();
    const bool connected = connection != nullptr && connection->isConnected();
    const int mode = connection != nullptr ? connection->getTechnicianMode() : 0;

    if (isVisible())
    {
        // Lets a thread other than the message thread call this. If that thread is told to exit
        // while it waits, the lock is not gained and the whole refresh is dropped.
        const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
        if (! mml.lockWasGained())
            return;

        const int oldCount = visibleTabCount;

        // These are range tests on the page ids, so the ids must keep their order. Mode 10 is sent
        // back from every page between channels and info, mode 30 only from those between system
        // and info: it may stay on the channels page but not on the info page.
        if (connected
            && ((mode <= musicianMode && currentPage >= channelsPage && currentPage <= infoPage)
                || (mode > musicianMode && mode <= showMode && currentPage >= systemPage && currentPage <= infoPage)))
        {
            // Set without a notification, since a click would run handleButtonClick, which calls
            // updateFromState again.
            currentPage = connectPage;
            getTab (connectTab).setToggleState (true, juce::dontSendNotification);
        }

        const int count = countVisibleTabs();
        // A different number of tabs, say 6 after 3 when the mode rises, needs applyVisibility
        // even in a plain refresh.
        if (count != visibleTabCount)
            force = true;
        visibleTabCount = count;

        if (! connected && currentPage != connectPage && currentPage != textViewPage)
        {
            // The click arrives later as a message, so currentPage is also set here; otherwise the
            // switch below would still refresh the page being left. The text page is exempt and
            // stays readable without a connection.
            getTab (connectTab).triggerClick();
            currentPage = connectPage;
            force = true;
        }

        if (force)
            applyVisibility();

        // Only the page in front is refreshed. For the ext ctrl page that is just the button's
        // text; its contents are rebuilt by checkExtCtrlPage at the end.
        switch (currentPage)
        {
            case connectPage:  connectScreen->updateElement (force); break;
            case channelsPage: channelList->updateElement (force); break;
            case presetPage:   presets->updateElement (force); break;
            case systemPage:   systemSettings->updateElement (force); break;
            case routingPage:  refreshRoutingPage (force); break;
            case infoPage:     statusScreen->updateElement (force); break;
            case extCtrlPage:  reInitButton.setButtonText (getConsoleActionText()); break;
            default: break;
        }

        updateTextViewer();

        // The width of a tab depends on the number of tabs, so the layout is done again. resized
        // calls back into this method, but visibleTabCount already holds the new number, so the
        // inner call finds no change and does not lay out once more.
        if (visibleTabCount != oldCount)
        {
            resized();
            force = true;
        }
    }

    if (isVisible() && force)
    {
        const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
        // With no status document yet, a forced refresh asks the unit to post to our receive port.
        // connected implies a connection, so the pointer needs no further test.
        if (mml.lockWasGained() && connected && getStatusXml() == nullptr)
            sendToUnit (ConnectionMessages::makeKeepMePostedMessage (connection->getReceivePort(),
                                                                     OscMsgSenderAdvanced::getAppVersionNumber()));
    }

    checkExtCtrlPage (mode);
}

// Rebuilds the ext ctrl page when the translators or the mode have changed. The state checksums of
// all translators are added up and compared with the sum of the last build: if one goes from 50 to
// 60, a stored 120 meets a new 130 and the page is built again.
void UserMenu::checkExtCtrlPage (int mode)
{
    // The hold releases the translator list's lock on every way out of this block.
    const TranslatorListHold hold (__FILE__, __LINE__);
    if (! hold.isHeld())
        return;

    int sum = 0;
    const int translators = RemoteDeviceList::size();
    for (int i = 0; i < translators; ++i)
        if (auto* device = getRemoteDevice (i))
            sum += device->getStateChecksum();

    // Goes on only with the ext ctrl page in front, and then if the mode is new or there are
    // translators with a different sum.
    if (currentPage != extCtrlPage || (mode == extCtrlUserMode && (translators == 0 || sum == extCtrlChecksum)))
        return;

    extCtrlUserMode = mode;
    // Translators with a sum of 0 give nothing to build from. The new mode has been noted but the
    // old checksum is kept, so the page is built when a sum that differs from it comes in.
    if (translators > 0 && sum == 0)
        return;
    if (translators > 0)
        extCtrlChecksum = sum;
    // Runs with the translator list still locked for reading, as the hold lasts until the method
    // returns.
    if (sum != 0)
        buildExtCtrlPage();
}

// updateFromState refreshes only the page in front, so hidden presets are brought up to date here
// as well; visible ones have had their turn already.
void UserMenu::refreshState (bool force)
{
    updateFromState (force);

    if (presets != nullptr && ! presets->isVisible())
        presets->updateElement (force);
}

// Posted and not called, so the refresh runs later on the message thread through
// handleCommandMessage, and the caller is not re-entered.
void UserMenu::requestRefresh (bool force)
{
    postCommandMessage (force ? forcedRefreshCommand : refreshCommand);
}

// Keeps the routing page of the kind the unit needs before refreshing it. RoutingScreen3 takes
// both a unit version above 40499 and a device generation above 0; otherwise RoutingScreen2 is
// used. A demo counts as type 1000.
void UserMenu::refreshRoutingPage (bool force)
{
    auto* connection = getSender();
    const int type = connection != nullptr && connection->isDemoMode() ? 1000 : getConnectedDeviceType();
    const bool overview = routing->getUnitVersionNumber() > 40499 && getDeviceGeneration (type) > 0;
    const bool isOlderScreen = dynamic_cast<RoutingScreen2*> (routing.get()) != nullptr;

    // Equal values mean the wrong screen is present: true and true is the older one where the
    // newer is wanted, false and false the reverse. User and visibility are read before the old
    // screen is deleted, to be passed to the new one.
    if (overview == isOlderScreen)
    {
        const bool visible = routing->isVisible();
        auto* user = routing->getUser();
        removeChildComponent (routing.get());
        routing.reset();
        routing = overview ? std::make_unique<RoutingScreen3> (connection) : std::make_unique<RoutingScreen2> (connection);
        routing->setUser (user);
        // The new screen has had no part in earlier setStatusXml calls, so it gets the current
        // document here.
        routing->setStatusXml (getStatusXml());
        addChildComponent (*routing);
        routing->setVisible (visible);
        // Gives the new screen its bounds. This comes back here through updateFromState, but as
        // long as unit type and version stay the same the screen now fits and is not replaced
        // again.
        resized();
        force = true;
    }

    routing->updateElement (force);
}

//==============================================================================
void UserMenu::setStatusXml (juce::XmlElement* xml)
{
    OscGUIElement::setStatusXml (xml);
    for (auto* page : std::initializer_list<OscGUIElement*> { connectScreen.get(), systemSettings.get(), routing.get(),
                                                              statusScreen.get(), channelList.get(), presets.get() })
        if (page != nullptr)
            page->setStatusXml (xml);
}

// Opens a page on request from outside the tabs. If the tab is not allowed, or the id is not
// listed, the current page stays and only the refresh is posted.
void UserMenu::showPage (int id)
{
    const auto select = [this] (Tab tab)
    {
        if (isTabAllowed (tab))
            selectPage (tab);
    };

    switch (id)
    {
        case presetPage:   select (presetTab); break;
        case routingPage:  select (routingTab); break;
        case infoPage:     select (infoTab); break;
        case extCtrlPage:  select (extCtrlTab); break;
        // This page has no tab to select; the next refresh creates its viewer.
        case textViewPage: currentPage = textViewPage; break;
        default: break;
    }

    postCommandMessage (forcedRefreshCommand);
}

void UserMenu::selectPage (Tab tab)
{
    // What a click of the tab does, at once: callers read the page right after.
    getTab (tab).setToggleState (true, juce::dontSendNotification);
    // Relies on the toggle set above, because handleButtonClick ignores a tab that is off.
    handleButtonClick (&getTab (tab));
}

void UserMenu::returnToConnectPage()
{
    // Unlike selectPage this only posts a click, so currentPage still has its old value when the
    // method returns.
    if (currentPage != connectPage && currentPage != textViewPage && getTab (connectTab).isVisible())
        getTab (connectTab).triggerClick();
}

void UserMenu::showLicenseText()
{
    showTextResource (licenseResourceName);
}

void UserMenu::showTextResource (const juce::String& name)
{
    textResourceName = name;
    showsPlainText = false;
    currentPage = textViewPage;
    // updateTextViewer loads text only when it creates a viewer. Without this reset, a second text
    // asked for while the first is open would never appear.
    textViewer.reset();
    postCommandMessage (forcedRefreshCommand);
}

void UserMenu::showText (const juce::String& text)
{
    shownText = text;
    showsPlainText = true;
    textResourceName = {};
    currentPage = textViewPage;
    textViewer.reset();
    postCommandMessage (forcedRefreshCommand);
}

juce::String UserMenu::getShownText() const
{
    if (showsPlainText)
        return shownText;
    // This name stands for a text put together from many assets and must be caught before the
    // asset lookup below, which returns an empty string for a name it does not find.
    if (textResourceName == licenseResourceName)
        return getLicenseText();

    int size = 0;
    if (auto* data = getEmbeddedAsset (textResourceName.toRawUTF8(), size))
        return juce::String::fromUTF8 (data, size);
    return {};
}

juce::String UserMenu::getLicenseText() const
{
    juce::String text (programLicence);

    for (auto& name : embeddedAssetNames())
    {
        // The heading is the asset's name up to its last underscore, so foo_bar_copyright appears
        // under foo_bar.
        if (! name.endsWith ("_copyright"))
            continue;

        int size = 0;
        if (auto* data = getEmbeddedAsset (name.toRawUTF8(), size))
            text << "\n" << juce::String::repeatedString ("=", 60) << "\n" << name.upToLastOccurrenceOf ("_", false, false)
                 << "\n\n" << juce::String::fromUTF8 (data, size) << "\n";
    }

    return text;
}

// Creates the viewer on the first refresh after the text page is chosen and deletes it on the
// first one after the page is left; in between it changes nothing, so it can run at each refresh.
void UserMenu::updateTextViewer()
{
    if (currentPage == textViewPage && textViewer == nullptr)
    {
        textViewer = std::make_unique<juce::CodeEditorComponent> (document, nullptr);
        addAndMakeVisible (*textViewer);
        textViewer->setReadOnly (true);
        textViewer->setScrollbarThickness (juce::jmax (1, getThemeMargin()));
        const auto page = connectScreen->getBounds();
        const int spacing = getThemeSpacing();
        // Uses the area of the connect page less a margin at the top: with a height of 500 and a
        // spacing of 10 the viewer gets 490. jmax keeps the height from going negative in a very
        // small window.
        textViewer->setBounds (0, page.getY() + spacing, page.getWidth(), juce::jmax (0, page.getHeight() - spacing));
        document.replaceAllContent (getShownText());
        textViewer->setFont (getThemeFont (4));
        textViewer->setLineNumbersShown (false);
        // No tab shows selected while the text shows.
        for (auto& tab : tabs)
            tab->setToggleState (false, juce::dontSendNotification);
    }
    else if (currentPage != textViewPage && textViewer != nullptr)
    {
        removeChildComponent (textViewer.get());
        textViewer.reset();
    }
}

//==============================================================================
void UserMenu::handleCommandMessage (int commandId)
{
    if (commandId == relayoutCommand)
        resized();
    else if (commandId == refreshCommand)
        updateFromState (false);
    else if (commandId == forcedRefreshCommand)
        updateFromState (true);
}

void UserMenu::sendKeepMePosted (bool alsoStatusUpdate)
{
    auto* connection = getSender();
    if (connection == nullptr)
        return;

    sendToUnit (ConnectionMessages::makeKeepMePostedMessage (connection->getReceivePort(),
                                                             OscMsgSenderAdvanced::getAppVersionNumber()));
    if (alsoStatusUpdate)
    {
        oscpkt::Message status (OscAddresses::hardwareStatusUpdate.getText().toStdString());
        status.pushBool (true).pushInt32 (connection->getReceivePort());
        sendToUnit (status);
    }
}

// Finds the tab the button belongs to, moves currentPage there and then refreshes. currentPage
// must be set before updateFromState at the end, which shows and refreshes whatever page it names.
void UserMenu::handleButtonClick (juce::Button* button)
{
    int tab = -1;
    for (int i = 0; i < numTabs; ++i)
        if (button == tabs[(size_t) i].get())
            tab = i;

    // Selecting a tab turns the others of its radio group off with a click message each:
    // only the tab that is now on is a click.
    if (tab >= 0 && ! button->getToggleState())
        return;

    if (tab >= 0)
    {
        OscGUIElement::handleButtonClick (button);

        switch (tab)
        {
            case connectTab:
                currentPage = connectPage;
                connectScreen->startTimer (ConnectScreen::layoutTimer, 50);
                break;
            case channelsTab: currentPage = channelsPage; break;
            case presetTab:   currentPage = presetPage; break;
            case systemTab:   currentPage = systemPage; break;
            case routingTab:
                currentPage = routingPage;
                routing->updateFromState (true);
                break;
            case infoTab:     currentPage = infoPage; break;
            case extCtrlTab:
                currentPage = extCtrlPage;
                // Built at once, because checkExtCtrlPage would leave the page alone while mode
                // and checksum are unchanged.
                buildExtCtrlPage();
                if (auto* main = getMainComponent(); main != nullptr && ! isTechnicianModeRefreshed (false))
                    main->rearmConsoleDetection();
                break;
            default: break;
        }
    }
    else if (button == &reInitButton)
    {
        handleReInitClick();
    }

    // Reached by other buttons as well as tabs, but not by a tab that was merely switched off.
    sendKeepMePosted (true);
    updateFromState (true);
}

void UserMenu::visibilityChanged()
{
    const bool shown = isVisible();
    connectScreen->setVisible (shown && currentPage == connectPage);
    channelList->setVisible (shown && currentPage == channelsPage);
    presets->setVisible (shown && currentPage == presetPage);
    statusScreen->setVisible (shown && currentPage == infoPage);
    systemSettings->setVisible (shown && currentPage == systemPage);
    extCtrlPanel.setVisible (shown && currentPage == extCtrlPage);

    if (shown && currentPage == extCtrlPage)
        buildExtCtrlPage();

    // A count of 0 makes the refresh see a change as soon as one tab is allowed, which forces a
    // new layout each time the menu is shown. A hidden menu does not recount and keeps the 0.
    visibleTabCount = 0;
    updateFromState (true);

    auto* connection = getSender();
    const bool connected = connection != nullptr && connection->isConnected();
    // An opaque component must cover its whole area, which paint does by filling it first.
    setOpaque (connected);

    if (connected)
    {
        const auto target = connection->getTargetAddress();
        const int port = connection->getTargetPort();
        // An unset target address is skipped, and so is a port from 12000 up: 11999 still gets
        // both messages.
        if (target != juce::IPAddress() && target != juce::IPAddress ("0.0.0.0") && port < 12000)
        {
            sendToAddress (ConnectionMessages::makeKeepMePostedMessage (connection->getReceivePort(),
                                                                        OscMsgSenderAdvanced::getAppVersionNumber()),
                           target, port, false, false, 0);
            oscpkt::Message status (OscAddresses::hardwareStatusUpdate.getText().toStdString());
            status.pushBool (true).pushInt32 (connection->getReceivePort());
            sendToAddress (status, target, port, false, false, 0);
        }
    }
}

juce::Rectangle<int> UserMenu::getPageArea() const
{
    auto area = getLocalBounds();
    // A menu lower than the tab row gives an empty area: with a height of 30 and a row of 50 only
    // 30 are removed.
    area.removeFromTop (juce::jmin (tabBarHeight, area.getHeight()));
    return area;
}

void UserMenu::resized()
{
    // The lock is held for the whole layout, since the pages are handed the status document and
    // refreshed from it below. If it cannot be had in time, the old layout stays.
    const ReadLockTryGuard read (getStatusLock(), statusLockTimeoutMs);
    if (! read.isEntered())
    {
        VornaLog::timeout ("INFO: ", "UserMenu", __LINE__);
        return;
    }

    if (auto* xml = getStatusXml())
        setStatusXml (xml);

    // Settles which tabs are visible and how many there are, which the width per tab below is
    // worked out from.
    updateFromState (false);
    tabGap = 0.0f;
    tabBarHeight = getThemeUnitSize() + getThemeSpacing();

    const int width = getWidth(), height = getHeight();

    // With no visible tab nothing is placed: the width per tab is not needed.
    if (visibleTabCount > 0)
    {
        tabWidth = getCellLength (width, visibleTabCount, (int) tabGap, true);
        float x = 0.0f;
        for (auto tab : { connectTab, channelsTab, presetTab, systemTab, routingTab, infoTab })
        {
            auto& button = getTab (tab);
            if (! button.isVisible())
                continue;
            // Each position is rounded from the running sum, so rounding errors do not add up:
            // tabs 133.4 wide start at 0, 133 and 267. Hidden tabs are passed over above and leave
            // no hole.
            button.setBounds (juce::roundToInt (x), 0, juce::roundToInt (tabWidth), juce::roundToInt (tabBarHeight - tabGap));
            x += tabWidth + tabGap;
        }

        if (getTab (extCtrlTab).isVisible())
        {
            // This tab sits at the right edge, apart from the row: a width of 1000 and tabs of 200
            // without a gap put it at 800.
            getTab (extCtrlTab).setBounds (juce::roundToInt (width - tabWidth - tabGap), 0, juce::roundToInt (tabWidth),
                                           juce::roundToInt (tabBarHeight - tabGap));
            buildExtCtrlPage();
        }
    }
    else
    {
        tabWidth = 0.0f;
    }

    const juce::Rectangle<int> page (0, tabBarHeight, width, juce::jmax (0, height - tabBarHeight));
    for (auto* component : { static_cast<juce::Component*> (connectScreen.get()), static_cast<juce::Component*> (channelList.get()),
                             static_cast<juce::Component*> (presets.get()), static_cast<juce::Component*> (statusScreen.get()),
                             static_cast<juce::Component*> (systemSettings.get()), static_cast<juce::Component*> (routing.get()) })
        component->setBounds (page);

    connectScreen->updateFromState (false);
    channelList->updateFromState (false);
    presets->updateFromState (false);
    statusScreen->updateFromState (false);
    systemSettings->updateFromState (false);
    routing->updateFromState (true);

    const int spacing = getThemeSpacing(), unit = getThemeUnitSize();
    // Leaves room at the bottom for the re-init button. With a height of 600, a unit of 40 and a
    // spacing of 10 the row is 50 high, the panel runs from 50 to 540 and the button from 560 to
    // 600.
    if (getTab (extCtrlTab).isVisible())
        extCtrlPanel.setBounds (0, tabBarHeight, width, juce::jmax (0, height - 2 * tabBarHeight - spacing));

    if (textViewer != nullptr)
        textViewer->setBounds (connectScreen->getBounds());

    reInitButton.setBounds (juce::roundToInt (width * 0.25), height - unit, width / 2, unit);

    const float textWidth = getThemeFont (5).getStringWidthFloat ("CHANNELS");
    const auto& channels = getTab (channelsTab);
    // Takes the tab's height as the width of the icon and checks whether the label fits beside it.
    // A tab of 150 by 50 leaves 100: a label 90 wide gives 0.75, one of 110 gives 0.4. All tabs
    // share the result, so their icons stay equal in size.
    const float scale = (float) (channels.getWidth() - channels.getHeight()) < textWidth ? 0.4f : 0.75f;
    for (auto& tab : tabs)
        tab->setImageScale (scale);

    // Forced, so that applyVisibility runs and the page in front is refreshed at its new size.
    updateFromState (true);
}

void UserMenu::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());

    const float width = (float) getWidth(), band = (float) tabBarHeight;
    const float corner = getThemeSpacing() != 0 ? (float) getThemeUnitSize() * getThemeCornerSize() : 0.0f;
    // Limits the corners to half the width and half the row, so the two curves cannot overlap in a
    // narrow menu. A theme spacing of 0 gives square corners.
    const float rx = juce::jmin (width / 2.0f, corner), ry = juce::jmin (band / 2.0f, corner);
    // Distance of the curve's control points from the corner as a share of the radius: 9 for a
    // radius of 20. That comes close to a quarter circle, for which the usual value is about
    // 0.448.
    const float k = 0.45f;

    juce::Path path;
    path.startNewSubPath (0.0f, 0.0f);
    path.lineTo (width, 0.0f);
    path.lineTo (width, band - ry);
    path.cubicTo (width, band - ry * k, width - rx * k, band, width - rx, band);
    path.lineTo (rx, band);
    path.cubicTo (rx * k, band, 0.0f, band - ry * k, 0.0f, band - ry);
    path.closeSubPath();

    g.setColour (getSubmenuOffBackgroundColour());
    g.fillPath (path);
}

void UserMenu::testModeStep()
{
    if (! isVisible() || getNumChildComponents() < 2)
        return;

    // The pick covers all children, pages included; if it is not a visible button, this step does
    // nothing.
    const int index = pickTestChildIndex (getNumChildComponents());
    if (auto* button = dynamic_cast<juce::Button*> (getChildComponent (index)); button != nullptr && button->isVisible())
        button->triggerClick();
}

void UserMenu::refreshConnectDeviceList()
{
    connectScreen->refreshDeviceList();
}

void UserMenu::startConnectPageTimer (int ms)
{
    connectScreen->startTimer (ConnectScreen::refreshSearchTimer, ms);
}
