/*
 * Checks the serial layer against pseudo-terminals. MakeRawTermios turns SerialSettings of baud,
 * parity, data bits and stop bits into raw termios flags, and SerialDevice opens the slave side,
 * then writes with a time limit or takes only what fits at once. ComPortDevicePath maps COM port
 * names through a settings file or to /dev/ttyS, and a failed open must leave the line without
 * exclusive use.
 */
#include "platform/SerialDevice.h"

#include "support/PseudoTerminal.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>

using namespace platform;

// tio starts with line editing, echo, signals, CR translation and both software and hardware flow
// control set, so the test shows that MakeRawTermios clears each. CLOCAL and CREAD must end up
// set, and VMIN and VTIME of 0 make reads return at once.
TEST(SerialDeviceTest, RawTermiosCarriesFrameSettings) {
    struct Case {
        SerialSettings settings;
        tcflag_t size;
        tcflag_t parity;  // of PARENB | PARODD | CMSPAR
        bool twoStops;
    };
    // Mark parity sets PARODD with CMSPAR, while Space leaves PARODD clear; 2 stop bits set
    // CSTOPB, while 1 and 3 do not.
    const Case cases[] = {
        {{9600, SerialParity::None, 8, 1}, CS8, 0, false},
        {{4800, SerialParity::Even, 7, 2}, CS7, PARENB, true},
        {{1200, SerialParity::Odd, 6, 3}, CS6, PARENB | PARODD, false},
        {{300, SerialParity::Mark, 5, 1}, CS5, PARENB | PARODD | CMSPAR, false},
        {{19200, SerialParity::Space, 8, 2}, CS8, PARENB | CMSPAR, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.settings.parity));
        termios tio{};
        tio.c_iflag = ICRNL | IXON | IXOFF | IXANY;
        tio.c_oflag = OPOST | ONLCR;
        tio.c_lflag = ICANON | ECHO | ISIG;
        tio.c_cflag = CRTSCTS | PARENB | CSTOPB | CS8;
        ASSERT_TRUE(MakeRawTermios(c.settings, tio));
        EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD | CRTSCTS), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(tio.c_iflag & (ICRNL | IXON | IXOFF | IXANY), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
    termios tio{};
    // Data bits of 4 or 9 and a zero baud rate are refused.
    EXPECT_FALSE(MakeRawTermios({9600, SerialParity::None, 4, 1}, tio));
    EXPECT_FALSE(MakeRawTermios({9600, SerialParity::None, 9, 1}, tio));
    EXPECT_FALSE(MakeRawTermios({0, SerialParity::None, 8, 1}, tio));
}

// 12345 and 31250 are not standard termios rates, yet BaudRate reads back each as set.
TEST(SerialDeviceTest, StandardAndOtherBaudRatesReachTheLine) {
    for (int baud : {9600, 115200, 12345, 31250}) {
        SCOPED_TRACE(baud);
        testsupport::PseudoTerminal pty;
        SerialDevice device;
        ASSERT_TRUE(device.Open(pty.SlavePath(), {baud, SerialParity::None, 8, 1}));
        EXPECT_EQ(device.BaudRate(), baud);
    }
}

// Nobody reads the master side, so the write cannot finish and must give up near its 200 ms limit;
// the bounds leave room for scheduling delays.
TEST(SerialDeviceTest, WriteNobodyDrainsGivesUpAtItsTimeLimit) {
    testsupport::PseudoTerminal pty;
    SerialDevice device;
    ASSERT_TRUE(device.Open(pty.SlavePath(), {}));
    const std::string bytes(1 << 20, 'x');
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(device.Write(bytes.data(), bytes.size(), 200));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 150);
    EXPECT_LT(ms, 2000);
}

// With a zero time limit WriteSome returns how many bytes it took. Reading exactly that many from
// the far end makes room for the next call, and the pass limit ends the loop if progress stops.
TEST(SerialDeviceTest, WriteSomeTakesWhatFitsWithoutWaitingAndTheRestInOrderLater) {
    testsupport::PseudoTerminal pty;
    SerialDevice device;
    ASSERT_TRUE(device.Open(pty.SlavePath(), {}));
    std::string bytes;
    for (int i = 0; bytes.size() < 300000; ++i)
        bytes += std::to_string(i) + ' ';

    // Nobody reads: the line holds far less than this.
    const std::int64_t first = device.WriteSome(bytes.data(), bytes.size(), 0);
    ASSERT_GT(first, 0);
    ASSERT_LT(first, static_cast<std::int64_t>(bytes.size()));
    std::string got = pty.ReadFarEnd(static_cast<std::size_t>(first), 5000);
    for (int pass = 0; got.size() < bytes.size() && pass < 10000; ++pass) {
        const std::int64_t n = device.WriteSome(bytes.data() + got.size(), bytes.size() - got.size(), 0);
        ASSERT_GE(n, 0);
        got += pty.ReadFarEnd(static_cast<std::size_t>(n), 5000);
    }
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes) << "every byte once, in order";

    pty.CloseMaster();
    EXPECT_EQ(device.WriteSome(bytes.data(), 10, 0), -1) << "a line that hung up takes nothing";
}

// A configured name matches in any case, and an unconfigured COMn goes to /dev/ttyS with n minus
// 1, so COM1 is ttyS0 and COM10 is ttyS9. Zero, a bare or negative number, trailing text, another
// prefix, an empty name and a number too large all give an empty path.
TEST(SerialDeviceTest, PortNamesLeadToConfiguredDevicesElseToTtyS) {
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "ports.ini", "[ComPorts]\r\nCOM3=/dev/pts/77\r\nCOM12=/dev/ttyUSB0\r\n");
    SetComPortsFile(dir / "ports.ini");
    const std::pair<std::string, std::string> cases[] = {
        {"COM3", "/dev/pts/77"}, {"com3", "/dev/pts/77"}, {"COM12", "/dev/ttyUSB0"}, {"COM1", "/dev/ttyS0"},
        {"COM10", "/dev/ttyS9"}, {"COM0", ""},           {"COM", ""},              {"COM-1", ""},
        {"COM1x", ""},           {"LPT1", ""},           {"", ""},                 {"COM99999999999", ""},
    };
    for (const auto& [name, device] : cases)
        EXPECT_EQ(ComPortDevicePath(name), device) << name;
    // Without a settings file, COM3 falls back to /dev/ttyS2.
    SetComPortsFile("");
    EXPECT_EQ(ComPortDevicePath("COM3"), "/dev/ttyS2");
}

// TIOCGEXCL reports whether the terminal is in exclusive mode; after an open that fails on bad
// data bits or a zero baud rate, it must read 0.
TEST(SerialDeviceTest, FailedOpenLeavesTheLineSharedAsItFoundIt) {
    const SerialSettings refused[] = {{9600, SerialParity::None, 9, 1}, {0, SerialParity::None, 8, 1}};
    for (const SerialSettings& settings : refused) {
        testsupport::PseudoTerminal pty;
        SerialDevice device;
        EXPECT_FALSE(device.Open(pty.SlavePath(), settings));
        int exclusive = -1;
        ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << "data bits " << settings.dataBits << ", baud " << settings.baud;
    }
}
