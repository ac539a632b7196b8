/*
 * Opens a serial line as a raw device held exclusively, and reads and writes it without blocking.
 * Open locks the line with flock and TIOCEXCL and builds its settings in MakeRawTermios. A rate
 * with no termios constant is set afterwards through the termios2 helpers. Close clears TIOCEXCL
 * again. A COM name maps to a device through the ComPorts section of the settings file named by
 * SetComPortsFile, else to /dev/ttyS(n-1). One mutex guards that file name and the modem-lines
 * factory that ScopedModemLines installs, which Open calls for each line it opens.
 */
#include "platform/SerialDevice.h"

#include "platform/Event.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace detail {
bool SetOtherBaudRate(int fd, int baud);  // SerialBaud.cpp
int LineBaudRate(int fd);
} // namespace detail

namespace {

// B0 marks a rate with no constant: 115200 gives B115200, while 250000 gives B0 and is set through
// SetOtherBaudRate.
speed_t StandardSpeed(int baud) {
    static const struct {
        int baud;
        speed_t speed;
    } kSpeeds[] = {
        {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
        {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
        {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
        {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
        {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
        {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& s : kSpeeds)
        if (s.baud == baud)
            return s.speed;
    return B0;
}

// Default DTR control: TIOCMBIS raises and TIOCMBIC lowers only the DTR bit.
class TermiosModemLines : public IModemLines {
public:
    explicit TermiosModemLines(int fd) : m_fd(fd) {}
    bool SetDtr(bool raised) override {
        int bits = TIOCM_DTR;
        return ioctl(m_fd, raised ? TIOCMBIS : TIOCMBIC, &bits) == 0;
    }

private:
    int m_fd;
};

std::mutex g_seamMutex;
ModemLinesFactory g_modemLinesFactory;
std::string g_comPortsFile;

// The factory is called while the lock is held, so ScopedModemLines cannot clear it in the middle
// of a call.
std::unique_ptr<IModemLines> MakeModemLines(int fd, const std::string& devicePath) {
    std::lock_guard lock(g_seamMutex);
    if (g_modemLinesFactory)
        return g_modemLinesFactory(fd, devicePath);
    return std::make_unique<TermiosModemLines>(fd);
}

} // namespace

bool MakeRawTermios(const SerialSettings& settings, termios& tio) {
    // Indexed by dataBits - 5, which the range check keeps within 0..3; 8 data bits gives CS8.
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (settings.dataBits < 5 || settings.dataBits > 8 || settings.baud <= 0)
        return false;
    cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Every framing bit is cleared first, so only the ones chosen below remain; CLOCAL ignores the
    // modem status lines and CREAD enables receiving.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | kSizes[settings.dataBits - 5];
    switch (settings.parity) {
    case SerialParity::None: break;
    case SerialParity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    case SerialParity::Even: tio.c_cflag |= PARENB; break;
    // Mark parity is stick parity with PARODD, so the parity bit is always 1; Space is CMSPAR
    // alone, so it is always 0.
    case SerialParity::Mark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SerialParity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
    }
    if (settings.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    // With both at 0, a read returns at once with whatever has arrived, even nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // A rate with no constant keeps the speed that tcgetattr read; Open sets the real rate after
    // tcsetattr.
    if (speed_t speed = StandardSpeed(settings.baud); speed != B0) {
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
    }
    return true;
}

ScopedModemLines::ScopedModemLines(ModemLinesFactory factory) {
    std::lock_guard lock(g_seamMutex);
    g_modemLinesFactory = std::move(factory);
}

ScopedModemLines::~ScopedModemLines() {
    std::lock_guard lock(g_seamMutex);
    g_modemLinesFactory = nullptr;
}

void SetComPortsFile(const std::string& iniPath) {
    std::lock_guard lock(g_seamMutex);
    g_comPortsFile = iniPath;
}

// Takes "COM" in any case plus 1 to 9 digits, so the number cannot overflow; "com03" looks up key
// COM3 and falls back to /dev/ttyS2, and COM0 is refused.
std::string ComPortDevicePath(const std::string& portName) {
    if (portName.size() < 4 || portName.size() > 12 || !EqualsNoCase(portName.substr(0, 3), "COM"))
        return {};
    unsigned number = 0;
    for (std::size_t i = 3; i < portName.size(); ++i) {
        if (portName[i] < '0' || portName[i] > '9')
            return {};
        number = number * 10 + static_cast<unsigned>(portName[i] - '0');
    }
    if (number == 0)
        return {};
    std::string iniPath;
    {
        std::lock_guard lock(g_seamMutex);
        // The name is copied under the lock, and the settings file is read outside it.
        iniPath = g_comPortsFile;
    }
    if (!iniPath.empty()) {
        std::string device =
            GetPrivateProfileString("ComPorts", "COM" + std::to_string(number), "", 4096, iniPath);
        if (!device.empty())
            return device;
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

SerialDevice::~SerialDevice() { Close(); }

bool SerialDevice::Open(const std::string& devicePath, const SerialSettings& settings) {
    Close();
    int fd;
    do {
        // O_NONBLOCK keeps open from waiting on the carrier and makes reads and writes return at
        // once; O_NOCTTY keeps the line from becoming our controlling terminal.
        fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    termios tio{};
    // The lock keeps out our own other ports and cooperating programs; TIOCEXCL the rest (but root).
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno == EWOULDBLOCK)
        errno = EBUSY;  // says "in use" where the lock's own word would say "try again"
    const bool exclusive = locked && tcgetattr(fd, &tio) == 0 && ioctl(fd, TIOCEXCL) == 0;
    const bool settable = exclusive && MakeRawTermios(settings, tio);
    if (exclusive && !settable)
        errno = EINVAL;  // settings no line can take
    // The termios2 call comes after tcsetattr, so the rate it sets is the last one written to the
    // line.
    bool ok = settable && tcsetattr(fd, TCSANOW, &tio) == 0 &&
              (StandardSpeed(settings.baud) != B0 || detail::SetOtherBaudRate(fd, settings.baud));
    if (!ok) {
        // Keeps the errno of the failing step across the ioctl and close calls below.
        int saved = errno;
        // The flag stays on the line after our close: others holding it open could not reopen it.
        if (exclusive)
            ioctl(fd, TIOCNXCL);
        close(fd);
        errno = saved;
        return false;
    }
    m_fd = fd;
    m_modemLines = MakeModemLines(fd, devicePath);
    return true;
}

void SerialDevice::Close() {
    m_modemLines.reset();
    if (m_fd < 0)
        return;
    ioctl(m_fd, TIOCNXCL);
    close(m_fd);
    m_fd = -1;
}

SerialDevice::WaitResult SerialDevice::WaitReadable(const Event& stop) const {
    // Waits with no timeout on the stop event and the line; the stop event is checked first, so a
    // stop wins even when data is waiting.
    pollfd fds[2] = {{stop.Fd(), POLLIN, 0}, {m_fd, POLLIN, 0}};
    int rc;
    do {
        rc = poll(fds, 2, -1);
    } while (rc < 0 && errno == EINTR);
    if (fds[0].revents & POLLIN)
        return WaitResult::Stopped;
    if (rc > 0 && (fds[1].revents & POLLIN))
        return WaitResult::Readable;
    // Covers a hang-up or error on the line with no data, and a failed poll.
    return WaitResult::Broken;
}

// Returns the byte count read, 0 when nothing has arrived yet or the call was interrupted, and -1
// on a hang-up (error 0) or a failure (error set to errno).
std::int64_t SerialDevice::ReadSome(void* buffer, std::size_t count, int* error) const {
    ssize_t n = read(m_fd, buffer, count);
    if (n > 0)
        return n;
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    // 0 from a non-blocking tty is a hang-up
    if (error != nullptr)
        *error = n < 0 ? errno : 0;
    return -1;
}

bool SerialDevice::Write(const void* data, std::size_t count, int timeoutMs) const {
    return WriteSome(data, count, timeoutMs) == static_cast<std::int64_t>(count);
}

// Writes until every byte is out or the deadline passes, polling for room when the line is full.
// The result may be short on timeout, for example 60 of 100 bytes, and is -1 only when an error
// comes before the first byte.
std::int64_t SerialDevice::WriteSome(const void* data, std::size_t count, int timeoutMs) const {
    using std::chrono::steady_clock;
    const auto deadline = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    const auto failed = [&]() -> std::int64_t { return done > 0 ? static_cast<std::int64_t>(done) : -1; };
    while (done < count) {
        ssize_t n = write(m_fd, p + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return failed();
        // The deadline is checked only after a write that could not go ahead, so a line that keeps
        // taking bytes never times out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd pfd{m_fd, POLLOUT, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return failed();
        if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
            return failed();
    }
    return static_cast<std::int64_t>(done);
}

// False when no line is open, since m_modemLines is null then.
bool SerialDevice::SetDtr(bool raised) { return m_modemLines && m_modemLines->SetDtr(raised); }

// Reads the output speed through termios2, so a rate with no constant reports its real value; -1
// when closed or when the read fails.
int SerialDevice::BaudRate() const { return m_fd < 0 ? -1 : detail::LineBaudRate(m_fd); }

} // namespace platform
