#pragma once
#include <string>
#include <utility>

// A failure the operator hears of once while it lasts, and once more when it is over, however
// often it is met meanwhile. A spell whose cause changes (a server that was down comes back and
// refuses the password) is heard of again with the new cause, a few times a spell at most, so
// causes that take turns cannot flood the status lines.
class CFailureSpell {
public:
    static constexpr int kCauseLines = 8;

    // It failed again, for `cause`: true when that starts a spell, or names another cause than
    // the line before, and a line is due.
    bool Failed(const std::string& cause = {}) {
        const bool starts = !std::exchange(m_bFailing, true);
        if (starts)
            m_nLines = 0;
        else if (cause == m_strCause || m_nLines >= kCauseLines)
            return false;
        m_strCause = cause;
        ++m_nLines;
        return true;
    }
    // It worked: true when that ends a spell, and the line that says so is due.
    bool Worked() { return std::exchange(m_bFailing, false); }
    bool Failing() const { return m_bFailing; }

private:
    bool m_bFailing = false;
    std::string m_strCause;  // what the last line named
    int m_nLines = 0;        // lines said in this spell
};
