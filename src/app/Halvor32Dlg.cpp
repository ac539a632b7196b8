/*
 * Holds the main dialog's small members. The constructor wires the collaborators to the view and
 * to the dialog itself. Message boxes and the last-checked text go straight to the view, and
 * EndDialog only records the result for IsEnded and DialogResult.
 */
#include "app/Halvor32Dlg.h"

#include "app/Controls.h"
#include "capture/ComWireService.h"

CHalvor32Dlg::CHalvor32Dlg(platform::IDialogView& view)
    : m_View(view), m_IndexRebuild(view), m_WireFile(*this, &view, &m_IndexRebuild), m_WireCounters(*this),
      m_Pipeline(*this, view, m_Settings, m_WireFile, m_WireCounters, m_Mail) {
    SetStatusView(&view);
}

// A station that never closed still lets its services' requests end together.
CHalvor32Dlg::~CHalvor32Dlg() { StopServiceRequests(); }

void CHalvor32Dlg::MessageBox(const std::string& text, const std::string& caption) {
    m_View.ShowMessageBox(text, caption);
}

void CHalvor32Dlg::HeartBeatWritten(bool written) {
    // Only the first failure of a spell is logged. The flag stays set until a write succeeds, and
    // the next failure after that is logged again.
    if (!written && !m_bHeartBeatFailing)
        AddStatusLine("Heartbeat file " + m_strHeartBeatFile + " could not be written", true);
    m_bHeartBeatFailing = !written;
}

void CHalvor32Dlg::SetLastChecked(const std::string& text) {
    m_strLastChecked = text;
    m_View.SetControlText(app::controls::kStaticLastChecked, text);
}

void CHalvor32Dlg::SetService(int slot, std::unique_ptr<CComWireService> service) {
    m_pServices[static_cast<std::size_t>(slot)] = std::move(service);
}

bool CHalvor32Dlg::SetCaptureEnabled(int serviceNumber, bool enabled) {
    // serviceNumber counts from 1 while slots count from 0, so service 1 is slot 0 and service 100
    // is slot 99. A number out of range or an empty slot gives false.
    if (serviceNumber < 1 || serviceNumber > kMaxServices)
        return false;
    CComWireService* service = Service(serviceNumber - 1);
    if (service == nullptr)
        return false;
    service->m_bCaptureEnabled = enabled ? 1 : 0;
    return true;
}

void CHalvor32Dlg::EndDialog(int result) {
    m_bEnded = true;
    m_nDialogResult = result;
}
