/*
 * Small shared helpers: clamping an int, a monotonic millisecond count and trimming blanks.
 */
#include "foundation/Globals.h"

#include "platform/Clock.h"

int ClampInt(int low, int high, int value) {
    // When low is above high, a value below low still gives low and any other value gives high.
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

std::uint64_t GetTickCount64Wrap() { return platform::Clock().MonotonicMs(); }

std::string Trimmed(const std::string& text) {
    constexpr const char* kBlanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(kBlanks);
    // A text made only of blanks trims to an empty string.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}
