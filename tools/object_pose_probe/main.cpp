// object_pose_probe: the collision world's loose-object pose messages on text lines,
// for outside checks.
//   pose <kind 0-5> <index> <postState> <time> <position x3> <angles x3> <velocity x3>
//        <angular velocity x3>  ->  <hex of the header, time word and 26 payload bytes>
// Words may be "nan", "inf" or "-inf".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "race/collision_body.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/loose_object.h"
#include "tools/probe_text.h"

namespace {
constexpr int kFields = 16;


bool Pose(char* rest) {
  double f[kFields];
  if (!probe_text::ReadNumbers(rest, f, kFields)) return false;
  const int kind = static_cast<int>(f[0]);
  if (kind < 0 || kind > 5) return false;
  LooseObject object;
  CollisionBody body;
  body.kind = static_cast<CollisionBodyKind>(kind);
  body.object = &object;
  body.index = static_cast<int16_t>(f[1]);
  body.postState = static_cast<int32_t>(f[2]);
  object.stepTime = static_cast<float>(f[3]);
  // The state as the float fields of a placed pose hold it.
  auto fl = [&](int i) { return static_cast<double>(static_cast<float>(f[i])); };
  object.body.position = {fl(4), fl(5), fl(6)};
  object.body.SetOrientation({fl(7), fl(8), fl(9)});
  object.body.velocity = {fl(10), fl(11), fl(12)};
  object.body.SetAngularVelocity({fl(13), fl(14), fl(15)});
  gOutgoingQueue.Discard();
  body.PostPose();
  EventMessage m;
  if (!gOutgoingQueue.Peek(&m)) return false;
  gOutgoingQueue.Discard();
  std::printf("%s\n", probe_text::MessageHex(m, 26).c_str());
  return true;
}
}  // namespace

int main() {
  char line[1024];
  while (std::fgets(line, sizeof line, stdin)) {
    if (std::strncmp(line, "pose ", 5) == 0 && Pose(line + 5)) continue;
    std::printf("error\n");
  }
  return 0;
}
