// The file object every data file is read and written through. Reads always go
// through zlib's gzip reader, so a file may lie on disk plain or gzip-compressed;
// writes are plain (level 0) or gzip at compression 1, 4, 7 or 9 (levels 1-4).
// Every path first passes through EscapePathWhole, so names a player typed map to a
// legal file name (a leading folder the operator named stays as written); then
// through the platform path resolver.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/owned_string.h"

class DataFile {
 public:
  DataFile() = default;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  ~DataFile() { Close(); }

  // level 0 plain ("wt+"/"wb+"); 1 "wb1", 2 "wb4", 3 "wb7", 4 "wb9"; any other
  // nonzero level "wb1". With check_writable, a read-only file is made writable first.
  bool OpenWrite(const char* path, int32_t level, bool text, bool check_writable);
  // Plain files only: level must be 0.
  bool OpenAppend(const char* path, int32_t level, bool text, bool check_writable);
  bool OpenRead(const char* path, bool text);
  // True when a file was open and closed without error.
  bool Close();

  size_t Write(const void* bytes, size_t count);
  size_t Read(void* buffer, size_t count);
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Up to size - 1 characters of one line, with its line break; null at the end,
  // and after kMaxReadLines calls on one file opened for reading (logged once).
  char* ReadLine(char* buffer, int32_t size);
  static constexpr int32_t kMaxReadLines = 1000000;
  bool PutText(const char* text);
  bool Flush();
  // Flush, then put the bytes on the disk (plain files; gzip streams only flush).
  bool SyncToDisk();
  // True when a write to a plain stream failed since it was opened (a buffered
  // write whose failure no later flush reports).
  bool WriteFailed() const { return stream_ && std::ferror(stream_) != 0; }
  bool Rewind();
  // Fails on every file opened for reading: the gzip reader cannot seek from the end.
  bool SeekEnd();
  int64_t Seek(int64_t position);
  void Skip(int64_t offset);
  int64_t Tell();

  bool IsOpen() const { return stream_ != nullptr || gz_ != nullptr; }
  // The escaped path of the last successful open.
  const char* Path() const { return path.CStr(); }
  // The name `path` is opened under on disk, escaped as every open escapes it (an
  // escaped name stays as it is); "" when that would not fit (logged).
  static std::string DiskName(const char* path);

  OwnedString path;
  bool text = false;
  int32_t level = 0;  // 0 plain stream; 1-4 gzip stream (reading always 1)
  bool reading = false;

 private:
  bool OpenPlain(const char* path_in, int32_t level_in, bool text_in, bool check, const char* mode);

  FILE* stream_ = nullptr;
  void* gz_ = nullptr;  // gzFile; kept opaque so users need not include zlib.h
  int32_t lines_read_ = 0;
};

// Longest escaped path DataFile opens (the escape buffer holds 1,024 bytes).
constexpr size_t kEscapedPathBytes = 1024;

// False only when the file exists and stays unreadable or unwritable after its
// read-only bit was cleared. A missing file passes.
bool MakeFileWritable(const char* path);
// Escapes every character that may not stand in a file name as "+~xx" and the first
// character of every reserved device name, wherever it stands. Writes what fits.
bool EscapeFileName(const char* text, char* dest, size_t dest_size);
// As EscapeFileName, and says whether every piece fitted.
bool EscapeFileNameWhole(const char* text, char* dest, size_t dest_size, bool* complete);
// Folders the operator named (Config.ini's): a path that begins with one keeps that
// text as written and only the rest is escaped, so an install below "Bacon" or
// "José" works. One folder per owner; null or empty forgets the owner's.
void TrustFolder(const void* owner, const char* folder);
void ClearTrustedFolders();
// EscapeFileNameWhole for a path: the longest trusted folder it begins with (letter
// case and '/' or '\\' aside) is copied as written, the rest escaped.
bool EscapePathWhole(const char* path, char* dest, size_t dest_size, bool* complete);
// False on a null argument or when the result did not fit (the part that fitted stays).
bool UnescapeFileName(const char* text, char* dest, size_t dest_size);
bool IsFileNameChar(char c);
bool IsReservedDeviceName(const char* text);
bool IsFileNameEscape(const char* text);
// Makes a text usable as one file name that no unescape changes: '.', '/', '\'
// become '_' and the '+' of every escape becomes '-'.
void SanitizeFileName(char* text);
bool DeleteFileForced(const char* path);
// Plain byte copy; false when either file cannot be opened or a write fails.
bool CopyFileBytes(const char* source_path, const char* dest_path);
