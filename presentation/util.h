// The presentation's 2-D toolkit: screen sprites placed by anchor codes, sprites
// that draw text inside themselves, bars of text rows, free text in named fonts,
// the cinema bars, a few scene operations and geometry over scene instances.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/owned_string.h"
#include "engine/maths.h"

class VornBitmap;
class VornFont;
class VornInstance;
struct VornAnimPlayer;
class VornMaterial;
class VornScene;
class VornTexture;
class VornPolygon;
class VornView;

// Pixel size of the current display mode; 800 x 600 before a mode is set.
int ScreenWidth();
int ScreenHeight();
// Tests: a display size in place of the mode's (0 x 0 returns to the mode's).
void SetDisplaySizeForTest(int width, int height);
// Real duration of the last frame in seconds (not the race clock).
float RealFrameSeconds();

// Anchor codes 0..8 move (x, y) from the given point to the top-left corner of a
// w x h rectangle; any other code leaves it.
void AnchorPixels(int* x, int* y, int w, int h, int anchor);
void AnchorFraction(float* x, float* y, float w, float h, int anchor);

// Line segments in pixels onto `target` (the screen when none), clipped to it.
// DrawScreenLines draws a list in one engine call; with a view its points are
// world points seen through the view.
struct ScreenLineSegment {
  float x0 = 0, y0 = 0, z0 = 0;
  float x1 = 0, y1 = 0, z1 = 0;
  uint32_t colour = 0;
};
void DrawScreenLine(int x0, int y0, int x1, int y1, uint32_t colour, VornBitmap* target = nullptr);
void DrawScreenLines(const ScreenLineSegment* segments, int count, VornBitmap* target = nullptr,
                     const VornView* view = nullptr);

// A seam for tests: every text drawn (font, text, the pen point asked for before
// anchoring, the measured size) and every flat line, as they are drawn. The program
// installs none; null uninstalls.
struct ScreenDraw {
  enum Kind { kText, kLine };
  Kind kind = kText;
  std::string font, text;
  int x = 0, y = 0;    // text: the point asked for; line: the start
  int x1 = 0, y1 = 0;  // line: the end
  int width = 0, height = 0;
  int anchor = 0;
  uint32_t colour = 0;
  float scale_x = 1.0f, scale_y = 1.0f;
  bool on_screen = true;  // false when drawn into another target
};
void SetScreenDrawProbe(std::function<void(const ScreenDraw&)> probe);

class Sprite {
 public:
  Sprite() = default;
  virtual ~Sprite();
  Sprite(const Sprite&) = delete;
  Sprite& operator=(const Sprite&) = delete;

  int Load(uint32_t colour, const char* texture, int x, int y, int depth, int width, int height, int anchor,
           const char* archive);
  int LoadScaled(uint32_t colour, const char* texture, float fx, float fy, float depth, float fw, float fh,
                 int anchor, const char* archive);
  void Release();
  void Draw(VornBitmap* target = nullptr);
  void SetSize(int w, int h);
  void SetSizeScaled(float fw, float fh);
  void Place(int x, int y, int depth, int anchor);
  void PlaceScaled(float fx, float fy, float depth, int anchor);
  void SetColour(uint32_t colour);
  void SetTextureScale(float u, float v);
  void GetSize(int* w, int* h) const;
  void GetPosition(int* x, int* y, int* depth) const;
  bool Loaded() const { return loaded_; }
  // The four-vertex screen polygon (null until loaded) and its texture.
  const VornPolygon* Polygon() const { return polygon_; }
  VornTexture* Texture() const { return texture_; }
  uint32_t Colour() const { return colour_; }

 protected:
  void Rewrite();

  bool loaded_ = false;
  VornPolygon* polygon_ = nullptr;
  VornTexture* texture_ = nullptr;
  int x_ = 0, y_ = 0, depth_ = 0, width_ = 0, height_ = 0;
  uint32_t colour_ = 0;
  float tex_u_ = 1.0f, tex_v_ = 1.0f;
};

class NamedSprite : public Sprite {
 public:
  void SetName(const char* name);
  const char* GetName() const { return name_.CStr() ? name_.CStr() : ""; }
  const char* GetStem() const { return stem_.CStr() ? stem_.CStr() : ""; }
  int Load(const char* name, uint32_t colour, const char* texture, int x, int y, int depth, int width, int height,
           int anchor, const char* archive);
  int LoadScaled(const char* name, uint32_t colour, const char* texture, float fx, float fy, float depth, float fw,
                 float fh, int anchor, const char* archive);
  void SetTextScale(float x, float y) { text_x_ = x; text_y_ = y; }
  float TextScaleX() const { return text_x_; }
  float TextScaleY() const { return text_y_; }
  void Reset();
  void DrawText(const char* text, int dx, int dy, uint32_t colour, int anchor, float scale_x, float scale_y,
                const char* font, bool keep_inside);
  void DrawTextScaled(const char* text, float fx, float fy, uint32_t colour, int anchor, float scale_x,
                      float scale_y, const char* font, bool keep_inside);
  // Width and height of the text in pixels (MeasureText) or screen fractions.
  void MeasureText(const char* text, float scale_x, float scale_y, const char* font, int* w, int* h);
  void MeasureTextScaled(const char* text, float scale_x, float scale_y, const char* font, float* w, float* h);

 protected:
  OwnedString name_;
  OwnedString stem_;
  float text_x_ = 1.0f, text_y_ = 1.0f;
};

class RowSprite : public NamedSprite {
 public:
  int Load(const char* name, uint32_t colour, const char* texture, float fx, float fy, float depth, float fw, float fh,
           int rows, int anchor, const char* archive);
  void DrawTextRow(const char* text, float fx, int row, uint32_t colour, int anchor, float scale_x, float scale_y,
                   const char* font);
  void Reset();
  int Rows() const { return rows_; }
  float RowFraction() const { return row_fraction_; }

 private:
  int rows_ = 1;
  float row_fraction_ = 0.0f;
};

// Free text in engine fonts found by name.
void MeasureText(const char* font, const char* text, float scale_x, float scale_y, int* w, int* h);
void DrawText(const char* font, const char* text, float fx, float fy, uint32_t colour, int anchor, float scale_x,
              float scale_y, VornBitmap* target = nullptr);
void DrawTextPixels(const char* font, const char* text, int x, int y, uint32_t colour, int anchor, float scale_x,
                    float scale_y, VornBitmap* target = nullptr);

class Letterbox {
 public:
  void Init();
  void Show(float seconds);
  void Hide(float seconds);
  void Update();
  float GetHeight() const { return 0.1f * amount_; }
  float Amount() const { return amount_; }
  float Rate() const { return rate_; }
  bool Ready() const { return ready_; }
  void ResetForTest();

 private:
  void Reset();
  float amount_ = 0.0f;
  float target_ = 0.0f;
  float rate_ = 1.0f;
  float width_ = 0.0f, height_ = 0.0f;
  bool ready_ = false;
  bool gauges_hidden_ = false;
};
extern Letterbox gLetterbox;

// The scene the operations below work on: the video manager's track scene.
VornScene* CurrentScene();
void SetCurrentScene(VornScene* scene);

int SetMaterialTexture(const char* material, const char* text);
int SetMaterialTextures(const char* material, int stage, const char* tex1, const char* tex2, const char* tex3,
                        VornScene* scene = nullptr);
int ShowInstance(const char* instance, bool visible);
// Screen pixel position of a world point seen through the view; false when it is
// beyond range (range > 0), at or behind the camera.
bool ProjectToScreen(const VornView* view, const VornVec3& point, float range, float* sx, float* sy,
                     float* distance);

class AnimatedInstance {
 public:
  int Load(const char* instance, const char* mesh_file, const char* animation_file, const char* archive);
  void Update();
  void Stop();
  void SetPose(const VornVec3& position, const VornVec3& orientation);
  VornInstance* Instance() const { return instance_; }

 private:
  VornInstance* instance_ = nullptr;
  VornAnimPlayer* player_ = nullptr;  // the first mesh's
  std::string name_;                  // the animation's, from the file name
  bool started_ = false;
};

// Returns the toolkit's globals to their initial state (tests): the cinema bars,
// the HUD flags, the current scene and the display size.
void ResetScreenToolkitForTest();

// Loads an animation into a scene (VornScene::LoadAnimation); one shared by name
// is success. `out` receives the VornAnimation.
int LoadAnimationFile(VornScene* scene, const char* file, uint32_t flags, void** out);

void GetInstanceBounds(const VornInstance* instance, VornVec3* min, VornVec3* max);
void GrowBoundsByInstance(const VornInstance* instance, VornVec3* min, VornVec3* max);
VornVec3 GetInstanceSupportPoint(const VornInstance* instance, const VornVec3& direction);
// The vertices of the instance's finest level, in its own frame.
std::vector<VornVec3> GetInstanceVertices(const VornInstance* instance);
float GetInstanceRadiusSquared(const VornInstance* instance);
// Unit normal of (a - b) x (c - b): 0, or -1 with the zero vector when degenerate.
int TriangleNormal(const VornVec3& a, const VornVec3& b, const VornVec3& c, VornVec3* normal);
