#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "foundation/FIFOBuffer.h"
#include "platform/Event.h"
#include "platform/SerialDevice.h"

class CStatusLog;

// Results of the serial port, in the station's HRESULT style.
using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// "COM%d" for a port number; a legacy I/O base address (0x3F8, 0x2F8, ...) maps to its port.
std::string GetComPortName(int port);

// One serial port with a reader thread that moves every byte received into the input FIFO; the
// dialog thread drains the FIFO (Read) and writes to the port (Write).
class CComPort {
public:
    enum State { kDestroyed = 0, kBuilt = 1, kOpen = 2, kReading = 3 };

    CComPort();
    virtual ~CComPort();
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    // parity: 0 none, 1 odd, 2 even, 3 mark, 4 space; stopBits 2 gives two, anything else one.
    HRESULT Open(int port, int baud, std::uint8_t parity, std::uint8_t stopBits, std::uint8_t dataBits);
    HRESULT OpenByName(const std::string& name, int baud, std::uint8_t parity, std::uint8_t stopBits,
                       std::uint8_t dataBits);
    int StartReading();
    HRESULT GetStatus() const;
    HRESULT Read(std::uint8_t* buf, int n, int* pnRead);
    // S_FALSE when the port never opened; E_FAIL when the bytes could not all be sent in time.
    HRESULT Write(const std::uint8_t* buf, int n);
    // What the line takes of n bytes within timeoutMs (0: without waiting) goes to *pnWritten,
    // with S_OK even when that is fewer than n; S_FALSE when the port never opened; E_FAIL when
    // the line failed before taking a byte.
    HRESULT WriteSome(const std::uint8_t* buf, int n, int timeoutMs, int* pnWritten);
    // 0 drops DTR, 1 raises it.
    HRESULT SetDtrControl(int mode);

    bool IsOpen() const { return m_bOpen != 0; }

    // Every few seconds on platform::Clock(), a port whose device is not open is tried again.
    static constexpr std::uint64_t kReopenMs = 5000;
    // The dialog thread's care of a port opened by name, once a tick or before each use: a line the
    // reader found gone (hang-up, I/O error, the device removed) is closed; a port that is not
    // open is opened again when its next try is due. Each spell gets one status line when it
    // starts (the open that failed, the line that was lost, with the device and the system's
    // reason) and one when the line works again; `owner` says whose port it is ("Service3").
    // Does nothing for a port whose name led to no device.
    void KeepOpen(CStatusLog& log, const std::string& owner);
    // "COM2 (/dev/ttyUSB0)": the port's name and the device it leads to.
    std::string LineText() const;
    // Received bytes wait in the input FIFO.
    bool HasQueuedInput() { return m_InputFifo.GetCount() > 0; }
    int QueuedInputCount() { return m_InputFifo.GetCount(); }
    // Closing: what the line has brought so far, its driver's queue too, goes into the input FIFO
    // and the reader ends; nothing more comes in.
    void TakeLastBytes();
    // Ports whose input nobody reads keep 1 block.
    void SetInputFifoLimit(int maxBlocks) { m_InputFifo.SetMaxBlocks(maxBlocks); }
    // Received bytes the full input FIFO dropped since the last call.
    std::int64_t TakeDroppedInputBytes() { return m_InputFifo.TakeDroppedCount(); }

private:
    // Opens m_strDevice with m_Settings and starts the reader; the state stays as it is.
    bool OpenDevice();
    void ReaderThread();
    void StopAndClose();

    CFIFOBuffer m_InputFifo;
    std::atomic<int> m_nState{kBuilt};
    platform::SerialDevice m_hPort;
    std::unique_ptr<platform::Event> m_hStopEvent;
    std::thread m_hThread;
    std::uint8_t m_bOpen = 0;
    int m_nBaud = 0;

    // What KeepOpen needs, from the first open by name that found a device; dialog thread only.
    bool m_bKeepOpen = false;
    std::string m_strName;
    std::string m_strDevice;
    platform::SerialSettings m_Settings;
    int m_nOpenError = 0;         // errno of the last open that failed
    bool m_bSpellSaid = false;    // the port is not open, and a line said so
    std::uint64_t m_nNextTryMs = 0;
    // Set by the reader thread as it ends on a line that is gone: the errno, 0 for a hang-up.
    std::atomic<bool> m_bLineLost{false};
    std::atomic<int> m_nLostError{0};
    // Set before the stop: the reader takes what waits in the driver before it ends.
    std::atomic<bool> m_bDrainAtStop{false};
};
