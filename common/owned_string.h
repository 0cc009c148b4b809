// Heap-owned text with its capacity, and the bounded writers into fixed arrays.
#pragma once
#include <cstdarg>
#include <cstddef>

class OwnedString {
 public:
  OwnedString() = default;
  explicit OwnedString(const char* text) { Init(text); }
  OwnedString(const OwnedString& other) { Assign(other.CStr()); }
  OwnedString& operator=(const OwnedString& other) {
    if (this != &other) Assign(other.CStr());
    return *this;
  }
  ~OwnedString();

  // Starts null (capacity -1) and assigns the text as Assign does.
  OwnedString& Init(const char* text);
  // 0, or -1 for a null text (the string is then unchanged). Never shrinks.
  int Assign(const char* text);
  // Grows exactly to the new length; a null text changes nothing.
  int Append(const char* text);
  // The text, or "" while no buffer was ever allocated.
  const char* CStr() const { return text_ ? text_ : ""; }
  int Capacity() const { return capacity_; }
  bool IsNull() const { return text_ == nullptr; }
  // Frees the buffer and returns to the null state.
  void Clear();

 private:
  char* text_ = nullptr;
  int capacity_ = -1;
};

// Formats at most n characters into dest and always stores a terminator at
// dest[n] (dest holds n + 1 bytes: pass the array size minus one). Returns the
// number of characters written, or a negative value when the text was cut.
int FormatBounded(char* dest, size_t n, const char* format, ...) __attribute__((format(printf, 3, 4)));
int FormatBoundedV(char* dest, size_t n, const char* format, va_list args);

// strncpy-like: copies at most n characters, zero-fills the rest of the n, and
// stores a terminator at dest[n]. Returns dest.
char* CopyBounded(char* dest, const char* src, size_t n);

// Copies src (null reads as empty) into a buffer of `size` bytes, cut to fit and
// always terminated and zero-filled like CopyBounded; nothing when the buffer has
// no room for a terminator.
void CopyCut(char* dest, size_t size, const char* src);

// CopyCut into a fixed-size field, whose size the array gives.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
  CopyCut(field, N, text);
}
