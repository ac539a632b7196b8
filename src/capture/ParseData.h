#pragma once

// A streaming matcher of one end-of-story text. It is fed the input a byte at a time and stays
// matched, once its text has gone by, until it is reset. It never backs up after a partial match:
// the byte that breaks one is not tried against the pattern's first character again, and feeds
// are set up around exactly that behaviour.
class CParseData {
public:
    static constexpr int kMaxPatternLength = 79;

    CParseData();
    virtual ~CParseData() = default;

    // Null empties the pattern but keeps the old characters; a longer text keeps its first 79.
    // The match state is left alone.
    void SetPattern(const char* pattern);
    void Reset();
    // True once the pattern has been seen since the last reset; an empty pattern is seen at once.
    // Inline: every byte of every feed goes through it.
    bool AddChar(char ch) {
        if (m_nPatternLength == 0)
            m_bMatched = true;
        if (m_bMatched)
            return true;
        if (ch == m_szPattern[m_nMatchPos]) {
            if (++m_nMatchPos >= m_nPatternLength)
                m_bMatched = true;
            return m_bMatched;
        }
        m_nMatchPos = 0;
        return false;
    }
    // Neither matched nor part way into its pattern: only the pattern's first character can
    // change anything.
    bool IsWaitingForStart() const { return !m_bMatched && m_nMatchPos == 0 && m_nPatternLength > 0; }

    bool m_bMatched = false;
    char m_szPattern[kMaxPatternLength + 1] = {};
    int m_nPatternLength = 0;
    int m_nMatchPos = 0;
};
