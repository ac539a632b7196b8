#pragma once
#include <utility>

// A failure the operator hears of once while it lasts, and once more when it is over, however
// often it is met meanwhile.
class CFailureSpell {
public:
    // It failed again: true when that starts a spell, and its line is due.
    bool Failed() { return !std::exchange(m_bFailing, true); }
    // It worked: true when that ends a spell, and the line that says so is due.
    bool Worked() { return std::exchange(m_bFailing, false); }
    bool Failing() const { return m_bFailing; }

private:
    bool m_bFailing = false;
};
