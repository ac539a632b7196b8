#include "capture/FtpFolderInput.h"

#include "access/FTPFile.h"
#include "access/FtpPath.h"
#include "capture/ComWireService.h"
#include "capture/FolderNames.h"
#include "capture/ScanTwiceList.h"
#include "capture/ServiceContext.h"

#include <algorithm>
#include <climits>

namespace {
constexpr int kEmptyFileDeletePass = 19;
} // namespace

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

std::string CFtpFolderInput::InputFilePath(const std::string& name) const { return m_Service.m_strInput + name; }

bool CFtpFolderInput::DeleteInputFile(const std::string& name) const {
    CFTPFile file;
    return file.Remove(InputFilePath(name)) == 0;
}

std::string CFtpFolderInput::ShownFolder() const { return MaskPathPassword(m_Service.m_strInput); }

IServiceInput::BlockRead CFtpFolderInput::ReadBlock(std::time_t now) {
    m_Service.SetLastCheckedNow(now);
    SettleBlock();
    for (tagSCAN_TWICE_FILES& entry : m_ScanTwiceFiles)
        entry.bNotSeen = 1;
    if (m_Service.m_bScanTwice && m_ScanTwiceFiles.empty())
        LoadScanTwiceList();
    const bool filterLimitExtensions = m_Service.Context().Settings().m_bFilterLimitExtensions != 0;
    // The listing already leaves out folders and links.
    for (const Listed& file : ListInput(m_Service.m_strInput)) {
        if (IsSkippedFolderName(file.name, filterLimitExtensions))
            continue;
        // Sent in a command, such a name could also end it early.
        if (!IsStorableName(file.name))
            m_SkippedNames.Skip(ShownFolder(), file.name, "name cannot be stored");
        else
            SeeFile(file);
    }
    m_SkippedNames.EndScan();
    std::erase_if(m_ScanTwiceFiles, [](const tagSCAN_TWICE_FILES& entry) { return entry.bNotSeen != 0; });

    BlockRead read = BlockRead::Kept;
    if (m_Service.m_nInputPos >= m_Service.m_nInputCount) {
        m_Service.m_nInputPos = 0;
        m_Service.m_nInputCount = 0;
        const int idleLimit = m_Service.Context().Settings().m_nFolderDelayTicks;
        if (m_Service.m_bCaptureEnabled && (!m_bIdle || ++m_nIdleTicks >= idleLimit)) {
            if (tagSCAN_TWICE_FILES* chosen =
                    ChooseReadyFile(m_Service, ShownFolder(), m_ScanTwiceFiles, m_bWireFileClosedReported)) {
                m_bIdle = 0;
                chosen->bTaken = 1;
                if (ReadChosenFile(*chosen))
                    read = BlockRead::New;
            } else {
                m_bIdle = 1;
                m_nIdleTicks = 0;
            }
        }
    }
    return read;
}

void CFtpFolderInput::SeeFile(const Listed& file) {
    auto found = std::find_if(m_ScanTwiceFiles.rbegin(), m_ScanTwiceFiles.rend(),
                              [&](const tagSCAN_TWICE_FILES& entry) { return entry.strName == file.name; });
    tagSCAN_TWICE_FILES* entry = nullptr;
    if (found == m_ScanTwiceFiles.rend()) {
        tagSCAN_TWICE_FILES fresh;
        fresh.strName = file.name;
        fresh.tTime = file.time;
        fresh.nSize = file.size;
        fresh.nPasses = 1;
        entry = &m_ScanTwiceFiles.emplace_back(std::move(fresh));
    } else {
        entry = &*found;
        if (entry->nSize == file.size && entry->tTime == file.time) {
            if (entry->nPasses < INT_MAX)
                ++entry->nPasses;
        } else {
            entry->nSize = file.size;
            entry->tTime = file.time;
            entry->nPasses = 1;
            entry->bTaken = 0;
            entry->bUnstored = 0;
        }
    }
    entry->bNotSeen = 0;
    // The block in hand came from the file's only copy until its stories are stored.
    if (m_BlockFile.Holds(file.name))
        return;
    // Failed deletes are left for the next scan to meet again.
    if (!m_Service.m_bCaptureEnabled || (file.size == 0 && entry->nPasses == kEmptyFileDeletePass))
        DeleteInputFile(file.name);
}

tagSCAN_TWICE_FILES* CFtpFolderInput::FindEntry(const std::string& name) {
    auto found = std::find_if(m_ScanTwiceFiles.begin(), m_ScanTwiceFiles.end(),
                              [&](const tagSCAN_TWICE_FILES& entry) { return entry.strName == name; });
    return found == m_ScanTwiceFiles.end() ? nullptr : &*found;
}

bool CFtpFolderInput::ReadChosenFile(tagSCAN_TWICE_FILES& entry) {
    // Read only: a copy opened for writing would go back to the server on close.
    CFTPFile file;
    if (!file.Open(InputFilePath(entry.strName), CFileString::modeRead))
        return false;
    const std::uint64_t length = file.GetLength();
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, CComWireService::kInputBufferSize));
    const std::size_t got = file.Read(m_Service.InputBlock(), wanted);
    file.Close();
    // A file we could not read whole stays on the server, taken until it changes.
    if (got < wanted)
        return false;
    m_Service.m_nInputCount = static_cast<int>(got);
    m_Service.m_nInputPos = 0;
    m_Service.InputBlock()[static_cast<std::size_t>(m_Service.m_nInputCount)] = 0;
    m_BlockFile.Hold(entry.strName, {entry.nSize, entry.tTime});
    entry.bUnstored = 1;
    return true;
}

void CFtpFolderInput::StoryDone(bool kept) {
    m_BlockFile.StoryDone(kept);
    SettleBlock();
}

void CFtpFolderInput::SettleBlock() {
    // A file with a story nowhere stays taken for this run, and the list file has it untaken for
    // the next start.
    const auto block = m_BlockFile.Release(m_Service, ShownFolder());
    if (!block)
        return;
    const std::string& name = block->name;
    tagSCAN_TWICE_FILES* entry = FindEntry(name);
    if (entry != nullptr)
        entry->bUnstored = 0;
    // One more listing, of the file alone: a feed may have put a new file under the name.
    const std::vector<Listed> now = ListInput(InputFilePath(name));
    const auto same = std::find_if(now.begin(), now.end(), [&](const Listed& file) { return file.name == name; });
    if (same == now.end())
        return;
    if (same->size != block->version.size || same->time != block->version.time) {
        if (entry != nullptr) {
            entry->bTaken = 0;
            entry->nPasses = 1;
        }
        return;
    }
    DeleteInputFile(name);
}

void CFtpFolderInput::EndPoll() {
    // A story still in the buffer waits for the pipeline's word (StoryDone).
    if (!m_Service.m_bStoryComplete)
        SettleBlock();
    if (!m_Service.m_bScanTwice)
        return;
    CFTPFile file;
    if (!file.Open(InputFilePath(CFolderInput::kScanTwiceListName), CFileString::modeCreate | CFileString::modeWrite))
        return;
    const std::string text = ScanTwiceListText(m_ScanTwiceFiles);
    file.Write(text.data(), text.size());
    file.Close();
}

void CFtpFolderInput::LoadScanTwiceList() {
    CFTPFile file;
    if (!file.Open(InputFilePath(CFolderInput::kScanTwiceListName), CFileString::modeRead))
        return;
    std::string line;
    tagSCAN_TWICE_FILES entry;
    while (file.ReadString(line)) {
        if (ParseScanTwiceLine(line, entry))
            m_ScanTwiceFiles.push_back(std::move(entry));
    }
}
