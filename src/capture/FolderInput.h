#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "capture/FileInHand.h"
#include "capture/FolderAccess.h"
#include "capture/FolderRounds.h"
#include "capture/ScanTwiceList.h"
#include "capture/ServiceInput.h"
#include "foundation/WorkerPool.h"

class CComWireService;

// A watched folder (the service's m_strInput), local or on an FTP server: each file is read once
// it stayed unchanged for more scans than the minimum, oldest first, block after block when it is
// longer than the input block, and deleted once every byte of it is in a story that was kept
// (IServiceInput::StoryDone). With scan twice the seen-file list lives on in the folder between
// runs. While the wire file is not open no file is taken.
//
// Every round (listing, scan, choice, read, list file) and every delete runs on the input's own
// worker: a folder may be big, on a hung mount or on a server. The tick hands the worker its
// rounds when they are due (CFolderRounds says when) and takes the blocks it read: the first file
// after a quiet spell comes with the poll after the one whose round chose it, and while a block is
// fed the next one is read, so a backlog drains at a file a poll. A poll with no round due and no
// block waiting hands nothing over.
class CFolderInput : public IServiceInput {
    // First: the members below are made from it.
    std::shared_ptr<CFolderRounds> m_pRounds;

public:
    static constexpr const char* kScanTwiceListName = ::kScanTwiceListName;
    // How long a close waits for a round that does not end (a hung mount) before it leaves it.
    static constexpr std::uint32_t kStopWaitMs = 500;

    CFolderInput(CComWireService& service, std::unique_ptr<IFolderAccess> access);
    ~CFolderInput() override;

    BlockRead ReadBlock(std::time_t now) override;
    void EndPoll() override;
    void StoryDone(bool kept) override;
    bool WaitIdle(std::uint32_t waitMs) override;
    void FinishBy(std::uint64_t deadlineMs) override { m_pRounds->FinishBy(deadlineMs); }
    void Stop() override;

private:
    // The tests' look at the worker's state (tests/support/FolderWorkerState.h); nothing shipped has it.
    friend class FolderInputTestAccess;

    void SettleBlock();
    bool TakeBlock(std::optional<FolderBlock>& block);
    void LogWorkerLines();
    std::string ServiceName() const;

    CComWireService& m_Service;
    const std::string m_strShownFolder;  // the folder as status lines show it: without the password
    CFileInHand<FolderVersion> m_BlockFile;
    bool m_bListDue = false;     // this poll asked for a round of a scan-twice folder
    int m_nPollsSinceAsk = 0;    // polls since a round was last asked for
    bool m_bTookBlock = false;   // a block was taken since
    CPoolWorker m_Worker;        // last: it stops first
};
