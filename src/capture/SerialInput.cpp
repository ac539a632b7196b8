/*
 * Feeds a serial line into its service's input block and sends test lines out on it. ReadBlock
 * refills the block through ReadPort only once it is drained. KeepOpen notices when the line is
 * lost and records how many queued bytes came before that, and ReadPort then reads no further than
 * those bytes. TakeStoryCut ends the story under way once they are all fed.
 */
#include "capture/SerialInput.h"

#include "capture/ComWireService.h"
#include "capture/ServiceContext.h"
#include "foundation/StatusLog.h"

bool CSerialInput::Configure(const std::string& spec, int maxFifoBlocks) {
    m_Port.SetInputFifoLimit(maxFifoBlocks);
    return OpenPortFromSpec(m_Port, spec);
}

IServiceInput::BlockRead CSerialInput::ReadBlock(std::time_t now) {
    CComWireService& service = m_Service;
    // The last-checked time is updated on every poll, also when the block is kept.
    service.SetLastCheckedNow(now);
    if (service.m_nInputPos < service.m_nInputCount)
        return BlockRead::Kept;
    // Both counters are reset before the read, so a read of no bytes gives an empty block that is
    // returned as New.
    service.m_nInputCount = 0;
    service.m_nInputPos = 0;
    ReadPort(&service.m_nInputCount);
    return BlockRead::New;
}

bool CSerialInput::TakeStoryCut() {
    // A cut is due only once every byte queued before the loss has been read.
    if (!m_bCutDue || m_nBeforeCut > 0)
        return false;
    m_bCutDue = false;
    return true;
}

void CSerialInput::ReadPort(int* pnRead) {
    *pnRead = 0;
    // A service that refills its block itself cuts its stories by the line's silence.
    if (m_bCutDue && m_nBeforeCut == 0)
        m_bCutDue = false;
    // While a cut is due, a read takes no more than the bytes left before it: with 120 left, at
    // most 120 come in, and the count drops by what came.
    m_Port.Read(m_Service.InputBlock(), m_bCutDue ? m_nBeforeCut : CComWireService::kInputBufferSize, pnRead);
    if (m_bCutDue)
        m_nBeforeCut -= *pnRead;
    const std::int64_t dropped = m_Port.TakeDroppedInputBytes();
    if (dropped > 0 && !m_bDropping)
        m_Service.Context().StatusLog().AddStatusLine(
            "Service" + std::to_string(m_Service.m_nServiceNumber) + " lost " + std::to_string(dropped) +
                " bytes: the serial input buffer was full",
            true);
    // The flag stays set while reads keep finding dropped bytes, so only the first read of a spell
    // logs; a read with no drops clears it.
    m_bDropping = dropped > 0;
}

void CSerialInput::KeepOpen() {
    const bool wasOpen = m_Port.IsOpen();
    m_Port.KeepOpen(m_Service.Context().StatusLog(), "Service" + std::to_string(m_Service.m_nServiceNumber));
    // The port closed during this call, so the FIFO's count now is everything the line brought.
    if (wasOpen && !m_Port.IsOpen()) {
        // The reader has ended: the FIFO holds all the line brought before it went, and no more.
        m_bCutDue = true;
        m_nBeforeCut = m_Port.QueuedInputCount();
    }
    // Keeps IsOpen true while queued bytes still wait to be read.
    m_bQueued = m_Port.HasQueuedInput();
}

void CSerialInput::Write(const std::uint8_t* bytes, int count) { m_Port.Write(bytes, count); }
