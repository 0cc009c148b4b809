// Line-by-line reading of a car data file (plain or gzip) into a ConfigLine, with a
// bound on the lines one pass reads: a small gzip file can unpack to millions of
// lines, and every reader loops over them.
#pragma once
#include <cstdint>

#include "common/config_line.h"
#include "common/data_file.h"

class DataLineReader {
 public:
  static constexpr int32_t kMaxLines = 200000;
  static constexpr int32_t kEnd = -1;

  bool Open(const char* path) { return file_.OpenRead(path, false); }
  // Each line's keys noted once (ConfigLine::IndexKeys), for a caller that offers every
  // line to many keys and never writes the line itself.
  void IndexKeys() { indexKeys_ = true; }
  // The line's ConfigLine kind, or kEnd at the end of the file or of the bound.
  int Next(ConfigLine& cl);
  bool Rewind();
  void Close() { file_.Close(); }
  int32_t LineNumber() const { return line_; }
  // True when a pass stopped at kMaxLines rather than at the end of the file.
  bool Capped() const { return capped_; }

 private:
  DataFile file_;
  int32_t line_ = 0;
  bool capped_ = false;
  bool indexKeys_ = false;
};
