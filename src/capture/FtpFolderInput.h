#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "capture/FileInHand.h"
#include "capture/FolderChoice.h"
#include "capture/FolderInput.h"
#include "capture/FolderScan.h"
#include "capture/FolderSettle.h"
#include "capture/ScanTwiceList.h"
#include "capture/ServiceInput.h"

class CComWireService;

// A watched folder named by an ftp URL (credentials may ride between bars): the folder input's
// rules over the file layer. One listing a round gives every file's size and time; a file
// unchanged for more scans than the minimum is downloaded, oldest first, one per block, and
// deleted on the server once every story cut from its block is kept (IServiceInput::StoryDone).
// While the wire file is not open no file is taken. With scan twice the list file lives in the
// folder on the server.
//
// Every FTP operation waits out the station's FTP pacing and may wait on a slow server, so the
// rounds (listing, scan, download, list file) and the deletes run on a thread of the input's
// own; the tick only hands it work and takes the blocks it has downloaded. A block taken at one
// poll was chosen by the round that the poll before started.
class CFtpFolderInput : public IServiceInput {
public:
    explicit CFtpFolderInput(CComWireService& service);
    ~CFtpFolderInput() override;

    BlockRead ReadBlock(std::time_t now) override;
    void EndPoll() override;
    void StoryDone(bool kept) override;
    bool WaitIdle(std::uint32_t waitMs) override;
    void Stop() override;

    // The worker's: look at them only while the input is idle (WaitIdle).
    std::vector<tagSCAN_TWICE_FILES> m_ScanTwiceFiles;
    int m_nIdleTicks = 0;
    std::uint8_t m_bIdle = 0;

private:
    struct Listed {
        std::string name;
        std::int64_t size = 0;
        std::int64_t time = 0;
    };
    // A file as the listing shows it: a new one under the same name differs in size or time.
    struct ListedVersion {
        std::int64_t size = 0;
        std::int64_t time = 0;
        bool operator==(const ListedVersion&) const = default;
        bool SameVersion(const ListedVersion& other) const { return *this == other; }
    };
    // The names a type-124 item gives its audio, read once for each version of the item.
    struct ItemReferences {
        ListedVersion version;
        bool read = false;  // the item could be read
        bool seen = false;  // by this scan
        std::vector<std::string> names;
    };
    using ListedByName = std::unordered_map<std::string, const Listed*>;
    // What a round needs of the service, taken on the tick.
    struct RoundAsk {
        FolderScanRules scan;
        FolderChoiceRules choice;
        bool filterLimitExtensions = false;
        bool scanTwice = false;
        bool wantBlock = false;        // the block is drained: a ready file may be downloaded
        std::optional<std::string> inHand;
    };
    struct Block {
        std::string name;
        ListedVersion version;
        std::string bytes;
    };

    // Tick side.
    void SettleBlock();
    void Queue(std::function<void()> job);
    void TakeWorkerOutput(std::optional<Block>& block);
    // Takes no more work and waits for the worker to end.
    void EndWorker();

    // Worker side.
    void Run();
    void Round(const RoundAsk& ask);
    void Settle(const std::string& name, const ListedVersion& version);
    // The names a listing of the folder, or of one file in it, gives.
    std::vector<Listed> ListInput(const std::string& path);
    std::string InputFilePath(const std::string& name) const;
    bool DeleteInputFile(const std::string& name) const;
    void SeeFile(const RoundAsk& ask, const Listed& file, const ListedByName& listed);
    std::optional<CompanionSeen> CompanionOf(const RoundAsk& ask, const Listed& file, const ListedByName& listed);
    ItemReferences& ReferencesOf(const Listed& file);
    std::optional<Block> ReadChosenFile(tagSCAN_TWICE_FILES& entry);
    void LoadScanTwiceList();
    void WriteScanTwiceList(const Listed* listFile);
    void AddLine(const std::string& line) { m_WorkerLines.push_back(line); }

    CComWireService& m_Service;
    const std::string m_strFolder;  // the service's input, as the worker works on it
    const std::string m_strShownFolder;  // the folder as status lines show it: without the password
    CFileInHand<ListedVersion> m_BlockFile;

    // The worker's own.
    CSkippedFolderNames m_SkippedNames{[this](const std::string& line) { AddLine(line); }};
    CFolderSettle m_Settle{[this](const std::string& line) { AddLine(line); }};
    CScanTwiceIndex m_Index;
    bool m_bWireFileClosedReported = false;
    std::map<std::string, ItemReferences> m_References;
    std::vector<std::string> m_WorkerLines;
    CScanTwiceListWritten<ListedVersion> m_ListWritten;

    // Shared between the tick and the worker, under m_Lock.
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    std::deque<std::function<void()>> m_Jobs;
    bool m_bWorking = false;
    bool m_bRoundQueued = false;  // a round waits or runs: the next one starts after it
    bool m_bStop = false;
    std::vector<std::string> m_Lines;  // for the status log
    std::optional<Block> m_ReadyBlock;
    std::thread m_Worker;
};
