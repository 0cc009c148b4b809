#include "common/trace.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "common/owned_string.h"
#include "platform/fs.h"

Trace gTrace;

namespace {
// Guards the log's file: the one short step that writes a message, opening and closing.
std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

// Closes the log at process end.
struct TraceCloser {
  TraceCloser() { LogLock(); }  // made first, so it outlives this closer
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
  std::lock_guard<std::mutex> lock(LogLock());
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
    open_ = true;
  }
  std::fprintf(file_, "\nTRACE LEVEL = %d", level_.load());
  std::fflush(file_);
}

namespace {
// The prefix Begin made on this thread, waiting for its Print.
thread_local char t_prefix[32];
}  // namespace

// A message is two calls. Begin only decides and keeps the prefix; Print formats the
// whole message first and then writes it under the log's lock in one step, so a
// message from another thread never lands between a prefix and its text, and no
// argument of a message (which may itself trace) is evaluated under the lock.
bool Trace::Begin(int level, const char* source_path, int line) {
  if (Level() < level || !IsOpen()) return false;
  const char* base = source_path ? source_path : "";
  for (const char* p = base; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  std::snprintf(t_prefix, sizeof t_prefix, "\n%-12.12s%5d: ", base, line);
  return true;
}

void Trace::Print(const char* format, ...) {
  char text[2048];
  const size_t head = std::strlen(t_prefix);
  std::memcpy(text, t_prefix, head);
  t_prefix[0] = 0;
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int n = std::vsnprintf(text + head, sizeof text - head, format, args);
  va_end(args);
  std::string longer;  // a message too long for the local buffer, formatted again whole
  const char* out = text;
  size_t length = head + (n < 0 ? 0 : static_cast<size_t>(n));
  if (length >= sizeof text) {
    longer.assign(text, head);
    longer.resize(length + 1);
    std::vsnprintf(longer.data() + head, longer.size() - head, format, again);
    longer.resize(length);
    out = longer.c_str();
  }
  va_end(again);
  std::lock_guard<std::mutex> lock(LogLock());
  if (!file_) return;
  std::fwrite(out, 1, length, file_);
  std::fflush(file_);
}

void Trace::Close() {
  std::lock_guard<std::mutex> lock(LogLock());
  open_ = false;
  if (file_) std::fclose(file_);
  file_ = nullptr;
  level_ = 0;
}
