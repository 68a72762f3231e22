// The configuration screens of the front panel: the menu (20), the expert network settings
// (21), audio (23), the address, mask and gateway editors (27-29) and the network settings (30).
#include "VornaController.h"

#include "ControllerText.h"

void VornaController::buildConfigScreen (VornaController& controller, int screen, Slots& slots)
{
    juce::ignoreUnused (screen);
    for (int k = 1; k <= numSlots; ++k)
        slots.add (new ControllerTextOff (k, controller.getSender(), &controller));
}
