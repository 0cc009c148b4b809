// Animation files: the reader against bytes Python's struct wrote, its
// messages, the bounds it puts on counts taken from the file, and sharing by
// the name in the file's header.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/anm_writer.h"
#include "engine/mas.h"
#include "engine/mas_writer.h"
#include "engine/scene.h"
#include "tests/engine/engine_fixture.h"

// Each test gets its own fixture object, so scene_ starts with an empty animation list and a
// header name loaded in one test cannot be found by the next.
class Animations : public EngineTest {
 protected:
  // Relies on FreeAnimation taking the head out of the list; the loop ends when the last one is
  // gone. It runs before the base TearDown, while the engine set up by the base fixture is still
  // there.
  void TearDown() override {
    while (scene_.animations) scene_.FreeAnimation(scene_.animations);
    EngineTest::TearDown();
  }
  VornScene scene_;
};

// Key times come from the rate whatever the file held; kind bits 3 read as the
// second kind, whose length is kept and whose blocks are held.
TEST_F(Animations, ReaderAgainstPythonStruct) {
  // The layout is written out independently of BuildAnm: a 16-byte name, kind, rate and length
  // make 28 bytes, then a count. A track is a 32-byte name, an index, a key count and eight floats
  // for each key. The stored times run backwards from 9.5 and the stored length is 123, so a
  // reader that kept either would fail below.
  const std::string script = R"(
import struct
def track(name, index, keys):
    b = name.encode().ljust(32, b'\0') + struct.pack('<II', index, len(keys))
    for t, p, q in keys:
        b += struct.pack('<8f', t, *p, *q)
    return b
def keys(s):
    return [(9.5 - i, (i * s, 2.0 * s, -i), (0.1 * i, 0.2, 0.3, 0.9)) for i in range(5)]
wave = b'wave'.ljust(16, b'\0') + struct.pack('<Iff', 1, 10.0, 123.0) + struct.pack('<I', 2)
wave += track('Arm', 0, keys(1.0)) + track('Hand', 1, keys(-2.0))
open('wave.anm', 'wb').write(wave)
def blocks(kind):
    b = b'flag'.ljust(16, b'\0') + struct.pack('<Iff', kind, 4.0, 2.75) + struct.pack('<I', 2)
    b += struct.pack('<I', 1) + struct.pack('<I', 2) + bytes(72)
    b += struct.pack('<I', 2) + struct.pack('<I', 0) + struct.pack('<I', 1) + bytes(36)
    return b
open('both.anm', 'wb').write(blocks(3))
open('second.anm', 'wb').write(blocks(2))
)";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  VornAnimation* a = nullptr;
  ASSERT_EQ(scene_.LoadAnimation(&a, "wave.anm", 0), 0) << VornEngine::LastErrorText();
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "WAVE");
  EXPECT_EQ(a->kind, 1u);
  EXPECT_FLOAT_EQ(a->frame_time, 0.1f);
  EXPECT_EQ(a->key_count, 5);
  // Five keys at a tenth of a second give 0.5; the 123 in the header is not used for this kind.
  EXPECT_FLOAT_EQ(a->length, 0.5f);
  ASSERT_EQ(a->tracks.size(), 2u);
  EXPECT_STREQ(a->tracks[0].name, "Arm");
  EXPECT_STREQ(a->tracks[1].name, "Hand");
  // The second track's scale is -2, so its key 3 must sit at (-6, -4, -3); keys read into the
  // wrong track would show.
  for (size_t t = 0; t < 2; ++t) {
    const float s = t == 0 ? 1.0f : -2.0f;
    ASSERT_EQ(a->tracks[t].keys.size(), 5u);
    EXPECT_EQ(a->tracks[t].index, t);
    for (int i = 0; i < 5; ++i) {
      const VornAnimKey& k = a->tracks[t].keys[static_cast<size_t>(i)];
      EXPECT_FLOAT_EQ(k.time, static_cast<float>(i) * 0.1f);
      EXPECT_EQ(k.position.x, static_cast<float>(i) * s);
      EXPECT_EQ(k.position.y, 2.0f * s);
      EXPECT_EQ(k.position.z, static_cast<float>(-i));
      // Exact comparison holds because Python's 0.1 * i, packed as a float, rounds to the same
      // value as the float product here for i from 0 to 4.
      EXPECT_EQ(k.rotation.x, 0.1f * static_cast<float>(i));
      EXPECT_EQ(k.rotation.w, 0.9f);
    }
  }
  // Both files carry the header name "flag". Load flag 1 gives the second file an animation of its
  // own; with 0 it would be answered with the first one and -2.
  for (const char* file : {"both.anm", "second.anm"}) {
    SCOPED_TRACE(file);
    VornAnimation* b = nullptr;
    ASSERT_EQ(scene_.LoadAnimation(&b, file, 1), 0) << VornEngine::LastErrorText();
    EXPECT_STREQ(b->name, "FLAG");
    EXPECT_FLOAT_EQ(b->length, 2.75f);
    EXPECT_FLOAT_EQ(b->frame_time, 0.25f);
    EXPECT_TRUE(b->tracks.empty());
    EXPECT_EQ(b->key_count, 2);
    ASSERT_EQ(b->blocks.size(), 2u);
    ASSERT_EQ(b->blocks[0].entries.size(), 1u);
    // A record is 36 bytes, so two records make 72. In the second block the first entry has no
    // records and the second has one.
    EXPECT_EQ(b->blocks[0].entries[0].size(), 72u);
    ASSERT_EQ(b->blocks[1].entries.size(), 2u);
    EXPECT_EQ(b->blocks[1].entries[1].size(), 36u);
  }
}

namespace {

// Two tracks of five keys in which only position.x changes. BoundedReader patches fixed offsets
// into these bytes, so a change to the names or key counts here changes what its cases mean.
AnmDesc Wave(const char* name = "wave") {
  AnmDesc d;
  d.name = name;
  for (const char* t : {"ARM", "HAND"}) {
    AnmTrackDesc track;
    track.name = t;
    for (int i = 0; i < 5; ++i) {
      AnmKeyDesc k;
      k.position[0] = static_cast<float>(i);
      track.keys.push_back(k);
    }
    d.tracks.push_back(track);
  }
  return d;
}

}  // namespace

// Each failure is -1 with its message and adds nothing to the scene; a packed
// archive entry loads.
TEST_F(Animations, LoadMessages) {
  const std::vector<uint8_t> good = BuildAnm(Wave());
  // Dropping five bytes leaves the header and the counts whole but cuts into the last key, so the
  // failure comes late, after a good part has been read.
  const std::vector<uint8_t> cut(good.begin(), good.end() - 5);
  WriteBytes("cut.anm", cut);
  std::vector<uint8_t> mas;
  std::string error;
  ASSERT_TRUE(BuildMasArchive({{"CUTMAS.ANM", cut, false}, {"PACKED.ANM", BuildAnm(Wave("packed")), true}}, 0, mas,
                              &error))
      << error;
  WriteBytes("anims.mas", mas);
  VornMasFile* archive = nullptr;
  // Once open, the archive is searched by LoadAnimation by entry name alone; the cases below do
  // not pass it on.
  ASSERT_EQ(VornEngine::OpenMasArchive(&archive, "anims.mas"), 0);
  // The first two cases fail on the name itself, the third on the search, and the last two on the
  // contents, with separate wording for a loose file and an archive entry. Names come back in
  // upper case.
  const struct {
    const char* file;
    std::string text;
  } kCases[] = {{"", "Illegal mesh file name "},
                {"wave.bin", "Illegal mesh file name WAVE.BIN"},
                {"missing.anm", "Could not locate mesh file MISSING.ANM"},
                {"cut.anm", "Error loading animation file CUT.ANM"},
                {"cutmas.anm", "Error loading MAS animation file CUTMAS.ANM"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    // A non-null start value that must not be followed: it shows that a failed load writes null to
    // the caller's pointer rather than leaving it alone.
    VornAnimation* a = reinterpret_cast<VornAnimation*>(1);
    EXPECT_EQ(scene_.LoadAnimation(&a, c.file, 0), -1);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(std::string(VornEngine::LastErrorText()), c.text);
    EXPECT_EQ(scene_.animations, nullptr);
  }
  VornAnimation* packed = nullptr;
  ASSERT_EQ(scene_.LoadAnimation(&packed, "packed.anm", 0), 0) << VornEngine::LastErrorText();
  EXPECT_STREQ(packed->name, "PACKED");
  EXPECT_EQ(packed->key_count, 5);
}

// Counts from the file are checked against the bytes left before anything is
// allocated; a rate that is not finite and positive, more than 255 tracks and
// too large a file are refused.
TEST_F(Animations, BoundedReader) {
  // Takes the bytes by value, so each case patches a copy. The four bytes go in host order, which
  // has to be little-endian to match the file.
  auto patch = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // The rate follows the 16-byte name and the 4-byte kind, hence offset 20. Its bits are copied,
  // so NaN and infinity reach the file unchanged.
  auto rate = [&](float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return patch(BuildAnm(Wave()), 20, v);
  };
  AnmDesc many = Wave();
  // Tracks without keys keep the file small, so 255 against 256 tests the track limit and not the
  // size of the data.
  many.tracks.assign(256, AnmTrackDesc{"T", -1, {}});
  AnmDesc most = Wave();
  most.tracks.assign(255, AnmTrackDesc{"T", -1, {}});
  AnmDesc second;
  second.name = "s";
  second.kind = 2;
  // One block: in its file the block count is at 28, the first entry count at 32 and the first
  // record count at 36, the offsets patched below.
  second.blocks = {{1, 2}};
  auto head = [](std::vector<uint8_t> b, size_t n) {
    b.resize(n);
    return b;
  };
  const size_t key_count_at = 28 + 4 + 32 + 4;  // the first track's key count
  // Some counts are picked for their products: 0x10000000 keys of 32 bytes would wrap to 0 in 32
  // bits and seem to fit. Eleven keys take 352 of the 360 bytes left, which leaves 8 for the
  // second track's 40-byte head. The rate 1e-40 is finite and positive, but its reciprocal
  // overflows a float.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
  } kCases[] = {
      {"whole", BuildAnm(Wave()), true},
      {"header only", head(BuildAnm(Wave()), 27), false},
      {"track count past the end", patch(BuildAnm(Wave()), 28, 3), false},
      {"huge track count", patch(BuildAnm(Wave()), 28, 0xFFFFFFFFu), false},
      {"key count past the end", patch(BuildAnm(Wave()), key_count_at, 6 + 5), false},
      {"huge key count", patch(BuildAnm(Wave()), key_count_at, 0x10000000u), false},
      {"255 tracks", BuildAnm(most), true},
      {"256 tracks", BuildAnm(many), false},
      {"rate 0", rate(0.0f), false},
      {"rate -10", rate(-10.0f), false},
      {"rate NaN", rate(std::nanf("")), false},
      {"rate infinite", rate(INFINITY), false},
      {"rate tiny", rate(1e-40f), false},
      {"second kind whole", BuildAnm(second), true},
      {"block count past the end", patch(BuildAnm(second), 28, 0x40000000u), false},
      {"entry count past the end", patch(BuildAnm(second), 32, 9), false},
      {"record count past the end", patch(BuildAnm(second), 36, 0x7FFFFFFFu), false},
      {"file index word ignored", patch(BuildAnm(Wave()), 28 + 4 + 32, 0xFFFFFFFFu), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes("case.anm", c.bytes);
    VornAnimation* a = nullptr;
    EXPECT_EQ(scene_.LoadAnimation(&a, "case.anm", 1), c.ok ? 0 : -1);
    if (c.ok) {
      ASSERT_NE(a, nullptr);
      // Indices are places in the file, so the case that stores 0xFFFFFFFF as an index still reads
      // back 0 and 1.
      for (size_t t = 0; t < a->tracks.size(); ++t) EXPECT_EQ(a->tracks[t].index, t);
      // Freed at once, because the last check of this test expects an empty list.
      scene_.FreeAnimation(a);
    } else {
      EXPECT_NE(std::string(VornEngine::LastErrorText()).find("Error loading animation file"), std::string::npos);
    }
  }
  // Over 64 MiB: refused before it is read.
  FILE* f = std::fopen(Path("big.anm").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> start = BuildAnm(Wave());
  std::fwrite(start.data(), 1, start.size(), f);
  std::fclose(f);
  // truncate extends the valid file to one byte over the limit without the test having to write 64
  // MiB.
  ASSERT_EQ(truncate(Path("big.anm").c_str(), static_cast<off_t>(VornAnimation::kMaxFileBytes) + 1), 0);
  VornAnimation* big = nullptr;
  EXPECT_EQ(scene_.LoadAnimation(&big, "big.anm", 0), -1);
  EXPECT_NE(std::string(VornEngine::LastErrorText()).find("Error loading animation file"), std::string::npos);
  EXPECT_EQ(scene_.animations, nullptr);
}

// The same header name again gives the first animation and -2; load flag bit 0
// loads a second one.
TEST_F(Animations, SharedByHeaderName) {
  WriteBytes("one.anm", BuildAnm(Wave("wave")));
  WriteBytes("two.anm", BuildAnm(Wave("WAVE")));
  WriteBytes("other.anm", BuildAnm(Wave("other")));
  VornAnimation *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  ASSERT_EQ(scene_.LoadAnimation(&a, "one.anm", 0), 0);
  // "wave" and "WAVE" match because the reader turns header names into upper case; the file names
  // play no part.
  EXPECT_EQ(scene_.LoadAnimation(&b, "two.anm", 0), -2);
  EXPECT_EQ(b, a);
  EXPECT_EQ(scene_.LoadAnimation(&c, "two.anm", 1), 0);
  EXPECT_NE(c, a);
  EXPECT_EQ(scene_.LoadAnimation(&d, "other.anm", 0), 0);
  EXPECT_NE(d, a);
  // New animations go to the end of the list, so the order is a, c, d, and freeing c has to join a
  // to d.
  EXPECT_EQ(scene_.animations, a);
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(c->next, d);
  EXPECT_EQ(scene_.FreeAnimation(c), 0);
  EXPECT_EQ(a->next, d);
  // This one was not put in the scene's list and lives on the stack, so FreeAnimation has to
  // refuse it without deleting it.
  VornAnimation stranger;
  EXPECT_EQ(scene_.FreeAnimation(&stranger), -1);
}
