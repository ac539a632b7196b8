#pragma once
// A capture service's station for tests: its status log, the settings the test sets, and a
// recording view that keeps the message boxes and the last-checked text (box 1027).
#include "capture/ServiceContext.h"
#include "foundation/StatusLog.h"
#include "support/RecordingView.h"

#include <string>

namespace testsupport {

class ServiceContext : public IServiceContext {
public:
    ServiceContext() : ServiceContext(m_ownView) {}
    explicit ServiceContext(RecordingView& view) : view(view) { log.SetStatusView(&view); }

    CStatusLog& StatusLog() override { return log; }
    void ShowMessageBox(const std::string& text) override { view.ShowMessageBox(text, "Halvor32"); }
    void SetLastChecked(const std::string& text) override {
        view.SetControlText(platform::controls::kStaticLastChecked, text);
    }
    const CaptureSettings& Settings() const override { return settings; }
    bool WireFileOpen() const override { return wireFileOpen; }

private:
    RecordingView m_ownView;

public:
    RecordingView& view;
    CStatusLog log;
    CaptureSettings settings;
    bool wireFileOpen = true;
};

} // namespace testsupport
