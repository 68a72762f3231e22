#pragma once

#include "DAFFDefs.h"

// The spherical-coordinate transform between the object view (azimuth, elevation) and the
// data view (alpha, beta) of a data set with a given orientation.
//
// The data view measures alpha like azimuth and beta from the south pole (0) over the
// horizon (90) to the north pole (180). The orientation tells how the data set's object is
// turned in the data frame: yaw about the vertical axis (positive towards the left), then
// pitch about the interaural axis (positive raises the front), then roll about the front
// axis (positive lowers the left side). With zero orientation alpha = azimuth and
// beta = elevation + 90 exactly.
class DAFFSCTransform
{
public:
    DAFFSCTransform() = default;
    explicit DAFFSCTransform (const DAFFOrientationYPR& orientation) { setOrientation (orientation); }

    void setOrientation (const DAFFOrientationYPR& orientation);
    const DAFFOrientationYPR& getOrientation() const noexcept { return orient; }

    void transformObjectToData (float azimuth, float elevation, float& alpha, float& beta) const noexcept;
    void transformDataToObject (float alpha, float beta, float& azimuth, float& elevation) const noexcept;

private:
    static void anglesToVector (float azimuth, float elevation, double v[3]) noexcept;
    static void vectorToAngles (const double v[3], float& azimuth, float& elevation) noexcept;

    DAFFOrientationYPR orient;
    bool identity = true;
    double rotation[3][3] { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }; // object frame -> data frame
};
