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

// Widens a 32-bit millisecond tick that wraps after about 49.7 days: a count lower than the last
// one seen means the counter went round. Must see at least one count per wrap period.
struct TickWrapWords {
    std::uint32_t lastTick = 0;
    std::uint32_t highWord = 0;
};
std::uint64_t ExtendTickCount(std::uint32_t tick, TickWrapWords& words);
