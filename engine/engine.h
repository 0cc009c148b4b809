// The engine object: one per process, reached by every engine call. Nearly all of
// its state is engine-wide (search paths, open archives, scene list, font cache,
// texture and video lists, switches, timers, device), so the operations are static
// and work on that state; the object itself owns the display-adapter records.
//
// Result convention: 0 success, -1 failure, -2 not found or cannot be opened,
// -3 a display mode that the mode list already holds. A failing call first stores
// a code and a text (at most 255 characters) in the last error.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class VornMasFile;
class VornFont;
class VornAdapter;
class VornBitmap;
class VornTextObject;
class VornActorManager;
class VornMaterialLib;
class VornTexture;
class VornScene;
class VornVideo;
class VornPolygon;

// Common base of every engine object; constructing one clears the last error.
class VornObject {
 public:
  VornObject();
  virtual ~VornObject() = default;
};

struct SearchPathEntry {
  static constexpr uint32_t kTemporary = 0x4000;
  static constexpr uint32_t kRemoved = 0x400;
  uint32_t flags = 0;
  char name[128] = {};  // upper case, no trailing backslash
};

// Where a lookup found a file: a file on disk (opened read-only) or an entry of
// an open archive.
struct FoundFile {
  FILE* file = nullptr;            // owned by the caller when set; positioned at 0
  VornMasFile* archive = nullptr;  // set when an archive serves the file
  std::string path;                // the path tried last (for messages)
  std::string missed;              // the last path tried that did not open ("" when none)
};

class VornEngine : public VornObject {
 public:
  static constexpr int kMaxSearchPaths = 32;
  static constexpr int kMaxAdapters = 10;
  static constexpr int kLastErrorChars = 255;
  static constexpr int kMaxNameChars = 255;

  // Init flags.
  static constexpr uint32_t kInitAdapterFlag = 0x1;
  static constexpr uint32_t kInitNoDisplay = 0x2;
  static constexpr uint32_t kInitTwoScreens = 0x4;
  static constexpr uint32_t kInitThreeScreens = 0x8;

  VornEngine();
  ~VornEngine() override;

  // Lifetime.
  static int Create(VornEngine** holder, void* module, int spare, int adapter_arg, uint32_t flags);
  static int Destroy(VornEngine** holder);
  int Init(void* module, int spare, int adapter_arg, uint32_t flags);
  int Shutdown();
  static void SetWindows(void* window, void* device_window, void* module);

  // Last error.
  static void SetLastEngineError(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void GetLastEngineError(int* code, char* text);  // text holds 256 bytes
  static int LastErrorCode();
  static const char* LastErrorText();
  static void ClearLastError();

  // Search paths.
  static void AddSearchPath(const char* path);
  static void AddTemporarySearchPath(const char* path);
  static void RemoveSearchPath(const char* path);
  static void RemoveTemporarySearchPaths();
  static int SearchPathCount();
  static const SearchPathEntry& GetSearchPath(int index);

  // File lookup of every loader: the name as given, then "%s\\%s" over the search
  // paths newest first, then each open archive oldest first (by base name).
  // 0 found, -2 not found (nothing stored in the last error: the loader words it).
  static int LocateFile(const char* name, FoundFile& out);
  // Reads what LocateFile found whole (an archive entry comes unpacked) and
  // closes the file. 0, or -1 with no message of its own: each loader words its
  // failure (an archive's read leaves the archive's message).
  static int ReadFoundFile(FoundFile& found, const char* name, std::vector<uint8_t>& out);
  // Looks a file up as LocateFile does and reads it whole (an archive entry comes
  // unpacked). 0, -1 on a failing read (last error set), -2 not found.
  static int ReadWholeFile(const char* name, std::vector<uint8_t>& out, std::string* tried = nullptr);

  static int BitmapExists(char* name);
  static int CreateBitmap(VornBitmap** out, int width, int height, int format, uint32_t flags);
  static int LoadBitmap(VornBitmap** out, const char* name, int loader_arg, uint32_t flags);
  static int FreeBitmap(VornBitmap* bitmap);
  static int GetBitmapInfo(const char* name, int* width, int* height, int* format, int* levels);
  static int CreateMaterialLib(VornMaterialLib** out);
  static int FreeMaterialLib(VornMaterialLib* library);

  // Engine texture list (the game's 2-D art).
  static int CreateTexture(VornTexture** out, const char* name, int width, int height, int format,
                           uint32_t colour_key, uint32_t load_flags, uint32_t texture_flags);
  static void ReleaseTexture(VornTexture* texture);
  static VornTexture* FindTexture(const char* name);

  // Actors and responses of the hit tests.
  static int RegisterActor(const char* name, int (*callback)(struct ProbeHit*), intptr_t user);
  static int RegisterResponse(const char* name, int (*callback)(struct ProbeHit*), intptr_t user);
  static int SetInstanceActor(class VornInstance* instance, const char* actor, int value);
  static int BindResponse(class VornInstance* instance, const char* actor, const char* response);

  // Scenes.
  static int LoadScene(VornScene** out, const char* name, uint32_t flags);
  static int FreeScene(VornScene* scene);
  static void LinkScene(VornScene* scene);
  static void UnlinkScene(VornScene* scene);
  // One frame of every scene in list order (VornScene::Render); 0.
  static int RenderAllScenes();

  // Switches.
  static void SetTextureReduction(int level);
  static void SetCompressedTextures(int on);
  static void SetMipMapping(int on);
  static int TextureReduction();
  static bool CompressedTextures();
  static bool MipMapping();
  static void SetMipmapLodBias(float bias);

  // Visibility masks (groups).
  static void SetLoadVisGroups(uint32_t mask);
  static void SetGlobalVisGroups(uint32_t mask);
  // Switches only the given bits on or off; the others keep their state.
  static void SetLoadVisGroups(uint32_t bits, bool on);
  static void SetGlobalVisGroups(uint32_t bits, bool on);
  static uint32_t LoadVisGroups();
  static uint32_t GlobalVisGroups();

  // Screen span of the display modes.
  static int SpanScreens();
  static float SpanFactor(int index);

  // Archives.
  static int OpenMasArchive(VornMasFile** out, const char* name);
  static int OpenSceneMasArchive(VornMasFile** out, const char* name);
  static int CloseMasArchive(VornMasFile* archive);
  static int CloseSceneMasArchives();
  static int ArchiveCount();
  static VornMasFile* ArchiveAt(int index);

  // Font cache.
  static int LoadFont(VornFont** out, const char* name, uint32_t flags);
  static int LoadFontEx(const char* name, int size, int weight, uint32_t colour, uint32_t background, uint32_t flags,
                        VornFont** out);
  static VornFont* FindFont(const char* name);
  static void FreeFont(VornFont* font);
  // Screen polygons: format 0, 1 or 2, an optional texture and the two render words.
  static int CreatePolygon(VornPolygon** out, int format, VornTexture* texture, uint32_t word1, uint32_t word2);
  static void FreePolygon(VornPolygon* polygon);
  static void FreeFontByName(const char* name);
  static void SetFontStyle(const char* name, uint32_t colour, uint32_t style, uint32_t style_mask,
                           uint32_t shade_colour, int shade_level);
  static void SetFontScale(const char* name, float x_scale, float y_scale);
  static void DrawFontText(const char* name, const char* text, int x, int y, VornBitmap* target, uint32_t flags);
  static void FlushFontText(const char* name);
  static void LinkFont(VornFont* font);
  static VornFont* FirstFont();
  static void UnlinkFont(VornFont* font);
  static int FontCount();

  // Timers (the public indices 0..2; the engine's own are negative).
  static void StartTimers();
  static void ResetTimer(int index);
  static double GetLapTime(int index);
  static double GetElapsedTime(int index);

  // Adapters (device records built at Init).
  static int CreateAdapters(int adapter_arg, uint32_t flags);
  static void FreeAdapters();
  static int GetAdapterCount();
  static VornAdapter* GetAdapter(int index);
  static int SetDisplayMode(int adapter, int width, int height, int format, uint32_t display_flags, int refresh);
  static int RestoreDesktop();
  static VornAdapter* CurrentAdapter();
  // Presents with the engine's scene list (see VornDevice::Present).
  static int Present();
  // Gamma ramp (3 x 256 values, red, green, blue) and fades: full screen only.
  static void SetGammaRamp(const uint16_t ramp[768]);
  static void FadeGamma(const uint16_t start[768], const uint16_t target[768], float seconds, bool wait);

  // Engine-wide objects made by Init.
  // Movies, shared by name with a reference count (engine/video.*).
  static int OpenVideo(VornVideo** out, const char* name, uint32_t open_flags, uintptr_t sound);
  static void CloseVideo(VornVideo* video);
  static VornVideo* FindVideo(const char* name);
  static int VideoCount();
  // The engine-wide switch that lets materials' video stages advance (off at Init).
  static void SetVideoTextures(int on);
  static bool VideoTextures();

  static VornTextObject* DefaultTextObject();
  static VornActorManager* ActorManager();
  static bool HasDevice();  // a rendering device exists (a display mode is set)
  static bool IsInitialised();

  // Returns every engine-wide state to its initial form (tests).
  static void ResetForTest();
};

extern VornEngine* gVornEngine;  // the object Create made, if any

// Upper-cases ASCII letters in place.
void EngineUpper(char* text);
std::string UpperCopy(const char* text);
