#pragma once

#include "ControllerDisplayWithRGBLED.h"
#include "VornaController.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The on-screen simulator of the personal-mixer control surface, owned by the window while
// open: the whole front-panel logic runs in it (it is the controller), and it shows the eight
// displays over their LED colours and the eight button LEDs. The panel picture and its
// buttons come with the simulator's own screen.
class controllerGUI : public juce::Component,
                      public juce::Button::Listener,
                      public VornaController
{
public:
    controllerGUI (RscUser* user, OscMsgSenderAdvanced* sender) : VornaController (user, nullptr, sender)
    {
        setComponentID ("controllerGUI");
        setOpaque (true);
        checksums.insertMultiple (0, -1, numSlots);
    }

    ~controllerGUI() override { juce::MultiTimer::stopTimer (timerId); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);

        // Eight displays in a row, each over its LED colour, the button LEDs beneath.
        const auto area = getLocalBounds().reduced (8).toFloat();
        const float cell = area.getWidth() / (float) numSlots;
        const float displayHeight = juce::jmin (cell * 2.0f / 3.0f, area.getHeight() * 0.6f);

        withSlots ([&] (Slots& slots)
        {
            for (int i = 0; i < slots.size(); ++i)
            {
                auto* e = slots[i];
                const juce::Rectangle<float> r (area.getX() + cell * (float) i + 2.0f, area.getY(), cell - 4.0f, displayHeight);
                g.setColour (e->getColour());
                g.fillRect (r);
                g.drawImage (e->getDisplayImage(), r, juce::RectanglePlacement::stretchToFit);
            }
        });

        const float ledSize = juce::jmin (cell * 0.3f, area.getHeight() * 0.2f);
        for (int i = 0; i < numButtonLeds; ++i)
        {
            const float level = getButtonLed (i).getBrightness();
            g.setColour (juce::Colours::red.withMultipliedBrightness (juce::jlimit (0.15f, 1.0f, level)));
            g.fillEllipse (area.getX() + cell * (float) i + (cell - ledSize) / 2.0f, area.getY() + displayHeight + ledSize,
                           ledSize, ledSize);
        }
    }

    void resized() override {}
    void testModeStep() override {}
    void buttonClicked (juce::Button*) override {}

    /** The controller's refresh, then a repaint when a display changed. */
    void updateFromState (bool force) override
    {
        ++refreshes;
        VornaController::updateFromState (force);

        bool changed = false;
        withSlots ([&] (Slots& slots)
        {
            for (int i = 0; i < juce::jmin (slots.size(), checksums.size()); ++i)
            {
                const int sum = slots[i]->getDisplayChecksum();
                changed = changed || sum != checksums[i];
                checksums.set (i, sum);
            }
        });

        if (changed)
            repaint();
    }

    VornaController& getController() noexcept { return *this; }
    int getNumRefreshes() const noexcept { return refreshes; }

private:
    int refreshes = 0;
    juce::Array<int> checksums;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (controllerGUI)
};
