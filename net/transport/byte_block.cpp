/*
 * Owns one malloc buffer with its capacity and used length. The pointer is null exactly when the
 * capacity is 0, and the used length stays within the capacity.
 */
#include "net/transport/byte_block.h"

#include <cstdlib>
#include <cstring>

ByteBlock::ByteBlock(int32_t capacity) {
  if (capacity > 0) {
    data_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
    if (data_) capacity_ = capacity;
  }
}

ByteBlock::~ByteBlock() { std::free(data_); }

void ByteBlock::Release() {
  std::free(data_);
  data_ = nullptr;
  capacity_ = length_ = 0;
}

bool ByteBlock::Set(const uint8_t* data, int32_t length) {
  if (length < 0) length = 0;
  if (capacity_ < length) {
    // The old bytes are freed before the new storage is requested, so a failure here loses them.
    std::free(data_);
    data_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
    capacity_ = data_ ? length : 0;
    if (!data_) {
      length_ = 0;
      return false;
    }
  }
  // Null data with a positive length also empties the block and still counts as success.
  if (!data_ || length == 0 || !data) {
    length_ = 0;
    return true;
  }
  std::memmove(data_, data, static_cast<size_t>(length));
  length_ = length;
  return true;
}

bool ByteBlock::Get(const uint8_t*& data, int32_t& length) const {
  data = data_;
  length = data_ ? length_ : 0;
  return data_ != nullptr;
}

bool ByteBlock::Grow(int32_t extra) {
  if (extra <= 0) return true;
  // Adds to the capacity, not the used length, in 64 bits so the sum cannot wrap before the check.
  const int64_t cap = static_cast<int64_t>(capacity_) + extra;
  if (cap > INT32_MAX) return false;
  uint8_t* grown = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(cap)));
  if (!grown) return false;
  if (length_ > 0) std::memcpy(grown, data_, static_cast<size_t>(length_));
  std::free(data_);
  data_ = grown;
  capacity_ = static_cast<int32_t>(cap);
  return true;
}
