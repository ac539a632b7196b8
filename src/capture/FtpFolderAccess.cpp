#include "capture/FtpFolderAccess.h"

#include <algorithm>
#include <set>
#include <utility>

#include "access/FTPFile.h"
#include "access/FtpPath.h"
#include "capture/FolderNames.h"
#include "capture/ScanTwiceList.h"
#include "foundation/Filename.h"
#include "platform/Clock.h"

namespace {

// A download follows the listing before it by the server's pacing, counted from the end of the
// listing's operation, a moment before its answer is taken in here.
constexpr std::uint64_t kDownloadAfterListingMs = static_cast<std::uint64_t>(g_nFtpDelaySeconds) * 1000 - 100;
// A time given to the second cannot be a file's that was written a second after it was given.
constexpr std::uint64_t kSecondMs = 1000;

// MDTM gives UTC, a listing the server's local time cut to the minute: the two are a whole number
// of quarter hours apart, and no zone is further than 14 hours from UTC.
bool TimeMatchesListing(std::int64_t mdtm, std::int64_t listed) {
    constexpr std::int64_t kQuarterHour = 15 * 60;
    constexpr std::int64_t kFarthestZone = 14 * 3600;
    const std::int64_t apart = mdtm - listed;
    if (apart < -kFarthestZone || apart >= kFarthestZone + 60)
        return false;
    return (apart + kFarthestZone) % kQuarterHour < 60;
}

// "host:port" of the folder's server.
std::string ServerOf(const std::string& folder) {
    std::string url = folder;
    std::string user;
    std::string password;
    FtpUrl parts;
    if (!SplitPathIdPassword(url, user, password) || !SplitFtpUrl(url, parts))
        return MaskPathPassword(folder);
    return parts.server + ":" + std::to_string(parts.port);
}

} // namespace

CFtpFolderAccess::CFtpFolderAccess(std::string folder)
    : m_strFolder(std::move(folder)), m_strShown(ShownFolder(m_strFolder)), m_strServer(ServerOf(m_strFolder)) {}

std::unique_ptr<CFTPFile> CFtpFolderAccess::Operation() {
    auto file = std::make_unique<CFTPFile>();
    if (const std::uint64_t deadline = m_nDeadlineMs.load())
        file->SetDeadline(deadline);
    return file;
}

void CFtpFolderAccess::Note(const CFTPFile& file) {
    if (!file.LastError().empty())
        m_strFailure = file.LastError();
}

std::optional<CFtpFolderAccess::Listing> CFtpFolderAccess::ListFolder() {
    Listing listing;
    const std::unique_ptr<CFTPFile> operation = Operation();
    CFTPFile& folder = *operation;
    std::string name;
    int listed = 0;
    const int level = folder.FindFirst(m_strFolder, name, &listed);
    listing.atMs = platform::Clock().MonotonicMs();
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
        listing.files.push_back(std::move(entry));
        listing.toTheMinute.push_back(folder.GetFindFileTimeHasMinute(level));
    }
    folder.FindClose(level);
    return listing;
}

const std::vector<FolderEntry>* CFtpFolderAccess::List(const FolderKnown& /*known*/) {
    std::optional<Listing> listing = ListFolder();
    if (!listing)
        return nullptr;
    m_Listing = std::move(listing->files);
    m_nListedAtMs = listing->atMs;
    // Another folder on the server's session may have judged its times since.
    m_Trust.reset();
    m_bTimesAskedThisRound = false;
    m_ByName.clear();
    for (auto& [name, references] : m_References)
        references.seen = false;
    // Since when each file has looked as it does now.
    std::unordered_map<std::string, Sighting> sightings;
    sightings.reserve(m_Listing.size());
    for (std::size_t i = 0; i < m_Listing.size(); ++i) {
        const FolderEntry& file = m_Listing[i];
        const auto before = m_Sightings.find(file.name);
        Sighting seen = before != m_Sightings.end() && before->second.version == file.version
                            ? before->second
                            : Sighting{file.version, listing->atMs};
        seen.toTheMinute = listing->toTheMinute[i];
        sightings.emplace(file.name, seen);
    }
    m_Sightings.swap(sightings);
    return &m_Listing;
}

void CFtpFolderAccess::EndScan() {
    std::erase_if(m_References, [](const auto& item) { return !item.second.seen; });
}

FolderLook CFtpFolderAccess::LookAgain(const std::string& name, const FolderVersion& read) {
    // The folder's listing, not the file's alone: a server's "no such file" and its "cannot list
    // now" may share a reply, and only the first means the file is gone.
    const std::optional<Listing> now = ListFolder();
    if (!now)
        return FolderLook::Failed;
    const auto at = std::find_if(now->files.begin(), now->files.end(), [&](const FolderEntry& file) { return file.name == name; });
    const auto proof = m_ReadProofs.find(name);
    FolderLook look = FolderLook::Replaced;
    if (at == now->files.end()) {
        look = FolderLook::Absent;
    } else if (at->version == read) {
        // Listed as it was read: the file read, where the read can tell it from one written after.
        const bool proven = proof != m_ReadProofs.end() && proof->second.proven;
        look = proven ? FolderLook::Same : FolderLook::Replaced;
        if (proven && proof->second.mdtm) {
            const bool toTheMinute = now->toTheMinute[static_cast<std::size_t>(at - now->files.begin())];
            look = LookAtTime(name, *at, toTheMinute, *proof->second.mdtm);
            if (look == FolderLook::Failed)
                return look;
        }
        // Read again, but only once its listing can tell it from a file written after that read.
        const auto seen = m_Sightings.find(name);
        if (look == FolderLook::Replaced && seen != m_Sightings.end() && seen->second.version == at->version)
            seen->second.timeSpent = true;
    }
    // The file read is still there: its proof stays until its delete goes through, so a delete
    // tried again can still tell it.
    if (proof != m_ReadProofs.end() && look != FolderLook::Same)
        m_ReadProofs.erase(proof);
    return look;
}

FolderLook CFtpFolderAccess::LookAtTime(const std::string& name, const FolderEntry& listed, bool toTheMinute,
                                        const FtpFileTime& read) {
    const FtpFileTime now = AskTime(name, listed.version.time, toTheMinute);
    if (now.result == FtpFileTime::Result::Failed)
        return FolderLook::Failed;
    if (now.result == FtpFileTime::Result::Known && now.SameTime(read))
        return FolderLook::Same;
    if (now.result == FtpFileTime::Result::Known) {
        // Another file of the same size in the same minute, or a server that makes its times up:
        // a file's own time is the same when asked again.
        const FtpFileTime again = AskTime(name, listed.version.time, toTheMinute);
        if (again.result == FtpFileTime::Result::Known && !again.SameTime(now))
            DistrustTimes("one unchanged file a different time at each ask");
    }
    return FolderLook::Replaced;
}

FtpTimeEvidence::Trust CFtpFolderAccess::TimeTrust() {
    if (!m_Trust) {
        m_Trust = FtpTimeEvidence::Trust::Unproven;
        Operation()->WithTimeEvidence(m_strFolder, [&](FtpTimeEvidence& evidence) { m_Trust = evidence.trust; });
    }
    return *m_Trust;
}

void CFtpFolderAccess::DistrustTimes(const std::string& gave) {
    m_Trust = FtpTimeEvidence::Trust::Untrusted;
    bool news = false;
    Operation()->WithTimeEvidence(m_strFolder, [&](FtpTimeEvidence& evidence) {
        news = evidence.trust != FtpTimeEvidence::Trust::Untrusted;
        evidence.trust = FtpTimeEvidence::Trust::Untrusted;
    });
    if (news && m_AddLine)
        m_AddLine("FTP server " + m_strServer + " gave " + gave + ": its file times (MDTM) are not used");
}

FtpFileTime CFtpFolderAccess::AskTime(const std::string& name, std::int64_t time, bool toTheMinute) {
    const std::unique_ptr<CFTPFile> file = Operation();
    FtpFileTime given = file->GetModificationTime(FilePath(name));
    m_nTimeAnsweredMs = platform::Clock().MonotonicMs();
    if (given.result == FtpFileTime::Result::Failed) {
        Note(*file);
        return given;
    }
    if (given.result == FtpFileTime::Result::NotSupported) {
        // The file layer asks such a server no more; one that answered without a time failed.
        m_Trust = FtpTimeEvidence::Trust::Untrusted;
        if (given.reply == 213 && m_AddLine)
            m_AddLine("FTP server " + m_strServer + " gave an MDTM answer without a time: its file times (MDTM) are not used");
    }
    if (given.result == FtpFileTime::Result::Known && toTheMinute && !TimeMatchesListing(given.seconds, time)) {
        DistrustTimes("a file a time that does not match its listing");
        given.result = FtpFileTime::Result::NotSupported;
    }
    return given;
}

std::optional<FtpFileTime> CFtpFolderAccess::TimeToTellApart(const std::string& name, Sighting& seen) {
    const FtpFileTime::Result known = FtpFileTime::Result::Known;
    const FtpTimeEvidence::Trust trust = TimeTrust();
    if (seen.timeSpent || trust == FtpTimeEvidence::Trust::Untrusted)
        return std::nullopt;
    // Not proven yet: one file a round is asked, and each version once.
    if (trust == FtpTimeEvidence::Trust::Unproven && (seen.timesAsked || m_bTimesAskedThisRound))
        return std::nullopt;
    seen.timesAsked = true;
    m_bTimesAskedThisRound = trust == FtpTimeEvidence::Trust::Unproven;
    FtpFileTime time = AskTime(name, seen.version.time, seen.toTheMinute);
    if (time.result != known)
        return std::nullopt;
    if (trust == FtpTimeEvidence::Trust::Trusted)
        return time;
    // Not proven yet: a time that is the file's and not the clock's comes again.
    FtpFileTime again = AskTime(name, seen.version.time, seen.toTheMinute);
    if (again.result != known)
        return std::nullopt;
    if (!again.SameTime(time)) {
        // A file written between the two asks, or a server that makes its times up: a third tells.
        time = again;
        again = AskTime(name, seen.version.time, seen.toTheMinute);
        if (again.result != known)
            return std::nullopt;
        if (!again.SameTime(time)) {
            DistrustTimes("one unchanged file a different time at each ask");
            return std::nullopt;
        }
    }
    bool minutesOnly = false;
    const bool onTheMinute = time.seconds % 60 == 0 && time.nanoseconds == 0;
    Operation()->WithTimeEvidence(m_strFolder, [&](FtpTimeEvidence& evidence) {
        if (evidence.trust == FtpTimeEvidence::Trust::Unproven && !onTheMinute)
            evidence.trust = FtpTimeEvidence::Trust::Trusted;
        else if (evidence.trust == FtpTimeEvidence::Trust::Unproven)
            minutesOnly = ++evidence.onTheMinute >= kOnTheMinuteFiles;
        m_Trust = evidence.trust;
    });
    if (minutesOnly)
        DistrustTimes("every file a time on a whole minute");
    if (m_Trust != FtpTimeEvidence::Trust::Trusted)
        return std::nullopt;
    return time;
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

IFolderAccess::ReadResult CFtpFolderAccess::Read(FolderRead& read, std::string& bytes) {
    // A file read block after block is downloaded once: its copy stays open for the next block.
    const bool goesOn = read.offset > 0 && m_pOpen && m_strOpenName == read.name && m_OpenVersion == read.version &&
                        m_nOpenAt == read.offset;
    if (!goesOn) {
        m_pOpen.reset();
        if (read.offset > 0) {
            m_strFailure = "its download is no longer at hand";
            return ReadResult::Failed;
        }
        const auto seen = m_Sightings.find(read.name);
        if (seen == m_Sightings.end())
            return ReadResult::Later;
        // Listed unchanged for longer than its time's grain when the download comes, a pacing
        // after the listing at least: a file written after the download lists another time.
        const bool listingTells = m_nListedAtMs + kDownloadAfterListingMs > seen->second.sinceMs + kTimeGrainMs;
        std::optional<FtpFileTime> time;
        if (!listingTells) {
            time = TimeToTellApart(read.name, seen->second);
            if (!time)
                return ReadResult::Later;
        }
        // Read only: a copy opened for writing would go back to the server on close. A server
        // that brings more than it listed may never stop: the file stays, taken until its
        // listing changes.
        const bool listedSize = read.version.size >= 0;
        std::unique_ptr<CFTPFile> file = Operation();
        file->LimitDownload(listedSize && !read.asItIs ? read.version.size : kUnlistedDownloadLimit);
        // The listing just gave its size; a file read as it is asks for the size it has now.
        if (!read.asItIs)
            file->TakeListedSize(read.version.size);
        if (!file->Open(FilePath(read.name), CFileString::modeRead)) {
            Note(*file);
            return file->DownloadCut() ? ReadResult::TooBig : ReadResult::Failed;
        }
        const auto length = static_cast<std::int64_t>(file->GetLength());
        if (listedSize && length != read.version.size) {
            read.version.size = length;
            if (!read.asItIs)
                return ReadResult::Changed;
        }
        // Its time tells it from a file written after the download where the download was asked
        // for a second after the time came; its listing, where the download came later than its
        // time's grain after it was first listed as it was read.
        ReadProof proof{time, false};
        proof.proven = time ? file->DownloadAskedMs() >= m_nTimeAnsweredMs + kSecondMs
                            : read.version == seen->second.version &&
                                  file->DownloadAskedMs() > seen->second.sinceMs + kTimeGrainMs;
        m_ReadProofs[read.name] = proof;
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
    if (got < wanted) {
        // It stays on the server, and is read again.
        m_strFailure = "its downloaded copy could not be read";
        return ReadResult::Failed;
    }
    return ReadResult::Read;
}

bool CFtpFolderAccess::Remove(const std::string& name) {
    const std::unique_ptr<CFTPFile> file = Operation();
    const bool removed = file->Remove(FilePath(name)) == 0;
    Note(*file);
    if (removed)
        m_ReadProofs.erase(name);
    return removed;
}

void CFtpFolderAccess::ReadList(std::vector<tagSCAN_TWICE_FILES>& entries) {
    const std::unique_ptr<CFTPFile> file = Operation();
    if (!file->Open(FilePath(kScanTwiceListName), CFileString::modeRead))
        return;
    ReadScanTwiceLines(*file, entries);
}

bool CFtpFolderAccess::WriteList(const std::string& text, bool listed) {
    if (text.empty()) {
        // An empty list tells what no list file tells; a server takes no empty upload.
        if (listed)
            Remove(kScanTwiceListName);
        return false;
    }
    const std::unique_ptr<CFTPFile> file = Operation();
    if (!file->Open(FilePath(kScanTwiceListName), CFileString::modeCreate | CFileString::modeWrite))
        return false;
    file->Write(text.data(), text.size());
    return file->Close();
}
