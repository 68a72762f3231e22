#pragma once

#include "messaging/OscPacket.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// What the window's incoming control asks of screens, dialogs and window operations that
// are built elsewhere: the mix buttons, the preset and snapshot pages, the stage and fader
// views, the configuration menu's EXT CTRL page, the front-panel simulator, the monitor
// link and the deferred console-link steps. Each call does nothing until its owner sets
// it; tests set the ones they watch.
struct IncomingControlHooks
{
    // The top bar's mix buttons (index from 0).
    std::function<int()> numMixButtons;
    std::function<bool (int)> isMixButtonOn;
    std::function<void (int)> clickMixButton;
    std::function<juce::var (int, const juce::String&)> mixButtonProperty;

    std::function<void()> startMonitorLink;
    std::function<void (int kind, int index)> showFadersAt;
    std::function<void (int channel)> scrollFaderBank;
    std::function<void()> closeChannelEditors;
    std::function<void (int mode)> setStageViewMode;
    std::function<void (int channel)> updateHeightOrbitPreview;
    std::function<void()> rippleMappedOn;

    // "reload", "next", "previous", "take"; and the preset page's snapshot button and recall
    // by index from 0.
    std::function<void (const juce::String&)> clickSnapshotButton;
    std::function<void (int)> recallSnapshot;

    std::function<void (const juce::String&)> loadPreset, savePersonalPreset, deletePreset;

    std::function<void (int port)> setCustomReceivePort;
    std::function<void (int ms, int kind)> scheduleDelayedInit;
    std::function<void (int ms)> scheduleDelayedRemoteEnable;

    std::function<void (int page)> showConfigPage;
    std::function<void()> rebuildExtCtrlPage;
    std::function<void()> showAutoMappingAvailableDialog;

    // The front-panel simulator: false when none is open.
    std::function<bool (const oscpkt::Message&)> addSimulatorMessage;
    std::function<int()> simulatorScreen; // -1 without a simulator
    std::function<void()> restoreLastActiveMixBank;
    std::function<void (bool on)> simulatorTestMode;

    // The METER screen's level update (inputs or outputs, count, both blocks).
    std::function<void (bool inputs, int count, const std::vector<float>&, const std::vector<float>&)> meterUpdate;

    // The built-in unit tests with their report; true when none failed.
    std::function<bool()> runUnitTests;
};

template <typename Fn, typename... Args>
auto callHook (const Fn& fn, Args&&... args) -> decltype (fn (std::forward<Args> (args)...))
{
    using Result = decltype (fn (std::forward<Args> (args)...));
    if (fn)
        return fn (std::forward<Args> (args)...);
    if constexpr (! std::is_void_v<Result>)
        return Result {};
}
