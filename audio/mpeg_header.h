// The 4-byte header of an MPEG audio frame (MPEG-1 and the lower sampling
// rates of MPEG-2 and 2.5, Layers I to III): what a frame holds and how long it is.
#pragma once
#include <cstddef>
#include <cstdint>

struct MpegFrameInfo {
  int version = 0;  // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
  int layer = 0;    // 1..3
  bool crc = false;  // a 16-bit check word follows the header
  int bitrateKbps = 0;
  int bitrateIndex = 0;
  int rateHz = 0;
  int rateIndex = 0;
  int padding = 0;
  int mode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  int modeExtension = 0;
  int channels = 0;
  int frameBytes = 0;  // header included
  int samples = 0;     // per channel
};

// False for anything that is not a frame this program can size: no sync,
// layer bits 00, bit-rate index 0 (free format) or 15, sampling index 3.
inline bool ParseMpegHeader(const uint8_t* p, size_t size, MpegFrameInfo& out) {
  if (!p || size < 4) return false;
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  const int versionBits = (p[1] >> 3) & 3;
  const int layerBits = (p[1] >> 1) & 3;
  if (versionBits == 1 || layerBits == 0) return false;
  MpegFrameInfo f;
  f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  f.layer = 4 - layerBits;
  f.crc = (p[1] & 1) == 0;
  f.bitrateIndex = p[2] >> 4;
  f.rateIndex = (p[2] >> 2) & 3;
  f.padding = (p[2] >> 1) & 1;
  f.mode = p[3] >> 6;
  f.modeExtension = (p[3] >> 4) & 3;
  if (f.bitrateIndex == 0 || f.bitrateIndex == 15 || f.rateIndex == 3) return false;
  static const int kRates[3] = {44100, 48000, 32000};
  static const int kBitrates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  const bool lsf = f.version != 1;
  f.rateHz = kRates[f.rateIndex] >> (f.version == 1 ? 0 : f.version == 2 ? 1 : 2);
  f.bitrateKbps = kBitrates[lsf ? 1 : 0][f.layer - 1][f.bitrateIndex];
  f.channels = f.mode == 3 ? 1 : 2;
  const int bps = f.bitrateKbps * 1000;
  if (f.layer == 1) {
    f.frameBytes = (12 * bps / f.rateHz + f.padding) * 4;
    f.samples = 384;
  } else if (f.layer == 2) {
    f.frameBytes = 144 * bps / f.rateHz + f.padding;
    f.samples = 1152;
  } else {
    f.frameBytes = (lsf ? 72 : 144) * bps / f.rateHz + f.padding;
    f.samples = lsf ? 576 : 1152;
  }
  out = f;
  return true;
}
