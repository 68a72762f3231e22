#pragma once

#include "OscGUIElement.h"

// An element bound only to the window's connection that carries a property set of its own
// (case-sensitive keys), for example "GorvelName", the device an information tile shows.
class OscButton : public OscGUIElement,
                  public juce::PropertySet
{
public:
    explicit OscButton (OscMsgSenderAdvanced* sender) : OscGUIElement (nullptr, nullptr, sender), juce::PropertySet (false) {}

    void updateFromState (bool) override {}
    void testModeStep() override {}
};

// A text button that is such an element; its subclasses draw.
class OscTextButton : public juce::TextButton,
                      public OscButton
{
public:
    OscTextButton (const juce::String& name, OscMsgSenderAdvanced* sender) : juce::TextButton (name), OscButton (sender) {}

    void resized() override {}
};
