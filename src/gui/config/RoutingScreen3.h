#pragma once

#include "RoutingGrid2.h"
#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/RscDrawableButton.h"
#include "gui/toolkit/TextButtonAdjustableFont.h"

// The ROUTING page of a processor from version 4.5.0 on: a title line, a horizontally
// scrolling row of routing matrices (level 0 the unit's interfaces, each further one a
// zoom level opened from a cell of the one before), the clock text and one button per
// clock-capable interface, which selects it as the unit's clock source. It reads the
// unit's status tree and the connection's device configuration, and brackets the routing
// clicks of its cells in a routing batch that closes 2000 ms after the last click.
class RoutingScreen3 : public juce::Component,
                       public OscGUIElement,
                       public juce::Button::Listener,
                       public juce::MultiTimer
{
public:
    explicit RoutingScreen3 (OscMsgSenderAdvanced* sender);
    ~RoutingScreen3() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override {}
    void testModeStep() override {}
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }

    // Timer 1 ends the routing batch once its deadline on the program's clock has passed.
    void timerCallback (int timerId) override;

    // A new matrix at the level (it owns the status tree of the screen); the list owns it.
    RoutingGrid2* addGrid (int level);
    // Puts the matrix at the level, deleting every deeper one and the one it replaces.
    RoutingGrid2* setGrid (RoutingGrid2* grid, int level);
    // Takes the matrix out of the list without deleting it; the caller owns it again.
    void removeGrid (RoutingGrid2* grid);

    // Sends "RouteEnableBatchMode" true and (re)starts the 2000 ms batch timer.
    void beginRoutingBatch();
    bool isRoutingBatchOpen() const { return juce::MultiTimer::isTimerRunning (batchTimer); }

    int getNumGrids() const noexcept { return grids.size(); }
    RoutingGrid2* getGrid (int level) const noexcept { return grids[level]; }
    int getNumClockButtons() const noexcept { return clockButtons.size(); }
    TextButtonAdjustableFont* getClockButton (int index) const noexcept { return clockButtons[index]; }
    juce::Button& getWizardButton() noexcept { return wizardButton; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    const juce::String& getClockText() const noexcept { return clockText; }
    juce::String getTitleText() const;

    // The process-wide time (ms since 1970) of the user's last clock-source choice.
    static juce::int64 getLastClockSelectionTime() noexcept { return OscGUIElement::getLastClockSelectionTime(); }

    static constexpr int batchTimer = 1;
    static constexpr int batchMs = 2000;

protected:
    // Sending to the unit is possible: a connection with a target address, port below 12000.
    bool canSendToUnit() const;

    // Sends the clock command; sets the refresh hold and asks for the status when it went.
    void sendClockSourceCommand (const oscpkt::Message& command);

    juce::OwnedArray<TextButtonAdjustableFont> clockButtons;
    VornaDrawableButton wizardButton { "wizardButton", "vorna_wizard_svg", {} };

private:
    void updateClockButton (int index, const juce::XmlElement& entry);
    void layoutGrids();
    void clockButtonClicked (juce::Button& button);
    bool isWizardShown() const;

    juce::OwnedArray<RoutingGrid2> grids;
    juce::Viewport viewport;
    juce::Component content;
    int routingChecksum = 0;
    int routerHash = 0;
    int totalInputs = 0;
    juce::String clockMaster;
    juce::String clockText;
    juce::uint32 batchDeadline = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingScreen3)
};
