/*
 * Counts each scan's sighting of a watched folder's file into its list entry, and finds names
 * referenced inside a text file. Entries are looked up by name through a CScanTwiceIndex, which
 * must be built from the entries before a scan and extended with each entry the scan appends.
 * SeeFolderFile adds or refreshes the entry first, then deletes the file or resets its passes
 * through the caller's operations. ForEachReferencedName streams the file through a small window.
 */
#include "capture/FolderScan.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string_view>

#include "capture/ComWireService.h"
#include "capture/ScanTwiceList.h"

namespace {

// The test is equality, so an empty file is deleted only on the scan that brings its unchanged
// passes to exactly this count.
constexpr int kEmptyFileDeletePass = 19;
// No folder holds a longer name, so a longer reference cannot name a file there.
constexpr std::size_t kMaxFileName = 255;
constexpr std::string_view kReferenceKey = "OriginalFileName=\"";

} // namespace

FolderFiles FolderFilesOf(const CComWireService& service) {
    const WireTypeRow* row = FindWireType(service.m_nWireType);
    // An unknown wire type waits for no audio.
    return row != nullptr ? row->folderFiles : FolderFiles::Plain;
}

FolderScanRules FolderScanRulesOf(const CComWireService& service) {
    return {service.m_bCaptureEnabled != 0, FolderFilesOf(service)};
}

void CScanTwiceIndex::Build(const std::vector<tagSCAN_TWICE_FILES>& entries) {
    m_At.clear();
    m_At.reserve(entries.size());
    // A name listed twice (a list file written by hand) finds its last entry.
    for (std::size_t i = 0; i < entries.size(); ++i)
        m_At.insert_or_assign(entries[i].strName, i);
}

tagSCAN_TWICE_FILES* CScanTwiceIndex::Find(std::vector<tagSCAN_TWICE_FILES>& entries, const std::string& name) const {
    const auto found = m_At.find(name);
    // An index position past the vector's end finds nothing, so the name is treated as new.
    return found == m_At.end() || found->second >= entries.size() ? nullptr : &entries[found->second];
}

tagSCAN_TWICE_FILES& SeeFolderFile(const FolderScanRules& rules, std::vector<tagSCAN_TWICE_FILES>& entries,
                                   CScanTwiceIndex& index, const ScannedFile& file, const ScannedFileOps& ops) {
    // With no companion these are zero, so a changed file without one stores zero companion size
    // and time.
    const std::int64_t companionSize = file.companion ? file.companion->size : 0;
    const std::int64_t companionTime = file.companion ? file.companion->time : 0;
    tagSCAN_TWICE_FILES* entry = index.Find(entries, file.name);
    if (entry == nullptr) {
        tagSCAN_TWICE_FILES fresh;
        fresh.strName = file.name;
        fresh.tTime = file.time;
        fresh.nSize = file.size;
        fresh.nPasses = 1;
        entry = &entries.emplace_back(std::move(fresh));
        index.Add(file.name, entries.size() - 1);
    } else {
        // A companion is compared only when this scan saw one; e.g. same size and time but a
        // companion grown from 100 to 120 bytes restarts at one pass.
        const bool unchanged = entry->nSize == file.size && entry->tTime == file.time &&
                               (!file.companion || (entry->nMp3Size == companionSize && entry->tMp3Time == companionTime));
        if (unchanged) {
            // The cap keeps a file that sits unchanged for very many scans from overflowing its
            // count.
            if (entry->nPasses < INT_MAX)
                ++entry->nPasses;
        } else {
            entry->nSize = file.size;
            entry->tTime = file.time;
            entry->nMp3Size = companionSize;
            entry->tMp3Time = companionTime;
            entry->nPasses = 1;
            entry->bTaken = 0;
            entry->bUnstored = 0;
        }
    }
    // Marked before any return, so a file deleted below still counts as seen.
    entry->bNotSeen = 0;

    // The block in hand is the file's only copy until its stories are stored.
    if (file.inHand)
        return *entry;
    // A failed delete is not checked; the next scan meets the file and tries again.
    if (!rules.captureEnabled || (file.size == 0 && entry->nPasses == kEmptyFileDeletePass)) {
        ops.deleteFile(file.name);
        return *entry;
    }
    if (rules.files == FolderFiles::WithReferencedFiles && !ops.referencesReady(file.name)) {
        // Resetting keeps an item from counting toward being taken until its audio is ready.
        entry->nPasses = 1;
        entry->bTaken = 0;
    }
    return *entry;
}

void ForEachReferencedName(const ReadSome& read, const std::function<bool(const std::string&)>& onName) {
    // Read in pieces, so a large file costs no more memory than a small one.
    std::array<char, 16384> chunk{};
    std::string window;
    std::string name;
    bool inName = false;
    bool tooLong = false;
    bool atEnd = false;
    while (!atEnd) {
        const std::int64_t got64 = read(chunk.data(), chunk.size());
        if (got64 <= 0)
            break;
        auto got = static_cast<std::size_t>(got64);
        // Bytes from the first zero on are dropped, and no further piece is read.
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
                    // The key has 18 characters, so 17 are kept: with a 100-byte window and no
                    // key, scanning resumes at 83.
                    pos = std::max(pos, window.size() > keep ? window.size() - keep : 0);
                    break;
                }
                pos = key + kReferenceKey.size();
                inName = true;
                continue;
            }
            const std::size_t quote = window.find('"', pos);
            const std::size_t end = quote == std::string::npos ? window.size() : quote;
            // Once a name passes 255 characters, the rest is skipped up to its quote, and it is
            // never handed on.
            if (name.size() + (end - pos) > kMaxFileName)
                tooLong = true;
            else
                name.append(window, pos, end - pos);
            // The name continues in the next piece; if the file ends first, the partial name is
            // dropped.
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
        // Only bytes not yet scanned, or the kept tail, remain for the next piece.
        window.erase(0, pos);
    }
}
