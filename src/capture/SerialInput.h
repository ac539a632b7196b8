#pragma once
#include <string>

#include "capture/ComPort.h"
#include "capture/SerialSpec.h"
#include "capture/ServiceInput.h"

class CComWireService;

// A serial line: the port's reader thread queues what arrives, each poll takes all of it.
class CSerialInput : public IServiceInput {
public:
    explicit CSerialInput(CComWireService& service) : m_Service(service) {}

    // Opens the port the setting names (port, baud, parity, data bits, stop bits) and starts reading; a
    // port that fails to open is left closed. False when the setting has fewer than five fields.
    bool Configure(const std::string& spec, int maxFifoBlocks);

    BlockRead ReadBlock(std::time_t now) override;
    // Also while bytes the line brought before it was lost still wait to be read, or the story
    // they were part of still has to be cut.
    bool IsOpen() const override { return m_Port.IsOpen() || m_bQueued || m_bCutDue; }
    void KeepOpen() override;
    bool KeepsReadBytes() const override { return false; }
    void StopTaking() override { m_Port.TakeLastBytes(); }
    int ReadBytesHeld() override { return m_Port.QueuedInputCount(); }
    bool TakeStoryCut() override;
    bool EchoesBeforeCaptureTest() const override { return true; }
    void Write(const std::uint8_t* bytes, int count) override;
    // CComPort::Read into the service's input block, saying once per spell that the port's FIFO
    // was full and dropped bytes since the last read. After a lost line only what it brought
    // before it went, until the story under way is cut.
    void ReadPort(int* pnRead);

    CComPort m_Port;

private:
    CComWireService& m_Service;
    bool m_bDropping = false;  // a spell of dropped bytes was reported and has not cleared
    bool m_bQueued = false;    // the port's FIFO held bytes at the last KeepOpen
    // The line was lost: the story under way ends once the m_nBeforeCut bytes the FIFO held then
    // are fed.
    bool m_bCutDue = false;
    int m_nBeforeCut = 0;
};
