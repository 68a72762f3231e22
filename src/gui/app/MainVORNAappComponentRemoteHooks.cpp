// What the incoming control asks of the window's screens and operations, wired to their
// owners. Tests replace single hooks to watch them.

#include "MainVORNAappComponent.h"

#include "BuiltInUnitTests.h"
#include "WindowTopBar.h"
#include "gui/config/RoutingLayout.h"
#include "gui/config/UserMenu.h"
#include "gui/mix/StageLayout.h"
#include "gui/presets/PresetScreen.h"
#include "gui/toolkit/InfoImageButton.h"
#include "panel/controllerGUI.h"

// Builds the table of callables by capturing `this` and looking up the owner inside each call
// instead of storing a pointer to it. A hook can therefore be made before its screen exists and
// still works after that screen is replaced. Where the owner is null the hook does nothing or
// returns a neutral value, such as 0 buttons or false. Since the lambdas hold a bare `this`, they
// must not be called after the component is gone.
IncomingControlHooks MainVORNAappComponent::makeScreenHooks()
{
    IncomingControlHooks hooks;

    // The top bar's mix and snapshot buttons; a click is asynchronous, as a user's is.
    auto mixButton = [this] (int index) -> juce::Button*
    {
        return topBar != nullptr ? topBar->mixButtons[index] : nullptr;
    };

    hooks.numMixButtons = [this] { return topBar != nullptr ? topBar->mixButtons.size() : 0; };
    // Captures the lookup lambda by value, because the local one ends with this method while the
    // hook lives on.
    hooks.isMixButtonOn = [mixButton] (int index)
    {
        // A missing button reads the same as one that is switched off.
        auto* b = mixButton (index);
        return b != nullptr && b->getToggleState();
    };
    hooks.clickMixButton = [mixButton] (int index)
    {
        // Because the click is only posted, isMixButtonOn called straight afterwards can still
        // report the old state.
        if (auto* b = mixButton (index))
            b->triggerClick();
    };
    hooks.mixButtonProperty = [mixButton] (int index, const juce::String& name)
    {
        auto* b = mixButton (index);
        // An empty var comes back both for a missing button and for a property that was never set,
        // so the caller cannot tell the two apart.
        return b != nullptr ? b->getProperties()[juce::Identifier (name)] : juce::var();
    };
    hooks.clickSnapshotButton = [this] (const juce::String& which)
    {
        if (topBar == nullptr)
            return;

        auto& bar = *topBar;
        // The match is exact and case-sensitive: "next" picks snapshotNextButton, while "Next"
        // falls through to nullptr and is ignored.
        juce::Button* button = which == "reload" ? &bar.snapshotRecallButton
                             : which == "next" ? &bar.snapshotNextButton
                             : which == "previous" ? &bar.snapshotPreviousButton
                             : which == "take" ? &bar.snapshotTakeButton : nullptr;
        if (button != nullptr)
            button->triggerClick();
    };

    // The preset page of the CONFIG screen.
    auto presetPage = [this] { return userMenu != nullptr ? userMenu->getPresetPage() : nullptr; };
    hooks.recallSnapshot = [presetPage] (int index)
    {
        if (auto* page = presetPage())
        {
            // Both calls get the same index and the same page pointer, with the button click
            // handled before the recall.
            page->clickSnapshotButton (index);
            page->recallSnapshot (index);
        }
    };
    hooks.loadPreset = [presetPage] (const juce::String& name)
    {
        if (auto* page = presetPage())
            page->loadPreset (name, {}, true);
    };
    hooks.savePersonalPreset = [presetPage] (const juce::String& name)
    {
        if (auto* page = presetPage())
            page->savePersonalPreset (name, false);
    };
    hooks.deletePreset = [presetPage] (const juce::String& name)
    {
        if (auto* page = presetPage())
            page->deletePreset (name);
    };
    hooks.showConfigPage = [this] (int page)
    {
        if (userMenu != nullptr)
            userMenu->showPage (page);
    };
    hooks.rebuildExtCtrlPage = [this]
    {
        if (userMenu != nullptr)
            userMenu->buildExtCtrlPage();
    };

    // The stage, the channel list page.
    hooks.setStageViewMode = [this] (int mode)
    {
        if (auto* stage = getStageLayout())
            stage->setViewMode (mode);
    };
    // The channel's icon becomes the stage's selected one (its height and orbit show in the
    // preview); a channel without an icon clears the selection.
    hooks.updateHeightOrbitPreview = [this] (int channel)
    {
        if (auto* stage = getStageLayout())
        {
            if (auto* icon = stage->findInstrument (channel))
                icon->selectOnStage();
            else
                stage->setSelectedInstrument (nullptr);
        }
    };
    hooks.closeChannelEditors = [this]
    {
        if (auto* page = channelListPage.getComponent())
            page->toggleChannelEditor (0, false, false);
    };
    hooks.rippleMappedOn = [this]
    {
        if (auto* page = channelListPage.getComponent())
            page->rippleMappedOn();
    };

    // The window's own operations.
    hooks.startMonitorLink = [this] { startMonitorLink(); };
    hooks.setCustomReceivePort = [this] (int port) { setCustomReceivePort (port); };
    hooks.scheduleDelayedInit = [this] (int ms, int kind) { scheduleDelayedInit (ms, kind); };
    hooks.scheduleDelayedRemoteEnable = [this] (int ms) { scheduleDelayedRemoteEnable (ms); };
    hooks.showAutoMappingAvailableDialog = [this] { showAutoMappingAvailableDialog(); };
    hooks.runUnitTests = [] { return runUnitTestsWithJUnitReport (true); };

    // The front-panel simulator queues the keys under its controller's own lock.
    hooks.addSimulatorMessage = [this] (const oscpkt::Message& message)
    {
        // The lock is held from the lookup through addMessage, so code that takes simulatorLock to
        // replace or close the simulator cannot do so in between. False tells the caller that no
        // simulator was there to take the message.
        const juce::ScopedLock sl (simulatorLock);
        auto* open = simulator.get();
        if (open == nullptr)
            return false;

        open->addMessage (message);
        return true;
    };
    hooks.simulatorScreen = [this]
    {
        const juce::ScopedLock sl (simulatorLock);
        auto* open = simulator.get();
        // -1 stands for no open simulator.
        return open != nullptr ? open->getCurrentScreen() : -1;
    };
    hooks.restoreLastActiveMixBank = [this]
    {
        // Goes through the message thread instead of taking simulatorLock here; the callback
        // receives a reference, so it needs no null check of its own.
        withSimulatorOnMessageThread ([] (controllerGUI& open) { open.restoreLastActiveMixBank(); });
    };
    hooks.simulatorTestMode = [this] (bool on)
    {
        // `on` is captured by value so the callback stays valid even if it runs after this hook
        // has returned.
        withSimulatorOnMessageThread ([on] (controllerGUI& open) { open.setTestMode (on); });
    };

    return hooks;
}
