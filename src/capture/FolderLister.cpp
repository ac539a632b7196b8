/*
 * Lists a watched folder on a worker and hands the result to the tick. Ask posts a listing only
 * when none is pending, guarded by the shared asked flag. List fills done and any status line
 * under the lock. Take moves both out, logs the lines and clears asked, so the next Ask posts
 * again.
 */
#include "capture/FolderLister.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/StatusLog.h"
#include "platform/FileSystem.h"
#include "platform/LeaseProbe.h"

void CFolderLister::SetFolder(std::string nativeFolder, std::string shownFolder) {
    m_strNative = std::move(nativeFolder);
    m_strShown = std::move(shownFolder);
}

void CFolderLister::Ask(std::set<std::string> skip) {
    {
        std::lock_guard lock(m_pShared->lock);
        // exchange returns the old flag: a second Ask before Take leaves the pending listing as it
        // is and drops the new skip set.
        if (std::exchange(m_pShared->asked, true))
            return;
    }
    m_Worker.Post([shared = m_pShared, native = m_strNative, shown = m_strShown, skip = std::move(skip)] {
        List(*shared, native, shown, skip);
    });
}

bool CFolderLister::Asked() const {
    std::lock_guard lock(m_pShared->lock);
    return m_pShared->asked;
}

std::optional<CFolderLister::Listing> CFolderLister::Take(CStatusLog& log) {
    std::vector<std::string> lines;
    std::optional<Listing> listing;
    {
        std::lock_guard lock(m_pShared->lock);
        lines.swap(m_pShared->lines);
        if (m_pShared->done) {
            listing = std::exchange(m_pShared->done, std::nullopt);
            m_pShared->asked = false;
        }
    }
    for (const std::string& line : lines)
        log.AddStatusLine(line, true);
    return listing;
}

void CFolderLister::List(Shared& shared, const std::string& nativeFolder, const std::string& shownFolder,
                         const std::set<std::string>& skip) {
    Listing listing;
    std::string line;
    const std::optional<std::vector<std::string>> names = platform::ReadFolderNames(nativeFolder);
    if (!names) {
        // Read as an empty folder, but said once while it lasts (and once more for a new cause).
        const std::string why = std::strerror(errno);
        // A failed listing still stores an empty listing as done, so Take completes it and clears
        // asked.
        if (shared.failing.Failed(why))
            line = "Folder " + shownFolder + " cannot be listed: " + why;
    } else {
        if (shared.failing.Worked())
            line = "Folder " + shownFolder + " can be listed again";
        for (const std::string& name : *names) {
            // A name holding '\' could not be told from a folder in a path text.
            if (name.find('\\') != std::string::npos)
                continue;
            if (skip.count(name) != 0) {
                listing.skippedThere.insert(name);
                continue;
            }
            // Once kReadyNames names are ready, the loop stops only when nothing is skipped;
            // otherwise it goes on so every skipped name still there reaches skippedThere.
            if (listing.ready.size() >= kReadyNames) {
                if (skip.empty())
                    break;
                continue;
            }
            // Names that cannot be looked at or are folders are left out; a file counts as ready
            // only when an exclusive lease probe finds it free.
            const std::optional<platform::FileInfo> info = platform::StatPath(nativeFolder + name);
            if (!info || info->isDirectory)
                continue;
            // Another program that still holds the file is left to finish it.
            if (platform::LeaseProbe(nativeFolder + name, platform::LeaseKind::Exclusive) == platform::LeaseState::Free)
                listing.ready.push_back(name);
        }
    }
    std::lock_guard lock(shared.lock);
    if (!line.empty())
        shared.lines.push_back(std::move(line));
    shared.done = std::move(listing);
}
