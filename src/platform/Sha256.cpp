/*
 * Thin wrappers over OpenSSL: one-shot SHA-256 through EVP_Digest, comparison with CRYPTO_memcmp,
 * wiping with OPENSSL_cleanse and random bytes from RAND_bytes.
 */
#include "platform/Sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace platform {

std::optional<Sha256Digest> Sha256(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int size = 0;
    // A digest length other than 32 also counts as failure, so a returned digest is fully written.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size())
        return std::nullopt;
    return digest;
}

bool ConstantTimeEquals(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    return CRYPTO_memcmp(a, b, size) == 0;
}

void WipeSecret(std::string& text) {
    // The whole capacity: a shorter text may sit on a longer one's leftovers.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

bool RandomBytes(std::uint8_t* out, std::size_t count) {
    // RAND_bytes takes an int count, so a request above INT_MAX fails instead of being cut short.
    return count <= INT_MAX && RAND_bytes(out, static_cast<int>(count)) == 1;
}

} // namespace platform
