/*
 * Rotates vectors by quaternions and converts between quaternions and roll, pitch and yaw in
 * radians. The formulas expect unit quaternions; nothing here normalises them.
 */
#include "ChannelGeometry.h"

#include <cmath>

namespace
{
    ChannelVector3 cross (const ChannelVector3& a, const ChannelVector3& b)
    {
        return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
    }
}

ChannelVector3 rotateVectorByQuaternion (const Quaternion& q, const ChannelVector3& v)
{
    const ChannelVector3 u { q.x, q.y, q.z };
    const auto uv = cross (u, v);
    const auto uuv = cross (u, uv);

    return { v.x + 2.0f * q.w * uv.x + 2.0f * uuv.x,
             v.y + 2.0f * q.w * uv.y + 2.0f * uuv.y,
             v.z + 2.0f * q.w * uv.z + 2.0f * uuv.z };
}

EulerAngles quaternionToEulerAngles (float x, float y, float z, float w)
{
    // This is the sine of the pitch; (0, 0.7071, 0, 0.7071) gives 1, a pitch of 90 degrees.
    const double e = 2.0 * (double) (y * w - z * x);

    // Near the poles roll and yaw turn about the same axis, so their separate formulas no longer
    // determine them.
    if (std::abs (e - 1.0) < 1e-6)
        return { 0.0f, 1.5707964f, -2.0f * std::atan2 (x, w) };

    if (std::abs (e + 1.0) < 1e-6)
        return { 0.0f, -1.5707964f, 2.0f * std::atan2 (x, w) };

    EulerAngles angles;
    angles.yaw = std::atan2 (2.0f * (y * x + z * w), x * x - y * y - z * z + w * w);
    angles.roll = std::atan2 (2.0f * (x * w + z * y), z * z - (y * y + x * x) + w * w);
    // The clamp keeps asin from returning NaN when a slightly unnormalised quaternion gives, say,
    // 1.00001.
    angles.pitch = (float) std::asin (e < -1.0 ? -1.0 : (e > 1.0 ? 1.0 : e));
    return angles;
}

EulerAngles quaternionToEulerAngles (const Quaternion& q)
{
    return quaternionToEulerAngles (q.x, q.y, q.z, q.w);
}

Quaternion makeYawQuaternion (float yaw)
{
    return { 0.0f, 0.0f, std::sin (yaw * 0.5f), std::cos (yaw * 0.5f) };
}
