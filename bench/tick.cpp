// CPU of one 250 ms tick of the main dialog with N idle serial services, each on its own
// pseudo-terminal with its reader thread waiting: what the station costs while nothing arrives.
// Process CPU time per tick, so the reader threads count too.
#include "BenchSupport.h"
#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "capture/ComWireService.h"
#include "platform/DialogView.h"
#include "platform/NativePath.h"
#include "platform/SerialDevice.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class SilentView : public platform::IDialogView {
public:
    void SetStatusText(const std::string&) override {}
    void ShowMessageBox(const std::string&, const std::string&) override {}
};

struct PseudoTerminals {
    explicit PseudoTerminals(int count) {
        for (int i = 0; i < count; ++i) {
            int master = -1, slave = -1;
            // If openpty fails, the loop stops early and leaves fewer paths than asked.
            // BM_IdleTick compares the count and skips instead of running with fewer lines.
            if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
                return;
            fds.push_back(master);
            fds.push_back(slave);
            slavePaths.push_back(ttyname(slave));
        }
    }
    // Closes both ends of every pair that was opened, after the dialog has already closed its
    // lines.
    ~PseudoTerminals() {
        for (int fd : fds)
            close(fd);
    }
    std::vector<int> fds;
    std::vector<std::string> slavePaths;
};

void BM_IdleTick(benchmark::State& state) {
    const int services = static_cast<int>(state.range(0));
    PseudoTerminals lines(services);
    if (static_cast<int>(lines.slavePaths.size()) != services) {
        state.SkipWithError("not enough pseudo-terminals");
        return;
    }
    const benchsupport::BenchFolder folder;
    const std::string& base = folder.Path();
    std::filesystem::create_directory(base + "HALVFEED");
    {
        // No wire file: an idle tick never writes to it.
        std::ofstream ini(base + "HALVFEED/HALVFEED.INI", std::ios::binary);
        ini << "[Halvor32]\r\n";
        // Service n names COMn, and COMn maps to the n-th slave path below. With 100 services, the
        // file names COM1 to COM100.
        for (int n = 1; n <= services; ++n)
            ini << "Service" << n << "=0," << n << ",9600,N,8,1\r\n";
        ini << "[ComPorts]\r\n";
        for (int n = 1; n <= services; ++n)
            ini << "COM" << n << "=" << lines.slavePaths[static_cast<std::size_t>(n - 1)] << "\r\n";
    }
    // The base folder is process-wide, so it is saved here and restored at the end for the
    // benchmarks that run after this one.
    const std::string previousBase = platform::BaseFolder();
    platform::SetBaseFolder(base);
    {
        SilentView view;
        CHalvor32Dlg dlg(view);
        const char* argv[] = {"bench_tick", "NoSplash", nullptr};
        g_theApp.InitInstance(2, argv, dlg, [&](CHalvor32Dlg& running) {
            int open = 0;
            for (int slot = 0; slot < services; ++slot) {
                const CComWireService* service = running.Service(slot);
                // Counts the services whose input opened. An empty slot counts as not open.
                open += service != nullptr && service->IsInputOpen() ? 1 : 0;
            }
            if (open != services) {
                state.SkipWithError("a serial service did not open its line");
                return;
            }
            // Each iteration is one timer tick with nothing arriving. The process CPU time
            // therefore includes the waiting reader threads.
            for (auto _ : state)
                running.OnTimer(1);
            // Closed inside the callback, before the dialog and the pseudo-terminals go out of
            // scope.
            running.CloseDown();
        });
    }
    // Resets the global app so the next argument starts from a fresh instance.
    g_theApp = CHalvor32App{};
    platform::SetBaseFolder(previousBase);
    platform::SetComPortsFile("");
}

// Running with one service and with a hundred shows how the idle cost grows with the number of
// services.
BENCHMARK(BM_IdleTick)->Arg(1)->Arg(100)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

} // namespace
