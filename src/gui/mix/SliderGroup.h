#pragma once

#include "gui/toolkit/ChannelSlider.h"
#include "gui/toolkit/OscGUIElement.h"

#include <optional>

// The FADERS screen's fader bank: one ChannelSlider per entry of the mix's channel list, side
// by side in a horizontally scrolling viewport, a configurable number per page ("SlidersPerPage"),
// optionally only the channels of one group. The bank compares on every refresh and rebuilds
// only when the list, the listed set or the layout no longer match, never while a fader is
// touched. A drag across a slider that is not being touched scrolls the bank.
class SliderGroup : public juce::Component,
                    public juce::Label::Listener,
                    public OscGUIElement,
                    public juce::ScrollBar::Listener,
                    public juce::Button::Listener
{
public:
    SliderGroup (RscUser* user, OscMsgSenderAdvanced* sender);
    ~SliderGroup() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    void scrollBarMoved (juce::ScrollBar*, double) override;
    void labelTextChanged (juce::Label*) override {}
    void buttonClicked (juce::Button*) override {}
    void handleButtonClick (juce::Button*) override {}

    void updateFromState (bool force) override;
    void testModeStep() override;

    // Page size by delta, clamped to 8..128 and stored; a short list counts its slots.
    void changeSlidersPerPage (int delta);

    // Shows the channels of a group alone (or all again) and scrolls to the group's first.
    void scrollToGroup (int group, bool filterToGroup);

    // Scrolls to the slider at a list position, 1 up to the last; anything else is ignored.
    void scrollToSlider (int index);

    void rebuildSliders();

    int getSlotCount() const noexcept { return slotCount; }
    int getSlidersPerPage() const noexcept { return slidersPerPage; }
    int getSliderWidth() const noexcept { return sliderWidth; }
    int getListedCount() const noexcept { return listedCount; }
    int getGroupFilter() const noexcept { return groupFilter; }
    int getNumSliders() const noexcept { return sliders.size(); }
    ChannelSlider* getSlider (int index) const noexcept { return sliders[index]; }
    juce::Viewport& getViewport() noexcept { return *viewport; }
    juce::Component& getContent() noexcept { return *content; }
    int getNumRebuilds() const noexcept { return rebuilds; }
    int getNumRefreshes() const noexcept { return refreshes; }

    // The page size before the first main component is complete is 10, afterwards 12; the
    // main component raises this at the end of its construction.
    static void setMainComponentBuilt (bool built) noexcept;
    static int getDefaultSlidersPerPage() noexcept;

    static constexpr const char* slidersPerPageKey = "SlidersPerPage";
    static constexpr const char* sliderId = "ChannelSlider";
    static constexpr int minSlidersPerPage = 8, maxSlidersPerPage = 128;

private:
    int getUserMode() const;
    int readSlidersPerPage() const;
    int getScrollBarThickness() const;
    bool isAnySliderTouched() const;
    // Whether the bank no longer matches the list; nothing when the list stayed busy.
    std::optional<bool> needsRebuild() const;
    void deleteSliders();

    int slotCount = 0;
    int slidersPerPage = 0;
    juce::OwnedArray<ChannelSlider> sliders;
    std::unique_ptr<juce::Viewport> viewport;
    juce::Component* content = nullptr; // owned by the viewport
    int sliderWidth = 5;
    int listedCount = 0;
    int lastDragOffset = 0;
    juce::Rectangle<int> refreshedViewArea;
    int groupFilter = -1;
    int rebuilds = 0, refreshes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderGroup)
};
