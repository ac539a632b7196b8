/*
 * Stores at most kMaxPatternLength characters of the pattern with a terminator, and clears only
 * the match flag and position on Reset.
 */
#include "capture/ParseData.h"

CParseData::CParseData() { Reset(); }

void CParseData::SetPattern(const char* pattern) {
    if (pattern == nullptr) {
        m_nPatternLength = 0;
        return;
    }
    int n = 0;
    while (n < kMaxPatternLength && pattern[n] != '\0') {
        m_szPattern[n] = pattern[n];
        ++n;
    }
    m_szPattern[n] = '\0';
    m_nPatternLength = n;
}

void CParseData::Reset() {
    m_bMatched = false;
    m_nMatchPos = 0;
}
