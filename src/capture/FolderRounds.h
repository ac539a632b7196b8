#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/FolderAccess.h"
#include "capture/FolderBacklog.h"
#include "capture/FolderChoice.h"
#include "capture/FolderScan.h"
#include "capture/FolderSettle.h"
#include "capture/ScanTwiceList.h"
#include "foundation/FailureSpell.h"

// What a round of a watched folder needs of its service, taken on the tick.
struct FolderRoundAsk {
    FolderScanRules scan;
    FolderChoiceRules choice;
    bool filterLimitExtensions = false;
    bool scanTwice = false;
    int polls = 1;  // polls since the last round asked, for the idle countdown
    std::vector<std::string> inHand;
    // Every byte in hand was fed when the round was asked: a file in hand may be read again from
    // its start (it changed). Until then the next file is read ahead among the others only.
    bool drained = true;
    std::string service;  // "Service%u", for the lines that name it
};

// A block of a watched folder's file, read on the worker and taken by the tick.
struct FolderBlock {
    std::string name;
    FolderVersion version;
    std::string bytes;
    std::int64_t offset = 0;  // where in the file it starts: 0 for a file read from its start
    bool last = true;         // the end of the file
    bool broken = false;      // the rest of the file could not be read: no bytes
};

// The work of a watched folder that may wait on it: the listing and the scan that counts each
// file's passes, the choice and read of the next file, the deletes, the list file. It runs on the
// input's worker only, one job at a time; what it has for the tick (lines, the next block) waits
// under its lock. The input and its worker share it, so a worker left in a system call at a close
// keeps what it works on.
//
// A round lists the folder only when the last listing cannot serve it: while a backlog drains,
// each round takes the next ready file of the last listing, and the folder is listed again once
// those are used up or an idle wait ("DelayInSeconds" x 4 polls) has gone by since. What a listing
// found of a file holds until a later listing or the read says otherwise, so a file ready to be
// read is not looked at again at each listing. After each round the worker says when the next is
// due: at every poll while files count their passes, once the tick takes the waiting block while
// a backlog drains, else at the end of the idle wait; an idle folder costs nothing in between.
class CFolderRounds {
public:
    explicit CFolderRounds(std::unique_ptr<IFolderAccess> access);

    const std::string& ShownFolder() const { return m_strShownFolder; }
    const IFolderAccess& Access() const { return *m_Access; }

    // Worker side.
    void Round(const FolderRoundAsk& ask);
    // The end of a block's file: `version` as it was read.
    void Settle(const std::string& service, const std::string& name, const FolderVersion& version);
    void WriteScanTwiceList();

    // Tick side, under the lock.
    // The lines said since the last call.
    std::vector<std::string> TakeLines();
    // The next block, when one is ready.
    std::optional<FolderBlock> TakeBlock();
    // A round may be asked for: none waits or runs. Marks one asked when it returns true.
    bool AskRound();
    // One waits or runs: what it plans is not known yet.
    bool RoundAsked() const;
    // When the next round is due: this many polls after the last was asked, or sooner, once the
    // tick took the waiting block, when RoundAfterBlock.
    int RestPolls() const { return m_nRestPolls.load(); }
    bool RoundAfterBlock() const { return m_bRoundAfterBlock.load(); }
    // The end of a file is handed to the worker.
    void SettleAsked() { ++m_nSettlesAsked; }
    // Closing: no more rounds, and the ends still to come are done by this monotonic time. What fails
    // from now on may be the close's doing: it gives no line.
    void FinishBy(std::uint64_t deadlineMs);
    // Ends asked for and not done: their files stay in the folder, and their stories are stored.
    int Unsettled() const { return m_nSettlesAsked - m_nSettlesDone; }
    // The last round found nothing to read, and none waits.
    bool NothingToRead();

    // Worker side: files whose bytes left the story under way with an earlier file's are no longer
    // in hand; each is read again, from its start.
    void ReadAgain(const std::vector<std::string>& names);

private:
    // The tests' look at the worker's state (tests/support/FolderWorkerState.h); nothing shipped has it.
    friend class FolderInputTestAccess;

    // A file longer than the input block: where its next block starts.
    struct Continued {
        std::string name;
        FolderVersion version;
        bool readOnly = false;
        std::int64_t offset = 0;
    };
    struct PendingSettle {
        std::string name;
        FolderVersion version;
    };

    // The names the choice passes over this round.
    std::vector<std::string> NotNow(const FolderRoundAsk& ask) const;
    // A file the choice could take now without another listing.
    bool HasReadyFile(const FolderChoiceRules& rules, const std::vector<std::string>& notNow) const;
    // The ready files the next listing need not look at: they count on unchanged.
    FolderKnown KnownFiles(const FolderRoundAsk& ask) const;
    void List(const FolderRoundAsk& ask);
    void Scan(const FolderRoundAsk& ask, const std::vector<FolderEntry>& files);
    void SeeFile(const FolderRoundAsk& ask, const FolderEntry& file);
    void SeeKnownFile(const FolderRoundAsk& ask, tagSCAN_TWICE_FILES& entry);
    // The ready file the round chooses, read; none when there is none, or none can be read now.
    std::optional<FolderBlock> ReadReadyFile(const FolderRoundAsk& ask, std::vector<std::string> notNow);
    std::optional<FolderBlock> ReadChosenFile(const FolderRoundAsk& ask, tagSCAN_TWICE_FILES& entry);
    std::optional<FolderBlock> ReadNextBlock(const FolderRoundAsk& ask);
    FolderBlock BlockOf(const FolderRead& read, std::string bytes);
    // The entry back to counting its passes from the file as it is now.
    void CountAgain(const std::string& name, const FolderVersion& now);
    // A read of the file failed: nothing of it is taken, and it is tried again at a later round.
    void ReadFailed(const std::string& service, const std::string& name);
    void ReadWorked(const std::string& service, const std::string& name);
    void TryPendingSettles(const std::string& service);
    // When the next round is due, from what the worker knows now (RestPolls, RoundAfterBlock).
    void PlanNextRound();
    // One look at the name; false when the look failed and the file stays as it was.
    bool TrySettle(const std::string& service, const std::string& name, const FolderVersion& version);
    void WriteList(std::string text);
    void AddLine(std::string line);

    const std::unique_ptr<IFolderAccess> m_Access;
    const std::string m_strShownFolder;  // the folder as status lines show it: without the password

    std::vector<tagSCAN_TWICE_FILES> m_ScanTwiceFiles;  // the files seen in the folder
    // The idle countdown: no file was ready at the last choice, and the polls waited since.
    int m_nIdleTicks = 0;
    std::uint8_t m_bIdle = 0;

    CSkippedFolderNames m_SkippedNames{[this](const std::string& line) { AddLine(line); }};
    CFolderBacklog m_Backlog;
    CScanTwiceIndex m_Index;
    std::uint64_t m_nRound = 0;  // rounds run, the unit of a failed file's wait
    CFolderRetries m_ReadRetries;
    CFolderRetries m_DeleteRetries;
    // The file last read stayed in the folder: it could not be deleted. Its entry stays taken,
    // so it is not read again unless it changes, and its delete is tried again.
    bool m_bDeleteFailed = false;
    bool m_bWireFileClosedReported = false;
    std::optional<Continued> m_Continued;
    // The chosen file waits for a later listing: the access could not tell it apart yet, or it
    // changed or went since the listing it was chosen from.
    bool m_bPassOver = false;
    bool m_bPassedOver = false;   // this round passed over a ready file it could not read yet
    FolderChoiceRules m_Rules;    // the last round's
    // Listings: whether one was made, the polls since the last, whether this round made one, and
    // the files passed over since (they wait for the next).
    bool m_bListed = false;
    int m_nPollsSinceListing = 0;
    bool m_bListedNow = false;
    std::vector<std::string> m_PassedOver;
    // Ends whose look or delete failed, or came too early: tried again at later rounds.
    std::vector<PendingSettle> m_PendingSettles;
    CFailureSpell m_ListFailing;
    CFailureSpell m_LookFailing;
    CScanTwiceListWritten<FolderVersion> m_ListWritten;
    // The list file is in the folder and the list was empty when last written or looked at.
    bool m_bListQuiet = false;
    bool m_bQuietPoll = false;   // this round: the list quiet, and no entry came or went since
    bool m_bListListed = false;  // the folder holds a list file, as far as the input knows
    std::optional<FolderVersion> m_ListFileNow;  // the list file as the last listing found it

    // Shared with the tick.
    std::mutex m_Lock;
    std::vector<std::string> m_Lines;
    std::optional<FolderBlock> m_ReadyBlock;
    // Looked at by the tick at every poll without the lock: a poll with nothing to do costs nothing.
    std::atomic<bool> m_bLinesWaiting{false};
    std::atomic<bool> m_bBlockWaits{false};
    std::atomic<bool> m_bRoundAsked{false};
    std::atomic<bool> m_bNothingToRead{false};
    std::atomic<int> m_nRestPolls{1};
    std::atomic<bool> m_bRoundAfterBlock{false};
    std::atomic<bool> m_bClosing{false};
    std::atomic<int> m_nSettlesAsked{0};
    std::atomic<int> m_nSettlesDone{0};
};
