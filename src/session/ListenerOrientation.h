#pragma once

namespace velto::session {

// The listener's head as a head tracker reports it, in degrees: yaw turns it
// to the left, pitch tilts it up, roll lowers the right ear (the rows
// listener_yaw, listener_pitch and listener_roll of Controls.h). The angles
// compose as a tracker's do: the yaw about the vertical, then the pitch about
// the turned head's ear-to-ear axis, then the roll about its nose.
struct HeadOrientation {
  float yaw_deg = 0.0f;
  float pitch_deg = 0.0f;
  float roll_deg = 0.0f;
};

// The azimuth the engine is given for a source and a listener's yaw, in
// [0, 360): the difference and its wrap in double precision, where both are
// exact, rounded once. Non-finite input gives NaN.
float relativeAzimuthDeg(float azimuth_deg, float listener_yaw_deg);

// A direction as the engine takes it: azimuth in [0, 360) (0 ahead, 90 left),
// elevation in [-90, 90].
struct HeadDirection {
  float azimuth_deg;
  float elevation_deg;
};

// The direction of a source, given around the listener's place (azimuth
// from ahead towards the left, elevation clamped to [-90, 90]), as the
// listener's turned head hears it: the source's unit vector rotated by the
// inverse of the head's orientation, in double precision, rounded once. With
// no pitch and no roll, the azimuth less the yaw wrapped exactly
// (relativeAzimuthDeg) and the clamped elevation. At either pole the azimuth
// is 0. The angles must be finite.
HeadDirection headRelativeDirection(float azimuth_deg, float elevation_deg, const HeadOrientation& head);

}  // namespace velto::session
