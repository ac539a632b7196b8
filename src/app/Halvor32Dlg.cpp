#include "app/Halvor32Dlg.h"

#include "capture/WireService.h"

CHalvor32Dlg::CHalvor32Dlg(platform::IDialogView& view)
    : m_View(view), m_WireFile(*this, &view), m_WireCounters(*this),
      m_Pipeline(*this, view, m_Settings, m_WireFile, m_WireCounters, m_Mail) {
    SetStatusView(&view);
}

CHalvor32Dlg::~CHalvor32Dlg() = default;

void CHalvor32Dlg::MessageBox(const std::string& text, const std::string& caption) {
    m_View.ShowMessageBox(text, caption);
}

void CHalvor32Dlg::SetLastChecked(const std::string& text) {
    m_strLastChecked = text;
    m_View.SetControlText(platform::controls::kStaticLastChecked, text);
}

void CHalvor32Dlg::SetService(int slot, std::unique_ptr<CWireService> service) {
    m_pServices[static_cast<std::size_t>(slot)] = std::move(service);
}

void CHalvor32Dlg::EndDialog(int result) {
    m_bEnded = true;
    m_nDialogResult = result;
}
