/*
 * Holds text in an owned heap buffer, reused while new text fits and replaced when it doesn't, and
 * writes bounded text into fixed arrays. The capacity counts characters without the terminator, so
 * a buffer has capacity + 1 bytes. In the array writers n likewise leaves the terminator out,
 * while CopyCut takes the full size.
 */
#include "common/owned_string.h"

#include <cstdio>
#include <cstring>

OwnedString::~OwnedString() { delete[] text_; }

OwnedString& OwnedString::Init(const char* text) {
  // Frees the old buffer first, so text must not point into this string.
  Clear();
  Assign(text);
  return *this;
}

void OwnedString::Clear() {
  delete[] text_;
  text_ = nullptr;
  capacity_ = -1;
}

int OwnedString::Assign(const char* text) {
  if (!text) return -1;
  const int len = static_cast<int>(std::strlen(text));
  if (!text_ || capacity_ < len) {
    char* fresh = new char[len + 1];
    std::memcpy(fresh, text, len + 1);  // text may alias the old buffer
    delete[] text_;
    text_ = fresh;
    capacity_ = len;
    return 0;
  }
  std::memmove(text_, text, len + 1);
  return 0;
}

int OwnedString::Append(const char* text) {
  if (!text) return 0;
  if (!text_) return Assign(text);
  const int cur = static_cast<int>(std::strlen(text_));
  const int add = static_cast<int>(std::strlen(text));
  const int total = cur + add;
  if (capacity_ < total) {
    char* fresh = new char[total + 1];
    std::memcpy(fresh, text_, cur);
    std::memcpy(fresh + cur, text, add + 1);  // text may be our own buffer
    delete[] text_;
    text_ = fresh;
    capacity_ = total;
    return 0;
  }
  // Appending a string to itself overlaps here, source and target sharing the old terminator's
  // byte, hence memmove.
  std::memmove(text_ + cur, text, add + 1);
  return 0;
}

int FormatBoundedV(char* dest, size_t n, const char* format, va_list args) {
  if (!dest) return -1;
  // vsnprintf writes n characters plus a terminator into n + 1 bytes.
  int r = std::vsnprintf(dest, n + 1, format, args);
  // With n = 3, "abcd" leaves "abc" in dest and returns -1.
  dest[n] = 0;
  // The counted formatter of the original reports a cut text as negative.
  if (r < 0 || static_cast<size_t>(r) > n) return -1;
  return r;
}

int FormatBounded(char* dest, size_t n, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = FormatBoundedV(dest, n, format, args);
  va_end(args);
  return r;
}

char* CopyBounded(char* dest, const char* src, size_t n) {
  if (!dest) return dest;
  size_t i = 0;
  if (src)
    for (; i < n && src[i]; ++i) dest[i] = src[i];
  for (; i < n; ++i) dest[i] = 0;
  dest[n] = 0;
  return dest;
}

void CopyCut(char* dest, size_t size, const char* src) {
  // A size of 0 would make size - 1 wrap to a huge count.
  if (dest && size) CopyBounded(dest, src ? src : "", size - 1);
}
