#pragma once

// A rotation as four 32-bit floats, vector part first and scalar last; the head
// orientation that the engine and the application exchange.
struct Quaternion
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

Quaternion makeIdentityQuaternion();

// The rotation by the angle (radians) about the axis, which is used as given, not normalised.
Quaternion makeQuaternionFromAxisAngle (float angle, float axisX, float axisY, float axisZ);
