#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace platform {
class Event;
}

// A thread-safe byte queue for one writer and one reader thread. It grows in 20000-byte blocks up to
// a block limit; bytes beyond the limit are dropped, so a stalled consumer costs data, never memory.
class CFIFOBuffer {
public:
    static constexpr int kBlockSize = 20000;
    static constexpr int kDefaultMaxBlocks = 100;

    CFIFOBuffer() = default;
    virtual ~CFIFOBuffer();
    CFIFOBuffer(const CFIFOBuffer&) = delete;
    CFIFOBuffer& operator=(const CFIFOBuffer&) = delete;

    // Owners whose input nobody reads keep it at 1 block.
    void SetMaxBlocks(int maxBlocks);

    void Write(const std::uint8_t* data, int count);
    // Moves up to count bytes out in queue order. When fewer than count were there, *pEvent is reset
    // under the lock, so a writer's Set after its Write is never wiped out.
    int Read(std::uint8_t* buffer, int count, platform::Event* pEvent);
    int GetCount();
    // Bytes dropped at the block limit since the last call; the count starts again at 0.
    std::int64_t TakeDroppedCount();

private:
    using Block = std::unique_ptr<std::uint8_t[]>;

    void Reset();

    int m_nMaxBlocks = kDefaultMaxBlocks;
    std::deque<Block> m_Blocks;
    std::uint8_t* m_pWriteBlock = nullptr;
    int m_nWriteOffset = 0;
    std::uint8_t* m_pReadBlock = nullptr;
    int m_nReadOffset = 0;
    std::int64_t m_nDropped = 0;
    std::mutex m_Lock;
};
