#pragma once

#include "ControllerWithIndex.h"

// An element of the LED and colour test screen: the test screen marks it done when its
// encoder is pushed. Its colour cycling comes with the channel elements.
class ControllerColourTest : public ControllerWithIndex
{
public:
    using ControllerWithIndex::ControllerWithIndex;
};
