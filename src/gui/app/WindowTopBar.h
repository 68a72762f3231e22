#pragma once

#include "gui/toolkit/InfoImageButton.h"
#include "gui/toolkit/RscDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OscMsgSenderAdvanced;

// The controls of a window's top bar and bottom row beside the screen buttons: the status
// and mix indicators, the display-mode, snapshot, zoom and cue buttons, the shortcut list,
// message history, the mix-switch bar and the display-mode hint arrow. The window
// configures them (images, flags, help texts), lays them out and decides what is shown.
struct WindowTopBar
{
    explicit WindowTopBar (OscMsgSenderAdvanced* connection);

    // Every control, for visibility passes and layout.
    juce::Array<juce::Component*> getControls();
    juce::Array<juce::Button*> getProcessingButtons();
    juce::Array<juce::Button*> getSnapshotControls();

    // Indicator entries: 0 network, 1 clock, 2 external control; 0 solo, 1 mute.
    RscDrawableButton statusButton { "StatusButton", juce::DrawableButton::ImageFitted };
    RscDrawableButton mixStateButton { "MixStateButton", juce::DrawableButton::ImageFitted };

    InfoImageButton keyboardShortcutButton, confirmationHistoryButton;

    juce::TextButton threeDButton { "3D" }, stereoButton { "stereo" }, monoButton { "mono" }, q7VButton { "q7V" };
    juce::TextButton altButton { "2nd/alt" };

    VornaDrawableButton snapshotNextButton { "SnapshotNext", {}, {} }, snapshotPreviousButton { "SnapshotPrevious", {}, {} },
        snapshotRecallButton { "SnapshotRecall", {}, {} }, snapshotTakeButton { "SnapshotTake", {}, {} };
    RscDrawableButton snapshotNameButton { "SnapshotName", juce::DrawableButton::ImageOnButtonBackground };

    VornaDrawableButton zoomOutButton { "ZoomOut", {}, {} }, zoomInButton { "ZoomIn", {}, {} };
    VornaDrawableButton relativeGroupMixingButton { "RelativeGroupMixing", {}, {} };

    InfoImageButton cueModeButton, tecCueModeButton;

    // The mix buttons live in the viewport's content component.
    juce::Viewport mixSwitchViewport { "MixButtonBar" };
    juce::Component mixSwitchContent;
    juce::OwnedArray<InfoImageButton> mixButtons;

    juce::DrawablePath arrowHint;
};
