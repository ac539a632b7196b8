#include "foundation/FormatText.h"

#include <cstdarg>
#include <cstdio>

// Formats in two passes: vsnprintf is first called with no buffer to measure the text, then called
// again into a string of exactly that length.
std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy of the list.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    // A length of 0, or a negative result when formatting fails, returns an empty string.
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        // The string keeps room for its terminating zero past size().
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}
