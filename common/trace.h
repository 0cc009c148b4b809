// The levelled trace log: "%strace.txt" in the log folder, on only when the
// command line asks for it with trace=<level>. Level 1 errors, level 2 progress.
#pragma once
#include <atomic>
#include <cstdio>

class Trace {
 public:
  // Reads "trace=%d" (case-sensitive, first occurrence) and opens the log in log_dir.
  void ReadCommandLine(const char* command_line, const char* log_dir);
  void Open(const char* log_dir);
  // True when a message of `level` is written; the caller must then call Print on
  // the same thread (use SW_TRACE). Begin only keeps the prefix for this thread:
  // nothing is locked while Print's arguments are evaluated.
  bool Begin(int level, const char* source_path, int line);
  // Formats the prefix and the text into a local buffer and writes them in one
  // short locked step.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int Level() const { return level_.load(std::memory_order_relaxed); }
  bool IsOpen() const { return open_.load(std::memory_order_relaxed); }
  // Closes the file and turns tracing off (process end and tests); a writer on
  // another thread finishes its message first or finds the log closed.
  void Close();

 private:
  std::atomic<int> level_{0};
  std::atomic<bool> open_{false};
  FILE* file_ = nullptr;  // guarded by the log's lock (trace.cpp)
};

extern Trace gTrace;

// One trace message: the level test first, so nothing is formatted while off.
#define SW_TRACE(level, ...)                           \
  do {                                                 \
    if (gTrace.Begin((level), __FILE__, __LINE__)) {   \
      gTrace.Print(__VA_ARGS__);                       \
    }                                                  \
  } while (0)
