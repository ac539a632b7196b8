#pragma once
// A capture service's station for tests: its status log and workers, the settings the test sets, and a
// recording view that keeps the message boxes and the last-checked text (box 1027), and the
// download requests in the order made.
#include "app/Controls.h"
#include "capture/ServiceContext.h"
#include "foundation/StatusLog.h"
#include "foundation/WorkerPool.h"
#include "support/RecordingView.h"

#include <map>
#include <string>
#include <vector>

namespace testsupport {

class ServiceContext : public IServiceContext {
public:
    ServiceContext() : ServiceContext(m_ownView) {}
    explicit ServiceContext(RecordingView& view) : view(view) { log.SetStatusView(&view); }

    CStatusLog& StatusLog() override { return log; }
    void ShowMessageBox(const std::string& text) override { view.ShowMessageBox(text, "Halvor32"); }
    void SetLastChecked(const std::string& text) override {
        view.SetControlText(app::controls::kStaticLastChecked, text);
    }
    const CaptureSettings& Settings() const override { return settings; }
    void StartDownload(const DownloadRequest& request) override { downloads.push_back(request); }
    // Only the services the test put into `capture` exist.
    bool SetCaptureEnabled(int serviceNumber, bool enabled) override {
        const auto service = capture.find(serviceNumber);
        if (service == capture.end())
            return false;
        service->second = enabled;
        return true;
    }
    bool WireFileOpen() const override { return wireFileOpen; }
    CWorkerPool& Workers() override { return workers; }

private:
    RecordingView m_ownView;

public:
    CWorkerPool workers;
    RecordingView& view;
    CStatusLog log;
    CaptureSettings settings;
    std::vector<DownloadRequest> downloads;  // what the services handed to the download helper
    std::map<int, bool> capture;  // service number -> capture on
    bool wireFileOpen = true;
};

} // namespace testsupport
