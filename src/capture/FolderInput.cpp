#include "capture/FolderInput.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "capture/ComWireService.h"
#include "capture/FolderChoice.h"
#include "capture/FolderNames.h"
#include "capture/ScanTwiceList.h"
#include "capture/ServiceContext.h"
#include "capture/WireTypes.h"
#include "foundation/FileString.h"
#include "foundation/Filename.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/LeaseProbe.h"
#include "platform/NativePath.h"
#include "platform/Profile.h"

namespace {

constexpr int kEmptyFileDeletePass = 19;
// No folder holds a longer name, so a longer reference cannot name a file there.
constexpr std::size_t kMaxFileName = 255;
constexpr std::string_view kAudioMarker = "[Take AUDIO";
constexpr std::string_view kReferenceKey = "OriginalFileName=\"";

void BracketsToDashes(std::uint8_t* from, std::uint8_t* to) {
    std::replace_if(from, to, [](std::uint8_t c) { return c == '[' || c == ']'; }, static_cast<std::uint8_t>('-'));
}

// Hands each name that follows "OriginalFileName=\"" up to the next '"' to onName, in file order,
// until onName returns true. The file is text: it ends at its first zero byte. Read in pieces, so
// a large file costs no more memory than a small one.
void ForEachReferencedName(platform::File& file, const std::function<bool(const std::string&)>& onName) {
    std::array<char, 16384> chunk{};
    std::string window;
    std::string name;
    bool inName = false;
    bool tooLong = false;
    bool atEnd = false;
    while (!atEnd) {
        const std::int64_t read = file.Read(chunk.data(), chunk.size());
        if (read <= 0)
            break;
        auto got = static_cast<std::size_t>(read);
        if (const void* zero = std::memchr(chunk.data(), 0, got)) {
            got = static_cast<std::size_t>(static_cast<const char*>(zero) - chunk.data());
            atEnd = true;
        }
        window.append(chunk.data(), got);
        std::size_t pos = 0;
        for (;;) {
            if (!inName) {
                const std::size_t key = window.find(kReferenceKey, pos);
                if (key == std::string::npos) {
                    // Keep what could be the start of a key cut by the piece's end.
                    const std::size_t keep = kReferenceKey.size() - 1;
                    pos = std::max(pos, window.size() > keep ? window.size() - keep : 0);
                    break;
                }
                pos = key + kReferenceKey.size();
                inName = true;
                continue;
            }
            const std::size_t quote = window.find('"', pos);
            const std::size_t end = quote == std::string::npos ? window.size() : quote;
            if (name.size() + (end - pos) > kMaxFileName)
                tooLong = true;
            else
                name.append(window, pos, end - pos);
            if (quote == std::string::npos) {
                pos = window.size();
                break;
            }
            pos = quote + 1;
            inName = false;
            if (!tooLong && onName(name))
                return;
            name.clear();
            tooLong = false;
        }
        window.erase(0, pos);
    }
    // A name without its closing quote is not a reference.
}

} // namespace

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
    for (tagSCAN_TWICE_FILES& entry : m_ScanTwiceFiles)
        entry.bNotSeen = 1;
    m_ListLooked = false;
    if (m_Service.m_bScanTwice && m_ScanTwiceFiles.empty())
        LoadScanTwiceList();
    ScanInputFolder();
    std::erase_if(m_ScanTwiceFiles, [](const tagSCAN_TWICE_FILES& entry) { return entry.bNotSeen != 0; });

    BlockRead read = BlockRead::Kept;
    if (m_Service.m_nInputPos >= m_Service.m_nInputCount) {
        m_Service.m_nInputPos = 0;
        m_Service.m_nInputCount = 0;
        const int idleLimit = m_Service.Context().Settings().m_nFolderDelayTicks;
        if (m_Service.m_bCaptureEnabled && (!m_bIdle || ++m_nIdleTicks >= idleLimit)) {
            if (tagSCAN_TWICE_FILES* chosen =
                    ChooseReadyFile(m_Service, m_Service.m_strInput, m_ScanTwiceFiles, m_bWireFileClosedReported)) {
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
    tagSCAN_TWICE_FILES* entry = FindEntry(block->name);
    if (entry != nullptr)
        entry->bUnstored = 0;
    const std::optional<platform::FileInfo> now = platform::StatName(InputFilePath(block->name));
    if (!now)
        return;
    if (!now->SameVersion(block->version)) {
        // A feed put a new file under the name meanwhile: that one has not been read.
        if (entry != nullptr) {
            entry->bTaken = 0;
            entry->nPasses = 1;
        }
        return;
    }
    m_bInputDeleteFailed = !DeleteInputFile(block->name);
}

void CFolderInput::ScanInputFolder() {
    const bool filterLimitExtensions = m_Service.Context().Settings().m_bFilterLimitExtensions != 0;
    auto skip = [&](const std::string& name, const char* reason) {
        m_SkippedNames.Skip(m_Service.m_strInput, name, reason);
    };
    for (const std::string& name : m_Listing) {
        if (IsSkippedFolderName(name, filterLimitExtensions))
            continue;
        if (!IsStorableName(name)) {
            skip(name, "name cannot be stored");
            continue;
        }
        // One look at each name per scan, and at the name itself: a link is not followed.
        const std::optional<platform::FileInfo> info = platform::StatName(InputFilePath(name));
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
    const WireTypeRow* row = FindWireType(m_Service.m_nWireType);
    const FolderFiles kind = row != nullptr ? row->folderFiles : FolderFiles::Plain;
    std::optional<platform::FileInfo> companion;
    if (kind == FolderFiles::WithMp3Companion) {
        const std::size_t dot = name.rfind('.');
        if (const std::string* listed = FindListed(name.substr(0, dot) + ".mp3")) {
            companion = platform::StatPath(InputFilePath(*listed));
            if (companion && companion->isDirectory)
                companion.reset();
        }
    }
    const std::int64_t mp3Size = companion ? companion->size : 0;
    const std::int64_t mp3Time = companion ? static_cast<std::int64_t>(companion->accessed) : 0;

    // New files come last, so the one just seen is most likely near the end.
    auto found = std::find_if(m_ScanTwiceFiles.rbegin(), m_ScanTwiceFiles.rend(),
                              [&](const tagSCAN_TWICE_FILES& entry) { return entry.strName == name; });
    tagSCAN_TWICE_FILES* entry = nullptr;
    if (found == m_ScanTwiceFiles.rend()) {
        tagSCAN_TWICE_FILES fresh;
        fresh.strName = name;
        fresh.tTime = info.modified;
        fresh.nSize = info.size;
        fresh.nPasses = 1;
        entry = &m_ScanTwiceFiles.emplace_back(std::move(fresh));
    } else {
        entry = &*found;
        const bool unchanged = entry->nSize == info.size && entry->tTime == info.modified &&
                               (!companion || (entry->nMp3Size == mp3Size && entry->tMp3Time == mp3Time));
        if (unchanged) {
            if (entry->nPasses < INT_MAX)
                ++entry->nPasses;
        } else {
            entry->nSize = info.size;
            entry->tTime = info.modified;
            entry->nMp3Size = mp3Size;
            entry->tMp3Time = mp3Time;
            entry->nPasses = 1;
            entry->bTaken = 0;
            entry->bUnstored = 0;
        }
    }
    entry->bNotSeen = 0;
    entry->seen = info;

    // The block in hand is the file's only copy until its stories are stored.
    if (m_BlockFile.Holds(name))
        return;
    // Failed deletes are left for the next scan to meet again.
    if (!m_Service.m_bCaptureEnabled) {
        DeleteInputFile(name);
        return;
    }
    if (info.size == 0 && entry->nPasses == kEmptyFileDeletePass) {
        DeleteInputFile(name);
        return;
    }
    if (kind == FolderFiles::WithReferencedFiles && !ReferencesReady(name)) {
        entry->nPasses = 1;
        entry->bTaken = 0;
    }
}

bool CFolderInput::ReferencesReady(const std::string& name) {
    // An item its writer still holds is not ready either.
    platform::File file;
    if (!file.Open(InputFilePath(name), platform::File::ReadOnly | platform::File::NoFollow | platform::File::NonBlocking) ||
        platform::LeaseProbe(file, platform::LeaseKind::DenyWrite) != platform::LeaseState::Free)
        return false;
    bool ready = true;
    ForEachReferencedName(file, [&](const std::string& reference) {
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

tagSCAN_TWICE_FILES* CFolderInput::FindEntry(const std::string& name) {
    auto found = std::find_if(m_ScanTwiceFiles.begin(), m_ScanTwiceFiles.end(),
                              [&](const tagSCAN_TWICE_FILES& entry) { return entry.strName == name; });
    return found == m_ScanTwiceFiles.end() ? nullptr : &*found;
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
        TranslateTakeAudio(entry.strName);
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

void CFolderInput::TranslateTakeAudio(const std::string& name) {
    std::uint8_t* block = m_Service.InputBlock();
    const auto count = static_cast<std::size_t>(m_Service.m_nInputCount);
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(block, 0, count));
    const std::string_view text(reinterpret_cast<const char*>(block), zero != nullptr ? static_cast<std::size_t>(zero - block) : count);
    const std::size_t at = text.find(kAudioMarker);
    if (at == std::string_view::npos) {
        BracketsToDashes(block, block + count);
        return;
    }

    const std::size_t dot = name.rfind('.');
    const std::string title = dot == std::string::npos ? std::string() : name.substr(0, dot);
    const std::string line = "[" + m_Service.m_strAudioPath + title + ".wav]\n";
    // The block never grows past its size: what no longer fits at its end is cut.
    const std::size_t room = static_cast<std::size_t>(CComWireService::kInputBufferSize) - at;
    const std::size_t lineLength = std::min(line.size(), room);
    const std::size_t tail = std::min(count - at, room - lineLength);
    std::memmove(block + at + lineLength, block + at, tail);
    std::memcpy(block + at, line.data(), lineLength);
    BracketsToDashes(block + at + lineLength, block + at + lineLength + tail);
    m_Service.m_nInputCount = static_cast<int>(at + lineLength + tail);
    block[m_Service.m_nInputCount] = 0;
}

const std::optional<platform::FileInfo>& CFolderInput::ListFileNow() {
    // At most one look a poll, and only when the load or the write asks.
    if (!m_ListLooked) {
        m_ListLooked = true;
        const std::string* listed = FindListed(kScanTwiceListName);
        m_ListNow.reset();
        if (listed != nullptr && *listed == kScanTwiceListName)
            m_ListNow = platform::StatName(InputFilePath(kScanTwiceListName));
    }
    return m_ListNow;
}

void CFolderInput::LoadScanTwiceList() {
    // The file as this service last wrote it holds what the list held then: nothing new.
    const std::optional<platform::FileInfo>& now = ListFileNow();
    if (!now || (m_ListVersion && now->SameVersion(*m_ListVersion)))
        return;
    if (platform::LeaseProbe(InputFilePath(kScanTwiceListName), platform::LeaseKind::DenyWrite) != platform::LeaseState::Free)
        return;
    CFileString file;
    if (!file.Open(m_Service.m_strInput + kScanTwiceListName,
                   CFileString::modeRead | CFileString::shareDenyWrite | CFileString::modeNoFollow))
        return;
    std::string line;
    tagSCAN_TWICE_FILES entry;
    while (file.ReadString(line)) {
        if (ParseScanTwiceLine(line, entry))
            m_ScanTwiceFiles.push_back(std::move(entry));
    }
}

void CFolderInput::WriteScanTwiceList() {
    std::string text = ScanTwiceListText(m_ScanTwiceFiles);
    const std::string path = InputFilePath(kScanTwiceListName);
    // Four polls a second of an idle folder would rewrite the same bytes over and over.
    if (text == m_strListWritten && ListFileNow()) {
        if (m_ListVersion && m_ListNow->SameVersion(*m_ListVersion))
            return;
        // The first look after our write: the file is ours while it holds as many bytes.
        if (m_bListVersionDue && m_ListNow->size == static_cast<std::int64_t>(text.size())) {
            m_ListVersion = m_ListNow;
            m_bListVersionDue = false;
            return;
        }
    }
    // Another program holding the list keeps it, as a file shared with nobody would refuse us.
    m_ListVersion.reset();
    m_bListVersionDue = platform::WriteUnshared(path, text, nullptr) == platform::LeaseState::Free;
    m_strListWritten = std::move(text);
}
