/*
 * Follows the store's story numbers and write positions from story to story. It counts rewinds and
 * logs a status line for each number or position that did not follow as expected. Start sets the
 * baseline that AfterStory compares against.
 */
#include "wirefile/WireCounters.h"

#include "foundation/StatusLog.h"

#include <cstdio>

void CWireCounters::Start(std::uint16_t nextStoryNumber, std::uint16_t writePos, std::uint32_t frameCount) {
    m_nIndexNumber = nextStoryNumber;
    m_nIndexRewinds = 0;
    m_nWireFileRewinds = 0;
    m_nWritePos = writePos;
    m_nFrameCount = frameCount;
}

void CWireCounters::AfterStory(std::uint16_t nextStoryNumber, std::uint16_t writePos, unsigned storyFrames) {
    CheckIndexNumber(nextStoryNumber);
    CheckWritePos(writePos, storyFrames);
}

void CWireCounters::CheckIndexNumber(unsigned number) {
    const unsigned previous = m_nIndexNumber;
    // previous + 1 is unsigned, so after 0xFFFF it is 0x10000 and never matches. The proper wrap
    // to 0 therefore also lands here: it logs nothing but counts as an index rewind, like every
    // mismatch.
    if (number != previous + 1) {
        char text[160] = "";
        if (previous == 0xFFFF && number != 0)
            std::snprintf(text, sizeof text, "ERROR! Incorrect Index Rewind: did not rewind to zero.");
        else if (previous != 0xFFFF && number == 0)
            std::snprintf(text, sizeof text, "ERROR! Incorrect Index Rewind: early rewind.");
        else if (previous != 0xFFFF)
            std::snprintf(text, sizeof text, "ERROR! Index numbers not sequential:\r\n\tOld: %d\tNew: %d",
                          static_cast<int>(previous), static_cast<int>(number));
        if (text[0] != '\0')
            m_StatusLog.AddStatusLine(text, true);
        ++m_nIndexRewinds;
    }
    m_nIndexNumber = number;
}

void CWireCounters::CheckWritePos(unsigned pos, unsigned storyFrames) {
    const unsigned previous = m_nWritePos;
    if (pos < previous) {
        char text[200] = "";
        if (previous + storyFrames < m_nFrameCount) {
            std::snprintf(text, sizeof text, "ERROR! Early Wire File rewind from wire frame %u (Hex %x)\r\n", previous,
                          previous);
        } else {
            // The ring wrapped. From previous 990 with 15 story frames in a 1000-frame file, the
            // new position must be 5.
            const unsigned expected = previous + storyFrames - m_nFrameCount;
            if (pos != expected)
                std::snprintf(text, sizeof text,
                              "ERROR! Incorrect position in wire file after rewind.\r\n\tPos. %u (Hex %x)\tExpected %u (Hex %x)",
                              pos, pos, expected, expected);
        }
        if (text[0] != '\0')
            m_StatusLog.AddStatusLine(text, true);
        ++m_nWireFileRewinds;
    }
    m_nWritePos = pos;
}
