// The window's keyboard shortcuts, tried in a fixed order (the first match wins), their
// service windows (log, network statistics, devices) and the window's step of the automatic
// interface test.

#include "MainVORNAappComponent.h"

#include "ShortcutKeys.h"
#include "VORNAappWindow.h"
#include "WindowTopBar.h"
#include "platform/ShellOpen.h"
#include "engine/SharedAudioDeviceManager.h"
#include "gui/config/RoutingLayout.h"
#include "gui/config/UserMenu.h"
#include "gui/factory/MainContentComponent.h"
#include "gui/mix/StageLayout.h"
#include "gui/presets/PresetScreen.h"
#include "gui/status/StatusScreen.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"
#include "messaging/DataFolders.h"
#include "messaging/OSCServer.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/VornaTime.h"
#include "panel/controllerGUI.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // Upper end for the debug level: the F6 shortcut raises the level by one and clamps it here,
    // the F5 shortcut lowers it and clamps at 0.
    constexpr int maxDebugLevel = 5;

    bool is (const juce::KeyPress& key, const char* description)
    {
        return ShortcutKeys::matches (key, description);
    }

    // Compares the key code and demands that no modifier is held, so Shift + Escape, for example,
    // does not count as a plain Escape.
    bool isPlain (const juce::KeyPress& key, int keyCode)
    {
        const auto m = key.getModifiers();
        return key.getKeyCode() == keyCode && ! m.isShiftDown() && ! m.isCtrlDown() && ! m.isAltDown()
               && ! m.isCommandDown();
    }

    juce::Rectangle<int> getMainDisplayArea()
    {
        // With no primary display known, the fixed rectangle below stands in, so callers can
        // divide up or inset the result without a check of their own.
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return display->userArea;
        return { 0, 0, 1024, 768 };
    }

    // The place of service windows: the active window's size at the top left of the
    // display's user area inset by 20 pixels.
    juce::Rectangle<int> getServiceWindowBounds()
    {
        auto size = juce::Rectangle<int> (0, 0, 300, 400);
        // Only width and height are taken from the active window. Its local bounds start at 0, 0,
        // so its place on the desktop plays no part.
        if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow())
            size = active->getLocalBounds();

        auto area = getMainDisplayArea();
        // The inset takes 20 pixels off each side, 40 in all, so a side of 40 or less would leave
        // nothing. In that case the window goes to 0, 0. A user area of 1920 x 1040 at 0, 0 puts
        // it at 20, 20. The window's size is not cut to the area.
        area = area.getWidth() < 41 || area.getHeight() < 41 ? juce::Rectangle<int>() : area.reduced (20);
        return { area.getX(), area.getY(), size.getWidth(), size.getHeight() };
    }

    class StatisticsView : public juce::AudioVisualiserComponent
    {
    public:
        StatisticsView() : juce::AudioVisualiserComponent (1)
        {
            setComponentID ("NetworkStatistics");
            // Two samples are folded into one drawn column, so even a slow stream of values moves
            // the picture visibly; the repaint rate below is in frames per second.
            setSamplesPerBlock (2);
            setRepaintRate (10);
        }
    };
}

//==============================================================================
juce::Array<juce::Rectangle<int>> MainVORNAappComponent::arrangeGrid (int numWindows, juce::Rectangle<int> area)
{
    juce::Array<juce::Rectangle<int>> cells;
    // Leaving here for zero or fewer windows also keeps the divisions below from dividing by zero.
    if (numWindows <= 0)
        return cells;

    // The grid is as square as possible, with the rows rounded up. Five windows give ceil (2.24) =
    // 3 columns and (5 + 2) / 3 = 2 rows; on 1920 x 1080 a cell is 640 wide and a row 540 high.
    // The window with k = 4 lands in column 1 of row 1, at 640, 540.
    const int columns = (int) std::ceil (std::sqrt ((double) numWindows));
    const int rows = (numWindows + columns - 1) / columns;
    const int cellWidth = area.getWidth() / columns;
    const int rowHeight = area.getHeight() / rows;

    // Each cell is 40 pixels lower than its row, which leaves a gap below every window; jmax keeps
    // the height from going negative when the rows are very low.
    for (int k = 0; k < numWindows; ++k)
        cells.add ({ area.getX() + (k % columns) * cellWidth, area.getY() + (k / columns) * rowHeight, cellWidth,
                     juce::jmax (0, rowHeight - 40) });
    return cells;
}

void MainVORNAappComponent::arrangeWindows()
{
    // Collects the top-level windows around the main components. A main component that is its own
    // top-level component sits in no window and is left out, so the grid is sized by the windows
    // really found.
    juce::Array<juce::Component*> windows;
    for (int i = 0; i < getNumMainComponents(); ++i)
        if (auto* main = toMainComponent (getMainComponentAt (i)))
            if (auto* top = main->getTopLevelComponent(); top != nullptr && top != main)
                windows.add (top);

    // Cells and windows share one index and one count, so each window has its cell; with no
    // windows both arrays are empty and the loop does nothing.
    const auto cells = arrangeGrid (windows.size(), getMainDisplayArea());
    for (int k = 0; k < windows.size(); ++k)
        windows[k]->setBounds (cells[k]);
}

//==============================================================================
juce::DocumentWindow* MainVORNAappComponent::makeServiceWindow (juce::Component* content)
{
    // The caller gets a bare pointer and has to hand it to placeInServiceSlot, which takes
    // ownership. Zero as the last argument asks for no title bar buttons.
    auto* window = new juce::DocumentWindow ("VORNA:app " + juce::String (getWindowNumber()), juce::Colours::black, 0);
    window->setUsingNativeTitleBar (true);
    window->setResizable (true, false);
    // The content stays owned by the member that holds it (logView, statisticsView or
    // deviceSelector). The window must therefore be deleted before its content, which is the order
    // the toggle methods follow. The false keeps the window from resizing to the content.
    window->setContentNonOwned (content, false);
    return window;
}

void MainVORNAappComponent::placeInServiceSlot (juce::DocumentWindow* window)
{
    // The slot holds one window: putting a new one in deletes the old.
    serviceWindow.reset (window);
}

void MainVORNAappComponent::toggleLogWindow()
{
    // The log window shows the file of the current logger, so with another kind of logger, or
    // none, there is nothing to show and the shortcut has no effect.
    auto* fileLogger = dynamic_cast<TimedFileLogger*> (juce::Logger::getCurrentLogger());
    if (fileLogger == nullptr)
        return;

    // A non-null logView is what marks the log as open. When closing, the window goes before the
    // view it displays.
    if (logView != nullptr)
    {
        closeLogWindow();
        serviceWindow.reset();
        logView.reset();
        return;
    }

    openLogWindow();
    // The document is filled with the whole file before the view is made on it. The view keeps a
    // reference to logDocument, so the document has to outlive it; the nullptr means no syntax
    // colouring.
    logDocument.replaceAllContent (fileLogger->getLogFile().loadFileAsString());
    logView = std::make_unique<juce::CodeEditorComponent> (logDocument, nullptr);
    logView->setComponentID ("LogView");
    toFront (true);

    // Asked before the new window is shown, because showing it can change which window is active;
    // the earlier one is brought forward again below.
    auto* previous = juce::TopLevelWindow::getActiveTopLevelWindow();
    auto* window = makeServiceWindow (logView.get());
    placeInServiceSlot (window);
    // The lower left part of the screen, measured by this component's size: at 1000 x 800 the
    // window gets 0, 640 as its place and 500 x 160 as its size.
    window->setBounds (0, juce::roundToInt (0.8 * getHeight()), juce::roundToInt (0.5 * getWidth()),
                       juce::roundToInt (0.2 * getHeight()));
    window->setAlwaysOnTop (true);
    window->setVisible (true);
    if (previous != nullptr)
        previous->toFront (false);
    // Scrolls to the newest lines at the end of the file; false means that no text gets selected
    // on the way.
    logView->moveCaretToEnd (false);
}

void MainVORNAappComponent::toggleStatisticsWindow()
{
    // One message serves both directions: 0 is added when the view closes, 100 when it opens.
    oscpkt::Message stats ("/Vg/co/oscStats");

    if (statisticsView != nullptr)
    {
        stopTimer (8);
        serviceWindow.reset();
        statisticsView.reset();
        stats.pushInt32 (0);
        sendToUnit (stats);
        return;
    }

    // The log view loses its window when the slot is taken.
    if (logView != nullptr)
    {
        closeLogWindow();
        serviceWindow.reset();
        logView.reset();
    }

    statisticsView = std::make_unique<StatisticsView>();
    auto* window = makeServiceWindow (statisticsView.get());
    placeInServiceSlot (window);
    window->setBounds (0, juce::roundToInt (0.5 * getHeight()), juce::roundToInt (0.5 * getWidth()),
                       juce::roundToInt (0.5 * getHeight()));
    window->setAlwaysOnTop (true);
    window->setVisible (true);
    // Setting the flag for the moment of showing and then dropping it brings the window to the
    // front once, without pinning it above the others as the log window is.
    window->setAlwaysOnTop (false);
    // Timer 8 has no work of its own in timerCallback. Its ticks, every 100 ms, drive the steps
    // shared by the timers, such as fetching the messages queued by the remote devices.
    startTimer (8, 100);
    stats.pushInt32 (100);
    sendToUnit (stats);
}

void MainVORNAappComponent::toggleDeviceSettingsWindow()
{
    // Any window in the slot counts here, not just the device settings: with the log or the
    // statistics open, the first press closes them and a second one opens the settings. The window
    // is deleted before the views it shows.
    if (serviceWindow != nullptr)
    {
        serviceWindow.reset();
        logView.reset();
        statisticsView.reset();
        closeLogWindow();
        stopTimer (8);
        return;
    }

    toFront (true);
    // Assigning may delete an earlier selector. That is possible here because the slot is empty,
    // so no window still shows the old one.
    deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (*getSharedAudioDeviceManager(), 0, 256, 0,
                                                                          256, true, true, true, false);
    auto* window = makeServiceWindow (deviceSelector.get());
    placeInServiceSlot (window);
    window->setBounds (getServiceWindowBounds());
    window->setVisible (true);
}

void MainVORNAappComponent::toggleSimulator()
{
    // Three cases are told apart. A simulator that lives in another parent is brought back into
    // this window, one already here is closed, and with none a new one is opened.
    if (simulator != nullptr && simulator->getParentComponent() != this)
    {
        addAndMakeVisible (*simulator);
        simulator->toFront (false);
        layoutComponents();
        return;
    }

    if (simulator != nullptr)
    {
        // Restores the mode saved when the simulator was opened. Opening and closing have to stay
        // paired, or the window would be left in the simulator's personalMode.
        connection->setTechnicianMode (modeBeforeSimulator);
        setSimulator (nullptr);
        userMenu->refreshConnectDeviceList();
        return;
    }

    if (isConnectedDeviceTypeIn ({ controlSurfaceType, applicationType }))
        connectToConfiguredUnit();

    // The mode has to be read before it is overwritten on the next line, since closing the
    // simulator puts this value back.
    modeBeforeSimulator = connection->getTechnicianMode();
    connection->setTechnicianMode (personalMode);
    setSimulator (std::make_unique<controllerGUI> (getUser(), connection.get()));
    addAndMakeVisible (*simulator);
    simulator->toFront (false);
    simulator->setStatusXml (ownedStatusXml.get());
    simulator->setUser (getUser());
    layoutComponents();
}

void MainVORNAappComponent::setSimulator (std::unique_ptr<controllerGUI> newSimulator)
{
    {
        // The lock covers just the exchange of pointers, so code that takes the same lock sees
        // either the old simulator or the new one. After the swap the parameter holds the old one,
        // and its destructor can run without making others wait.
        const juce::ScopedLock sl (simulatorLock);
        std::swap (simulator, newSimulator);
    }

    // The one replaced goes outside the lock: nothing can reach it any more.
    newSimulator.reset();
}

void MainVORNAappComponent::withSimulatorOnMessageThread (std::function<void (controllerGUI&)> fn)
{
    // The simulator is looked up when the function runs, not when it is requested, because it may
    // have been closed in between; then fn is not called at all.
    auto run = [fn] (MainVORNAappComponent& main)
    {
        if (auto* open = main.simulator.get())
            fn (*open);
    };

    // On the message thread the call is immediate and its effects are there on return. From
    // another thread it is merely queued, so the caller must not count on a result yet, and
    // whatever fn captures must still be valid later.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        run (*this);
        return;
    }

    // The window may be deleted before the queued call is reached. The safe pointer then yields
    // null and the call does nothing.
    juce::Component::SafePointer<MainVORNAappComponent> safe (this);
    juce::MessageManager::callAsync ([safe, run]
    {
        if (auto* main = safe.getComponent())
            run (*main);
    });
}

void MainVORNAappComponent::toggleAudioTest()
{
    // Despite the name this does not close an open audio test: a second press brings it to the
    // front.
    if (audioTest != nullptr)
    {
        audioTest->toFront (true);
        return;
    }

    audioTest = std::make_unique<MainContentComponent> (connection.get(), receiveServer.get());
    addAndMakeVisible (*audioTest);
    audioTest->setBounds (getBounds());
    audioTest->toFront (true);
    layoutComponents();
}

void MainVORNAappComponent::clickNeighbourMix (int direction)
{
    // Touching the buttons needs the message thread or its lock. On the message thread the lock is
    // gained at once; on another thread the wait ends without it if that thread is told to stop,
    // and then nothing is clicked.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return;

    auto& buttons = topBar->mixButtons;
    for (int i = 0; i < buttons.size(); ++i)
    {
        // There is no wrap-around: with four buttons and the last one on, direction 1 gives next =
        // 4, which is out of range, so nothing is clicked. triggerClick is delivered later as a
        // message, so the toggle states do not change within the loop.
        const int next = i + direction;
        if (buttons[i]->getToggleState() && next >= 0 && next < buttons.size())
        {
            buttons[next]->triggerClick();
            break;
        }
    }

    updateScreenButtons();
}

void MainVORNAappComponent::pressUntilFurtherWindows (int count)
{
    // The count leaves out the first window: the shortcut with 4 asks for 3 further ones. Stopping
    // when no window could be opened keeps this from looping for ever.
    while (getNumFurtherWindows() < count)
        if (openFurtherWindow() == nullptr)
            break;

    // Sent as a key press, so arranging the windows passes the same overlay and mode checks as
    // when the user types the shortcut.
    keyPressed (ShortcutKeys::forDescription ("CMD + CTL + ALT + A"), this);
}

//==============================================================================
bool MainVORNAappComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // A component over the whole window takes every key.
    if (auto* overlay = overlayComponent.getComponent())
        return overlay->keyPressed (key);

    return handleShortcut (key);
}

bool MainVORNAappComponent::handleShortcut (const juce::KeyPress& key)
{
    // One row: when it matches, its action runs and gives the result.
    struct Row
    {
        std::function<bool()> matches;
        // The result tells whether the key was used up. A row can match and still return false:
        // the search ends there, but the key counts as not handled.
        std::function<bool()> act;
    };

    const auto keys = [&key] (std::initializer_list<const char*> descriptions)
    {
        // The descriptions are copied into a vector because the array behind an initializer list
        // does not outlive the call; the string literals themselves do. The key is held by
        // reference, which is enough as the rows live no longer than handleShortcut.
        return [&key, d = std::vector<const char*> (descriptions)]
        {
            for (auto* description : d)
                if (is (key, description))
                    return true;
            return false;
        };
    };

    const auto done = [] (std::function<void()> f)
    {
        // Turns an action without a result into one that reports the key as handled, even when the
        // action found nothing to do.
        return [f] { f(); return true; };
    };

    const int mode = connection->getTechnicianMode();
    auto* presets = userMenu->getPresetPage();
    const bool escape = isPlain (key, juce::KeyPress::escapeKey);

    const auto showScreen = [this] (int screen)
    {
        // The new screen is set first, so that the forced update and the buttons after it work
        // from the new value.
        setCurrentScreen (screen);
        updateFromState (true);
        updateScreenButtons();
    };

    const auto showPage = [this, showScreen] (int page)
    {
        return [this, showScreen, page]
        {
            userMenu->showPage (page);
            showScreen (configScreen);
            return true;
        };
    };

    const auto showStage = [this, showScreen] (int viewMode)
    {
        return [this, showScreen, viewMode]
        {
            // Without a stage layout the view mode is skipped, but the screen still changes.
            if (auto* stage = getStageLayout())
                stage->setViewMode (viewMode);
            showScreen (stageScreen);
            return true;
        };
    };

    const auto untilFurther = [this] (int count, bool firstMix)
    {
        return [this, count, firstMix]
        {
            // The switch to user 1 comes before any window is opened; of the shortcuts below, just
            // the one for 15 further windows asks for it.
            if (firstMix)
                connection->switchUser (1, false);
            pressUntilFurtherWindows (count);
            return true;
        };
    };

    // The order of the rows matters. With help showing and the simulator open, the first Escape
    // ends the help and the second closes the simulator. The row that refuses further windows has
    // to stand before the rows that open or arrange them.
    const Row rows[] = {
        { keys ({ "CMD + SHIFT + C" }), done ([this]
          {
              if (auto* page = userMenu != nullptr ? userMenu->getStatusScreen() : nullptr)
                  page->showIpConnectDialog();
          }) },
        { [&] { return escape && isHelpFlagSet(); },
          done ([this]
          {
              if (auto* tips = getTooltipWindow())
                  tips->hideTip();
              setHelpFlag (false);
              layoutComponents();
              repaint();
          }) },
        { keys ({ "CMD + cursor right", "CMD + ALT + cursor right" }), done ([this] { clickNeighbourMix (1); }) },
        { keys ({ "CMD + cursor left", "CMD + ALT + cursor left" }), done ([this] { clickNeighbourMix (-1); }) },
        { [&] { return is (key, "SHIFT + CMD + CTL + ALT + C") || (escape && simulator != nullptr); },
          done ([this] { toggleSimulator(); }) },
        { keys ({ "SHIFT + CMD + CTL + ALT + P" }),
          done ([this]
          {
              if (simulator != nullptr)
                  simulator->getController().addMessage (oscpkt::Message ("/Vq/Vz/Screenshot"));
          }) },
        { keys ({ "CMD + O" }), done ([this] { connection->startOfflineEditor(); }) },
        { keys ({ "CMD + SHIFT + CTL + ALT + I" }),
          done ([this] { juce::SystemClipboard::copyTextToClipboard (connection->getTargetAddress().toString()); }) },
        { keys ({ "SHIFT + CTL + P" }), done ([this] { showSetPropertyDialog(); }) },
        { keys ({ "SHIFT + CTL + O" }), done ([this] { showSendCustomOscDialog(); }) },
        { keys ({ "CMD + CTL + ALT + X" }),
          done ([]
          {
              revealInFileBrowser (getProcessorSettingsFile());
              revealInFileBrowser (getAppDataFolder());
              revealInFileBrowser (getLogFile ({}));
          }) },
        { keys ({ "CMD + CTL + ALT + F5" }), done ([] { setOscDebugLevel (juce::jmax (0, getOscDebugLevel() - 1)); }) },
        { keys ({ "CMD + CTL + ALT + F6" }),
          done ([] { setOscDebugLevel (juce::jmin (maxDebugLevel, getOscDebugLevel() + 1)); }) },
        { keys ({ "CMD + CTL + ALT + L" }), done ([this] { toggleLogWindow(); }) },
        { keys ({ "CMD + ALT + CTL + R" }), done ([this] { showReleaseNotes(); }) },
        { keys ({ "CMD + ALT + SHIFT + S" }), done ([presets] { presets->showSavePersonalPresetDialog(); }) },
        { keys ({ "CMD + ALT + SHIFT + O" }), done ([presets] { presets->showRestorePersonalPresetDialog(); }) },
        { keys ({ "SHIFT + CTL + N" }), done ([this] { toggleStatisticsWindow(); }) },
        { keys ({ "CMD + CTL + ALT + O" }),
          done ([this]
          {
              // Blocks the message thread for about 32 s, as this service test always did.
              for (int size = 1500; size >= 0; size -= 100)
              {
                  // The sizes run from 1500 down to 0 in steps of 100, so there are sixteen runs
                  // with a pause of two seconds after each.
                  connection->runOscThroughputTest (size);
                  juce::Thread::sleep (2000);
              }
          }) },
        { keys ({ "CMD + CTL + ALT + SHIFT + W" }), done ([this] { showAudioRoutingWizard(); }) },
        { keys ({ "CMD + CTL + ALT + SHIFT + M" }), done ([this] { showSendMessageDialog(); }) },
        { keys ({ "CMD + CTL + ALT + D" }), done ([this] { toggleDeviceSettingsWindow(); }) },
        { keys ({ "CMD + CTL + ALT + M" }), done ([this] { startDemoSongOnLocalEngine(); }) },
        { keys ({ "SHIFT + CTL + CMD + ALT + B" }), done ([this] { StatusScreen::handleSettingsMenuCommand (70, userMenu->getStatusScreen()); }) },
        { keys ({ "SHIFT + CTL + CMD + ALT + G" }), done ([this] { StatusScreen::handleSettingsMenuCommand (97, userMenu->getStatusScreen()); }) },
        { keys ({ "CMD + CTL + ALT + P" }),
          [this, mode]
          {
              // In modes above adminMode the key is passed on as unhandled, and no later row gets
              // a chance at it.
              if (mode > adminMode)
                  return false;
              toggleAudioTest();
              return true;
          } },
        { [&]
          {
              // A shortcut that opens or arranges windows and is added further down must also be
              // listed here, otherwise it would work in modes above adminMode.
              return mode > adminMode
                     && keys ({ "CMD + N", "CMD + CTL + ALT + 4", "CMD + CTL + ALT + 6", "CMD + CTL + ALT + 8",
                                "CMD + CTL + ALT + 9", "CMD + CTL + ALT + N", "SHIFT + CMD + CTL + ALT + T",
                                "CMD + CTL + ALT + A" }) ();
          },
          [this]
          {
              showConfirmation (multipleWindowsRefusedText, false, true);
              return false;
          } },
        { keys ({ "CMD + N" }), done ([this] { openFurtherWindow(); }) },
        { keys ({ "CMD + ALT + R" }),
          done ([this]
          {
              if (channelListPage != nullptr)
                  channelListPage->rippleMappedOn();
          }) },
        { keys ({ "CMD + CTL + ALT + 4" }), untilFurther (3, false) },
        { keys ({ "CMD + CTL + ALT + 6" }), untilFurther (5, false) },
        { keys ({ "CMD + CTL + ALT + 8" }), untilFurther (7, false) },
        { keys ({ "CMD + CTL + ALT + 9" }), untilFurther (8, false) },
        { keys ({ "CMD + CTL + ALT + N" }), untilFurther (24, false) },
        { keys ({ "SHIFT + CMD + CTL + ALT + T" }), untilFurther (15, true) },
        { keys ({ "CMD + CTL + ALT + A" }), done ([this] { arrangeWindows(); }) },
        { keys ({ "CMD + CTL + ALT + T" }),
          done ([this]
          {
              if (isGuiTestModeActive())
                  stopGuiTestMode();
              else
                  startGuiTestMode (getTestModeInterval());
          }) },
        { keys ({ "CMD + ALT + S" }), showStage (0) },
        { keys ({ "CMD + ALT + H" }), showStage (1) },
        { keys ({ "CMD + I" }), showPage (UserMenu::infoPage) },
        { keys ({ "CMD + ALT + O" }), showPage (UserMenu::presetPage) },
        { keys ({ "CMD + R" }), showPage (UserMenu::routingPage) },
        { keys ({ "CMD + SHIFT + G" }), done ([presets] { presets->showRelativeChangesDialog(); }) },
        { keys ({ "CMD + SHIFT + T" }), done ([presets] { presets->showChannelToneDialog(); }) },
        { keys ({ "CMD + SHIFT + S" }), done ([presets] { presets->showSetValuesDialog(); }) },
        { keys ({ "CMD + SHIFT + N" }), done ([presets] { presets->takeSnapshot (false); }) },
        { [&]
          {
              const auto m = key.getModifiers();
              // Return is reported as handled without any action, so it goes no further. Unlike
              // isPlain, this test leaves out the command key, so on macOS Command + Return is
              // swallowed too.
              return key.getKeyCode() == juce::KeyPress::returnKey && ! m.isShiftDown() && ! m.isCtrlDown()
                     && ! m.isAltDown();
          },
          [] { return true; } },
    };

    // The result of the first matching row is final, even when it is false.
    for (auto& row : rows)
        if (row.matches())
            return row.act();

    return false;
}

void MainVORNAappComponent::startDemoSongOnLocalEngine()
{
    // Everything goes to the engine on this machine, whatever unit the window is connected to.
    const juce::IPAddress local ("127.0.0.1");
    oscpkt::Message inputs ("/VORNAgorvel/control/AjustInputsUsers");
    inputs.pushInt32 (24);
    inputs.pushInt32 (1);
    oscpkt::Message files ("/VORNAgorvel/convolver/switchPlaybackFiles");
    files.pushStr ("ZuduDi");
    files.pushBool (true);
    oscpkt::Message playback ("/VORNAgorvel/convolver/startPlayback");
    playback.pushBool (true);
    oscpkt::Message convolver ("/VORNAgorvel/convolver/startConvolver");
    convolver.pushBool (true);

    // The messages go out in the order of the list: inputs and preset first, then the choice of
    // files, and the two starts last.
    for (auto& m : { inputs, makePresetSelectMessage ("ZuduDi.xml"), files, playback, convolver })
        connection->sendAndDestroy (local, OSCServer::enginePort, m);
}

//==============================================================================
void MainVORNAappComponent::testModeStep()
{
    const auto draw = [this]
    {
        // One step of the 48-bit linear congruential generator known from drand48, of which the
        // upper 32 bits are used. No state is kept: the seed is the clock plus the receive port,
        // so windows with different ports draw differently, while two draws in the same
        // millisecond give the same number.
        const auto seed = (juce::uint64) (juce::Time::currentTimeMillis() + getReceivePort());
        const auto next = (seed * 25214903917ull + 11ull) & ((1ull << 48) - 1);
        return (juce::uint32) (next >> 16);
    };

    auto& buttons = topBar->mixButtons;
    const auto t = VornaTime::getApproximateMillisecondCounter();

    if (! buttons.isEmpty() && t - mixSwitchClock > (juce::uint32) mixSwitchInterval
        && connection->getTechnicianMode() >= adminMode)
    {
        mixSwitchClock = t;
        // Scales the 32-bit draw to an index without a modulo: with 6 buttons, a draw of
        // 2147483648 (half the range) gives 3, and the largest draw gives 5, so the index stays in
        // range.
        const auto index = (int) (((juce::uint64) draw() * (juce::uint64) buttons.size()) >> 32);
        buttons[index]->triggerClick();

        // Confirms alerts lying in this window, so that the unattended run goes on. The clicks are
        // posted, so the list of children does not change while it is being walked.
        for (auto* child : getChildren())
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (child))
                for (auto* c : alert->getChildren())
                    if (auto* ok = dynamic_cast<juce::Button*> (c); ok != nullptr && ok->getName() == "OK")
                        ok->triggerClick();
    }

    const int n = getNumChildComponents();
    if (n > 1)
    {
        const double fraction = (double) draw() / 4294967296.0;
        // The fraction is below 1, so the index runs from 0 to n - 2: with 5 children one of the
        // first four is picked, and the frontmost, last in the list, is left out.
        auto* child = getChildComponent ((int) ((n - 1) * fraction));
        juce::Thread::sleep (1);

        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->isVisible())
            button->triggerClick();

        if (auto* element = dynamic_cast<OscGUIElement*> (child); element != nullptr && ! isGuiTestModeActive())
            element->startTestMode (getTestModeInterval());
    }

    // Just the windows with an even receive port ask for a simulator, so a test with several
    // windows covers both kinds. The command is posted and therefore handled after this step has
    // ended.
    if (getReceivePort() % 2 == 0 && simulator == nullptr)
        postCommandMessage (simulatorCommand);
}
