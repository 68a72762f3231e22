/*
 * Builds rotations from the sine and cosine of half the angle; angle 0 gives the identity.
 */
#include "Quaternion.h"

#include <cmath>

Quaternion makeIdentityQuaternion()
{
    return { 0.0f, 0.0f, 0.0f, 1.0f };
}

Quaternion makeQuaternionFromAxisAngle (float angle, float axisX, float axisY, float axisZ)
{
    const float half = angle * 0.5f;
    const float s = std::sin (half);
    return { s * axisX, s * axisY, s * axisZ, std::cos (half) };
}
