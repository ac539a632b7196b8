#include "capture/FtpFolderInput.h"

#include "access/FTPFile.h"
#include "access/FtpPath.h"
#include "capture/ComWireService.h"
#include "capture/FolderNames.h"
#include "capture/ScanTwiceList.h"
#include "capture/ServiceContext.h"
#include "capture/TakeAudio.h"
#include "foundation/Filename.h"

#include <algorithm>
#include <set>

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
    const std::vector<Listed> files = ListInput(m_Service.m_strInput);
    ListedByName listed;
    if (FolderFilesOf(m_Service) != FolderFiles::Plain) {
        for (const Listed& file : files)
            listed.emplace(file.name, &file);
    }
    for (auto& [name, references] : m_References)
        references.seen = false;
    for (const Listed& file : files) {
        if (IsSkippedFolderName(file.name, filterLimitExtensions))
            continue;
        // Sent in a command, such a name could also end it early.
        if (!IsStorableName(file.name))
            m_SkippedNames.Skip(ShownFolder(), file.name, "name cannot be stored");
        else
            SeeFile(file, listed);
    }
    m_SkippedNames.EndScan();
    std::erase_if(m_ScanTwiceFiles, [](const tagSCAN_TWICE_FILES& entry) { return entry.bNotSeen != 0; });
    std::erase_if(m_References, [](const auto& item) { return !item.second.seen; });

    const bool taken =
        TakeReadyFile(m_Service, ShownFolder(), m_ScanTwiceFiles, m_bIdle, m_nIdleTicks, m_bWireFileClosedReported,
                      [this](tagSCAN_TWICE_FILES& chosen) { return ReadChosenFile(chosen); });
    return taken ? BlockRead::New : BlockRead::Kept;
}

void CFtpFolderInput::SeeFile(const Listed& file, const ListedByName& listed) {
    SeeFolderFile(m_Service, m_ScanTwiceFiles,
                  {file.name, file.size, file.time, CompanionOf(file, listed), m_BlockFile.Holds(file.name)},
                  {[this](const std::string& name) { return DeleteInputFile(name); },
                   [this](const std::string& name) {
                       // An item that could not be read waits, as one that cannot be opened does.
                       const auto references = m_References.find(name);
                       return references != m_References.end() && references->second.read;
                   }});
}

std::optional<CompanionSeen> CFtpFolderInput::CompanionOf(const Listed& file, const ListedByName& listed) {
    auto seen = [&](const std::string& name) -> std::optional<CompanionSeen> {
        const auto found = listed.find(name);
        if (found == listed.end())
            return std::nullopt;
        return CompanionSeen{found->second->size, found->second->time};
    };
    switch (FolderFilesOf(m_Service)) {
    case FolderFiles::Plain:
        return std::nullopt;
    case FolderFiles::WithMp3Companion:
        return seen(file.name.substr(0, file.name.rfind('.')) + ".mp3");
    case FolderFiles::WithReferencedFiles:
        // A file about to go needs no reading.
        if (!m_Service.m_bCaptureEnabled)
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
    const bool sameVersion = references.version.size == file.size && references.version.time == file.time;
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

tagSCAN_TWICE_FILES* CFtpFolderInput::FindEntry(const std::string& name) { return FindScanTwiceEntry(m_ScanTwiceFiles, name); }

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
    if (m_Service.m_bTranslateTakeAudio)
        TranslateTakeAudio(m_Service, entry.strName);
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
    ReadScanTwiceLines(file, m_ScanTwiceFiles);
}
