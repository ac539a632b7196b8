#include "capture/FolderInput.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "capture/ComWireService.h"
#include "capture/FolderNames.h"
#include "capture/ServiceContext.h"
#include "capture/TakeAudio.h"
#include "foundation/StatusLog.h"

CFolderInput::CFolderInput(CComWireService& service, std::unique_ptr<IFolderAccess> access)
    : m_Service(service), m_Access(std::move(access)), m_strShownFolder(m_Access->Shown()) {}

// The log may be going with the station: what the worker said last stays unsaid.
CFolderInput::~CFolderInput() { EndWorker(); }

// --- the tick's side ---

IServiceInput::BlockRead CFolderInput::ReadBlock(std::time_t now) {
    m_Service.SetLastCheckedNow(now);
    SettleBlock();
    std::optional<Block> block;
    TakeWorkerOutput(block);

    const bool drained = m_Service.m_nInputPos >= m_Service.m_nInputCount;
    if (drained) {
        m_Service.m_nInputPos = 0;
        m_Service.m_nInputCount = 0;
    }
    // Only a drained block asks for a file, and nothing refills it meanwhile.
    bool fresh = drained && TakeBlock(block);

    bool roundDue = false;
    {
        std::lock_guard lock(m_Lock);
        roundDue = !m_bRoundQueued && !m_bStop;
        m_bRoundQueued = m_bRoundQueued || roundDue;
    }
    if (roundDue) {
        RoundAsk ask;
        ask.scan = FolderScanRulesOf(m_Service);
        ask.choice = FolderChoiceRulesOf(m_Service);
        ask.filterLimitExtensions = m_Service.Context().Settings().m_bFilterLimitExtensions != 0;
        ask.scanTwice = m_Service.m_bScanTwice != 0;
        ask.wantBlock = drained && !fresh;
        ask.inHand = m_BlockFile.HeldNames();
        // The list file is written once the poll is over, after the deletes it may bring.
        m_bListDue = ask.scanTwice;
        if (Run([this, ask] { Round(ask); })) {
            TakeWorkerOutput(block);
            fresh = (ask.wantBlock && TakeBlock(block)) || fresh;
        }
    }
    if (block) {
        // Not asked for: it waits for the next drained poll.
        std::lock_guard lock(m_Lock);
        m_ReadyBlock = std::move(block);
    }
    return fresh ? BlockRead::New : BlockRead::Kept;
}

void CFolderInput::EndPoll() {
    // A story still in the buffer waits for the pipeline's word (StoryDone).
    if (!m_Service.m_bStoryComplete)
        SettleBlock();
    if (m_bListDue) {
        m_bListDue = false;
        Run([this] { WriteScanTwiceList(); });
    }
}

void CFolderInput::StoryDone(bool kept) {
    m_BlockFile.StoryDone(kept);
    SettleBlock();
}

bool CFolderInput::TakeBlock(std::optional<Block>& block) {
    if (!block)
        return false;
    if (block->broken) {
        m_BlockFile.Broken(block->name);
        block.reset();
        return false;
    }
    std::uint8_t* bytes = m_Service.InputBlock();
    std::memcpy(bytes, block->bytes.data(), block->bytes.size());
    m_Service.m_nInputCount = static_cast<int>(block->bytes.size());
    m_Service.m_nInputPos = 0;
    bytes[block->bytes.size()] = 0;
    m_nInputFileLength = static_cast<int>(std::clamp<std::int64_t>(block->version.size, 0, INT_MAX));
    if (m_Service.m_bTranslateTakeAudio)
        TranslateTakeAudio(m_Service, block->name);
    m_BlockFile.Hold(block->name, block->version, block->last);
    block.reset();
    return true;
}

void CFolderInput::SettleBlock() {
    // A file with a story nowhere stays taken for this run, and the list file has it untaken for
    // the next start.
    for (auto& file : m_BlockFile.Release(m_Service, m_strShownFolder))
        Run([this, name = std::move(file.name), version = file.version] { Settle(name, version); });
}

bool CFolderInput::Run(std::function<void()> job) {
    {
        std::lock_guard lock(m_Lock);
        if (m_bStop)
            return false;
        const bool here = !m_Access->Waits() && m_nListed <= kTickScanNames && m_Jobs.empty() && !m_bWorking;
        if (!here) {
            m_Jobs.push_back(std::move(job));
            if (!m_Worker.joinable())
                m_Worker = std::thread([this] { Work(); });
            m_Wake.notify_one();
            return false;
        }
    }
    job();
    {
        std::lock_guard lock(m_Lock);
        for (std::string& line : m_WorkerLines)
            m_Lines.push_back(std::move(line));
    }
    m_WorkerLines.clear();
    LogWorkerLines();
    return true;
}

void CFolderInput::TakeWorkerOutput(std::optional<Block>& block) {
    {
        std::lock_guard lock(m_Lock);
        if (!block)
            block.swap(m_ReadyBlock);
    }
    LogWorkerLines();
}

void CFolderInput::LogWorkerLines() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(m_Lock);
        lines.swap(m_Lines);
    }
    for (const std::string& line : lines)
        m_Service.Context().StatusLog().AddStatusLine(line, true);
}

bool CFolderInput::WaitIdle(std::uint32_t waitMs) {
    std::unique_lock lock(m_Lock);
    return m_Idle.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_Jobs.empty() && !m_bWorking; });
}

void CFolderInput::EndWorker() {
    {
        std::lock_guard lock(m_Lock);
        m_bStop = true;
        m_Jobs.clear();
    }
    m_Wake.notify_all();
    if (m_Worker.joinable())
        m_Worker.join();
}

void CFolderInput::Stop() {
    EndWorker();
    // What the worker said last still reaches the log.
    std::optional<Block> abandoned;
    TakeWorkerOutput(abandoned);
}

// --- the worker's side ---

void CFolderInput::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_Lock);
            m_Wake.wait(lock, [this] { return m_bStop || !m_Jobs.empty(); });
            if (m_bStop)
                break;
            job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
            m_bWorking = true;
        }
        job();
        {
            std::lock_guard lock(m_Lock);
            m_bWorking = false;
            for (std::string& line : m_WorkerLines)
                m_Lines.push_back(std::move(line));
        }
        m_WorkerLines.clear();
        m_Idle.notify_all();
    }
    std::lock_guard lock(m_Lock);
    m_bWorking = false;
    m_Idle.notify_all();
}

void CFolderInput::Round(const RoundAsk& ask) {
    for (tagSCAN_TWICE_FILES& entry : m_ScanTwiceFiles)
        entry.bNotSeen = 1;
    const std::vector<FolderEntry>& files = m_Access->List();
    // No entry came or went since a round that left the list empty: the folder holds no file the
    // list file could tell anything of, whatever another station wrote into it.
    m_bQuietPoll = m_bListQuiet && m_Access->ListedAgain();
    const auto found = std::find_if(files.begin(), files.end(), [](const FolderEntry& file) {
        return file.kind == FolderEntry::Kind::File && file.name == kScanTwiceListName;
    });
    const FolderEntry* listFile = found == files.end() ? nullptr : &*found;
    m_bListListed = listFile != nullptr;
    // The list file as this input last wrote it holds what the list held then: nothing new.
    if (ask.scanTwice && m_ScanTwiceFiles.empty() && !m_bQuietPoll && listFile != nullptr &&
        !m_ListWritten.IsOurs(listFile->version))
        m_Access->ReadList(m_ScanTwiceFiles);

    m_Index.Build(m_ScanTwiceFiles);
    for (const FolderEntry& file : files) {
        if (IsSkippedFolderName(file.name, ask.filterLimitExtensions))
            continue;
        // Sent in a command, such a name could also end it early.
        if (!IsStorableName(file.name)) {
            m_SkippedNames.Skip(m_strShownFolder, file.name, "name cannot be stored");
            continue;
        }
        if (file.kind == FolderEntry::Kind::Folder)
            continue;
        if (file.kind == FolderEntry::Kind::Other) {
            m_SkippedNames.Skip(m_strShownFolder, file.name, "not a regular file");
            continue;
        }
        SeeFile(ask, file);
    }
    m_SkippedNames.EndScan();
    std::erase_if(m_ScanTwiceFiles, [](const tagSCAN_TWICE_FILES& entry) { return entry.bNotSeen != 0; });
    m_Settle.EndScan(m_ScanTwiceFiles);
    m_Access->EndScan();

    std::optional<Block> block;
    if (ask.wantBlock && m_Continued) {
        block = ReadNextBlock();
    } else if (ask.wantBlock) {
        if (tagSCAN_TWICE_FILES* chosen = PickReadyFile(ask.choice, m_strShownFolder, m_ScanTwiceFiles, m_bIdle, m_nIdleTicks,
                                                        m_bWireFileClosedReported,
                                                        [this](const std::string& line) { AddLine(line); }))
            block = ReadChosenFile(*chosen);
    }
    m_ListFileNow.reset();
    if (listFile != nullptr)
        m_ListFileNow = listFile->version;

    std::lock_guard lock(m_Lock);
    m_bRoundQueued = false;
    m_nListed = files.size();
    if (block)
        m_ReadyBlock = std::move(block);
}

void CFolderInput::SeeFile(const RoundAsk& ask, const FolderEntry& file) {
    const bool inHand = std::find(ask.inHand.begin(), ask.inHand.end(), file.name) != ask.inHand.end();
    tagSCAN_TWICE_FILES& entry = SeeFolderFile(
        ask.scan, m_ScanTwiceFiles, m_Index,
        {file.name, file.version.size, file.version.time, m_Access->Companion(ask.scan, file), inHand},
        {[this](const std::string& name) { return m_Access->Remove(name); },
         [this](const std::string& name) { return m_Access->ReferencesReady(name); }});
    entry.seen = file.version;
    entry.bReadOnly = file.readOnly ? 1 : 0;
}

std::optional<CFolderInput::Block> CFolderInput::ReadChosenFile(tagSCAN_TWICE_FILES& entry) {
    std::string bytes;
    switch (m_Access->Read(entry.strName, entry.seen, entry.bReadOnly != 0, 0, CComWireService::kInputBufferSize, bytes)) {
    case IFolderAccess::ReadResult::InUse:
        // Its writer may close it without another write; a taken mark would then keep it unread
        // for good. It gets a fresh round of unchanged passes instead, and the others go first.
        entry.bTaken = 0;
        entry.nPasses = 1;
        return std::nullopt;
    case IFolderAccess::ReadResult::Failed:
        // It stays in the folder, taken until it changes.
        return std::nullopt;
    case IFolderAccess::ReadResult::TooBig:
        AddLine("File " + m_strShownFolder + ShownName(entry.strName) + " left in the folder: its download brought more" +
                (entry.seen.size >= 0 ? " than its listed size" : " than any file listed without a size may"));
        return std::nullopt;
    case IFolderAccess::ReadResult::Read:
        break;
    }
    entry.bUnstored = 1;
    return BlockOf(entry.strName, entry.seen, entry.bReadOnly != 0, 0, std::move(bytes));
}

CFolderInput::Block CFolderInput::BlockOf(const std::string& name, const FolderVersion& version, bool readOnly,
                                          std::int64_t offset, std::string bytes) {
    const std::int64_t next = offset + static_cast<std::int64_t>(bytes.size());
    // A full block of a file the listing showed longer: the rest comes in the blocks after it.
    const bool last = bytes.size() < CComWireService::kInputBufferSize || (version.size >= 0 && next >= version.size);
    m_Continued.reset();
    if (!last)
        m_Continued = Continued{name, version, readOnly, next};
    return Block{name, version, std::move(bytes), last, false};
}

std::optional<CFolderInput::Block> CFolderInput::ReadNextBlock() {
    const Continued at = *m_Continued;
    m_Continued.reset();
    std::string bytes;
    if (m_Access->Read(at.name, at.version, at.readOnly, at.offset, CComWireService::kInputBufferSize, bytes) !=
        IFolderAccess::ReadResult::Read) {
        AddLine("File " + m_strShownFolder + ShownName(at.name) + " could not be read to its end: left in the folder");
        return Block{at.name, at.version, {}, true, true};
    }
    return BlockOf(at.name, at.version, at.readOnly, at.offset, std::move(bytes));
}

void CFolderInput::Settle(const std::string& name, const FolderVersion& version) {
    // One more look at the name: a feed may have put a new file under it.
    const std::optional<FolderVersion> now = m_Access->Look(name);
    const FileUnderName under = !now ? FileUnderName::Gone : now->SameVersion(version) ? FileUnderName::Same : FileUnderName::Replaced;
    m_Settle.Settle(m_strShownFolder, m_ScanTwiceFiles, name, under, [&] { return m_Access->Remove(name); });
}

void CFolderInput::WriteScanTwiceList() {
    std::string text = ScanTwiceListText(m_ScanTwiceFiles);
    if (m_bQuietPoll && text.empty())
        return;
    // A list unchanged over the file this input wrote is not written again: an idle folder
    // costs one listing a round.
    if (m_ListWritten.Holds(text, [this] { return m_ListFileNow ? &*m_ListFileNow : nullptr; })) {
        m_bListQuiet = text.empty();
        return;
    }
    WriteList(std::move(text));
}

void CFolderInput::WriteList(std::string text) {
    const bool written = m_Access->WriteList(text, m_bListListed);
    m_bListQuiet = written && text.empty();
    m_bListListed = written;
    m_ListWritten.Wrote(std::move(text), written);
}
