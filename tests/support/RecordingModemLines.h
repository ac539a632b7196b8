#pragma once
// Modem lines that record each DTR change ("DTR on", "DTR off") instead of driving a line, for
// ports on pseudo-terminals, which have none.
#include "platform/SerialDevice.h"

#include <string>
#include <vector>

namespace testsupport {

class RecordingModemLines : public platform::IModemLines {
public:
    explicit RecordingModemLines(std::vector<std::string>& log) : m_log(log) {}
    bool SetDtr(bool raised) override {
        m_log.push_back(raised ? "DTR on" : "DTR off");
        return true;
    }

private:
    std::vector<std::string>& m_log;
};

} // namespace testsupport
