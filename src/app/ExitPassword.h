#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The exit password lives in the settings file only as "sha256$<salt hex>$<digest hex>" under
// [Halvor32] "Exit Password Hash", the digest being SHA-256 of the salt bytes followed by the
// password in lower case, so the check ignores case without the password being stored. The key
// is read, never written back.
inline constexpr const char* kExitPasswordHashKey = "Exit Password Hash";

// The hash of the delivered password "wire", used while the key is missing.
std::string DefaultExitPasswordHash();

// The setting's value for a password and a salt; empty when the salt is empty or hashing fails.
std::string MakeExitPasswordHash(const std::string& password, const std::vector<std::uint8_t>& salt);
// The same with 16 fresh random bytes of salt; empty when no random bytes can be had.
std::string MakeExitPasswordHash(const std::string& password);

// Whether what was typed is the password the setting holds, ignoring ASCII case. A value that is
// not of the form above admits nothing.
bool IsExitPassword(const std::string& typed, const std::string& hashSetting);

// The installation's setting, or the default hash while the key is missing.
std::string ReadExitPasswordHash(const std::string& iniPath);
