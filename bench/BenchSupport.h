#pragma once
// Scaffolding shared by the benchmark programs, which link only the library and the benchmark.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "capture/ServiceContext.h"
#include "foundation/StatusLog.h"

namespace benchsupport {

// A station that shows nothing, for services measured on their own.
class QuietStation : public IServiceContext {
public:
    CStatusLog& StatusLog() override { return m_Log; }
    void ShowMessageBox(const std::string& /*text*/) override {}
    void SetLastChecked(const std::string& /*text*/) override {}
    const CaptureSettings& Settings() const override { return settings; }
    bool WireFileOpen() const override { return true; }

    CaptureSettings settings;

private:
    CStatusLog m_Log;
};

// A fresh folder under /tmp for one benchmark's files, removed with them when it goes. Without
// it there is nothing to measure, so a failure to make it ends the program.
class BenchFolder {
public:
    BenchFolder() {
        char pattern[] = "/tmp/halvor-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("halvor-bench: mkdtemp");
            std::abort();
        }
        m_path = std::string(pattern) + "/";
    }
    ~BenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::string& Path() const { return m_path; }  // ends in '/'
    std::string operator/(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

} // namespace benchsupport
