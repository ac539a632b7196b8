#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder under /tmp (or under `base`, a folder ending in '/'), removed with everything in
// it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& base = "/tmp/");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }  // ends in '/'
    std::string operator/(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// An FTP server whose file times are not proven cannot tell a time on a whole minute from one that
// shows only the minute, so such a file waits out its minute. Files a test serves keep clear of it.
std::filesystem::file_time_type OffTheMinute(std::filesystem::file_time_type time);
void WriteServedFile(const std::string& path, const std::string& bytes);

} // namespace testsupport
