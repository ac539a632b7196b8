// Throughput of received bytes: from the far end of a pseudo-terminal through the port's reader
// thread into its input FIFO and out through CComPort::Read, and of the FIFO alone.
#include "BenchSupport.h"
#include "capture/ComPort.h"
#include "foundation/FIFOBuffer.h"
#include "platform/SerialDevice.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <pty.h>
#include <unistd.h>
#include <vector>

namespace {

// Opens a pseudo-terminal pair and writes an ini that maps COM1 to the slave's name, so Open(1,
// ...) reaches the slave. After StartReading, each iteration pushes one chunk into the master and
// drains it back through Read until every byte has arrived.
void BM_PseudoTerminalIntoFifo(benchmark::State& state) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("openpty failed");
        return;
    }
    const benchsupport::BenchFolder folder;
    const std::string ini = folder / "ports.ini";
    // The temporary ini has one [ComPorts] section with CRLF line ends. COM1 names the slave
    // device path.
    std::ofstream(ini) << "[ComPorts]\r\nCOM1=" << ttyname(slave) << "\r\n";
    platform::SetComPortsFile(ini);
    {
        CComPort port;
        if (port.Open(1, 115200, 0, 1, 8) != S_OK) {
            state.SkipWithError("port did not open");
        } else {
            port.StartReading();
            const auto chunk = static_cast<std::size_t>(state.range(0));
            std::vector<std::uint8_t> out(chunk, 0x5A), in(chunk);
            for (auto _ : state) {
                std::size_t sent = 0, received = 0;
                // A write may accept fewer bytes than asked, so sends and reads alternate. The
                // loop ends only once Read has reported all chunk bytes.
                while (received < chunk) {
                    if (sent < chunk) {
                        ssize_t n = write(master, out.data() + sent, chunk - sent);
                        if (n > 0)
                            sent += static_cast<std::size_t>(n);
                    }
                    int n = 0;
                    // Asking for only chunk - received keeps the total from passing chunk. Each
                    // read lands at the start of in, since its contents are never checked.
                    port.Read(in.data(), static_cast<int>(chunk - received), &n);
                    received += static_cast<std::size_t>(n);
                }
            }
            // One iteration carries range(0) bytes, e.g. 4096.
            state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
        }
    }
    platform::SetComPortsFile("");
    close(slave);
    close(master);
}
// The bytes move on the port's reader thread, so real time is measured rather than this thread's
// CPU time.
BENCHMARK(BM_PseudoTerminalIntoFifo)->Arg(1000)->Arg(4096)->Arg(65536)->UseRealTime();

// Measures the FIFO alone: each iteration writes chunk bytes and asks to read the same count back
// into the same buffer.
void BM_FifoWriteThenRead(benchmark::State& state) {
    CFIFOBuffer fifo;
    const auto chunk = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(chunk), 0x5A);
    for (auto _ : state) {
        fifo.Write(bytes.data(), chunk);
        benchmark::DoNotOptimize(fifo.Read(bytes.data(), chunk, nullptr));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * chunk);
}
BENCHMARK(BM_FifoWriteThenRead)->Arg(1000)->Arg(65536);

} // namespace
