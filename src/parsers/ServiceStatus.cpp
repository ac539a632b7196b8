/*
 * Passes a parser's status line to the service's main dialog, and drops it when there is none.
 */
#include "parsers/ServiceStatus.h"

#include "app/Halvor32Dlg.h"
#include "capture/ComWireService.h"

void AddServiceStatusLine(const CComWireService& service, const std::string& text) {
    if (service.m_pMainDlg != nullptr)
        service.m_pMainDlg->AddStatusLine(text);
}
