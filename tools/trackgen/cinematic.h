// The track's pre-race presentation, "<name>.cin" beside its scene: the cameras of
// "<name>.CAM" taken over for a few seconds (the overhead view, then the first
// trackside camera along the front straight), the track announced, then handed back.
// Short on purpose: a dedicated server waits for it before the formation lap.
#pragma once
#include <string>

namespace oval {

inline std::string CinematicFile() {
  return "// Generated pre-race presentation\n"
         "PreRacePresentation\n{\n"
         "  CinematicEvent\n  {\n    Type=CAMERA_ACQUIRE_CONTROL\n  }\n"
         "  CinematicEvent\n  {\n    Type=CAMERA_SELECT\n    Camera=Overhead\n    Wait=no\n  }\n"
         "  CinematicEvent\n  {\n    Type=COMMENTARY_START\n    Commentary=TRACK_INFO\n  }\n"
         "  CinematicEvent\n  {\n    Type=CAMERA_SELECT\n    Camera=Trackside1\n    Time=+2.0\n  }\n"
         "  CinematicEvent\n  {\n    Type=WAIT\n    Time=+2.0\n  }\n"
         "  CinematicEvent\n  {\n    Type=CAMERA_RELEASE_CONTROL\n  }\n"
         "  CinematicEvent\n  {\n    Type=SCRIPT_END\n  }\n"
         "}\n";
}

}  // namespace oval
