/*
 * Maps caller paths to legal disk names and moves bytes between memory and either a plain C stream
 * or a zlib gzip stream. OpenPlain and OpenRead close any earlier file, escape the path, refuse
 * folders and then set one of two handles; the I/O methods work on whichever is set and report
 * failure when neither is. Escaping runs from EscapePath through EscapePathWhole, which asks
 * TrustedPrefix how much to keep as written, to EscapeFileNameWhole. The trusted folders are
 * shared by all DataFile objects behind a mutex, so a folder must be named before the opens that
 * rely on it.
 */
#include "common/data_file.h"

#include <zlib.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/trace.h"
#include "platform/fs.h"

namespace {

gzFile Gz(void* p) { return static_cast<gzFile>(p); }

// Compared without regard to letter case. The longest has six characters; IsReservedDeviceName
// looks at seven, so a longer name added here needs a larger buffer there.
const char* const kReservedNames[] = {"CON",  "PRN",  "AUX",  "CLOCK$", "COM1", "COM2", "COM3", "COM4",
                                      "COM5", "COM6", "COM7", "COM8",   "COM9", "LPT1", "LPT2", "LPT3",
                                      "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8", "LPT9", "NUL"};

constexpr char kHexDigits[] = "0123456789abcdef";

// Returns -1 for anything but a hex digit; UnescapeFileName calls it only after IsFileNameEscape
// has accepted both digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+~xx": a plus sign, a tilde and the byte's two lower-case hex digits.
size_t MakeEscape(unsigned char c, char* piece) {
  piece[0] = '+';
  piece[1] = '~';
  // High half first: '*' is byte 0x2a and becomes "+~2a". The unsigned parameter keeps bytes above
  // 127 from giving a negative index.
  piece[2] = kHexDigits[c >> 4];
  piece[3] = kHexDigits[c & 15];
  return 4;
}

// Escapes `path` whole into `out`; false (logged) when it would be cut, since a cut
// path names a different file.
bool EscapePath(const char* path, char (&out)[kEscapedPathBytes]) {
  bool complete = false;
  if (!EscapePathWhole(path, out, sizeof out, &complete)) return false;
  if (!complete) {
    SW_TRACE(1, "Path too long to open: %.200s...", path);
    return false;
  }
  return true;
}

// Folders the operator named, by owner (one text each; a new value replaces the old).
struct TrustedFolders {
  // Guards `folders`. Each function that touches the list locks for itself, and std::mutex is not
  // recursive, so none may call another while holding it.
  std::mutex mutex;
  std::vector<std::pair<const void*, std::string>> folders;
};

// Built on first use, so it is ready even for a caller that runs during static initialization.
TrustedFolders& Trusted() {
  static TrustedFolders trusted;
  return trusted;
}

bool SameSeparator(char a, char b) { return (a == '\\' || a == '/') && (b == '\\' || b == '/'); }

// Length of the longest trusted folder that `path` begins with (letter case and
// separator spelling aside); 0 when none.
size_t TrustedPrefix(const char* path) {
  std::lock_guard<std::mutex> lock(Trusted().mutex);
  size_t best = 0;
  for (const auto& [owner, folder] : Trusted().folders) {
    size_t i = 0;
    while (i < folder.size() && path[i] &&
           (AsciiToUpper(path[i]) == AsciiToUpper(folder[i]) || SameSeparator(path[i], folder[i])))
      ++i;
    // Only a folder matched to its last character counts. Characters pair one to one, so the
    // length holds for `path` too: folder "C:\Games" and path "c:/games/x.ini" give 8.
    if (i == folder.size() && i > best) best = i;
  }
  return best;
}

// Reading a folder as a file would only fail later and less clearly.
bool IsFolder(const char* escaped) { return plat::IsDirectory(escaped); }

}  // namespace

// ---- DataFile ---------------------------------------------------------------

bool DataFile::OpenPlain(const char* path_in, int32_t level_in, bool text_in, bool check, const char* mode) {
  // Both handles are null from here on, so a failed open leaves the object closed, while `path`,
  // `level` and `text` still describe the last file that did open.
  Close();
  char escaped[kEscapedPathBytes];
  if (!EscapePath(path_in, escaped)) return false;
  if (check && !MakeFileWritable(escaped)) return false;
  if (IsFolder(escaped)) return false;
  if (level_in == 0) {
    stream_ = plat::OpenFile(escaped, mode);
    if (!stream_) return false;
  } else {
    static const char* const kGzModes[] = {"wb1", "wb4", "wb7", "wb9"};
    const char* gz_mode = (level_in >= 1 && level_in <= 4) ? kGzModes[level_in - 1] : kGzModes[0];
    // gzopen knows nothing of game paths, so the resolver has to be applied here.
    gz_ = gzopen(plat::ResolvePath(escaped).c_str(), gz_mode);
    if (!gz_) return false;
  }
  level = level_in;
  text = text_in;
  reading = false;
  path.Assign(escaped);
  return true;
}

bool DataFile::OpenWrite(const char* path_in, int32_t level_in, bool text_in, bool check_writable) {
  // Linux streams have no text mode: "wt+" and "wb+" write the same bytes.
  return OpenPlain(path_in, level_in, text_in, check_writable, "wb+");
}

bool DataFile::OpenAppend(const char* path_in, int32_t level_in, bool text_in, bool check_writable) {
  // Refused before OpenPlain runs its Close, so a file already open stays open.
  if (level_in != 0) return false;  // gzip streams cannot be appended to here
  // In append mode each write lands at the end of the file, wherever Seek has moved the position.
  return OpenPlain(path_in, 0, text_in, check_writable, "ab+");
}

bool DataFile::OpenRead(const char* path_in, bool text_in) {
  Close();
  char escaped[kEscapedPathBytes];
  if (!EscapePath(path_in, escaped)) return false;
  if (IsFolder(escaped)) return false;
  const int fd = plat::OpenForReading(escaped);
  if (fd < 0) return false;
  // The gzip reader passes plain files through unchanged.
  gz_ = gzdopen(fd, "rb");
  // Only a successful gzdopen takes over the descriptor, which gzclose then closes; after a
  // failure it still belongs to this function.
  if (!gz_) {
    plat::CloseDescriptor(fd);
    return false;
  }
  lines_read_ = 0;
  level = 1;
  text = text_in;
  reading = true;
  path.Assign(escaped);
  return true;
}

bool DataFile::Close() {
  bool ok = false;
  // Closing writes out what is still buffered, so a full disk may show up only here; a caller that
  // wrote data needs this result.
  if (gz_) ok = gzclose(Gz(gz_)) == Z_OK;
  else if (stream_) ok = std::fclose(stream_) == 0;
  // Cleared even after an error, since the handle is gone either way and a second close would be
  // invalid.
  gz_ = nullptr;
  stream_ = nullptr;
  return ok;
}

size_t DataFile::Write(const void* bytes, size_t count) {
  if (!bytes || count == 0) return 0;
  if (stream_) return std::fwrite(bytes, 1, count, stream_);
  if (!gz_) return 0;
  size_t done = 0;
  const char* p = static_cast<const char*>(bytes);
  while (done < count) {
    // gzwrite takes an unsigned length but returns an int, so chunks stop at 1 GiB: 2.5 GiB goes
    // out as 1, 1 and 0.5. A result below `count` means a write failed.
    const unsigned chunk = static_cast<unsigned>(count - done > (1u << 30) ? (1u << 30) : count - done);
    const int n = gzwrite(Gz(gz_), p + done, chunk);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// May return less than `count` at the end of the data or on an error, and the count does not tell
// which. On a plain stream the caller must Rewind or Seek when switching between writing and
// reading, as C's update modes require.
size_t DataFile::Read(void* buffer, size_t count) {
  if (!buffer || count == 0) return 0;
  if (stream_) return std::fread(buffer, 1, count, stream_);
  if (!gz_) return 0;
  size_t done = 0;
  char* p = static_cast<char*>(buffer);
  while (done < count) {
    const unsigned chunk = static_cast<unsigned>(count - done > (1u << 30) ? (1u << 30) : count - done);
    const int n = gzread(Gz(gz_), p + done, chunk);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void DataFile::Printf(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  if (stream_) {
    std::vfprintf(stream_, format, args);
  } else if (gz_) {
    // Formatted in 2,048 bytes as a rule; a longer text is formatted again on the
    // heap and written whole rather than cut.
    char buf[2048];
    va_list again;
    // The first vsnprintf uses up `args`, so a second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    // At n = 2,047 text and terminator just fit; at 2,048 the last character would be lost, so the
    // heap branch takes over.
    if (n > 0 && static_cast<size_t>(n) < sizeof buf) {
      gzwrite(Gz(gz_), buf, static_cast<unsigned>(n));
    } else if (n > 0) {
      // One byte more than the text, for the terminator vsnprintf adds; Write then leaves that
      // byte out.
      std::string big(static_cast<size_t>(n) + 1, '\0');
      std::vsnprintf(big.data(), big.size(), format, again);
      Write(big.data(), static_cast<size_t>(n));
    }
    va_end(again);
  }
  va_end(args);
}

char* DataFile::ReadLine(char* buffer, int32_t size) {
  // Below 2 there is no room for one character and the terminator.
  if (!buffer || size < 2) return nullptr;
  if (stream_) return std::fgets(buffer, size, stream_);
  if (!gz_) return nullptr;
  // A small compressed file can unpack to any number of lines: every text reader
  // ends at the cap whatever its own checks.
  if (lines_read_ >= kMaxReadLines) {
    // The count goes past the cap on the first refused call, so later calls no longer log.
    if (lines_read_++ == kMaxReadLines)
      SW_TRACE(1, "%s: more than %d lines; the rest is ignored", path.CStr(), kMaxReadLines);
    return nullptr;
  }
  // Calls are counted, not lines: a 500-character line read with size 384 takes two. Rewind does
  // not reset the count; OpenRead does.
  ++lines_read_;
  return gzgets(Gz(gz_), buffer, size);
}

bool DataFile::PutText(const char* s) {
  if (!s) return false;
  if (stream_) return std::fputs(s, stream_) >= 0;
  // gzputs returns the number of characters written, so an empty text would give 0 and look like a
  // failure.
  if (gz_) return *s == 0 || gzputs(Gz(gz_), s) > 0;
  return false;
}

bool DataFile::Flush() {
  if (stream_) return std::fflush(stream_) == 0;
  // A sync flush pushes out all pending data without ending the stream, so writing can go on;
  // frequent flushes cost compression.
  if (gz_) return gzflush(Gz(gz_), Z_SYNC_FLUSH) == Z_OK;
  return false;
}

bool DataFile::SyncToDisk() {
  if (stream_) return plat::SyncStream(stream_);
  return Flush();
}

bool DataFile::Rewind() {
  if (stream_) return std::fseek(stream_, 0, SEEK_SET) == 0;
  if (gz_) return gzrewind(Gz(gz_)) == 0;
  return false;
}

bool DataFile::SeekEnd() {
  if (stream_) return std::fseek(stream_, 0, SEEK_END) == 0;
  return false;  // zlib cannot seek from the end
}

int64_t DataFile::Seek(int64_t position) {
  if (stream_) return std::fseek(stream_, static_cast<long>(position), SEEK_SET) == 0 ? position : -1;
  // Positions count unpacked bytes. Going backwards while reading makes zlib unpack again from the
  // start, which is slow in a large file.
  if (gz_) return gzseek(Gz(gz_), static_cast<z_off_t>(position), SEEK_SET);
  return -1;
}

void DataFile::Skip(int64_t offset) {
  if (stream_) std::fseek(stream_, static_cast<long>(offset), SEEK_CUR);
  else if (gz_) gzseek(Gz(gz_), static_cast<z_off_t>(offset), SEEK_CUR);
}

int64_t DataFile::Tell() {
  if (stream_) return std::ftell(stream_);
  if (gz_) return gztell(Gz(gz_));
  return -1;
}

// ---- Whole-file operations ----------------------------------------------------

bool MakeFileWritable(const char* file_path) {
  if (!file_path) return false;
  // A missing file has nothing to unlock; the open that follows will create it.
  if (!plat::PathExists(file_path)) return true;
  auto can_read_write = [&] {
    FILE* f = plat::OpenFile(file_path, "r+b");  // opens without changing a byte
    if (!f) return false;
    std::fclose(f);
    return true;
  };
  // Tried first so that a file already usable keeps its permissions. After SetWritable the second
  // attempt decides, not that call's own result.
  if (can_read_write()) return true;
  plat::SetWritable(file_path);
  return can_read_write();
}

std::string DataFile::DiskName(const char* path) {
  char escaped[kEscapedPathBytes];
  if (!path || !EscapePath(path, escaped)) return "";
  return escaped;
}

bool DeleteFileForced(const char* file_path) {
  const std::string disk = DataFile::DiskName(file_path);
  // Covers a null path, an empty one and one too long to escape. Names already escaped pass
  // through DiskName unchanged, so a DataFile's Path() works here too.
  if (disk.empty()) return false;
  plat::SetWritable(disk.c_str());
  return plat::RemoveFile(disk.c_str());
}

// Neither path is escaped here, so a name that needs escaping must come from DiskName. After a
// failure a partly written destination may remain.
bool CopyFileBytes(const char* source_path, const char* dest_path) {
  if (!source_path || !dest_path) return false;
  FILE* in = plat::OpenFile(source_path, "rb");
  if (!in) return false;
  FILE* out = plat::OpenFile(dest_path, "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  char block[2048];
  bool ok = true;
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, in)) > 0)
    if (std::fwrite(block, 1, n, out) != n) {
      ok = false;  // a full disk must not pass for a copy
      break;
    }
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  // The last buffered bytes are written by this close, so its failure also spoils the copy.
  if (std::fclose(out) != 0) ok = false;
  return ok;
}

// ---- File-name escaping ---------------------------------------------------------

bool IsFileNameChar(char c) {
  if (AsciiIsAlnum(c)) return true;
  // strchr also finds the terminator, so without the zero test a 0 byte would count as legal.
  // Separators and ':' are in the set, which lets whole paths pass; '+' is not, because it starts
  // an escape.
  return c != 0 && std::strchr(" !#$%&'(),-./:;=@[\\]^_`{}~", c) != nullptr;
}

bool IsReservedDeviceName(const char* text) {
  if (!text) return false;
  char head[8];
  size_t n = 0;
  for (; n < 7 && text[n]; ++n) {
    const char c = text[n];
    // A device name is reserved with an extension too: "con.txt" gives "con" and matches, while
    // "console" is compared whole and does not.
    if (c == '\\' || c == '/' || c == ':' || c == '.') break;
    head[n] = c;
  }
  head[n] = 0;
  for (const char* name : kReservedNames)
    if (AsciiEqualNoCase(head, name)) return true;
  return false;
}

bool IsFileNameEscape(const char* text) {
  // Tested left to right, so a short text stops the test at its terminator. Upper-case digits are
  // accepted, though MakeEscape writes lower-case ones.
  return text && text[0] == '+' && text[1] == '~' && AsciiIsXDigit(text[2]) && AsciiIsXDigit(text[3]);
}

bool EscapeFileNameWhole(const char* text, char* dest, size_t dest_size, bool* complete) {
  if (complete) *complete = false;
  if (!text || !dest) return false;
  bool whole = true;
  size_t len = 0;
  if (dest_size > 0) dest[0] = 0;
  for (size_t i = 0; text[i];) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char piece[4];
    size_t piece_len = 1;
    size_t consumed = 1;
    // Must come before the legal-character test, which would let the letters through. It runs at
    // every position reached: "Bacon" matches at its third letter and becomes "Ba+~63on", which no
    // longer holds the name.
    if (IsReservedDeviceName(text + i)) {
      piece_len = MakeEscape(c, piece);
    } else if (IsFileNameChar(text[i])) {
      piece[0] = text[i];
    } else if (c == '+') {
      piece[0] = '+';
      if (IsFileNameEscape(text + i)) {
        // This makes escaping repeatable: a second pass over an escaped name changes nothing.
        std::memcpy(piece, text + i, 4);  // an escape stays as it is
        piece_len = consumed = 4;
      }
    } else {
      piece_len = MakeEscape(c, piece);
    }
    // A piece that does not fit is left out; a later, shorter one may still fit.
    if (len + piece_len < dest_size) {
      std::memcpy(dest + len, piece, piece_len);
      len += piece_len;
      dest[len] = 0;
    } else {
      whole = false;
    }
    i += consumed;
  }
  if (complete) *complete = whole;
  return true;
}

void TrustFolder(const void* owner, const char* folder) {
  std::lock_guard<std::mutex> lock(Trusted().mutex);
  auto& list = Trusted().folders;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->first == owner) {
      list.erase(it);
      break;
    }
  if (folder && *folder) list.emplace_back(owner, folder);
}

void ClearTrustedFolders() {
  std::lock_guard<std::mutex> lock(Trusted().mutex);
  Trusted().folders.clear();
}

bool EscapePathWhole(const char* path, char* dest, size_t dest_size, bool* complete) {
  if (complete) *complete = false;
  if (!path || !dest) return false;
  const size_t keep = TrustedPrefix(path);
  if (keep == 0) return EscapeFileNameWhole(path, dest, dest_size, complete);
  // Returns true with `complete` still false, which EscapePath turns into a logged refusal.
  if (keep >= dest_size) {  // not even the folder fits: nothing usable
    if (dest_size > 0) dest[0] = 0;
    return true;
  }
  std::memcpy(dest, path, keep);
  dest[keep] = 0;
  return EscapeFileNameWhole(path + keep, dest + keep, dest_size - keep, complete);
}

bool EscapeFileName(const char* text, char* dest, size_t dest_size) {
  return EscapeFileNameWhole(text, dest, dest_size, nullptr);
}

bool UnescapeFileName(const char* text, char* dest, size_t dest_size) {
  if (!text || !dest) return false;
  size_t len = 0;
  if (dest_size > 0) dest[0] = 0;
  for (size_t i = 0; text[i];) {
    char c = text[i];
    size_t consumed = 1;
    if (IsFileNameEscape(text + i)) {
      // "+~2a" gives 2 * 16 + 10 = 42, the byte for '*'.
      c = static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
      consumed = 4;
    }
    // Keeps one byte for the terminator and also stops a dest_size of 0 before anything is
    // written.
    if (len + 1 >= dest_size) return false;
    dest[len++] = c;
    dest[len] = 0;
    i += consumed;
  }
  return true;
}

void SanitizeFileName(char* text) {
  if (!text) return;
  for (char* p = text; *p; ++p)
    if (*p == '.' || *p == '/' || *p == '\\') *p = '_';
  // Replacing the '+' alone breaks the escape and keeps the length, so the text is changed in
  // place: "a.b+~2a" ends as "a_b-~2a".
  for (char* p = text; *p; ++p)
    if (IsFileNameEscape(p)) *p = '-';
}
