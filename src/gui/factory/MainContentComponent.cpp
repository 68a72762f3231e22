/*
 * Runs the factory tests from a window that holds the technician's settings, the log and the sound
 * card. The button starts a high-resolution timer whose callback carries out the whole run off the
 * message thread. The run therefore reads settings from a locked mirror, queues log lines for the
 * view and has its failure question shown by an asynchronous call. Replies of the unit are stored
 * by address as they arrive and are taken out later. On destruction the waits are released first,
 * then the timer is stopped, and only then do the controls go.
 */
#include "MainContentComponent.h"

#include "FactoryTestTexts.h"
#include "client/OscMsgSenderAdvanced.h"
#include "gui/toolkit/OscGUIElement.h"
#include "messaging/OSCServer.h"
#include "messaging/VornaLog.h"
#include "server/ClientIdentity.h"

namespace
{
    // Function-local statics are built on first use, so a test can set the source before a window
    // exists, whatever the order of static construction.
    juce::CriticalSection& getDeviceTypeSourceLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    MainContentComponent::DeviceTypeSource& getDeviceTypeSource()
    {
        static MainContentComponent::DeviceTypeSource source;
        return source;
    }

    // The component itself or its nearest parent that is a screen element of the toolkit.
    OscGUIElement* findOscGUIElementAncestor (juce::Component* component)
    {
        for (auto* c = component; c != nullptr; c = c->getParentComponent())
            if (auto* element = dynamic_cast<OscGUIElement*> (c))
                return element;

        return nullptr;
    }
}

//==============================================================================
// Log lines of other threads wait here until the message thread writes them to the view.
class MainContentComponent::PendingLog : public juce::AsyncUpdater
{
public:
    explicit PendingLog (MainContentComponent& o) : owner (o) {}
    // A flush still queued would call into an owner that is being destroyed.
    ~PendingLog() override { cancelPendingUpdate(); }

    // Only stores the line; appendLog() decides whether to flush at once or to trigger the update.
    void add (const juce::String& line)
    {
        const juce::ScopedLock sl (lock);
        lines.add (line);
    }

    // Swapping under the lock empties the store in one step, so a line added meanwhile waits for
    // the next flush and none is written twice.
    juce::StringArray take()
    {
        const juce::ScopedLock sl (lock);
        juce::StringArray taken;
        taken.swapWith (lines);
        return taken;
    }

    void handleAsyncUpdate() override { owner.flushLogView(); }

private:
    MainContentComponent& owner;
    juce::CriticalSection lock;
    juce::StringArray lines;
};

// Keeps the run's mirror of the settings current as the technician edits them.
class MainContentComponent::SettingListener : public juce::Value::Listener
{
public:
    explicit SettingListener (MainContentComponent& o) : owner (o) {}

    // The listener is handed a copy of the Value, so the setting is found by its shared source and
    // not by its address. The mirror uses the same index as settingValues.
    void valueChanged (juce::Value& value) override
    {
        for (size_t i = 0; i < owner.settingValues.size(); ++i)
        {
            if (owner.settingValues[i].refersToSameSourceAs (value))
            {
                const juce::ScopedLock sl (owner.settingLock);
                owner.settingMirror[i] = value.getValue();
            }
        }
    }

private:
    MainContentComponent& owner;
};

// The failure question: a modal box over the harness with a question icon, its title, its
// message and the buttons "Yes" (1) and "No" (0). It answers once and removes itself.
class MainContentComponent::FailureQuestion : public juce::Component
{
public:
    explicit FailureQuestion (std::function<void (int)> answer) : onAnswer (std::move (answer))
    {
        for (auto* button : { &yesButton, &noButton })
            addAndMakeVisible (*button);

        yesButton.onClick = [this] { finish (1); };
        noButton.onClick = [this] { finish (0); };
        // Return and Escape answer like the buttons, so the technician can go on without the
        // mouse.
        yesButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
        noButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
        setSize (360, 150);
    }

    void paint (juce::Graphics& g) override
    {
        // Drawn one pixel inside the bounds so that the outline is not clipped.
        const auto area = getLocalBounds().toFloat().reduced (1.0f);
        g.setColour (findColour (juce::AlertWindow::backgroundColourId));
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (findColour (juce::AlertWindow::outlineColourId));
        g.drawRoundedRectangle (area, 6.0f, 1.0f);

        const juce::Rectangle<float> icon (20.0f, 24.0f, 56.0f, 56.0f);
        g.setColour (juce::Colour (0xff3b82f6));
        g.fillEllipse (icon);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (40.0f, juce::Font::bold));
        g.drawText ("?", icon, juce::Justification::centred);

        g.setColour (findColour (juce::AlertWindow::textColourId));
        g.setFont (juce::Font (18.0f, juce::Font::bold));
        // The text starts at 92, 16 pixels right of the icon's edge at 76. With the width of 360
        // it is 256 wide and leaves 12 pixels on the right.
        g.drawText (FactoryTestTexts::questionTitle, 92, 22, getWidth() - 104, 26, juce::Justification::centredLeft);
        g.setFont (juce::Font (15.0f));
        g.drawText (FactoryTestTexts::questionText, 92, 52, getWidth() - 104, 26, juce::Justification::centredLeft);
    }

    void resized() override
    {
        // With a box of 360 by 150 the buttons sit at y 106 and span 70 to 170 and 190 to 290, a
        // gap of 20 around the middle.
        const int y = getHeight() - 44;
        yesButton.setBounds (getWidth() / 2 - 110, y, 100, 28);
        noButton.setBounds (getWidth() / 2 + 10, y, 100, 28);
    }

    // The callback is moved out before it is called, so a second key press or the destructor finds
    // it empty and the question is answered once. Deletion is put off because this runs inside a
    // click handler of a button the box owns. The safe pointer covers a box that the window has
    // deleted in the meantime.
    void finish (int result)
    {
        if (onAnswer == nullptr)
            return;

        auto answer = std::move (onAnswer);
        onAnswer = nullptr;
        exitModalState (result);
        answer (result);
        juce::MessageManager::callAsync ([safe = SafePointer<Component> (this)] { delete safe.getComponent(); });
    }

    // A box removed without an answer counts as "No"; otherwise the run would keep waiting for
    // one.
    ~FailureQuestion() override
    {
        if (onAnswer != nullptr)
            onAnswer (0);
    }

private:
    juce::TextButton yesButton { FactoryTestTexts::yes }, noButton { FactoryTestTexts::no };
    std::function<void (int)> onAnswer;
};

// Carries one answer from the message thread to the waiting run. Both hold it through a shared
// pointer, so it stays valid whichever side finishes first.
struct MainContentComponent::FailureAnswer
{
    void set (bool shouldGoOn)
    {
        // The flag is written before the signal, because the run reads it as soon as it wakes.
        goOn = shouldGoOn;
        answered.signal();
    }

    // Manual reset: once answered, the event stays signalled, and setting it again does no harm.
    juce::WaitableEvent answered { true };
    std::atomic<bool> goOn { false };
};

//==============================================================================
MainContentComponent::MainContentComponent (OscMsgSenderAdvanced* connectionToUse, OSCServer* serverToUse)
    : OscMessageHandler (FactoryTestTexts::handlerName),
      tester (&deviceManager),
      connection (connectionToUse),
      receiveServer (serverToUse),
      pendingLog (std::make_unique<PendingLog> (*this))
{
    // The tester's waits go through pause(), so they end early when the window closes.
    tester.setSleepFunction ([this] (int ms) { return pause (ms); });

    // Before the selector, which builds its panels from the types it finds at its start.
    addTestingDeviceType();

    // Offers 0 to 64 channels each way, singly rather than in stereo pairs, without MIDI and with
    // the advanced settings behind a button.
    deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 0, 64, 0, 64, false, false,
                                                                          false, true);
    addAndMakeVisible (*deviceSelector);

    setAddressPrefix (FactoryTestTexts::replyPrefixes[0]);
    addAddressPrefix (FactoryTestTexts::replyPrefixes[1]);
    addAddressPrefix (FactoryTestTexts::replyPrefixes[2]);
    if (receiveServer != nullptr)
        receiveServer->registerHandler (this);

    runTestButton = std::make_unique<juce::TextButton> (FactoryTestTexts::runTestButton);
    addAndMakeVisible (*runTestButton);
    runTestButton->addListener (this);

    logView = std::make_unique<juce::TextEditor>();
    logView->setMultiLine (true, true);
    // The technician reads the log; read-only also keeps it out of the undo history.
    logView->setReadOnly (true);
    addAndMakeVisible (*logView);

    propertyPanel = std::make_unique<juce::PropertyPanel>();
    addAndMakeVisible (*propertyPanel);

    // The order must match the three choice texts given to the choice property below, which pairs
    // them by position.
    deviceTypeValues = { 1000, 400, 2000 };

    // Demo mode and a missing connection both start with type 1000.
    const int type = connection != nullptr ? (connection->isDemoMode() ? 1000 : connection->getDeviceType()) : 1000;
    const auto setInitial = [this] (Setting s, const juce::var& v)
    {
        // Value and mirror are both set by hand, as the listener that keeps them in step is
        // attached only after the defaults.
        settingValues[(size_t) s] = v;
        settingMirror[(size_t) s] = v;
    };

    setInitial (targetIpSetting, connection != nullptr ? connection->getTargetAddress().toString() : juce::String());
    setInitial (deviceTypeSetting, type);
    setInitial (sampleRateModeSetting, 1);
    setInitial (pauseOnErrorSetting, true);
    setInitial (iterationsSetting, 1);
    setInitial (eqModeSetting, type != 2000);

    // Types 400 and 2000 start with the first three checks off; type 2000 also starts without the
    // sixth check and without EQ mode. Type 1000 starts with all six on.
    const bool smallModel = type == 400 || type == 2000;
    const bool checkDefaults[] = { ! smallModel, ! smallModel, ! smallModel, true, true, type != 2000 };
    for (int i = 0; i < 6; ++i)
        setInitial ((Setting) (firstCheckSetting + i), checkDefaults[i]);

    settingListener = std::make_unique<SettingListener> (*this);
    for (auto& value : settingValues)
        value.addListener (settingListener.get());

    properties.add (new juce::ChoicePropertyComponent (getSettingValue (deviceTypeSetting), FactoryTestTexts::selectTest,
                                                       { FactoryTestTexts::gorvelChoice, FactoryTestTexts::sulmChoice, FactoryTestTexts::xjqChoice }, deviceTypeValues));
    properties.add (new juce::TextPropertyComponent (getSettingValue (targetIpSetting), FactoryTestTexts::targetIp, 25, false));
    properties.add (new juce::TextPropertyComponent (getSettingValue (sampleRateModeSetting), FactoryTestTexts::sampleRateMode, 2, false));
    properties.add (new juce::BooleanPropertyComponent (getSettingValue (eqModeSetting), FactoryTestTexts::eqMode, FactoryTestTexts::eqMode));
    properties.add (new juce::BooleanPropertyComponent (getSettingValue (pauseOnErrorSetting), FactoryTestTexts::pauseOnError,
                                                        FactoryTestTexts::pauseOnErrorButton));
    properties.add (new juce::TextPropertyComponent (getSettingValue (iterationsSetting), FactoryTestTexts::iterations, 2, false));

    for (int i = 0; i < 6; ++i)
        properties.add (new juce::BooleanPropertyComponent (getSettingValue ((Setting) (firstCheckSetting + i)),
                                                            FactoryTestTexts::checkPrefix + juce::String (i + 1),
                                                            FactoryTestTexts::checkToggleTexts[i]));

    if (auto* element = findOscGUIElementAncestor (this))
        for (auto* property : properties)
            property->setPreferredHeight ((int) (1.1 * element->getThemeFontHeight (5)));

    propertyPanel->addSection (FactoryTestTexts::checksSection, properties);
    // Setting the size calls resized(), which uses the selector, the panel, the log view and the
    // button without a null check, so they must exist by now.
    setSize (800, 600);

    openSoundCard();
}

MainContentComponent::~MainContentComponent()
{
    // A run in progress ends at its next step: every wait returns at once, the failure
    // question answers "No", and no message-thread work is waited for.
    closing = true;
    // The flag is set before the event, so a wait that wakes here already finds the window
    // closing.
    closeEvent.signal();
    shutDownHandler();

    {
        // A run blocked on the question must be released before the timer is stopped below, since
        // that stop can wait for the run to return.
        const juce::ScopedLock sl (answerLock);
        if (pendingAnswer != nullptr)
            pendingAnswer->set (false);
    }

    // Deleted at once, not through the message queue, while the window is still whole. Its
    // destructor answers "No" if nobody has.
    if (auto* box = failureQuestion.getComponent())
        delete box;

    // Stopping the timer can block until the callback has returned, so the controls the run may
    // use are taken down only after it.
    stopTimer();
    runTestButton->removeListener (this);

    for (auto& value : settingValues)
        value.removeListener (settingListener.get());

    shutdownAudio();
    propertyPanel.reset();
    logView.reset();
    deviceSelector.reset();
    runTestButton.reset();
    clearReplies();
}

// The source is shared by the whole program and read in the constructor, so it affects windows
// built afterwards. An empty function turns it off again.
void MainContentComponent::setAudioDeviceTypeForTesting (DeviceTypeSource source)
{
    const juce::ScopedLock sl (getDeviceTypeSourceLock());
    getDeviceTypeSource() = std::move (source);
}

void MainContentComponent::addTestingDeviceType()
{
    const juce::ScopedLock sl (getDeviceTypeSourceLock());
    if (auto& source = getDeviceTypeSource())
        if (auto type = source())
            deviceManager.addAudioDeviceType (std::move (type));
}

void MainContentComponent::openSoundCard()
{
    juce::AudioDeviceManager::AudioDeviceSetup preferred;
    preferred.inputDeviceName = FactoryTestTexts::soundCardName;
    preferred.outputDeviceName = FactoryTestTexts::soundCardName;
    deviceManager.initialise (64, 64, nullptr, true, FactoryTestTexts::soundCardName, &preferred);

    // Without the network sound card, the window takes what the device manager gives.
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        deviceManager.initialise (64, 64, nullptr, true);

    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        // Derives the mode from the rate the card really runs at: 44100 and 48000 give 1, 96000
        // gives 2. This replaces the default of 1 from the constructor.
        writeSetting (sampleRateModeSetting, device->getCurrentSampleRate() > 50000.0 ? 2 : 1);

        if (connection != nullptr)
            appendLog (connection->getUuid());
    }
}

//==============================================================================
juce::var MainContentComponent::readSetting (Setting setting) const
{
    // The Value objects belong to the message thread; other threads read the mirror, which has its
    // own lock.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return settingValues[(size_t) setting].getValue();

    const juce::ScopedLock sl (settingLock);
    return settingMirror[(size_t) setting];
}

// The mirror is written first, so the calling thread reads its new value back at once even though
// the control on screen follows later.
void MainContentComponent::writeSetting (Setting setting, const juce::var& value)
{
    {
        const juce::ScopedLock sl (settingLock);
        settingMirror[(size_t) setting] = value;
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        settingValues[(size_t) setting] = value;
        return;
    }

    juce::Component::SafePointer<MainContentComponent> safe (this);
    // The window may be gone when the call runs, hence the check of the safe pointer.
    juce::MessageManager::callAsync ([safe, setting, value]
    {
        if (auto* self = safe.getComponent())
            self->settingValues[(size_t) setting] = value;
    });
}

int MainContentComponent::getDeviceType() const
{
    return (int) readSetting (deviceTypeSetting);
}

juce::String MainContentComponent::getTargetIp() const
{
    return readSetting (targetIpSetting).toString().trim();
}

int MainContentComponent::getSampleRateMode() const
{
    // The run divides channel counts by it: text or 0 reads 1.
    return juce::jlimit (1, 2, readSetting (sampleRateModeSetting).toString().trim().getIntValue());
}

// Text that is no number reads 0, and 150 reads 99. Zero is allowed here, unlike in
// getSampleRateMode().
int MainContentComponent::getIterations() const
{
    return juce::jlimit (0, 99, readSetting (iterationsSetting).toString().trim().getIntValue());
}

bool MainContentComponent::isEqMode() const
{
    return (bool) readSetting (eqModeSetting);
}

bool MainContentComponent::isPauseOnError() const
{
    return (bool) readSetting (pauseOnErrorSetting);
}

// The six checks are consecutive settings from firstCheckSetting on. The index is clamped to 0 to
// 5, so 7 reads the last check instead of running past the array.
bool MainContentComponent::isCheckEnabled (int index) const
{
    return (bool) readSetting ((Setting) (firstCheckSetting + juce::jlimit (0, 5, index)));
}

void MainContentComponent::setCheckEnabled (int index, bool on)
{
    writeSetting ((Setting) (firstCheckSetting + juce::jlimit (0, 5, index)), on);
}

//==============================================================================
void MainContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

// Lays out by share of the window. At 800 by 600 the selector takes x 80 to 400 and the properties
// x 400 to 720, both 300 high; the log starts at y 330 and the button at 450, right under it.
void MainContentComponent::resized()
{
    const auto w = (double) getWidth();
    const auto h = (double) getHeight();
    const auto r = [] (double v) { return juce::roundToInt (v); };

    deviceSelector->setBounds (r (0.1 * w), 0, r (0.4 * w), r (0.5 * h));
    propertyPanel->setBounds (deviceSelector->getRight(), 0, r (0.4 * w), r (0.5 * h));
    logView->setBounds (r (0.1 * w), r (0.55 * h), r (0.8 * w), r (0.2 * h));
    runTestButton->setBounds (r (0.1 * w), logView->getBottom(), r (0.8 * w), r (0.1 * h));
}

void MainContentComponent::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    auto* device = deviceManager.getCurrentAudioDevice();
    appendLog (juce::StringArray { FactoryTestTexts::preparingToPlay, device != nullptr ? device->getName() : juce::String(),
                                   FactoryTestTexts::samplesPerBlockExpected + juce::String (samplesPerBlockExpected),
                                   FactoryTestTexts::sampleRateIs + juce::String (sampleRate) }
                   .joinIntoString ("\r\n"));
}

void MainContentComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill)
{
    // The buffer arrives with undefined content, so it has to be cleared to give silence.
    bufferToFill.clearActiveBufferRegion();
}

//==============================================================================
void MainContentComponent::appendLog (const juce::String& text)
{
    VornaLog::write (text);
    // The line is queued even on the message thread, so that lines other threads queued before it
    // reach the view first.
    pendingLog->add (text);

    if (juce::MessageManager::existsAndIsCurrentThread())
        flushLogView();
    else
        pendingLog->triggerAsyncUpdate();
}

void MainContentComponent::flushLogView()
{
    // An empty list is normal: a direct flush may already have written what a queued update was
    // meant for.
    const auto lines = pendingLog->take();
    if (lines.isEmpty() || logView == nullptr)
        return;

    // The technician may have clicked somewhere in the text, and inserting there would break the
    // order of the log.
    logView->moveCaretToEnd();
    logView->insertTextAtCaret (lines.joinIntoString ("\n") + "\n");
}

//==============================================================================
bool MainContentComponent::acceptsReplyFrom (const juce::String& source) const
{
    // Replies count only from the unit under test: the run's target, or the window's.
    const auto sender = ClientIdentity::parseSourceAddress (source);
    // The null address is refused first, as it would otherwise match a target that is itself still
    // null.
    if (sender == juce::IPAddress())
        return false;

    {
        const juce::ScopedLock sl (targetLock);
        if (sender == targetAddress)
            return true;
    }

    return connection != nullptr && sender == connection->getTargetAddress();
}

// Keeps only the latest reply per address and returns true in each case, also for a message it
// turns down. Three parallel lists share one index, so they must change together under replyLock.
bool MainContentComponent::handleOSC (const juce::String& source, const oscpkt::Message& message,
                                      const OscAddress& address, bool)
{
    if (closing || ! acceptsReplyFrom (source))
        return true;

    const auto text = address.getText();
    const auto sender = ClientIdentity::parseSourceAddress (source);
    const juce::ScopedLock sl (replyLock);
    const int index = replyAddresses.indexOf (text);

    if (index >= 0)
    {
        // The last argument makes the list delete the message that is replaced.
        replyMessages.set (index, new oscpkt::Message (message), true);
        replySources.set (index, sender);
        return true;
    }

    // A full store turns away new addresses, while those already known were updated above. The log
    // gets one line about it until clearReplies() resets the flag.
    if (replyAddresses.size() >= maxReplyAddresses)
    {
        if (! replyStoreFullLogged)
            VornaLog::write (FactoryTestTexts::replyStoreFull);

        replyStoreFullLogged = true;
        return true;
    }

    replyAddresses.add (text);
    replySources.add (sender);
    replyMessages.add (new oscpkt::Message (message));
    return true;
}

void MainContentComponent::clearReplies()
{
    const juce::ScopedLock sl (replyLock);
    replyAddresses.clear();
    replySources.clear();
    replyMessages.clear();
    replyStoreFullLogged = false;
}

// Returns -1 when there is no such reply. The index holds only as long as no other thread takes or
// clears replies, since removal moves later entries down.
int MainContentComponent::findReplyIndex (const juce::String& address) const
{
    const juce::ScopedLock sl (replyLock);
    return replyAddresses.indexOf (address);
}

// Hands the message over to the caller and drops its address and sender. An index out of range,
// including the -1 of findReplyIndex(), gives null.
std::unique_ptr<oscpkt::Message> MainContentComponent::takeReplyAt (int index)
{
    const juce::ScopedLock sl (replyLock);
    if (! juce::isPositiveAndBelow (index, replyAddresses.size()))
        return {};

    replyAddresses.remove (index);
    replySources.remove (index);
    return std::unique_ptr<oscpkt::Message> (replyMessages.removeAndReturn (index));
}

std::unique_ptr<oscpkt::Message> MainContentComponent::takeReplyFromTarget (const juce::String& address)
{
    juce::IPAddress target;
    {
        const juce::ScopedLock sl (targetLock);
        // The target is copied first, so that the two locks are not held at the same time.
        target = targetAddress;
    }

    const juce::ScopedLock sl (replyLock);
    const int index = replyAddresses.indexOf (address);
    if (index < 0)
        return {};

    // Compared before the removal, which also drops the sender. A reply from the window's own
    // connection address is accepted into the store, but if that is not the run's target it is
    // removed here and null is returned. The nested takeReplyAt() may lock again because the lock
    // is re-entrant.
    const bool fromTarget = replySources[index] == target;
    auto reply = takeReplyAt (index);
    return fromTarget ? std::move (reply) : nullptr;
}

int MainContentComponent::getNumReplies() const
{
    const juce::ScopedLock sl (replyLock);
    return replyAddresses.size();
}

//==============================================================================
void MainContentComponent::buttonClicked (juce::Button* button)
{
    if (button != runTestButton.get())
        return;

    // Noise is switched off before the run is started, so that it begins from a quiet output.
    tester.setNoiseOutput (false);
    startTimer (runTimerMs);
}

// One callback is one whole run; stopping the timer at the end keeps it from starting a second
// one.
void MainContentComponent::hiResTimerCallback()
{
    runInProgress = true;
    const bool passed = runTests();
    // The outcome is logged first because writeResultFile() copies the log file as it stands at
    // that moment.
    appendLog (passed ? FactoryTestTexts::runPassed : FactoryTestTexts::runFailed);
    writeResultFile();
    // The result is stored before the counter goes up, so a reader that sees the new count also
    // finds the result that belongs to it.
    lastRunResult = passed;
    ++runsFinished;
    stopTimer();
    runInProgress = false;
}

// A time ending in 070809.123+0200 is cut to 070809 before the extension is added. The leading
// slash only gives juce::File an absolute path, and taking the file name drops it again.
juce::String MainContentComponent::makeResultFileName (juce::Time when)
{
    // The extension replacement cuts at the last dot, before the milliseconds, which takes
    // the time-zone suffix with it.
    return juce::File ("/" + juce::String (FactoryTestTexts::resultFilePrefix) + when.toISO8601 (false))
        .withFileExtension (FactoryTestTexts::resultFileExtension)
        .getFileName();
}

void MainContentComponent::writeResultFile()
{
    // The result file is a copy of the current logger's file. With another kind of logger, or
    // none, there is nothing to copy and the method returns without a word.
    auto* fileLogger = dynamic_cast<juce::FileLogger*> (juce::Logger::getCurrentLogger());
    if (fileLogger == nullptr)
        return;

    const auto logFile = fileLogger->getLogFile();
    if (logFile.getFullPathName().isEmpty() || ! logFile.existsAsFile())
        return;

    std::function<juce::Time()> clock;
    {
        const juce::ScopedLock sl (hookLock);
        // Copied under the lock and called outside it, like the sleep function in pause().
        clock = clockFunction;
    }

    const auto now = clock != nullptr ? clock() : juce::Time::getCurrentTime();
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    const auto target = desktop.getChildFile (makeResultFileName (now));

    // A failed copy is logged but does not change the result of the run.
    if (! desktop.createDirectory() || ! logFile.copyFileTo (target))
        appendLog ("ERROR!!! Could not write the result file " + target.getFullPathName());
}

//==============================================================================
void MainContentComponent::setSleepForTesting (SleepFunction function)
{
    // Replaces the real wait in pause(); an empty function brings it back.
    const juce::ScopedLock sl (hookLock);
    sleepFunction = std::move (function);
}

void MainContentComponent::setClockForTesting (std::function<juce::Time()> clock)
{
    const juce::ScopedLock sl (hookLock);
    clockFunction = std::move (clock);
}

// Returns true when the time has passed and the run may go on, false when it must stop, so callers
// have to check the result.
bool MainContentComponent::pause (int milliseconds)
{
    if (shouldStop())
        return false;

    SleepFunction function;
    {
        const juce::ScopedLock sl (hookLock);
        function = sleepFunction;
    }

    if (function != nullptr)
        return function (milliseconds) && ! shouldStop();

    // The wait returns true only when the event was signalled, which means the window is closing;
    // running into the time limit is the normal case and gives true.
    return ! closeEvent.wait (milliseconds) && ! shouldStop();
}

//==============================================================================
bool MainContentComponent::askToGoOn()
{
    // The question needs the message thread, which a run never blocks.
    if (shouldStop() || juce::MessageManager::existsAndIsCurrentThread())
    {
        // Where the question cannot be asked, the outcome is the same as a "No": the run stops.
        stopRequested = true;
        return false;
    }

    auto answer = std::make_shared<FailureAnswer>();
    {
        const juce::ScopedLock sl (answerLock);
        // Stored before the question is posted, so the destructor can answer for it from this
        // moment on.
        pendingAnswer = answer;
    }

    juce::Component::SafePointer<MainContentComponent> safe (this);
    juce::MessageManager::callAsync ([safe, answer]
    {
        // If the window is gone, nobody could press a button, so the call gives the answer itself.
        if (auto* self = safe.getComponent())
            self->showFailureQuestion (answer);
        else
            answer->set (false);
    });

    // Looks at the closing flag every 100 ms, in case the message thread no longer gets round to
    // the posted call.
    while (! answer->answered.wait (100))
        if (closing)
            break;

    {
        const juce::ScopedLock sl (answerLock);
        pendingAnswer.reset();
    }

    // Closing overrides a "Yes" given at the last moment.
    const bool goOn = answer->goOn && ! closing;
    if (! goOn)
        stopRequested = true;

    return goOn;
}

// Runs on the message thread and only puts up the box; the run waits for the answer elsewhere. Yes
// is 1 and becomes true, and other results become false.
void MainContentComponent::showFailureQuestion (std::shared_ptr<FailureAnswer> answer)
{
    if (closing)
    {
        answer->set (false);
        return;
    }

    // A box inside the window rather than one of its own on the desktop: the harness lives
    // in the application's main window.
    auto* box = new FailureQuestion ([answer] (int result) { answer->set (result == 1); });
    addAndMakeVisible (box);
    box->setCentrePosition (getLocalBounds().getCentre());
    // The box deletes itself after its answer, so the window keeps a safe pointer that turns null
    // by itself.
    failureQuestion = box;
    // The last argument keeps the modal manager from deleting the box, because finish() already
    // sees to that.
    box->enterModalState (true, nullptr, false);
}
