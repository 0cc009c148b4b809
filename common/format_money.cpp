/*
 * Builds short display texts for amounts and ordinals without allocating.
 */
#include "common/format_money.h"

bool FormatMoney(int64_t value, char* buffer, size_t length) {
  if (!buffer || length < 2) {
    if (buffer && length > 0) buffer[0] = 0;
    return false;
  }
  if (value < 0) {
    buffer[0] = 0;
    return false;
  }
  // Digits from the right, then reversed: at most 19 digits and 6 commas.
  char reversed[32];
  size_t n = 0;
  uint64_t v = static_cast<uint64_t>(value);
  int32_t digits = 0;
  do {
    // A comma goes in after every third digit from the right: 1234 is stored as "432,1" and then
    // "$".
    if (digits > 0 && digits % 3 == 0) reversed[n++] = ',';
    reversed[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
    ++digits;
  } while (v != 0);
  reversed[n++] = '$';
  size_t out = 0;
  while (n > 0 && out + 1 < length) buffer[out++] = reversed[--n];
  buffer[out] = 0;
  // Characters left over mean a cut: "$12" in 3 bytes gives "$1" and false.
  return n == 0;
}

const char* OrdinalSuffix(int64_t n) {
  // Unsigned negation also holds for the lowest int64_t, whose positive value does not fit.
  const uint64_t a = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (a % 100 >= 11 && a % 100 <= 13) return "th";
  switch (a % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}
