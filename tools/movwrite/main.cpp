// movwrite: writes a movie from pictures of one size (BMP, TGA, JPEG).
//   movwrite OUT [--fps F] [--key K] [--raw] PICTURE...
// F frames a second (10; up to three decimals), a key frame every K frames (8; 0
// for the first frame only), other frames as the rectangles around what changed;
// pixels packed with zlib unless --raw.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/picture.h"
#include "platform/movie_file.h"

namespace {

// Appends the file to out in chunks of up to 64 KiB. What out already holds stays in front, so
// main passes a new vector for each picture; an empty file succeeds and adds nothing.
bool ReadFile(const char* path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  // fread returns 0 at the end of the file and on an error alike; the error flag tells them apart
  // and must be read before fclose.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

int Usage() {
  std::fprintf(stderr, "usage: movwrite OUT [--fps F] [--key K] [--raw] PICTURE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const char* out_path = argv[1];
  double fps = 10.0;
  long key_every = 8;
  bool raw = false;
  std::vector<const char*> pictures;
  for (int i = 2; i < argc; ++i) {
    // An option that is the last word, with its value missing, fails this test and ends in the
    // "--" branch, which prints the usage.
    if (!std::strcmp(argv[i], "--fps") && i + 1 < argc) {
      fps = std::strtod(argv[++i], nullptr);
    } else if (!std::strcmp(argv[i], "--key") && i + 1 < argc) {
      key_every = std::strtol(argv[++i], nullptr, 10);
    } else if (!std::strcmp(argv[i], "--raw")) {
      raw = true;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return Usage();
    } else {
      pictures.push_back(argv[i]);
    }
  }
  if (pictures.empty() || !std::isfinite(fps) || key_every < 0) return Usage();
  // The rate counts thousandths of a frame a second: 29.97 gives 29970, while 0.0004 rounds to 0
  // and is refused. The range is checked on the double, before the cast to uint32_t.
  const double rate = std::round(fps * 1000.0);
  if (rate < 1 || rate > movie::kMaxRate) {
    std::fprintf(stderr, "movwrite: frame rate %g out of range\n", fps);
    return 1;
  }
  movie::Writer writer;
  std::string error;
  std::vector<uint8_t> bgr;
  int width = 0, height = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    std::vector<uint8_t> bytes;
    gfx::Image img;
    if (!ReadFile(pictures[i], bytes) || gfx::DecodePicture(bytes.data(), bytes.size(), 0, img) != gfx::kOk) {
      std::fprintf(stderr, "movwrite: cannot read picture %s\n", pictures[i]);
      return 1;
    }
    // The first picture sets the movie's size and the one allocation of bgr; later pictures must
    // match both dimensions, since they are copied into that same buffer.
    if (i == 0) {
      width = img.width;
      height = img.height;
      if (!writer.Begin(static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(rate),
                        &error)) {
        std::fprintf(stderr, "movwrite: %s: %s\n", pictures[i], error.c_str());
        return 1;
      }
      bgr.resize(static_cast<size_t>(width) * height * 3u);
    } else if (img.width != width || img.height != height) {
      std::fprintf(stderr, "movwrite: %s is %dx%d, not %dx%d\n", pictures[i], img.width, img.height, width, height);
      return 1;
    }
    // The low byte of a pixel is blue and goes first; alpha is dropped. 0xFF102030 becomes the
    // bytes 30 20 10.
    for (size_t p = 0; p < img.argb.size(); ++p) {
      bgr[p * 3] = static_cast<uint8_t>(img.argb[p]);
      bgr[p * 3 + 1] = static_cast<uint8_t>(img.argb[p] >> 8);
      bgr[p * 3 + 2] = static_cast<uint8_t>(img.argb[p] >> 16);
    }
    // With K = 8, pictures 0, 8 and 16 ask for a key frame. With K = 0 none does, and testing that
    // first keeps the remainder from dividing by zero.
    const bool key = key_every > 0 && i % static_cast<size_t>(key_every) == 0;
    if (!writer.AddFrame(bgr.data(), key, !raw, &error)) {
      std::fprintf(stderr, "movwrite: %s: %s\n", pictures[i], error.c_str());
      return 1;
    }
  }
  std::vector<uint8_t> file;
  if (!writer.Finish(file, &error)) {
    std::fprintf(stderr, "movwrite: %s\n", error.c_str());
    return 1;
  }
  // The output is opened only once the whole movie is in memory, so a failure before this point
  // leaves an existing file untouched.
  FILE* f = std::fopen(out_path, "wb");
  bool written = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // fclose writes out what is still buffered, so a full disk may show only here.
  if (f && std::fclose(f) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "movwrite: cannot write %s\n", out_path);
    return 1;
  }
  std::printf("%s: %zu frames of %dx%d, %zu bytes\n", out_path, pictures.size(), width, height, file.size());
  return 0;
}
