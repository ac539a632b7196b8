#pragma once
#include <cstdint>

class CStatusLog;

// The main dialog's wire file counters ("Current Index #", "Index Rewinds :", "Wire File Rewinds :",
// "Current Offset in Wire File :") and the status lines that flag a number or position that did not
// follow on from the story before. The dialog only shows the values, in decimal.
class CWireCounters {
public:
    explicit CWireCounters(CStatusLog& statusLog) : m_StatusLog(statusLog) {}

    // After the store was checked at start-up: its next story number, write position and frames.
    void Start(std::uint16_t nextStoryNumber, std::uint16_t writePos, std::uint32_t frameCount);
    // After each story the store took (CWireFile::AppendStory true), with the store's new next
    // number and write position; storyFrames counts the header and text frames, not the break.
    // A story the store refused changed neither, so there is nothing to count.
    void AfterStory(std::uint16_t nextStoryNumber, std::uint16_t writePos, unsigned storyFrames);

    unsigned IndexNumber() const { return m_nIndexNumber; }
    unsigned IndexRewinds() const { return m_nIndexRewinds; }
    unsigned WireFileRewinds() const { return m_nWireFileRewinds; }
    unsigned WritePos() const { return m_nWritePos; }

private:
    void CheckIndexNumber(unsigned number);
    void CheckWritePos(unsigned pos, unsigned storyFrames);

    CStatusLog& m_StatusLog;
    unsigned m_nIndexNumber = 0;
    unsigned m_nIndexRewinds = 0;
    unsigned m_nWireFileRewinds = 0;
    unsigned m_nWritePos = 0;
    std::uint32_t m_nFrameCount = 0;
};
