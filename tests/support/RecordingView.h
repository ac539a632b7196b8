#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/DialogView.h"

namespace testsupport {

// A dialog view that remembers what the logic showed.
class RecordingView : public platform::IDialogView {
public:
    void SetStatusText(const std::string& text) override { statusText = text; }
    void ShowMessageBox(const std::string& text, const std::string& caption) override {
        messageBoxes.push_back(text);
        captions.push_back(caption);
    }
    void SetControlText(int controlId, const std::string& text) override { controls[controlId] = text; }
    void SetCheck(int controlId, bool checked) override { checks[controlId] = checked; }
    bool GetCheck(int controlId) const override {
        auto it = checks.find(controlId);
        return it != checks.end() && it->second;
    }

    // What a control shows, or "<unset>" when the logic never set it.
    std::string Box(int controlId) const {
        auto it = controls.find(controlId);
        return it == controls.end() ? "<unset>" : it->second;
    }

    std::string statusText;
    std::vector<std::string> messageBoxes;
    std::vector<std::string> captions;
    std::map<int, std::string> controls;
    std::map<int, bool> checks;
};

} // namespace testsupport
