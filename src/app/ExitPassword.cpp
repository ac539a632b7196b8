/*
 * Builds and checks the salted exit-password setting and reads it from the settings file.
 * MakeExitPasswordHash hex-encodes the salt and the digest into the scheme's form. IsExitPassword
 * splits a stored value at the first '$' after the prefix, decodes both hex parts and compares a
 * freshly computed digest in constant time. SaltedDigest is the one place both paths hash, so they
 * agree on how case is folded.
 */
#include "app/ExitPassword.h"

#include "foundation/UrlCoding.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/Sha256.h"

#include <optional>

namespace {

constexpr const char* kScheme = "sha256$";
constexpr std::size_t kSaltBytes = 16;
// A value read back is cut like every profile read; the hash is far below this.
constexpr std::size_t kSettingSize = 380;
// Salt 5ef1d2c39a8b4e70c2d41f6a09b7e385, password "wire".
constexpr const char* kDefaultHash =
    "sha256$5ef1d2c39a8b4e70c2d41f6a09b7e385$"
    "1b8fd4fd9305937e0e90337b08a8c25ec44298112cb6867c3d1e6daf75f7e8a2";

// Two hex characters make each byte; an odd length or any character HexValue rejects gives no
// bytes at all, e.g. "0a1" fails and "0aff" gives {0x0A, 0xFF}.
std::optional<std::vector<std::uint8_t>> FromHex(const std::string& hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

// SHA-256 of salt + lower-cased password; the copy holding the password is wiped either way.
std::optional<platform::Sha256Digest> SaltedDigest(const std::vector<std::uint8_t>& salt, const std::string& password) {
    std::string salted(salt.begin(), salt.end());
    salted += password;
    // Only the password part is lowered, starting at salt.size(); the salt bytes are hashed as
    // they are.
    for (std::size_t i = salt.size(); i < salted.size(); ++i)
        salted[i] = platform::AsciiLower(salted[i]);
    std::optional<platform::Sha256Digest> digest = platform::Sha256(salted);
    platform::WipeSecret(salted);
    return digest;
}

} // namespace

std::string DefaultExitPasswordHash() { return kDefaultHash; }

std::string MakeExitPasswordHash(const std::string& password, const std::vector<std::uint8_t>& salt) {
    if (salt.empty())
        return {};
    const std::optional<platform::Sha256Digest> digest = SaltedDigest(salt, password);
    if (!digest)
        return {};
    return kScheme + ToHex(salt.data(), salt.size()) + "$" + ToHex(digest->data(), digest->size());
}

std::string MakeExitPasswordHash(const std::string& password) {
    std::vector<std::uint8_t> salt(kSaltBytes);
    if (!platform::RandomBytes(salt.data(), salt.size()))
        return {};
    return MakeExitPasswordHash(password, salt);
}

bool IsExitPassword(const std::string& typed, const std::string& hashSetting) {
    const std::string scheme = kScheme;
    // The prefix is compared without case, so "SHA256$" is accepted too; a value shorter than the
    // prefix fails here because substr returns it whole.
    if (!platform::EqualsNoCase(hashSetting.substr(0, scheme.size()), scheme))
        return false;
    const std::size_t dollar = hashSetting.find('$', scheme.size());
    if (dollar == std::string::npos)
        return false;
    const auto salt = FromHex(hashSetting.substr(scheme.size(), dollar - scheme.size()));
    const auto expected = FromHex(hashSetting.substr(dollar + 1));
    // An empty salt or a digest part of the wrong length admits nothing, so a cut or hand-edited
    // value cannot match any password.
    if (!salt || salt->empty() || !expected || expected->size() != platform::Sha256Digest().size())
        return false;
    const std::optional<platform::Sha256Digest> digest = SaltedDigest(*salt, typed);
    return digest && platform::ConstantTimeEquals(digest->data(), expected->data(), digest->size());
}

std::string ReadExitPasswordHash(const std::string& iniPath) {
    return platform::GetPrivateProfileString("Halvor32", kExitPasswordHashKey, DefaultExitPasswordHash(),
                                             kSettingSize, iniPath);
}
