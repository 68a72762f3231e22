#pragma once

#include "ControllerWithIndex.h"

// An element of the factory LED test screen: it shows white, red, blue or green at full
// brightness (turning steps through them) and inverts its display at every refresh; the
// test screen marks it done when its encoder is pushed.
class ControllerColourTest : public ControllerWithIndex
{
public:
    using ControllerWithIndex::ControllerWithIndex;

    void updateDisplayText() override;
    void rotate (float& delta) override;

    int getColourNumber() const { return getIndex(); }
    static juce::Colour colourFor (int number);
};
