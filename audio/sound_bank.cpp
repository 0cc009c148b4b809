/*
 * Presents one entry of a bank file at a time as a WAVE file. LoadEntry checks the entry's header,
 * opens the decoder for MPEG data, and builds the WAVE header in wave. ReadServed then copies
 * those 44 bytes and goes on with the decoded frames or the PCM bytes read through fd, tracking
 * progress in servedPos. Until a load succeeds current is -1 and reads give only silence, because
 * each load first drops the former entry. The MPEG path uses pread and so leaves the descriptor's
 * position to the PCM path and SeekServed, which depend on it.
 */
#include "audio/sound_bank.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/byte_order.h"
#include "common/trace.h"
#include "platform/audio/audio.h"
#include "platform/fs.h"

namespace {

// Once this many indexes are remembered the list stops growing, and an entry refused after that is
// logged on each attempt.
constexpr size_t kMaxRefusedLogged = 256;

// Reads exactly `count` bytes at `offset`; false on a short read.
bool ReadAt(int fd, void* buffer, int64_t count, int64_t offset) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, out + got, static_cast<size_t>(count - got), offset + got);
    // A signal can interrupt the read before it moves a byte, so it is tried again. A return of 0
    // is the end of the file and counts as failure here, while BankEntrySource::ReadAt returns
    // what it has.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

}  // namespace

void BankEntrySource::Set(int fd, int64_t start, int64_t size) {
  fd_ = fd;
  start_ = start;
  // A negative size is stored as 0. ResetEntry detaches the source with Set(-1, 0, 0), after which
  // ReadAt returns 0.
  size_ = size > 0 ? size : 0;
  pos_ = 0;
}

int64_t BankEntrySource::ReadAt(void* buffer, int64_t count, int64_t pos) {
  if (fd_ < 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t got = 0;
  while (got < count) {
    const ssize_t r = ::pread(fd_, out + got, static_cast<size_t>(count - got), start_ + pos + got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += r;
  }
  return got;
}

void SoundBank::Refuse(int32_t index, const char* reason) {
  // The linear search is bounded by kMaxRefusedLogged.
  if (std::find(refused_.begin(), refused_.end(), index) != refused_.end()) return;
  if (refused_.size() < kMaxRefusedLogged) refused_.push_back(index);
  SW_TRACE(1, "Sound bank \"%s\" entry %d refused: %s", path.c_str(), static_cast<int>(index), reason);
}

int32_t SoundBank::LoadEntry(int32_t index) {
  ResetEntry();
  if (fd < 0 || index < 0 || static_cast<uint32_t>(index) >= count ||
      static_cast<size_t>(index) >= offsets.size())
    return 1;
  const int64_t offset = offsets[static_cast<size_t>(index)];
  // The sum is 64-bit, so an offset near 4 GiB cannot wrap. An entry at 100 needs a file of at
  // least 140 bytes.
  if (offset + kBankEntryHeaderBytes > fileBytes) {
    Refuse(index, "its header lies outside the file");
    return 1;
  }
  uint8_t header[kBankEntryHeaderBytes];
  if (!ReadAt(fd, header, kBankEntryHeaderBytes, offset)) return 1;
  const int64_t size = ReadU32(header + 4);
  const uint16_t rate = ReadU16(header + 24);
  const uint8_t bits = header[26];
  const uint8_t flags = header[27];
  const int64_t decoded = ReadU32(header + 32);
  if (rate == 0) {
    Refuse(index, "its rate is 0");
    return 1;
  }
  if (bits != 8 && bits != 16) {
    Refuse(index, "its samples are neither 8 nor 16 bits");
    return 1;
  }
  const bool mpeg = (flags & kBankFlagMpeg) != 0;
  // MPEG entries announce their decoded length: 1000 stored bytes that decode to 4608 give a
  // payload of 4608 and a servedSize of 4652.
  const int64_t payload = mpeg && (flags & kBankFlagDecodedSize) ? decoded : size;
  // The WAVE header's RIFF size (payload + 36) is a 32-bit field.
  if (payload + 36 > 0xFFFFFFFFll) {
    Refuse(index, "its size does not fit a WAVE header");
    return 1;
  }
  const int64_t start = offset + kBankEntryHeaderBytes;
  if (mpeg) {
    // Without the decoded size the entry cannot be served.
    if (!(flags & kBankFlagDecodedSize)) return 1;
    if (bits != 16) {
      Refuse(index, "its MPEG data is not served as 16 bits");
      return 1;
    }
    // The decoder reads only the stored data that is there.
    mpegSource.Set(fd, start, std::min(size, fileBytes - start));
    if (!mpegStream.OpenMpegStream(&mpegSource, 0, size)) {
      Refuse(index, "its MPEG data does not begin with a frame the decoder takes");
      return 1;
    }
    // The WAVE header takes its channel count from the flags, so a decoder that disagrees would
    // have its samples interleaved wrongly by the reader.
    if (mpegStream.Player()->Channels() != ((flags & kBankFlagStereo) ? 2 : 1)) {
      mpegStream.CloseMpegStream();
      Refuse(index, "its MPEG channels differ from its header's");
      return 1;
    }
  }
  // Nothing fails from here on. Setting current is what lets ReadServed deliver data.
  BuildWaveHeader(header);
  kind = mpeg ? kEntryMpeg : kEntryPcm;
  current = index;
  servedPos = 0;
  dataStart = start;
  dataSize = size;
  servedSize = payload + kBankWaveHeaderBytes;
  positioned = false;
  return 0;
}

void SoundBank::ResetEntry() {
  mpegStream.CloseMpegStream();
  mpegSource.Set(-1, 0, 0);
  current = -1;
  servedPos = 0;
  servedSize = 0;
  dataStart = 0;
  dataSize = 0;
  kind = kEntryPcm;
  std::memset(wave, 0, sizeof wave);
  positioned = false;
}

void SoundBank::Close() {
  ResetEntry();
  // The descriptor is closed before Reset, which overwrites fd without closing it.
  if (fd >= 0) plat::CloseDescriptor(fd);
  fd = -1;
  offsets.clear();
  offsets.shrink_to_fit();
  Reset();
}

void SoundBank::Reset() {
  ResetEntry();
  id = -1;
  path.clear();
  fd = -1;
  fileBytes = 0;
  key = 0;
  count = 0;
  indexRead = false;
  offsets.clear();
  refused_.clear();
}

void SoundBank::BuildWaveHeader(const uint8_t* entryHeader) {
  const uint32_t size = ReadU32(entryHeader + 4);
  const uint32_t rate = ReadU16(entryHeader + 24);
  const uint32_t bits = entryHeader[26];
  const uint8_t flags = entryHeader[27];
  const uint32_t decoded = ReadU32(entryHeader + 32);
  const uint32_t channels = (flags & kBankFlagStereo) ? 2 : 1;
  // Bytes per sample frame: 16 bits in stereo give 4, so 22050 Hz gives a byte rate of 88200.
  const uint32_t align = bits * channels / 8;
  const uint32_t payload =
      (flags & kBankFlagMpeg) && (flags & kBankFlagDecodedSize) ? decoded : size;
  std::memcpy(wave + 0, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36. LoadEntry has already
  // refused payloads for which this sum would overflow.
  WriteU32(wave + 4, payload + 36);
  std::memcpy(wave + 8, "WAVE", 4);
  std::memcpy(wave + 12, "fmt ", 4);
  WriteU32(wave + 16, 16);
  WriteU16(wave + 20, 1);
  WriteU16(wave + 22, channels);
  WriteU32(wave + 24, rate);
  WriteU32(wave + 28, rate * align);
  WriteU16(wave + 32, align);
  WriteU16(wave + 34, bits);
  std::memcpy(wave + 36, "data", 4);
  WriteU32(wave + 40, payload);
}

// Positions are relative to dataStart. Seeking to the end with offset 0 returns servedSize, header
// included; with another offset it returns 0 and moves nothing. servedPos is not touched.
int64_t SoundBank::SeekServed(int64_t offset, int origin) {
  if (fd < 0) return -1;
  const int64_t base = dataStart;
  off_t pos;
  if (origin == snd::kSeekCurrent) {
    pos = ::lseek(fd, offset, SEEK_CUR);
  } else if (origin == snd::kSeekEnd) {
    if (offset != 0) return 0;
    pos = ::lseek(fd, base + servedSize, SEEK_SET);
  } else {
    pos = ::lseek(fd, base + offset, SEEK_SET);
  }
  if (pos < 0) return -1;
  return pos - base;
}

int64_t SoundBank::ReadServed(void* buffer, int64_t count) {
  if (!buffer || count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t delivered = 0;
  if (current >= 0 && fd >= 0) {
    if (servedPos < kBankWaveHeaderBytes) {
      const int64_t n = std::min(kBankWaveHeaderBytes - servedPos, count);
      std::memcpy(out, wave + servedPos, static_cast<size_t>(n));
      servedPos += n;
      delivered = n;
    }
    // For a 1000-byte payload, a first read of 2048 copies 44 header bytes, then rest is min(2004,
    // 1000) = 1000. The last 1004 bytes are zeroed and 1044 is returned.
    const int64_t rest = std::min(count - delivered, std::max<int64_t>(servedSize - servedPos, 0));
    if (rest > 0 && kind == kEntryMpeg) {
      // Frames that are not there end the data; the rest reads as silence.
      delivered += mpegStream.DecodeMpegStream(out + delivered, rest);
      servedPos += rest;
    } else if (rest > 0) {
      // The seek is checked once per entry; later reads continue from where the descriptor stands.
      if (!positioned) {
        const int64_t target = dataStart + (servedPos - kBankWaveHeaderBytes);
        if (::lseek(fd, 0, SEEK_CUR) != target) ::lseek(fd, target, SEEK_SET);
        positioned = true;
      }
      int64_t got = 0;
      while (got < rest) {
        const ssize_t n = ::read(fd, out + delivered + got, static_cast<size_t>(rest - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
      }
      delivered += got;
      // The position moves by the full amount even after a short read, so the served length stays
      // what the WAVE header announced.
      servedPos += rest;
    }
  }
  // Data cut short by the file's end reads as silence.
  if (delivered < count) std::memset(out + delivered, 0, static_cast<size_t>(count - delivered));
  return delivered;
}
