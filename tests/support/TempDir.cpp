/*
 * Makes unique temporary folders with mkdtemp and removes them with their contents. It reads and
 * writes whole files as raw bytes, and moves a served file's modification time off a whole minute.
 */
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir(const std::string& base) {
    std::string pattern = base + "halvor-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in pattern in place, so pattern then holds the folder it made.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    // Giving the owner all rights first lets remove_all get into folders a test made unreadable.
    // The error code keeps the destructor from throwing.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_path, ec);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::file_time_type OffTheMinute(std::filesystem::file_time_type time) {
    const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
    // The seconds are truncated before the check, so both 12:00:00 and 12:00:00.5 count as on the
    // minute and move one second on; any other time is unchanged.
    return std::chrono::duration_cast<std::chrono::seconds>(since).count() % 60 == 0 ? time + std::chrono::seconds(1) : time;
}

void WriteServedFile(const std::string& path, const std::string& bytes) {
    WriteFileBytes(path, bytes);
    std::filesystem::last_write_time(path, OffTheMinute(std::filesystem::last_write_time(path)));
}

} // namespace testsupport
