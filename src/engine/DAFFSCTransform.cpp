/*
 * Turns directions between the object view and the data view by making a unit vector, rotating it
 * and reading the angles back. The matrix is built once per orientation and both conversions only
 * read it; the way back uses its transpose, which for a rotation is the inverse. A zero
 * orientation skips the vectors and only shifts beta by 90 degrees.
 */
#include "DAFFSCTransform.h"

#include <cmath>

namespace
{
    constexpr double degToRad = 3.14159265358979323846 / 180.0;
}

void DAFFSCTransform::setOrientation (const DAFFOrientationYPR& o)
{
    orient = o;
    identity = o.isZero();

    // Axes: x front, y left, z up. R = Rz(yaw) * Ry(-pitch) * Rx(-roll).
    const double cy = std::cos (o.yaw * degToRad), sy = std::sin (o.yaw * degToRad);
    const double cp = std::cos (o.pitch * degToRad), sp = std::sin (o.pitch * degToRad);
    const double cr = std::cos (o.roll * degToRad), sr = std::sin (o.roll * degToRad);

    const double rz[3][3] { { cy, -sy, 0 }, { sy, cy, 0 }, { 0, 0, 1 } };
    const double ry[3][3] { { cp, 0, -sp }, { 0, 1, 0 }, { sp, 0, cp } };
    const double rx[3][3] { { 1, 0, 0 }, { 0, cr, sr }, { 0, -sr, cr } };

    double zy[3][3] {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                zy[i][j] += rz[i][k] * ry[k][j];

    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            // Cleared first because the member still holds the previous matrix and the loop below
            // adds to it.
            rotation[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                rotation[i][j] += zy[i][k] * rx[k][j];
        }
}

void DAFFSCTransform::anglesToVector (float azimuth, float elevation, double v[3]) noexcept
{
    const double az = azimuth * degToRad, el = elevation * degToRad;
    v[0] = std::cos (el) * std::cos (az);
    v[1] = std::cos (el) * std::sin (az);
    v[2] = std::sin (el);
}

void DAFFSCTransform::vectorToAngles (const double v[3], float& azimuth, float& elevation) noexcept
{
    // Rounding in the rotation can push z slightly past 1, where asin would return NaN.
    const double z = std::fmax (-1.0, std::fmin (1.0, v[2]));
    elevation = (float) (std::asin (z) / degToRad);
    azimuth = (float) (std::atan2 (v[1], v[0]) / degToRad);
}

void DAFFSCTransform::transformObjectToData (float azimuth, float elevation, float& alpha, float& beta) const noexcept
{
    // This path leaves azimuth unwrapped, so 270 stays 270, whereas the vector path gives alpha
    // between -180 and 180.
    if (identity)
    {
        alpha = azimuth;
        beta = elevation + 90.0f;
        return;
    }

    double o[3], d[3];
    anglesToVector (azimuth, elevation, o);
    // With yaw 90, straight ahead (1, 0, 0) becomes (0, 1, 0), so alpha is 90 and beta 90.
    for (int i = 0; i < 3; ++i)
        d[i] = rotation[i][0] * o[0] + rotation[i][1] * o[1] + rotation[i][2] * o[2];

    float el = 0.0f;
    vectorToAngles (d, alpha, el);
    beta = el + 90.0f;
}

void DAFFSCTransform::transformDataToObject (float alpha, float beta, float& azimuth, float& elevation) const noexcept
{
    if (identity)
    {
        azimuth = alpha;
        elevation = beta - 90.0f;
        return;
    }

    double d[3], o[3];
    anglesToVector (alpha, beta - 90.0f, d);
    for (int i = 0; i < 3; ++i)
        o[i] = rotation[0][i] * d[0] + rotation[1][i] * d[1] + rotation[2][i] * d[2];

    vectorToAngles (o, azimuth, elevation);
}
