// Picture decoding against pictures and decoders we did not write: ImageMagick
// makes the files, Pillow and djpeg decode them, and ours must agree.
#include "platform/gfx/picture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/picture_writer.h"
#include "tests/support/test_support.h"

namespace {

// Decodes, writes, scales and converts pictures and compares the results with outside tools or
// with values worked out by hand. The fixture enters a fresh temporary directory; scripts and
// shell commands run there, and the files they leave are read back as bytes for the decoder.
// Comparison happens either in Python, on raw dumps of our pixels, or here, against the PPM files
// djpeg writes. Tests that convert the source picture must run the script that makes it first. The
// remaining tests feed in headers that promise more than their data holds, and one measures
// decoding memory in child processes.
class Pictures : public ::testing::Test {
 protected:
  void SetUp() override { dir_.Enter(); }
  // Each call overwrites script.py, so a script lives for one run. Error output is joined to the
  // normal output, which puts a Python traceback into out for the failure message.
  int Python(const std::string& script, std::string* out = nullptr) {
    swtest::WriteFile(dir_.Join("script.py"), script);
    return swtest::RunCommand("cd '" + dir_.path() + "' && /usr/bin/python3 script.py 2>&1", out);
  }
  // The command follows a cd, so relative names and redirections in it land in the temporary
  // directory.
  int Shell(const std::string& command) { return swtest::RunCommand("cd '" + dir_.path() + "' && " + command); }
  std::vector<uint8_t> Read(const std::string& name) {
    std::string s;
    // EXPECT rather than ASSERT because the function returns a value; the caller goes on with
    // whatever was read.
    EXPECT_TRUE(swtest::ReadFile(dir_.Join(name), s)) << name;
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  // Decodes a level with our decoder into "<name>.<level>.raw": width, height
  // (u32 each) and RGBA bytes, for the Python side.
  bool Dump(const std::string& name, int level = 0) {
    const std::vector<uint8_t> bytes = Read(name);
    gfx::Image img;
    if (gfx::DecodePicture(bytes.data(), bytes.size(), level, img) != gfx::kOk) return false;
    std::string out(8, '\0');
    const uint32_t wh[2] = {static_cast<uint32_t>(img.width), static_cast<uint32_t>(img.height)};
    std::memcpy(out.data(), wh, 8);
    // Pixels are held as 0xAARRGGBB words while Pillow's RGBA bytes put alpha last: 0x80102030 is
    // written as 10 20 30 80.
    for (uint32_t p : img.argb) {
      out.push_back(static_cast<char>(p >> 16));
      out.push_back(static_cast<char>(p >> 8));
      out.push_back(static_cast<char>(p));
      out.push_back(static_cast<char>(p >> 24));
    }
    return swtest::WriteFile(dir_.Join(name + "." + std::to_string(level) + ".raw"), out);
  }
  swtest::ScopedTempDir dir_;
};

// A source picture with smooth ramps, hard edges and varying alpha.
const char kMakeSource[] = R"PY(
from PIL import Image
w, h = 64, 32
im = Image.new("RGBA", (w, h))
for y in range(h):
    for x in range(w):
        a = 255 if x < 16 else (0 if x < 20 else (x * 4 + y * 3) % 256)
        im.putpixel((x, y), ((x * 4) % 256, (y * 8) % 256, (x * y) % 256, a))
im.save("src.png")
im.convert("RGB").save("src_rgb.png")
)PY";

// Text that test scripts start with; calls to compare are appended to it. A result line reads like
// "dxt1.dds: ok (worst 1)", where worst is the largest difference in one channel of one pixel. A
// differing size is reported without looking at pixels.
const char kCompare[] = R"PY(
import struct, sys
from PIL import Image
def ours(name, level=0):
    b = open("%s.%d.raw" % (name, level), "rb").read()
    w, h = struct.unpack_from("<II", b)
    return (w, h), b[8:]
def compare(name, tol, ignore_alpha=False, level=0):
    (w, h), mine = ours(name, level)
    im = Image.open(name)
    ref = im.convert("RGBA")
    if (w, h) != ref.size:
        return "%s: size %s vs %s" % (name, (w, h), ref.size)
    theirs = ref.tobytes()
    worst = 0
    for i in range(0, len(theirs), 4):
        for c in range(3 if ignore_alpha else 4):
            worst = max(worst, abs(mine[i + c] - theirs[i + c]))
    return "%s: %s (worst %d)" % (name, "ok" if worst <= tol else "DIFFERS", worst)
for line in sys.stdin if False else []:
    pass
)PY";

}  // namespace

TEST_F(Pictures, ImageMagickPicturesDecodeAsPillowDoes) {
  ASSERT_EQ(Python(kMakeSource), 0);
  // The BMP3 prefix asks for the version 3 header, which has no alpha mask; the picture with alpha
  // below uses plain BMP instead.
  ASSERT_EQ(Shell("convert src_rgb.png -colors 60 -type Palette BMP3:pal8.bmp"), 0);
  ASSERT_EQ(Shell("convert src_rgb.png -type TrueColor BMP3:rgb24.bmp"), 0);
  ASSERT_EQ(Shell("convert src.png -type TrueColorAlpha BMP:rgba32.bmp"), 0);
  ASSERT_EQ(Shell("convert src_rgb.png -compress RLE rle24.tga"), 0);
  ASSERT_EQ(Shell("convert src.png -compress RLE rle32.tga"), 0);
  ASSERT_EQ(Shell("convert src.png -compress None raw32.tga"), 0);
  ASSERT_EQ(Shell("convert src_rgb.png -colors 60 -type Palette pal8.tga"), 0);  // colour-mapped
  ASSERT_EQ(Shell("convert src_rgb.png -colors 60 -type Palette -compress RLE pal8rle.tga"), 0);
  ASSERT_EQ(Shell("convert src_rgb.png -colorspace Gray -compress RLE greyrle.tga"), 0);
  ASSERT_EQ(Shell("convert src_rgb.png -define dds:compression=dxt1 -define dds:mipmaps=3 dxt1.dds"), 0);
  ASSERT_EQ(Shell("convert src.png -define dds:compression=dxt5 -define dds:mipmaps=4 dxt5.dds"), 0);
  // DXT3 has no ImageMagick writer: ours makes it (and DXT2/DXT4 only differ in name).
  ASSERT_EQ(Python("from PIL import Image\nImage.open('src.png').save('src32.bmp')\n"), 0);
  // The DXT3 file starts from a BMP that Pillow saved and our decoder reads, and Pillow later
  // decodes the result. An error in our writer would therefore show against Pillow's reading as
  // long as our decoder does not share it.
  const std::vector<uint8_t> src = Read("src32.bmp");
  gfx::Image img;
  ASSERT_EQ(gfx::DecodePicture(src.data(), src.size(), 0, img), gfx::kOk);
  std::vector<uint8_t> dds;
  ASSERT_TRUE(gfx::WriteDds(gfx::MipChain(img, 2), gfx::Format::DXT3, dds));
  swtest::WriteFile(dir_.Join("dxt3.dds"), std::string(dds.begin(), dds.end()));

  // Uncompressed and run-length files must match exactly. The DXT files may be off by one per
  // channel, because their in-between colours come from divisions that decoders round differently.
  const struct {
    const char* name;
    int tolerance;
    bool ignore_alpha;
  } kFiles[] = {{"pal8.bmp", 0, false},  {"rgb24.bmp", 0, false}, {"rgba32.bmp", 0, false}, {"rle24.tga", 0, false},
                {"rle32.tga", 0, false}, {"raw32.tga", 0, false}, {"pal8.tga", 0, false},   {"pal8rle.tga", 0, false},
                {"greyrle.tga", 0, false}, {"dxt1.dds", 1, false},  {"dxt5.dds", 1, false},   {"dxt3.dds", 1, false}};
  std::string script = kCompare;
  for (const auto& f : kFiles) {
    ASSERT_TRUE(Dump(f.name)) << f.name;
    // Appends one call per file, such as print(compare('pal8.bmp', 0, False)), so a single Python
    // run checks the whole table.
    script += std::string("print(compare('") + f.name + "', " + std::to_string(f.tolerance) + ", " +
              (f.ignore_alpha ? "True" : "False") + "))\n";
  }
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  for (const auto& f : kFiles) EXPECT_NE(out.find(std::string(f.name) + ": ok"), std::string::npos) << out;

  // Lower DDS levels: the chain obeys the size rule and each level decodes at its size.
  for (const char* name : {"dxt1.dds", "dxt5.dds"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = Read(name);
    gfx::PictureInfo info;
    ASSERT_EQ(gfx::GetPictureInfo(bytes.data(), bytes.size(), info), gfx::kOk);
    // Starts at 128, the 4-byte magic plus the 124-byte header. With each level's size added, the
    // sum must reach the file's end exactly, so neither a gap nor an overlap in the level sizes
    // goes unnoticed.
    size_t total = 128;
    for (int i = 0; i < info.mip_levels; ++i) {
      const uint8_t* p;
      size_t n;
      ASSERT_EQ(gfx::DdsLevelBytes(bytes.data(), bytes.size(), i, &p, &n), gfx::kOk);
      total += n;
      gfx::Image level;
      ASSERT_EQ(gfx::DecodePicture(bytes.data(), bytes.size(), i, level), gfx::kOk);
      // Widths halve per level and stop at 1: 64, 32, 16 and so on.
      EXPECT_EQ(level.width, std::max(1, 64 >> i));
    }
    EXPECT_EQ(total, bytes.size());
  }
}

TEST_F(Pictures, UncompressedDdsChainsKeepEveryLevel) {
  gfx::Image top;
  top.width = 8;
  top.height = 4;
  // The factor steps the three channels by 5, 3 and 1 without a carry between them: i = 31 gives
  // 0x809B5D1F. Alpha is 0x80 throughout, so a format that drops it can be told from one that
  // keeps it.
  for (int i = 0; i < 32; ++i) top.argb.push_back(0x80000000u | static_cast<uint32_t>(i * 0x050301));
  // Four levels are the full chain here: 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
  const auto chain = gfx::MipChain(top, 4);
  for (gfx::Format f : {gfx::Format::A8R8G8B8, gfx::Format::R8G8B8, gfx::Format::X8R8G8B8}) {
    std::vector<uint8_t> dds;
    ASSERT_TRUE(gfx::WriteDds(chain, f, dds));
    for (int level = 0; level < 4; ++level) {
      gfx::Image got;
      ASSERT_EQ(gfx::DecodePicture(dds.data(), dds.size(), level, got), gfx::kOk);
      ASSERT_EQ(got.width, chain[static_cast<size_t>(level)].width);
      for (size_t i = 0; i < got.argb.size(); ++i) {
        const uint32_t want = chain[static_cast<size_t>(level)].argb[i];
        // Formats without stored alpha must read back as opaque, whatever alpha the source had.
        EXPECT_EQ(got.argb[i], f == gfx::Format::A8R8G8B8 ? want : (want | 0xFF000000u));
      }
    }
    // Levels count from 0, so 4 is one past the last. top serves only as a spare output; the chain
    // was built from it before the loop.
    EXPECT_NE(gfx::DecodePicture(dds.data(), dds.size(), 4, top), gfx::kOk);  // no fifth level
  }
}

TEST_F(Pictures, DxtChainsKeepEveryLevel) {
  // Each level a different solid colour, exact in 5-6-5 and in 4-bit alpha, so
  // every level must decode to its own colour: offsets follow the block rule
  // down to the 2 x 2 and 1 x 1 levels, which take one block each.
  const uint32_t kColours[] = {0xFF102031, 0x88FF0000, 0xFF00FF00, 0x110000FF};
  for (gfx::Format f : {gfx::Format::DXT1, gfx::Format::DXT3, gfx::Format::DXT5}) {
    SCOPED_TRACE(static_cast<int>(f));
    std::vector<gfx::Image> chain;
    for (int i = 0; i < 4; ++i) {
      gfx::Image level;
      level.width = level.height = 8 >> i;
      // DXT1 is tested with opaque colours only; its blocks have no separate alpha part.
      const uint32_t c = f == gfx::Format::DXT1 ? (kColours[i] | 0xFF000000u) : kColours[i];
      level.argb.assign(static_cast<size_t>(level.width) * level.height, c);
      chain.push_back(level);
    }
    std::vector<uint8_t> dds;
    ASSERT_TRUE(gfx::WriteDds(chain, f, dds));
    const size_t block = f == gfx::Format::DXT1 ? 8 : 16;
    // The 8 x 8 level takes four 4 x 4 blocks and each smaller one a single block, seven in all:
    // 184 bytes for DXT1, 240 for DXT3 and DXT5.
    EXPECT_EQ(dds.size(), 128 + block * (4 + 1 + 1 + 1));
    for (int i = 0; i < 4; ++i) {
      gfx::Image got;
      ASSERT_EQ(gfx::DecodePicture(dds.data(), dds.size(), i, got), gfx::kOk);
      EXPECT_EQ(got.width, 8 >> i);
      EXPECT_EQ(got.argb, chain[static_cast<size_t>(i)].argb) << "level " << i;
    }
  }
}

TEST_F(Pictures, JpegMatchesDjpeg) {
  ASSERT_EQ(Python(kMakeSource), 0);
  // The three files cover colour at half resolution both ways, progressive scans and a single grey
  // channel.
  ASSERT_EQ(Shell("convert src_rgb.png -quality 85 -sampling-factor 2x2 colour.jpg"), 0);
  ASSERT_EQ(Shell("convert src_rgb.png -quality 70 -interlace JPEG progressive.jpg"), 0);
  ASSERT_EQ(Shell("convert src_rgb.png -colorspace Gray grey.jpg"), 0);
  for (const char* name : {"colour.jpg", "progressive.jpg", "grey.jpg"}) {
    SCOPED_TRACE(name);
    // The integer transform is named so that both sides calculate alike, which the demand for no
    // differences relies on. The -rgb switch makes the grey picture come out as three channels
    // too; otherwise djpeg would write a P5 file and the header check would fail.
    ASSERT_EQ(Shell(std::string("djpeg -dct int -rgb -ppm ") + name + " > " + name + ".ppm"), 0);
    const std::vector<uint8_t> bytes = Read(name);
    gfx::Image img;
    ASSERT_EQ(gfx::DecodePicture(bytes.data(), bytes.size(), 0, img), gfx::kOk);
    gfx::PictureInfo info;
    ASSERT_EQ(gfx::GetPictureInfo(bytes.data(), bytes.size(), info), gfx::kOk);
    EXPECT_EQ(info.width, 64);
    const std::vector<uint8_t> ppm = Read(std::string(name) + ".ppm");
    // P6 header: "P6\n64 32\n255\n"
    const std::string header = "P6\n64 32\n255\n";
    ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<long>(header.size())), header);
    ASSERT_EQ(ppm.size(), header.size() + 64u * 32 * 3);
    int differences = 0;
    for (size_t i = 0; i < img.argb.size(); ++i) {
      const uint8_t* p = ppm.data() + header.size() + i * 3;
      const uint32_t want = 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
      // Differing pixels are counted so that a bad decode gives one failure with a number, not one
      // for each of 2048 pixels.
      differences += img.argb[i] != want;
    }
    EXPECT_EQ(differences, 0);
  }
}

TEST_F(Pictures, LargeJpegsDecodeSmallerAsDjpegScales) {
  // cjpeg reads PPM and not PNG, so a line is added to the source script while its im is still at
  // hand.
  ASSERT_EQ(Python(std::string(kMakeSource) + "im.convert(\"RGB\").save(\"src.ppm\")\n"), 0);
  ASSERT_EQ(Shell("cjpeg -quality 85 -sample 2x2 src.ppm > colour.jpg"), 0);
  const std::vector<uint8_t> bytes = Read("colour.jpg");
  gfx::PictureInfo info;
  ASSERT_EQ(gfx::GetPictureInfo(bytes.data(), bytes.size(), info), gfx::kOk);
  // Fit size -> the decoder's scale: never below the fit size.
  const struct {
    int fit_w, fit_h;
    const char* scale;
    int w, h;
  } kCases[] = {{16, 8, "1/4", 16, 8}, {15, 5, "1/4", 16, 8}, {17, 8, "1/2", 32, 16}, {5, 2, "1/8", 8, 4},
                {64, 32, "1/1", 64, 32}, {100, 100, "1/1", 64, 32}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.scale);
    int w = 0, h = 0;
    // The size predicted from the description alone must be the size the decoder then delivers.
    gfx::DecodedSize(info, c.fit_w, c.fit_h, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    gfx::Image img;
    ASSERT_EQ(gfx::DecodePicture(bytes.data(), bytes.size(), 0, img, c.fit_w, c.fit_h), gfx::kOk);
    ASSERT_EQ(img.width, c.w);
    ASSERT_EQ(img.height, c.h);
    ASSERT_EQ(Shell(std::string("djpeg -dct int -rgb -scale ") + c.scale + " -ppm colour.jpg > scaled.ppm"), 0);
    const std::vector<uint8_t> ppm = Read("scaled.ppm");
    const std::string header = "P6\n" + std::to_string(c.w) + " " + std::to_string(c.h) + "\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + static_cast<size_t>(c.w) * c.h * 3);
    int differences = 0;
    for (size_t i = 0; i < img.argb.size(); ++i) {
      const uint8_t* p = ppm.data() + header.size() + i * 3;
      differences += img.argb[i] != (0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
    }
    EXPECT_EQ(differences, 0);
  }
  // Loading into a smaller surface takes the scaled decode too.
  gfx::Surface small(gfx::Format::X8R8G8B8, 16, 8, gfx::Pool::SystemMem, 0, 0, true);
  ASSERT_EQ(gfx::LoadSurfaceFromMemory(small, nullptr, bytes.data(), bytes.size(), 0, gfx::Filter::Box, 0), gfx::kOk);
  gfx::Image want, got;
  ASSERT_EQ(gfx::DecodePicture(bytes.data(), bytes.size(), 0, want, 16, 8), gfx::kOk);
  ASSERT_EQ(gfx::ReadImage(small, nullptr, got), gfx::kOk);
  // The surface format keeps no alpha, so alpha is set alike on both sides and only colours are
  // compared.
  for (uint32_t& p : want.argb) p |= 0xFF000000u;
  for (uint32_t& p : got.argb) p |= 0xFF000000u;
  EXPECT_EQ(got.argb, want.argb);
}

// Pictures whose declared size their data cannot fill, or past the total-pixel
// cap, are refused from their description, before any pixel is allocated.
TEST_F(Pictures, DeclaredSizesMustBeBackedByData) {
  ASSERT_EQ(Python(std::string(kMakeSource) + "im.convert(\"RGB\").save(\"src.ppm\")\n"), 0);
  ASSERT_EQ(Shell("cjpeg -quality 85 -sample 2x2 src.ppm > colour.jpg"), 0);
  ASSERT_EQ(Shell("cjpeg -quality 70 -progressive src.ppm > progressive.jpg"), 0);
  const std::vector<uint8_t> jpeg = Read("colour.jpg"), progressive = Read("progressive.jpg");
  // The frame header's height and width (big-endian) after its marker.
  auto with_size = [](std::vector<uint8_t> b, int w, int h) {
    // The search starts behind the two-byte start marker and takes the first baseline (0xC0) or
    // progressive (0xC2) frame. After the marker come two length bytes and one of precision, which
    // puts the height at +5 and the width at +7. The vector is a copy, so the caller's picture
    // stays whole.
    for (size_t i = 2; i + 9 < b.size(); ++i)
      if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
        b[i + 5] = static_cast<uint8_t>(h >> 8);
        b[i + 6] = static_cast<uint8_t>(h);
        b[i + 7] = static_cast<uint8_t>(w >> 8);
        b[i + 8] = static_cast<uint8_t>(w);
        break;
      }
    return b;
  };
  // A 60-byte run-length BMP: headers, then one run, an end of line and the end.
  std::vector<uint8_t> rle8 = {'B', 'M', 60, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
  auto u32 = [](std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  u32(rle8, 16384);                // width
  u32(rle8, 16384);                // height
  u32(rle8, 1 | 8u << 16);         // planes, bits
  u32(rle8, 1);                    // run-length 8
  for (int i = 0; i < 5; ++i) u32(rle8, 0);
  // One run of 255 pixels, then the end of the line and of the picture: 255 pixels drawn of the
  // 268,435,456 declared.
  rle8.insert(rle8.end(), {0xFF, 0x01, 0x00, 0x00, 0x00, 0x01});
  ASSERT_EQ(rle8.size(), 60u);
  // Grey run-length TGAs: packets of 128 pixels, two bytes each.
  auto rle_tga = [](int w, int h) {
    std::vector<uint8_t> b = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                              static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), 8, 0};
    // Rounded up so that the packets cover the whole size: 8192 x 8192 needs 524,288 of them. The
    // TGAs thus have enough data, and only the pixel cap can tell 8200 x 8192 (67,174,400 pixels)
    // from 8192 x 8192 (67,108,864).
    const size_t packets = (static_cast<size_t>(w) * h + 127) / 128;
    for (size_t i = 0; i < packets; ++i) b.insert(b.end(), {0xFF, 0x40});
    return b;
  };
  // The first half still holds the frame header, so the picture can be described but not decoded.
  const std::vector<uint8_t> cut_jpeg(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool info_ok;    // description accepted
    bool decode_ok;  // level 0 decodes (checked only when small)
  } kCases[] = {
      {"run-length BMP of 16384 x 16384 in 60 bytes", rle8, false, false},
      {"JPEG declaring 16384 x 16384", with_size(jpeg, 16384, 16384), false, false},
      {"progressive JPEG declaring 16384 x 16384", with_size(progressive, 16384, 16384), false, false},
      {"JPEG cut in half", cut_jpeg, true, false},
      {"TGA just past 64 M pixels", rle_tga(8200, 8192), false, false},
      {"TGA of exactly 64 M pixels", rle_tga(8192, 8192), true, true},
      {"whole JPEG", jpeg, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gfx::PictureInfo info;
    ASSERT_EQ(gfx::GetPictureInfo(c.bytes.data(), c.bytes.size(), info) == gfx::kOk, c.info_ok);
    // The 64 x 32 JPEGs have 2048 pixels and go on to the decoder; the TGA at the cap would take
    // 256 MiB as 32-bit pixels.
    if (static_cast<int64_t>(info.width) * info.height > 4096) continue;  // large: described only
    gfx::Image out;
    EXPECT_EQ(gfx::DecodePicture(c.bytes.data(), c.bytes.size(), 0, out) == gfx::kOk, c.decode_ok);
  }
}

// Peak memory a decode adds, in MiB: the picture is described and decoded in a
// child process, whose peak resident size is compared with that of a child that
// does nothing. -1 when a child failed.
static double DecodePeakMiB(const std::vector<uint8_t>& bytes) {
  auto child_peak_kib = [&](bool decode) -> long {
    // Both children start as copies of this process, so what it already holds is in both peaks and
    // drops out of the difference.
    const pid_t pid = fork();
    if (pid == 0) {
      if (decode) {
        gfx::PictureInfo info;
        gfx::Image img;
        if (gfx::GetPictureInfo(bytes.data(), bytes.size(), info) == gfx::kOk)
          gfx::DecodePicture(bytes.data(), bytes.size(), 0, img);
      }
      // _exit skips exit handlers and the flushing of stdio buffers, so output the parent has
      // buffered is not printed a second time.
      _exit(0);
    }
    int status = 0;
    rusage use{};
    // wait4 gives the usage of this one child. Usage asked for all children together would carry
    // the largest peak over from earlier ones.
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return use.ru_maxrss;
  };
  const long base = child_peak_kib(false), peak = child_peak_kib(true);
  // Linux reports the peak in KiB, hence the division by 1024.
  return base < 0 || peak < 0 ? -1 : static_cast<double>(peak - base) / 1024.0;
}

// Pictures whose data cannot fill their declared size: arithmetic-coded JPEGs of
// 8192 x 8192 in a few hundred bytes (cjpeg), and a run-length BMP of 8192 x 8192
// whose 8192 codes only end rows (written by Python). They used to be decoded at
// full size: over 1 GB and 330 MB.
TEST_F(Pictures, PicturesAreTakenByWhatTheirDataCanFill) {
  ASSERT_EQ(Shell("/usr/bin/python3 -c \"import sys; sys.stdout.buffer.write(b'P5 8192 8192 255\\n' + bytes(8192 * 8192))\""
                  " > grey.pgm"),
            0);
  // The progressive file must be made first, since the next command deletes the 64 MiB grey.pgm
  // once it is done with it.
  ASSERT_EQ(Shell("cjpeg -arithmetic -progressive grey.pgm > arith_progressive.jpg"), 0);
  ASSERT_EQ(Shell("cjpeg -arithmetic grey.pgm > arith.jpg && rm grey.pgm"), 0);
  // rows.bmp holds 8192 end-of-line codes and the end of the picture, 16,386 bytes of data that
  // draw no pixel at all. drawn.bmp is the counterpart that must be accepted: its two runs add up
  // to the full width of 300.
  ASSERT_EQ(Python(R"PY(
import struct
def rle8(w, h, codes):
    palette = b"".join(struct.pack("<BBBB", i, i, i, 0) for i in range(256))
    data = bytes(codes)
    off = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(data), 2835, 2835, 256, 0)
    return b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + info + palette + data
open("rows.bmp", "wb").write(rle8(8192, 8192, [0, 0] * 8192 + [0, 1]))
# Drawn whole: every row two runs (255 and 45 pixels) and its end.
open("drawn.bmp", "wb").write(rle8(300, 20, [255, 7, 45, 9, 0, 0] * 20 + [0, 1]))
)PY"),
            0);
  const struct {
    const char* name;
    bool ok;
  } kCases[] = {
      {"arith_progressive.jpg", false},
      {"arith.jpg", false},
      {"rows.bmp", false},
      {"drawn.bmp", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = Read(c.name);
    gfx::PictureInfo info;
    gfx::Image img;
    // The refusal may come from the description or from the decoder; the table does not say which.
    const bool ok = gfx::GetPictureInfo(bytes.data(), bytes.size(), info) == gfx::kOk &&
                    gfx::DecodePicture(bytes.data(), bytes.size(), 0, img) == gfx::kOk;
    EXPECT_EQ(ok, c.ok);
    if (ok && c.ok) {
      ASSERT_EQ(img.argb.size(), 300u * 20u);
      // Palette entry i is the grey i, i, i, so index 7 reads as 0xFF070707. It covers columns 0
      // to 254 and index 9 the rest up to 299. Rows are alike, so their order in the file does not
      // matter here.
      EXPECT_EQ(img.argb[0], 0xFF070707u);
      EXPECT_EQ(img.argb[299], 0xFF090909u);
    }
    const double peak = DecodePeakMiB(bytes);
    EXPECT_GE(peak, 0);
    // At full size 8192 x 8192 pixels of 4 bytes take 256 MiB, so a decode that allocates and
    // fills them before refusing goes over this limit.
    EXPECT_LT(peak, 64) << bytes.size() << " bytes";
    std::printf("%s: %zu bytes, decode peak %.1f MiB\n", c.name, bytes.size(), peak);
  }
}

TEST_F(Pictures, DamagedPicturesAreRefused) {
  gfx::Image img;
  img.width = 16;
  img.height = 8;
  img.argb.assign(128, 0xFF102031);  // exact in 5-6-5
  std::vector<uint8_t> dds;
  ASSERT_TRUE(gfx::WriteDds(gfx::MipChain(img, 3), gfx::Format::DXT5, dds));
  const std::vector<std::vector<uint8_t>> kGood = {gfx::WriteBmp(img, 24), gfx::WriteBmp(img, 32),
                                                   gfx::WriteTga(img, 32, true, false), gfx::WriteTga(img, 24, false, true),
                                                   dds};
  for (size_t k = 0; k < kGood.size(); ++k) {
    SCOPED_TRACE(k);
    gfx::Image out;
    ASSERT_EQ(gfx::DecodePicture(kGood[k].data(), kGood[k].size(), 0, out), gfx::kOk);
    // The alpha byte is masked off because the list includes 24-bit files, which store none.
    EXPECT_EQ(out.argb[0] & 0xFFFFFF, 0x102031u);
    // Every truncation fails cleanly (the sanitizers watch for reads past the end).
    for (size_t cut = 0; cut < kGood[k].size(); cut += 7) {
      std::vector<uint8_t> part(kGood[k].begin(), kGood[k].begin() + static_cast<long>(cut));
      gfx::Image o;
      gfx::PictureInfo info;
      if (gfx::GetPictureInfo(part.data(), part.size(), info) == gfx::kOk)
        gfx::DecodePicture(part.data(), part.size(), 0, o);
    }
  }
  // Absurd sizes in headers.
  std::vector<uint8_t> bmp = gfx::WriteBmp(img, 24);
  // Bytes 18 to 21 are the BMP's width, now 0x7FFFFFFF; multiplying it by the pixel size in 32
  // bits would overflow.
  bmp[18] = 0xFF;
  bmp[19] = 0xFF;
  bmp[20] = 0xFF;
  bmp[21] = 0x7F;
  gfx::Image out;
  EXPECT_NE(gfx::DecodePicture(bmp.data(), bmp.size(), 0, out), gfx::kOk);
  std::vector<uint8_t> tga = gfx::WriteTga(img, 32, true, false);
  // The TGA's width becomes 0x3FFF = 16,383 while its run-length data still covers 128 pixels.
  tga[12] = 0xFF;
  tga[13] = 0x3F;
  EXPECT_NE(gfx::DecodePicture(tga.data(), tga.size(), 0, out), gfx::kOk);
  // The right magic followed by only three bytes of the header.
  const std::vector<uint8_t> junk = {'D', 'D', 'S', ' ', 1, 2, 3};
  EXPECT_NE(gfx::DecodePicture(junk.data(), junk.size(), 0, out), gfx::kOk);

  // Run-length pictures whose data cannot cover their size, among them a bare
  // header with a colour map of 0-bit entries (once read past the end).
  std::vector<uint8_t> rle = gfx::WriteTga(img, 24, true, false);
  rle[12] = 0x00;
  rle[13] = 0x10;  // 4,096 pixels wide
  // Only the 18 header bytes: a run-length true-colour picture of 2 x 2, with a colour map of one
  // entry whose size is 0 bits, and no pixel data.
  const std::vector<uint8_t> bare = {0, 1, 10, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
  const std::vector<uint8_t>* kShort[] = {&rle, &bare};
  for (const std::vector<uint8_t>* bad : kShort) {
    gfx::PictureInfo info;
    EXPECT_NE(gfx::GetPictureInfo(bad->data(), bad->size(), info), gfx::kOk);
    EXPECT_NE(gfx::DecodePicture(bad->data(), bad->size(), 0, out), gfx::kOk);
  }
  // A true-colour picture may carry a colour map of odd entries: it is skipped.
  std::vector<uint8_t> mapped = gfx::WriteTga(img, 24, false, false);
  mapped[1] = 1;  // colour map present: 3 entries of 12 bits (2 bytes each)
  mapped[5] = 3;
  mapped[7] = 12;
  // The map belongs behind the 18-byte header and the ID text, whose length is byte 0. Entries of
  // 12 bits take 2 bytes each, so three need 6. The 0xEE filler would turn up as pixel colours if
  // the map were not skipped.
  mapped.insert(mapped.begin() + 18 + mapped[0], 6, 0xEE);
  ASSERT_EQ(gfx::DecodePicture(mapped.data(), mapped.size(), 0, out), gfx::kOk);
  EXPECT_EQ(out.argb, img.argb);
}

TEST_F(Pictures, ConversionsAndFilters) {
  // Pixel formats 3, 5, 6, 7 and 8 round-trip through their memory forms.
  const struct {
    gfx::Format f;
    uint32_t in, out;
  } kCases[] = {{gfx::Format::R5G6B5, 0xFFFF0000, 0xFFFF0000},   {gfx::Format::R5G6B5, 0xFF084110, 0xFF084110},
                {gfx::Format::A1R5G5B5, 0x7FFFFFFF, 0x00FFFFFF}, {gfx::Format::X1R5G5B5, 0x00F80000, 0xFFFF0000},
                {gfx::Format::A4R4G4B4, 0x80FF2010, 0x88FF2211}, {gfx::Format::R8G8B8, 0x00123456, 0xFF123456},
                {gfx::Format::A8R8G8B8, 0x00123456, 0x00123456}, {gfx::Format::X8R8G8B8, 0x00123456, 0xFF123456}};
  for (const auto& c : kCases) {
    uint8_t px[4] = {};
    gfx::WritePixel(c.f, px, c.in);
    EXPECT_EQ(gfx::ReadPixel(c.f, px), c.out) << static_cast<int>(c.f);
  }
  gfx::Image img;
  img.width = 4;
  img.height = 2;
  // The left two columns are black and the right two white, in both rows. Halving with the box
  // filter averages each side by itself, so no grey appears.
  img.argb = {0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF};
  const gfx::Image box = gfx::Resample(img, 2, 1, gfx::Filter::Box);
  EXPECT_EQ(box.argb, (std::vector<uint32_t>{0xFF000000, 0xFFFFFFFF}));
  const gfx::Image tri = gfx::Resample(img, 1, 1, gfx::Filter::Triangle);
  // Equal shares of black and white average 127.5, which is rounded up to 0x80.
  EXPECT_EQ(tri.argb[0], 0xFF808080u);
  const gfx::Image point = gfx::Resample(img, 8, 2, gfx::Filter::None);
  // Without a filter each source column is simply doubled: outputs 2 and 3 come from column 1, 4
  // and 5 from column 2, so the edge stays sharp.
  EXPECT_EQ(point.argb[3], 0xFF000000u);
  EXPECT_EQ(point.argb[4], 0xFFFFFFFFu);
}

// Our PNG read back by Python: struct and zlib walk the chunks and their CRCs,
// Pillow decodes the pixels; both must give the image's RGB exactly.
TEST_F(Pictures, PngIsReadByZlibAndPillow) {
  gfx::Image img;
  img.width = 37;  // odd width: rows are not a multiple of four bytes
  img.height = 21;
  // Alpha varies from pixel to pixel although the file is to hold RGB only, so alpha leaking into
  // the colours would be noticed. The factors keep red at 252 or less and green at 240 or less,
  // within a byte.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      img.argb.push_back(static_cast<uint32_t>((x * 97 + y) & 0xFF) << 24 | static_cast<uint32_t>(x * 7) << 16 |
                         static_cast<uint32_t>(y * 12) << 8 | static_cast<uint32_t>((x * y) & 0xFF));
  std::vector<uint8_t> png;
  ASSERT_TRUE(gfx::WritePng(img, png));
  std::string text(png.begin(), png.end()), rgb;
  // Writes red, green and blue per pixel, the order of PNG's RGB rows and of Pillow's tobytes.
  for (uint32_t c : img.argb)
    for (int s : {16, 8, 0}) rgb.push_back(static_cast<char>(c >> s));
  ASSERT_TRUE(swtest::WriteFile(dir_.Join("ours.png"), text));
  ASSERT_TRUE(swtest::WriteFile(dir_.Join("want.rgb"), rgb));
  std::string out;
  // Each row is a filter byte, required to be 0, and 37 * 3 = 111 colour bytes, so 21 rows unpack
  // to 2352 bytes. A failed assert ends Python with a non-zero status, which is what the check
  // below sees.
  const int rc = Python(R"PY(
import struct, zlib
from PIL import Image
data = open("ours.png", "rb").read()
want = open("want.rgb", "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:8]
pos, chunks, idat = 8, [], b""
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    crc, = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
    assert crc == zlib.crc32(kind + body), kind
    chunks.append(kind)
    if kind == b"IDAT": idat += body
    if kind == b"IHDR": assert struct.unpack(">IIBBBBB", body) == (37, 21, 8, 2, 0, 0, 0), body
    pos += 12 + n
assert pos == len(data) and chunks == [b"IHDR", b"IDAT", b"IEND"], chunks
raw = zlib.decompress(idat)
assert len(raw) == 21 * (1 + 37 * 3)
rows = [raw[y * 112:(y + 1) * 112] for y in range(21)]
assert all(r[0] == 0 for r in rows)
assert b"".join(r[1:] for r in rows) == want
im = Image.open("ours.png")
assert im.mode == "RGB" and im.size == (37, 21), (im.mode, im.size)
assert im.tobytes() == want
print("ok")
)PY",
                        &out);
  EXPECT_EQ(rc, 0) << out;
  // The third has 15 of its 16 pixels. The last is one row over the cap, 16,384 x 4,097, and
  // carries no pixels, so the test itself need not allocate them.
  const struct {
    const char* name;
    int width, height;
    size_t pixels;
  } kRefused[] = {{"empty", 0, 0, 0}, {"negative", -4, 2, 0}, {"pixels missing", 4, 4, 15},
                  {"above the pixel cap", 1 << 14, (1 << 12) + 1, 0}};
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    gfx::Image bad;
    bad.width = c.width;
    bad.height = c.height;
    bad.argb.assign(c.pixels, 0);
    // The output must keep its old contents when the image is refused.
    std::vector<uint8_t> kept{1, 2, 3};
    EXPECT_FALSE(gfx::WritePng(bad, kept));
    EXPECT_EQ(kept.size(), 3u);
  }
}
