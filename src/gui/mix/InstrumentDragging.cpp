// What a stage icon does when the user drags it: the commit of its position into the mix
// model with the throttled messages, the stereo partner, group rotation, snapping and the
// maintenance auto-rotation clicks.

#include "Instrument.h"

#include "StageLayout.h"

#include "messaging/SerialNumbers.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"

#include <cmath>

namespace
{
    // Nearest integer, halves away from zero.
    float rnd (float v) noexcept
    {
        return std::isfinite (v) ? (float) std::round (v) : 0.0f;
    }

    // Azimuth and width are compared in half-degree steps: 12.3 gives 24.6, rounds to 25 and
    // yields 12.5.
    float roundedAzimuth (const RscUsersChannelSettings& c)  { return rnd (2.0f * c.getAzimuth()) / 2.0f; }
    float roundedWidth (const RscUsersChannelSettings& c)    { return rnd (2.0f * c.getWidth()) / 2.0f; }
    // Modes up to 2 count as height zero whatever elevation is stored, so a leftover value there
    // does not register as a change.
    float elevationOf (const RscUsersChannelSettings& c)     { return c.getChannelMode() > 2 ? c.getElevation() : 0.0f; }
    // Steps of 2.5 degrees: 11 / 2.5 = 4.4 rounds to 4 and yields 10.
    float roundedElevation (const RscUsersChannelSettings& c) { return rnd (elevationOf (c) / 2.5f) * 2.5f; }

    bool areModifierKeysFree()
    {
        const auto mods = juce::ModifierKeys::currentModifiers;
        return ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown() && ! mods.isRightButtonDown();
    }

}

// Null for an unlinked channel and for one linked to itself. Callers also test the result of the
// list lookup before using it.
RscUsersChannelSettings* Instrument::getPartnerChannel() const
{
    auto* channel = getChannelSettings();
    auto* mix = getUser();
    if (channel == nullptr || mix == nullptr || ! channel->isLinked()
        || channel->getLinkedStereoChannel() == channel->getInputChannel())
        return nullptr;

    return mix->getChannelSettingsList().getChannelByNumber (channel->getLinkedStereoChannel());
}

// Builds the whole batch first, then sends it in order: azimuth, elevation, width and finally
// mode.
void Instrument::sendPositionMessages (RscUsersChannelSettings& c, int mixNumber, bool sendMode, bool sendAzimuth,
                                       bool sendElevation, bool sendWidth)
{
    std::vector<oscpkt::Message> messages;
    if (sendAzimuth)
        messages.push_back (c.makeAzimuthMessage (mixNumber));
    if (sendElevation)
        messages.push_back (c.makeElevationMessage (mixNumber));
    if (sendWidth)
        messages.push_back (c.makeWidthMessage (mixNumber));
    if (sendMode)
        messages.push_back (c.makeModeMessage (mixNumber));

    for (auto& m : messages)
        sendToUnit (m);
}

void Instrument::placePartner (juce::Point<float> point, bool force)
{
    if (partner == nullptr)
        return;

    partner->setStagePosition (point);
    // Passing false for movePartner ends the chain here; otherwise the partner's commit would
    // place this icon in turn and the two would call each other endlessly.
    partner->commitPosition (force, false);
}

void Instrument::commitPosition (bool force, bool movePartner)
{
    auto* channel = getChannelSettings();
    auto* mix = getUser();
    if (channel == nullptr || mix == nullptr)
        return;

    const int mixNumber = mix->getMixNumber();
    const auto now = VornaTime::getApproximateMillisecondCounter();
    // If the counter is behind the stored time, the unsigned difference below would wrap to a huge
    // value and defeat the throttle. Pulling the stored time back makes the difference 0.
    if (now < lastCommitTime)
        lastCommitTime = now;
    if (! force && now - lastCommitTime <= (juce::uint32) commitInterval)
        return;

    const auto p = getStagePositionForSend();
    channel->sanitiseLocation();
    const float z = channel->LocationZ;
    // Rounded values from before the model is touched. The end of the method compares against
    // them, so a move that stays within one rounding step, such as azimuth 12.3 to 12.6 (both
    // 12.5), sends no azimuth unless forced.
    const float az0 = roundedAzimuth (*channel);
    const float el0 = roundedElevation (*channel);
    const float w0 = roundedWidth (*channel);
    const int mode0 = channel->getChannelMode();
    const auto orientation = getStageOrientation (*mix);

    if (viewMode == 0)
    {
        if (mix->isTrackerFrozen())
            channel->setListenerOrientation (Quaternion());
        channel->setPositionFromXY (p.x, p.y, z);
        // This view's position carries no height, so the earlier elevation is put back, rounded to
        // its step. The mode is read again because the new position may have changed it.
        channel->setElevation (channel->getChannelMode() >= 3 ? el0 : 0.0f);
    }
    else
    {
        // This view maps the stage square straight to angles: y 0.5 becomes azimuth -90 (left is
        // positive on the stage but negative in the model) and x 0.5 becomes elevation 45.
        channel->setListenerOrientation (Quaternion());
        channel->setAzimuthDirect (-p.y * 180.0f);
        channel->setElevation (p.x * 90.0f);
    }

    // Both branches above may have swapped in a neutral orientation for the conversion, so the
    // stage orientation is set again before anything else uses the channel.
    channel->setListenerOrientation (orientation);

    auto* partnerChannel = getPartnerChannel();

    if (channel->getChannelMode() <= 2 && isSecondFunctionActive() && channel->isLinked() && ! channel->getStereoPanMode())
    {
        channel->setStereoPanMode (true);
        if (partnerChannel != nullptr)
            partnerChannel->setStereoPanMode (true);
    }

    if (partner != nullptr)
    {
        // With no modifier held and the partner not being dragged itself, the partner follows this
        // icon. Otherwise it stays where it is, and the pair's width is recalculated from the two
        // positions.
        if (! partner->dragging && areModifierKeysFree() && ! isSecondFunctionActive())
        {
            if (channel->isLinked() && channel->getChannelMode() >= 1 && movePartner)
            {
                if (channel->getChannelMode() >= 3)
                {
                    if (mode0 == 2 && partnerChannel != nullptr)
                    {
                        // The pair has just left the stereo line: both go onto the ring,
                        // mirrored about the front.
                        const float lambda = std::atan2 (p.y, p.x) * (-180.0f / juce::MathConstants<float>::pi);
                        // Example: p = (0.5, 0.5) lies at stage angle 45, so lambda is -45. This
                        // channel gets azimuth -45 and width 90, the partner azimuth 45 and width
                        // -90.
                        channel->setChannelMode (3);
                        channel->setAzimuthDirect (lambda);
                        channel->setWidthDirect (-2.0f * lambda);
                        partnerChannel->setChannelMode (3);
                        partnerChannel->setAzimuthDirect (-lambda);
                        partnerChannel->setWidthDirect (2.0f * lambda);
                        // Refreshes pairAngle for the new ring positions, since later moves place
                        // the partner by it.
                        updatePairWidth();

                        auto& lower = channel->isPrimaryOfPair() ? *channel : *partnerChannel;
                        sendPositionMessages (lower, mixNumber, true, true, false, true);
                        return;
                    }

                    const auto q = getStagePositionForSend();
                    juce::Point<float> point;
                    if (viewMode == 0)
                    {
                        // Rotates this position by pairAngle about the stage centre, which keeps
                        // the angle between the two. With -90 degrees, (1, 1) puts the partner at
                        // (1, -1).
                        const float c = std::cos (pairAngle), s = std::sin (pairAngle);
                        point = { c * q.x - s * q.y, s * q.x + c * q.y };
                    }
                    else
                    {
                        // Here y spans a full turn from -1 to 1, so the angle becomes an offset in
                        // half turns and wraps at the edge: 0.8 plus a quarter turn (0.5) is 1.3,
                        // which becomes -0.7.
                        float y = q.y + pairAngle / juce::MathConstants<float>::pi;
                        if (y > 1.0f)
                            y -= 2.0f;
                        else if (y < -1.0f)
                            y += 2.0f;
                        point = { q.x, y };
                    }
                    placePartner (point, force);
                }
                else
                {
                    // In stereo pan mode the partner keeps its sideways distance, using the
                    // inverse of the 0.38 formula in updatePairWidth(). Otherwise it mirrors this
                    // icon about the centre line.
                    const auto point = channel->getStereoPanMode()
                                           ? juce::Point<float> (p.x, p.y + 2.0f * pairAngle * 0.38f / juce::MathConstants<float>::pi)
                                           : juce::Point<float> (p.x, -p.y);
                    placePartner (point, force);
                }
            }
        }
        else if (channel->isLinked() && movePartner)
        {
            // Keeps both icons of the pair at the same height in this view; the partner's
            // horizontal place is untouched.
            if (viewMode == 1)
                partner->setTopLeftPosition (partner->getX(), getY());
            updatePairWidth();
            // Forced, because the partner may be the primary channel, the one of the pair that
            // sends, and the throttle could otherwise swallow the new width.
            partner->commitPosition (true, false);
        }
    }

    // One channel speaks for the pair, so the other updates its model values without sending. A
    // forced commit repeats azimuth in any case, mode and width for linked channels, and elevation
    // in view mode 1.
    if (channel->isPrimaryOfPair())
    {
        const bool linked = channel->isLinked();
        sendPositionMessages (*channel, mixNumber,
                              channel->getChannelMode() != mode0 || (force && linked),
                              roundedAzimuth (*channel) != az0 || force,
                              roundedElevation (*channel) != el0 || (force && viewMode == 1),
                              roundedWidth (*channel) != w0 || (force && linked));
    }

    lastCommitTime = now;
}

// Derives pairAngle and both widths from the two model locations, and copies this channel's mode
// to the other. During group rotation it leaves everything as it was.
void Instrument::updatePairWidth()
{
    auto* channel = getChannelSettings();
    if (channel == nullptr || groupRotation)
        return;

    auto* other = getPartnerChannel();
    if (other == nullptr)
        return;

    channel->sanitiseLocation();
    other->sanitiseLocation();
    // The arguments are swapped (x first), so the difference is the other's stage angle minus this
    // one's. For (1, 1) and (1, -1) it is 45 - 135 = -90 degrees, giving widths 90 here and -90
    // there.
    pairAngle = std::atan2 (channel->LocationX, channel->LocationY) - std::atan2 (other->LocationX, other->LocationY);

    float o = 0.0f;
    if (channel->getChannelMode() > 2)
    {
        o = juce::radiansToDegrees (pairAngle);
    }
    else
    {
        // On the stereo line, width follows sideways distance: from y 0.19 to -0.19 the difference
        // is -0.38, so o is -90. pairAngle stores the same value in radians for commitPosition().
        o = (other->LocationY - channel->LocationY) * 0.5f / 0.38f * 180.0f;
        pairAngle = juce::degreesToRadians (o);
    }

    if (other->getChannelMode() != channel->getChannelMode())
        other->setChannelMode (channel->getChannelMode());

    channel->setWidthDirect (-o);
    other->setWidthDirect (o);
}

// Rounds azimuth and elevation to multiples of step: with 45, an azimuth of 50 becomes 45. A step
// of 0 leaves the channel alone.
void Instrument::snapToGrid (float step)
{
    auto* channel = getChannelSettings();
    if (channel == nullptr || ! (step > 0.0f))
        return;

    channel->setAzimuthDirect (rnd (channel->getAzimuthDegrees() / step) * step);
    channel->setElevation (rnd (elevationOf (*channel) / step) * step);

    channel->updateLocationFromPolar();

    // The icons must take up the snapped position now, because the commit that follows in
    // mouseUp() reads the icon's place and would write the unsnapped one back.
    updateFromState (false);
    if (partner != nullptr)
        partner->updateFromState (false);
}

void Instrument::selectOnStage()
{
    if (isEnabled() && stageView != nullptr)
        stageView->setSelectedInstrument (this);
}

int Instrument::countRotationChannels() const
{
    auto* mix = getUser();
    if (mix == nullptr)
        return 0;

    auto& list = mix->getChannelSettingsList();
    if (focusGroup == -1 || focusGroup == soloedChannelsGroup)
        return list.countListedChannels();
    return list.countVisibleChannelsInGroup (focusGroup);
}

//==============================================================================
void Instrument::mouseDown (const juce::MouseEvent& e)
{
    auto* channel = getChannelSettings();
    auto* mix = getUser();

    if (isEnabled() && (getParentComponent() == nullptr || getParentComponent()->isEnabled()))
    {
        label.setColour (juce::Label::backgroundColourId, juce::Colour (0xff555555));
        toFront (false);
        dragger.startDraggingComponent (this, e);
        dragging = true;
        // Records the pair's angle before the first move, as commitPosition() uses it to place the
        // partner during the drag.
        updatePairWidth();

        if (channel != nullptr && mix != nullptr)
        {
            // The tracker orientation applies when channel and mix are both in mode 4; otherwise a
            // neutral one is used. Both channels of a pair get the same one, so their positions
            // stay comparable.
            const bool tracked = channel->getChannelMode() == 4 && mix->getMode() == 4;
            const auto q = tracked ? getStageOrientation (*mix) : Quaternion();
            channel->setListenerOrientation (q);
            if (auto* other = getPartnerChannel())
                other->setListenerOrientation (q);

            updateLabelVisibility();

            if (channel->getChannelMode() <= 2 && channel->isLinked() && ! channel->getStereoPanMode()
                && (isSecondFunctionActive() || e.mods.isRightButtonDown()))
            {
                channel->setStereoPanMode (true);
                if (auto* other = getPartnerChannel())
                    other->setStereoPanMode (true);
            }
        }
    }

    // Ctrl-clicks add up, with Shift reversing the direction: three Ctrl-left clicks and one with
    // Shift leave azimuthDrift at 2. Any other click resets both drifts. This also runs when the
    // icon is disabled.
    if (e.mods.isCtrlDown() && e.mods.isLeftButtonDown())
        azimuthDrift += e.mods.isShiftDown() ? -1.0f : 1.0f;
    else if (e.mods.isCtrlDown() && e.mods.isRightButtonDown())
        elevationDrift += e.mods.isShiftDown() ? -1.0f : 1.0f;
    else
        azimuthDrift = elevationDrift = 0.0f;

    selectOnStage();
}

void Instrument::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! dragging)
        return;

    // Moving the component triggers moved(), where the commit takes place.
    dragger.dragComponent (this, e, nullptr);

    if ((e.mods.isCtrlDown() || isSecondFunctionActive()) && getParentComponent() != nullptr)
        getParentComponent()->repaint();
}

void Instrument::moved()
{
    auto* channel = getChannelSettings();
    auto* mix = getUser();
    // Moves made by code, such as placing the partner or following the model, stop here, so they
    // are not written back as if the user had dragged.
    if (! dragging || channel == nullptr || mix == nullptr)
        return;

    const float a0 = channel->getAzimuth();
    const int m0 = channel->getChannelMode();
    commitPosition (false, ! groupRotation || m0 < 3);
    const float a1 = channel->getAzimuth();

    // While the channel is in a stereo mode the counter is held at 5. After it reaches the ring,
    // group rotation starts with the fifth move, which keeps the azimuth jump of the change out of
    // the group.
    if (m0 < 3)
        rotationHoldoff = 5;
    else if (rotationHoldoff > 0)
        --rotationHoldoff;

    const auto now = VornaTime::getMillisecondCounter();
    if (now < lastGroupSendTime)
        lastGroupSendTime = now;

    const int n = countRotationChannels();
    auto* connection = getSender();
    const int type = connection != nullptr ? (connection->isDemoMode() ? 1000 : connection->getDeviceType()) : 0;
    const int factor = getDeviceGeneration (type) < 2 ? 10 : 1;
    // The gap between group sends grows with the number of channels: with commitInterval 10 and 8
    // channels it is 80 ms, or 800 ms for device generations below 2.
    const bool sendNow = lastGroupSendTime + (juce::uint32) (factor * commitInterval * n) < now;
    if (sendNow)
        lastGroupSendTime = now;

    // The group turns by the change this move made to the dragged channel's azimuth.
    if (groupRotation && channel->getChannelMode() > 2 && rotationHoldoff <= 0)
        rotateChannelAzimuths (a1 - a0, focusGroup, channel->getInputChannel(), sendNow);

    updateLabelVisibility();
    noteUserActivity();
    if (stageView != nullptr)
        stageView->updateOrbitHeightDisplay();
}

void Instrument::mouseUp (const juce::MouseEvent& e)
{
    auto* channel = getChannelSettings();

    if (isEnabled() && dragging)
    {
        // Cleared first, so that icon moves caused by snapping do not run through moved() as drag
        // steps.
        dragging = false;
        // Ctrl takes precedence over the second function: 45 degree steps against 15.
        const float step = e.mods.isCtrlDown() ? 45.0f : (isSecondFunctionActive() ? 15.0f : 0.0f);
        snapToGrid (step);
        commitPosition (true, ! groupRotation || (channel != nullptr && channel->getChannelMode() < 3));
        toBack();

        if (auto* parent = getParentComponent())
            parent->postCommandMessage (1);

        updateLabelVisibility();

        // A turn of zero degrees with sending on, so that azimuths held back by the throttle in
        // moved() still go out at the end of the drag.
        if (groupRotation && channel != nullptr)
            rotateChannelAzimuths (0.0f, focusGroup, channel->getInputChannel(), true);

        if (stageView != nullptr)
            stageView->setSelectedInstrument (nullptr);
    }

    // Repeated outside the block, so a drag also ends if the icon was disabled meanwhile.
    dragging = false;
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
}

void Instrument::mouseDoubleClick (const juce::MouseEvent&)
{
    auto* channel = getChannelSettings();
    if (channel == nullptr || ! channel->isLinked() || channel->getChannelMode() > 2 || ! channel->getStereoPanMode())
        return;

    channel->setStereoPanMode (false);
    if (auto* other = getPartnerChannel())
        other->setStereoPanMode (false);
    // With pan mode off, this commit puts the partner back at the mirrored position.
    commitPosition (true, true);
}

void Instrument::testModeStep()
{
    auto* channel = getChannelSettings();
    if (channel == nullptr || channel->getChannelMode() >= 4)
        return;

    auto p = getStagePosition();
    auto& random = juce::Random::getSystemRandom();
    // Each coordinate shifts by a random amount between -0.05 and 0.05.
    p.x += ((float) random.nextInt (32768) / 32767.0f - 0.5f) * 0.1f;
    p.y += ((float) random.nextInt (32768) / 32767.0f - 0.5f) * 0.1f;
    setStagePosition (p);
    commitPosition (true, ! groupRotation || channel->getChannelMode() < 3);
}
