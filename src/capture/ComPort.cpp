/*
 * Runs a serial line whose background reader thread moves arriving bytes into the input FIFO while
 * the port is in the reading state, while the dialog thread writes, reads the FIFO and sets DTR.
 * OpenByName stores the name, device and settings, then OpenDevice opens the device, raises DTR,
 * creates the stop event and starts ReaderThread. The reader never closes the port: on a failed
 * read it records the error and sets m_bLineLost. KeepOpen, called repeatedly, then closes the
 * port, logs the reason and reopens the device every kReopenMs.
 */
#include "capture/ComPort.h"

#include "foundation/DebugDump.h"
#include "foundation/StatusLog.h"
#include "platform/Clock.h"
#include "platform/ErrorText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace {

// Beyond the bytes' own time on the line: room for a driver that is slow to take them.
constexpr int kWriteGraceMs = 3000;
constexpr int kReadChunk = 1000;

// A lost line with no error code recorded reads as a hang-up, for example when a wait ended
// neither readable nor stopped.
std::string ReasonText(int error) { return error == 0 ? "the line hung up" : platform::ErrorText(error); }

// Ten bit times per byte, plus the grace, capped at one day. For example, 960 bytes at 9600 baud
// give 1000 + 3000 = 4000 ms. A baud of 0 gives just the grace.
int WriteTimeoutMs(int bytes, int baud) {
    long long lineMs = baud > 0 ? static_cast<long long>(bytes) * 10 * 1000 / baud : 0;
    return static_cast<int>(std::min<long long>(lineMs + kWriteGraceMs, 24LL * 3600 * 1000));
}

} // namespace

std::string GetComPortName(int port) {
    static const struct {
        int address;
        int number;
    } kLegacyAddresses[] = {
        {0x3F8, 1}, {0x2F8, 2}, {0x3E8, 3}, {0x2E8, 4}, {0x2A0, 5},  {0x2A8, 6},
        {0x2B0, 7}, {0x2B8, 8}, {0x1A8, 9}, {0x1B0, 10}, {0x1B8, 11},
    };
    // A port given as one of the listed addresses becomes its paired number, so 0x2F8 opens COM2.
    // Any other value is used as the number itself.
    for (const auto& legacy : kLegacyAddresses)
        if (legacy.address == port) {
            port = legacy.number;
            break;
        }
    char name[24];
    std::snprintf(name, sizeof name, "COM%d", port);
    return name;
}

CComPort::CComPort() { DebugDump().Start("c:\\Temp\\", "SerialIO", "RCSERIAL:"); }

CComPort::~CComPort() {
    StopAndClose();
    m_nState = kDestroyed;
}

void CComPort::StopAndClose() {
    // The event is set before the join because a waiting reader returns only when its wait reports
    // the event. The event is released only after the join, since the reader waits on it.
    if (m_hThread.joinable()) {
        m_hStopEvent->Set();
        m_hThread.join();
    }
    m_hPort.Close();
    m_hStopEvent.reset();
    m_bOpen = 0;
}

HRESULT CComPort::Open(int port, int baud, std::uint8_t parity, std::uint8_t stopBits, std::uint8_t dataBits) {
    return OpenByName(GetComPortName(port), baud, parity, stopBits, dataBits);
}

HRESULT CComPort::OpenByName(const std::string& name, int baud, std::uint8_t parity, std::uint8_t stopBits,
                             std::uint8_t dataBits) {
    // A second open would orphan the running reader thread.
    if (m_hPort.IsOpen() || parity > 4)
        return E_FAIL;
    std::string device = platform::ComPortDevicePath(name);
    if (device.empty())
        return E_FAIL;
    m_strName = name;
    m_strDevice = std::move(device);
    m_Settings.baud = baud;
    m_Settings.parity = static_cast<platform::SerialParity>(parity);
    m_Settings.dataBits = dataBits;
    m_Settings.stopBits = stopBits == 2 ? 2 : 1;
    // This stays set even when the first open fails, so KeepOpen reports the error once and then
    // retries.
    m_bKeepOpen = true;
    m_bSpellSaid = false;
    if (!OpenDevice()) {
        m_nNextTryMs = platform::Clock().MonotonicMs() + kReopenMs;
        return E_FAIL;
    }
    m_nState = kOpen;
    return S_OK;
}

bool CComPort::OpenDevice() {
    if (!m_hPort.Open(m_strDevice, m_Settings)) {
        // Saved at once, before later calls can change errno, for KeepOpen's message.
        m_nOpenError = errno;
        return false;
    }
    // Pseudo-terminals and some adapters have no modem lines; the port works without DTR.
    m_hPort.SetDtr(true);

    m_hStopEvent = std::make_unique<platform::Event>();
    if (!m_hStopEvent->IsValid()) {
        m_nOpenError = EMFILE;
        StopAndClose();
        return false;
    }
    m_bLineLost = false;
    // No handshake with the reader: what arrives before it first waits stays in the line's queue.
    try {
        m_hThread = std::thread(&CComPort::ReaderThread, this);
    } catch (const std::system_error& e) {
        m_nOpenError = e.code().value();
        StopAndClose();
        return false;
    }
    m_nBaud = m_Settings.baud;
    m_bOpen = 1;
    return true;
}

std::string CComPort::LineText() const { return m_strName + " (" + m_strDevice + ")"; }

void CComPort::KeepOpen(CStatusLog& log, const std::string& owner) {
    if (!m_bKeepOpen)
        return;
    const std::uint64_t now = platform::Clock().MonotonicMs();
    const std::string again = "; trying again every " + std::to_string(kReopenMs / 1000) + " seconds";
    // The loss is reported with its reason. Setting m_bSpellSaid keeps the failed reopens that
    // follow quiet until one succeeds.
    if (m_bLineLost.load()) {
        const int error = m_nLostError.load();
        StopAndClose();
        m_bLineLost = false;
        m_bSpellSaid = true;
        m_nNextTryMs = now + kReopenMs;
        log.AddStatusLine(owner + " lost " + LineText() + ": " + ReasonText(error) + again, true);
        return;
    }
    if (IsOpen())
        return;
    if (!m_bSpellSaid) {
        m_bSpellSaid = true;
        log.AddStatusLine(owner + " cannot open " + LineText() + ": " + platform::ErrorText(m_nOpenError) + again, true);
        return;
    }
    if (now < m_nNextTryMs)
        return;
    m_nNextTryMs = now + kReopenMs;
    if (!OpenDevice())
        return;
    m_bSpellSaid = false;
    log.AddStatusLine(owner + " opened " + LineText() + " again", true);
}

void CComPort::TakeLastBytes() {
    if (!m_hThread.joinable())
        return;
    // Set before the stop event so the reader, on waking, reads everything still queued before it
    // returns. The port stays open until StopAndClose, which then finds no thread to join.
    m_bDrainAtStop = true;
    m_hStopEvent->Set();
    m_hThread.join();
}

void CComPort::ReaderThread() {
    using platform::SerialDevice;
    std::uint8_t buffer[kReadChunk];
    for (;;) {
        SerialDevice::WaitResult ready = m_hPort.WaitReadable(*m_hStopEvent);
        if (ready == SerialDevice::WaitResult::Stopped) {
            // Bytes the line brought are the station's: a close stores them.
            for (std::int64_t n = 0; m_bDrainAtStop.load() && (n = m_hPort.ReadSome(buffer, sizeof buffer)) > 0;)
                if (m_nState.load() == kReading)
                    m_InputFifo.Write(buffer, static_cast<int>(n));
            return;
        }
        int error = 0;
        std::int64_t n = ready == SerialDevice::WaitResult::Readable ? m_hPort.ReadSome(buffer, sizeof buffer, &error) : -1;
        // Bytes read outside the reading state are taken off the line and discarded.
        if (n > 0 && m_nState.load() == kReading)
            m_InputFifo.Write(buffer, static_cast<int>(n));
        if (n < 0) {
            // The line is gone (a closed peer, an adapter pulled out): the dialog thread closes it
            // and opens the device again once it is back, which a fresh reader then serves.
            m_nLostError = error;
            // The error is stored before the flag, so KeepOpen, once it sees the flag, reads the
            // matching code.
            m_bLineLost = true;
            return;
        }
    }
}

int CComPort::StartReading() {
    m_nState = kReading;
    return 0;
}

HRESULT CComPort::GetStatus() const { return m_nState.load() == kReading ? S_OK : E_FAIL; }

HRESULT CComPort::Read(std::uint8_t* buf, int n, int* pnRead) {
    *pnRead = 0;
    if (GetStatus() != S_OK)
        return E_FAIL;
    *pnRead = m_InputFifo.Read(buf, n, nullptr);
    return S_OK;
}

HRESULT CComPort::Write(const std::uint8_t* buf, int n) {
    int written = 0;
    const HRESULT hr = WriteSome(buf, n, WriteTimeoutMs(n, m_nBaud), &written);
    // A partial write counts as failure. S_FALSE for a closed port passes through unchanged.
    return hr == S_OK && written != n ? E_FAIL : hr;
}

HRESULT CComPort::WriteSome(const std::uint8_t* buf, int n, int timeoutMs, int* pnWritten) {
    *pnWritten = 0;
    if (GetStatus() != S_OK)
        return E_FAIL;
    // In the reading state but with the port closed, as between a lost line and its reopening,
    // nothing is written.
    if (!m_hPort.IsOpen())
        return S_FALSE;
    if (n < 0)
        return E_FAIL;
    const std::int64_t taken = m_hPort.WriteSome(buf, static_cast<std::size_t>(n), timeoutMs);
    if (taken < 0)
        return E_FAIL;
    *pnWritten = static_cast<int>(taken);
    return S_OK;
}

HRESULT CComPort::SetDtrControl(int mode) {
    if (mode != 0 && mode != 1)
        return E_FAIL;  // no DTR handshake on this platform
    return m_hPort.SetDtr(mode == 1) ? S_OK : E_FAIL;
}
