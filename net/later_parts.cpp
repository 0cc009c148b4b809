/*
 * Counts checksum list rebuilds and draws two new random seed bytes.
 */
#include "net/later_parts.h"

#include "common/random.h"

void ChecksumList::Rebuild() {
  ++rebuilds;
  seeds[0] = static_cast<uint8_t>(Random::Next());
  seeds[1] = static_cast<uint8_t>(Random::Next());
}
