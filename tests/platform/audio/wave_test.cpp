/*
 * Checks how ReadWaveInfo takes apart WAVE headers, and that files from soundwrite read back
 * correctly in Python. The header cases are built in memory from the inside out: Fmt makes a
 * format body, Chunk puts an id and a size before it, and Riff wraps the chunks. The other tests
 * go through real files, with Python as the second opinion. The tests share no state and open no
 * driver.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/wave.h"
#include "tests/platform/audio/audio_fixture.h"

namespace {

using audiotest::Measure;

// Low byte first, as RIFF stores numbers; bits above the low 16 are dropped.
void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
// The low half goes first, so 44100 (0xAC44) becomes the bytes 44 AC 00 00.
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
// A claimed size of 0 or more replaces the true one, which lets a case lie about its length. No
// pad byte is added after an odd body; the caller has to append it.
std::string Chunk(const char* id, const std::string& body, int64_t claimed = -1) {
  std::string s(id, 4);
  Put32(s, static_cast<uint32_t>(claimed >= 0 ? claimed : static_cast<int64_t>(body.size())));
  return s + body;
}
// Byte rate and frame size are worked out from the other values: 44100 Hz, 2 channels and 16 bits
// give 176400 and 4. The extra bytes are zeros after the basic 16.
std::string Fmt(int tag, int channels, uint32_t rate, int bits, int extra = 0) {
  std::string b;
  Put16(b, static_cast<uint32_t>(tag));
  Put16(b, static_cast<uint32_t>(channels));
  Put32(b, rate);
  Put32(b, rate * static_cast<uint32_t>(channels * bits / 8));
  Put16(b, static_cast<uint32_t>(channels * bits / 8));
  Put16(b, static_cast<uint32_t>(bits));
  b += std::string(static_cast<size_t>(extra), '\0');
  return b;
}
// The size counts "WAVE" and the chunks but not the 8 bytes of "RIFF" and the size itself.
std::string Riff(const std::string& chunks) {
  std::string s = "RIFF";
  Put32(s, static_cast<uint32_t>(4 + chunks.size()));
  return s + "WAVE" + chunks;
}

TEST(WaveInfo, AcceptsPcmAndRefusesTheRest) {
  const std::string pcm16(400, '\x01');
  struct Case {
    const char* what;
    std::string file;
    bool ok;
    // Refused cases leave these at 0, since the loop stops before comparing them.
    int channels = 0, rate = 0, bits = 0;
    size_t data_offset = 0, data_bytes = 0;
  };
  const std::string fmt16 = Chunk("fmt ", Fmt(1, 2, 44100, 16));
  // The plain data offset is 12 + 24 + 8 = 44. Two extra format bytes make it 46, and a LIST chunk
  // of 8 + 3 + 1 bytes makes it 56. Of 7 data bytes at 4 per frame, only 4 count.
  const Case cases[] = {
      {"plain 16-bit stereo", Riff(fmt16 + Chunk("data", pcm16)), true, 2, 44100, 16, 44, 400},
      {"8-bit mono, extended fmt", Riff(Chunk("fmt ", Fmt(1, 1, 11025, 8, 2)) + Chunk("data", "abc")), true, 1,
       11025, 8, 46, 3},
      {"odd chunk before fmt is skipped with its pad byte",
       Riff(Chunk("LIST", "xyz") + std::string(1, '\0') + fmt16 + Chunk("data", pcm16)), true, 2, 44100, 16, 56, 400},
      {"data claiming more than is there is cut to whole frames",
       Riff(fmt16 + Chunk("data", std::string(7, 'a'), 1000000)), true, 2, 44100, 16, 44, 4},
      {"zero channels", Riff(Chunk("fmt ", Fmt(1, 0, 44100, 16)) + Chunk("data", pcm16)), false},
      {"three channels", Riff(Chunk("fmt ", Fmt(1, 3, 44100, 16)) + Chunk("data", pcm16)), false},
      {"zero rate", Riff(Chunk("fmt ", Fmt(1, 2, 0, 16)) + Chunk("data", pcm16)), false},
      {"float format", Riff(Chunk("fmt ", Fmt(3, 2, 44100, 32)) + Chunk("data", pcm16)), false},
      {"24 bits", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 24)) + Chunk("data", pcm16)), false},
      {"ADPCM", Riff(Chunk("fmt ", Fmt(2, 1, 22050, 4)) + Chunk("data", pcm16)), false},
      {"fmt shorter than 16 bytes", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16).substr(0, 14)) + Chunk("data", pcm16)),
       false},
      {"fmt claiming past the end", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16), 5000)), false},
      {"skipped chunk claiming past the end", Riff(Chunk("LIST", "ab", 0x7FFFFFF0) + fmt16 + Chunk("data", pcm16)),
       false},
      {"data before fmt", Riff(Chunk("data", pcm16) + fmt16), false},
      {"no data chunk", Riff(fmt16), false},
      {"not WAVE", "RIFF\x10\0\0\0AVI " + fmt16, false},
      {"truncated header", "RIFF\x10\0\0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    snd::WaveInfo info;
    const bool ok = snd::ReadWaveInfo(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size(), info);
    ASSERT_EQ(ok, c.ok);
    if (!ok) continue;
    EXPECT_EQ(info.format.channels, c.channels);
    EXPECT_EQ(info.format.rate_hz, c.rate);
    EXPECT_EQ(info.format.bits, c.bits);
    EXPECT_EQ(info.data_offset, c.data_offset);
    EXPECT_EQ(info.data_bytes, c.data_bytes);
    // Every cut of a good file is refused or stays within the cut.
    for (size_t n = 0; n < c.file.size(); ++n) {
      snd::WaveInfo cut;
      // Cuts inside the data may still be accepted, with fewer bytes: 50 bytes of the plain file
      // leave 6 after the header, which is one whole frame, ending at 48.
      if (snd::ReadWaveInfo(reinterpret_cast<const uint8_t*>(c.file.data()), n, cut)) {
        EXPECT_LE(cut.data_offset + cut.data_bytes, n);
      }
    }
  }
}

// A file Python's wave module wrote reads back with its own numbers.
TEST(WaveInfo, ReadsWhatPythonWrites) {
  swtest::ScopedTempDir dir;
  const std::string path = dir.Join("py.wav");
  audiotest::Sh(audiotest::Python() +
                 " -c \"import wave; w = wave.open('" + path +
                 "', 'wb'); w.setnchannels(1); w.setsampwidth(1); w.setframerate(8000); "
                 "w.writeframes(bytes(range(255)))\"");
  const std::string bytes = audiotest::ReadAll(path);
  snd::WaveInfo info;
  ASSERT_TRUE(snd::ReadWaveInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info));
  EXPECT_EQ(info.format.channels, 1);
  EXPECT_EQ(info.format.rate_hz, 8000);
  EXPECT_EQ(info.format.bits, 8);
  EXPECT_EQ(info.data_bytes, 255u);
  // Each data byte equals its own index, so a data offset wrong by one would give 199 or 201 here.
  EXPECT_EQ(static_cast<uint8_t>(bytes[info.data_offset + 200]), 200);
}

// soundwrite's files (through the writer the capture output uses) as Python
// and numpy read them.
TEST(SoundWrite, WritesWhatPythonReads) {
  swtest::ScopedTempDir dir;
  struct Case {
    int rate, bits, channels;
    double seconds, tone;
  };
  // The last case has tone 0, which stands for silence and is checked by its peaks instead of its
  // pitch.
  const Case cases[] = {{44100, 16, 2, 0.5, 1000}, {11025, 8, 1, 1.0, 440}, {22050, 16, 1, 0.25, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bits " << c.channels << " ch");
    const std::string path = dir.Join("t.wav");
    audiotest::Sh(audiotest::SoundWrite() + " " + path + " --rate " + std::to_string(c.rate) + " --bits " +
                   std::to_string(c.bits) + " --channels " + std::to_string(c.channels) + " --seconds " +
                   std::to_string(c.seconds) + " --tone " + std::to_string(c.tone));
    const auto p = Measure("params " + path);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0], c.rate);
    EXPECT_EQ(p[1], c.channels);
    EXPECT_EQ(p[2], c.bits);
    // Half a frame rounds up: 22050 * 0.25 = 5512.5 gives 5513.
    EXPECT_EQ(p[3], static_cast<int>(c.rate * c.seconds + 0.5));
    if (c.tone > 0) {
      // Cast to int because to_string would print a double with decimals.
      EXPECT_NEAR(Measure("freq " + path + " 0 0 " + std::to_string(static_cast<int>(p[3])))[0], c.tone, 1.0);
    } else {
      EXPECT_EQ(Measure("peaks " + path), (std::vector<double>{0, 0}));
    }
  }
  // Run without Sh because failure is the expected result: 12 bits must give a nonzero exit
  // status. The error text is kept out of the test log.
  EXPECT_NE(swtest::RunCommand(audiotest::SoundWrite() + " " + dir.Join("x.wav") + " --bits 12 2>/dev/null"), 0);
}

}  // namespace
