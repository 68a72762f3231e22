#pragma once

#include <array>

#include "ChannelRowLayout.h"
#include "FilterGraph.h"
#include "VORNAorbitButton.h"
#include "gui/toolkit/InfoImageButton.h"
#include "gui/toolkit/LevelMeter.h"
#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/RscColourSelector.h"
#include "gui/toolkit/RscDrawableButton.h"
#include "gui/toolkit/TextButtonAdjustableFont.h"

class RscUsersChannelSettingsList;

// The editor of one input channel or one group of a mix, in two forms:
//  - a row of the CHANNELS list: icon, meter, name, ACTIVE, REMOTE, EQ template, EQ
//    button, LINK, INPUT, PROTECTED and the drag handle for a channel; fold button, icon,
//    name, ACTIVE and the group buttons for a group; placed on the list's ChannelRowLayout;
//  - the details view: a second instance for the same channel or group over the whole
//    window with BACK, NEXT, PREV, help and shortcuts, the channel line, SOLO and MUTE, the
//    orbit display, the icon and colour selectors, the group line, QUICK LABEL, SMART LABEL,
//    QUICK ORBIT and, on demand, the EQ curve.
// For a group row the channel entry stands for the group (its InputChannel is the group's
// index). The instrument names, learned names and quick-orbit presets live in
// InstrumentNames.cpp. Message thread only.
class InstrumentSettings : public juce::Component,
                           public OscGUIElement,
                           public juce::ChangeListener,
                           public juce::ComboBox::Listener,
                           public juce::Label::Listener,
                           public juce::Button::Listener,
                           public FilterGraph::Listener,
                           public juce::ChangeBroadcaster,
                           public juce::KeyListener
{
public:
    static constexpr int channelRow = 0, groupRow = 1;
    static constexpr int lastConsoleChannel = 998; // the highest channel number of a linked console

    InstrumentSettings (RscUser* user, RscUsersChannelSettings* channel, OscMsgSenderAdvanced* connection, int rowKind,
                        RscUsersChannelSettingsList* channelList, int width, int height);
    ~InstrumentSettings() override;

    //==============================================================================
    // juce::Component
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void moved() override;
    void handleCommandMessage (int commandId) override;

    // OscGUIElement
    void testModeStep() override;
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void labelTextChanged (juce::Label*) override;
    void editorShown (juce::Label*, juce::TextEditor&) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override;
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }
    void buttonStateChanged (juce::Button*) override {}
    void filterChanged (int filterIndex) override;

    // juce::KeyListener (the shortcuts of the details view); the component's own key
    // callbacks stay as they are.
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    bool keyStateChanged (bool, juce::Component*) override { return false; }

    //==============================================================================
    // The details view: made for this row, shown over the whole window; nothing when the
    // channel or the user no longer exists.
    RscUsersChannelSettings* openDetailsView();
    void closeDetailsView();

    // Makes this instance a details view: the flag, opacity, layout, the editable name,
    // the group buttons and a refresh.
    void initDetailsView();

    void openIconSelector();

    bool isDetailsView() const noexcept { return isDetailsViewFlag; }
    bool isDetailsViewOpen() const noexcept { return detailsView != nullptr && detailsView->getWidth() > 10; }
    bool isGroupRow() const noexcept { return rowKind == groupRow; }
    bool isDragging() const noexcept { return dragging; }
    bool isBusy() const;
    bool isCloseRequested() const noexcept { return closeRequested; }

    void setColumnLayout (ChannelRowLayout* layout) noexcept { columnLayout = layout; }
    ChannelRowLayout* getColumnLayout() const noexcept { return columnLayout; }
    void setListComponent (juce::Component* list) { listComponent = list; }
    juce::Component* getListComponent() const { return listComponent.getComponent(); }
    void setLinkButtonEnabled (bool enabled);

    InstrumentSettings* getDetailsView() const noexcept { return detailsView.get(); }

    //==============================================================================
    // Behaviour (InstrumentSettingsBehaviour.cpp): stores what the editor shows into the
    // mix model and sends the settings of a channel (kind 0) or group (kind 1).
    void sendChannelSettings (RscUsersChannelSettings* channel, RscUsersChannelSettings* partner, int kind);

    // The stereo partner of the bound channel; null when it is not linked or missing.
    RscUsersChannelSettings* getPartner() const;

    // Refresh parts (InstrumentSettingsRefresh.cpp).
    void refreshInputBox();
    void refreshEqTemplateBox();
    void refreshFilterGraph();
    void refreshLabelAndOrbitButtons (bool stereo);

    // Stereo link and mapped-channel visibility (InstrumentSettingsLink.cpp).
    void setStereoLink (int input, bool link);
    void scribbleMappedChannelsOn();

    // The console-mapping menu of the REMOTE column (InstrumentSettingsMapping.cpp).
    juce::String getConsoleChannelText (int consoleChannel);
    void createRemoteMappingBox();
    void refreshRemoteMapping();
    void rippleConsoleMapping (int start, bool includeHidden);
    static const juce::StringArray& getConsoleChannelTexts() noexcept { return consoleChannelTexts; }
    static void forgetConsoleChecksum() noexcept { lastConsoleChecksum = 0; }

    // The remote-list lock is polled at most this long before the work is skipped.
    static constexpr int remoteListLockTimeoutMs = 2000;

    //==============================================================================
    // Instrument names (InstrumentNames.cpp).

    // Rows of five strings: the icon, then its four quick labels.
    static const juce::StringArray& getInstrumentNameTable();
    static void fillInstrumentNameTable();

    // The four quick labels of an icon; the icon name without "inst_" when it has no row.
    static juce::StringArray getQuickLabels (const juce::String& icon);

    // A learned name of an icon (n = 1..4): the setting "Suggestion_" + icon + n, else the
    // icon name without "inst_".
    static juce::String getSmartLabelSuggestion (const juce::String& icon, int n);

    // Learns a name typed for a channel with this icon as the newest suggestion, unless
    // it is one of the icon's quick labels or current suggestions.
    static void learnSmartLabel (const juce::String& icon, const juce::String& name);

    // Preset index of the icon's quick-orbit list into the outputs; gives the list's length.
    static int getQuickOrbitPreset (const juce::String& icon, int index, float& azimuth, float& elevation,
                                    float& width, int& mode, int& type);

    // The upper end of the INPUT choices: 16, raised by every editor to its input.
    static int getHighestInputChannel() noexcept { return highestInputChannel; }

    //==============================================================================
    // The controls, for the list, the screens and tests. They are made in the order of
    // construction and deleted in the destructor's order.
    std::unique_ptr<juce::DrawableButton> iconButton;
    std::unique_ptr<TextButtonAdjustableFont> soloButton, muteButton;
    std::unique_ptr<juce::DrawableButton> activeButton, hideButton, linkButton;
    std::unique_ptr<LevelMeter> levelMeter;
    std::unique_ptr<FilterGraph> filterGraph;
    std::unique_ptr<VornaDrawableButton> addGroupButton, removeGroupButton;
    std::unique_ptr<juce::DrawableButton> foldGroupButton;
    std::unique_ptr<VornaDrawableButton> moveGroupUpButton, moveGroupDownButton;
    std::unique_ptr<juce::ComboBox> inputBox, remoteMappingBox;
    std::unique_ptr<juce::TextButton> remoteButton;
    std::unique_ptr<juce::ComboBox> inputEqBox, inputEqSiblingBox;
    std::unique_ptr<juce::DrawableButton> eqButton;
    std::unique_ptr<VORNAorbitButton> orbitDisplay;
    juce::OwnedArray<juce::Button> groupButtons;
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<RscDrawableButton> closeButton, nextButton, prevButton;
    std::unique_ptr<InfoImageButton> helpButton, keyboardShortcutButton;
    std::unique_ptr<juce::Label> assignGroupLabel, assignColourLabel, quickOrbitLabel, quickLabelLabel, smartLabelLabel;
    juce::OwnedArray<juce::TextButton> quickLabelButtons, smartLabelButtons;
    juce::OwnedArray<VORNAorbitButton> quickOrbitButtons;
    std::unique_ptr<RscColourSelector> colourSelector;
    std::unique_ptr<IconSelector> iconSelector;

    // The details view's title ("Mix:" + mix number + " | " + the user's name).
    juce::String getTitleText() const;

    // The texts the details view draws: column headers, title, "ICON" and "COLOR".
    struct PlacedText
    {
        juce::String text;
        juce::Rectangle<int> area;
        juce::Justification justification;
    };
    std::vector<PlacedText> getDetailsTexts();

    // The EQ template choices: text and item id, in the box's order.
    static const std::vector<std::pair<const char*, int>>& getEqTemplateItems();

    int getHeaderY() const noexcept { return headerY; }
    int getSelectorY() const noexcept { return selectorY; }
    int getDragHandleX() const noexcept { return dragHandleX; }
    float getMeterLevelDb() const noexcept { return meterLevelDb; }

private:
    void createControls();
    void layoutRow();
    void layoutDetailsView();
    void layoutChannelLine (int shift);
    void updateVisibility();
    void showIcon (const juce::String& name);
    juce::Colour getRowColour() const;
    juce::String getKindWord() const;
    bool hasRegisteredConsole();
    bool hasLookAndFeel() const;
    void paintDetailsView (juce::Graphics&, juce::Colour rowColour);
    int getMixNumber() const;
    void step (int direction);
    int findNeighbour (int fromIndex, int direction) const;
    void applyQuickOrbit (const VORNAorbitButton& preset);
    void clickGroupButton (int index);
    void changeGroupCount (int count);
    void moveGroup (int direction);
    void clickActiveButton();
    void applyEqTemplate (int input, int templateId, float root, float intensity);
    void selectInput (int chosen);
    void selectConsoleChannel (int choice);
    bool isRemoteOfThisUnit (const class RscOSCRemoteDevice& remote) const;
    bool isNotLiteTemplate();
    // Whether a guard of the remote list's lock entered; a time-out is logged.
    static bool isRemoteListEntered (const ReadLockTryGuard& guard);
    void refreshMappingWarning();

    ChannelRowLayout* columnLayout = nullptr;
    juce::ComponentDragger dragger;
    std::unique_ptr<juce::Drawable> iconDrawable;
    int halfWidth = 0;
    juce::String shownIcon, shownName;
    int lastDragY = 0;
    int nextTarget = -1, prevTarget = -1;
    float meterLevelDb = -200.0f;
    bool closeRequested = false;
    bool dragging = false;
    bool isDetailsViewFlag = false;
    int lastEqTemplate = 0;
    float lastEqRoot = -10.0f, lastEqIntensity = -20.0f;
    const int numLabelButtons = 4;
    const int rowKind;
    int dragHandleX = 0;
    juce::Component::SafePointer<juce::Component> listComponent;
    int headerY = 0, lineY = 0, buttonRowY = 0, selectorY = 0;
    int scrollDragOffset = 0;
    int detailsUnit = 0;
    RscUsersChannelSettingsList* channelList = nullptr;
    std::unique_ptr<InstrumentSettings> detailsView;
    juce::BigInteger usedInputs;
    struct InputItemsKey
    {
        int highest = -1, own = -1;
        bool linked = false, hasPartner = false;
        int partner = 0;
        bool operator== (const InputItemsKey& o) const noexcept
        {
            return highest == o.highest && own == o.own && linked == o.linked && hasPartner == o.hasPartner
                && partner == o.partner;
        }
    };
    InputItemsKey inputItemsKey;
    int mappingChecksum = 0;
    juce::Point<int> pressPosition;
    bool pressOnHandle = false;

    static int highestInputChannel;
    static juce::StringArray consoleChannelTexts;
    static int lastConsoleChecksum;

    // The REMOTE menu as every row of the console's state shows it, one per head (unmapped;
    // mapped; mapped and shown), made from the console texts on first use and dropped with
    // them: a row copies it instead of adding a thousand items one by one. Shared by the
    // rows alive, freed with the last.
    struct ConsoleMenus
    {
        std::array<std::unique_ptr<juce::PopupMenu>, 3> heads;
    };
    const juce::PopupMenu& getConsoleMenu (const class RscOSCRemoteDevice& remote, bool mapped, bool shown);
    juce::SharedResourcePointer<ConsoleMenus> consoleMenus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentSettings)
};
