/*
 * Draws the panel and turns mouse input on its buttons into the controller's OSC messages. A press
 * or release reaches buttonStateChanged, which has a Down or Up message built; a click reaches
 * buttonClicked, which adds a LongDown message if the press lasted long enough. In the other
 * direction mirrorLeds runs the base class refresh, copies LED brightness into button colours and
 * compares display checksums to decide on a repaint. The mode buttons, modeInfo and the ModeButton
 * enum share one index; encoder buttons, displays and checksums share the slot index.
 */
#include "controllerGUI.h"

#include "messaging/AppSettings.h"
#include "messaging/DataFolders.h"
#include "messaging/VornaLog.h"

namespace
{
    // One row per mode button. x and y are both fractions of the panel's width; autoRepeat marks
    // the buttons whose long press is reported while they are still held.
    struct ModeButtonInfo
    {
        const char* address;
        float x, y;
        juce::uint32 ledColour;
        bool autoRepeat;
        const char* help;
    };

    constexpr juce::uint32 limeGreen = 0xff32cd32, red = 0xffff0000, white = 0xffffffff;

    // Indexed by ModeButton, so a row moved here without the enum would give a button another
    // one's address, place and colour.
    const ModeButtonInfo modeInfo[] = {
        { "/Vq/Vz/groups", 0.061f, 0.158f, limeGreen, false,
          "GROUPS BANK SELECT \n\n Switches Rotaries to control relative or absolute group levels. \n\n :lostrepane can be "
          "restricted to only show the GROUPS bank or the GROUPS bank can also be disabled in :app > CONFIG > INFO > SET. " },
        { "/Vq/Vz/ch1to8", 0.061f, 0.231f, red, false,
          "CHANNEL 1-8 BANK SELECT \n\n Switches Rotaries to control level of channels and push button to control mute, solo "
          "or edit channel details.\n\n The channel banks can also be disabled in :app > CONFIG > INFO > SET." },
        { "/Vq/Vz/ch9to16", 0.061f, 0.302f, red, false,
          "CHANNEL 9-16 BANK SELECT \n\n Switches Rotaries to control level of channels and push button to control mute, solo "
          "or edit channel details." },
        { "/Vq/Vz/ch17to24", 0.061f, 0.373f, red, false,
          "CHANNEL 17-24 BANK SELECT \n\n Switches Rotaries to control level of channels and push button to control mute, "
          "solo or edit channel details." },
        { "/Vq/Vz/amb", 0.133f, 0.373f, limeGreen, false,
          "AUX IN + AMBIENCE MIC \n\n Mixing binaural ambience mics and auxiliary local input. \nQuick access to save and "
          "recall personal presets. \n\n Both functions can be disabled via :app > CONFIG > INFO > SET." },
        { "/Vq/Vz/solo", 0.061f, 0.463f, limeGreen, true,
          "PUSH CONTROL \n\n Switches push rotaries to control channel or group solo. \n\n Press and hold for 3 seconds to "
          "clear solo." },
        { "/Vq/Vz/mute", 0.133f, 0.463f, red, true,
          "PUSH CONTROL \n\n Switches push rotaries to control channel or group mute. \n\n Press and hold for 3 seconds to "
          "clear mute." },
        { "/Vq/Vz/config", 0.833f, 0.158f, white, true,
          "CONFIG MENU\nIf enabled via :app > CONFIG > INFO > SET open via press and Hold for 3s\n\nCHANNEL SETTINGS\n\nIf "
          "enabled via :app > CONFIG > INFO > SET, press and then select channel push button for immersive panning, colors "
          "etc. " },
    };

    const char* const pushHelp = "Color display with status information \n Push rotary below will control its values.";
    const char* const rightHelp = "ONLY AVAILABLE IN THIS SIMULATOR:\nRotate the knob one step to the right (increase).";
    const char* const leftHelp = "ONLY AVAILABLE IN THIS SIMULATOR:\nRotate the knob one step to the left (decrease).";

    constexpr float encoderPitch = 0.09095f;

    // Only the value 2 counts; while it is set, the mute button sends no Down or Up message.
    bool isExclusiveSolo() { return getAppSettings()->getIntValue ("ExclusiveSolo", 0) == 2; }

    // One generator for the process, seeded once with the time.
    juce::Random& testRandom()
    {
        static juce::Random random (juce::Time::currentTimeMillis());
        return random;
    }

    // The button text is invisible on all buttons. Mode buttons pass false for background because
    // mirrorLeds uses that colour to show their LED.
    void makeTransparent (juce::TextButton& b, bool background)
    {
        b.setColour (juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
        b.setColour (juce::TextButton::textColourOnId, juce::Colours::transparentBlack);
        if (background)
        {
            b.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
            b.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        }
    }
}

controllerGUI::controllerGUI (RscUser* user, void*, OscMsgSenderAdvanced* sender) : VornaController (user, nullptr, sender)
{
    setComponentID ("controllerGUI");
    setOpaque (true);
    longPressThreshold = longPressMs;
    migratePresetFiles();

    for (int i = 0; i < numModeButtons; ++i)
    {
        auto* b = modeButtons.add (new juce::TextButton());
        makeTransparent (*b, false);
        b->addListener (this);
        addAndMakeVisible (b);
        setHelpTooltip (*b, modeInfo[i].help, {}, 0.0f);
        // With the threshold of 500 ms a held button clicks by itself after 750 ms, which
        // sendLongPress accepts as long enough; the next repeat comes only 50 s later. Buttons
        // without repeat click on release.
        if (modeInfo[i].autoRepeat)
            b->setRepeatSpeed ((int) (longPressThreshold * 1.5f), (int) (longPressThreshold * 100.0f));
    }

    // -1 means not seen yet, so the first refresh with any other checksum repaints.
    checksums.insertMultiple (0, -1, numSlots);

    for (auto* list : { &pushButtons, &rightButtons, &leftButtons })
    {
        const char* help = list == &pushButtons ? pushHelp : (list == &rightButtons ? rightHelp : leftHelp);
        for (int i = 0; i < numSlots; ++i)
        {
            auto* b = list->add (new juce::TextButton());
            makeTransparent (*b, true);
            b->addListener (this);
            addAndMakeVisible (b);
            setHelpTooltip (*b, help, {}, 0.0f);
        }
    }
}

controllerGUI::~controllerGUI()
{
    // The timer stops before the buttons go, because mirrorLeds indexes modeButtons and must not
    // run on an emptied array.
    juce::MultiTimer::stopTimer (timerId);
    pushButtons.clear();
    rightButtons.clear();
    leftButtons.clear();
    modeButtons.clear();
}

// Renames Lostrepane7.wup to SLOT_07.wup, and likewise for all numbers from 1 to 63. Missing files
// are skipped, so later runs find nothing to do once everything has been moved.
void controllerGUI::migratePresetFiles()
{
    const auto folder = getPresetsFolder();
    for (int j = 1; j <= 63; ++j)
    {
        const auto old = folder.getChildFile ("Lostrepane" + juce::String (j) + ".wup");
        if (! old.existsAsFile())
            continue;

        const auto target = folder.getChildFile ("SLOT_" + juce::String (j).paddedLeft ('0', 2) + ".wup");
        // A slot file already there may be newer than the old one: both stay.
        if (target.exists())
        {
            VornaLog::write ("WARNING: Front panel: " + old.getFileName() + " not moved to " + target.getFileName()
                             + ", which exists");
            continue;
        }

        old.moveFileTo (target);
    }
}

//==============================================================================
void controllerGUI::resized()
{
    // Heights and y positions scale with the width too, which keeps the buttons on the square
    // picture. At width 1000 the first push button starts at x 215 and the eighth at 852.
    const float w = (float) getWidth();
    auto px = [w] (float fraction) { return juce::roundToInt (fraction * w); };

    for (int i = 0; i < numModeButtons; ++i)
        modeButtons[i]->setBounds (px (modeInfo[i].x), px (modeInfo[i].y), px (0.052f), px (0.042f));

    for (int i = 0; i < numSlots; ++i)
    {
        const float s = (float) i * encoderPitch;
        pushButtons[i]->setBounds (px (0.215f + s), px (0.355f), px (0.07f), px (0.15f));
        rightButtons[i]->setBounds (px (0.26f + s), px (0.52f), px (0.031f), px (0.031f));
        leftButtons[i]->setBounds (px (0.214f + s), px (0.52f), px (0.031f), px (0.031f));
    }
}

void controllerGUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const float w = (float) getWidth();

    if (picture.isValid())
        g.drawImage (picture, juce::Rectangle<float> (0.0f, 0.0f, w, w));

    withSlots ([&] (Slots& slots)
    {
        for (int i = 0; i < slots.size(); ++i)
        {
            auto* e = slots[i];
            if (e == nullptr)
                continue;

            // The LED colour forms a rounded frame and the display image lies inside it, inset by
            // b. At width 1000 that is a frame of about 66 by 52 with an image of about 58 by 44.
            const int x = (int) ((0.213f + (float) i * encoderPitch) * w);
            const int y = (int) (0.369f * w);
            const int b = (int) (0.003f * w);
            g.setColour (e->getColour());
            g.fillRoundedRectangle (juce::Rectangle<float> ((float) x, (float) y, 0.066f * w, 0.052f * w), (float) b);
            const int iw = juce::jmax (0, (int) (0.064f * w) - 2 * b), ih = juce::jmax (0, (int) (0.05f * w) - 2 * b);
            g.drawImage (e->getDisplayImage(), juce::Rectangle<float> ((float) (x + b), (float) (y + b), (float) iw, (float) ih),
                         juce::RectanglePlacement::stretchToFit);
        }
    });
}

//==============================================================================
juce::Colour controllerGUI::ledButtonColour (int which, float brightness)
{
    // Half opacity at full brightness lets the panel picture show through: brightness 1 gives v =
    // 0.5 and alpha 127, brightness 0.2 gives alpha 25.
    const float v = brightness * 0.5f;
    const int alpha = v <= 0.0f ? 0 : (v >= 1.0f ? 255 : (int) (v * 255.996f));
    return juce::Colour (modeInfo[juce::jlimit (0, numModeButtons - 1, which)].ledColour).withAlpha ((juce::uint8) alpha);
}

void controllerGUI::mirrorLeds()
{
    ++refreshes;
    // The qualified call is needed: updateFromState is overridden to call mirrorLeds, so a plain
    // call would recurse without end. It comes first because it may change the LEDs and displays
    // that are read below.
    VornaController::updateFromState (true);

    for (int i = 0; i < numModeButtons; ++i)
    {
        const auto colour = ledButtonColour (i, getButtonLed (i).getBrightness());
        auto* b = modeButtons[i];
        if (b->findColour (juce::TextButton::buttonColourId) != colour)
        {
            b->setColour (juce::TextButton::buttonColourId, colour);
            b->setColour (juce::TextButton::buttonOnColourId, colour);
            b->repaint();
        }
    }

    // All checksums are brought up to date before the one repaint, so several changed displays
    // cost a single request.
    bool changed = false;
    withSlots ([&] (Slots& slots)
    {
        for (int i = 0; i < juce::jmin (slots.size(), checksums.size()); ++i)
        {
            if (slots[i] == nullptr)
                continue;
            const int sum = slots[i]->getDisplayChecksum();
            changed = changed || sum != checksums[i];
            checksums.set (i, sum);
        }
    });

    if (changed)
        repaint();
}

//==============================================================================
void controllerGUI::buttonStateChanged (juce::Button* button)
{
    // A state change while an overlay is up only removes the overlay; no message is sent for it.
    if (isOverlayActive())
    {
        removeShownOverlay();
        return;
    }

    for (int i = 0; i < numModeButtons; ++i)
    {
        if (button == modeButtons[i])
        {
            if (i == muteButton && isExclusiveSolo())
                return;
            sendButtonMessage (button, juce::String (modeInfo[i].address) + "/Down", -1, 0);
            return;
        }
    }

    for (int i = 0; i < numSlots; ++i)
    {
        if (button == pushButtons[i])
            sendButtonMessage (button, "/Vq/Vz/rotaryPush/Down", i + 1, 0);
        else if (button == rightButtons[i])
            sendButtonMessage (button, "/Vq/Vz/rotaryRot/Down", i + 1, 1);
        else if (button == leftButtons[i])
            sendButtonMessage (button, "/Vq/Vz/rotaryRot/Down", i + 1, -1);
    }
}

// The last part of baseAddress is dropped and rebuilt from the button's state:
// "/Vq/Vz/rotaryPush/Down" with encoder 3 becomes "/Vq/Vz/rotaryPush/3/Down", or ends in "/3/Up"
// once released. Mode buttons pass -1 and get no number.
void controllerGUI::sendButtonMessage (juce::Button* button, const juce::String& baseAddress, int encoder, int rotation)
{
    const bool down = button->isDown();
    // A rotation is one step per press, carried as 1 or -1, so the release sends nothing.
    if (rotation != 0 && ! down)
        return;

    auto address = baseAddress.upToLastOccurrenceOf ("/", false, false);
    if (encoder > 0)
        address << "/" << encoder;
    address << (down ? "/Down" : "/Up");

    oscpkt::Message message (address.toStdString());
    if (rotation != 0)
        message.pushInt32 (rotation);

    addMessage (message);
}

void controllerGUI::buttonClicked (juce::Button* button)
{
    // The three channel banks have no long press and are therefore not listed.
    static const std::pair<int, const char*> longPresses[] = {
        { configButton, "/Vq/Vz/config/LongDown" }, { soloButton, "/Vq/Vz/solo/LongDown" },
        { groupsButton, "/Vq/Vz/groups/LongDown" }, { muteButton, "/Vq/Vz/mute/LongDown" },
        { ambButton, "/Vq/Vz/amb/LongDown" } };

    for (auto& [which, address] : longPresses)
        if (button == modeButtons[which])
            sendLongPress (button, address);
}

// Clicks sooner than 500 ms after the press end here; their Down and Up messages come from
// buttonStateChanged. The LongDown message carries no arguments and goes straight to handleInput.
void controllerGUI::sendLongPress (juce::Button* button, const juce::String& address)
{
    if ((float) button->getMillisecondsSinceButtonDown() < longPressThreshold)
        return;

    handleInput (oscpkt::Message (address.toStdString()));
}

//==============================================================================
void controllerGUI::testModeStep()
{
    if (! isVisible())
        return;

    ++testSteps;
    const float r = testRandom().nextFloat();
    // nextFloat stays below 1, so index stays within the children. Without children index is 0,
    // getChildComponent returns null and both casts below fail.
    const int index = (int) (r * (float) (getNumChildComponents() - 1));
    auto* child = getChildComponent (index);

    if (auto* b = dynamic_cast<juce::Button*> (child))
    {
        if (b->isVisible())
            b->triggerClick();
    }
    else if (auto* element = dynamic_cast<OscGUIElement*> (child))
    {
        if (! isGuiTestModeActive())
            element->startTestMode (getTestModeInterval());
    }
}

void controllerGUI::setTestMode (bool on)
{
    if (on)
    {
        VornaLog::write ("INFO: Front panel simulator: test mode on");
        startTestMode (getTestModeInterval());
    }
    else
    {
        stopTestTimer();
    }
}
