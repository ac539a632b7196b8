/*
 * Turns a watched folder into stories, one whole story per file. SetDirectory creates the folder
 * and points the lister at it. The lister works in the background: ListFiles returns nothing until
 * a listing is ready, and it asks for the next listing only when none is pending. ReadFolderStory
 * skips files another program holds. It reads a file's first line as a header (slug, category,
 * priority) and the rest as the story, then deletes the file. A file that cannot be deleted joins
 * m_StuckFiles, which the next listing request receives.
 */
#include "capture/FileWireService.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "capture/FolderNames.h"
#include "foundation/FileString.h"
#include "foundation/StatusLog.h"
#include "platform/FileSystem.h"
#include "platform/LeaseProbe.h"
#include "platform/NativePath.h"

namespace {

std::string TrimBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

void CFileWireService::SetDirectory(const std::string& folder) {
    m_strFolder = folder;
    // Trailing backslashes are stripped so the native path has no trailing separator, and exactly
    // one is appended afterwards.
    while (!m_strFolder.empty() && m_strFolder.back() == '\\')
        m_strFolder.pop_back();
    const std::string native = platform::ToNativePath(m_strFolder);
    platform::MakeDirectory(native);
    m_strFolder += '\\';
    m_Lister.SetFolder(native + "/", ShownFolder(m_strFolder));
    SetWireType(kFolderWireType);
}

std::string CFileWireService::NativeFilePath(const std::string& name) const {
    return platform::ToNativePath(m_strFolder + name);
}

void CFileWireService::AskListing() {
    // Without a folder set there is nothing to watch (never the current directory).
    if (!m_strFolder.empty())
        m_Lister.Ask(m_StuckFiles);
}

void CFileWireService::StopListing() {
    if (!m_Lister.Stop(kStopWaitMs))
        m_Context.StatusLog().AddStatusLine("Folder " + ShownFolder(m_strFolder) + " left behind: its listing did not end in time",
                                            true);
}

std::vector<std::string> CFileWireService::ListFiles() {
    std::optional<CFolderLister::Listing> listing = m_Lister.Take(m_Context.StatusLog());
    if (!listing) {
        // Asking only when no request is pending keeps each poll from starting another listing.
        if (!m_Lister.Asked())
            AskListing();
        return {};
    }
    // A stuck file that went away may come back as a new one under the same name.
    m_StuckFiles = std::move(listing->skippedThere);
    return std::move(listing->ready);
}

bool CFileWireService::DeleteOrMarkStuck(const std::string& name) {
    if (platform::RemoveFile(NativeFilePath(name)))
        return true;
    m_StuckFiles.insert(name);
    m_Context.StatusLog().AddStatusLine("ERROR: Failed to delete " + ShownFolder(m_strFolder) + ShownName(name) +
                                            ". This file is stuck and can't be deleted. Please correct this ASAP.",
                                        true);
    return false;
}

void CFileWireService::ApplyHeaderLine(const std::string& rawLine) {
    const std::string line = TrimBlanks(rawLine);
    // The last blank splits the header: "NEWS ITEM A U" gives k=11, priority 'U', category 'A'
    // (line[k-1]), slug "NEWS ITEM" (the first k-2 = 9 chars).
    const std::size_t k = line.rfind(' ');
    if (k == std::string::npos || k == 0)
        return;
    m_Header.cPriority = k + 1 < line.size() ? line[k + 1] : '\0';
    m_Header.cCategory = line[k - 1];
    // With k below 3, the slug would be empty, so the reset default stays.
    if (k < 3)
        return;
    // The slug is cut to fit the fixed field and keep room for its terminating zero.
    std::string slug = line.substr(0, std::min<std::size_t>(k - 2, sizeof m_Header.szSlug - 1));
    std::replace(slug.begin(), slug.end(), ' ', '_');
    std::memset(m_Header.szSlug, 0, sizeof m_Header.szSlug);
    std::memcpy(m_Header.szSlug, slug.data(), slug.size());
}

bool CFileWireService::ReadStory(const std::uint8_t** ppRaw, int* pnRaw) {
    return ReadFolderStory(ppRaw, pnRaw, false);
}

bool CFileWireService::ReadFolderStory(const std::uint8_t** ppRaw, int* pnRaw, bool keepStuckStory) {
    *ppRaw = nullptr;
    *pnRaw = 0;
    for (const std::string& name : ListFiles()) {
        // Another program that still holds the file is left to finish it.
        if (platform::LeaseProbe(NativeFilePath(name), platform::LeaseKind::Exclusive) != platform::LeaseState::Free)
            continue;
        CFileString file;
        if (!file.Open(m_strFolder + name, CFileString::modeRead | CFileString::shareExclusive | CFileString::modeNoFollow))
            continue;
        // Each file starts from the defaults: one file's slug never carries over to the next.
        ResetStory();
        std::string firstLine;
        file.ReadString(firstLine);
        ApplyHeaderLine(firstLine);
        // At most kMaxStoryLength bytes after the header line become the story.
        m_nStoryLength = static_cast<int>(file.Read(m_szStory.get(), kMaxStoryLength));
        file.Close();
        MarkStoryComplete();
        *ppRaw = reinterpret_cast<const std::uint8_t*>(m_szStory.get());
        *pnRaw = m_nStoryLength;
        // An undeletable file would be listed again, so its story is dropped unless the caller
        // accepts that. The loop then tries the next file.
        if (DeleteOrMarkStuck(name) || keepStuckStory)
            return true;
        *ppRaw = nullptr;
        *pnRaw = 0;
    }
    // No file gave a story, so nothing of a read file's header stays in the story state.
    ResetStory();
    return false;
}
