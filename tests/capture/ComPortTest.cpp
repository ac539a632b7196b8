/*
 * Tests CComPort against pseudo-terminals that a ports file, written in SetUp and cleared in
 * TearDown, maps to COM names. A port must be opened and then StartReading called before Read and
 * Write work; ReadPort drains the reader's queue by looping Read inside WaitUntil. Helpers look at
 * /proc/self/task to count the process's threads and to see that every other one sleeps. They also
 * ask the slave side how many bytes wait in its input queue, so tests can tell bytes the reader
 * consumed from bytes still on the line.
 */
#include "capture/ComPort.h"

#include "support/PseudoTerminal.h"
#include "support/RecordingModemLines.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono;
using testsupport::PseudoTerminal;

namespace {

// There is one directory entry per thread of the process, this one included.
int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Every thread but this one is asleep (blocked in a wait), so none is between two steps.
bool OtherThreadsAsleep() {
    // The calling thread is skipped, since it is running while it checks.
    const std::string self = std::to_string(gettid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        if (entry.path().filename() == self)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The state letter follows the parenthesised command name, which may itself hold spaces or
        // parentheses, so it is found two characters after the last ')'. 'S' is an interruptible
        // sleep; an unreadable file or any other state counts as awake.
        const std::size_t end = text.rfind(')');
        if (end == std::string::npos || end + 2 >= text.size() || text[end + 2] != 'S')
            return false;
    }
    return true;
}

// What the port queued, until count bytes came or the timeout passed.
std::string ReadPort(CComPort& port, std::size_t count, milliseconds timeout = testsupport::kWaitLimit) {
    std::string got;
    testsupport::WaitUntil([&] {
        std::uint8_t buffer[4096];
        int n = 0;
        // Drains what is queued now, asking for no more than is still wanted, so any extra bytes
        // stay in the port for the next call.
        do {
            // A failed Read ends the wait early with whatever was gathered so far.
            if (port.Read(buffer, static_cast<int>(std::min(sizeof buffer, count - got.size())), &n) != S_OK)
                return true;
            got.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        } while (n > 0 && got.size() < count);
        return got.size() >= count;
    }, timeout);
    return got;
}

// The bytes waiting in the line's input queue, or -1.
int QueuedAt(const PseudoTerminal& line) {
    // -1 stands for a failed ioctl, so it cannot be mistaken for an empty queue.
    int waiting = -1;
    return ioctl(line.Slave(), TIOCINQ, &waiting) == 0 ? waiting : -1;
}

// Every value from 0 to 255 in order, including the control bytes that a cooked terminal would act
// on or translate.
std::string AllByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

// COM1 and COM2 are pseudo-terminals; COM5 names a missing device and COM6 a plain file.
class ComPortTest : public ::testing::Test {
protected:
    // COM5 points at a path that never exists and COM6 at a regular file, for the failed-open
    // cases.
    void SetUp() override {
        testsupport::WriteFileBytes(dir / "plain.txt", "not a line");
        testsupport::WriteFileBytes(dir / "ports.ini", "[ComPorts]\r\nCOM1=" + line.SlavePath() +
                                                           "\r\nCOM2=" + other.SlavePath() + "\r\nCOM5=" +
                                                           dir / "missing" + "\r\nCOM6=" + dir / "plain.txt" + "\r\n");
        platform::SetComPortsFile(dir / "ports.ini");
    }
    // Clears the mapping so that no later test reads a ports file from a directory deleted along
    // with this fixture.
    void TearDown() override { platform::SetComPortsFile(""); }

    testsupport::TempDir dir;
    PseudoTerminal line;
    PseudoTerminal other;
};

} // namespace

TEST(ComPortNameTest, LegacyAddressesMapToTheirPorts) {
    // The eleven listed base addresses give COM1 to COM11. Any other value is taken as the port
    // number itself, so 0x3F9 gives COM1017, and 0 and -3 are kept as they are.
    const std::pair<int, const char*> cases[] = {
        {0x3F8, "COM1"}, {0x2F8, "COM2"}, {0x3E8, "COM3"},   {0x2E8, "COM4"}, {0x2A0, "COM5"},
        {0x2A8, "COM6"}, {0x2B0, "COM7"}, {0x2B8, "COM8"},   {0x1A8, "COM9"}, {0x1B0, "COM10"},
        {0x1B8, "COM11"}, {5, "COM5"},    {0x3F9, "COM1017"}, {0, "COM0"},     {-3, "COM-3"},
    };
    for (const auto& [value, name] : cases)
        EXPECT_EQ(GetComPortName(value), name) << value;
}

TEST_F(ComPortTest, AllByteValuesPassUnchangedBothWays) {
    CComPort port;
    ASSERT_EQ(port.Open(1, 115200, 0, 1, 8), S_OK);
    port.StartReading();
    const std::string bytes = AllByteValues();

    // Two copies make 512 bytes, so the reader must hand out more than one pass of the values.
    line.WriteFarEnd(bytes + bytes);
    EXPECT_EQ(ReadPort(port, 512), bytes + bytes);

    ASSERT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), 256), S_OK);
    // Asking for 257 bytes, one more than was sent, lets any byte added on the way show up instead
    // of going unseen.
    EXPECT_EQ(line.ReadFarEnd(257, 500), bytes);
}

TEST_F(ComPortTest, LargeInputArrivesInOrder) {
    CComPort port;
    ASSERT_EQ(port.Open(1, 9600, 0, 1, 8), S_OK);
    port.StartReading();
    std::string bytes;
    // The i / 256 term shifts the pattern every 256 bytes, so a repeated or dropped block shows:
    // byte 0 is 0 while byte 256 is 1.
    for (int i = 0; i < 300000; ++i)
        bytes += static_cast<char>(i * 31 + i / 256);
    // The far end writes from its own thread, because with 300000 bytes the line can fill and hold
    // the writer until the port reads.
    std::thread far([&] { line.WriteFarEnd(bytes); });
    std::string got = ReadPort(port, bytes.size());
    far.join();
    EXPECT_EQ(got.size(), bytes.size());
    // Using EXPECT_TRUE on the comparison keeps a failure from printing two 300000-byte strings.
    EXPECT_TRUE(got == bytes);
}

// A pseudo-terminal keeps stop bits, mark/space and odd/even choice and the speed, but always
// reports 8 data bits without parity; MakeRawTermios is tested for those on its own.
TEST_F(ComPortTest, LineSettingsReachTheDevice) {
    struct Case {
        int baud;
        std::uint8_t parity, stopBits, dataBits;
        speed_t speed;
        tcflag_t parityBits;  // of PARODD | CMSPAR
        bool twoStops;
    };
    // Parity codes are 0 none, 1 odd, 2 even, 3 mark and 4 space; stop bits are 1 or 2.
    const Case cases[] = {
        {9600, 0, 1, 8, B9600, 0, false},             // 8N1
        {4800, 2, 2, 7, B4800, 0, true},              // 7E2
        {19200, 1, 1, 7, B19200, PARODD, false},      // 7O1
        {1200, 3, 1, 7, B1200, PARODD | CMSPAR, false},  // mark
        {2400, 4, 2, 8, B2400, CMSPAR, true},         // space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        CComPort port;
        ASSERT_EQ(port.Open(1, c.baud, c.parity, c.stopBits, c.dataBits), S_OK);
        termios tio{};
        ASSERT_EQ(tcgetattr(line.Slave(), &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(cfgetispeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), c.parityBits);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStops);
        // CLOCAL and CREAD are on and RTS/CTS flow is off, so the port neither waits on modem
        // lines nor holds output for a handshake.
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD | CRTSCTS), tcflag_t(CLOCAL | CREAD));
        // Raw input means no CR/LF translation, no XON/XOFF and no eighth-bit stripping, which the
        // all-byte-values test relies on.
        EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        // VMIN and VTIME of zero make a read return at once with whatever is queued.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

TEST_F(ComPortTest, PortHeldByAnotherOpenFails) {
    CComPort first, second;
    ASSERT_EQ(first.Open(1, 9600, 0, 1, 8), S_OK);
    // The line is held by first, so a second open of it fails and leaves second closed.
    EXPECT_EQ(second.Open(1, 9600, 0, 1, 8), E_FAIL);
    EXPECT_FALSE(second.IsOpen());
    // After that failure, second can still open a free line.
    EXPECT_EQ(second.Open(2, 9600, 0, 1, 8), S_OK) << "another line is free";
    EXPECT_EQ(first.Open(2, 9600, 0, 1, 8), E_FAIL) << "an open port does not open twice";
}

TEST_F(ComPortTest, FailedOpenLeavesAPortThatRefusesWrites) {
    struct Case {
        int port, baud;
        std::uint8_t parity, stopBits, dataBits;
    };
    // Data bits of 9 or 4, parity code 5 and a baud of 0 are rejected even on a line that exists.
    const Case cases[] = {
        {5, 9600, 0, 1, 8},  // no such device
        {6, 9600, 0, 1, 8},  // not a serial line
        {1, 9600, 0, 1, 9},  {1, 9600, 0, 1, 4}, {1, 9600, 5, 1, 8}, {1, 0, 0, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        CComPort port;
        EXPECT_EQ(port.Open(c.port, c.baud, c.parity, c.stopBits, c.dataBits), E_FAIL);
        EXPECT_FALSE(port.IsOpen());
        // After a failed open the port answers as idle: StartReading returns 0, GetStatus S_OK,
        // Write S_FALSE, and Read S_OK with no bytes. A port never opened differs: there Read and
        // Write give E_FAIL.
        EXPECT_EQ(port.StartReading(), 0);
        EXPECT_EQ(port.GetStatus(), S_OK);
        const std::uint8_t byte = 'x';
        EXPECT_EQ(port.Write(&byte, 1), S_FALSE);
        int n = -1;
        std::uint8_t buffer[4];
        EXPECT_EQ(port.Read(buffer, 4, &n), S_OK);
        EXPECT_EQ(n, 0);
    }
    // OpenByName takes only COM names; a device path is refused.
    EXPECT_EQ(CComPort().OpenByName("/dev/ttyS0", 9600, 0, 1, 8), E_FAIL) << "only COM names";
}

TEST_F(ComPortTest, BytesBeforeStartReadingAreDropped) {
    CComPort port;
    std::uint8_t buffer[16];
    int n = -1;
    // Read sets the count to 0 even when it fails.
    EXPECT_EQ(port.Read(buffer, 16, &n), E_FAIL);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(port.Write(buffer, 1), E_FAIL);
    ASSERT_EQ(port.Open(1, 9600, 0, 1, 8), S_OK);
    // Open alone is not enough: until StartReading the port reports E_FAIL for status, reads and
    // writes.
    EXPECT_EQ(port.GetStatus(), E_FAIL);
    EXPECT_EQ(port.Read(buffer, 16, &n), E_FAIL);
    EXPECT_EQ(port.Write(buffer, 1), E_FAIL);

    line.WriteFarEnd("early");
    // The bytes are in the line's input queue (WriteFarEnd); the reader thread must take them out.
    testsupport::WaitUntil([&] { return QueuedAt(line) == 0; });
    // Taken out is not yet dropped: the reader is done with them once it waits again.
    EXPECT_TRUE(testsupport::WaitUntil(OtherThreadsAsleep));
    // The input queue is still empty once the reader sleeps again, so the early bytes were
    // consumed by the port, not left on the line to arrive later.
    int waiting = -1;
    ASSERT_EQ(ioctl(line.Slave(), TIOCINQ, &waiting), 0);
    ASSERT_EQ(waiting, 0);

    port.StartReading();
    line.WriteFarEnd("late and longer");
    // Only the later bytes come out, and the short wait after them shows that "early" was not held
    // back behind them.
    EXPECT_EQ(ReadPort(port, 15), "late and longer");
    EXPECT_EQ(ReadPort(port, 1, milliseconds(50)), "");
}

TEST_F(ComPortTest, ShortReadLeavesTheRestQueued) {
    CComPort port;
    ASSERT_EQ(port.Open(1, 9600, 0, 1, 8), S_OK);
    port.StartReading();
    line.WriteFarEnd("0123456789");
    EXPECT_EQ(ReadPort(port, 4), "0123");
    EXPECT_EQ(ReadPort(port, 6), "456789");
}

TEST_F(ComPortTest, DtrFollowsTheModemLines) {
    std::vector<std::string> log;
    // For this scope, each port's modem lines are a recording double that appends every change to
    // log.
    platform::ScopedModemLines fake(
        [&](int, const std::string&) { return std::make_unique<testsupport::RecordingModemLines>(log); });

    CComPort never;
    // A port that was never opened has no lines to set.
    EXPECT_EQ(never.SetDtrControl(1), E_FAIL);
    CComPort alarm;
    ASSERT_EQ(alarm.Open(1, 9600, 0, 1, 8), S_OK);
    EXPECT_EQ(alarm.SetDtrControl(0), S_OK);
    EXPECT_EQ(alarm.SetDtrControl(1), S_OK);
    EXPECT_EQ(alarm.SetDtrControl(2), E_FAIL) << "no DTR handshake here";
    // The first "DTR on" comes before both successful calls, so opening raises DTR; mode 2 is
    // refused and logs nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"DTR on", "DTR off", "DTR on"}));
}

TEST_F(ComPortTest, DestroyingAnIdlePortJoinsItsThreadAtOnce) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts threads of its own, so the process's count says nothing";
#endif
    const int before = ThreadCount();
    // The port is held in a shared_ptr so that ownership can move into the timed lambda, and the
    // destructor, which joins the reader, runs inside EndsWithin.
    auto port = std::make_shared<CComPort>();
    ASSERT_EQ(port->Open(1, 9600, 0, 1, 8), S_OK);
    port->StartReading();
    // StartReading adds exactly one thread.
    EXPECT_EQ(ThreadCount(), before + 1);
    // The reader waits in poll() without a time limit: only the stop ends it.
    EXPECT_TRUE(testsupport::EndsWithin([port = std::move(port)]() mutable { port.reset(); }));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ThreadCount() == before; }));

    // Destroying a port that never opened, where StartReading did nothing, also ends at once.
    EXPECT_TRUE(testsupport::EndsWithin([] { CComPort().StartReading(); }));
}

TEST_F(ComPortTest, ClosedPeerCostsNoCpu) {
    auto port = std::make_shared<CComPort>();
    ASSERT_EQ(port->Open(1, 9600, 0, 1, 8), S_OK);
    port->StartReading();
    // With both ends closed, the port's device stays hung up; a reader that kept polling on it
    // would spin.
    line.CloseSlave();
    line.CloseMaster();

    auto cpuMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
    };
    const double cpuBefore = cpuMs();
    std::this_thread::sleep_for(seconds(1));
    // Less than 100 ms of process CPU over a one-second sleep shows that the reader is waiting,
    // not looping.
    EXPECT_LT(cpuMs() - cpuBefore, 100.0);

    const std::uint8_t byte = 'x';
    // With the far end gone a write fails, and destruction still ends in time.
    EXPECT_EQ(port->Write(&byte, 1), E_FAIL) << "the far end is gone";
    EXPECT_TRUE(testsupport::EndsWithin([port = std::move(port)]() mutable { port.reset(); }));
}
