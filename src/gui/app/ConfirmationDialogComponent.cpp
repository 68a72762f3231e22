/*
 * Keeps a bounded list of messages, oldest first, and shows the pending ones or the whole history
 * in an overlay. Adding a message draws nothing: refresh later collects the lines, sets text,
 * colour and visibility, and leaves the error and warning flags from which layoutInWindow picks
 * the size. What is pending follows from each message's age and level and from closedBefore, with
 * nothingPending as a shortcut past the search. The list's lock must be re-entrant, because
 * addItem and refresh hold it while calling getFirstPendingIndex.
 */
#include "ConfirmationDialogComponent.h"

#include "gui/status/TaggedReportText.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

namespace
{
    constexpr juce::uint32 itemsTimeoutMs = 2000;
    constexpr int maxItemsBeforeAdding = 1000;
    const juce::Colour neutralBackground (0xff555555);

    void logItemsTimeout()
    {
        // The window's source and line, as its timed locks report them.
        VornaLog::write ("INFO: Timeout: MainVORNAappComponent:205");
    }

    // Null when the component uses another look and feel; the callers then fall back on fixed
    // measures.
    const VORNALookAndFeel* findLookAndFeel (const juce::Component& c)
    {
        return dynamic_cast<const VORNALookAndFeel*> (&c.getLookAndFeel());
    }
}

std::unique_ptr<ConfirmationDialogComponent> ConfirmationDialogComponent::createForWindow (OscMsgSenderAdvanced* connection)
{
    auto overlay = std::make_unique<ConfirmationDialogComponent> (connection);
    overlay->setName (componentName);
    overlay->setVisible (false);
    // Level 0 is displayed for 0 seconds, so the start line counts as expired at once and is seen
    // only in the history.
    overlay->addItem (overlay->makeItem (0, startText));
    return overlay;
}

ConfirmationDialogComponent::ConfirmationDialogComponent (OscMsgSenderAdvanced* connection)
    : OscGUIElement (nullptr, nullptr, connection)
{
    closeButton.setImages (getSvgIcon ("vorna_channelmenu_back01_svg", true));
    closeButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    closeButton.addListener (this);
    addAndMakeVisible (closeButton);

    textView.setMultiLine (true, true);
    textView.setReadOnly (true);
    textView.setCaretVisible (false);
    textView.setEnabled (false);
    textView.setJustification (juce::Justification::centredLeft);
    textView.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    textView.setColour (juce::TextEditor::textColourId, getTextColour());
    addAndMakeVisible (textView);
}

ConfirmationDialogComponent::~ConfirmationDialogComponent()
{
    closeButton.removeListener (this);
}

int ConfirmationDialogComponent::getDisplaySeconds (int level) noexcept
{
    switch (level)
    {
        case 0: return 0;
        case 1: return 5;
        case 2: return 15;
        case 3: return 30;
        default: return 1;
    }
}

// An item of level 2 with the text "Low level", made at 9:05:07, gives "9:05:07 : Low
// level<WARN>". The tag that showConfirmation stripped is put back from the level for the
// formatter.
juce::String ConfirmationDialogComponent::makeLineText (const ConfirmationItem& item)
{
    const juce::Time created (item.createdMs);
    auto line = juce::String (created.getHours()) + ":" + juce::String (created.getMinutes()).paddedLeft ('0', 2) + ":"
              + juce::String (created.getSeconds()).paddedLeft ('0', 2) + " : " + item.text;

    if (item.level == 3)
        line << "<ERROR>";
    else if (item.level == 2)
        line << "<WARN>";

    return line;
}

ConfirmationDialogComponent::ConfirmationItem ConfirmationDialogComponent::makeItem (int level, const juce::String& text) const
{
    return { level, text, clock() };
}

// A new message replaces the first pending one of the same kind with the same beginning, so a
// repeated status takes one line. If the lock is not gained in time, the message is not stored.
void ConfirmationDialogComponent::addItem (const ConfirmationItem& item)
{
    const RscLockTryGuard guard (itemsLock, itemsTimeoutMs);
    if (! guard.isEntered())
    {
        logItemsTimeout();
        return;
    }

    // Checked before adding, so the list holds at most 1001 items. closedBefore is an index and
    // moves down with each item removed at the front.
    while (items.size() > maxItemsBeforeAdding)
    {
        items.remove (0);
        closedBefore = juce::jmax (0, closedBefore - 1);
    }

    const auto first = getFirstPendingIndex();
    // "Preset 12 loaded" and "Preset 12 saved" share their first ten characters and so count as
    // the same message; a text that begins with a tag is compared over twenty.
    const auto prefix = item.text.startsWith ("<") ? item.text.substring (0, 20) : item.text.substring (0, 10);

    if (first >= 0)
    {
        for (int i = first; i < items.size(); ++i)
        {
            const auto& stored = items.getReference (i);
            if (stored.text.startsWith (prefix) && getKind (stored.level) == getKind (item.level))
            {
                // The removed index is never below closedBefore, so that mark needs no change
                // here.
                items.remove (i);
                break;
            }
        }
    }

    items.add (item);
    // Must follow the search above, which may itself have set the flag.
    nothingPending = false;
}

// Marks in the text outrank the two flags: with isError set but only "<INFO>" in the text, the
// level is 1. The bracketed tags are then removed, so that the stored beginning is the message
// itself.
void ConfirmationDialogComponent::showConfirmation (const juce::String& text, bool isError, bool isWarning)
{
    VornaLog::write ("CRITICAL: CONFIRMATION: " + text);

    int level = isError ? 3 : (isWarning ? 2 : 1);
    if (text.contains (" ERROR ") || text.contains ("<ERROR>"))
        level = 3;
    else if (text.contains ("<WARN>") || text.contains ("CRITICAL"))
        level = 2;
    else if (text.contains ("<INFO>"))
        level = 1;

    const auto stripped = text.replace ("<ERROR>", "").replace ("<WARN>", "").replace ("<INFO>", "");
    addItem (makeItem (level, stripped));
}

// Returns the index where the pending items begin, or -1 when the shortcut is set, the list is
// empty or the lock times out. The result may equal the list's size, which makes the callers'
// loops run zero times.
int ConfirmationDialogComponent::getFirstPendingIndex()
{
    const RscLockTryGuard guard (itemsLock, itemsTimeoutMs);
    if (! guard.isEntered())
    {
        logItemsTimeout();
        return -1;
    }

    if (nothingPending)
        return -1;

    if (items.isEmpty())
    {
        nothingPending = true;
        return -1;
    }

    const auto time = clock();
    int first = 0;
    // Searches from the newest back and stops at the first expired item; everything up to it is no
    // longer pending, whatever time an older one had left. An error at 0 s followed by an info at
    // 10 s both end at 15 s.
    for (int i = items.size(); --i >= 0;)
    {
        const auto& item = items.getReference (i);
        if (time >= item.createdMs + (juce::int64) getDisplaySeconds (item.level) * 1000)
        {
            if (i + 1 == items.size())
                nothingPending = true;
            first = i + 1;
            break;
        }
    }

    return juce::jmax (first, juce::jmin (closedBefore, items.size()));
}

// Drops the shortcut so that the next search looks at the times again. Items the user closed stay
// closed, because closedBefore is untouched.
void ConfirmationDialogComponent::recheckPending()
{
    const RscLockTryGuard guard (itemsLock, itemsTimeoutMs);
    if (guard.isEntered())
        nothingPending = false;
    else
        logItemsTimeout();
}

void ConfirmationDialogComponent::refresh (bool showAll)
{
    // Allows calls from a background thread: if that thread is told to stop while waiting, the
    // lock is not gained and nothing changes.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return;

    // Starts from the state on view, so an overlay that has shown an error keeps that colour until
    // it empties.
    bool errorShown = isShowingError(), warningShown = isShowingWarning();
    juce::StringArray collected;

    {
        // Taken after the message lock; code holding the items lock must therefore not wait for
        // the message thread.
        const RscLockTryGuard guard (itemsLock, itemsTimeoutMs);
        if (! guard.isEntered())
        {
            logItemsTimeout();
            return;
        }

        const auto first = showAll ? 0 : getFirstPendingIndex();
        if (first >= 0)
        {
            for (int i = first; i < items.size(); ++i)
            {
                const auto& item = items.getReference (i);
                const auto line = makeLineText (item);

                // An overlay faded to zero alpha counts as hidden; hiding it properly lets the
                // next step restore both visibility and full alpha.
                if (! isVisible() || getAlpha() <= 0.0f)
                {
                    setVisible (false);
                    textView.clear();
                }

                if (line.isNotEmpty() && ! isVisible())
                {
                    setVisible (true);
                    setAlpha (1.0f);
                }

                collected.add (line);
                warningShown = warningShown || item.level == 2;
                errorShown = errorShown || item.level == 3;
            }
        }
    }

    // Unchanged lines are not rewritten, so repeated refreshes do not keep raising the overlay to
    // the front.
    if (collected != shownLines)
    {
        textView.clear();
        shownLines = collected;

        const auto background = errorShown ? getErrorColour() : (warningShown ? getWarningColour() : neutralBackground);
        setColour (juce::Label::backgroundColourId, background);
        textView.setColour (juce::TextEditor::backgroundColourId, background);
        formatTaggedReportText (textView, shownLines, this);
        toFront (false);
    }

    setShowingError (errorShown);
    setShowingWarning (warningShown);

    // An empty view ends the display and clears both flags, so the next message is coloured by its
    // own level.
    if (textView.isEmpty())
    {
        setVisible (false);
        setShowingError (false);
        setShowingWarning (false);
    }
}

// Reads the flags that refresh sets, so it belongs after it. Without the look and feel, a window
// 600 high gets the plain strip at y 590; an error or warning in an 800 by 600 window gets a
// centred 400 by 300 box.
void ConfirmationDialogComponent::layoutInWindow (juce::Rectangle<int> window, juce::Rectangle<int> screen, bool historyShown)
{
    const auto* lf = getParentComponent() != nullptr ? findLookAndFeel (*getParentComponent()) : findLookAndFeel (*this);
    const auto unit = lf != nullptr ? lf->getBaseUnit() : 10;
    const auto space = lf != nullptr ? lf->getSpacing() : 0;

    if (historyShown)
        setBounds (screen.getX(), screen.getY() + space, screen.getWidth(), screen.getHeight() - space);
    else if (! isShowingError() && ! isShowingWarning())
        setBounds (screen.getX(), window.getHeight() - unit - space, screen.getWidth(), unit + 2 * space);
    else
        setBounds (juce::Rectangle<int> (juce::roundToInt (window.getWidth() / 2.0), juce::roundToInt (window.getHeight() / 2.0))
                       .withCentre (window.getCentre()));
}

// Marks the present items as seen by index and does not remove them, so the history keeps them
// while later ones are still shown.
void ConfirmationDialogComponent::close()
{
    {
        const RscLockTryGuard guard (itemsLock, itemsTimeoutMs);
        nothingPending = true;
        if (guard.isEntered())
            closedBefore = items.size();
    }

    setVisible (false);
    closeRequested = true;
}

// Reading clears the request, so one close is reported once.
bool ConfirmationDialogComponent::consumeCloseRequest() noexcept
{
    const auto requested = closeRequested;
    closeRequested = false;
    return requested;
}

void ConfirmationDialogComponent::resized()
{
    const auto* lf = findLookAndFeel (*this);
    const auto unit = lf != nullptr ? lf->getBaseUnit() : 10;
    const auto corner = lf != nullptr ? (int) lf->getCornerRadius() : 0;

    closeButton.setBounds (0, 0, unit, unit);
    // The lower limit of zero keeps the width valid when the overlay is narrower than the button
    // and corner.
    textView.setBounds (closeButton.getRight(), 0, juce::jmax (0, getWidth() - corner - closeButton.getRight()), getHeight());
}

// Escape arrives here as well, being the button's shortcut.
void ConfirmationDialogComponent::buttonClicked (juce::Button*)
{
    noteUserActivity();
    close();
}

// A lock timeout also gives 0, so 0 does not prove that the list is empty.
int ConfirmationDialogComponent::getNumItems() const
{
    const RscLockTryGuard guard (itemsLock, itemsTimeoutMs);
    return guard.isEntered() ? items.size() : 0;
}

// Returns a copy, usable after the lock is released; a timeout gives a default item.
ConfirmationDialogComponent::ConfirmationItem ConfirmationDialogComponent::getItem (int index) const
{
    const RscLockTryGuard guard (itemsLock, itemsTimeoutMs);
    return guard.isEntered() ? items[index] : ConfirmationItem();
}
