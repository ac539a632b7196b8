/*
 * Keeps the queued bytes in a deque of fixed 20000-byte heap blocks. The writer fills the back
 * block through m_pWriteBlock and its offset, and the reader drains the front block through
 * m_pReadBlock and its offset. A block leaves the deque once it is read to its end. Every method
 * except Reset and the destructor holds m_Lock for its whole run. A full write block is let go, so
 * the next byte needs a new block, which the block limit may refuse; refused bytes are added to
 * m_nDropped.
 */
#include "foundation/FIFOBuffer.h"

#include "platform/Event.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

CFIFOBuffer::~CFIFOBuffer() { Reset(); }

void CFIFOBuffer::Reset() {
    while (!m_Blocks.empty())
        m_Blocks.pop_back();
    m_pWriteBlock = nullptr;
    m_nWriteOffset = 0;
    m_pReadBlock = nullptr;
    m_nReadOffset = 0;
}

void CFIFOBuffer::SetMaxBlocks(int maxBlocks) {
    // Capped so that the queued count still fits an int.
    std::lock_guard lock(m_Lock);
    // INT_MAX / 20000 is 107374 blocks.
    m_nMaxBlocks = std::min(maxBlocks, INT_MAX / kBlockSize);
}

void CFIFOBuffer::Write(const std::uint8_t* data, int count) {
    std::lock_guard lock(m_Lock);
    while (count > 0) {
        if (m_pWriteBlock) {
            int n = std::min(count, kBlockSize - m_nWriteOffset);
            std::memcpy(m_pWriteBlock + m_nWriteOffset, data, static_cast<std::size_t>(n));
            data += n;
            count -= n;
            m_nWriteOffset += n;
            if (m_nWriteOffset == kBlockSize) {
                m_pWriteBlock = nullptr;
                m_nWriteOffset = 0;
            }
        }
        if (!m_pWriteBlock) {
            // The limit counts every block still in the deque, including a partly read front one.
            if (static_cast<int>(m_Blocks.size()) >= m_nMaxBlocks) {
                m_nDropped += count;
                return;
            }
            try {
                m_Blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize));
            } catch (const std::bad_alloc&) {
                // The writer is the port's reader thread: out of memory costs these bytes, like the limit.
                m_nDropped += count;
                return;
            }
            m_pWriteBlock = m_Blocks.back().get();
            m_nWriteOffset = 0;
        }
    }
}

int CFIFOBuffer::Read(std::uint8_t* buffer, int count, platform::Event* pEvent) {
    std::lock_guard lock(m_Lock);
    int moved = 0;
    while (moved < count) {
        if (!m_pReadBlock) {
            if (m_Blocks.empty())
                break;
            m_pReadBlock = m_Blocks.front().get();
            m_nReadOffset = 0;
        }
        // In the block the writer is still filling, reading stops at the write offset: after 300
        // bytes are written, a read of 1000 returns 300.
        int end = m_pReadBlock == m_pWriteBlock ? m_nWriteOffset : kBlockSize;
        int n = std::min(count - moved, end - m_nReadOffset);
        if (n <= 0)
            break;
        std::memcpy(buffer + moved, m_pReadBlock + m_nReadOffset, static_cast<std::size_t>(n));
        moved += n;
        m_nReadOffset += n;
        // Only a block read to its full end is popped, so a block still being written stays
        // queued.
        if (m_nReadOffset == kBlockSize) {
            m_Blocks.pop_front();
            m_pReadBlock = nullptr;
            m_nReadOffset = 0;
        }
    }
    if (moved < count && pEvent)
        pEvent->Reset();
    return moved;
}

int CFIFOBuffer::GetCount() {
    std::lock_guard lock(m_Lock);
    if (m_Blocks.empty())
        return 0;
    int newest = m_pWriteBlock ? m_nWriteOffset : kBlockSize;
    // With three blocks, the writer at 500 in the last and the reader at 100 in the first, the
    // count is 2 × 20000 + 500 − 100 = 40400. With no write block, the back block is full.
    return (static_cast<int>(m_Blocks.size()) - 1) * kBlockSize + newest - m_nReadOffset;
}

std::int64_t CFIFOBuffer::TakeDroppedCount() {
    std::lock_guard lock(m_Lock);
    return std::exchange(m_nDropped, 0);
}
