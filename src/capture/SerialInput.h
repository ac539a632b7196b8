#pragma once
#include <string>

#include "capture/ComPort.h"
#include "capture/ServiceInput.h"

class CComWireService;

// The five fields of a serial input spec, scanned as "%ld,%ld,%c,%ld,%ld" would scan them, except
// that digit runs too large for 32 bits saturate. Returns how many fields were read, in order.
struct SerialSpec {
    int port = 0;
    int baud = 0;
    char parity = 0;
    int dataBits = 0;
    int stopBits = 0;
};
int ScanSerialSpec(const std::string& spec, SerialSpec& out);

// Opens port with the setting's five fields (port, baud, parity letter, data bits, stop bits) and
// starts reading, so writes are taken; a port that fails to open is left closed. False, with
// nothing opened, when the setting has fewer than five fields. *pFields gets what was scanned.
bool OpenPortFromSpec(CComPort& port, const std::string& spec, SerialSpec* pFields = nullptr);

// A serial line: the port's reader thread queues what arrives, each poll takes all of it.
class CSerialInput : public IServiceInput {
public:
    explicit CSerialInput(CComWireService& service) : m_Service(service) {}

    // Opens the port the setting names (port, baud, parity, data bits, stop bits) and starts reading; a
    // port that fails to open is left closed. False when the setting has fewer than five fields.
    bool Configure(const std::string& spec, int maxFifoBlocks);

    BlockRead ReadBlock(std::time_t now) override;
    bool IsOpen() const override { return m_Port.IsOpen(); }
    bool EchoesBeforeCaptureTest() const override { return true; }
    void Write(const std::uint8_t* bytes, int count) override;
    // CComPort::Read into the service's input block, saying once per spell that the port's FIFO
    // was full and dropped bytes since the last read.
    void ReadPort(int* pnRead);

    CComPort m_Port;

private:
    CComWireService& m_Service;
    bool m_bDropping = false;  // a spell of dropped bytes was reported and has not cleared
};
