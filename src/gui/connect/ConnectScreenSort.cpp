// The sort-and-filter menu of the CONNECT page: the connection's sort key and three
// switches of what the list shows.

#include "ConnectScreen.h"

#include "ConnectScreenTexts.h"
#include "gui/toolkit/ColourTheme.h"

namespace T = ConnectScreenTexts;

namespace
{
    // Ties a menu id and its label to the sort key the connection understands.
    struct SortItem
    {
        int id;
        const char* text;
        const char* key;
    };

    // Each text has to equal its key without "Gorvel", ignoring case, because selectSortKeyItem
    // finds the item that way. Ids start at 1, as 0 means no selection in a ComboBox.
    constexpr SortItem sortItems[] = { { 1, "Name", "GorvelName" },
                                       { 2, "IP", "GorvelIP" },
                                       { 3, "Type", "GorvelType" },
                                       { 4, "Serial", "Serial" },
                                       { 5, "Version", "GorvelVersion" } };

    // For ":app" this gives "Showing :app", or "Hiding :apps" with plural set.
    juce::String switchText (bool on, const char* what, bool plural)
    {
        return juce::String (on ? "Showing " : "Hiding ") + what + (plural ? "s" : "");
    }
}

// Rebuilds the menu only when it is still unfilled or when the two entries reserved for mode 40
// and above no longer fit the mode. The demo item is in every filled menu, so its presence shows
// that the menu was built.
void ConnectScreen::updateSortMenu()
{
    auto* connection = sender.get();
    const bool admin = connection != nullptr && connection->getTechnicianMode() >= 40;

    if (sortMenu.indexOfItemId (T::demoItem) >= 0 && (sortMenu.indexOfItemId (T::appsItem) >= 0) == admin)
        return;

    sortMenu.clear (juce::sendNotificationAsync);
    sortMenu.addSectionHeading (T::sortHeading);
    for (auto& item : sortItems)
        sortMenu.addItem (item.text, item.id);

    sortMenu.addSeparator();
    sortMenu.addSectionHeading (T::switchHeading);

    if (admin)
    {
        sortMenu.addItem (switchText (isShowAppsInConnectScreen(), ":app", false), T::appsItem);
        sortMenu.addItem (switchText (isShowLostrepaneInConnectScreen(), ":lostrepane", false), T::lostrepaneItem);
    }

    sortMenu.addItem (switchText (isDemoModeAvailable(), "DEMO MODE", false), T::demoItem);
    selectSortKeyItem (juce::sendNotificationAsync);
}

void ConnectScreen::selectSortKeyItem (juce::NotificationType notification)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    // "GorvelIP" becomes "IP" and selects item 2; a key that matches no item leaves the selection
    // as it is.
    const auto key = connection->getDeviceSortKey().replace ("Gorvel", "");
    for (auto& item : sortItems)
        if (key.equalsIgnoreCase (item.text))
            sortMenu.setSelectedId (item.id, notification);
}

// Changes the labels in place, so the menu needs no rebuild and keeps its selection.
void ConnectScreen::relabelSwitchItems (bool plural)
{
    auto* connection = sender.get();
    if (connection != nullptr && connection->getTechnicianMode() >= 40)
    {
        sortMenu.changeItemText (T::appsItem, switchText (isShowAppsInConnectScreen(), ":app", plural));
        sortMenu.changeItemText (T::lostrepaneItem, switchText (isShowLostrepaneInConnectScreen(), ":lostrepane", plural));
    }

    sortMenu.changeItemText (T::demoItem, switchText (isDemoModeAvailable(), "DEMO MODE", false));
}

void ConnectScreen::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &sortMenu)
        return;

    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    // Starts from the current key, so choosing a switch instead of a sort item leaves the order
    // unchanged.
    auto key = connection->getDeviceSortKey();
    const int id = sortMenu.getSelectedId();

    for (auto& item : sortItems)
        if (item.id == id)
            key = item.key;

    if (id == T::appsItem)
        setShowAppsInConnectScreen (! isShowAppsInConnectScreen());
    else if (id == T::lostrepaneItem)
        setShowLostrepaneInConnectScreen (! isShowLostrepaneInConnectScreen());
    else if (id == T::demoItem)
        setDemoModeAvailable (! isDemoModeAvailable());

    // The arrow warns that entries may be missing from the list; the demo switch does not count
    // here.
    const bool hiding = ! isShowAppsInConnectScreen() || ! isShowLostrepaneInConnectScreen();
    sortMenu.setColour (juce::ComboBox::arrowColourId, hiding ? getWarningColour() : getButtonTextOffColour());

    // Rows are dropped only for a new key, so that the list is filled again from the start.
    if (key != connection->getDeviceSortKey())
    {
        connection->setDeviceSortKey (key);
        clearRows();
    }

    // Moves the selection from a switch back to the sort item, so that the same switch can be
    // chosen again as a change. A notification here would call this method once more.
    selectSortKeyItem (juce::dontSendNotification);
    relabelSwitchItems (true);
}
