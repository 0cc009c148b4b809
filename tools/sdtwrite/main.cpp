// Writes a sound bank from WAVE and MPEG Layer I/II files, one entry per input
// in the order given:
//   sdtwrite OUT.SDT IN...
// A WAVE input (RIFF PCM, 8 or 16 bits) is stored as its PCM data. Any other
// input is read as MPEG frames: every whole frame is copied, the entry header
// takes its rate and channels from the first frame, 16 bits, and a decoded size
// of frames x samples x channels x 2 bytes. Exit status 0 on success, 1 on a
// usage error or an input that is neither, 2 when a file cannot be read or written.
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/mpeg_header.h"
#include "audio/sound_bank.h"
#include "common/byte_order.h"
#include "platform/audio/wave.h"

namespace {

constexpr size_t kMaxInputBytes = size_t{1} << 30;

bool ReadFile(const char* path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  out.clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && out.size() <= kMaxInputBytes)
    out.insert(out.end(), chunk, chunk + n);
  const bool ok = !std::ferror(f) && out.size() <= kMaxInputBytes;
  std::fclose(f);
  return ok;
}

struct Entry {
  uint8_t header[kBankEntryHeaderBytes] = {};
  std::vector<uint8_t> data;
};

bool FromWave(const std::vector<uint8_t>& in, Entry& e) {
  snd::WaveInfo info;
  if (!snd::ReadWaveInfo(in.data(), in.size(), info) || info.format.rate_hz > 65535) return false;
  e.data.assign(in.begin() + static_cast<std::ptrdiff_t>(info.data_offset),
                in.begin() + static_cast<std::ptrdiff_t>(info.data_offset + info.data_bytes));
  WriteU16(e.header + 24, static_cast<uint32_t>(info.format.rate_hz));
  e.header[26] = static_cast<uint8_t>(info.format.bits);
  e.header[27] = info.format.channels == 2 ? kBankFlagStereo : 0;
  return true;
}

bool FromMpeg(const std::vector<uint8_t>& in, Entry& e) {
  size_t pos = 0;
  // An ID3v2 tag ahead of the frames is skipped.
  if (in.size() >= 10 && std::memcmp(in.data(), "ID3", 3) == 0)
    pos = 10 + ((in[6] & 0x7Fu) << 21 | (in[7] & 0x7Fu) << 14 | (in[8] & 0x7Fu) << 7 | (in[9] & 0x7Fu));
  MpegFrameInfo first;
  uint64_t frames = 0;
  while (pos < in.size()) {
    MpegFrameInfo f;
    if (!ParseMpegHeader(in.data() + pos, in.size() - pos, f) || f.layer == 3) break;
    if (pos + static_cast<size_t>(f.frameBytes) > in.size()) break;
    if (frames == 0) first = f;
    e.data.insert(e.data.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
                  in.begin() + static_cast<std::ptrdiff_t>(pos) + f.frameBytes);
    frames += 1;
    pos += static_cast<size_t>(f.frameBytes);
  }
  if (frames == 0) return false;
  const uint64_t decoded = frames * static_cast<uint64_t>(first.samples) * static_cast<uint64_t>(first.channels) * 2;
  if (decoded + 36 > 0xFFFFFFFFull) return false;
  WriteU16(e.header + 24, static_cast<uint32_t>(first.rateHz));
  e.header[26] = 16;
  const int stereo = first.channels == 2 ? kBankFlagStereo : 0;
  e.header[27] = static_cast<uint8_t>(kBankFlagMpeg | kBankFlagDecodedSize | stereo);
  WriteU32(e.header + 32, static_cast<uint32_t>(decoded));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sdtwrite OUT.SDT IN...\n");
    return 1;
  }
  std::vector<Entry> entries;
  for (int i = 2; i < argc; ++i) {
    std::vector<uint8_t> in;
    if (!ReadFile(argv[i], in)) {
      std::fprintf(stderr, "sdtwrite: cannot read %s\n", argv[i]);
      return 2;
    }
    Entry e;
    const bool wave = in.size() >= 4 && std::memcmp(in.data(), "RIFF", 4) == 0;
    if (!(wave ? FromWave(in, e) : FromMpeg(in, e))) {
      std::fprintf(stderr, "sdtwrite: %s is neither WAVE PCM nor MPEG Layer I/II\n", argv[i]);
      return 1;
    }
    WriteU32(e.header + 4, static_cast<uint32_t>(e.data.size()));
    entries.push_back(std::move(e));
  }
  std::vector<uint8_t> out(4 + 4 * entries.size());
  WriteU32(out.data(), static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    if (out.size() > 0xFFFFFFFFull) {
      std::fprintf(stderr, "sdtwrite: the bank would pass 4 GiB\n");
      return 1;
    }
    WriteU32(out.data() + 4 + 4 * i, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), entries[i].header, entries[i].header + kBankEntryHeaderBytes);
    out.insert(out.end(), entries[i].data.begin(), entries[i].data.end());
  }
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::fprintf(stderr, "sdtwrite: cannot write %s\n", argv[1]);
    return 2;
  }
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "sdtwrite: cannot write %s\n", argv[1]);
    return 2;
  }
  return 0;
}
