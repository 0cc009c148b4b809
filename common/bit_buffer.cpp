/*
 * Keeps a bit array and the table that describes its fields, both on the heap and both growing on
 * demand. AddField secures room in each through ReserveBits and ReserveFields before it writes the
 * entry, clears the field's bits and advances the counts, so a refused field adds nothing. Growing
 * means allocating, copying and then freeing the old block, which makes earlier pointers from
 * Data() stale.
 */
#include "common/bit_buffer.h"

#include <cstdlib>
#include <cstring>

#include "common/trace.h"

// Steps are raised to at least 1 because the growth loops would not end with a step of 0.
BitBuffer::BitBuffer(uint32_t size_bytes, int32_t byte_step, int32_t field_capacity, int32_t field_step)
    : byte_step_(byte_step < 1 ? 1 : byte_step), field_step_(field_step < 1 ? 1 : field_step) {
  if (size_bytes > 0) {
    data_ = static_cast<uint8_t*>(std::calloc(size_bytes, 1));
    if (data_) size_ = size_bytes;
  }
  if (field_capacity > 0) {
    fields_ = static_cast<Field*>(std::calloc(static_cast<size_t>(field_capacity), sizeof(Field)));
    if (fields_) field_capacity_ = field_capacity;
  }
}

BitBuffer::~BitBuffer() {
  std::free(data_);
  std::free(fields_);
}

bool BitBuffer::Assign(const BitBuffer& other) {
  if (this == &other) return true;
  // Allocate both first so a failure leaves this buffer as it was.
  uint8_t* new_data = nullptr;
  Field* new_fields = nullptr;
  // Only a block that is too small is replaced; a larger one keeps its size, and its bytes past
  // those of `other` stay as they were.
  if (size_ < other.size_) {
    new_data = static_cast<uint8_t*>(std::malloc(other.size_));
    if (!new_data) return false;
  }
  if (field_capacity_ < other.field_capacity_) {
    new_fields = static_cast<Field*>(std::calloc(static_cast<size_t>(other.field_capacity_), sizeof(Field)));
    if (!new_fields) {
      std::free(new_data);
      return false;
    }
  }
  if (new_data) {
    std::free(data_);
    data_ = new_data;
    size_ = other.size_;
  }
  if (new_fields) {
    std::free(fields_);
    fields_ = new_fields;
    field_capacity_ = other.field_capacity_;
  }
  // The test keeps the null pointer of an empty buffer out of memcpy.
  if (other.size_ > 0) std::memcpy(data_, other.data_, other.size_);
  if (other.count_ > 0) std::memcpy(fields_, other.fields_, other.count_ * sizeof(Field));
  used_ = other.used_;
  count_ = other.count_;
  byte_step_ = other.byte_step_;
  field_step_ = other.field_step_;
  return true;
}

bool BitBuffer::ReserveBits(uint32_t bits) {
  // 64 bits wide so the sum cannot wrap. With 4 bytes, a step of 4 and 30 bits used, asking for 40
  // more needs 70 bits: 8 bytes hold 64, so the size becomes 12.
  const uint64_t wanted = static_cast<uint64_t>(used_) + bits;
  if (static_cast<uint64_t>(size_) * 8 >= wanted) return true;
  uint64_t new_size = static_cast<uint64_t>(size_) + static_cast<uint64_t>(byte_step_);
  while (new_size < kMaxGrowBytes && new_size * 8 < wanted) new_size += static_cast<uint64_t>(byte_step_);
  // Growth stops at the limit; a request it cannot cover is refused rather than
  // leaving a field that runs past the data.
  if (new_size * 8 < wanted || new_size > UINT32_MAX) return false;
  uint8_t* grown = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(new_size)));
  if (!grown) return false;
  if (size_ > 0) std::memcpy(grown, data_, size_);
  std::free(data_);
  data_ = grown;
  size_ = static_cast<uint32_t>(new_size);
  return true;
}

bool BitBuffer::ReserveFields() {
  const int64_t wanted = static_cast<int64_t>(count_) + 1;
  if (field_capacity_ >= wanted) return true;
  // A capacity of 4 with 4 entries and a step of 8 grows to 12.
  int64_t capacity = field_capacity_;
  while (capacity < wanted) capacity += field_step_;
  if (capacity > INT32_MAX) return false;
  Field* grown = static_cast<Field*>(std::calloc(static_cast<size_t>(capacity), sizeof(Field)));
  if (!grown) return false;
  if (count_ > 0) std::memcpy(grown, fields_, count_ * sizeof(Field));
  std::free(fields_);
  fields_ = grown;
  field_capacity_ = static_cast<int32_t>(capacity);
  return true;
}

bool BitBuffer::AddField(uint32_t width_bits, int32_t& index) {
  // An entry holds a 16-bit first bit and width.
  if (width_bits > UINT16_MAX || used_ > UINT16_MAX || count_ >= INT32_MAX) {
    SW_TRACE(1, "BitBuffer: field of %u bits at bit %u cannot be described", width_bits, used_);
    return false;
  }
  if (!ReserveBits(width_bits)) {
    SW_TRACE(1, "BitBuffer: no room for a field of %u bits at bit %u (limit %u bytes)", width_bits, used_,
             kMaxGrowBytes);
    return false;
  }
  if (!ReserveFields()) {
    SW_TRACE(1, "BitBuffer: no room for field entry %u", count_);
    return false;
  }
  // Both casts are lossless after the check at the top. Widths 3 and 7 give first bits 0 and 3,
  // and the second field spans bytes 0 and 1.
  fields_[count_] = Field{static_cast<uint16_t>(used_), static_cast<uint16_t>(width_bits)};
  // Grown memory is not cleared: clear the field's own bits.
  for (uint32_t bit = used_; bit < used_ + width_bits; ++bit)
    data_[bit / 8] = static_cast<uint8_t>(data_[bit / 8] & ~(1u << (bit % 8)));
  index = static_cast<int32_t>(count_);
  used_ += width_bits;
  ++count_;
  return true;
}

bool BitBuffer::GetField(uint32_t index, Field& out) const {
  if (index >= count_) return false;
  // A copy, since a pointer into the table would go stale when it grows.
  out = fields_[index];
  return true;
}
