// CallbackFile: a file reached through a table of six functions (by default the
// C library's streams), with a reference count on its one handle; the MPEG
// decoder reads bank entries through one.
#pragma once
#include <cstdint>

struct FileCallbacks {
  // A handle, or null.
  void* (*open)(const char* name) = nullptr;
  void (*close)(void* handle) = nullptr;
  // Bytes read.
  int64_t (*read)(void* handle, void* buffer, int64_t count) = nullptr;
  // 0 on success.
  int32_t (*seek)(void* handle, int64_t offset, int32_t origin) = nullptr;
  // The end position (the position kept), or -1.
  int64_t (*size)(void* handle) = nullptr;
  // The position, low 32 bits.
  uint32_t (*tell)(void* handle) = nullptr;
};

// The table over the C library's streams (opened "rb" through the path resolver).
const FileCallbacks& StdioFileCallbacks();

class CallbackFile {
 public:
  explicit CallbackFile(const FileCallbacks& table = StdioFileCallbacks()) : table_(table) {}
  virtual ~CallbackFile() { Close(); }
  CallbackFile(const CallbackFile&) = delete;
  CallbackFile& operator=(const CallbackFile&) = delete;

  // The handle (the one held when there is one already), or null.
  virtual void* Open(const char* name, int32_t unused = 0);
  // Drops one reference; the last closes the handle and frees the whole-file buffer.
  virtual void Close();
  virtual int64_t Read(void* buffer, int64_t count, int32_t unused = 0);
  virtual int32_t Seek(int64_t offset, int32_t origin);
  virtual int64_t Size();
  virtual uint32_t Tell();
  // The whole file in a buffer the object keeps (at most kMaxLoadAllBytes), or null.
  virtual void* LoadAll();
  virtual bool IsReady() { return true; }

  void* Handle() const { return handle_; }
  int32_t References() const { return refs_; }

  static constexpr int64_t kMaxLoadAllBytes = 64ll << 20;

 private:
  FileCallbacks table_;
  void* handle_ = nullptr;
  int32_t refs_ = 0;
  uint8_t* buffer_ = nullptr;
};
