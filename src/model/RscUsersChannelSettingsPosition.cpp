// The channel's place on the virtual stage: conversions between the Cartesian and polar
// forms, azimuth, elevation and width in every channel mode, placement from the stage
// view, the listener orientation, and stereo pairs.
//
// The modes share one stored position so that switching modes keeps what the user sees.
// In the stereo modes LocationY carries the direction (azimuth +-90 <-> LocationY -+0.38)
// and, for a pair without the stereo-pan form, the pair's width (w <-> LocationY =
// w/180 x 0.38 on the primary channel, the partner holding -w). In the three-dimensional
// modes Phi and Theta carry the channel's own direction: the pair's centre azimuth minus
// WidthOffset.

#include "RscUsersChannelSettings.h"

#include "RscUser.h"
#include "RscUsersChannelSettingsList.h"
#include "messaging/VornaLog.h"

#include <cmath>

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr float halfPi = juce::MathConstants<float>::halfPi;
    constexpr float stereoRadius = RscUsersChannelSettings::getStereoRadius();
    // At or below this distance a location counts as having no direction, so
    // updatePolarFromLocation() leaves the polar values alone.
    constexpr float polarThreshold = 1e-7f;
    constexpr float locationLimit = 1000.0f;

    float toDegrees (float radians) { return radians * 180.0f / pi; }

    // Gives 0 for zero and also for a value that is not a number, as both comparisons then fail.
    float signOf (float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

    // One step of the wrap of widths and azimuths in degrees.
    float wrapOnce (float x)
    {
        // Meant for values outside the half turn: 200 gives -(360 - 200) = -160 and -190 gives
        // 170. A value already inside would be moved out, 90 becoming -270, so callers test the
        // range first.
        const auto a = std::fmod (x, 360.0f);
        return std::fmod (signOf (a) * (std::abs (a) - 360.0f), 360.0f);
    }

    // The wrap repeated until the value lies in (-180, 180]; a value that is not a number
    // is handed back as it is instead of wrapping for ever.
    float wrapIntoHalfTurn (float x)
    {
        // One step is not enough for some inputs: 540 leaves 180 after the remainder, becomes
        // -180, and needs a second step to reach 180. The open lower end makes 180 the single form
        // of the direction straight behind.
        for (int i = 0; i < 4 && std::isfinite (x) && ! (x > -180.0f && x <= 180.0f); ++i)
            x = wrapOnce (x);

        return x;
    }

    float limitLocation (float v)
    {
        // An infinite value ends at the limit of 1000, while one that is not a number has no
        // nearest limit and becomes 1.
        return std::isnan (v) ? 1.0f : juce::jlimit (-locationLimit, locationLimit, v);
    }

    // In these modes the direction is read from Phi and Theta; in modes 1 and 2 it is read from
    // LocationY.
    bool isPolarMode (int mode) noexcept { return mode == 3 || mode == 4; }

    // The distance of a point, or a small value in place of 0, so that angles stay numbers.
    float distanceOrTiny (const ChannelVector3& p)
    {
        const auto r = std::sqrt (p.x * p.x + p.y * p.y + p.z * p.z);
        return r > 0.0f ? r : 1e-5f;
    }

    // Negating the vector part gives the inverse only for a quaternion of length 1.
    Quaternion inverted (const Quaternion& q) { return { -q.x, -q.y, -q.z, q.w }; }
}

//==============================================================================
void RscUsersChannelSettings::sanitiseLocation()
{
    LocationX = limitLocation (LocationX);
    LocationY = limitLocation (LocationY);
    LocationZ = limitLocation (LocationZ);
}

void RscUsersChannelSettings::updatePolarFromLocation()
{
    // Theta is the angle from the +Z axis, so a point in the horizontal plane has Theta = pi/2,
    // and Phi is the angle in that plane from +X towards +Y.
    const auto r = std::sqrt (LocationX * LocationX + LocationY * LocationY + LocationZ * LocationZ);

    // Written as a negated comparison so that a distance that is not a number leaves here too. At
    // the origin R, Theta and Phi keep their previous values, which preserves the last known
    // direction.
    if (! (r > polarThreshold))
        return;

    R = r;
    Theta = std::acos (LocationZ / r);

    // On the Z axis the direction in the plane is undefined: Phi keeps its value.
    if (std::abs (LocationX) > polarThreshold || std::abs (LocationY) > polarThreshold)
        Phi = std::atan2 (LocationY, LocationX);
}

void RscUsersChannelSettings::updateLocationFromPolar()
{
    // The reverse of updatePolarFromLocation(). The result is not limited here; callers that need
    // the limits run sanitiseLocation() themselves.
    LocationX = R * std::sin (Theta) * std::cos (Phi);
    LocationY = R * std::sin (Theta) * std::sin (Phi);
    LocationZ = R * std::cos (Theta);
}

void RscUsersChannelSettings::setLocation (float x, float y, float z)
{
    LocationX = x;
    LocationY = y;
    LocationZ = z;
    // Limiting comes before the conversion, so that no invalid coordinate gets into R, Theta or
    // Phi.
    sanitiseLocation();
    updatePolarFromLocation();
    recordChange();
}

// Not const, because the stored coordinates themselves are limited before they are returned. The
// polar values are not recomputed and no change is recorded.
ChannelVector3 RscUsersChannelSettings::getLocation()
{
    sanitiseLocation();
    return { LocationX, LocationY, LocationZ };
}

//==============================================================================
float RscUsersChannelSettings::getElevation() const
{
    // Since Theta counts from +Z, the result grows towards -Z: Theta = 0 gives -90, pi/2 gives 0
    // and pi gives 90.
    return isPolarMode (ChannelMode) ? toDegrees (Theta - halfPi) : 0.0f;
}

float RscUsersChannelSettings::getElevationRounded() const
{
    // Steps of 2.5 degrees: 11 / 2.5 = 4.4 rounds to 4, which gives 10.
    return std::round (getElevation() / 2.5f) * 2.5f;
}

float RscUsersChannelSettings::getAzimuthDegrees() const
{
    // The channel's own direction, without the pair's width. Azimuth runs against Phi, so Phi =
    // pi/2 is -90 degrees.
    if (isPolarMode (ChannelMode))
        return wrapIntoHalfTurn (-toDegrees (Phi));

    // LocationY = 0.19 is half the radius and gives -45. For a linked pair without SPan the same
    // field holds the width, so this is the edge on which the channel sits.
    return juce::jlimit (-90.0f, 90.0f, LocationY / -stereoRadius * 90.0f);
}

float RscUsersChannelSettings::getWidth() const
{
    if (! isLinked())
        return 0.0f;

    // The width is signed: copyStereoPartnerSettings() gives the partner the negative value, so
    // that the two channels lie on opposite sides of one centre.
    if (isPolarMode (ChannelMode) || (ChannelMode == 2 && SPan))
        return WidthOffset * 2.0f;

    // Here LocationY holds the width itself: 0.19 / 0.38 x 180 = 90 degrees.
    if (ChannelMode == 2)
        return juce::jlimit (-180.0f, 180.0f, LocationY / stereoRadius * 180.0f);

    return 0.0f;
}

float RscUsersChannelSettings::getAzimuth() const
{
    // The pair's centre is the own direction plus half the width. With WidthOffset = 30 and Phi =
    // 0 the width is 60 and the centre lies at 30. For an unlinked channel the width is 0 and the
    // centre equals the own direction.
    if (isPolarMode (ChannelMode))
        return wrapIntoHalfTurn (getWidth() * 0.5f - toDegrees (Phi));

    if (ChannelMode == 2 && (! isLinked() || SPan))
    {
        auto v = getWidth() * 0.5f - LocationY / stereoRadius * 90.0f;

        // Folded back onto the front half; bounded so that a value that is not a
        // number cannot keep the loops going.
        for (int i = 0; i < 8 && v < -90.0f; ++i)
            v = -180.0f - v;

        // 120 becomes 60: the mirror image in front of the listener with the same sideways
        // position.
        for (int i = 0; i < 8 && v > 90.0f; ++i)
            v = 180.0f - v;

        return v;
    }

    // Mode 1 has no direction, and a linked pair in mode 2 without SPan is centred by definition.
    return 0.0f;
}

//==============================================================================
void RscUsersChannelSettings::placeOnStereoPlane (float lateral)
{
    // The point stays on the front half of the circle: the root makes LocationX zero or positive
    // and LocationZ is cleared. Limiting first keeps the root's argument from going negative.
    const auto y = juce::jlimit (-stereoRadius, stereoRadius, lateral);
    LocationX = std::sqrt (stereoRadius * stereoRadius - y * y);
    LocationY = y;
    LocationZ = 0.0f;
    updatePolarFromLocation();
}

void RscUsersChannelSettings::setElevation (float degrees)
{
    const auto e = juce::jlimit (-90.0f, 90.0f, degrees);
    // Elevation 30 gives Theta = 120 degrees and so LocationZ = R x cos(120) = -R/2. Theta and the
    // location are written in modes 1 and 2 as well, although getElevation() reports 0 there.
    Theta = e / 180.0f * pi + halfPi;
    updateLocationFromPolar();
    recordChange();
}

void RscUsersChannelSettings::setAzimuth (float degrees)
{
    if (ChannelMode < 1)
    {
        recordChange();
        return;
    }

    if (isPolarMode (ChannelMode))
    {
        // The argument is the pair's centre, while Phi holds the own direction, so half the width
        // is taken off. With WidthOffset = 30, an azimuth of 90 stores the direction 60, that is
        // Phi = -pi/3. The getters wrap the angle when they read it.
        const auto s = isLinked() ? WidthOffset * 2.0f : 0.0f;
        Phi = std::fmod (degrees - s * 0.5f, 360.0f) / -180.0f * pi;
        updateLocationFromPolar();
        recordChange();
        return;
    }

    const auto w = getWidth();
    // The centre is limited so that both edges stay within +-90 degrees: a width of 60 allows
    // centres from -60 to 60.
    auto a = juce::jmin (degrees, 90.0f - std::abs (w) / 2.0f);
    a = juce::jmax (a, std::abs (w) / 2.0f - 90.0f);

    float g = 0.0f;
    if (ChannelMode == 2 && isLinked())
        g = SPan ? WidthOffset * 2.0f : juce::jlimit (-180.0f, 180.0f, LocationY / stereoRadius * 180.0f);

    // Own direction = centre minus half the width, turned into a LocationY. The case below
    // replaces it for a pair without SPan: a width of 90 in mode 2 gives -45 / -90 x 0.38 = 0.19,
    // which getWidth() reads back as 90, so centring keeps the width.
    auto y = (a - g / 2.0f) / -90.0f * stereoRadius;

    // A linked pair without the stereo-pan form is always centred; only its width counts.
    if (isLinked() && ! SPan)
        y = juce::jlimit (-90.0f, 90.0f, -w / 2.0f) / -90.0f * stereoRadius;

    placeOnStereoPlane (y);
    recordChange();
}

void RscUsersChannelSettings::setAzimuthDirect (float degrees)
{
    // Sets the channel's own direction and leaves WidthOffset out of the sum, unlike setAzimuth(),
    // which takes the centre of the pair. For a linked pair in mode 2 without SPan this overwrites
    // the width, as both live in LocationY.
    if (ChannelMode >= 1)
    {
        if (isPolarMode (ChannelMode))
        {
            Phi = degrees / -180.0f * pi;
            updateLocationFromPolar();
        }
        else
        {
            placeOnStereoPlane (juce::jlimit (-90.0f, 90.0f, degrees) / -90.0f * stereoRadius);
        }
    }

    recordChange();
}

bool RscUsersChannelSettings::setAzimuthKeepingWidth (float degrees)
{
    auto a = degrees;
    if (ChannelMode == 1 || ChannelMode == 2)
        a = juce::jlimit (-90.0f, 90.0f, a);

    setAzimuth (a);

    // setAzimuth() may have limited the centre, so the value read back shows by how many degrees
    // the request was missed.
    const auto missed = std::abs (a - getAzimuth());

    // The centre cannot be reached because an edge of the pair would pass +-90 degrees:
    // the pair narrows instead.
    if (isLinked() && ChannelMode == 2 && missed > 1e-4f)
    {
        const auto w = getWidth();
        // With SPan, width 120 and a requested centre of 50, setAzimuth() stops at 30 and misses
        // by 20. The width shrinks by twice that to 80, whose limit is exactly 50, and the second
        // setAzimuth() reaches it. Passing false keeps setWidth() from calling this method again.
        setWidth (w + (w >= 0.0f ? -2.0f : 2.0f) * missed, false);
        setAzimuth (a);
        return true;
    }

    return false;
}

void RscUsersChannelSettings::setWidth (float degrees, bool keepEdge)
{
    auto w = degrees;
    bool flipped = false;

    if (isPolarMode (ChannelMode))
    {
        if (w > 180.0f || w < -180.0f)
        {
            // A width of 200 around centre 0 has this channel at -100. Wrapped, it is -160 around
            // centre 180, which puts the channel at 180 + 80 = 260, again -100. That is why a
            // wrapped width also turns the centre by 180 degrees below.
            w = wrapOnce (w);
            flipped = true;
        }
    }
    else
    {
        w = juce::jlimit (-180.0f, 180.0f, w);
    }

    if (! isLinked())
        w = 0.0f;

    // Read before WidthOffset changes, because getAzimuth() derives the centre from it. Afterwards
    // the centre is set again and the own direction moves instead.
    const auto a0 = getAzimuth();

    if (isPolarMode (ChannelMode) || (ChannelMode == 2 && SPan))
    {
        WidthOffset = w / 2.0f;

        // With keepEdge a centre that the new width no longer allows makes the pair narrower;
        // without it setAzimuth() shifts the centre instead.
        if (keepEdge)
            setAzimuthKeepingWidth (a0);
        else
            setAzimuth (std::fmod (a0 + (flipped ? 180.0f : 0.0f), 360.0f));

        updateLocationFromPolar();
    }
    else if (isLinked())
    {
        if (! SPan)
            setAzimuth (0.0f);

        // The width takes the place of the direction: 90 degrees becomes 0.19, and -0.19 on the
        // partner. LocationX stays as it is, so the polar values have to be derived again.
        LocationY = w / 180.0f * stereoRadius;
        updatePolarFromLocation();
    }

    recordChange();
}

void RscUsersChannelSettings::setWidthDirect (float degrees)
{
    // Phi is untouched, so in the polar modes the channel stays where it is and the pair's centre
    // moves; setWidth() does the opposite and holds the centre.
    auto w = degrees;
    if (w > 180.0f || w <= -180.0f)
        w = wrapOnce (w);

    WidthOffset = isLinked() ? w / 2.0f : 0.0f;
    updateLocationFromPolar();
    recordChange();
}

void RscUsersChannelSettings::setStereoPanMode (bool on)
{
    // Centre and width have to be read before SPan changes, since LocationY stands for the width
    // without it and for the direction with it. The width is restored first, because setAzimuth()
    // subtracts half of it.
    const auto a = getAzimuth();
    const auto w = getWidth();
    SPan = on;
    setWidth (w, false);
    setAzimuth (a);
    recordChange();
}

void RscUsersChannelSettings::setChannelMode (int mode)
{
    if (mode == ChannelMode)
        return;

    // Mode 0 is not stored: it hides the channel.
    if (mode == 0)
    {
        setVisible (false);
        return;
    }

    // Both values are read under the old mode and written under the new one, where other fields
    // hold them. Any other mode number is limited to 1 to 4.
    const auto a = getAzimuth();
    const auto w = getWidth();
    ChannelMode = juce::jlimit (1, 4, mode);
    setAzimuth (a);
    setWidth (w, false);
    sanitiseLocation();
    updateLocationFromPolar();
    recordChange();
}

//==============================================================================
void RscUsersChannelSettings::setPositionFromXY (float x, float y, float z)
{
    const auto d = std::sqrt (x * x + y * y);
    ChannelVector3 p { x, y, z };
    auto mode = ChannelMode;

    if (d < 0.51f || InputChannel < 0)
    {
        // Close to the middle only the sideways position counts: the point is moved onto the front
        // arc, and its depth and height are dropped. An x of -0.2 with y = 0.1 ends at about
        // (0.367, 0.1, 0).
        const auto lateral = juce::jlimit (-stereoRadius, stereoRadius, y);
        p = { std::sqrt (stereoRadius * stereoRadius - lateral * lateral), lateral, 0.0f };
        mode = 2;
    }
    else if (d > 0.745f)
    {
        // The front of the stage view is the front of the listener's current head direction.
        const auto turned = rotateVectorByQuaternion (inverted (listenerOrientation), p);
        // The distance d was measured before the turn; a turn about the Z axis, as
        // setListenerOrientation() stores it, leaves it unchanged. The height is not scaled.
        p = { turned.x * getMode4Radius() / d, turned.y * getMode4Radius() / d, turned.z };
        setListenerOrientation (lastOrientation);
        mode = 4;
    }
    else if (d > stereoRadius && d < 0.745f)
    {
        // Distances below 0.51 were taken above, so this ring starts there. lastOrientation is
        // kept for a later move to mode 4.
        listenerOrientation = Quaternion();
        p = { x * getMode3Radius() / d, y * getMode3Radius() / d, z };
        mode = 3;
    }

    // The fields are stored first because setChannelMode() returns at once when the mode stays the
    // same, and these values are then the whole result.
    LocationX = p.x;
    LocationY = p.y;
    LocationZ = p.z;
    sanitiseLocation();
    updatePolarFromLocation();
    setChannelMode (mode);
    recordChange();
}

void RscUsersChannelSettings::setPositionFromXYKeepingHeight (float x, float y)
{
    // A point that ends within 0.51 of the centre still gets LocationZ = 0, so the height is lost
    // there.
    setPositionFromXY (x, y, LocationZ);
    sanitiseLocation();
    recordChange();
}

void RscUsersChannelSettings::setListenerOrientation (const Quaternion& q)
{
    // Pitch and roll are dropped, and the stored quaternion turns about Z by the negative yaw: 90
    // degrees gives about (0, 0, -0.707, 0.707).
    const auto yaw = quaternionToEulerAngles (q).yaw;
    listenerOrientation = { 0.0f, 0.0f, -std::sin (yaw / 2.0f), std::cos (yaw / 2.0f) };
    lastOrientation = listenerOrientation;
    recordChange();
}

RscUsersChannelSettings::Direction RscUsersChannelSettings::computeRelativeDirection (const Quaternion& q, bool useOrientation,
                                                                                     int modeLimit)
{
    Direction direction;
    const ChannelVector3 location { LocationX, LocationY, LocationZ };

    if (ChannelMode == 4 && useOrientation)
    {
        // Turning the point by the inverse of the head rotation keeps the source fixed in the room
        // while the listener moves.
        const auto p = rotateVectorByQuaternion (inverted (q), location);
        direction.azimuth = toDegrees (std::atan2 (p.y, p.x));
        direction.elevation = toDegrees (std::acos (p.z / distanceOrTiny (p))) - 90.0f;
    }
    else if (ChannelMode > 2 && modeLimit > 2)
    {
        direction.azimuth = toDegrees (std::atan2 (LocationY, LocationX));
        direction.elevation = toDegrees (std::acos (LocationZ / distanceOrTiny (location))) - 90.0f;
    }
    else
    {
        direction.elevation = 0.0f;
        // getAzimuthDegrees() runs against atan2, so its sign is changed to match the branches
        // above: LocationY = 0.38 reads as -90 and becomes 90 here.
        direction.azimuth = (ChannelMode == 1 || modeLimit == 1) ? 0.0f : -getAzimuthDegrees();
    }

    // Remembered in every mode, also when the orientation was not used, because
    // setPositionFromXY() takes it up when a channel moves to mode 4.
    lastOrientation = q;
    return direction;
}

RscUsersChannelSettings::StagePoint RscUsersChannelSettings::computeStagePoint (const Quaternion& q, bool useOrientation,
                                                                               int modeLimit)
{
    const auto yawOnly = makeYawQuaternion (quaternionToEulerAngles (q).yaw);
    // Runs before the early return below, so lastOrientation is updated, with the yaw alone, even
    // when no point is computed.
    const auto direction = computeRelativeDirection (yawOnly, useOrientation, modeLimit);
    const auto m = juce::jmin (modeLimit, ChannelMode);

    if (m < 2)
        return {};

    if (m == 2)
    {
        // A limit of 2 can apply to a channel in mode 3 or 4, whose azimuth reaches behind the
        // listener. It is folded to the front: 150 becomes 30 and lands at about -0.127.
        auto u = getAzimuthDegrees();
        if (u > 90.0f)
            u = 180.0f - u;
        else if (u < -90.0f)
            u = -180.0f - u;

        return { 0.0f, juce::jlimit (-stereoRadius, stereoRadius, u / -90.0f * stereoRadius) };
    }

    const auto radius = m == 3 ? getMode3Radius() : getMode4Radius();
    const auto azimuth = direction.azimuth / 180.0f * pi;
    return { std::cos (azimuth) * radius, std::sin (azimuth) * radius };
}

//==============================================================================
bool RscUsersChannelSettings::setLinkedStereoChannel (bool link, int partner, RscUsersChannelSettingsList* list)
{
    const auto old = LinkedStereoChannel;

    // Nothing to do when the requested state is already there. This also ends the mutual calls
    // between two channels that already point at each other.
    if (link == (old > 0) && partner == old)
        return old > 0;

    auto* knownList = list != nullptr ? list : getOwnerList();

    if (link)
    {
        // A channel belongs to one pair at a time, so the previous partner is released before the
        // new number is stored.
        if (knownList != nullptr && old != partner)
            if (auto* oldPartner = knownList->getChannelByNumber (old))
                if (oldPartner != this && oldPartner->isLinked())
                    oldPartner->setLinkedStereoChannel (false, -1, knownList);

        LinkedStereoChannel = partner >= 0 ? partner : (old >= 0 ? old : -1);

        if (knownList != nullptr)
        {
            if (auto* newPartner = knownList->getChannelByNumber (partner))
            {
                // The new partner may still belong to another pair, which is dissolved first.
                if (newPartner->isLinked() && newPartner->LinkedStereoChannel != InputChannel)
                    newPartner->setLinkedStereoChannel (false, -1, knownList);

                if (isPrimaryOfPair())
                    copyStereoPartnerSettings (newPartner);

                // Copying gives the partner an Index next to this channel's, so the list has to be
                // put in order again.
                knownList->sortByIndex();
            }
        }
    }
    else
    {
        RscUsersChannelSettings* formerPartner = nullptr;

        if (list != nullptr)
        {
            if (old == -1)
                VornaLog::write (" Oh NO: Making mono. But linked stereo channel was already " + juce::String (old));

            formerPartner = list->getChannelByNumber (old);

            if (formerPartner != nullptr)
                formerPartner->resetDefaultName();
        }
        else if (knownList != nullptr)
        {
            formerPartner = knownList->getChannelByNumber (old);
        }

        // The pair falls apart at its two edges: each channel keeps its own direction.
        const auto a = getAzimuthDegrees();
        // Setting the width to 0 would leave both channels at the centre. The own direction read
        // above, for example -30 for a pair 60 wide around 0, is therefore put back afterwards.
        setWidth (0.0f, false);
        setAzimuthDirect (a);
        // Cleared before the copy below, which passes isLinked() on: the partner is then released
        // too instead of being linked again.
        LinkedStereoChannel = -1;

        if (formerPartner != this)
            copyStereoPartnerSettings (formerPartner);

        resetDefaultName();
    }

    recordChange();
    return LinkedStereoChannel > 0;
}

void RscUsersChannelSettings::copyStereoPartnerSettings (RscUsersChannelSettings* other)
{
    if (other == nullptr)
        return;

    // The other channel does not point back yet, so the pair's width and centre are first built
    // from the two separate directions, before the setters below overwrite the other one's.
    if (other->LinkedStereoChannel != InputChannel && isLinked())
        syncStereoPairWidth (other);

    other->setLinkedStereoChannel (isLinked(), InputChannel, nullptr);

    if (! isLinked())
        return;

    other->setChannelGain (gain);
    other->setGroup (group);
    other->setSoloFlag (isSolo());
    other->setMuteFlag (mute);
    other->setVisible (isVisible());
    other->setColour (colour);
    // Mode and SPan go over before azimuth, width and elevation, because they decide in which
    // fields those values are stored.
    other->setChannelMode (ChannelMode);
    other->setPhaseInvert (PhaseInvert);
    other->setChannelName (ChannelName);
    other->setIcon (icon);

    if (other->SPan != SPan)
        other->setStereoPanMode (SPan);

    other->setAzimuth (getAzimuth());
    // Same centre, opposite width: for centre 0 and width 60 this channel sits at -30 and the
    // other at 30.
    other->setWidth (-getWidth(), false);
    other->setElevation (getElevation());
    other->setIndex (Index + (isPrimaryOfPair() ? 1 : -1));
}

void RscUsersChannelSettings::copyFromStereoPartner (RscUsersChannelSettings* other)
{
    // The settings go from this channel to the one passed in.
    if (other != nullptr)
        copyStereoPartnerSettings (other);
}

float RscUsersChannelSettings::syncStereoPairWidth (RscUsersChannelSettings* partner)
{
    const bool linkedToEachOther = partner != nullptr && LinkedStereoChannel == partner->InputChannel
                                && partner->LinkedStereoChannel == InputChannel;

    // A pair that has a width already: the first channel simply copies itself over.
    if (std::abs (getWidth()) > 1e-14f && isPrimaryOfPair() && linkedToEachOther)
    {
        // Does not lead back here, since copyStereoPartnerSettings() asks for the width only when
        // the other channel is not yet linked to this one.
        copyStereoPartnerSettings (partner);
        return getWidth();
    }

    // Otherwise the width and centre are rebuilt from the two channels' own directions.
    float r = 0.0f;

    if (partner != nullptr && LinkedStereoChannel == partner->InputChannel)
    {
        // Own directions -30 and 30 give a width of 60. If this channel had no width before, its
        // centre was -30, and adding half of 60 moves the centre to 0, leaving each channel on its
        // old place.
        r = partner->getAzimuthDegrees() - getAzimuthDegrees();

        if (std::abs (getAzimuth() - partner->getAzimuth()) >= 0.001f)
        {
            const auto a = getAzimuth();
            setWidth (r, false);
            setAzimuth (r / 2.0f + a);
            partner->setAzimuth (getAzimuth());
        }

        partner->setWidth (-r, false);
    }

    // Without a partner that this channel is linked to, r is still 0 and the width collapses.
    setWidth (r, false);
    return r;
}
