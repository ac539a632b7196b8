/*
 * Percent-encodes and decodes URL texts, writes bytes as hex and finds the user and password in a
 * URL. Encode serves both public encoders; the escaped form is used only for bytes outside the
 * unreserved set.
 */
#include "foundation/UrlCoding.h"

#include <algorithm>

namespace {

// The unreserved characters of RFC 3986: letters, digits and "-_.~" pass through unescaped.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

bool IsEscapeAt(std::string_view text, std::size_t i) {
    // Needs the '%' and two hex digits after it, so a "%4" at the end of the text is not an
    // escape.
    return text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0;
}

std::string Encode(std::string_view text, std::size_t maxLength, bool keepEscapes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The output never goes beyond the smaller of maxLength and kUrlEncodeMaxChars.
    const std::size_t limit = std::min(maxLength, kUrlEncodeMaxChars);
    std::string out;
    // At most three output bytes per input byte, so no more than that or the limit is reserved.
    out.reserve(std::min(limit, text.size() * 3));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        // An escape that is already there is copied whole, so "%2F" stays "%2F"; with keepEscapes
        // false the same text becomes "%252F".
        if (keepEscapes && IsEscapeAt(text, i)) {
            // Encoding stops at the first piece that does not fit whole, so the output never ends
            // in part of an escape.
            if (out.size() + 3 > limit)
                break;
            out.append(text.substr(i, 3));
            i += 2;
        } else if (IsUnreserved(c)) {
            if (out.size() + 1 > limit)
                break;
            out += ch;
        } else {
            if (out.size() + 3 > limit)
                break;
            // Escapes use upper-case hex, unlike ToHex, which uses lower case: a space becomes
            // "%20".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

} // namespace

std::string ToHex(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string UrlEncode(std::string_view text, std::size_t maxLength) { return Encode(text, maxLength, false); }

std::string UrlEncodeKeepingEscapes(std::string_view text, std::size_t maxLength) {
    return Encode(text, maxLength, true);
}

std::string UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it is copied as it is, and '+' is not turned into a
        // space.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = HexValue(text[i + 1]);
            int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // Any byte can come out of an escape, including NUL, so "%00" puts a zero byte
                // into the result.
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

namespace {

// Where the user and password stand in the URL: the user from `user` to `colon`, the password
// from behind `colon` to `at`.
struct CredentialSpan {
    std::size_t user = 0;
    std::size_t colon = 0;
    std::size_t at = 0;
};

bool FindCredentials(const std::string& url, CredentialSpan& span) {
    // The text before the first ':' must be non-empty and followed by "//" for it to count as a
    // scheme.
    const std::size_t scheme = url.find(':');
    if (scheme == 0 || scheme == std::string::npos || url.compare(scheme, 3, "://") != 0)
        return false;
    span.user = scheme + 3;
    // The first colon after the scheme ends the user; a later one stays in the password.
    span.colon = url.find(':', scheme + 1);
    span.at = span.colon == std::string::npos ? std::string::npos : url.find('@', span.colon + 1);
    const std::size_t slash = url.find('/', span.user);
    return span.at != std::string::npos && (slash == std::string::npos || span.at < slash);
}

} // namespace

bool CredentialsInUrl(const std::string& url, std::string& user, std::string& password) {
    CredentialSpan span;
    if (!FindCredentials(url, span))
        return false;
    user = url.substr(span.user, span.colon - span.user);
    password = url.substr(span.colon + 1, span.at - span.colon - 1);
    return true;
}
