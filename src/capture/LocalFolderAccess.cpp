#include "capture/LocalFolderAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "capture/FolderNames.h"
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

CLocalFolderAccess::CLocalFolderAccess(std::string folder)
    : m_strFolder(std::move(folder)), m_strShown(ShownFolder(m_strFolder)) {}

const std::vector<FolderEntry>* CLocalFolderAccess::List(const FolderKnown& known) {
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
    if (!names) {
        m_strFailure = std::strerror(m_Folder.LastError());
        return nullptr;
    }
    m_Names = std::move(*names);
    m_Listing.clear();
    m_Listing.reserve(m_Names.size());
    for (const std::string& name : m_Names) {
        // A backlog's ready files are not looked at again at every listing: the read checks each.
        if (known && known(name)) {
            m_Listing.push_back({name, FolderEntry::Kind::Known, false, {}});
            continue;
        }
        // One look at each other name a listing, and at the name itself: a link is not followed.
        int error = 0;
        const std::optional<platform::FileInfo> info = m_Folder.StatEntry(name, &error);
        if (!info) {
            // Gone since the names were read: not there. Any other answer is no answer.
            if (error != ENOENT) {
                m_strFailure = std::strerror(error);
                m_Listing.push_back({name, FolderEntry::Kind::Unlooked, false, {}});
            }
            continue;
        }
        const FolderEntry::Kind kind = info->isDirectory                                ? FolderEntry::Kind::Folder
                                       : info->kind == platform::FileInfo::Kind::Regular ? FolderEntry::Kind::File
                                                                                         : FolderEntry::Kind::Other;
        m_Listing.push_back({name, kind, info->isReadOnly, VersionOf(*info)});
    }
    return &m_Listing;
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

FolderLook CLocalFolderAccess::LookAgain(const std::string& name, const FolderVersion& read) {
    int error = 0;
    const std::optional<platform::FileInfo> now = m_Folder.StatEntry(name, &error);
    if (now)
        return VersionOf(*now).SameVersion(read) ? FolderLook::Same : FolderLook::Replaced;
    if (error == ENOENT)
        return FolderLook::Absent;
    m_strFailure = std::strerror(error);
    return FolderLook::Failed;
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

IFolderAccess::ReadResult CLocalFolderAccess::Read(FolderRead& read, std::string& bytes) {
    auto failed = [&](int error) {
        m_strFailure = std::strerror(error);
        return ReadResult::Failed;
    };
    // Read-only and without waiting on a lease, so the one descriptor also serves the probe.
    platform::File file;
    if (!file.Open(NativePath(read.name), platform::File::ReadOnly | platform::File::NoFollow | platform::File::NonBlocking)) {
        // A link now: the listing after tells what it is.
        if (file.Error() == ELOOP)
            return ReadResult::Changed;
        return file.Error() == ENOENT ? ReadResult::Gone : failed(file.Error());
    }
    switch (platform::LeaseProbe(file, platform::LeaseKind::DenyWrite)) {
    case platform::LeaseState::InUse:
        return ReadResult::InUse;
    case platform::LeaseState::Unavailable:
        return failed(EBADF);
    case platform::LeaseState::Free:
        break;
    }
    // A read-only file stays, as it would where opening it for writing fails.
    if (read.readOnly)
        return failed(EACCES);
    // The file as it was opened, not as the listing saw it: a writer may have gone on since, and
    // bytes cut at a stale size would end a story in the middle.
    const std::optional<platform::FileInfo> opened = platform::StatFile(file);
    if (!opened)
        return failed(errno);
    const FolderVersion now = VersionOf(*opened);
    // No longer a file, or made read-only, since the listing that found it (a ready file is not
    // looked at again): the listing after tells what it is.
    if (opened->kind != platform::FileInfo::Kind::Regular || opened->isReadOnly) {
        read.version = now;
        return ReadResult::Changed;
    }
    if (!now.SameVersion(read.version)) {
        const bool grewInPlace = now.device == read.version.device && now.inode == read.version.inode &&
                                 now.size >= read.offset;
        read.version = now;
        if (!read.asItIs || (read.offset > 0 && !grewInPlace))
            return ReadResult::Changed;
    }
    if (read.offset > 0 && file.Seek(read.offset, SEEK_SET) != read.offset)
        return failed(file.Error());
    const auto wanted = static_cast<std::size_t>(
        std::clamp<std::int64_t>(read.version.size - read.offset, 0, static_cast<std::int64_t>(read.max)));
    bytes.assign(wanted, '\0');
    const std::int64_t got = wanted == 0 ? 0 : file.Read(bytes.data(), wanted);
    // Deleting a file we could not read would lose its story: it stays, as an unopenable one does.
    if (got < 0)
        return failed(file.Error());
    // Cut short since it was opened: it is no longer the file that was looked at.
    if (static_cast<std::size_t>(got) < wanted)
        return ReadResult::Changed;
    return ReadResult::Read;
}

bool CLocalFolderAccess::Remove(const std::string& name) {
    if (platform::RemoveFile(NativePath(name)))
        return true;
    m_strFailure = std::strerror(errno);
    return false;
}

void CLocalFolderAccess::ReadList(std::vector<tagSCAN_TWICE_FILES>& entries) {
    if (platform::LeaseProbe(NativePath(kScanTwiceListName), platform::LeaseKind::DenyWrite) !=
        platform::LeaseState::Free)
        return;
    CFileString file;
    if (!file.Open(m_strFolder + kScanTwiceListName,
                   CFileString::modeRead | CFileString::shareDenyWrite | CFileString::modeNoFollow))
        return;
    ReadScanTwiceLines(file, entries);
}

bool CLocalFolderAccess::WriteList(const std::string& text, bool /*listed*/) {
    // Another program holding the list keeps it, as a file shared with nobody would refuse us.
    return platform::WriteUnshared(NativePath(kScanTwiceListName), text, nullptr) == platform::LeaseState::Free;
}
