#pragma once
#include <cstdint>
#include <string>

// The station's shared helpers: URL coding, date and time texts, the clamp and the tick count.
#include "foundation/DateTimeText.h"
#include "foundation/UrlCoding.h"

// The text without blanks, tabs and line ends at either end.
std::string Trimmed(const std::string& text);

// value limited to [low, high]; low is checked first.
int ClampInt(int low, int high, int value);

// Milliseconds from a steady clock, for poll intervals and idle times. The platform's monotonic
// count is already 64 bits wide, so it never wraps and needs no calling rhythm.
std::uint64_t GetTickCount64Wrap();
