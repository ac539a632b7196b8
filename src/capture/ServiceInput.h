#pragma once
#include <cstdint>
#include <ctime>

// One input of a capture service: a serial line, a watched folder or a URL. Each poll it may
// refill its service's input block (m_InputBuffer, m_nInputPos, m_nInputCount); the service's
// poll frame does the rest (capture test, port echo, feeding). The service owns its input and
// hands itself to the input's constructor.
class IServiceInput {
public:
    enum class BlockRead {
        Kept,    // the block stays as it was: unfed bytes remain, or nothing new came
        New,     // a new block: m_nInputCount bytes from m_nInputPos 0
        NotDue,  // not time to poll yet: the poll ends here, nothing is fed
    };

    virtual ~IServiceInput() = default;

    // Only a drained block (m_nInputPos >= m_nInputCount) may be refilled.
    virtual BlockRead ReadBlock(std::time_t now) = 0;
    // Once the poll is over, unless it was not due: what the input keeps between polls.
    virtual void EndPoll() {}
    // The story the last poll completed went through the pipeline: kept when it is in the wire
    // file or the on-hold dump, or was dropped on purpose (parse, filters); not kept when it is
    // nowhere. An input may let go of the data it came from only once all its stories are kept.
    virtual void StoryDone(bool /*kept*/) {}
    virtual bool IsOpen() const { return true; }
    // What the input read stays where it came from (a file, a page) until its stories are kept;
    // a line's bytes are only in memory once read.
    virtual bool KeepsReadBytes() const { return true; }
    // Closing: no new bytes come in; what the input has already read and not yet put in its
    // service's block (ReadBytesHeld) still comes with the polls that follow.
    virtual void StopTaking() {}
    virtual int ReadBytesHeld() { return 0; }
    // Asked with the block drained: true once when the story under way has to end unfinished,
    // before the next block is read. The line it came on was lost, and every byte the line
    // brought before is in the blocks read so far; what comes next starts a story of its own.
    virtual bool TakeStoryCut() { return false; }
    // Once a tick, whether or not the input is open: an input whose line was lost or never opened
    // tries again when due and says what became of it.
    virtual void KeepOpen() {}
    // A serial block is echoed as it came, also while capture is off; others only once they
    // passed the capture test.
    virtual bool EchoesBeforeCaptureTest() const { return false; }
    // The loop-back test line; only a line can carry it.
    virtual void Write(const std::uint8_t* /*bytes*/, int /*count*/) {}
    // An input that works on a thread of its own: waits at most waitMs until the work handed to
    // it is done (true when it is), so a close lets it finish what it was asked.
    virtual bool WaitIdle(std::uint32_t /*waitMs*/) { return true; }
    // Closing: what the input still has to do for stories already stored (a delete) is done by
    // this monotonic time (platform::Clock), without its peers' pacing; nothing new starts.
    virtual void FinishBy(std::uint64_t /*deadlineMs*/) {}
    // Closing: whatever the input waits on in the background is called off, without waiting, so
    // that every service's request ends at the same time; Stop then waits for its thread.
    virtual void RequestStop() {}
    virtual void Stop() {}
};
