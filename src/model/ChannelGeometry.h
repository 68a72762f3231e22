#pragma once

#include "messaging/Quaternion.h"

// Small vector and rotation helpers of the channel positions and head orientation.

struct ChannelVector3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct EulerAngles
{
    float roll = 0.0f, pitch = 0.0f, yaw = 0.0f; // radians, about x, y and z
};

// v + 2w(u x v) + 2u x (u x v), with u the vector part and w the scalar part of q.
ChannelVector3 rotateVectorByQuaternion (const Quaternion& q, const ChannelVector3& v);

// Roll, pitch and yaw of an orientation; at the poles (pitch +-90 degrees) roll is 0 and
// the yaw carries the whole turn.
EulerAngles quaternionToEulerAngles (float x, float y, float z, float w);
EulerAngles quaternionToEulerAngles (const Quaternion& q);

// The rotation about the vertical axis alone: (0, 0, sin(yaw/2), cos(yaw/2)).
Quaternion makeYawQuaternion (float yaw);
