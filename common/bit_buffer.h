// Growable bit array with a table of named bit fields (the packet headers are
// built in one). Bit i is bit (i mod 8), counted from the least significant, of
// byte i / 8. Fields lie back to back in the order they are added.
#pragma once
#include <cstdint>

class BitBuffer {
 public:
  struct Field {
    uint16_t first_bit;
    uint16_t width_bits;
  };

  // The data never grows past this by its own steps.
  static constexpr uint32_t kMaxGrowBytes = 128000;

  // Steps below 1 act as 1. Data and table start zeroed; a failed allocation
  // leaves that part empty (size or capacity 0).
  BitBuffer(uint32_t size_bytes, int32_t byte_step, int32_t field_capacity, int32_t field_step);
  ~BitBuffer();
  BitBuffer(const BitBuffer&) = delete;
  BitBuffer& operator=(const BitBuffer&) = delete;

  // Makes this buffer a copy of `other`. False (and unchanged) when memory runs out.
  bool Assign(const BitBuffer& other);
  // Room for `bits` more bits after those in use. False when the allocation fails
  // or the room would pass kMaxGrowBytes; the buffer is then unchanged.
  bool ReserveBits(uint32_t bits);
  // Room for one more field entry. False when the allocation fails.
  bool ReserveFields();
  // Adds a cleared field of `width_bits` and sets its index. False (logged, nothing
  // added) when the field cannot be placed: past the growth limit, or beyond what
  // a 16-bit entry can describe.
  bool AddField(uint32_t width_bits, int32_t& index);

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  uint32_t SizeBytes() const { return size_; }
  uint32_t UsedBits() const { return used_; }
  uint32_t Count() const { return count_; }
  int32_t FieldCapacity() const { return field_capacity_; }
  // The entry of field `index`; false when there is no such field.
  bool GetField(uint32_t index, Field& out) const;

 private:
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  Field* fields_ = nullptr;
  int32_t field_capacity_ = 0;
  uint32_t used_ = 0;
  uint32_t count_ = 0;
  int32_t byte_step_ = 1;
  int32_t field_step_ = 1;
};
