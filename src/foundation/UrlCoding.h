#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The encoder's work buffer holds 32000 bytes with its terminator.
inline constexpr std::size_t kUrlEncodeMaxChars = 31999;

// Percent-encodes every byte but A-Z, a-z, 0-9 and "-_.~" as '%' and two upper-case hex digits.
// Stops before the first byte whose copy or escape would pass maxLength (or 31999) characters.
std::string UrlEncode(std::string_view text, std::size_t maxLength);
// The same, but a '%' and two hex digits already in the text stay as they are, so a value that
// arrives encoded is not encoded twice.
std::string UrlEncodeKeepingEscapes(std::string_view text, std::size_t maxLength);

// Replaces each '%' and two hex digits (either case) by its byte, zero bytes included; a '%'
// without two hex digits stays. Decoded bytes are not scanned again.
std::string UrlDecode(std::string_view text);

// Two lower-case hex digits for each byte.
std::string ToHex(const std::uint8_t* bytes, std::size_t count);
// The value of one hex digit (either case), or -1.
int HexValue(char c);

// The user and password written into a URL ("scheme://user:password@server/..."),
// only when the '@' stands before the first '/' behind "://": an at-sign further on belongs to the
// path. False when the URL holds none.
bool CredentialsInUrl(const std::string& url, std::string& user, std::string& password);
