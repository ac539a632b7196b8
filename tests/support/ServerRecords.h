#pragma once
// What the scripted test servers of tests/servers recorded: every byte a client sent them.
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <string>
#include <vector>

namespace testsupport {

// The lines a scripted server received, CR LF taken off.
inline std::vector<std::string> ScriptedLines(const std::string& recordPath) {
    const std::string record = ReadFileBytes(recordPath);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < record.size()) {
        std::size_t end = record.find("\r\n", at);
        if (end == std::string::npos)
            end = record.size();
        lines.push_back(record.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// A scripted server records what it reads a moment after the client sent it: wait until `count`
// items are there (or a generous deadline passed) before comparing.
template <typename Read>
std::vector<std::string> AwaitRecord(const std::string& recordPath, std::size_t count, Read read) {
    std::vector<std::string> items;
    WaitUntil([&] {
        items = read(recordPath);
        return items.size() >= count;
    });
    return items;
}

inline std::vector<std::string> AwaitScriptedLines(const std::string& recordPath, std::size_t count) {
    return AwaitRecord(recordPath, count, ScriptedLines);
}

} // namespace testsupport
