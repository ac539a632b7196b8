#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct termios;

namespace platform {

class Event;

enum class SerialParity { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

struct SerialSettings {
    int baud = 9600;
    SerialParity parity = SerialParity::None;
    int dataBits = 8;  // 5 to 8
    int stopBits = 1;  // 2 gives two stop bits, anything else one
};

// The line in raw mode with the settings: no translation, no flow control, reads return at once.
// False for data bits outside 5..8. A baud rate without a B constant is left for termios2.
bool MakeRawTermios(const SerialSettings& settings, termios& tio);

// The modem control lines of an open port. Pseudo-terminals have none, so tests put a fake in place.
class IModemLines {
public:
    virtual ~IModemLines() = default;
    virtual bool SetDtr(bool raised) = 0;
};

using ModemLinesFactory = std::function<std::unique_ptr<IModemLines>(int fd, const std::string& devicePath)>;

// While it lives, ports opened get their modem lines from the factory; does not nest.
class ScopedModemLines {
public:
    explicit ScopedModemLines(ModemLinesFactory factory);
    ~ScopedModemLines();
    ScopedModemLines(const ScopedModemLines&) = delete;
    ScopedModemLines& operator=(const ScopedModemLines&) = delete;
};

// The settings file whose [ComPorts] section names the device of a port ("COM3=/dev/ttyUSB0").
// Start-up sets it once; the keys are read without write-back.
void SetComPortsFile(const std::string& iniPath);
// "COM<n>", n >= 1: [ComPorts] "COM<n>", else "/dev/ttyS<n-1>". Empty for any other name.
std::string ComPortDevicePath(const std::string& portName);

// One serial device, opened for exclusive use (flock and TIOCEXCL) in non-blocking raw mode.
// One thread may read while another writes; Close only when neither does.
class SerialDevice {
public:
    enum class WaitResult { Readable, Stopped, Broken };

    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // False with errno set; a line another program holds is EBUSY.
    bool Open(const std::string& devicePath, const SerialSettings& settings);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Blocks until bytes wait, stop is set (it wins), or the line hung up or failed.
    WaitResult WaitReadable(const Event& stop) const;
    // Bytes read; 0 when none are waiting; -1 after a hang-up or an error, with the error's errno
    // (0 for a hang-up) in *error when asked for.
    std::int64_t ReadSome(void* buffer, std::size_t count, int* error = nullptr) const;
    // All count bytes, or false once timeoutMs passed or the line failed.
    bool Write(const void* data, std::size_t count, int timeoutMs) const;
    // The bytes the line took of count: all, or fewer once timeoutMs passed (0 takes only what
    // fits at once) or the line failed after taking some; -1 when it failed before taking any.
    std::int64_t WriteSome(const void* data, std::size_t count, int timeoutMs) const;
    bool SetDtr(bool raised);
    // The line's baud rate as the driver holds it, or -1.
    int BaudRate() const;

private:
    int m_fd = -1;
    std::unique_ptr<IModemLines> m_modemLines;
};

} // namespace platform
