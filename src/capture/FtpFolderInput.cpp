#include "capture/FtpFolderInput.h"

#include "access/FTPFile.h"
#include "access/FtpPath.h"
#include "capture/ComWireService.h"
#include "capture/FolderNames.h"
#include "capture/ScanTwiceList.h"
#include "capture/ServiceContext.h"
#include "capture/TakeAudio.h"
#include "foundation/Filename.h"
#include "foundation/StatusLog.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

CFtpFolderInput::CFtpFolderInput(CComWireService& service)
    : m_Service(service), m_strFolder(service.m_strInput), m_strShownFolder(MaskPathPassword(service.m_strInput)) {}

// The log may be going with the station: what the worker said last stays unsaid.
CFtpFolderInput::~CFtpFolderInput() { EndWorker(); }

// --- the tick's side ---

IServiceInput::BlockRead CFtpFolderInput::ReadBlock(std::time_t now) {
    m_Service.SetLastCheckedNow(now);
    SettleBlock();
    std::optional<Block> block;
    TakeWorkerOutput(block);

    const bool drained = m_Service.m_nInputPos >= m_Service.m_nInputCount;
    bool fresh = false;
    if (drained) {
        m_Service.m_nInputPos = 0;
        m_Service.m_nInputCount = 0;
    }
    // Only a drained block asks for a file, and nothing refills it meanwhile.
    if (block && drained) {
        std::uint8_t* bytes = m_Service.InputBlock();
        std::memcpy(bytes, block->bytes.data(), block->bytes.size());
        m_Service.m_nInputCount = static_cast<int>(block->bytes.size());
        bytes[block->bytes.size()] = 0;
        if (m_Service.m_bTranslateTakeAudio)
            TranslateTakeAudio(m_Service, block->name);
        m_BlockFile.Hold(block->name, block->version);
        fresh = true;
    }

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
        ask.inHand = m_BlockFile.HeldName();
        Queue([this, ask] { Round(ask); });
    }
    return fresh ? BlockRead::New : BlockRead::Kept;
}

void CFtpFolderInput::EndPoll() {
    // A story still in the buffer waits for the pipeline's word (StoryDone).
    if (!m_Service.m_bStoryComplete)
        SettleBlock();
}

void CFtpFolderInput::StoryDone(bool kept) {
    m_BlockFile.StoryDone(kept);
    SettleBlock();
}

void CFtpFolderInput::SettleBlock() {
    // A file with a story nowhere stays taken for this run, and the list file has it untaken for
    // the next start.
    auto block = m_BlockFile.Release(m_Service, m_strShownFolder);
    if (block)
        Queue([this, name = block->name, version = block->version] { Settle(name, version); });
}

void CFtpFolderInput::Queue(std::function<void()> job) {
    std::lock_guard lock(m_Lock);
    if (m_bStop)
        return;
    m_Jobs.push_back(std::move(job));
    if (!m_Worker.joinable())
        m_Worker = std::thread([this] { Run(); });
    m_Wake.notify_one();
}

void CFtpFolderInput::TakeWorkerOutput(std::optional<Block>& block) {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(m_Lock);
        lines.swap(m_Lines);
        block.swap(m_ReadyBlock);
    }
    for (const std::string& line : lines)
        m_Service.Context().StatusLog().AddStatusLine(line, true);
}

bool CFtpFolderInput::WaitIdle(std::uint32_t waitMs) {
    std::unique_lock lock(m_Lock);
    return m_Idle.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_Jobs.empty() && !m_bWorking; });
}

void CFtpFolderInput::EndWorker() {
    {
        std::lock_guard lock(m_Lock);
        m_bStop = true;
        m_Jobs.clear();
    }
    m_Wake.notify_all();
    if (m_Worker.joinable())
        m_Worker.join();
}

void CFtpFolderInput::Stop() {
    EndWorker();
    // What the worker said last still reaches the log.
    std::optional<Block> abandoned;
    TakeWorkerOutput(abandoned);
}

// --- the worker's side ---

void CFtpFolderInput::Run() {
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

std::vector<CFtpFolderInput::Listed> CFtpFolderInput::ListInput(const std::string& path) {
    std::vector<Listed> files;
    CFTPFile folder;
    std::string name;
    const int level = folder.FindFirst(path, name);
    for (; !name.empty(); name = folder.FindNext(level))
        files.push_back({name, folder.GetFindFileSize(level), static_cast<std::int64_t>(folder.GetFindFileTime(level))});
    folder.FindClose(level);
    return files;
}

std::string CFtpFolderInput::InputFilePath(const std::string& name) const { return m_strFolder + name; }

bool CFtpFolderInput::DeleteInputFile(const std::string& name) const {
    CFTPFile file;
    return file.Remove(InputFilePath(name)) == 0;
}

void CFtpFolderInput::Round(const RoundAsk& ask) {
    for (tagSCAN_TWICE_FILES& entry : m_ScanTwiceFiles)
        entry.bNotSeen = 1;
    // The listing already leaves out folders and links.
    const std::vector<Listed> files = ListInput(m_strFolder);
    const auto listFile = std::find_if(files.begin(), files.end(),
                                       [](const Listed& file) { return file.name == CFolderInput::kScanTwiceListName; });
    const Listed* listed = listFile == files.end() ? nullptr : &*listFile;
    // The list file as this input last wrote it holds what the list held then: nothing new.
    if (ask.scanTwice && m_ScanTwiceFiles.empty() && listed != nullptr &&
        !m_ListWritten.IsOurs(ListedVersion{listed->size, listed->time}))
        LoadScanTwiceList();

    ListedByName byName;
    if (ask.scan.files != FolderFiles::Plain) {
        for (const Listed& file : files)
            byName.emplace(file.name, &file);
    }
    for (auto& [name, references] : m_References)
        references.seen = false;
    m_Index.Build(m_ScanTwiceFiles);
    for (const Listed& file : files) {
        if (IsSkippedFolderName(file.name, ask.filterLimitExtensions))
            continue;
        // Sent in a command, such a name could also end it early.
        if (!IsStorableName(file.name))
            m_SkippedNames.Skip(m_strShownFolder, file.name, "name cannot be stored");
        else
            SeeFile(ask, file, byName);
    }
    m_SkippedNames.EndScan();
    std::erase_if(m_ScanTwiceFiles, [](const tagSCAN_TWICE_FILES& entry) { return entry.bNotSeen != 0; });
    m_Settle.EndScan(m_ScanTwiceFiles);
    std::erase_if(m_References, [](const auto& item) { return !item.second.seen; });

    std::optional<Block> block;
    if (ask.wantBlock) {
        if (tagSCAN_TWICE_FILES* chosen = PickReadyFile(ask.choice, m_strShownFolder, m_ScanTwiceFiles, m_bIdle, m_nIdleTicks,
                                                        m_bWireFileClosedReported,
                                                        [this](const std::string& line) { AddLine(line); }))
            block = ReadChosenFile(*chosen);
    }
    if (ask.scanTwice)
        WriteScanTwiceList(listed);

    std::lock_guard lock(m_Lock);
    m_bRoundQueued = false;
    if (block)
        m_ReadyBlock = std::move(block);
}

void CFtpFolderInput::SeeFile(const RoundAsk& ask, const Listed& file, const ListedByName& listed) {
    const bool inHand = ask.inHand && *ask.inHand == file.name;
    SeeFolderFile(ask.scan, m_ScanTwiceFiles, m_Index, {file.name, file.size, file.time, CompanionOf(ask, file, listed), inHand},
                  {[this](const std::string& name) { return DeleteInputFile(name); },
                   [this](const std::string& name) {
                       // An item that could not be read waits, as one that cannot be opened does.
                       const auto references = m_References.find(name);
                       return references != m_References.end() && references->second.read;
                   }});
}

std::optional<CompanionSeen> CFtpFolderInput::CompanionOf(const RoundAsk& ask, const Listed& file,
                                                          const ListedByName& listed) {
    auto seen = [&](const std::string& name) -> std::optional<CompanionSeen> {
        const auto found = listed.find(name);
        if (found == listed.end())
            return std::nullopt;
        return CompanionSeen{found->second->size, found->second->time};
    };
    switch (ask.scan.files) {
    case FolderFiles::Plain:
        return std::nullopt;
    case FolderFiles::WithMp3Companion:
        return seen(file.name.substr(0, file.name.rfind('.')) + ".mp3");
    case FolderFiles::WithReferencedFiles:
        // A file about to go needs no reading.
        if (!ask.scan.captureEnabled)
            return std::nullopt;
        // The first reference the server has decides.
        for (const std::string& name : ReferencesOf(file).names) {
            if (std::optional<CompanionSeen> companion = seen(name))
                return companion;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

CFtpFolderInput::ItemReferences& CFtpFolderInput::ReferencesOf(const Listed& file) {
    ItemReferences& references = m_References[file.name];
    references.seen = true;
    const bool sameVersion = references.version == ListedVersion{file.size, file.time};
    if (references.read && sameVersion)
        return references;
    references = ItemReferences{{file.size, file.time}, false, true, {}};
    // An empty item names nothing; the server would not let it be downloaded either.
    if (file.size == 0) {
        references.read = true;
        return references;
    }
    CFTPFile item;
    if (!item.Open(InputFilePath(file.name), CFileString::modeRead))
        return references;
    std::set<std::string> named;
    ForEachReferencedName([&](char* buffer, std::size_t size) { return static_cast<std::int64_t>(item.Read(buffer, size)); },
                          [&](const std::string& name) {
                              // A reference must stay inside the watched folder.
                              if (IsBareFileName(name) && named.insert(name).second)
                                  references.names.push_back(name);
                              return false;
                          });
    item.Close();
    references.read = true;
    return references;
}

std::optional<CFtpFolderInput::Block> CFtpFolderInput::ReadChosenFile(tagSCAN_TWICE_FILES& entry) {
    // Read only: a copy opened for writing would go back to the server on close.
    CFTPFile file;
    if (!file.Open(InputFilePath(entry.strName), CFileString::modeRead))
        return std::nullopt;
    const std::uint64_t length = file.GetLength();
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, CComWireService::kInputBufferSize));
    Block block{entry.strName, {entry.nSize, entry.tTime}, std::string(wanted, '\0')};
    const std::size_t got = file.Read(block.bytes.data(), wanted);
    file.Close();
    // A file we could not read whole stays on the server, taken until it changes.
    if (got < wanted)
        return std::nullopt;
    entry.bUnstored = 1;
    return block;
}

void CFtpFolderInput::Settle(const std::string& name, const ListedVersion& version) {
    // One more listing, of the file alone: a feed may have put a new file under the name.
    const std::vector<Listed> now = ListInput(InputFilePath(name));
    const auto same = std::find_if(now.begin(), now.end(), [&](const Listed& file) { return file.name == name; });
    const FileUnderName under = same == now.end()                                  ? FileUnderName::Gone
                                : ListedVersion{same->size, same->time} == version ? FileUnderName::Same
                                                                                   : FileUnderName::Replaced;
    m_Settle.Settle(m_strShownFolder, m_ScanTwiceFiles, name, under, [&] { return DeleteInputFile(name); });
}

void CFtpFolderInput::LoadScanTwiceList() {
    CFTPFile file;
    if (!file.Open(InputFilePath(CFolderInput::kScanTwiceListName), CFileString::modeRead))
        return;
    ReadScanTwiceLines(file, m_ScanTwiceFiles);
}

void CFtpFolderInput::WriteScanTwiceList(const Listed* listFile) {
    std::string text = ScanTwiceListText(m_ScanTwiceFiles);
    // A list unchanged over the file this input wrote is not sent again: an idle folder costs
    // one listing a round.
    std::optional<ListedVersion> now;
    if (listFile != nullptr)
        now = ListedVersion{listFile->size, listFile->time};
    if (m_ListWritten.Holds(text, [&] { return now ? &*now : nullptr; }))
        return;
    const std::string path = InputFilePath(CFolderInput::kScanTwiceListName);
    if (text.empty()) {
        // An empty list tells what no list file tells; a server takes no empty upload.
        if (listFile != nullptr)
            DeleteInputFile(CFolderInput::kScanTwiceListName);
        m_ListWritten.Wrote(std::move(text), false);
        return;
    }
    CFTPFile file;
    bool written = file.Open(path, CFileString::modeCreate | CFileString::modeWrite);
    if (written) {
        file.Write(text.data(), text.size());
        written = file.Close();
    }
    m_ListWritten.Wrote(std::move(text), written);
}
