#pragma once

#include "TestHelpers.h"

#include <juce_graphics/juce_graphics.h>

// A unit test that compares lists, rectangles, files and flags with readable failures.
struct PresetTest : juce::UnitTest
{
    using juce::UnitTest::UnitTest;

    void expectSame (const juce::StringArray& a, const juce::StringArray& b, const juce::String& what = {})
    {
        expectEquals (a.joinIntoString ("|"), b.joinIntoString ("|"), what);
    }

    void expectSame (juce::Rectangle<int> a, juce::Rectangle<int> b, const juce::String& what = {})
    {
        expectEquals (a.toString(), b.toString(), what);
    }

    void expectSame (const juce::File& a, const juce::File& b, const juce::String& what = {})
    {
        expectEquals (a.getFullPathName(), b.getFullPathName(), what);
    }

    void expectSame (bool a, bool b, const juce::String& what = {})
    {
        expect (a == b, what + (a ? " is true" : " is false"));
    }
};

// The address of a mix's settings as the window sends them to the processor.
const juce::String userXmlAddress ("/VORNAgorvel/user/UserXML");

// Runs the message loop for a while, so that what was posted to it is handled.
inline void pump (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
