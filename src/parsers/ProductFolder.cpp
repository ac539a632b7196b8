/*
 * Takes stories from a receiver's folder, one whole file at a time. ReadStory calls TakeNextFile,
 * which lists the spec's folder, keeps the names that match the mask and tries each one in turn.
 * ReadWhole loads a file into the service's story buffer only when nobody else holds it, and the
 * file is deleted once it has been read. Across calls, m_StuckFiles keeps the names of files that
 * were read but could not be deleted, so they are not read twice, and drops each name once its
 * file leaves the folder.
 */
#include "parsers/ProductFolder.h"

#include "capture/WireService.h"
#include "foundation/FileString.h"
#include "foundation/StatusLog.h"
#include "platform/FileSystem.h"
#include "platform/LeaseProbe.h"
#include "platform/NativePath.h"
#include "platform/Wildcard.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// Compares the text from the last dot on, ignoring case: "a.TXT" passes, while "txt" (no dot) and
// "a.txt.bak" do not.
bool IsTxt(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && platform::EqualsNoCase(name.substr(dot), ".txt");
}

} // namespace

CProductFolder::CProductFolder(std::string fileSpec) : m_strFileSpec(std::move(fileSpec)) {}

bool CProductFolder::ReadStory(CWireService& service, bool txtOnly, CStatusLog& log, const std::uint8_t** ppRaw,
                               int* pnRaw) {
    *ppRaw = nullptr;
    *pnRaw = 0;
    // Both outputs were cleared first, so a caller that gets false sees no bytes.
    if (!TakeNextFile(service, txtOnly, log))
        return false;
    *ppRaw = reinterpret_cast<const std::uint8_t*>(service.m_szStory.get());
    *pnRaw = service.m_nStoryLength;
    return true;
}

bool CProductFolder::TakeNextFile(CWireService& service, bool txtOnly, CStatusLog& log) {
    // Splits the spec at its last slash or backslash: "C:\Weather\data\*.*" gives the folder
    // "C:\Weather\data\" and the mask "*.*". A spec with no separator is all mask, searched in the
    // base folder.
    const std::size_t separator = m_strFileSpec.find_last_of("\\/");
    const std::string folder = separator == std::string::npos ? std::string() : m_strFileSpec.substr(0, separator + 1);
    const std::string mask = m_strFileSpec.substr(folder.size());
    const std::string nativeFolder = folder.empty() ? platform::BaseFolder() : platform::ToNativePath(folder);

    std::vector<std::string> names = platform::ListDirectory(nativeFolder);
    std::erase_if(names, [&](const std::string& name) { return !platform::MatchesWildcard(name, mask); });
    // A stuck file that went away frees its name for a new file.
    std::erase_if(m_StuckFiles,
                  [&](const std::string& name) { return std::find(names.begin(), names.end(), name) == names.end(); });

    for (const std::string& name : names) {
        // Set before any check, so after a call that takes nothing this holds the last name tried.
        m_strFileName = name;
        const std::string native = nativeFolder + name;
        const std::optional<platform::FileInfo> info = platform::StatPath(native);
        // Names that fail to stat, directories and stuck files are passed over and left in place.
        if (!info || info->isDirectory || m_StuckFiles.contains(name))
            continue;
        if (txtOnly && !IsTxt(name)) {
            platform::RemoveFile(native);
            continue;
        }
        // A file that is still held or reads short stays in the folder and is tried again on a
        // later call.
        if (!ReadWhole(service, folder + name))
            continue;
        // The story is still handed out when the delete fails; the name is logged once, because
        // the stuck set then keeps it out of every later pass.
        if (!platform::RemoveFile(native)) {
            m_StuckFiles.insert(name);
            log.AddStatusLine("ERROR: Failed to delete " + folder + name +
                   ". This file is stuck and can't be deleted. Please correct this ASAP.");
        }
        return true;
    }
    return false;
}

bool CProductFolder::ReadWhole(CWireService& service, const std::string& pathText) {
    // Nobody else may hold it: a receiver still writing the file keeps it until it is done.
    if (platform::LeaseProbe(platform::ToNativePath(pathText), platform::LeaseKind::Exclusive) !=
        platform::LeaseState::Free)
        return false;
    CFileString file;
    if (!file.Open(pathText, CFileString::modeRead | CFileString::shareExclusive | CFileString::modeNoFollow))
        return false;
    // A file longer than the story buffer gives only its first kMaxStoryLength bytes, and the rest
    // is lost when the file is deleted.
    const auto wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(file.GetLength(), static_cast<std::uint64_t>(CWireService::kMaxStoryLength)));
    char* story = service.m_szStory.get();
    const std::size_t got = file.Read(story, wanted);
    file.Close();
    // A short read leaves no story, so no part of the file is parsed.
    if (got < wanted) {
        service.m_nStoryLength = 0;
        return false;
    }
    // As from a serial line: a zero byte would end the story text early.
    std::replace(story, story + got, '\0', '\x80');
    // The text position is reset so that parsing starts at the first byte of the new story.
    service.m_nStoryLength = static_cast<int>(got);
    service.m_nTextPos = 0;
    service.MarkStoryComplete();
    return true;
}
