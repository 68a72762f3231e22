#include "ControllerFaders.h"

#include "VornaController.h"
#include "messaging/AppSettings.h"
#include "messaging/UserChannelMessages.h"

#include <cmath>

namespace
{
    int exclusiveSolo() { return getAppSettings()->getIntValue ("ExclusiveSolo", 0); }
    bool setting (const char* key, bool fallback) { return getAppSettings()->getBoolValue (key, fallback); }

    // Rounds halves to even, as the meter scale asks.
    int roundHalfEven (float x)
    {
        return (int) std::nearbyint (x);
    }
}

//==============================================================================
bool ControllerChannelWithFader::isLocalTarget() const
{
    return getTargetAddress() == juce::IPAddress ("127.0.0.1");
}

bool ControllerChannelWithFader::isOldFirmware() const
{
    auto* s = getSender();
    return s != nullptr && s->getDeviceFirmwareVersionNumber() < firstWholeMixFirmware;
}

void ControllerChannelWithFader::wakeSendThread() const
{
    if (auto* s = getSender())
        s->notify();
}

float ControllerChannelWithFader::getChannelPeakDb() const
{
    auto* s = getSender();
    return s != nullptr ? s->getChannelPeakGainDb() : 0.0f;
}

float ControllerChannelWithFader::getMasterPeakDb() const
{
    auto* s = getSender();
    return s != nullptr ? s->getMasterPeakGainDb() : 0.0f;
}

void ControllerChannelWithFader::sendWholeMix (RscUser& user)
{
    user.applyPeakGainLimits();
    RscUser::MessageList messages;
    user.appendOutputLevelMessage (messages);
    user.getChannelSettingsList().appendGainMessages (user.getMixNumber(), messages);
    sendMessages (messages);
}

bool ControllerChannelWithFader::updateBarLength (float levelDb, float referenceDb)
{
    const float b = levelToBarLength (levelDb, referenceDb);
    if (std::abs (b - barLength) <= 0.1f)
        return false;

    barLength = b;
    setDirty (true);
    return true;
}

void ControllerChannelWithFader::rotate (float& delta)
{
    auto* c = getChannel();
    auto* u = getUser();
    if (c == nullptr || u == nullptr || exclusiveSolo() == 2)
        return;

    setActive (true);
    const int mix = u->getMixNumber();

    if (c->isMuted() && delta > 0.0f && setting ("PvrxAutoUnmute", true))
    {
        sendMessage (c->clearMute (mix));
        return;
    }

    if (c->getChannelGainDb() < jumpLevelDb && delta > 0.0f)
    {
        c->setChannelGainDb (jumpLevelDb);
        sendMessage (c->makeGainMessage (mix));
        return;
    }

    const float step = getChannelGainStepDb();
    float change = delta * step;
    if (std::abs (delta) == 2.0f)
        change *= 0.5f;

    const float channelPeak = getChannelPeakDb();
    const float headroom = channelPeak + (getMasterPeakDb() - u->getOutputLevelDb()) - c->getChannelGainDb();
    if (! setting ("PvrxAutoMoreMe", false) && change > headroom)
        return;

    c->adjustChannelGainDb (change);

    const bool overPeak = c->getChannelGainDb() + change > channelPeak;
    if (overPeak)
    {
        wakeSendThread();
        c->setChannelGainDb (channelPeak + step);
    }

    if (! isLocalTarget())
    {
        if (isOldFirmware() || overPeak)
            sendWholeMix (*u);
        else
            sendMessage (c->makeGainMessage (mix));
        return;
    }

    if (c->getChannelGainDb() > 0.0f)
        c->setChannelGainDb (0.0f);
    sendMessage (c->makeGainMessage (mix));
}

void ControllerChannelWithFader::pushDown (int& pushMode)
{
    auto* c = getChannel();
    auto* u = getUser();
    if (c == nullptr || u == nullptr)
        return;

    if (pushMode == 1)
        sendMessages (c->toggleSolo (u->getMixNumber()));
    else if (pushMode == 2)
        sendMessages (c->toggleMute (u->getMixNumber()));
}

void ControllerChannelWithFader::updateDisplayText()
{
    auto* c = getChannel();
    if (c == nullptr)
    {
        switchOff();
        if (barLength != -1.0f)
            setDirty (true);
        barLength = -1.0f;
        return;
    }

    const float level = c->getChannelGainDb();
    updateBarLength (level, isLocalTarget() ? 0.0f : getChannelPeakDb());
    setTitle (showChannelName ? c->getChannelName() : juce::String ("LEVEL"));

    const bool changed = std::abs (lastLevel - level) >= 0.01f;
    lastLevel = level;
    setActive (isActive() || changed);

    auto* u = getUser();
    const bool audible = u == nullptr || u->getChannelSettingsList().isChannelAudible (c->getInputChannel());
    auto* controller = getController();

    if (controller != nullptr && controller->getPushMode() == 3)
        setLine3TextCentred ("& EDIT &");
    else if (c->isSolo())
        setLine3TextCentred (">>SOLO<<");
    else if (c->isMuted())
        setLine3TextCentred ("-MUTED-");
    else if (audible)
        setLine3TextRight (setting ("PvrxShowDecibels", true) || isActive() ? c->getChannelGainText (true) : juce::String());
    else
        setLine3TextCentred ("SILENT");

    if (exclusiveSolo() == 2 || audible)
        showChannelColour();
    else
        setColour (ControllerChannelWithFader::inaudibleGrey, false);
}

void ControllerChannelWithFader::paintDisplay (juce::Graphics& g)
{
    ControllerText::paintDisplay (g);
    drawLevelBar (barLength, g);
}

//==============================================================================
int ControllerChannelWithFaderAndMeters::meterPixels (float levelDb)
{
    return juce::jlimit (0, 36, 4 * roundHalfEven (levelDb * 0.6f * 0.25f) + 36);
}

void ControllerChannelWithFaderAndMeters::setStereoMeterLevels (int leftDb, int rightDb)
{
    const int l = meterPixels ((float) leftDb), r = meterPixels ((float) rightDb);
    if (l != leftMeter || r != rightMeter)
        setDirty (true);
    leftMeter = l;
    rightMeter = r;
}

void ControllerChannelWithFaderAndMeters::setMonoMeterLevel (int dB)
{
    const int l = meterPixels ((float) dB);
    if (l != leftMeter)
        setDirty (true);
    leftMeter = l;
    rightMeter = -1;
}

void ControllerChannelWithFaderAndMeters::paintMeters (juce::Graphics& g, int left, int right)
{
    g.setColour (juce::Colours::black);
    const float dashes[] = { 3.0f, 1.0f };

    auto dashed = [&] (float y, int length, float thickness)
    {
        if (length > 0)
            g.drawDashedLine (juce::Line<float> (0.0f, y, (float) length, y), dashes, 2, thickness);
    };

    if (right == -1)
    {
        dashed (15.5f, left, 3.0f);
    }
    else
    {
        dashed (14.5f, left, 1.0f);
        dashed (16.5f, right, 1.0f);
    }
}

void ControllerChannelWithFaderAndMeters::paintDisplay (juce::Graphics& g)
{
    ControllerChannelWithFader::paintDisplay (g);
    paintMeters (g, leftMeter, rightMeter);
}

//==============================================================================
void ControllerMasterWithFaderAndMeters::rotate (float& delta)
{
    auto* u = getUser();
    if (u == nullptr)
        return;

    if (u->getOutputLevelDb() < jumpLevelDb && delta > 0.0f)
        u->setOutputLevelDb (jumpLevelDb);

    const float step = getChannelGainStepDb();
    const float target = u->getOutputLevelDb() + step * delta;

    if (u->getMasterPeakGainDb() < target)
        wakeSendThread();

    u->setOutputLevelDb (target);

    if (isOldFirmware())
    {
        sendWholeMix (*u);
        return;
    }

    sendMessage (makeUserGaindBMessage (u->getMixNumber(), u->getOutputLevelDb()));
    u->applyPeakGainLimits();
}

void ControllerMasterWithFaderAndMeters::pushDown (int&)
{
    if (auto* controller = getController())
        if (setting ("PvrxLocalConfigMenuAvailable", true))
            controller->switchScreen (VornaController::mixSelectionScreen);
}

void ControllerMasterWithFaderAndMeters::updateDisplayText()
{
    auto* u = getUser();
    if (u == nullptr)
    {
        if (barLength != -1.0f)
            setDirty (true);
        barLength = -1.0f;
        return;
    }

    updateBarLength (u->getOutputLevelDb(), getMasterPeakDb());
    setTitle (u->getName());
    setLine3TextRight (u->getOutputLevelText());
}
