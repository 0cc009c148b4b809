// Shared pieces of the sound layer's tests: files served from memory through
// the layer's file callbacks (optionally as a slice of a larger buffer, or
// breaking off early), fixture makers (Python, soundwrite, lame, mpg123) and
// the measurements of audio_check.py.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "tests/support/test_support.h"

namespace audiotest {

struct MemFile {
  std::string bytes;
  int64_t offset = 0;         // the slice served
  int64_t size = -1;          // -1: to the end
  int64_t break_at = -1;      // reads deliver nothing past this slice position
  bool fail_seek_end = false;
  bool fail_seek_begin = false;
};

// One table of named files for the callbacks; handles are 1-based open counts.
struct MemFiles {
  std::mutex mu;
  std::map<std::string, MemFile> files;
  std::map<uintptr_t, std::pair<std::string, int64_t>> open;  // handle -> name, position
  uintptr_t next = 1;
  std::atomic<int> opens{0}, closes{0}, reads{0};
  std::atomic<int64_t> max_read_end{0};  // furthest slice position any read reached
  std::vector<std::string> log;

  static MemFiles& Get() {
    static MemFiles m;
    return m;
  }
  void Reset() {
    std::lock_guard<std::mutex> l(mu);
    files.clear();
    open.clear();
    log.clear();
    next = 1;
    opens = closes = reads = 0;
    max_read_end = 0;
  }
  int64_t SizeOf(const MemFile& f) const {
    return f.size >= 0 ? f.size : static_cast<int64_t>(f.bytes.size()) - f.offset;
  }

  static bool Open(const char* name, uintptr_t* handle) {
    MemFiles& m = Get();
    std::lock_guard<std::mutex> l(m.mu);
    m.log.push_back(std::string("open ") + name);
    if (!m.files.count(name)) return false;
    ++m.opens;
    *handle = m.next++;
    m.open[*handle] = {name, 0};
    return true;
  }
  static void Close(uintptr_t h) {
    MemFiles& m = Get();
    std::lock_guard<std::mutex> l(m.mu);
    m.log.push_back("close");
    if (m.open.erase(h)) ++m.closes;
  }
  static int64_t Seek(uintptr_t h, int64_t offset, int origin) {
    MemFiles& m = Get();
    std::lock_guard<std::mutex> l(m.mu);
    m.log.push_back("seek " + std::to_string(offset) + " " + std::to_string(origin));
    auto it = m.open.find(h);
    if (it == m.open.end()) return -1;
    const MemFile& f = m.files[it->second.first];
    const int64_t size = m.SizeOf(f);
    int64_t pos;
    if (origin == snd::kSeekEnd) {
      if (f.fail_seek_end || offset != 0) return -1;
      pos = size;
    } else if (origin == snd::kSeekCurrent) {
      pos = it->second.second + offset;
    } else {
      if (f.fail_seek_begin) return -1;
      pos = offset;
    }
    if (pos < 0) return -1;
    it->second.second = pos;
    return pos;
  }
  static int64_t Read(uintptr_t h, void* buffer, int64_t count) {
    MemFiles& m = Get();
    std::lock_guard<std::mutex> l(m.mu);
    ++m.reads;
    auto it = m.open.find(h);
    if (it == m.open.end() || count < 0) return 0;
    const MemFile& f = m.files[it->second.first];
    int64_t& pos = it->second.second;
    int64_t end = m.SizeOf(f);
    if (f.break_at >= 0 && f.break_at < end) end = f.break_at;
    // What a real file would do past a slice: there are more bytes (the next
    // file); the layer must stop at the size on its own, so we record it.
    const int64_t want_end = pos + count;
    if (want_end > m.max_read_end) m.max_read_end = want_end;
    const int64_t n = std::max<int64_t>(0, std::min(count, end - pos));
    if (n > 0) std::memcpy(buffer, f.bytes.data() + f.offset + pos, static_cast<size_t>(n));
    pos += n;
    return n;
  }

  static void Install() {
    snd::FileCallbacks cb;
    cb.open = Open;
    cb.close = Close;
    cb.seek = Seek;
    cb.read = Read;
    snd::SetFileCallbacks(cb);
  }
  void Add(const std::string& name, MemFile f) {
    std::lock_guard<std::mutex> l(mu);
    files[name] = std::move(f);
  }
};

inline std::string Python() { return "/usr/bin/python3"; }
inline std::string Check() { return swtest::SourceDir() + "/tests/platform/audio/audio_check.py"; }
inline std::string SoundWrite() { return swtest::BinaryDir() + "/tools/soundwrite"; }

// Runs a command; fails the test when it does not exit 0.
inline std::string Sh(const std::string& cmd) {
  std::string out;
  const int rc = swtest::RunCommand(cmd + " 2>&1", &out);
  EXPECT_EQ(rc, 0) << cmd << "\n" << out;
  return out;
}

// audio_check.py's one-line answer as numbers.
inline std::vector<double> Measure(const std::string& args) {
  std::istringstream in(Sh(Python() + " " + Check() + " " + args));
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

// Stepped pacing: grants `frames` more and waits (with a deadline) until they are mixed.
inline void Pump(snd::Driver driver, int64_t frames) {
  const int64_t total = snd::FramesMixed(driver) + frames;
  ASSERT_TRUE(snd::GrantFrames(driver, frames));
  ASSERT_TRUE(snd::WaitFramesMixed(driver, total, 20000));
}

inline std::string ReadAll(const std::string& path) {
  std::string s;
  EXPECT_TRUE(swtest::ReadFile(path, s)) << path;
  return s;
}

}  // namespace audiotest
