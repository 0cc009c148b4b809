// The levelled trace log: "%strace.txt" in the log folder, on only when the
// command line asks for it with trace=<level>. Level 1 errors, level 2 progress.
#pragma once
#include <cstdio>

class Trace {
 public:
  // Reads "trace=%d" (case-sensitive, first occurrence) and opens the log in log_dir.
  void ReadCommandLine(const char* command_line, const char* log_dir);
  void Open(const char* log_dir);
  // True when a message of `level` is written; the caller must then call Print
  // on the same thread (the log stays locked until then: use SW_TRACE).
  bool Begin(int level, const char* source_path, int line);
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int Level() const { return level_; }
  bool IsOpen() const { return file_ != nullptr; }
  // Closes the file and turns tracing off (process end and tests).
  void Close();

 private:
  int level_ = 0;
  FILE* file_ = nullptr;
};

extern Trace gTrace;

// One trace message: the level test first, so nothing is formatted while off.
#define SW_TRACE(level, ...)                           \
  do {                                                 \
    if (gTrace.Begin((level), __FILE__, __LINE__)) {   \
      gTrace.Print(__VA_ARGS__);                       \
    }                                                  \
  } while (0)
