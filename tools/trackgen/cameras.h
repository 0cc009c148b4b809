// The oval's camera file, "<name>.CAM" beside its scene: trackside cameras beyond
// the outer wall whose activation points, spread evenly round the lap, and radii
// cover every lap distance, plus one overhead camera with no activation point
// (flag 8), high beyond the back straight, that only a key or a script selects.
// One camera zooms (flag 1), one shakes (4), one runs on a spline along the front
// straight at the target's speed, slowing over its last stretch (2 and 16).
#pragma once
#include <cstdio>
#include <string>

#include "tools/trackgen/oval.h"

namespace oval {

constexpr int kTracksideCameras = 8;
constexpr double kCameraBeyondWall = 6;  // metres outside the outer wall
constexpr double kCameraHeight = 5;

inline std::string CameraLine(const char* format, double a, double b, double c = 0.0) {
  char line[128];
  std::snprintf(line, sizeof line, format, a, b, c);
  return line;
}

inline std::string CameraFile(const Oval& o) {
  const double lap = o.Lap(), spacing = lap / kTracksideCameras;
  // Any lap distance lies within half a spacing (along the lap, so also straight
  // across) of an activation point; the rest covers a car off the centre line.
  const double radius = spacing * 0.6;
  std::string text = "// Generated oval track cameras\n";
  for (int k = 0; k < kTracksideCameras; ++k) {
    const double s = spacing * k;
    const Station st = o.At(s);
    const V3 at = o.Across(st, 1.0) + st.left * -kCameraBeyondWall + V3{0, kCameraHeight, 0};
    const V3 activation = o.Centre(s);
    const int flags = k == 0 ? 2 + 16 : k == 2 ? 1 : k == 4 ? 4 : 0;
    text += "\ntvkCam=Trackside" + std::to_string(k + 1) + "\n{\nType=World\nGroup=Trackside\n";
    text += CameraLine("Position=(%.3f,%.3f,%.3f)\n", at.x, at.y, at.z);
    text += "Orientation=(0.0,0.0,0.0)\nFOV=(50.0,38.0)\nClipPlanes=(1.0,2000.0)\nTrackingRate=1.0\n";
    text += CameraLine("ActivationLocation=(%.3f,%.3f,%.3f)\n", activation.x, activation.y, activation.z);
    text += CameraLine("ActivationRadius=%.3f\nFlags1=%.0f\n", radius, flags);
    if (k == 0) {
      // Beside the front straight, outside the wall, from before the line to past it.
      text += "MovementRate=0.05\nSplinePath\n{\n";
      const double x = o.Across(st, 1.0).x + kCameraBeyondWall;
      for (int p = 0; p < 6; ++p) {
        const double z = -o.Half() * 0.8 + o.Half() * 1.6 * p / 5;
        text += CameraLine("ControlPoint=(%.3f,%.3f,%.3f,0.0,0.0,0.0)\n", x, kCameraHeight, z);
      }
      text += "}\n";
    }
    text += "}\n";
  }
  text += "\ntvkCam=Overhead\n{\nType=World\nGroup=Trackside\n";
  // High above the ground beyond the back straight's wall, looking across the oval.
  text += CameraLine("Position=(%.3f,%.3f,%.3f)\n", -(o.prm.radius + o.prm.width / 2 + 40), 60.0, 0.0);
  text += "FOV=(70.0,52.0)\nClipPlanes=(1.0,2000.0)\nTrackingRate=1.0\nFlags1=8\n}\n";
  return text;
}

}  // namespace oval
