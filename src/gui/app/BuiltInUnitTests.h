#pragma once

#include <juce_core/juce_core.h>

// Runs the built-in unit tests with the framework's runner and writes the JUnit-style
// report "TestResults.xml" beside the application settings file; true when none failed.
// Without a list of tests it runs the built-in selection: for now the engine's own self-test.
bool runUnitTestsWithJUnitReport (bool assertOnFailure, juce::Array<juce::UnitTest*> tests = {});
