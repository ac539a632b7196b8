#pragma once
#include <string>

namespace platform {

// What the station's logic asks of whatever shows it: the Qt window or the headless console.
// Grows with the main dialog; every call comes from the dialog thread.
class IDialogView {
public:
    virtual ~IDialogView() = default;
    // The status box: the shown status lines, each ending in CR LF.
    virtual void SetStatusText(const std::string& text) = 0;
    // A message box with an OK button; the headless view prints it and never blocks.
    virtual void ShowMessageBox(const std::string& text) = 0;
};

} // namespace platform
