#include "app/Halvor32Dlg.h"

#include "capture/WireService.h"

CHalvor32Dlg::CHalvor32Dlg(platform::IDialogView& view)
    : m_WireFile(*this, &view), m_WireCounters(*this), m_View(view) {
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

void CHalvor32Dlg::EndDialog(int result) {
    m_bEnded = true;
    m_nDialogResult = result;
}
