#include "capture/LocalFolderAccess.h"

#include <algorithm>
#include <cstdio>

#include "capture/FolderInput.h"
#include "capture/ScanTwiceList.h"
#include "foundation/FileString.h"
#include "foundation/Filename.h"
#include "platform/File.h"
#include "platform/LeaseProbe.h"
#include "platform/NativePath.h"
#include "platform/Profile.h"

namespace {

FolderVersion VersionOf(const platform::FileInfo& info) {
    return {info.size, static_cast<std::int64_t>(info.modified), info.device, info.inode, info.modifiedNs};
}

} // namespace

const std::vector<FolderEntry>& CLocalFolderAccess::List() {
    // Resolving a path text costs a look at every folder on its way: once, and again only when
    // the folder it led to can no longer be listed.
    std::optional<std::vector<std::string>> names;
    if (!m_strNative.empty())
        names = m_Folder.ReadNames();
    if (!names) {
        m_strNative = platform::ToNativePath(m_strFolder);
        m_Folder.SetFolder(m_strNative);
        names = m_Folder.ReadNames();
    }
    m_Names = names ? std::move(*names) : std::vector<std::string>{};
    m_Listing.clear();
    m_Listing.reserve(m_Names.size());
    for (const std::string& name : m_Names) {
        // One look at each name a listing, and at the name itself: a link is not followed.
        const std::optional<platform::FileInfo> info = m_Folder.StatEntry(name);
        if (!info)
            continue;
        const FolderEntry::Kind kind = info->isDirectory                                ? FolderEntry::Kind::Folder
                                       : info->kind == platform::FileInfo::Kind::Regular ? FolderEntry::Kind::File
                                                                                         : FolderEntry::Kind::Other;
        m_Listing.push_back({name, kind, info->isReadOnly, VersionOf(*info)});
    }
    return m_Listing;
}

const std::string* CLocalFolderAccess::FindListed(const std::string& name) const {
    // The listing is sorted ignoring case, exact names in byte order within each run of equals.
    auto [first, last] = std::equal_range(m_Names.begin(), m_Names.end(), name, [](const std::string& a, const std::string& b) {
        return platform::CompareNoCase(a, b) < 0;
    });
    if (first == last)
        return nullptr;
    const auto exact = std::find(first, last, name);
    return exact != last ? &*exact : &*first;
}

std::optional<FolderVersion> CLocalFolderAccess::Look(const std::string& name) {
    const std::optional<platform::FileInfo> now = m_Folder.StatEntry(name);
    if (!now)
        return std::nullopt;
    return VersionOf(*now);
}

std::optional<CompanionSeen> CLocalFolderAccess::Companion(const FolderScanRules& rules, const FolderEntry& file) {
    if (rules.files != FolderFiles::WithMp3Companion)
        return std::nullopt;
    const std::size_t dot = file.name.rfind('.');
    const std::string* listed = FindListed(file.name.substr(0, dot) + ".mp3");
    if (listed == nullptr)
        return std::nullopt;
    const std::optional<platform::FileInfo> mp3 = platform::StatPath(NativePath(*listed));
    if (!mp3 || mp3->isDirectory)
        return std::nullopt;
    return CompanionSeen{mp3->size, static_cast<std::int64_t>(mp3->accessed)};
}

bool CLocalFolderAccess::ReferencesReady(const std::string& name) {
    // An item its writer still holds is not ready either.
    platform::File file;
    if (!file.Open(NativePath(name), platform::File::ReadOnly | platform::File::NoFollow | platform::File::NonBlocking) ||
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
        const std::string native = NativePath(*listed);
        const std::optional<platform::FileInfo> info = platform::StatPath(native);
        if (!info || info->isDirectory)
            return false;
        // The first reference that exists decides: it can be opened while nobody writes it.
        ready = platform::LeaseProbe(native, platform::LeaseKind::DenyWrite) == platform::LeaseState::Free;
        return true;
    });
    return ready;
}

IFolderAccess::ReadResult CLocalFolderAccess::Read(const std::string& name, const FolderVersion& seen, bool readOnly,
                                                   std::int64_t offset, std::size_t max, std::string& bytes) {
    // The scan's look at the file serves, microseconds old: should the file change before it is
    // read, its version no longer matches and it is not deleted.
    // Read-only and without waiting on a lease, so the one descriptor also serves the probe.
    platform::File file;
    if (!file.Open(NativePath(name), platform::File::ReadOnly | platform::File::NoFollow | platform::File::NonBlocking))
        return ReadResult::Failed;
    switch (platform::LeaseProbe(file, platform::LeaseKind::DenyWrite)) {
    case platform::LeaseState::InUse:
        return ReadResult::InUse;
    case platform::LeaseState::Unavailable:
        return ReadResult::Failed;
    case platform::LeaseState::Free:
        break;
    }
    // A read-only file stays, as it would where opening it for writing fails.
    if (readOnly)
        return ReadResult::Failed;
    if (offset > 0) {
        // The rest of a file read block after block: only of the version its first block came from.
        const std::optional<platform::FileInfo> now = platform::StatFile(file);
        if (!now || !VersionOf(*now).SameVersion(seen) || file.Seek(offset, SEEK_SET) != offset)
            return ReadResult::Failed;
    }
    const auto wanted =
        static_cast<std::size_t>(std::clamp<std::int64_t>(seen.size - offset, 0, static_cast<std::int64_t>(max)));
    bytes.assign(wanted, '\0');
    const std::int64_t got = wanted == 0 ? 0 : file.Read(bytes.data(), wanted);
    // Deleting a file we could not read would lose its story: it stays, as an unopenable one does.
    if (got < 0 || static_cast<std::size_t>(got) < wanted)
        return ReadResult::Failed;
    return ReadResult::Read;
}

bool CLocalFolderAccess::Remove(const std::string& name) { return platform::RemoveFile(NativePath(name)); }

void CLocalFolderAccess::ReadList(std::vector<tagSCAN_TWICE_FILES>& entries) {
    if (platform::LeaseProbe(NativePath(CFolderInput::kScanTwiceListName), platform::LeaseKind::DenyWrite) !=
        platform::LeaseState::Free)
        return;
    CFileString file;
    if (!file.Open(m_strFolder + CFolderInput::kScanTwiceListName,
                   CFileString::modeRead | CFileString::shareDenyWrite | CFileString::modeNoFollow))
        return;
    ReadScanTwiceLines(file, entries);
}

bool CLocalFolderAccess::WriteList(const std::string& text, bool /*listed*/) {
    // Another program holding the list keeps it, as a file shared with nobody would refuse us.
    return platform::WriteUnshared(NativePath(CFolderInput::kScanTwiceListName), text, nullptr) == platform::LeaseState::Free;
}
