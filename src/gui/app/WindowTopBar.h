#pragma once

#include "gui/toolkit/InfoImageButton.h"
#include "gui/toolkit/RscDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The controls of a window's top bar beside the screen buttons: the status and mix
// indicators, the processing, snapshot, zoom and cue buttons, the mix-button bar and the
// demo arrow. The window creates them, lays them out and decides what is shown.
struct WindowTopBar
{
    WindowTopBar();

    // Every control, for visibility passes and layout.
    juce::Array<juce::Component*> getControls();
    juce::Array<juce::Button*> getProcessingButtons();
    juce::Array<juce::Button*> getSnapshotControls();

    // Indicator entries: 0 network, 1 clock, 2 external control; 0 solo, 1 mute.
    RscDrawableButton statusButton { "StatusButton", juce::DrawableButton::ImageFitted };
    RscDrawableButton mixStateButton { "MixStateButton", juce::DrawableButton::ImageFitted };

    juce::TextButton keyboardShortcutButton { "keyboardShortcutButton" };
    juce::TextButton confirmationHistoryButton { "confirmationHistoryButton" };

    juce::TextButton button3D { "3D" }, buttonStereo { "stereo" }, buttonMono { "mono" }, buttonQ7V { "q7V" };
    juce::TextButton secondFunctionButton { "2nd/alt" };

    juce::TextButton snapshotNext { "SnapshotNext" }, snapshotPrevious { "SnapshotPrevious" },
        snapshotRecall { "SnapshotRecall" }, snapshotTake { "SnapshotTake" }, snapshotName { "SnapshotName" };

    juce::TextButton zoomOut { "ZoomOut" }, zoomIn { "ZoomIn" };
    juce::TextButton relativeGroupMixing { "RelativeGroupMixing" };

    juce::TextButton cueModeButton { "CueModeButton" }, tecCueModeButton { "TecCueModeButton" };

    // The mix buttons live in the viewport's content component.
    juce::Viewport mixViewport { "MixButtonBar" };
    juce::Component mixContent;
    juce::OwnedArray<InfoImageButton> mixButtons;

    juce::DrawablePath demoArrow;
};
