/*
 * Decodes named character references in a byte buffer in one left-to-right pass, writing each
 * result back into the same buffer behind the read position. The write index never passes the read
 * index, so the search for a name always reads bytes not yet overwritten. The std::string wrapper
 * sizes the string to the length the pass returns.
 */
#include "webfeeds/HtmlEntities.h"

#include <string_view>

namespace {

// One row of the table: the reference name without '&' and ';', and the single byte it decodes to.
struct Entity {
    std::string_view name;
    unsigned char byte;
};

// The five of XML, the HTML names of what Windows-1252 keeps at 0x80-0x9F, and the 96 Latin-1
// names from nbsp (0xA0) to yuml (0xFF). Searched in this order.
constexpr Entity kEntities[] = {
    {"quot", 0x22}, {"amp", 0x26}, {"apos", 0x27}, {"lt", 0x3C}, {"gt", 0x3E}, {"euro", 0x80}, {"sbquo", 0x82},
    {"fnof", 0x83}, {"bdquo", 0x84}, {"hellip", 0x85}, {"dagger", 0x86}, {"Dagger", 0x87}, {"circ", 0x88},
    {"permil", 0x89}, {"Scaron", 0x8A}, {"lsaquo", 0x8B}, {"OElig", 0x8C}, {"lsquo", 0x91}, {"rsquo", 0x92},
    {"ldquo", 0x93}, {"rdquo", 0x94}, {"bull", 0x95}, {"ndash", 0x96}, {"mdash", 0x97}, {"tilde", 0x98},
    {"trade", 0x99}, {"scaron", 0x9A}, {"rsaquo", 0x9B}, {"oelig", 0x9C}, {"Yuml", 0x9F}, {"nbsp", 0xA0},
    {"iexcl", 0xA1}, {"cent", 0xA2}, {"pound", 0xA3}, {"curren", 0xA4}, {"yen", 0xA5}, {"brvbar", 0xA6},
    {"sect", 0xA7}, {"uml", 0xA8}, {"copy", 0xA9}, {"ordf", 0xAA}, {"laquo", 0xAB}, {"not", 0xAC},
    {"shy", 0xAD}, {"reg", 0xAE}, {"macr", 0xAF}, {"deg", 0xB0}, {"plusmn", 0xB1}, {"sup2", 0xB2},
    {"sup3", 0xB3}, {"acute", 0xB4}, {"micro", 0xB5}, {"para", 0xB6}, {"middot", 0xB7}, {"cedil", 0xB8},
    {"sup1", 0xB9}, {"ordm", 0xBA}, {"raquo", 0xBB}, {"frac14", 0xBC}, {"frac12", 0xBD}, {"frac34", 0xBE},
    {"iquest", 0xBF}, {"Agrave", 0xC0}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Atilde", 0xC3}, {"Auml", 0xC4},
    {"Aring", 0xC5}, {"AElig", 0xC6}, {"Ccedil", 0xC7}, {"Egrave", 0xC8}, {"Eacute", 0xC9}, {"Ecirc", 0xCA},
    {"Euml", 0xCB}, {"Igrave", 0xCC}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Iuml", 0xCF}, {"ETH", 0xD0},
    {"Ntilde", 0xD1}, {"Ograve", 0xD2}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Otilde", 0xD5}, {"Ouml", 0xD6},
    {"times", 0xD7}, {"Oslash", 0xD8}, {"Ugrave", 0xD9}, {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Uuml", 0xDC},
    {"Yacute", 0xDD}, {"THORN", 0xDE}, {"szlig", 0xDF}, {"agrave", 0xE0}, {"aacute", 0xE1}, {"acirc", 0xE2},
    {"atilde", 0xE3}, {"auml", 0xE4}, {"aring", 0xE5}, {"aelig", 0xE6}, {"ccedil", 0xE7}, {"egrave", 0xE8},
    {"eacute", 0xE9}, {"ecirc", 0xEA}, {"euml", 0xEB}, {"igrave", 0xEC}, {"iacute", 0xED}, {"icirc", 0xEE},
    {"iuml", 0xEF}, {"eth", 0xF0}, {"ntilde", 0xF1}, {"ograve", 0xF2}, {"oacute", 0xF3}, {"ocirc", 0xF4},
    {"otilde", 0xF5}, {"ouml", 0xF6}, {"divide", 0xF7}, {"oslash", 0xF8}, {"ugrave", 0xF9}, {"uacute", 0xFA},
    {"ucirc", 0xFB}, {"uuml", 0xFC}, {"yacute", 0xFD}, {"thorn", 0xFE}, {"yuml", 0xFF},
};
// Holds the row count to the one the comment above gives; adding or dropping a row breaks the
// build until both agree.
static_assert(sizeof kEntities / sizeof kEntities[0] == 126);

// The longest name that can match is 18 bytes; the ';' may stand at most 19 bytes behind the '&'.
constexpr std::size_t kSemicolonReach = 19;

} // namespace

std::size_t DecodeHtmlEntitiesInPlace(char* buffer, std::size_t length) {
    // An empty buffer returns at once, its extra byte left as it was.
    if (length == 0)
        return 0;
    std::size_t decodedLength = length;
    bool ended = false;
    // w runs one position past length so the extra byte is written too; r runs ahead of w by the
    // length of every name decoded so far.
    for (std::size_t r = 0, w = 0; w <= length; ++r, ++w) {
        const char byte = r < length ? buffer[r] : '\0';
        // The first position past the input fixes the decoded length; from then on only zeros are
        // written, filling the tail up to and including the extra byte.
        if (r >= length && !ended) {
            decodedLength = w;
            ended = true;
        }
        // For "a&amp;b", length 7: 'a' goes to 0, "&amp;" decodes to '&' at 1 while r jumps to the
        // ';' at 5, 'b' goes to 2, and positions 3 to 7 get zeros, so 3 is returned.
        buffer[w] = byte;
        if (byte != '&')
            continue;
        // Only the first ';' within reach is tried: in "&x&amp;" the name "x&amp" is looked up and
        // fails, and the second '&' is then handled on its own pass; a ';' past the input is never
        // considered.
        for (std::size_t semicolon = r + 1; semicolon <= r + kSemicolonReach && semicolon < length; ++semicolon) {
            if (buffer[semicolon] != ';')
                continue;
            const std::string_view name(buffer + r + 1, semicolon - r - 1);
            for (const Entity& entity : kEntities) {
                // Names compare byte for byte, case included, and the first matching row wins.
                if (entity.name == name) {
                    buffer[w] = static_cast<char>(entity.byte);
                    // Jumping r to the ';' keeps the decoded byte from being read again, so
                    // "&amp;lt;" gives "&lt;", not "<".
                    r = semicolon;
                    break;
                }
            }
            break;
        }
    }
    return decodedLength;
}

void DecodeHtmlEntities(std::string& text) {
    // The string's own terminator is the buffer's extra byte; only a zero goes there.
    text.resize(DecodeHtmlEntitiesInPlace(text.data(), text.size()));
}
