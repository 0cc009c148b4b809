// Outline fonts of the machine: a face chosen by family name through fontconfig
// and rasterised with FreeType at 96 pixels per inch. The engine builds its
// TrueType font pages from what this draws into a 32-bit section.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

struct FontRequest {
  const char* family = "";  // a family name only: never a path
  int pixel_height = 16;    // the em height in pixels
  int weight = 400;         // 100..900, 700 bold
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
};

// Widths of one character: A (left bearing), B (ink width) and C (right
// bearing), whose sum is the advance.
struct CharWidths {
  int a = 0, b = 0, c = 0;
};

class FontFace {
 public:
  FontFace() = default;
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // Picks the installed face nearest to the request (a missing family gets
  // fontconfig's substitute). False with a message when no face opens.
  bool Open(const FontRequest& request);
  void Close();
  bool IsOpen() const { return face_ != nullptr; }

  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }
  int Ascent() const { return ascent_; }
  int Descent() const { return descent_; }
  int Height() const { return ascent_ + descent_; }

  bool Widths(uint8_t ch, CharWidths* out);
  // Draws the character opaquely into a top-down 0x00RRGGBB section: its cell
  // (advance x height) gets the background, the ink background + coverage x
  // (text - background). Pixels outside the section are skipped.
  bool DrawChar(uint8_t ch, int x, int y, uint32_t text_rgb, uint32_t back_rgb, uint32_t* pixels, int width,
                int height);

 private:
  bool LoadGlyph(uint8_t ch);

  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
  std::string path_;
  std::string error_;
  FontRequest request_;
  bool synth_italic_ = false;
  bool synth_bold_ = false;
  int ascent_ = 0;
  int descent_ = 0;
  int underline_pos_ = 0;  // rows below the baseline
  int underline_rows_ = 1;
  int strike_pos_ = 0;  // rows above the baseline
  int strike_rows_ = 1;
};

// The face file fontconfig picks for a request ("" when none).
std::string MatchFontFile(const FontRequest& request);

}  // namespace plat
