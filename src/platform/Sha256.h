#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the bytes; empty only when the crypto library cannot run (out of memory).
std::optional<Sha256Digest> Sha256(std::string_view bytes);

// Compares in a time that does not depend on where the bytes differ.
bool ConstantTimeEquals(const std::uint8_t* a, const std::uint8_t* b, std::size_t size);

// Overwrites the text's buffer, then empties it, so a secret does not linger in freed memory.
void WipeSecret(std::string& text);

// Bytes from the system's cryptographic random source; false when it has none to give.
bool RandomBytes(std::uint8_t* out, std::size_t count);

} // namespace platform
