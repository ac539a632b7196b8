#pragma once
// A station that shows nothing, for a service measured or fuzzed on its own: no view, no
// recording, the wire file always open. Header-only, so that the benchmark and fuzz programs can
// use it without the test support library.
#include "capture/ServiceContext.h"
#include "foundation/StatusLog.h"
#include "foundation/WorkerPool.h"

#include <string>

namespace testsupport {

class QuietStation : public IServiceContext {
public:
    CStatusLog& StatusLog() override { return log; }
    void ShowMessageBox(const std::string& /*text*/) override {}
    void SetLastChecked(const std::string& /*text*/) override {}
    const CaptureSettings& Settings() const override { return settings; }
    void StartDownload(const DownloadRequest& /*request*/) override {}
    bool SetCaptureEnabled(int /*serviceNumber*/, bool /*enabled*/) override { return false; }
    bool WireFileOpen() const override { return true; }
    CWorkerPool& Workers() override { return workers; }

    CWorkerPool workers;
    CStatusLog log;
    CaptureSettings settings;
};

} // namespace testsupport
