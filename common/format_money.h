// Money and place texts the career and the front end show.
#pragma once
#include <cstddef>
#include <cstdint>

// "$" and the decimal digits with a comma before every group of three from the
// right ("$1,234,567"). False for a negative value, a null buffer or one under 2
// characters, and when the whole text does not fit (the cut text stays
// terminated).
bool FormatMoney(int64_t value, char* buffer, size_t length);

// The English ordinal suffix of n: "st", "nd", "rd" or "th" (11, 12 and 13 in
// every hundred take "th").
const char* OrdinalSuffix(int64_t n);
