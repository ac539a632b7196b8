#include "capture/FolderInput.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "capture/ComWireService.h"
#include "capture/FolderChoice.h"
#include "capture/FolderNames.h"
#include "capture/FolderScan.h"
#include "capture/ScanTwiceList.h"
#include "capture/ServiceContext.h"
#include "capture/TakeAudio.h"
#include "foundation/FileString.h"
#include "foundation/Filename.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/LeaseProbe.h"
#include "platform/NativePath.h"
#include "platform/Profile.h"

void CFolderInput::ListInputFolder() {
    // Resolving a path text costs a look at every folder on its way: once, and again only when
    // the folder it led to can no longer be listed.
    std::optional<std::vector<std::string>> names;
    if (!m_strInputNative.empty())
        names = m_Folder.ReadNames();
    if (!names) {
        m_strInputNative = platform::ToNativePath(m_Service.m_strInput);
        m_Folder.SetFolder(m_strInputNative);
        names = m_Folder.ReadNames();
    }
    m_Listing = names ? std::move(*names) : std::vector<std::string>{};
}

std::string CFolderInput::InputFilePath(const std::string& name) const { return m_strInputNative + name; }

bool CFolderInput::DeleteInputFile(const std::string& name) const { return platform::RemoveFile(InputFilePath(name)); }

const std::string* CFolderInput::FindListed(const std::string& name) const {
    // The listing is sorted ignoring case, exact names in byte order within each run of equals.
    auto [first, last] = std::equal_range(m_Listing.begin(), m_Listing.end(), name, [](const std::string& a, const std::string& b) {
        return platform::CompareNoCase(a, b) < 0;
    });
    if (first == last)
        return nullptr;
    const auto exact = std::find(first, last, name);
    return exact != last ? &*exact : &*first;
}

IServiceInput::BlockRead CFolderInput::ReadBlock(std::time_t now) {
    m_Service.SetLastCheckedNow(now);
    SettleBlock();
    ListInputFolder();
    // No entry came or went since a poll that left the list empty: the folder holds no file the
    // list file could tell anything of, whatever another station wrote into it.
    m_bQuietPoll = m_bListQuiet && m_Folder.ServedAgain();
    for (tagSCAN_TWICE_FILES& entry : m_ScanTwiceFiles)
        entry.bNotSeen = 1;
    m_ListLooked = false;
    if (m_Service.m_bScanTwice && m_ScanTwiceFiles.empty() && !m_bQuietPoll)
        LoadScanTwiceList();
    ScanInputFolder();
    std::erase_if(m_ScanTwiceFiles, [](const tagSCAN_TWICE_FILES& entry) { return entry.bNotSeen != 0; });
    m_Settle.EndScan(m_ScanTwiceFiles);

    const bool taken =
        TakeReadyFile(m_Service, m_Service.m_strInput, m_ScanTwiceFiles, m_bIdle, m_nIdleTicks, m_bWireFileClosedReported,
                      [this](tagSCAN_TWICE_FILES& chosen) { return ReadChosenFile(chosen); });
    return taken ? BlockRead::New : BlockRead::Kept;
}

void CFolderInput::EndPoll() {
    // A story still in the buffer waits for the pipeline's word (StoryDone).
    if (!m_Service.m_bStoryComplete)
        SettleBlock();
    if (m_Service.m_bScanTwice)
        WriteScanTwiceList();
}

void CFolderInput::StoryDone(bool kept) {
    m_BlockFile.StoryDone(kept);
    SettleBlock();
}

void CFolderInput::SettleBlock() {
    // A file with a story nowhere stays taken for this run, and the list file has it untaken for
    // the next start.
    const auto block = m_BlockFile.Release(m_Service, m_Service.m_strInput);
    if (!block)
        return;
    const std::optional<platform::FileInfo> now = m_Folder.StatEntry(block->name);
    const FileUnderName under =
        !now ? FileUnderName::Gone : now->SameVersion(block->version) ? FileUnderName::Same : FileUnderName::Replaced;
    m_Settle.Settle(m_Service.m_strInput, m_ScanTwiceFiles, block->name, under,
                    [&] { return DeleteInputFile(block->name); });
}

void CFolderInput::ScanInputFolder() {
    const bool filterLimitExtensions = m_Service.Context().Settings().m_bFilterLimitExtensions != 0;
    auto skip = [&](const std::string& name, const char* reason) {
        m_SkippedNames.Skip(m_Service.m_strInput, name, reason);
    };
    m_Index.Build(m_ScanTwiceFiles);
    m_ScanRules = FolderScanRulesOf(m_Service);
    for (const std::string& name : m_Listing) {
        if (IsSkippedFolderName(name, filterLimitExtensions))
            continue;
        if (!IsStorableName(name)) {
            skip(name, "name cannot be stored");
            continue;
        }
        // One look at each name per scan, and at the name itself: a link is not followed.
        const std::optional<platform::FileInfo> info = m_Folder.StatEntry(name);
        if (!info || info->isDirectory)
            continue;
        if (info->kind != platform::FileInfo::Kind::Regular) {
            skip(name, "not a regular file");
            continue;
        }
        SeeFile(name, *info);
    }
    m_SkippedNames.EndScan();
}

void CFolderInput::SeeFile(const std::string& name, const platform::FileInfo& info) {
    std::optional<CompanionSeen> companion;
    if (m_ScanRules.files == FolderFiles::WithMp3Companion) {
        const std::size_t dot = name.rfind('.');
        if (const std::string* listed = FindListed(name.substr(0, dot) + ".mp3")) {
            const std::optional<platform::FileInfo> mp3 = platform::StatPath(InputFilePath(*listed));
            if (mp3 && !mp3->isDirectory)
                companion = CompanionSeen{mp3->size, static_cast<std::int64_t>(mp3->accessed)};
        }
    }
    tagSCAN_TWICE_FILES& entry =
        SeeFolderFile(m_ScanRules, m_ScanTwiceFiles, m_Index, {name, info.size, static_cast<std::int64_t>(info.modified), companion, m_BlockFile.Holds(name)},
                      {[this](const std::string& file) { return DeleteInputFile(file); },
                       [this](const std::string& file) { return ReferencesReady(file); }});
    entry.seen = info;
}

bool CFolderInput::ReferencesReady(const std::string& name) {
    // An item its writer still holds is not ready either.
    platform::File file;
    if (!file.Open(InputFilePath(name), platform::File::ReadOnly | platform::File::NoFollow | platform::File::NonBlocking) ||
        platform::LeaseProbe(file, platform::LeaseKind::DenyWrite) != platform::LeaseState::Free)
        return false;
    bool ready = true;
    ForEachReferencedName([&](char* buffer, std::size_t size) { return file.Read(buffer, size); },
                          [&](const std::string& reference) {
        // A reference must stay inside the watched folder.
        if (!IsBareFileName(reference))
            return false;
        const std::string* listed = FindListed(reference);
        if (listed == nullptr)
            return false;
        const std::string native = InputFilePath(*listed);
        const std::optional<platform::FileInfo> info = platform::StatPath(native);
        if (!info || info->isDirectory)
            return false;
        // The first reference that exists decides: it can be opened while nobody writes it.
        ready = platform::LeaseProbe(native, platform::LeaseKind::DenyWrite) == platform::LeaseState::Free;
        return true;
    });
    return ready;
}

bool CFolderInput::ReadChosenFile(tagSCAN_TWICE_FILES& entry) {
    // This scan's look at the file serves, microseconds old: should the file change before it is
    // read, its version no longer matches and it is not deleted (SettleBlock).
    const platform::FileInfo& info = entry.seen;
    // Read-only and without waiting on a lease, so the one descriptor also serves the probe.
    platform::File file;
    if (!file.Open(InputFilePath(entry.strName),
                   platform::File::ReadOnly | platform::File::NoFollow | platform::File::NonBlocking))
        return false;
    switch (platform::LeaseProbe(file, platform::LeaseKind::DenyWrite)) {
    case platform::LeaseState::InUse:
        // Its writer may close it without another write; a taken mark would then keep it unread
        // for good. It gets a fresh round of unchanged passes instead, and the others go first.
        entry.bTaken = 0;
        entry.nPasses = 1;
        return false;
    case platform::LeaseState::Unavailable:
        return false;
    case platform::LeaseState::Free:
        break;
    }
    // A read-only file stays, as it would where opening it for writing fails.
    if (info.isReadOnly || !ReadWholeBlock(file, info.size))
        return false;
    if (m_Service.m_bTranslateTakeAudio)
        TranslateTakeAudio(m_Service, entry.strName);
    m_BlockFile.Hold(entry.strName, info);
    entry.bUnstored = 1;
    return true;
}

bool CFolderInput::ReadWholeBlock(platform::File& file, std::int64_t length) {
    m_nInputFileLength = static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(length, 0), INT_MAX));
    const auto wanted = static_cast<std::size_t>(std::clamp<std::int64_t>(length, 0, CComWireService::kInputBufferSize));
    std::uint8_t* block = m_Service.InputBlock();
    const std::int64_t got = wanted == 0 ? 0 : file.Read(block, wanted);
    // Deleting a file we could not read would lose its story: it stays, as an unopenable one does.
    if (got < 0 || static_cast<std::size_t>(got) < wanted)
        return false;
    m_Service.m_nInputCount = static_cast<int>(got);
    m_Service.m_nInputPos = 0;
    block[m_Service.m_nInputCount] = 0;
    return true;
}

const std::optional<platform::FileInfo>& CFolderInput::ListFileNow() {
    // At most one look a poll, and only when the load or the write asks.
    if (!m_ListLooked) {
        m_ListLooked = true;
        const std::string* listed = FindListed(kScanTwiceListName);
        m_ListNow.reset();
        if (listed != nullptr && *listed == kScanTwiceListName)
            m_ListNow = m_Folder.StatEntry(kScanTwiceListName);
    }
    return m_ListNow;
}

void CFolderInput::LoadScanTwiceList() {
    // The file as this service last wrote it holds what the list held then: nothing new.
    const std::optional<platform::FileInfo>& now = ListFileNow();
    if (!now || m_ListWritten.IsOurs(*now))
        return;
    if (platform::LeaseProbe(InputFilePath(kScanTwiceListName), platform::LeaseKind::DenyWrite) != platform::LeaseState::Free)
        return;
    CFileString file;
    if (!file.Open(m_Service.m_strInput + kScanTwiceListName,
                   CFileString::modeRead | CFileString::shareDenyWrite | CFileString::modeNoFollow))
        return;
    ReadScanTwiceLines(file, m_ScanTwiceFiles);
}

void CFolderInput::WriteScanTwiceList() {
    std::string text = ScanTwiceListText(m_ScanTwiceFiles);
    if (m_bQuietPoll && text.empty())
        return;
    const std::string path = InputFilePath(kScanTwiceListName);
    // Four polls a second of an idle folder would rewrite the same bytes over and over.
    if (m_ListWritten.Holds(text, [this] { return ListFileNow() ? &*m_ListNow : nullptr; })) {
        m_bListQuiet = text.empty();
        return;
    }
    // Another program holding the list keeps it, as a file shared with nobody would refuse us.
    const bool written = platform::WriteUnshared(path, text, nullptr) == platform::LeaseState::Free;
    m_bListQuiet = written && text.empty();
    m_ListWritten.Wrote(std::move(text), written);
}
