// The timer loop, the main dialog's handlers and the shutdown.
#include "access/FTPFile.h"
#include "access/FileWork.h"
#include "access/FtpClientPool.h"
#include "app/ExitPassword.h"
#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "capture/ComWireService.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/SerialDevice.h"
#include "platform/StationTemp.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingView.h"
#include "support/ServerProcess.h"
#include "support/ServerRecords.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "wirefile/WireBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The recording view with the check boxes, the list selection and the exit warning of a window.
class WindowView : public testsupport::RecordingView {
public:
    // Check box states are kept by control id, and an id never set reads as unchecked.
    void SetCheck(int id, bool checked) override { checks[id] = checked; }
    bool GetCheck(int id) const override {
        auto it = checks.find(id);
        return it != checks.end() && it->second;
    }
    // Tests set this to a service slot, or leave -1 for no selection.
    int SelectedServiceData() const override { return selected; }
    void SetTrayModes(int iconMode, int taskbarMode) override { trayModes = {iconMode, taskbarMode}; }
    // Counts each exit prompt and answers it with the entry and confirmation the test set
    // beforehand.
    bool AskExitPassword(std::string& typed) override {
        ++exitWarnings;
        typed = exitEntry;
        return exitConfirmed;
    }
    // Records the line as the base view does, then lets a test inspect other state at the moment a
    // given status appears.
    void SetStatusText(const std::string& text) override {
        RecordingView::SetStatusText(text);
        if (onStatus)
            onStatus(text);
    }

    std::map<int, bool> checks;
    int selected = -1;
    std::pair<int, int> trayModes{-1, -1};
    int exitWarnings = 0;
    std::string exitEntry;
    bool exitConfirmed = false;
    std::function<void(const std::string&)> onStatus;
};

// A folder-input service that hands out what the test queues, one read per poll, and can run
// a hook inside its read (as a modal loop inside the pipeline would).
class QueueService : public CComWireService {
public:
    // Folder input counts as open without any port, so the timer polls this service.
    explicit QueueService(IServiceContext& context, std::vector<std::string>* events = nullptr, std::string name = {})
        : CComWireService(context), m_events(events), m_name(std::move(name)) {
        m_nInputType = kInputFolder;
    }
    // Logs its deletion under its name, so tests see when and in what order the dialog deletes
    // services.
    ~QueueService() override {
        if (m_events)
            m_events->push_back("deleted " + m_name);
    }

    // The count rises before the hook runs, so a tick nested in the hook already sees this read. A
    // queued block is handed out once, both as raw bytes and char by char through AddChar, and is
    // then cleared.
    bool ReadInput(const std::uint8_t** ppRaw, int* pnRaw, bool /*bFeed*/) override {
        ++reads;
        *ppRaw = nullptr;
        *pnRaw = 0;
        if (duringRead)
            duringRead();
        if (next.empty())
            return false;
        // The block is copied into a member so the raw pointer stays valid after next is cleared.
        m_block = next;
        next.clear();
        *ppRaw = reinterpret_cast<const std::uint8_t*>(m_block.data());
        *pnRaw = static_cast<int>(m_block.size());
        for (char ch : m_block)
            AddChar(ch);
        return false;
    }

    int reads = 0;
    std::string next;
    std::function<void()> duringRead;

private:
    std::vector<std::string>* m_events;
    std::string m_name;
    std::string m_block;
};

// A service whose file work gets stuck in a system call (a hung mount) halfway through an FTP
// operation it began before the close, and goes on with it once the test lets it.
class StuckFileWorkService : public CComWireService {
public:
    // Shared by the test and the worker. The flag shows the job is waiting, release lets it go on,
    // and failure carries the error it ends with.
    struct Stuck {
        std::atomic<bool> stuck{false};
        std::promise<void> release;
        std::promise<std::string> failure;  // what the operation said once it went on
    };

    StuckFileWorkService(IServiceContext& context, const std::string& url, std::shared_ptr<Stuck> stuck)
        : CComWireService(context), m_Work(context.Workers()) {
        // The job applies its deadline to a fresh FTP file and signals that it is stuck. It then
        // waits for the release, tries FindFirst on the URL, and reports the file's last error.
        // The release future is shared so the lambda holds it by copy.
        m_Work.Post([url, stuck, released = stuck->release.get_future().share()](const FileWorkDeadline& deadline) {
            CFTPFile file;
            deadline.Apply(file);
            stuck->stuck = true;
            released.wait();
            std::string name;
            file.FindClose(file.FindFirst(url, name));
            stuck->failure.set_value(file.LastError());
            return FileWorkOutcome{};
        });
    }
    // Stop requests go to the file work, so closing the dialog reaches the posted job.
    void RequestStop() override { m_Work.RequestStop(); }
    void Stop() override { m_Work.Stop(); }

private:
    CFileWork m_Work;
};

class TimerLoopTest : public ::testing::Test {
protected:
    // g_theApp is global, so easy exit is reset after every test.
    ~TimerLoopTest() override { g_theApp.m_bEasyExit = 0; }

    // The dialog takes ownership, and the returned reference is good while the dialog holds the
    // service in that slot. Each service is named after its slot for the deletion log.
    QueueService& AddService(int slot, std::vector<std::string>* events = nullptr) {
        auto service = std::make_unique<QueueService>(dlg, events, std::to_string(slot));
        QueueService& ref = *service;
        dlg.SetService(slot, std::move(service));
        return ref;
    }

    testsupport::TempDir dir;
    WindowView view;
    CHalvor32Dlg dlg{view};
};

TEST_F(TimerLoopTest, NestedTickReturnsAtOnceAndTheFlagClearsHoweverTheTickEnds) {
    QueueService& service = AddService(0);
    int nestedReads = -1;
    service.duringRead = [&] {
        dlg.OnTimer(1);  // a tick arriving inside a modal loop of this one
        nestedReads = service.reads;
    };
    // The nested tick returns without polling, so the read count is 1 both inside the hook and
    // after the tick.
    dlg.OnTimer(1);
    EXPECT_EQ(nestedReads, 1);
    EXPECT_EQ(service.reads, 1);
    EXPECT_EQ(dlg.InTimer(), 0);

    // A throw inside the read must not leave the in-timer flag set, or every later tick would
    // return at once. OnTimer absorbs the throw here, since the test does not catch it. The next
    // tick polls again, for 3 reads in all.
    service.duringRead = [] { throw std::runtime_error("disk gone"); };
    dlg.OnTimer(1);
    EXPECT_EQ(dlg.InTimer(), 0);
    service.duringRead = nullptr;
    dlg.OnTimer(1);
    EXPECT_EQ(service.reads, 3);
}

TEST_F(TimerLoopTest, FileServicesRunOnTheFirstTickAndEveryDelay) {
    struct Case {
        bool enabled;
        std::vector<int> ticks;
    };
    // A fresh dialog per case keeps the pass counters apart. With 20 ticks between passes, an
    // enabled dialog runs file services on ticks 0, 20 and 40 of 45, and a disabled one never runs
    // them.
    for (const Case& c : {Case{true, {0, 20, 40}}, Case{false, {}}}) {
        WindowView caseView;
        CHalvor32Dlg caseDlg{caseView};
        caseDlg.Startup().m_bFileServicesEnabled = c.enabled;
        caseDlg.Startup().m_nFileServiceTicks = 5 * 4;  // "FileServiceDelay" 5
        std::vector<int> ran;
        for (int tick = 0; tick < 45; ++tick) {
            const unsigned before = caseDlg.FileServicePasses();
            caseDlg.OnTimer(1);
            if (caseDlg.FileServicePasses() != before)
                ran.push_back(tick);
        }
        EXPECT_EQ(ran, c.ticks) << "enabled " << c.enabled;
    }
}

TEST_F(TimerLoopTest, PollsOnlyOpenInputsAndFeedsTheRawBoxFromTheSelectedOne) {
    QueueService& selected = AddService(2);
    QueueService& other = AddService(5);
    QueueService& closedSerial = AddService(7);
    closedSerial.m_nInputType = CComWireService::kInputSerial;  // its port never opened
    view.selected = 2;
    selected.next = "from two\r\n";
    other.next = "from five\r\n";

    // The serial service whose port never opened is not polled. Only the selected slot 2's data
    // reaches the raw data box, control 1005.
    dlg.OnTimer(1);

    EXPECT_EQ(selected.reads, 1);
    EXPECT_EQ(other.reads, 1);
    EXPECT_EQ(closedSerial.reads, 0);
    EXPECT_EQ(view.controls[1005], "from two\r\n");
}

TEST_F(TimerLoopTest, TheNextTickSaysThatTheTemporaryFolderWasMadeAgain) {
    // Clears any temporary-folder lines already queued, so only the one made here is checked.
    platform::TakeStationTempLines();
    const std::string gone = platform::StationTempFolder();
    ASSERT_FALSE(gone.empty());
    std::filesystem::remove_all(gone);
    // As a download on some input's thread finds it gone.
    const std::string made = platform::RemakeStationTempFolder();
    ASSERT_FALSE(made.empty());
    // Two ticks give one status line, so the message is reported once, not on every tick.
    dlg.OnTimer(1);
    dlg.OnTimer(1);
    EXPECT_EQ(testsupport::StatusLines(dlg),
              std::vector<std::string>{"The temporary folder " + gone + " was gone: made again as " + made + "."});
}

TEST_F(TimerLoopTest, EnterAndEscAreSwallowed) {
    // Commands 1 and 2, the Enter and Esc ids of a Windows dialog, are taken without ending the
    // dialog. The other ids are not swallowed.
    for (const auto& [command, swallowed] : std::vector<std::pair<int, bool>>{{1, true}, {2, true}, {16, false}, {1007, false}})
        EXPECT_EQ(dlg.OnCommand(command), swallowed) << command;
    EXPECT_FALSE(dlg.IsEnded());
}

TEST_F(TimerLoopTest, SelectingAnotherServiceEmptiesTheRawBoxAndClearsLoopBack) {
    dlg.AppendToDataWindow(reinterpret_cast<const std::uint8_t*>("old data"), 8);
    view.checks[1007] = true;
    // UpdateData(true) reads the checked 1007 box into the loop-back flag.
    dlg.UpdateData(true);
    ASSERT_TRUE(dlg.LoopBack());

    // The change empties the raw box, unchecks the box and clears the flag, and later data starts
    // the box anew.
    dlg.OnSelchangeServiceList();

    EXPECT_EQ(view.controls[1005], "");
    EXPECT_FALSE(view.GetCheck(1007));
    EXPECT_FALSE(dlg.LoopBack());
    dlg.AppendToDataWindow(reinterpret_cast<const std::uint8_t*>("new"), 3);
    EXPECT_EQ(view.controls[1005], "new");
}

TEST_F(TimerLoopTest, LoopBackSendsTestLinesOnlyToTheSelectedOpenPort) {
    testsupport::PseudoTerminal line;
    const std::string ports = dir / "ports.ini";
    // The ports file maps COM1 to the pseudo terminal's slave end, so the service's serial input
    // opens the test line. The mapping is cleared once the port is open.
    testsupport::WriteFileBytes(ports, "[ComPorts]\r\nCOM1=" + line.SlavePath() + "\r\n");
    platform::SetComPortsFile(ports);
    QueueService& serial = AddService(2);
    serial.ConfigureInput("12,1,9600,N,8,1", 100);
    platform::SetComPortsFile("");
    ASSERT_TRUE(serial.IsInputOpen());

    struct Case {
        int selected;
        bool loopBack;
    };
    // No line selected, the box unchecked, an unsupported service's line: nothing goes out.
    for (const Case c : {Case{-1, true}, Case{2, false}, Case{4, true}}) {
        view.selected = c.selected;
        view.checks[1007] = c.loopBack;
        dlg.SendLoopBackTest();
    }
    // A single byte is awaited briefly, and none arriving shows the three calls sent nothing.
    EXPECT_EQ(line.ReadFarEnd(1, 100), "");

    view.selected = 2;
    view.checks[1007] = true;
    // Two sends in a row go out as two different lines, the second longer, and the far end reads
    // them in order.
    dlg.SendLoopBackTest();
    dlg.SendLoopBackTest();
    const std::string first = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
    const std::string second = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\r\n";
    EXPECT_EQ(line.ReadFarEnd(first.size() + second.size(), 2000), first + second);
}

TEST_F(TimerLoopTest, TrayCheckBoxIsWrittenAndSetsTheModes) {
    dlg.Startup().m_strIniPath = dir / "HALVFEED.INI";
    testsupport::WriteFileBytes(dlg.Startup().m_strIniPath, "[Halvor32]\r\nMinimize To System Tray=Yes\r\n");
    struct Case {
        bool checked;
        const char* written;
        std::pair<int, int> modes;
    };
    // Unchecked writes No and sets modes 1 and 0, while checked writes Yes and sets 2 and 3.
    // Starting the file at Yes shows that the No was really written.
    for (const Case& c : {Case{false, "No", {1, 0}}, Case{true, "Yes", {2, 3}}}) {
        view.checks[1021] = c.checked;
        dlg.OnMinimizeToSysTray();
        EXPECT_EQ(platform::GetPrivateProfileString("Halvor32", "Minimize To System Tray", "", 300, dlg.Startup().m_strIniPath),
                  c.written);
        EXPECT_EQ(view.trayModes, c.modes);
    }
}

TEST_F(TimerLoopTest, CloseNeedsTheExitPasswordUnlessEasyExit) {
    struct Case {
        bool easyExit;
        bool confirmed;
        const char* entry;
        bool installCheck;
        bool exits;
        int warnings;
    };
    // Easy exit closes with no prompt. Otherwise the operator must confirm and enter the installed
    // password, which matches regardless of case: "ABCD" passes and "abce" fails. A refused prompt
    // keeps the dialog open even with the right entry.
    for (const Case c : {Case{true, false, "", true, true, 0}, Case{false, false, "abcd", true, false, 1},
                         Case{false, true, "abce", true, false, 1}, Case{false, true, "ABCD", true, true, 1},
                         Case{false, true, "abcd", false, false, 1}}) {
        SCOPED_TRACE(testing::Message() << "easy " << c.easyExit << " entry " << c.entry);
        WindowView caseView;
        CHalvor32Dlg caseDlg{caseView};
        caseDlg.Startup().m_strBaseDir = dir.Path();
        // Without the setting the delivered password holds, and "abcd" is not it.
        caseDlg.Startup().m_strIniPath = dir / (c.installCheck ? "installed.ini" : "delivered.ini");
        // Only the installed file holds the hash of "abcd".
        if (c.installCheck)
            testsupport::WriteFileBytes(caseDlg.Startup().m_strIniPath, "[Halvor32]\r\n" + std::string(kExitPasswordHashKey) +
                                                                  "=" + MakeExitPasswordHash("abcd") + "\r\n");
        g_theApp.m_bEasyExit = c.easyExit ? 1 : 0;
        caseView.exitConfirmed = c.confirmed;
        caseView.exitEntry = c.entry;

        caseDlg.OnClose();

        EXPECT_EQ(caseDlg.IsEnded(), c.exits);
        EXPECT_EQ(caseView.exitWarnings, c.warnings);
        if (c.exits) {
            // Any close that ends the dialog does so with the cancel result.
            EXPECT_EQ(caseDlg.DialogResult(), CHalvor32Dlg::IDCANCEL);
        }
    }
}

TEST_F(TimerLoopTest, CloseDownDeletesServicesReportsReleasesTheMarkerAndClosesTheIndex) {
    using namespace wirebytes;
    // A header and a break frame padded to 16 frames, plus an index of one entry and an empty one,
    // let the open and the index check succeed.
    std::string data = HeaderFrame(0, 0, "Unknown") + BreakFrame(1);
    data.resize(16 * kFrame, '\0');
    testsupport::WriteFileBytes(dir / "WIRE.DAT", data);
    testsupport::WriteFileBytes(dir / "WIRE.IDX", Entry(0, 0, "Unknown") + EmptyEntry());
    ASSERT_TRUE(dlg.WireFile().Open(dir / "WIRE.DAT", false, 2) && dlg.WireFile().CheckIndex());

    dlg.Startup().m_strBaseDir = dir.Path();
    const std::string marker = dir / "$inuse.dat";
    testsupport::WriteFileBytes(marker, "");
    // The read-only marker shows the base folder in use, and close-down must release it.
    ASSERT_TRUE(platform::SetReadOnly(marker, true));

    // The index counts as locked when it cannot be opened for read and write with an exclusive
    // lock.
    auto indexLocked = [&] {
        platform::File probe;
        return !(probe.Open(dir / "WIRE.IDX", platform::File::ReadWrite) && probe.TryLockExclusive());
    };
    std::vector<std::string> events;
    AddService(0, &events);
    AddService(42, &events);
    // Snapshot taken at the exiting status line, to show what close-down has and has not released
    // by then.
    view.onStatus = [&](const std::string& text) {
        if (text.find("Exiting Halvor32") == std::string::npos)
            return;
        events.push_back("Exiting Halvor32");
        events.push_back(platform::StatPath(marker)->isReadOnly ? "marker held" : "marker released");
        events.push_back(indexLocked() ? "index open" : "index closed");
    };

    dlg.CloseDown();

    // Services are deleted in slot order before the exiting status, while the marker and the index
    // are still held. Afterwards both are released, the timer is stopped and every slot is empty.
    EXPECT_EQ(events, (std::vector<std::string>{"deleted 0", "deleted 42", "Exiting Halvor32", "marker held", "index open"}));
    EXPECT_FALSE(platform::StatPath(marker)->isReadOnly);
    EXPECT_FALSE(indexLocked());
    EXPECT_TRUE(dlg.IsEnded());
    EXPECT_EQ(dlg.DialogResult(), CHalvor32Dlg::IDCANCEL);
    EXPECT_FALSE(dlg.IsTimerRunning());
    for (int slot = 0; slot < CHalvor32Dlg::kMaxServices; ++slot)
        EXPECT_EQ(dlg.Service(slot), nullptr);
}

// What a close left behind never waits on a server afterwards: the FTP stop stays for it.
TEST_F(TimerLoopTest, WorkLeftBehindByTheCloseReachesNoServerAfterIt) {
    const std::string record = dir / "record";
    testsupport::ServerProcess server{"ftp_scripted.py", {record}};
    ASSERT_TRUE(server.IsReady());
    auto stuck = std::make_shared<StuckFileWorkService::Stuck>();
    std::future<std::string> failure = stuck->failure.get_future();
    dlg.SetService(0, std::make_unique<StuckFileWorkService>(
                          dlg, "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/in/|halvor|s3cret|", stuck));
    // The close waits until the job is inside its wait, so it meets work already under way.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return stuck->stuck.load(); }));
    dlg.Startup().m_strBaseDir = dir.Path();

    dlg.CloseDown();
    // The job is released only after CloseDown returns, so close-down did not wait for it to
    // finish.
    stuck->release.set_value();

    const bool ended = failure.wait_for(testsupport::kWaitLimit) == std::future_status::ready;
    EXPECT_TRUE(ended);
    if (ended) {
        // The resumed operation fails with the station's stop message, and the empty record shows
        // no line reached the server.
        EXPECT_EQ(failure.get(), "Can't logon to FTP server 127.0.0.1. The station stopped waiting.");
    }
    EXPECT_EQ(testsupport::ScriptedLines(record), std::vector<std::string>{});
    // The next test's FTP work is its own.
    ResetFtpStop();
}

TEST_F(TimerLoopTest, CloseInsideATickWaitsUntilTheTickEnds) {
    std::vector<std::string> events;
    QueueService& service = AddService(0, &events);
    AddService(1, &events);
    dlg.Startup().m_strBaseDir = dir.Path();
    g_theApp.m_bEasyExit = 1;
    bool endedInside = true;
    // Closing during a read must neither end the dialog nor delete services in the middle of the
    // pass, and endedInside records that.
    service.duringRead = [&] {
        dlg.OnClose();  // the operator closes while the pipeline waits in a modal loop
        endedInside = dlg.IsEnded();
        service.next = "still here";  // the service must outlive its pass
    };

    dlg.OnTimer(1);

    // Once the tick ends, the pending close takes effect. Both services are deleted in slot order
    // and the in-timer flag is cleared.
    EXPECT_FALSE(endedInside);
    EXPECT_TRUE(dlg.IsEnded());
    EXPECT_EQ(events, (std::vector<std::string>{"deleted 0", "deleted 1"}));
    EXPECT_EQ(dlg.InTimer(), 0);
}

} // namespace
