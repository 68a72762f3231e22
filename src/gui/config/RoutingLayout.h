#pragma once

#include "gui/mix/ChannelRowLayout.h"
#include "gui/toolkit/OscGUIElement.h"
#include "model/RscUsersChannelSettingsList.h"

#include <vector>

class InstrumentSettings;
class MainVORNAappComponent;
class RscOSCRemoteDevice;
class StatusScreen;

// The CHANNELS page of the CONFIG screen: one editor row per group of the bound mix, each
// followed by the rows of its channels, in a scrolling list under a header of column titles
// and a fold button. The page owns the column grid the rows share and one entry per group
// that the group rows edit (its InputChannel is the group's index). Dragged rows become one
// channel-order message; the buttons below the list copy the mix's settings and paste or
// clone them (the copy is held here, not on the system clipboard).
class RoutingLayout : public juce::Component,
                      public OscGUIElement,
                      public juce::ComponentListener,
                      public juce::Button::Listener
{
public:
    explicit RoutingLayout (OscMsgSenderAdvanced* sender = nullptr);
    RoutingLayout (RscUser* user, OscMsgSenderAdvanced* sender);
    ~RoutingLayout() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;
    void testModeStep() override;
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    // Makes one row per channel and group of the bound mix (rows being used stay).
    void rebuildChannelRows();

    // Opens the channel's details view or closes it when open; gives the channel's row.
    // Channel 0 closes every open details view and gives none. Nothing below mode 20.
    OscGUIElement* toggleChannelEditor (int channel, bool, bool);
    bool isEditorOpen (int channel) const;
    void scrollToEnd();

    // Enable Mapped Channels. In technician mode the unit's own application does it (the
    // request goes to its port 9111); in Remote mode (90) the first console translator gets
    // "/ZX/deactivate/<aux>/ch/<channel>" and ".../grp/<group>" (int32 0) for every pair
    // of console aux and channel or group where either is not mapped, as if the console had
    // sent them, and the first channel row then switches the mapped channels on. Any other
    // mode does nothing.
    void rippleMappedOn();

    // The deactivations of rippleMappedOn for one translator, queued on it in order: auxes
    // 1..nAuxes, each with its channels and then its groups. Counts above maxConsoleNumber
    // are cut (one log line). Returns the number delivered.
    static int deliverUnmappedDeactivations (RscOSCRemoteDevice& translator);
    static constexpr int maxConsoleNumber = 998;

    //==============================================================================
    // A click on a routing-matrix header: an XJQ card's header opens that card's settings
    // dialog on the window's status screen ("Opto" cards with their number, "AVB" cards);
    // any other header, or a window without the screen, opens nothing.
    static void openCardSettings (MainVORNAappComponent* window, const juce::String& headerText);
    // The card number of a header: the number after the first "XJQ" (any case) up to the
    // first "-"; 0 when there is none.
    static int getCardNumber (const juce::String& headerText);
    // Opens the dialog of one card on the status screen (Optocore with its slot, or AVB).
    static void showCardDialog (StatusScreen& screen, bool optocore, int slot);

    // The rows in their vertical order as one "/VORNAgorvel/user/updateChannelOrder"
    // message of (input, position, group, partner) records, sent when a position or group
    // differs from what was sent before; the list is renumbered in any case.
    void sendChannelOrder();

    // Folding: any group of the mix folded, and every group's flag set at once.
    bool hasAnyGroupFlag() const;
    void setAllGroupFlags (bool folded);

    //==============================================================================
    // Copy, paste and clone of the mix's settings.
    void copyMixSettings (bool showMessage);
    bool hasCopiedSettings() const noexcept { return copiedSettings != nullptr; }
    // The copy as one line of XML: a "User" with the channel list and, optionally, the groups.
    juce::String createCopiedSettingsText (bool includeGroups) const;
    void pasteDialogFinished (int result);
    void cloneDialogFinished (int result);
    void cloneMetaDialogFinished (int result);
    juce::AlertWindow* getOpenDialog() const noexcept { return openDialog.getComponent(); }

    static constexpr const char* copiedText = "Mix settings copied to clipboard.";
    static constexpr const char* nothingCopiedText = "Please copy some settings first.";
    static constexpr const char* waitingText = "WAITING FOR INFO...";

    //==============================================================================
    int getNumChannelRows() const noexcept { return channelRows.size(); }
    int getNumGroupRows() const noexcept { return groupRows.size(); }
    InstrumentSettings* getChannelRow (int index) const noexcept { return channelRows[index]; }
    InstrumentSettings* getGroupRow (int index) const noexcept { return groupRows[index]; }
    const ChannelRowLayout& getColumnLayout() const noexcept { return columns; }
    int getRowHeight() const noexcept { return rowHeight; }
    int getChannelIndent() const noexcept { return channelIndent; }
    RscUsersChannelSettingsList& getGroupEntries() noexcept { return groupEntries; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::DrawableButton& getFoldButton() noexcept { return foldButton; }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    juce::TextButton& getPasteButton() noexcept { return pasteButton; }
    juce::TextButton& getCloneButton() noexcept { return cloneButton; }
    juce::TextButton& getCloneMetaButton() noexcept { return cloneMetaButton; }
    juce::TextButton& getEnableMappedButton() noexcept { return enableMappedButton; }
    juce::Label& getHeaderLabel (int index) noexcept { return *headers[(size_t) index]; }
    enum Header { nameHeader, eqHeader, inputHeader, mappingHeader, linkHeader, onHeader, orderHeader, numHeaders };

private:
    void setUpWidgets();
    void computeSizes();
    void fillGroupEntries();
    void placeRows (bool force);
    void sortRowsByIndex();
    int getListBottomEdge() const;
    void layoutHeader();
    void updateContentSize();
    bool isAnyRowBusy() const;
    void openDialog3 (const juce::String& title, const juce::String& text, const juce::String& one,
                      const juce::String& two, void (RoutingLayout::*finished) (int));
    juce::StringArray recallSafeNames (int result) const;
    void sendAndRequest (const oscpkt::Message& message);

    juce::OwnedArray<InstrumentSettings> channelRows, groupRows;
    juce::Component content;
    juce::Viewport viewport;
    juce::TextButton enableMappedButton, pasteButton, copyButton, cloneButton, cloneMetaButton;
    std::array<std::unique_ptr<juce::Label>, numHeaders> headers;
    juce::DrawableButton foldButton { "FoldGroup", juce::DrawableButton::ImageFitted };
    RscUsersChannelSettingsList groupEntries;
    ChannelRowLayout columns;
    int rowHeight = 0, channelIndent = 0, scrollBarThickness = 10, listBottom = 0, lastListedCount = 0;
    std::vector<int> lastSentIndex, lastSentGroup;
    int lastSentMix = -1;
    std::unique_ptr<juce::XmlElement> copiedSettings;
    juce::Component::SafePointer<juce::AlertWindow> openDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingLayout)
};
