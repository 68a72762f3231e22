/*
 * Keeps a horizontally scrolling bank of channel sliders in step with the channel list of one
 * user's mix. updateFromState is the regular entry: it asks needsRebuild whether the sliders still
 * match the list, then either has rebuildSliders make them anew or refreshes the existing ones.
 * resized turns the page size and slot count into one slider width and places the visible sliders
 * side by side in the viewport's content. Dragging, scrollToGroup and scrollToSlider only move the
 * view, and scrollBarMoved refreshes what comes into sight. Building and refreshing run under the
 * message manager lock, and the list is walked only while its channels are held.
 */
#include "SliderGroup.h"

#include "TestModeChoice.h"
#include "gui/toolkit/ColourTheme.h"
#include "messaging/AppSettings.h"
#include "model/FaderLaw.h"
#include "model/RscUser.h"

#include <atomic>
#include <cmath>
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // Picks the fallback page size only: 10 sliders until the flag is set, 12 afterwards. A size
    // saved in the settings takes precedence over both.
    std::atomic<bool> mainComponentBuilt { false };

}

void SliderGroup::setMainComponentBuilt (bool built) noexcept { mainComponentBuilt = built; }
int SliderGroup::getDefaultSlidersPerPage() noexcept { return mainComponentBuilt.load() ? 12 : 10; }

SliderGroup::SliderGroup (RscUser* user, OscMsgSenderAdvanced* s) : OscGUIElement (user, nullptr, s)
{
    setName ("SliderGroup");
    setComponentID ("SliderGroup");

    viewport = std::make_unique<juce::Viewport>();
    addAndMakeVisible (*viewport);
    auto* viewed = new juce::Component();
    viewed->setVisible (true);
    // The viewport owns the viewed component and deletes it; content is just a second pointer to
    // it.
    viewport->setViewedComponent (viewed, true);
    content = viewed;

    viewport->getHorizontalScrollBar().addListener (this);
    viewport->getVerticalScrollBar().addListener (this);
    // Drawn, but moved only by drags over the faders.
    viewport->getHorizontalScrollBar().setEnabled (false);
    // The vertical bar comes first in this call: it stays hidden, while the horizontal one may
    // show.
    viewport->setScrollBarsShown (false, true, true, true);

    // Must follow the creation of the viewport and content, because setSize calls resized, which
    // uses both.
    setSize (100, 400);
    rebuildSliders();
    resized();
    setOpaque (true);
}

SliderGroup::~SliderGroup()
{
    viewport->getHorizontalScrollBar().removeListener (this);
    viewport->getVerticalScrollBar().removeListener (this);
    // The sliders leave content while it still exists. The next call deletes content, so the
    // pointer is cleared straight after it.
    deleteSliders();
    viewport->setViewedComponent (nullptr, true);
    content = nullptr;
    viewport.reset();
}

//==============================================================================
int SliderGroup::getUserMode() const
{
    auto* connection = getSender();
    return connection != nullptr ? connection->getTechnicianMode() : 0;
}

int SliderGroup::readSlidersPerPage() const
{
    return getAppSettings()->getIntValue (slidersPerPageKey, getDefaultSlidersPerPage());
}

int SliderGroup::getScrollBarThickness() const
{
    const int margin = getThemeMargin();
    return margin > 0 ? margin : juce::LookAndFeel::getDefaultLookAndFeel().getDefaultScrollbarWidth();
}

bool SliderGroup::isAnySliderTouched() const
{
    for (auto* s : sliders)
        if (s->isBeingTouched())
            return true;

    return false;
}

void SliderGroup::deleteSliders()
{
    for (auto* s : sliders)
        s->removeMouseListener (this);

    // Detaches the sliders without deleting them, so that content holds no pointer to a slider
    // once the array is cleared.
    if (content != nullptr)
        content->removeAllChildren();

    sliders.clear();
}

//==============================================================================
void SliderGroup::rebuildSliders()
{
    // Waits for the message thread, but gives up if the sender is told to stop meanwhile; nothing
    // has been changed by then.
    const juce::MessageManagerLock mml (getSender());
    if (! mml.lockWasGained())
        return;

    // A rebuild would delete the slider under the user's hand. Only the layout is renewed, and a
    // later refresh finds the mismatch again.
    if (isAnySliderTouched())
    {
        resized();
        return;
    }

    ++rebuilds;
    deleteSliders();

    auto* mix = getUser();
    const int mode = getUserMode();

    if (mix == nullptr)
    {
        listedCount = 0;
        slotCount = minSlidersPerPage;
        resized();
        return;
    }

    auto& list = mix->getChannelSettingsList();
    // The channels stay alive while the list's read side is held; a busy list builds nothing
    // now and the next refresh compares again.
    const auto hold = list.holdChannels (1000);
    if (! hold.isEntered())
    {
        // The old sliders are already gone here, so with a list that isn't empty the size check in
        // updateFromState starts another attempt.
        listedCount = 0;
        resized();
        return;
    }

    listedCount = list.countChannelsBelowHide (mode, groupFilter);
    // The lower bound keeps a short list from stretching its few sliders over the whole width, and
    // keeps the divisor in resized from being the zero of an empty list.
    slotCount = juce::jmax (minSlidersPerPage, listedCount);

    int shown = 0;
    for (int i = 0; i < list.size(); ++i)
    {
        auto* channel = list.getChannel (i);
        if (channel == nullptr)
            continue;

        // Added first, so that its layout finds the window's look-and-feel.
        auto* slider = sliders.add (new ChannelSlider (mix, channel, getSender()));
        // Hidden channels get a slider too, so that slider i stands for list entry i when
        // needsRebuild compares them.
        content->addChildComponent (slider);
        // A provisional place, using the width of the last layout; the resized call at the end
        // sets the final one for visible sliders.
        slider->setBounds (shown * sliderWidth, 0, sliderWidth, content->getHeight());

        // A gain without a finite fader position is not put on the slider. The value is set
        // without notification, so listeners don't take it for a user's move.
        if (const auto position = gainToFaderPosition (channel->getChannelGain()); std::isfinite (position))
            slider->getSlider().setValueIfNotDragging (channel->getChannelGain(), juce::dontSendNotification);

        slider->updateFromState (true);
        slider->setVisible (list.isChannelListed (i, mode, groupFilter) && channel->getChannelName().isNotEmpty());
        // Listens to nested children as well, since a drag usually starts on a part of the slider.
        // mouseDrag finds the slider again by the component ID set below.
        slider->addMouseListener (this, true);
        slider->setComponentID (sliderId);

        if (channel->isListedFor (mode, groupFilter))
            ++shown;
    }

    listedCount = shown;
    resized();
}

//==============================================================================
void SliderGroup::resized()
{
    const int thickness = getScrollBarThickness();
    // The sliders move: the next scroll step refreshes every one it finds in view.
    refreshedViewArea = {};

    // Zero means that the page size has not been read yet, so the first layout fetches it from the
    // settings.
    if (slidersPerPage == 0)
    {
        slidersPerPage = readSlidersPerPage();
        // Only a page size below 1 is replaced; the range is kept by the page-size command.
        if (slidersPerPage < 1)
            slidersPerPage = 1;
    }

    if (slotCount < 1)
        return;

    // Whole pixels only: 1000 wide with 12 per page and 40 slots gives 83 each, which leaves 4
    // pixels over. With fewer slots than the page size, the slots share the width instead.
    sliderWidth = getWidth() / (slidersPerPage < slotCount ? slidersPerPage : slotCount);

    const int margin = getThemeSpacing();
    viewport->setBounds (0, margin, getWidth(), getHeight() - 2 * margin);

    auto* mix = getUser();
    const int shownCount = mix != nullptr ? mix->getChannelSettingsList().countChannelsBelowHide (getUserMode(), groupFilter)
                                          : 0;
    const int contentWidth = shownCount * sliderWidth;

    // Twice: the first pass decides whether the scroll bar takes its share of the height.
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool scrolled = content->getX() < 0 || contentWidth > viewport->getWidth();
        // Placing content at x 0 also returns the view to the left end on every layout.
        content->setBounds (0, 0, contentWidth, viewport->getHeight() - (scrolled ? thickness : 0));
    }

    // Counts visible sliders only, so hidden ones leave no gap.
    int k = 0;
    for (auto* s : sliders)
    {
        if (! s->isVisible())
            continue;

        s->setBounds (k * sliderWidth, s->getY(), sliderWidth, content->getHeight());
        ++k;
    }
}

void SliderGroup::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());
}

void SliderGroup::visibilityChanged()
{
    if (isVisible())
        updateFromState (true);
}

void SliderGroup::parentHierarchyChanged()
{
    if (isShowing())
        enforcePeakGainLimits();
}

void SliderGroup::scrollBarMoved (juce::ScrollBar*, double)
{
    // A slider coming into view answers with a forced refresh of itself; those in view before
    // the step are current already (the refresh timer keeps them so).
    const auto view = viewport->getViewArea();
    for (auto* s : sliders)
    {
        // With sliders 100 wide, a step from view 0-1200 to 100-1300 refreshes just the slider at
        // 1200. One that was partly in view before counts as current.
        const auto bounds = s->getBounds();
        if (s->isVisible() && bounds.intersects (view) && ! bounds.intersects (refreshedViewArea))
            s->visibilityChanged();
    }

    refreshedViewArea = view;
}

//==============================================================================
std::optional<bool> SliderGroup::needsRebuild() const
{
    // Answers yes or no, or nothing when the list stays busy for the whole wait; the caller then
    // leaves the sliders alone until the next refresh. Without a user, any remaining slider is a
    // reason to rebuild.
    auto* mix = getUser();
    if (mix == nullptr)
        return ! sliders.isEmpty();

    auto& list = mix->getChannelSettingsList();
    const auto hold = list.holdChannels (1000);
    if (! hold.isEntered())
        return std::nullopt;

    const int mode = getUserMode();

    // Equal sizes are checked first because the loop below pairs sliders and channels by index.
    if (sliders.size() != list.size() || listedCount != list.countChannelsBelowHide (mode, groupFilter))
        return true;

    for (int i = 0; i < sliders.size(); ++i)
    {
        auto* s = sliders.getUnchecked (i);
        auto* own = s->getChannelSettings();
        auto* listed = list.getChannel (i);

        if (own == nullptr || listed == nullptr || own->getInputChannel() != listed->getInputChannel())
            return true;

        if (s->isVisible() && s->getRight() > content->getWidth())
            return true;

        if (s->isVisible() != own->isListedFor (mode, groupFilter))
            return true;
    }

    return false;
}

void SliderGroup::updateFromState (bool force)
{
    ++refreshes;
    const juce::MessageManagerLock mml (getSender());
    if (! mml.lockWasGained())
        return;

    auto* connection = getSender();
    if (connection != nullptr && connection->isMixChosenByUser())
    {
        // The bank of the mix being left goes; the next refresh after the switch builds it.
        deleteSliders();
        return;
    }

    auto* mix = getUser();
    const int listSize = mix != nullptr ? mix->getChannelSettingsList().size() : 0;

    // A changed list size is handled even while hidden. Other differences wait until the bank is
    // visible, when visibilityChanged forces a refresh.
    if (sliders.size() != listSize)
        rebuildSliders();

    if (! isVisible())
        return;

    const auto rebuild = needsRebuild();
    if (! rebuild.has_value())
        return;

    if (*rebuild)
    {
        rebuildSliders();
        viewport->setScrollBarThickness (getScrollBarThickness());
        viewport->setScrollBarsShown (false, true, true, true);
        // No further update is needed, as rebuildSliders force-refreshes each slider it makes.
        return;
    }

    for (auto* s : sliders)
        s->updateElement (force);
}

void SliderGroup::testModeStep()
{
    if (! isVisible() || sliders.isEmpty())
        return;

    auto* chosen = sliders[chooseTestModeIndex (sliders.size())];
    if (chosen == nullptr)
        return;

    if (auto* button = dynamic_cast<juce::Button*> ((juce::Component*) chosen); button != nullptr && button->isVisible())
        button->triggerClick();

    if (! isGuiTestModeActive())
        chosen->startTestMode (testModeInterval);
}

//==============================================================================
void SliderGroup::mouseDrag (const juce::MouseEvent& e)
{
    auto* source = e.eventComponent;
    if (source == nullptr)
        return;

    ChannelSlider* slider = nullptr;
    if (source->getComponentID() == sliderId)
        slider = dynamic_cast<ChannelSlider*> (source);
    else if (auto* parent = source->getParentComponent(); parent != nullptr && parent->getComponentID() == sliderId)
        slider = dynamic_cast<ChannelSlider*> (parent);

    // While the slider itself is being touched, the drag belongs to it and must not scroll the
    // bank.
    if (slider == nullptr || slider->isBeingTouched())
        return;

    const int dx = juce::roundToInt (e.getDistanceFromDragStartX());
    // The drag distance counts from the mouse-down point, so the part already applied is added
    // back. From view 300, distances of -20 and then -50 give 320 and then 320 - 20 + 50 = 350.
    viewport->setViewPosition (viewport->getViewPositionX() + lastDragOffset - dx, 0);
    lastDragOffset = dx;
}

void SliderGroup::mouseUp (const juce::MouseEvent&)
{
    // Without this, the next drag would begin with a jump by the old distance.
    lastDragOffset = 0;
}

//==============================================================================
void SliderGroup::changeSlidersPerPage (int delta)
{
    const auto mods = juce::ModifierKeys::currentModifiers;
    if (getUserMode() == maintenanceMode && mods.isCtrlDown() && mods.isAltDown())
        return;

    slidersPerPage = readSlidersPerPage();

    int result = slidersPerPage + delta;
    // With fewer slots than the page size, the slots set the width. For 8 slots and a page of 12,
    // a delta of -1 gives 7; 11 would change nothing on screen. Growing has no visible effect
    // here, so the size is kept.
    if (slotCount < slidersPerPage)
        result = delta > 0 ? slidersPerPage : slotCount + delta;

    slidersPerPage = juce::jlimit (minSlidersPerPage, maxSlidersPerPage, result);
    getAppSettings()->setValue (slidersPerPageKey, slidersPerPage);
    getAppSettings()->saveIfNeeded();
    resized();
}

void SliderGroup::scrollToGroup (int group, bool filterToGroup)
{
    auto* mix = getUser();
    const int listSize = mix != nullptr ? mix->getChannelSettingsList().size() : 0;
    const int filter = filterToGroup ? group : -1;

    // The filter must be stored before the refresh, which compares and rebuilds the sliders with
    // it; -1 means no group is singled out.
    if (sliders.size() != listSize || filter != groupFilter)
    {
        groupFilter = filter;
        updateFromState (false);
    }

    int target = 0;
    if (! sliders.isEmpty())
    {
        int searched = 0;
        bool found = false;
        for (; searched < sliders.size() && searched < slotCount; ++searched)
        {
            auto* channel = sliders.getUnchecked (searched)->getChannelSettings();
            if (channel != nullptr && channel->getGroup() == group)
            {
                target = sliders.getUnchecked (searched)->getX();
                found = true;
                break;
            }
        }

        // Without a match the target lies at the end of the slots or at the last slider, and the
        // viewport limits it to the content's extent.
        if (! found)
            target = searched >= slotCount ? slotCount * sliderWidth : sliders.getLast()->getX();
    }

    viewport->setViewPosition (target, 0);
}

void SliderGroup::scrollToSlider (int index)
{
    // The index counts hidden sliders too. Zero or an index past the end leaves the view where it
    // is.
    if (index >= 1 && index < sliders.size())
        viewport->setViewPosition (sliders.getUnchecked (index)->getX(), 0);
}
