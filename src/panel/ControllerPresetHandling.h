#pragma once

#include "ControllerWithIndex.h"

#include <juce_events/juce_events.h>

#include <functional>

// The preset slot element: the encoder picks a slot ("SLOT_" + two digits + ".wup" in the
// presets folder, or another matching file standing in for a slot without its own file),
// the display shows the slot and its date, and a push asks the application (its own port
// 9111) to save, load or delete that preset, then rebuilds the screen 500 ms later.
class ControllerPresetHandling : public ControllerWithLimitedNumber
{
public:
    enum Mode { saveAny = 0, load = 1, remove = 2, save = 3 };

    ControllerPresetHandling (int displayNumber, OscMsgSenderAdvanced* sender, VornaController* controller);

    void updateDisplayText() override;
    void pushDown (int& pushMode) override;
    void rotate (float& delta) override;

    virtual void scanSlots();
    virtual void setMode (int newMode);

    int getMode() const noexcept { return mode; }
    juce::String getModeName() const;
    /** The preset name the next push sends: the shown file's name without extension. */
    juce::String getSlotName() const { return shownName; }

    static constexpr int numScannedSlots = 63;
    static constexpr int numSaveSlots = 64;
    static constexpr int rebuildDelayMs = 500;
    static constexpr int localPort = 9111;
    static constexpr const char* lastSlotKey = "PvrxLastShowFileNumber";

    /** "SLOT_" + i with two digits + ".wup" in the presets folder. */
    static juce::File getOwnSlotFile (int slot);
    /** day.month.(year - 2000) of the file's last modification, local time. */
    static juce::String dateText (const juce::File& file);
    static juce::String twoDigits (int i) { return juce::String (i).paddedLeft ('0', 2); }

private:
    bool isSaveMode() const noexcept { return mode == saveAny || mode == save; }

    // The rebuild after a push, on the message thread; it goes with the element.
    struct DeferredRebuild : juce::Timer
    {
        std::function<void()> run;
        void timerCallback() override
        {
            stopTimer();
            if (run)
                run();
        }
    };

    int mode = saveAny;
    juce::String shownName;
    DeferredRebuild rebuild;
};
