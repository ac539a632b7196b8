#include "capture/FtpFolderAccess.h"

#include <algorithm>
#include <set>

#include "access/FTPFile.h"
#include "access/FtpPath.h"
#include "capture/FolderInput.h"
#include "capture/FolderNames.h"
#include "capture/ScanTwiceList.h"
#include "foundation/Filename.h"
#include "platform/Clock.h"

CFtpFolderAccess::CFtpFolderAccess(std::string folder)
    : m_strFolder(std::move(folder)), m_strShown(ShownFolder(m_strFolder)) {}

std::unique_ptr<CFTPFile> CFtpFolderAccess::Operation() {
    auto file = std::make_unique<CFTPFile>();
    if (const std::uint64_t deadline = m_nDeadlineMs.load())
        file->SetDeadline(deadline);
    return file;
}

void CFtpFolderAccess::Note(const CFTPFile& file) {
    m_bDeadlinePassed = file.DeadlinePassed();
    if (!file.LastError().empty())
        m_strFailure = file.LastError();
}

std::optional<std::vector<FolderEntry>> CFtpFolderAccess::ListFolder() {
    std::vector<FolderEntry> files;
    const std::unique_ptr<CFTPFile> operation = Operation();
    CFTPFile& folder = *operation;
    std::string name;
    int listed = 0;
    const int level = folder.FindFirst(m_strFolder, name, &listed);
    Note(folder);
    if (listed == 0) {
        folder.FindClose(level);
        if (folder.LastError().empty())
            m_strFailure = "the server gave no listing";
        return std::nullopt;
    }
    for (; !name.empty(); name = folder.FindNext(level)) {
        // A name with folders in it is the server's, not a file of the folder.
        FolderEntry entry{folder.GetFindFileListedName(level), FolderEntry::Kind::File, false, {}};
        // A size the listing does not give is unknown, not zero.
        entry.version.size = folder.GetFindFileSizeKnown(level) ? folder.GetFindFileSize(level) : -1;
        entry.version.time = static_cast<std::int64_t>(folder.GetFindFileTime(level));
        files.push_back(std::move(entry));
    }
    folder.FindClose(level);
    return files;
}

const std::vector<FolderEntry>* CFtpFolderAccess::List() {
    std::optional<std::vector<FolderEntry>> files = ListFolder();
    if (!files)
        return nullptr;
    m_Listing = std::move(*files);
    m_ByName.clear();
    for (auto& [name, references] : m_References)
        references.seen = false;
    // Since when each file has looked as it does now.
    const std::uint64_t now = platform::Clock().MonotonicMs();
    std::unordered_map<std::string, Sighting> sightings;
    sightings.reserve(m_Listing.size());
    for (const FolderEntry& file : m_Listing) {
        const auto before = m_Sightings.find(file.name);
        sightings.emplace(file.name, before != m_Sightings.end() && before->second.version == file.version
                                         ? before->second
                                         : Sighting{file.version, now});
    }
    m_Sightings.swap(sightings);
    return &m_Listing;
}

void CFtpFolderAccess::EndScan() {
    std::erase_if(m_References, [](const auto& item) { return !item.second.seen; });
}

FolderLook CFtpFolderAccess::LookAgain(const std::string& name, const FolderVersion& read) {
    const auto readTime = m_ReadTimes.find(name);
    const ReadTime was = readTime != m_ReadTimes.end() ? readTime->second : ReadTime{};
    // The folder's listing, not the file's alone: a server's "no such file" and its "cannot list
    // now" may share a reply, and only the first means the file is gone.
    const std::optional<std::vector<FolderEntry>> now = ListFolder();
    if (!now)
        return FolderLook::Failed;
    const auto same = std::find_if(now->begin(), now->end(), [&](const FolderEntry& file) { return file.name == name; });
    FolderLook look = FolderLook::Replaced;
    if (same == now->end()) {
        look = FolderLook::Absent;
    } else if (same->version == read) {
        look = was.tellsApart ? FolderLook::Same : FolderLook::Replaced;
        // A file written just after the download may still look like the one read. Once the
        // file has looked the same for longer than its time's grain, a second read settles it.
        const auto seen = m_Sightings.find(name);
        if (!was.tellsApart && seen != m_Sightings.end() &&
            platform::Clock().MonotonicMs() - seen->second.sinceMs < kTimeGrainMs)
            return FolderLook::Later;
        if (was.mdtm) {
            const std::unique_ptr<CFTPFile> file = Operation();
            const FtpFileTime time = file->GetModificationTime(FilePath(name));
            Note(*file);
            if (time.result == FtpFileTime::Result::Failed)
                return FolderLook::Failed;
            if (time.result == FtpFileTime::Result::Known &&
                (time.seconds != was.mdtm->seconds || time.nanoseconds != was.mdtm->nanoseconds))
                look = FolderLook::Replaced;
        }
    }
    m_ReadTimes.erase(name);
    return look;
}

std::optional<CompanionSeen> CFtpFolderAccess::Companion(const FolderScanRules& rules, const FolderEntry& file) {
    if (rules.files == FolderFiles::Plain)
        return std::nullopt;
    if (m_ByName.empty()) {
        for (const FolderEntry& listed : m_Listing)
            m_ByName.emplace(listed.name, &listed);
    }
    auto seen = [&](const std::string& name) -> std::optional<CompanionSeen> {
        const auto found = m_ByName.find(name);
        if (found == m_ByName.end())
            return std::nullopt;
        return CompanionSeen{found->second->version.size, found->second->version.time};
    };
    switch (rules.files) {
    case FolderFiles::Plain:
        return std::nullopt;
    case FolderFiles::WithMp3Companion:
        return seen(file.name.substr(0, file.name.rfind('.')) + ".mp3");
    case FolderFiles::WithReferencedFiles:
        // A file about to go needs no reading.
        if (!rules.captureEnabled)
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

bool CFtpFolderAccess::ReferencesReady(const std::string& name) {
    // An item that could not be read waits, as one that cannot be opened does.
    const auto references = m_References.find(name);
    return references != m_References.end() && references->second.read;
}

CFtpFolderAccess::ItemReferences& CFtpFolderAccess::ReferencesOf(const FolderEntry& file) {
    ItemReferences& references = m_References[file.name];
    references.seen = true;
    if (references.read && references.version == file.version)
        return references;
    references = ItemReferences{file.version, false, true, {}};
    // An empty item names nothing; the server would not let it be downloaded either.
    if (file.version.size == 0) {
        references.read = true;
        return references;
    }
    const std::unique_ptr<CFTPFile> operation = Operation();
    CFTPFile& item = *operation;
    if (!item.Open(FilePath(file.name), CFileString::modeRead))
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

void CFtpFolderAccess::NoteReadTime(const std::string& name, const FolderVersion& listed, const FtpFileTime& time,
                                    std::uint64_t askedMs) {
    // A file written after the download shows another time once the server's clock has moved
    // past the one it gave before the download: a second for MDTM (the server's pacing puts more
    // between the two), a minute for a listing's time.
    ReadTime read;
    const std::uint64_t now = platform::Clock().MonotonicMs();
    if (time.result == FtpFileTime::Result::Known) {
        read.mdtm = time;
        read.tellsApart = time.nanoseconds != 0 || now - askedMs >= 1000;
    } else {
        const auto seen = m_Sightings.find(name);
        read.tellsApart = seen != m_Sightings.end() && seen->second.version.size == listed.size &&
                          seen->second.version.time == listed.time && askedMs - seen->second.sinceMs >= kTimeGrainMs;
    }
    m_ReadTimes[name] = read;
}

IFolderAccess::ReadResult CFtpFolderAccess::Read(FolderRead& read, std::string& bytes) {
    // A file read block after block is downloaded once: its copy stays open for the next block.
    const bool goesOn = read.offset > 0 && m_pOpen && m_strOpenName == read.name && m_OpenVersion == read.version &&
                        m_nOpenAt == read.offset;
    if (!goesOn) {
        m_pOpen.reset();
        if (read.offset > 0)
            return ReadResult::Failed;
        // Read only: a copy opened for writing would go back to the server on close. A server
        // that brings more than it listed may never stop: the file stays, taken until its
        // listing changes.
        const bool listedSize = read.version.size >= 0;
        // The file's time before its download: one written after it cannot show the same.
        const std::uint64_t askedMs = platform::Clock().MonotonicMs();
        const FtpFileTime time = Operation()->GetModificationTime(FilePath(read.name));
        std::unique_ptr<CFTPFile> file = Operation();
        file->LimitDownload(listedSize && !read.asItIs ? read.version.size : kUnlistedDownloadLimit);
        if (!file->Open(FilePath(read.name), CFileString::modeRead))
            return file->DownloadCut() ? ReadResult::TooBig : ReadResult::Failed;
        const auto length = static_cast<std::int64_t>(file->GetLength());
        if (listedSize && length != read.version.size) {
            read.version.size = length;
            if (!read.asItIs)
                return ReadResult::Changed;
        }
        NoteReadTime(read.name, read.version, time, askedMs);
        m_pOpen = std::move(file);
        m_strOpenName = read.name;
        m_OpenVersion = read.version;
        m_nOpenAt = 0;
        m_nOpenLength = length;
    }
    const auto wanted =
        static_cast<std::size_t>(std::clamp<std::int64_t>(m_nOpenLength - read.offset, 0, static_cast<std::int64_t>(read.max)));
    bytes.assign(wanted, '\0');
    const std::size_t got = wanted == 0 ? 0 : m_pOpen->Read(bytes.data(), wanted);
    m_nOpenAt = read.offset + static_cast<std::int64_t>(got);
    if (got < wanted || m_nOpenAt >= m_nOpenLength)
        m_pOpen.reset();
    // A file we could not read whole stays on the server, taken until it changes.
    return got < wanted ? ReadResult::Failed : ReadResult::Read;
}

bool CFtpFolderAccess::Remove(const std::string& name) {
    const std::unique_ptr<CFTPFile> file = Operation();
    const bool removed = file->Remove(FilePath(name)) == 0;
    Note(*file);
    return removed;
}

void CFtpFolderAccess::ReadList(std::vector<tagSCAN_TWICE_FILES>& entries) {
    const std::unique_ptr<CFTPFile> file = Operation();
    if (!file->Open(FilePath(CFolderInput::kScanTwiceListName), CFileString::modeRead))
        return;
    ReadScanTwiceLines(*file, entries);
}

bool CFtpFolderAccess::WriteList(const std::string& text, bool listed) {
    if (text.empty()) {
        // An empty list tells what no list file tells; a server takes no empty upload.
        if (listed)
            Remove(CFolderInput::kScanTwiceListName);
        return false;
    }
    const std::unique_ptr<CFTPFile> file = Operation();
    if (!file->Open(FilePath(CFolderInput::kScanTwiceListName), CFileString::modeCreate | CFileString::modeWrite))
        return false;
    file->Write(text.data(), text.size());
    return file->Close();
}
