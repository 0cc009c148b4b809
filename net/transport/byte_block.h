// Payload and node-data storage: keeps its storage when new data fits, and grows
// to exactly the new length when it does not.
#pragma once
#include <cstdint>

class ByteBlock {
 public:
  explicit ByteBlock(int32_t capacity = 0);
  ~ByteBlock();
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;

  // False when storage was needed and could not be had (the block is then empty).
  bool Set(const uint8_t* data, int32_t length);
  // False (and null, 0) when no storage was ever allocated.
  bool Get(const uint8_t*& data, int32_t& length) const;
  bool Grow(int32_t extra);
  bool CopyFrom(const ByteBlock& other) { return Set(other.data_, other.length_); }
  void Clear() { length_ = 0; }
  // Frees the storage (back to a never-allocated block).
  void Release();

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  int32_t Length() const { return length_; }
  int32_t Capacity() const { return capacity_; }
  bool HasStorage() const { return data_ != nullptr; }
  // Sets the length after writing into Data() directly (at most the capacity).
  void SetLength(int32_t length) { length_ = length < 0 ? 0 : (length > capacity_ ? capacity_ : length); }

 private:
  uint8_t* data_ = nullptr;
  int32_t capacity_ = 0;
  int32_t length_ = 0;
};
