// The screen-description reader: reads the options application's screen file
// (fonts, looks, layers, pages, gizmos and their actions) into the application.
// Blocks are read with an explicit stack of open blocks, capped in depth, so a
// file nesting without end cannot exhaust the stack of the tree walks that follow.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/config_line.h"
#include "common/data_file.h"
#include "frontend/base_gizmo.h"

class AttributeSet;
class OptionsApp;
class OptionsFont;
class OptionsLayerBase;
class OptionsPage;
struct AttributeFrame;

class Options_OSC_Reader {
 public:
  static constexpr int32_t kUndefined = 0, kWarning = 1, kError = 2, kCritical = 3;
  static constexpr int32_t kMaxNesting = 64;
  static constexpr int32_t kLineChars = 256;
  static constexpr int32_t kMasStatementLines = 33;
  static constexpr int32_t kNameChars = 127;
  static constexpr double kTitleSeconds = 4.0;

  Options_OSC_Reader();
  ~Options_OSC_Reader();
  Options_OSC_Reader(const Options_OSC_Reader&) = delete;
  Options_OSC_Reader& operator=(const Options_OSC_Reader&) = delete;

  // Reads the file the application names into it: 0, or -1 without an
  // application, when the file cannot be opened, or when a report stopped reading.
  // Keeps the title picture up for at least kTitleSeconds.
  int32_t LoadOptionsScreens(OptionsApp* app);
  // The first pass: the archives named in the first 33 statement lines.
  void LoadMasSources();
  // The whole file from its current position; 0 (-1 once a report stopped it).
  int32_t ReadOptionsObject();
  // Starts the block of a gizmo of that type (the main loop reads it): the gizmo,
  // or null (a null name is a level-2 report, an unknown one a skipped block).
  BaseGizmo* ReadGizmoObject(const char* type_name);
  // The application's factory, then the generic types; a gizmo already linked
  // to a sibling is refused.
  BaseGizmo* CreateGenericGizmo(const char* type_name);
  // Skips the block whose statement was just read.
  void SkipOscBlock();
  // Levels 0 and 1 are counted only; 2 and 3 are written to "Log\osc.err" and end
  // the program (under a test's exit recorder reading stops instead). 0.
  int32_t ReportOscError(int32_t level, const char* text);
  // The next statement line of a gizmo's CUSTOMDATA block, "{" and "}" included;
  // false at the block's end (the line after it is kept for the reader), at the
  // file's end, or once reading stopped. Lines are read into `size` characters
  // (the terminator included, 2 .. ConfigLine::kLineChars); a longer line's rest
  // is skipped.
  bool NextLine(ConfigLine& line, int32_t size = kLineChars);

  int32_t LineNumber() const { return lineNumber_; }
  bool Stopped() const { return stopped_; }
  void SetApp(OptionsApp* app) { app_ = app; }

  // What tests read: warnings by kind, and the last wait for the title picture.
  struct Counts {
    int32_t masMissing = 0, undefinedType = 0, prelinked = 0, otherWarnings = 0;
  } counts;
  int64_t lastTitleWaitMs = -1;

  // Tests: the start-up movies and the title picture go here instead of the
  // screen ("movie" or "picture", the name, with fade).
  using MediaHook = std::function<void(const char* kind, const char* name, bool fade)>;
  static void SetMediaHookForTest(MediaHook hook);
  // Tests: the next load is the process's first again.
  static void ResetFirstLoadForTest();

 private:
  struct Block;
  bool ReadStatement(ConfigLine& line, int32_t size = kLineChars);
  void Dispatch(ConfigLine& line);
  bool Push(std::unique_ptr<Block> block);
  void Close();
  void Finish(Block& b);
  void Abort();
  void TopStatement(ConfigLine& line);
  void FontStatement(Block& b, ConfigLine& line);
  void SetStatement(Block& b, ConfigLine& line);
  void FrameStatement(Block& b, ConfigLine& line);
  void LayerStatement(Block& b, ConfigLine& line);
  void PageStatement(Block& b, ConfigLine& line);
  void GizmoStatement(Block& b, ConfigLine& line);
  void ActionStatement(Block& b, ConfigLine& line);
  bool GizmoLine(ConfigLine& line, BaseGizmo* parent);
  void ReadCustomData(Block& b);
  void PlayStartMovies();
  OptionsLayerBase* CurrentLayer() const;
  OptionsPage* CurrentPage() const;

  OptionsApp* app_ = nullptr;
  DataFile file_;
  DataFile errorFile_;
  char fileName_[kNameChars + 1] = {};
  int32_t lineNumber_ = 0;
  bool stopped_ = false;
  std::vector<std::unique_ptr<Block>> stack_;
  size_t customBase_ = 0;  // the CUSTOMDATA block's depth while a gizmo reads it
  bool inCustom_ = false;
  bool hasPushback_ = false;
  std::string pushback_;
};
