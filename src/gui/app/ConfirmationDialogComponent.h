#pragma once

#include "gui/toolkit/OscGUIElement.h"
#include "messaging/RscCriticalSection.h"

#include <functional>

// The overlay of a window that shows its short messages (confirmations, information,
// warnings, errors) for a time by level, with a history of the last 1,001 messages.
// Messages may be added from any thread; showing them happens on the message thread.
class ConfirmationDialogComponent : public juce::Label,
                                    public juce::Button::Listener,
                                    public OscGUIElement
{
public:
    struct ConfirmationItem
    {
        ConfirmationItem() = default;
        ConfirmationItem (int itemLevel, const juce::String& itemText, juce::int64 created)
            : level (itemLevel), text (itemText), createdMs (created) {}

        int level = 1;           // 0 silent, 1 information, 2 warning, 3 error
        juce::String text;       // without its level tag
        juce::int64 createdMs = 0;
    };

    static constexpr int maxStoredItems = 1001;

    explicit ConfirmationDialogComponent (OscMsgSenderAdvanced* connection = nullptr);
    ~ConfirmationDialogComponent() override;

    // The overlay as a window builds it: named "ConfirmationDialog", hidden, its history
    // beginning with the silent item "APP start.".
    static std::unique_ptr<ConfirmationDialogComponent> createForWindow (OscMsgSenderAdvanced* connection);

    // Seconds an item of the level shows: 0, 5, 15, 30; 1 for other levels.
    static int getDisplaySeconds (int level) noexcept;

    // The item's line: its local time (hours not padded, minutes and seconds two digits),
    // " : ", the text, and "<ERROR>" or "<WARN>" by level.
    static juce::String makeLineText (const ConfirmationItem& item);

    // An item made now by this overlay's clock.
    ConfirmationItem makeItem (int level, const juce::String& text) const;

    // Stores a message; it replaces a still pending one of the same kind that begins alike
    // (10 characters, 20 for texts beginning "<"). Any thread.
    void addItem (const ConfirmationItem& item);

    // The window's confirmation until the window does it: logs the text, takes the level
    // from its tags ("<INFO>"; "<WARN>" or "CRITICAL"; " ERROR " or "<ERROR>", bracket tags
    // removed), else from the flags, and adds the item.
    void showConfirmation (const juce::String& text, bool isError, bool isWarning);

    // Index of the first stored item still to be shown, or -1.
    int getFirstPendingIndex();

    // The next refresh looks at the stored items again for what is still to be shown.
    void recheckPending();

    // Rebuilds the shown text (message thread): the pending items, or all with showAll.
    void refresh (bool showAll);

    // Places the overlay in its window: the screen area in history mode, a strip along the
    // bottom for information, a centred box of half the window for errors and warnings.
    void layoutInWindow (juce::Rectangle<int> windowBounds, juce::Rectangle<int> screenArea, bool historyShown);

    // The close button's action: hides the overlay; what was pending is not shown again.
    void close();

    bool consumeCloseRequest() noexcept;

    virtual void setShowingError (bool shouldShow) { showingError = shouldShow; }
    virtual void setShowingWarning (bool shouldShow) { showingWarning = shouldShow; }
    virtual bool isShowingError() const { return showingError; }
    virtual bool isShowingWarning() const { return showingWarning; }

    void resized() override;
    void buttonClicked (juce::Button*) override;

    // The window's refresh shows the pending items (refresh); no test steps of its own.
    void updateFromState (bool) override {}
    void testModeStep() override {}

    int getNumItems() const;
    ConfirmationItem getItem (int index) const;
    const juce::StringArray& getShownLines() const noexcept { return shownLines; }
    juce::String getShownText() const { return textView.getText(); }
    juce::DrawableButton& getCloseButton() noexcept { return closeButton; }

    // The clock of new items, milliseconds since 1970 (the system clock by default).
    void setClock (std::function<juce::int64()> newClock) { clock = std::move (newClock); }
    juce::int64 now() const { return clock(); }

    static constexpr const char* componentName = "ConfirmationDialog";
    static constexpr const char* startText = "APP start.";

private:
    // 1 information (or none), 2 warning, 3 error: items of one kind replace each other.
    static int getKind (int level) noexcept { return level == 2 || level == 3 ? level : 1; }

    juce::DrawableButton closeButton { "close", juce::DrawableButton::ImageOnButtonBackground };
    juce::TextEditor textView;

    RscCriticalSection itemsLock;
    juce::Array<ConfirmationItem> items;
    juce::StringArray shownLines;
    bool nothingPending = true;
    bool closeRequested = false;
    bool showingError = false, showingWarning = false;
    // Items before this index were closed while pending and do not show again.
    int closedBefore = 0;

    std::function<juce::int64()> clock { [] { return juce::Time::currentTimeMillis(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfirmationDialogComponent)
};
