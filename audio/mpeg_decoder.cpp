#include "audio/mpeg_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/mpeg_header.h"
#include "common/trace.h"
#include "race/event_dispatch.h"

namespace {

// Measured once by audio/mpeg_window.py and kept beside this file.
#include "mpeg_window.inc"

// Called without a null test, so they must never be null; MpegSetHooks puts the default back when
// it is given null.
MpegPrintHook gPrintHook = MpegDebugPrint;
MpegHaltHook gHaltHook = MpegHalt;

// The quantisation classes of Layer II: steps, and the bits of one code (of a
// group of three samples where grouped).
struct QuantClass {
  int32_t steps;
  int32_t bits;
  bool grouped;
};
// A grouped code packs three samples in base `steps`: 3 levels give 27 combinations in 5 bits, 5
// give 125 in 7, 9 give 729 in 10. In the other classes steps is 2^bits - 1.
constexpr QuantClass kClasses[17] = {
    {3, 5, true},       {5, 7, true},       {7, 3, false},      {9, 10, true},     {15, 4, false},
    {31, 5, false},     {63, 6, false},     {127, 7, false},    {255, 8, false},   {511, 9, false},
    {1023, 10, false},  {2047, 11, false},  {4095, 12, false},  {8191, 13, false}, {16383, 14, false},
    {32767, 15, false}, {65535, 16, false}};

// Layer II allocation: for each subband the bits of its allocation and the
// class each allocation value (from 1) selects.
constexpr uint8_t kHighFirst[] = {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint8_t kHighMiddle[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16};
// A list needs 2^n - 1 entries for an n-bit allocation, as value a reads entry a - 1 and 0 means
// no samples. Here n is 3, so there are seven entries, and allocation 7 picks class 16 with its
// 65535 steps.
constexpr uint8_t kHighUpper[] = {0, 1, 2, 3, 4, 5, 16};
constexpr uint8_t kHighTop[] = {0, 1, 16};
constexpr uint8_t kLowFirst[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr uint8_t kLowRest[] = {0, 1, 3, 4, 5, 6, 7};
constexpr uint8_t kLsfFirst[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
constexpr uint8_t kLsfTop[] = {0, 1, 3};

struct AllocTable {
  int32_t limit;  // subbands carried
  uint8_t nbal[32];
  const uint8_t* classes[32];
};

// Entries from `limit` up stay zero and null, so a reader must test the subband against the limit
// before it uses them.
constexpr AllocTable MakeHigh(int32_t limit) {
  AllocTable t{limit, {}, {}};
  for (int sb = 0; sb < limit; ++sb) {
    t.nbal[sb] = sb < 11 ? 4 : sb < 23 ? 3 : 2;
    t.classes[sb] = sb < 3 ? kHighFirst : sb < 11 ? kHighMiddle : sb < 23 ? kHighUpper : kHighTop;
  }
  return t;
}
constexpr AllocTable MakeLow(int32_t limit) {
  AllocTable t{limit, {}, {}};
  for (int sb = 0; sb < limit; ++sb) {
    t.nbal[sb] = sb < 2 ? 4 : 3;
    t.classes[sb] = sb < 2 ? kLowFirst : kLowRest;
  }
  return t;
}
constexpr AllocTable MakeLsf() {
  AllocTable t{30, {}, {}};
  for (int sb = 0; sb < 30; ++sb) {
    t.nbal[sb] = sb < 4 ? 4 : sb < 11 ? 3 : 2;
    t.classes[sb] = sb < 4 ? kLsfFirst : sb < 11 ? kLowRest : kLsfTop;
  }
  return t;
}
constexpr AllocTable kTable27 = MakeHigh(27);
constexpr AllocTable kTable30 = MakeHigh(30);
constexpr AllocTable kTable8 = MakeLow(8);
constexpr AllocTable kTable12 = MakeLow(12);
constexpr AllocTable kTableLsf = MakeLsf();

// The table by the bit rate each channel gets.
const AllocTable& ChooseTable(bool lsf, int32_t kbpsTotal, int32_t channels, int32_t rateHz) {
  if (lsf) return kTableLsf;
  // Stereo at 192 kbps gives 96 per channel: kTable30 at 44100 Hz, but kTable27 at 48000 Hz.
  // Stereo at 64 kbps gives 32, so only the sampling rate chooses between the two short tables.
  const int32_t perChannel = kbpsTotal / channels;
  if (perChannel <= 48) return rateHz == 32000 ? kTable12 : kTable8;
  if (rateHz == 48000 || perChannel <= 80) return kTable27;
  return kTable30;
}

constexpr double kPi = 3.14159265358979323846;

// Computed once: scale factors, the cosine transform's factors and the window.
struct Tables {
  float scale[64];
  // lee[n + m] for a transform of size 2m: 1 / (2 cos((2n + 1) pi / 4m)), n < m.
  float lee[32];
  float window[512];
  // The three values (2c - (n - 1)) of each grouped code of 3, 5 and 9 levels.
  float group3[32][3];
  float group5[128][3];
  float group9[1024][3];
  Tables() {
    FillGroups(group3, 32, 3);
    FillGroups(group5, 128, 5);
    FillGroups(group9, 1024, 9);
    // Entry 0 is 2 and each third step halves it, so entry 3 is 1. Index 63 is set to 0 and mutes
    // its samples.
    for (int i = 0; i < 63; ++i) scale[i] = static_cast<float>(std::exp2(1.0 - i / 3.0));
    scale[63] = 0.0f;
    // Each half size m keeps its factors at indices m to 2m - 1, so the sizes share one array
    // without overlap; m = 16 fills 16 to 31.
    for (int m = 1; m <= 16; m *= 2)
      for (int n = 0; n < m; ++n) lee[m + n] = static_cast<float>(0.5 / std::cos((2 * n + 1) * kPi / (4.0 * m)));
    for (int i = 0; i < 512; ++i) window[i] = static_cast<float>(kMpegWindowUnits[i] / 65536.0);
  }
  static void FillGroups(float (*out)[3], uint32_t codes, uint32_t steps) {
    for (uint32_t code = 0; code < codes; ++code) {
      uint32_t rest = code;
      for (int k = 0; k < 3; ++k) {
        // The lowest base-`steps` digit is the first sample. Code 5 of three levels has digits 2,
        // 1, 0 and gives 2, 0, -2.
        out[code][k] = static_cast<float>(2 * static_cast<int32_t>(rest % steps) - static_cast<int32_t>(steps - 1));
        rest /= steps;
      }
    }
  }
};
// Built on the first call and constant afterwards. The CMpegBase constructor calls it so that the
// work is done before the first frame.
const Tables& T() {
  static const Tables t;
  return t;
}

// X[k] = sum over n of x[n] cos((2n + 1) k pi / 2N), by halving (even outputs
// from the sums, odd ones from the scaled differences).
template <int N>
void Dct(const float* x, float* out, const float* lee) {
  if constexpr (N == 1) {
    out[0] = x[0];
  } else {
    constexpr int M = N / 2;
    float u[M], v[M], U[M], V[M];
    for (int n = 0; n < M; ++n) {
      u[n] = x[n] + x[N - 1 - n];
      v[n] = (x[n] - x[N - 1 - n]) * lee[M + n];
    }
    Dct<M>(u, U, lee);
    Dct<M>(v, V, lee);
    for (int k = 0; k < M; ++k) {
      out[2 * k] = U[k];
      // The last odd output has no V[k + 1] to add. For N = 2 the outputs are x0 + x1 and 0.7071
      // (x0 - x1).
      out[2 * k + 1] = V[k] + (k + 1 < M ? V[k + 1] : 0.0f);
    }
  }
}

// Reads bits most significant first; a read past the body marks the reader bad
// and yields zeros.
class BitReader {
 public:
  BitReader(const uint8_t* data, int32_t bytes) : data_(data), limit_(static_cast<int64_t>(bytes) * 8) {}
  uint32_t Get(int32_t n) {
    // Moving to the end makes later reads of one or more bits fail too, so callers can read a
    // whole group and test Bad() once, before they use the values.
    if (pos_ + n > limit_) {
      bad_ = true;
      pos_ = limit_;
      return 0;
    }
    if (n == 0) return 0;
    // Up to 24 bits past the byte holding the first one: at most four bytes, all inside the body.
    const int64_t first = pos_ >> 3;
    // With pos_ = 6 and n = 4, bytes 0 and 1 are joined into 16 bits, shifted right by 16 - 10 = 6
    // and masked with 15.
    const int64_t last = (pos_ + n - 1) >> 3;
    uint32_t word = 0;
    for (int64_t b = first; b <= last; ++b) word = (word << 8) | data_[b];
    const int64_t endBit = (last + 1) * 8;
    word >>= static_cast<uint32_t>(endBit - (pos_ + n));
    pos_ += n;
    // A shift of a 32-bit value by 32 is undefined, hence the separate case.
    return n == 32 ? word : word & ((1u << n) - 1);
  }
  void Skip(int32_t n) {
    if (pos_ + n > limit_) {
      bad_ = true;
      pos_ = limit_;
    } else {
      pos_ += n;
    }
  }
  bool Bad() const { return bad_; }

 private:
  const uint8_t* data_;
  int64_t limit_;
  int64_t pos_ = 0;
  bool bad_ = false;
};

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

void MpegDebugPrint(const char* text) { SW_TRACE(1, "%s", text); }
// Only prints: control returns to the caller, so code that calls Assert must still return its own
// failure.
void MpegHalt() { gPrintHook("- Halting program\n\n\n"); }
void MpegSetHooks(MpegPrintHook print, MpegHaltHook halt) {
  gPrintHook = print ? print : MpegDebugPrint;
  gHaltHook = halt ? halt : MpegHalt;
}

CMpegBase::CMpegBase() { (void)T(); }

// The count in printed_ is shared with Assert, so both draw on one sequence that LogThisOccurrence
// thins out. Text past 255 characters is cut.
void CMpegBase::Print(const char* format, ...) {
  if (!LogThisOccurrence(++printed_)) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  gPrintHook(text);
}

void CMpegBase::Assert(int line, const char* text) {
  if (!LogThisOccurrence(++printed_)) return;
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s(%d) : %s\n", BaseName(__FILE__), line, text);
  gPrintHook("\n\n\nAUDIO ASSERT !!! ... \n");
  gPrintHook(buffer);
  gHaltHook();
}

// The bytes are borrowed, not copied, and must stay valid while frames are decoded. A non-null
// pointer with a size of zero or less still selects the memory path, where every header read then
// fails.
void CMpegBase::SetBuffer(const uint8_t* data, int64_t size) {
  memory_ = data;
  memorySize_ = data && size > 0 ? size : 0;
  frame_ = memory_;
  nextHeaderBit_ = 0;
}

// Needs the fields of a header just parsed, since it freezes the stream's layer and channels from
// them.
void CMpegBase::ResetState() {
  std::memset(v_, 0, sizeof v_);
  vPos_ = 0;
  frames_ = 0;
  streamLayer_ = layer_;
  streamChannels_ = channels_;
  pcmBytes_ = 2 * channels_ * (layer_ == 1 ? 384 : layer_ == 3 && lsf_ ? 576 : 1152);
  // A position equal to the size marks pcm_ as empty, so the first request decodes a frame.
  pcmPos_ = pcmBytes_;
}

void CMpegBase::Close() {
  if (!open_) return;
  headerWord_ = 0;
  open_ = false;
}

int32_t CMpegBase::Open(uint32_t headerWord, int64_t) {
  Close();
  open_ = true;
  // The word is expected with the first header byte in its lowest bits, and the swap brings the
  // sync bits to the top: 0x00A4FDFF becomes 0xFFFDA400. It is used only when no buffer is set.
  headerWord_ = headerWord ? __builtin_bswap32(headerWord) : 0;
  if (GetHeader() != 0) {
    Assert(__LINE__, "CMpegBase::Open GetHeader() failed");
    open_ = false;
    return -1;
  }
  ResetState();
  // Parsing the header here consumed nothing; decoding starts again at the same first frame.
  nextHeaderBit_ = 0;
  return 0;
}

int32_t CMpegBase::GetHeader() {
  if (memory_) {
    if (memorySize_ < 4) return -1;
    return ProcessHeader(static_cast<uint32_t>(memory_[0]) << 24 | static_cast<uint32_t>(memory_[1]) << 16 |
                         static_cast<uint32_t>(memory_[2]) << 8 | memory_[3]);
  }
  return ProcessHeader(headerWord_);
}

int32_t CMpegBase::DecodeHeader() {
  if (!memory_) return ProcessHeader(headerWord_);
  const int64_t at = nextHeaderBit_ / 8;
  if (at + 4 > memorySize_) return -1;
  const uint8_t* p = memory_ + at;
  if (ProcessHeader(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                    static_cast<uint32_t>(p[2]) << 8 | p[3]) != 0)
    return -1;
  // The body must lie inside the buffer.
  if (at + 4 + frameBody_ > memorySize_) return -1;
  frame_ = p + 4;
  // The step covers the header and the body: a body of 414 bytes adds 32 + 3312 bits, which is 418
  // bytes.
  nextHeaderBit_ += 32 + static_cast<int64_t>(frameBody_) * 8;
  return 0;
}

int32_t CMpegBase::ProcessHeader(uint32_t header) {
  if ((header >> 20) != 0xFFF) return -1;
  // Bit rate index 0 is the free format, whose frame length cannot be worked out from the header
  // alone.
  if (((header >> 12) & 15) == 0) {
    Assert(__LINE__, "CMpegBase::ProcessHeader() : bad bit rate, returning fail");
    return -1;
  }
  const uint8_t bytes[4] = {static_cast<uint8_t>(header >> 24), static_cast<uint8_t>(header >> 16),
                            static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
  MpegFrameInfo f;
  if (!ParseMpegHeader(bytes, 4, f)) {
    Print("CMpegBase::ProcessHeader() : header %08X names no layer, bit rate or sampling frequency\n",
          static_cast<unsigned>(header));
    return -1;
  }
  // Fields are written only after every check has passed, so a bad header leaves the last good
  // frame's values. The file player relies on this to pass over a spoiled frame by its old length.
  lsf_ = f.version != 1;
  layer_ = f.layer;
  // Inverted, as in the header bit: 0 means that a 16-bit checksum opens the body. The layer
  // decoders skip it without checking it, and frameBody_ includes it.
  protection_ = f.crc ? 0 : 1;
  bitrateIndex_ = f.bitrateIndex;
  bitrateKbps_ = f.bitrateKbps;
  rateIndex_ = f.rateIndex;
  rateHz_ = f.rateHz;
  padding_ = f.padding;
  mode_ = f.mode;
  modeExtension_ = f.modeExtension;
  channels_ = f.channels;
  frameBody_ = f.frameBytes - 4;
  return 0;
}

// Returns 0 for a decoded frame, 1 for silence in its place and -1 when no frame could be fetched.
// `out` must have room for pcmBytes_, which is filled in full unless the result is -1.
int32_t CMpegBase::DecodeFrame(uint8_t* out) {
  const int32_t header = DecodeHeader();
  if (header < 0) return -1;
  // A frame unlike the first (layer, channels) or too short to read cannot
  // fill the share the stream gave it: silence in its place.
  int32_t result = 1;
  if (header == 0 && layer_ == streamLayer_ && channels_ == streamChannels_ && frameBody_ >= 4) {
    if (layer_ == 1)
      result = DecodeLayer1(out);
    else if (layer_ == 2)
      result = DecodeLayer2(out);
  }
  // Also wipes the samples a layer decoder had already written before it failed partway.
  if (result != 0) std::memset(out, 0, static_cast<size_t>(pcmBytes_));
  ++frames_;
  return result == 0 ? 0 : 1;
}

int32_t CMpegBase::DecodeLayer1(uint8_t* out) {
  BitReader bits(frame_, frameBody_);
  if (protection_ == 0) bits.Skip(16);
  const int32_t ch = channels_;
  // In joint stereo (mode 1) the extension 0 to 3 puts the bound at 4, 8, 12 or 16. Otherwise it
  // is 32, so mono never reaches the shared branch below.
  const int32_t bound = mode_ == 1 ? 4 * (modeExtension_ + 1) : 32;
  uint32_t alloc[2][32] = {};
  for (int sb = 0; sb < 32; ++sb) {
    if (sb < bound) {
      for (int c = 0; c < ch; ++c) alloc[c][sb] = bits.Get(4);
    } else {
      alloc[0][sb] = alloc[1][sb] = bits.Get(4);
    }
  }
  // Each code c of n levels means (2c - (n - 1)) / n times the scale factor.
  const Tables& t = T();
  float factor[2][32] = {};
  for (int sb = 0; sb < 32; ++sb)
    for (int c = 0; c < ch; ++c) {
      const uint32_t a = alloc[c][sb];
      // 15 is the forbidden allocation value, so the frame is given up before its samples are
      // read.
      if (a == 15) return -1;
      // Allocation 2 means 3-bit codes of (2 << 2) - 1 = 7 levels. Code 5 then becomes 2 * 5 - 6 =
      // 4, and the division here makes it 4/7 of the scale factor.
      if (a) factor[c][sb] = t.scale[bits.Get(6)] / static_cast<float>((2 << a) - 1);
    }
  float samples[2][32];
  for (int s = 0; s < 12; ++s) {
    for (int sb = 0; sb < 32; ++sb) {
      // Above the bound one code serves both channels, each with its own scale factor.
      const int32_t codes = sb < bound ? ch : 1;
      for (int c = 0; c < codes; ++c) {
        const uint32_t a = alloc[c][sb];
        const float v = a ? static_cast<float>(2 * static_cast<int32_t>(bits.Get(static_cast<int32_t>(a) + 1)) -
                                               ((2 << a) - 2))
                          : 0.0f;
        samples[c][sb] = v * factor[c][sb];
        if (codes < ch) samples[1][sb] = v * factor[1][sb];
      }
    }
    // Tested before synthesis, so the zeros of an overrun never enter the ring that later frames
    // read.
    if (bits.Bad()) return -1;
    Synthesise(samples, out + s * 32 * 2 * ch);
  }
  return 0;
}

int32_t CMpegBase::DecodeLayer2(uint8_t* out) {
  BitReader bits(frame_, frameBody_);
  if (protection_ == 0) bits.Skip(16);
  const int32_t ch = channels_;
  const AllocTable& table = ChooseTable(lsf_, bitrateKbps_, ch, rateHz_);
  const int32_t limit = table.limit;
  int32_t bound = mode_ == 1 ? 4 * (modeExtension_ + 1) : limit;
  // With an 8-subband table, a joint stereo bound of 16 comes down to 8.
  if (bound > limit) bound = limit;
  int32_t cls[2][32];  // class, or -1 for none
  for (int sb = 0; sb < limit; ++sb) {
    const int32_t n = table.nbal[sb];
    uint32_t a[2] = {0, 0};
    if (sb < bound) {
      for (int c = 0; c < ch; ++c) a[c] = bits.Get(n);
    } else {
      a[0] = a[1] = bits.Get(n);
    }
    for (int c = 0; c < 2; ++c) cls[c][sb] = a[c] ? table.classes[sb][a[c] - 1] : -1;
  }
  // The body holds all allocations, then all selectors, then all scale factors, so each needs its
  // own pass. Above the bound the channels share codes but still have separate selectors and
  // factors.
  uint32_t scfsi[2][32] = {};
  for (int sb = 0; sb < limit; ++sb)
    for (int c = 0; c < ch; ++c)
      if (cls[c][sb] >= 0) scfsi[c][sb] = bits.Get(2);
  // Each code c of n levels means (2c - (n - 1)) / n times the scale factor of its third of the frame.
  const Tables& t = T();
  float factor[2][32][3] = {};
  for (int sb = 0; sb < limit; ++sb)
    for (int c = 0; c < ch; ++c) {
      if (cls[c][sb] < 0) continue;
      uint32_t f[3];
      // The selector says which thirds of the frame share a factor: 0 reads 18 bits, 1 and 3 read
      // 12, and 2 reads 6.
      switch (scfsi[c][sb]) {
        case 0: f[0] = bits.Get(6), f[1] = bits.Get(6), f[2] = bits.Get(6); break;
        case 1: f[0] = f[1] = bits.Get(6), f[2] = bits.Get(6); break;
        case 2: f[0] = f[1] = f[2] = bits.Get(6); break;
        default: f[0] = bits.Get(6), f[1] = f[2] = bits.Get(6); break;
      }
      const float steps = static_cast<float>(kClasses[cls[c][sb]].steps);
      for (int k = 0; k < 3; ++k) factor[c][sb][k] = t.scale[f[k]] / steps;
    }
  if (bits.Bad()) return -1;
  float samples[3][2][32];
  for (int gr = 0; gr < 12; ++gr) {
    // Twelve groups of three samples per subband make 36, or 1152 per channel; groups 0 to 3 use
    // the first scale factor, 4 to 7 the second, 8 to 11 the third.
    const int part = gr / 4;
    for (int sb = 0; sb < 32; ++sb) {
      // Above the bound one set of codes serves both channels, each with its own scale factor.
      const int32_t codes = sb < bound ? ch : 1;
      for (int c = 0; c < codes; ++c) {
        // The limit test must come first, because cls is not filled from `limit` up.
        if (sb >= limit || cls[c][sb] < 0) {
          for (int k = 0; k < 3; ++k) samples[k][c][sb] = 0.0f;
          // Plain stereo needs this too: its bound equals the limit, so subbands above it run with
          // one code and channel 1 would otherwise keep unset values.
          if (codes < ch)
            for (int k = 0; k < 3; ++k) samples[k][1][sb] = 0.0f;
          continue;
        }
        const QuantClass& q = kClasses[cls[c][sb]];
        const uint32_t steps = static_cast<uint32_t>(q.steps);
        float v[3];
        if (q.grouped) {
          const uint32_t code = bits.Get(q.bits);
          const float* g = steps == 3 ? t.group3[code] : steps == 5 ? t.group5[code] : t.group9[code];
          for (int k = 0; k < 3; ++k) v[k] = g[k];
        } else {
          for (int k = 0; k < 3; ++k)
            v[k] = static_cast<float>(2 * static_cast<int32_t>(bits.Get(q.bits)) - (q.steps - 1));
        }
        for (int k = 0; k < 3; ++k) samples[k][c][sb] = v[k] * factor[c][sb][part];
        if (codes < ch)
          for (int k = 0; k < 3; ++k) samples[k][1][sb] = v[k] * factor[1][sb][part];
      }
    }
    if (bits.Bad()) return -1;
    for (int k = 0; k < 3; ++k) Synthesise(samples[k], out + (gr * 3 + k) * 32 * 2 * ch);
  }
  return 0;
}

void CMpegBase::Synthesise(const float (*samples)[32], uint8_t* out) {
  const Tables& t = T();
  // The write position steps back 64 values and wraps, from 0 to 960. Both channels share it, so
  // it moves once per call, before the channel loop.
  vPos_ = (vPos_ - 64) & 1023;
  const int32_t ch = channels_;
  for (int c = 0; c < ch; ++c) {
    float* v = v_[c];
    const float* s = samples[c];
    // The 64 new values are the 32-point transform's outputs, signed and mirrored.
    float x[32];
    Dct<32>(s, x, t.lee);
    float* nv = v + vPos_;
    float* copy = v + vPos_ + 1024;
    // Value i needs transform output i + 16, but only 0 to 31 exist. Cosine symmetry supplies the
    // rest: output 32 is zero, and i = 20 needs output 36, which is minus output 28.
    for (int i = 0; i < 16; ++i) nv[i] = x[i + 16];
    nv[16] = 0.0f;
    for (int i = 17; i < 48; ++i) nv[i] = -x[48 - i];
    nv[48] = -x[0];
    for (int i = 49; i < 64; ++i) nv[i] = -x[i - 48];
    // The ring is kept twice over, so the window reads straight runs.
    for (int i = 0; i < 64; ++i) copy[i] = nv[i];
    float sums[32] = {};
    // Each 64-value block is one call's output, and the window takes the first half of the even
    // blocks and the second half of the odd ones: i = 1 reads nv[128..159] and nv[224..255]. The
    // furthest read is nv + 1023, so each channel's ring needs 2048 floats.
    for (int i = 0; i < 8; ++i) {
      const float* wa = t.window + 64 * i;
      const float* va = nv + 128 * i;
      for (int j = 0; j < 32; ++j) sums[j] += wa[j] * va[j] + wa[32 + j] * va[96 + j];
    }
    for (int j = 0; j < 32; ++j) {
      float x = sums[j] * 32768.0f;
      int32_t pcm;
      // Clipped while still a float, as converting an out-of-range float to an integer is
      // undefined. A full-scale 1.0 becomes 32768 and is held at 32767.
      if (x >= 32767.0f)
        pcm = 32767;
      else if (x <= -32768.0f)
        pcm = -32768;
      else
        pcm = static_cast<int32_t>(x >= 0.0f ? x + 0.5f : x - 0.5f);  // to nearest, halves away from 0
      uint8_t* o = out + (j * ch + c) * 2;
      o[0] = static_cast<uint8_t>(pcm & 0xFF);
      o[1] = static_cast<uint8_t>((pcm >> 8) & 0xFF);
    }
  }
}

// Returns the bytes written; fewer than `count` means that a frame could not be fetched, and a
// closed decoder gives 0.
int64_t CMpegBase::DecodeToBuffer(void* buffer, int64_t count) {
  if (!open_ || !buffer || count <= 0 || pcmBytes_ <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t filled = 0;
  while (filled < count) {
    // With nothing left over and room for a whole frame, it is decoded straight into the caller's
    // buffer. For 10000 bytes of 4608-byte frames, two go directly; the third goes to pcm_, gives
    // 784 bytes and leaves 3824 for the next call.
    if (pcmPos_ >= pcmBytes_ && count - filled >= pcmBytes_) {
      const int32_t r = DecodeFrame(out + filled);
      if (r < 0) {
        Print("mpeg fail 1 %d\n", pcmBytes_);
        break;
      }
      filled += pcmBytes_;
      continue;
    }
    if (pcmPos_ >= pcmBytes_) {
      const int32_t r = DecodeFrame(pcm_);
      if (r < 0) {
        Print("mpeg fail 2 %d\n", pcmBytes_);
        break;
      }
      // Set only after a successful decode, so a failure leaves pcm_ marked empty.
      pcmPos_ = 0;
    }
    const int64_t n = std::min<int64_t>(pcmBytes_ - pcmPos_, count - filled);
    std::memcpy(out + filled, pcm_ + pcmPos_, static_cast<size_t>(n));
    filled += n;
    pcmPos_ += static_cast<int32_t>(n);
  }
  return filled;
}

int32_t CMpegFilePlayer::Open(uint32_t headerWord, int64_t) {
  Close();
  if (!source_) return -1;
  open_ = true;
  // The layer decoders read through frame_, which here stays on body_, the buffer DecodeHeader
  // fills.
  frame_ = body_;
  if (headerWord) {
    headerWord_ = __builtin_bswap32(headerWord);
    if (ProcessHeader(headerWord_) != 0) {
      Assert(__LINE__, "CMpegFilePlayer::Open GetHeader() failed 1");
      open_ = false;
      return -1;
    }
  } else if (source_->Seek(dataStart_, 0) != 0 || GetHeader() != 0) {
    Assert(__LINE__, "CMpegFilePlayer::Open GetHeader() failed 2");
    open_ = false;
    return -1;
  }
  ResetState();
  // Reading the header above moved the source 4 bytes on, and a header passed in moved it nowhere,
  // so both ways return to the first frame's header.
  if (source_->Seek(dataStart_, 0) != 0) {
    open_ = false;
    return -1;
  }
  needHeader_ = true;
  return 0;
}

// Reads at the source's current position and advances it, so Open must seek before and after.
int32_t CMpegFilePlayer::GetHeader() {
  uint8_t p[4];
  if (!source_ || source_->Read(p, 4) != 4) return -1;
  return ProcessHeader(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                       static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

int32_t CMpegFilePlayer::DecodeHeader() {
  if (needHeader_) {
    uint8_t p[4];
    const int64_t got = source_->Read(p, 4);
    if (got != 4) {
      if (LogThisOccurrence(++printed_)) std::fputs("waiting for cd access\n", stdout);
      return -1;
    }
    const uint32_t header = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                            static_cast<uint32_t>(p[2]) << 8 | p[3];
    // A header that names no frame spoils that frame only: the last good
    // frame's length is passed over, which keeps the sync of a steady stream.
    if (ProcessHeader(header) != 0) {
      if (frameBody_ < 4 || frameBody_ > static_cast<int32_t>(sizeof body_) ||
          source_->Read(body_, frameBody_) != frameBody_)
        return -1;
      return 1;
    }
    // Keeps the body read within body_. The body is not consumed here, so the next call takes the
    // four bytes right after this header as a new one.
    if (frameBody_ < 4 || frameBody_ > static_cast<int32_t>(sizeof body_)) {
      Print("CMpegFilePlayer::DecodeHeader : returned a corrupted mpeg header : header = %08X cFrameSize %d\n",
            static_cast<unsigned>(header), frameBody_);
      return 1;
    }
  }
  if (source_->Read(body_, frameBody_) != frameBody_) {
    // The header is already consumed, so the next call goes straight to the body instead of taking
    // body bytes for a header.
    needHeader_ = false;
    return -1;
  }
  needHeader_ = true;
  return 0;
}

// Clamps to what is left: at position 90 of 100, a request for 32 reads 10, and at the end it
// gives 0. A negative result from ReadAt counts as 0, so the position never moves back.
int64_t RangedCallbackFile::Read(void* buffer, int64_t count, int32_t) {
  if (!buffer || count <= 0) return 0;
  const int64_t n = std::min(count, size_ - pos_);
  if (n <= 0) return 0;
  const int64_t got = std::max<int64_t>(ReadAt(buffer, n, pos_), 0);
  pos_ += got;
  return got;
}

// Origin 1 counts from the position, 2 from the end, anything else from the start. A failed seek
// leaves the position alone.
int32_t RangedCallbackFile::Seek(int64_t offset, int32_t origin) {
  const int64_t base = origin == 1 ? pos_ : origin == 2 ? size_ : 0;
  // Comparing with the room left avoids adding a large offset first. At 90 of 100, +10 lands on
  // the end and is allowed, while +11 and -91 fail.
  if (offset < 0 ? base < -offset : offset > size_ - base) return -1;
  pos_ = base + offset;
  return 0;
}

// Has no bounds check of its own; Read has already cut the count to the bytes that remain.
int64_t MemoryCallbackFile::ReadAt(void* buffer, int64_t count, int64_t pos) {
  std::memcpy(buffer, data_ + pos, static_cast<size_t>(count));
  return count;
}

// Refuses while a player exists, so the old stream must be closed first. The player reads from
// `source` during decoding, so the source must stay alive until then.
bool MpegStreamHolder::OpenMpegStream(CallbackFile* source, int64_t dataStart, int64_t dataSize) {
  if (player_) return false;
  auto* p = new (std::nothrow) CMpegFilePlayer(source, dataStart);
  if (!p) return false;
  // A header word of 0 makes Open read the first header from the source itself. player_ is set
  // only after this succeeds.
  if (p->Open(0, dataSize) == -1) {
    delete p;
    return false;
  }
  player_ = p;
  return true;
}

int64_t MpegStreamHolder::DecodeMpegStream(void* buffer, int64_t count) {
  return player_ ? player_->DecodeToBuffer(buffer, count) : 0;
}

// Returns false when there was no player, as on a second call. Clearing the pointer lets
// OpenMpegStream be used again.
bool MpegStreamHolder::CloseMpegStream() {
  if (!player_) return false;
  delete player_;
  player_ = nullptr;
  return true;
}
