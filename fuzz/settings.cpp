// The settings reader and writer on any file: a written value reads back as written, and no
// other key changes. Input: section, key and value to write (each up to a zero byte), then the
// file's bytes.
#include "FuzzSupport.h"

#include "platform/FileSystem.h"
#include "platform/Profile.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every (section, key) the file may hold, as a naive reader finds them: enough to ask the real
// one about each before and after the write.
std::vector<std::pair<std::string, std::string>> KeysIn(std::string_view bytes) {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string section;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string line(bytes.substr(0, end));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (const std::size_t close = line.rfind(']'); !line.empty() && line.find('[') != std::string::npos &&
                                                        close != std::string::npos) {
            const std::size_t open = line.find('[');
            if (open < close)
                section = line.substr(open + 1, close - open - 1);
        }
        if (const std::size_t eq = line.find('='); eq != std::string::npos)
            keys.emplace_back(section, line.substr(0, eq));
    }
    return keys;
}

std::map<std::pair<std::string, std::string>, std::string> Values(
    const std::vector<std::pair<std::string, std::string>>& keys, const std::string& path) {
    std::map<std::pair<std::string, std::string>, std::string> values;
    for (const auto& key : keys)
        values[key] = platform::GetPrivateProfileString(key.first, key.second, "\x01missing", 4096, path);
    return values;
}

// Section and key names compare ignoring ASCII case and surrounding blanks.
std::string Folded(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    std::string folded(s);
    for (char& c : folded)
        c = platform::AsciiLower(c);
    return folded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::string section(input.Until('\0'));
    const std::string key(input.Until('\0'));
    const std::string value(input.Until('\0'));
    const std::string_view bytes = input.Rest();
    const std::string path = fuzz::ScratchFolder() + "fuzz.ini";
    fuzz::WriteWhole(path, bytes);

    std::vector<std::pair<std::string, std::string>> keys = KeysIn(bytes);
    keys.emplace_back(section, key);
    const auto before = Values(keys, path);
    if (!platform::WritePrivateProfileString(section, key, value, path))
        return 0;
    const auto after = Values(keys, path);
    const std::string expected(platform::ProfileValueAsRead(value));
    FUZZ_CHECK(platform::GetPrivateProfileString(section, key, "\x01missing", 4096, path) == expected.substr(0, 4095));
    for (const auto& [name, old] : before) {
        const bool written = Folded(name.first) == Folded(section) && Folded(name.second) == Folded(key);
        FUZZ_CHECK(written || after.at(name) == old);
    }
    // What is on disk reads the same as what the writer kept in memory.
    const std::string disk = fuzz::ReadWhole(path);
    fuzz::WriteWhole(path, "");
    fuzz::WriteWhole(path, disk);
    FUZZ_CHECK(Values(keys, path) == after);
    return 0;
}
