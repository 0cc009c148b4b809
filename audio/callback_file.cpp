/*
 * Reads files through a table of functions, keeping one handle and an optional whole-file buffer.
 * Open takes the handle, the other calls pass it to the table, and Close gives it back together
 * with the buffer. Without a handle or the needed function, Read, Size and Tell yield 0 and Seek
 * yields -1.
 */
#include "audio/callback_file.h"

#include <cstdio>
#include <new>

#include "platform/fs.h"

namespace {

void* StdOpen(const char* name) { return name ? plat::OpenFile(name, "rb") : nullptr; }
void StdClose(void* h) { std::fclose(static_cast<FILE*>(h)); }
int64_t StdRead(void* h, void* buffer, int64_t count) {
  if (!buffer || count <= 0) return 0;
  return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), static_cast<FILE*>(h)));
}
int32_t StdSeek(void* h, int64_t offset, int32_t origin) {
  // An origin other than 1 or 2 counts from the start of the file.
  const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  return ::fseeko(static_cast<FILE*>(h), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}
int64_t StdSize(void* h) {
  FILE* f = static_cast<FILE*>(h);
  const off_t at = ::ftello(f);
  if (at < 0 || ::fseeko(f, 0, SEEK_END) != 0) return -1;
  const off_t end = ::ftello(f);
  ::fseeko(f, at, SEEK_SET);
  return end;
}
uint32_t StdTell(void* h) { return static_cast<uint32_t>(::ftello(static_cast<FILE*>(h))); }

}  // namespace

const FileCallbacks& StdioFileCallbacks() {
  static const FileCallbacks table{StdOpen, StdClose, StdRead, StdSeek, StdSize, StdTell};
  return table;
}

void* CallbackFile::Open(const char* name, int32_t) {
  // While a handle is held, another Open ignores `name` and adds no reference.
  if (handle_ || !table_.open) return handle_;
  handle_ = table_.open(name);
  if (handle_) ++refs_;
  return handle_;
}

void CallbackFile::Close() {
  if (!table_.close || !handle_) return;
  if (--refs_ > 0) return;
  table_.close(handle_);
  handle_ = nullptr;
  refs_ = 0;
  delete[] buffer_;
  buffer_ = nullptr;
}

int64_t CallbackFile::Read(void* buffer, int64_t count, int32_t) {
  return handle_ && table_.read ? table_.read(handle_, buffer, count) : 0;
}
int32_t CallbackFile::Seek(int64_t offset, int32_t origin) {
  return handle_ && table_.seek ? table_.seek(handle_, offset, origin) : -1;
}
int64_t CallbackFile::Size() { return handle_ && table_.size ? table_.size(handle_) : 0; }
uint32_t CallbackFile::Tell() { return handle_ && table_.tell ? table_.tell(handle_) : 0; }

void* CallbackFile::LoadAll() {
  if (!handle_ || !table_.size || !table_.read) return nullptr;
  // Later calls share this buffer, which belongs to the object until Close; callers must not free
  // it.
  if (buffer_) return buffer_;
  const int64_t size = table_.size(handle_);
  if (size <= 0 || size > kMaxLoadAllBytes) return nullptr;
  auto* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
  if (!buffer) return nullptr;
  // Reading begins at the handle's current position, so it must stand at the start of the file: a
  // short read gives null.
  if (table_.read(handle_, buffer, size) != size) {
    delete[] buffer;
    return nullptr;
  }
  buffer_ = buffer;
  return buffer_;
}
