#pragma once
#include <QDialog>

#include <string>

class QLineEdit;

namespace gui {

// The exit warning: the station is meant to run around the clock, so leaving takes the password.
class CExitWarning : public QDialog {
public:
    explicit CExitWarning(QWidget* parent = nullptr);

    // Modal: true when it ended with OK, with the typed password (UTF-8) in `typed`. The password
    // box is emptied either way, so the text lives on only in `typed`, which the caller wipes.
    bool Run(std::string& typed);

private:
    QLineEdit* m_pPassword;
};

} // namespace gui
