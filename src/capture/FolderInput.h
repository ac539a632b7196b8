#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/FileInHand.h"
#include "capture/FolderAccess.h"
#include "capture/FolderChoice.h"
#include "capture/FolderScan.h"
#include "capture/FolderSettle.h"
#include "capture/ScanTwiceList.h"
#include "capture/ServiceInput.h"

class CComWireService;

// One file seen in a watched folder.
struct tagSCAN_TWICE_FILES {
    std::string strName;       // without the folder
    std::int64_t tTime = 0;    // last-write time at the last scan
    std::int64_t nSize = 0;
    std::uint8_t bTaken = 0;   // chosen for reading
    int nPasses = 0;           // consecutive scans that found size and time unchanged; 1 at first sight
    std::uint8_t bNotSeen = 0; // not found by the running scan yet
    // Files with an audio companion (the ".mp3" of the title; on an FTP server also the audio a
    // type-124 item names): its last-access time, on a server its listed time, and its size.
    std::int64_t tMp3Time = 0;
    std::int64_t nMp3Size = 0;
    // Taken, but not every story of it is stored yet: the list file shows it untaken, so a
    // station stopped before then reads it again.
    std::uint8_t bUnstored = 0;
    FolderVersion seen;        // the file as this scan found it
    std::uint8_t bReadOnly = 0;
};

// A watched folder (the service's m_strInput), local or on an FTP server: each file is read once
// it stayed unchanged for more scans than the minimum, oldest first, block after block when it is
// longer than the input block, and deleted once every byte of it is in a story that was kept
// (IServiceInput::StoryDone). With scan twice
// the seen-file list lives on in the folder between runs. While the wire file is not open no file
// is taken.
//
// A round (listing, scan, choice, read, list file) and a delete run on a thread of the input's own
// whenever they may wait: always on an FTP server, where every operation waits out the station's
// pacing, and for a local folder that listed more names than a tick can look at. The tick only
// hands the worker work and takes the blocks it read: such a block comes with the poll after the
// one that started its round. A small local folder's round runs on the tick while the worker has
// nothing in hand, so its block comes with the poll that chose it.
class CFolderInput : public IServiceInput {
public:
    static constexpr const char* kScanTwiceListName = "$HalvorScanTwice.dat";
    // A local folder that listed more names is scanned on the worker.
    static constexpr std::size_t kTickScanNames = 1000;

    CFolderInput(CComWireService& service, std::unique_ptr<IFolderAccess> access);
    ~CFolderInput() override;

    BlockRead ReadBlock(std::time_t now) override;
    void EndPoll() override;
    void StoryDone(bool kept) override;
    bool WaitIdle(std::uint32_t waitMs) override;
    void Stop() override;

    // The worker's: look at them only while the input is idle (WaitIdle).
    // The file last read from the folder stayed there: it could not be deleted. Its entry stays
    // taken, so it is not read again unless it changes (CFolderSettle).
    bool InputDeleteFailed() const { return m_Settle.DeleteFailed(); }
    std::vector<tagSCAN_TWICE_FILES> m_ScanTwiceFiles;
    int m_nIdleTicks = 0;
    std::uint8_t m_bIdle = 0;

    int m_nInputFileLength = 0;  // the tick's: the length of the file the block came from

private:
    // What a round needs of the service, taken on the tick.
    struct RoundAsk {
        FolderScanRules scan;
        FolderChoiceRules choice;
        bool filterLimitExtensions = false;
        bool scanTwice = false;
        bool wantBlock = false;  // the block is drained: a ready file may be read
        std::vector<std::string> inHand;
    };
    struct Block {
        std::string name;
        FolderVersion version;
        std::string bytes;
        bool last = true;     // the end of the file
        bool broken = false;  // the rest of the file could not be read: no bytes
    };
    // A file longer than the input block: where its next block starts.
    struct Continued {
        std::string name;
        FolderVersion version;
        bool readOnly = false;
        std::int64_t offset = 0;
    };

    // Tick side.
    void SettleBlock();
    // Runs a job on the tick when nothing may wait and the worker has nothing in hand, else hands
    // it to the worker; true when it ran here.
    bool Run(std::function<void()> job);
    // The worker's ready block into `block` when it holds none, and its lines into the log.
    void TakeWorkerOutput(std::optional<Block>& block);
    void LogWorkerLines();
    bool TakeBlock(std::optional<Block>& block);
    // Takes no more work and waits for the worker to end.
    void EndWorker();

    // Worker side (or the tick's, while the worker has nothing in hand).
    void Work();
    void Round(const RoundAsk& ask);
    void SeeFile(const RoundAsk& ask, const FolderEntry& file);
    std::optional<Block> ReadChosenFile(tagSCAN_TWICE_FILES& entry);
    std::optional<Block> ReadNextBlock();
    Block BlockOf(const std::string& name, const FolderVersion& version, bool readOnly, std::int64_t offset,
                  std::string bytes);
    void Settle(const std::string& name, const FolderVersion& version);
    void WriteScanTwiceList();
    void WriteList(std::string text);
    void AddLine(const std::string& line) { m_WorkerLines.push_back(line); }

    CComWireService& m_Service;
    const std::unique_ptr<IFolderAccess> m_Access;
    const std::string m_strShownFolder;  // the folder as status lines show it: without the password
    CFileInHand<FolderVersion> m_BlockFile;
    bool m_bListDue = false;  // the tick's: this poll started a round of a scan-twice folder

    // The worker's own.
    CSkippedFolderNames m_SkippedNames{[this](const std::string& line) { AddLine(line); }};
    CFolderSettle m_Settle{[this](const std::string& line) { AddLine(line); }};
    CScanTwiceIndex m_Index;
    bool m_bWireFileClosedReported = false;
    std::optional<Continued> m_Continued;
    std::vector<std::string> m_WorkerLines;
    CScanTwiceListWritten<FolderVersion> m_ListWritten;
    // The list file is in the folder and the list was empty when last written or looked at.
    bool m_bListQuiet = false;
    bool m_bQuietPoll = false;  // this round: the list quiet, and no entry came or went since
    bool m_bListListed = false;  // the folder holds a list file, as far as the input knows
    std::optional<FolderVersion> m_ListFileNow;  // the list file as the last listing found it

    // Shared between the tick and the worker, under m_Lock.
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    std::deque<std::function<void()>> m_Jobs;
    bool m_bWorking = false;
    bool m_bRoundQueued = false;  // a round waits or runs: the next one starts after it
    bool m_bStop = false;
    std::size_t m_nListed = 0;    // names the last listing gave
    std::vector<std::string> m_Lines;  // for the status log
    std::optional<Block> m_ReadyBlock;
    std::thread m_Worker;
};
