#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Whether the component is on screen, as juce::Component::isShowing answers it: visible
// itself and up to its window, and the window not minimised. The framework asks the window
// system for the minimised state on every call (a round trip to the X server, tens of
// microseconds); refreshes that ask once per strip or icon several times a second ask here
// instead, where that state is asked at most once per interval for every caller of a
// window. A window minimised or restored is seen within that interval. Message thread only
// (or a thread holding the message manager's lock), as isShowing.
bool isShowingOnScreen (const juce::Component& component);

// How long one answer of the window system about its window's minimised state is used.
constexpr juce::uint32 minimisedStateIntervalMs = 100;
