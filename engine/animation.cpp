/*
 * Turns animation files into keyframe tracks and poses bones from them as time passes.
 * ReadAnimationFile fetches the bytes and Parse builds the tracks or blocks; AttachAnimation then
 * makes a player and pairs tracks with bones by name. From there UpdateAnimations drives the
 * players: Update turns the timer into a time, and Apply blends two neighbouring keys into the
 * player's own copy of the bones. A player holds its animation by plain pointer, so the animation
 * must outlive it.
 */
#include "engine/animation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/owned_string.h"
#include "engine/instance.h"
#include "engine/mesh.h"

namespace {

// Bounds-checked reader over a buffer it does not own. pos_ never passes size_, so Left cannot
// wrap, and a failed read leaves the position where it was. Values are copied with memcpy because
// fields need not be aligned.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Left() const { return size_ - pos_; }
  bool U32(uint32_t& out) {
    if (Left() < 4) return false;
    std::memcpy(&out, data_ + pos_, 4);
    pos_ += 4;
    return true;
  }
  bool F32(float& out) {
    if (Left() < 4) return false;
    std::memcpy(&out, data_ + pos_, 4);
    pos_ += 4;
    return true;
  }
  // The pointer leads into the caller's buffer and is good only as long as that buffer is.
  const uint8_t* Take(size_t n) {
    if (Left() < n) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

float F32At(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

bool ParseBones(Cursor& c, VornAnimation& a) {
  uint32_t count = 0;
  // The limits are tested before the resize, so a bad count cannot ask for a huge allocation.
  // Dividing what is left avoids an overflowing product: with 100 bytes left, 100 / 40 allows at
  // most 2 tracks.
  if (!c.U32(count) || count > VornAnimation::kMaxTracks || count > c.Left() / VornAnimation::kTrackBytes)
    return false;
  a.tracks.resize(count);
  size_t largest = 0;
  for (uint32_t t = 0; t < count; ++t) {
    VornAnimTrack& track = a.tracks[t];
    const uint8_t* name = c.Take(32);
    uint32_t index = 0, keys = 0;
    if (!name || !c.U32(index) || !c.U32(keys) || keys > c.Left() / VornAnimation::kKeyBytes) return false;
    std::memcpy(track.name, name, 32);
    // A name may fill all 32 bytes without a terminator, so the extra byte supplies one for the
    // later strcmp.
    track.name[32] = '\0';
    // The file's index word is the track's position in every well-formed file;
    // the position is what players use, so no word indexes past the tracks.
    track.index = t;
    track.keys.resize(keys);
    for (uint32_t k = 0; k < keys; ++k) {
      const uint8_t* p = c.Take(VornAnimation::kKeyBytes);
      VornAnimKey& key = track.keys[k];
      // Key times are implied by the rate, whatever the file held.
      key.time = static_cast<float>(k) * a.frame_time;
      // Bytes 0 to 3 hold the stored time and are skipped.
      key.position = {F32At(p + 4), F32At(p + 8), F32At(p + 12)};
      key.rotation = {F32At(p + 16), F32At(p + 20), F32At(p + 24), F32At(p + 28)};
    }
    if (keys > largest) largest = keys;
  }
  a.key_count = static_cast<int>(largest);
  // The longest track sets the length, not the header. With 20 keys at rate 10 the frame time is
  // 0.1 and the length 2.0, while the last key sits at 1.9.
  a.length = static_cast<float>(a.key_count) * a.frame_time;
  return true;
}

// Each count is held against the bytes left before memory is sized from it: a block or an entry
// takes at least the 4 bytes of its own count. The number of blocks becomes key_count.
bool ParseBlocks(Cursor& c, VornAnimation& a) {
  uint32_t count = 0;
  if (!c.U32(count) || count > c.Left() / 4) return false;
  a.blocks.resize(count);
  for (uint32_t b = 0; b < count; ++b) {
    uint32_t entries = 0;
    if (!c.U32(entries) || entries > c.Left() / 4) return false;
    a.blocks[b].entries.resize(entries);
    for (uint32_t e = 0; e < entries; ++e) {
      uint32_t records = 0;
      if (!c.U32(records) || records > c.Left() / VornAnimation::kRecordBytes) return false;
      const size_t bytes = static_cast<size_t>(records) * VornAnimation::kRecordBytes;
      const uint8_t* p = c.Take(bytes);
      a.blocks[b].entries[e].assign(p, p + bytes);
    }
  }
  a.key_count = static_cast<int>(count);
  return true;
}

}  // namespace

// Builds into a local animation and moves it over only when the whole file has parsed. On failure
// the tracks and blocks are empty, while the other fields keep their earlier values.
bool VornAnimation::Parse(const uint8_t* data, size_t size) {
  tracks.clear();
  blocks.clear();
  if (!data || size < kHeaderBytes || size > kMaxFileBytes) return false;
  Cursor c(data, size);
  const uint8_t* header = c.Take(16);
  uint32_t k = 0;
  float rate = 0, stored_length = 0;
  if (!header || !c.U32(k) || !c.F32(rate) || !c.F32(stored_length)) return false;
  if (!std::isfinite(rate) || rate <= 0.0f) return false;
  const float ft = 1.0f / rate;
  // A very small rate passes the test above but can still overflow here: 1 / 1e-39 is infinite as
  // a float.
  if (!std::isfinite(ft) || ft <= 0.0f) return false;
  VornAnimation a;
  std::memcpy(a.name, header, 16);
  a.name[16] = '\0';
  EngineUpper(a.name);
  a.kind = k;
  // Must be set before ParseBones, which multiplies by it for key times and length.
  a.frame_time = ft;
  bool ok = true;
  // A kind with both bits is read as blocks. A kind with neither still succeeds, with no keys and
  // zero length, and Apply then does nothing.
  if (k & kSecondKind) {
    a.length = stored_length;
    ok = ParseBlocks(c, a);
  } else if (k & kBones) {
    ok = ParseBones(c, a);
  }
  if (!ok) return false;
  kind = a.kind;
  frame_time = a.frame_time;
  length = a.length;
  tracks = std::move(a.tracks);
  key_count = a.key_count;
  blocks = std::move(a.blocks);
  std::memcpy(name, a.name, sizeof(name));
  return true;
}

int ReadAnimationFile(const char* file, VornAnimation* out) {
  char upper[256] = {};
  CopyBounded(upper, file ? file : "", sizeof(upper) - 1);
  EngineUpper(upper);
  // The text may stand anywhere in the upper-cased name, not just at its end.
  if (!upper[0] || !std::strstr(upper, "ANM")) {
    VornEngine::SetLastEngineError(-1, "Illegal mesh file name %s", upper);
    return -1;
  }
  FoundFile found;
  if (VornEngine::LocateFile(upper, found) != 0) {
    VornEngine::SetLastEngineError(-1, "Could not locate mesh file %s", upper);
    return -1;
  }
  const bool archived = found.archive != nullptr;
  auto fail = [&] {
    if (archived) VornEngine::SetLastEngineError(-1, "Error loading MAS animation file %s", upper);
    else VornEngine::SetLastEngineError(-1, "Error loading animation file %s", found.path.c_str());
    return -1;
  };
  // Only a file on disk is measured here; archived data meets the same limit in Parse, after it is
  // read. A refused file is closed here because ReadFoundFile is not reached.
  if (found.file) {
    // Too large a file is refused before it is read.
    long size = -1;
    if (std::fseek(found.file, 0, SEEK_END) == 0) size = std::ftell(found.file);
    if (size < 0 || static_cast<unsigned long>(size) > VornAnimation::kMaxFileBytes ||
        std::fseek(found.file, 0, SEEK_SET) != 0) {
      std::fclose(found.file);
      found.file = nullptr;
      return fail();
    }
  }
  std::vector<uint8_t> bytes;
  if (VornEngine::ReadFoundFile(found, upper, bytes) != 0) return fail();
  if (!out || !out->Parse(bytes.data(), bytes.size())) return fail();
  return 0;
}

// ---- Players ----

VornAnimPlayer::VornAnimPlayer() { timer.Start(); }

// Only marks the start. The next Update turns the mark into kPlaying and resets the timer.
void VornAnimPlayer::Play() {
  flags = (flags & ~(kStopped | kHeld)) | kStartPending;
  timer.Resume();
}

// The bones keep their last pose, and frame and time stay as they are.
void VornAnimPlayer::Stop() {
  flags = (flags & ~(kStartPending | kPlaying | kApplied | kHeld)) | kStopped;
  timer.Pause();
}

// Leaves the player stopped on the first keys with the timer at zero; Play is needed to move
// again.
void VornAnimPlayer::Rewind() {
  Stop();
  ApplyFrame(0);
  timer.Pause();
  timer.Reset(0);
  time = 0.0f;
}

namespace {

// The track driving a bone, or null.
const VornAnimTrack* TrackOf(const VornAnimation* a, const VornBone& b) {
  // Only the low byte counts, so a track of -1 becomes 255, which means none.
  const uint32_t t = static_cast<uint32_t>(b.track) & 0xFF;
  if (!a || t == 255 || t >= a->tracks.size() || a->tracks[t].keys.empty()) return nullptr;
  return &a->tracks[t];
}

// A track shorter than the animation holds its last key.
const VornAnimKey& KeyAt(const VornAnimTrack& t, int k) {
  // TrackOf has already turned away tracks without keys, so this cannot wrap below zero.
  const size_t last = t.keys.size() - 1;
  return t.keys[std::min(static_cast<size_t>(k < 0 ? 0 : k), last)];
}

// Writes the three rotation rows and the position in elements 12 to 14. Elements 3, 7, 11 and 15
// are not touched and keep what the bone came with.
void Pose(VornBone& b, const VornQuat& q, const VornVec3& p) {
  VornMatrix r;
  QuatToMatrix(q, r);
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) b.matrix[row * 4 + c] = r.m[row][c];
  b.matrix[12] = p.x;
  b.matrix[13] = p.y;
  b.matrix[14] = p.z;
}

}  // namespace

// Sets the exact key without blending. Unlike Apply, it neither sets kApplied nor touches the
// mesh's instance.
void VornAnimPlayer::ApplyFrame(int f) {
  for (VornBone& b : bones)
    if (const VornAnimTrack* t = TrackOf(animation, b)) {
      const VornAnimKey& k = KeyAt(*t, f);
      Pose(b, k.rotation, k.position);
    }
  frame = f;
}

void VornAnimPlayer::Apply(VornMesh* mesh, float a) {
  // Nothing to pose without keys or length: no division by zero, and no NaN
  // turned into a frame number.
  if (!animation || animation->key_count <= 0 || !(animation->length > 0.0f) || !std::isfinite(animation->length))
    return;
  const float length = animation->length;
  // Written as a negated test so that a NaN time also becomes 0.
  if (!(a >= 0.0f)) a = 0.0f;
  a = std::min(a, length);
  const int count = animation->key_count;
  // With 20 keys, length 2.0 and a = 0.55, r is 5.5, so the pose lies between keys 5 and 6 and u
  // is (0.55 - 0.5) / 0.1 = 0.5.
  const float r = std::clamp(a / length * static_cast<float>(count), 0.0f, static_cast<float>(count));
  int f = static_cast<int>(r);
  int n = f < count - 1 ? f + 1 : f;
  // At exactly the full length f equals count, one past the end, so both keys become the last one.
  // From the last key's time to the length the pose therefore holds.
  if (f >= count) f = n = count - 1;
  frame = f;
  for (VornBone& b : bones) {
    const VornAnimTrack* t = TrackOf(animation, b);
    if (!t) continue;
    const VornAnimKey& k0 = KeyAt(*t, f);
    const VornAnimKey& k1 = KeyAt(*t, n);
    const float span = k1.time - k0.time;
    // The span is zero when both indexes land on the same key, at the end or on a track shorter
    // than the others; u = 0 then avoids dividing by zero.
    const float u = span != 0.0f ? (a - k0.time) / span : 0.0f;
    VornQuat q;
    QuatSlerp(q, k0.rotation, k1.rotation, u);
    const VornVec3 p{k0.position.x + (k1.position.x - k0.position.x) * u,
                     k0.position.y + (k1.position.y - k0.position.y) * u,
                     k0.position.z + (k1.position.z - k0.position.z) * u};
    Pose(b, q, p);
  }
  flags |= kApplied;
  if (mesh && mesh->instance) mesh->instance->ClearFlagsDeep(0x40, 0x20, false);
}

void VornAnimPlayer::Update(VornMesh* mesh) {
  // The timer is reset before it is read below, so time spent between Play and this call does not
  // count.
  if (flags & kStartPending) {
    flags = (flags & ~kStartPending) | kPlaying;
    frame = 0;
    timer.Reset(1);
  }
  if (!(flags & kPlaying) || !animation) return;
  float t = static_cast<float>(timer.Accumulated());
  time = t;
  if (t >= animation->length) {
    if (flags & kOnce) {
      t = animation->length;
      time = t;
      // Stop goes before Apply because it clears kApplied, which Apply sets again for the final
      // pose.
      Stop();
      Apply(mesh, t);
    } else {
      // The overshoot is dropped: a time 0.03 past the end restarts at 0, not 0.03. Play leaves a
      // pending start, so the timer is reset again at the next Update.
      Rewind();
      Play();
      Apply(mesh, 0.0f);
    }
    return;
  }
  Apply(mesh, t);
}

// ---- Mesh operations ----

int VornMesh::AttachAnimation(VornAnimation* a) {
  auto p = std::make_unique<VornAnimPlayer>();
  p->animation = a;
  if (!bones.empty()) {
    // The player poses this copy, so several players on one mesh do not overwrite each other's
    // bones.
    p->bones = bones;
    for (VornBone& b : p->bones) {
      // A bone that no track names stays at -1 and keeps its matrix. Names must match exactly, and
      // the first match wins.
      b.track = -1;
      if (!a) continue;
      for (const VornAnimTrack& t : a->tracks)
        if (std::strcmp(t.name, b.name) == 0) {
          b.track = static_cast<int32_t>(t.index);
          break;
        }
    }
  } else {
    // A mesh without bones gets a single one, driven by the first track whatever its name.
    VornBone one;
    one.track = 0;
    const VornMatrix id = VornMatrix::Identity();
    std::memcpy(one.matrix, id.m, sizeof(one.matrix));
    p->bones.push_back(one);
  }
  p->Rewind();
  players.push_back(std::move(p));
  return 0;
}

// Returns the first match, still owned by the mesh. The comparison is case-sensitive and Parse
// upper-cases the stored name, so pass it in upper case.
VornAnimPlayer* VornMesh::FindAnimation(const char* n) const {
  if (!n) return nullptr;
  for (const auto& p : players)
    if (p->animation && std::strcmp(p->animation->name, n) == 0) return p.get();
  return nullptr;
}

void VornMesh::PlayAnimationLooped(const char* n) {
  if (!n) return;
  // Starts all players with this name, where FindAnimation stops at the first.
  for (const auto& p : players)
    if (p->animation && std::strcmp(p->animation->name, n) == 0) {
      p->flags &= ~VornAnimPlayer::kOnce;
      p->Play();
    }
}

void VornMesh::UpdateAnimations() {
  for (const auto& p : players)
    if (p->animation) p->Update(this);
}

void VornMesh::SetAnimationTime(VornAnimPlayer* player, float t) {
  // Works on a stopped player too. The timer is left alone, so a playing one returns to its own
  // time at the next Update.
  if (player) player->Apply(this, t);
}
