#include <benchmark/benchmark.h>

#include <pty.h>
#include <random>
#include <string>
#include <unistd.h>

#include "BenchSupport.h"
#include "capture/ComWireService.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/SerialDevice.h"

namespace {

// The far end of the line: a pseudo-terminal pair whose slave the service opens as COM1.
class FarEnd {
public:
    FarEnd() {
        if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) == 0)
            m_slavePath = ttyname(m_slave);
    }
    ~FarEnd() {
        if (m_slave >= 0)
            close(m_slave);
        if (m_master >= 0)
            close(m_master);
    }
    bool Ok() const { return !m_slavePath.empty(); }
    const std::string& SlavePath() const { return m_slavePath; }
    bool Send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

// Time from the far end's write to the story that ReadStory completes, polled back to back: the
// pipeline's own 250 ms tick is left out, so this is what the reader thread and the FIFO add.
void BM_SerialWriteToStory(benchmark::State& state) {
    FarEnd line;
    if (!line.Ok()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const std::string ini = "/tmp/halvor-bench-ports-" + std::to_string(std::random_device()()) + ".ini";
    platform::WritePrivateProfileString("ComPorts", "COM1", line.SlavePath(), ini);
    platform::SetComPortsFile(ini);

    benchsupport::QuietStation station;
    CComWireService service(station);
    service.SetEndMarkers("\r\nNNNN", nullptr, nullptr, true);
    service.ConfigureInput("12,1,115200,N,8,1", 100);
    platform::SetComPortsFile("");
    platform::RemoveFile(ini);
    if (!service.IsInputOpen()) {
        state.SkipWithError("port did not open");
        return;
    }

    const std::string story = std::string(static_cast<std::size_t>(state.range(0)), 'x') + "\r\nNNNN";
    const std::uint8_t* raw = nullptr;
    int n = 0;
    for (auto _ : state) {
        if (!line.Send(story)) {
            state.SkipWithError("far end refused the bytes");
            break;
        }
        while (!service.ReadStory(&raw, &n)) {
        }
        service.ResetStory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(story.size()));
}
BENCHMARK(BM_SerialWriteToStory)->Arg(64)->Arg(2000)->Arg(60000)->UseRealTime();

} // namespace
