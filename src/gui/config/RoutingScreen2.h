#pragma once

#include "RoutingGrid.h"
#include "RoutingScreen3.h"

// The ROUTING page of the older processors (before version 4.5.0, or of a device type
// without a known generation): the interface grid and the channel grid of the router's
// ports side by side, a fixed row of clock-source buttons named after the unit's clock
// sources, and the clock text, which warns when the unit's power-supply check fails. It
// takes the place of the overview screen's refresh, clicks, layout and painting; the base's
// matrices and clock buttons are never made.
class RoutingScreen2 : public RoutingScreen3
{
public:
    explicit RoutingScreen2 (OscMsgSenderAdvanced* sender);
    ~RoutingScreen2() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    virtual void rebuildAndLayoutClockButtons();
    virtual void rebuildClockButtons();
    virtual void layoutClockButtons();
    virtual void updateClockButtons (bool force);
    virtual void refresh (bool force);
    void timerCallback() override {}
    void testModeStep() override {}
    void updateFromState (bool force) override { refresh (force); }
    void setStatusXml (juce::XmlElement* xml) override;
    void handleButtonClick (juce::Button* button) override;

    RoutingGrid& getInterfaceGrid() noexcept { return interfaceGrid; }
    RoutingGrid& getChannelGrid() noexcept { return channelGrid; }
    juce::String getClockValueText() const { return clockValueText; }

    // The clock line as painted: the clock rate and, when the power-supply check fails,
    // its warning (caller holds the status lock).
    juce::String getClockLine();

    const juce::Colour lockedColour { 0xff72267d };

private:
    RoutingGrid channelGrid;
    RoutingGrid interfaceGrid;
    juce::String clockValueText { "48" }, lastClockValueText;
    juce::XmlElement* statusXml = nullptr;
    int lastDeviceType = 0;
    bool madiEnabled = false;
    float width = 0, height = 0, titleWidth = 0, titleHeight = 0, gridHeight = 0, buttonRowHeight = 0, buttonY = 0,
          margin = 0, channelGridX = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingScreen2)
};
