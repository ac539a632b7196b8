/*
 * Converts Windows-1252 bytes to a QString one byte at a time, taking 0x80-0x9F from a 32-entry
 * table and any other byte as the code point of equal value.
 */
#include "gui/Windows1252.h"

namespace gui {

namespace {

constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

} // namespace

QString FromWindows1252(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        // Casting to unsigned char keeps high bytes from going negative; the table index is byte -
        // 0x80, so 0x80 reads entry 0 and 0x9F entry 31.
        text += QChar(byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : char16_t{byte});
    }
    return text;
}

} // namespace gui
