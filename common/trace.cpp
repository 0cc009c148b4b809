#include "common/trace.h"

#include <cstdarg>
#include <cstring>

#include "common/owned_string.h"
#include "platform/fs.h"

Trace gTrace;

namespace {
// Closes the log at process end.
struct TraceCloser {
  ~TraceCloser() { gTrace.Close(); }
} g_trace_closer;
}  // namespace

void Trace::ReadCommandLine(const char* command_line, const char* log_dir) {
  if (!command_line) return;
  const char* at = std::strstr(command_line, "trace=");
  int level = 0;
  if (at && std::sscanf(at, "trace=%d", &level) == 1) {
    level_ = level;
    Open(log_dir);
  }
}

void Trace::Open(const char* log_dir) {
  if (level_ <= 0) return;
  if (level_ > 2) level_ = 2;
  if (!file_) {
    const char* dir = log_dir ? log_dir : "";
    if (*dir && !plat::MakeDir(dir)) {
      level_ = 0;
      return;
    }
    char path[256];
    // A cut path would name some other file: tracing is then off, as for a failed open.
    if (FormatBounded(path, sizeof path - 1, "%strace.txt", dir) < 0) {
      level_ = 0;
      return;
    }
    file_ = plat::OpenFile(path, "w");
    if (!file_) {
      level_ = 0;
      return;
    }
  }
  std::fprintf(file_, "\nTRACE LEVEL = %d", level_);
  std::fflush(file_);
}

// A message is two calls. The file stays locked from Begin to Print so that a
// message from another thread cannot land between a prefix and its text; the
// lock is the stream's own, which is recursive, so a message written while the
// arguments of another are evaluated cannot deadlock.
bool Trace::Begin(int level, const char* source_path, int line) {
  if (level_ < level || !file_) return false;
  const char* base = source_path ? source_path : "";
  for (const char* p = base; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  flockfile(file_);
  std::fprintf(file_, "\n%-12.12s%5d: ", base, line);
  return true;
}

void Trace::Print(const char* format, ...) {
  if (!file_) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file_, format, args);
  va_end(args);
  std::fflush(file_);
  funlockfile(file_);
}

void Trace::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  level_ = 0;
}
