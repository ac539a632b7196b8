// CFTPFile as an open file: the temporary copy of a URL, the look-ahead and its line reading.
#include "access/FTPFile.h"

#include "platform/NativePath.h"
#include "platform/StationTemp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

int g_nTempFileCounter = 0;

namespace {

constexpr int kTempNames = 10000;
std::mutex g_TempCounterLock;

// The next temporary name's number.
int NextTempNumber() {
    std::lock_guard lock(g_TempCounterLock);
    const int number = g_nTempFileCounter;
    g_nTempFileCounter = (g_nTempFileCounter + 1) % kTempNames;
    return number;
}

std::int32_t ClampedPosition(std::int64_t position) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(position, -1, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

CFTPFile::~CFTPFile() { Close(); }

std::string CFTPFile::MakeTempName() {
    std::string folder = platform::StationTempFolder();
    // A folder a clean-up took away (or one that could not be made at the start) is made again.
    if (folder.empty())
        folder = platform::RemakeStationTempFolder();
    if (folder.empty())
        return {};
    bool remade = false;
    // A name still held (a copy kept after a failed upload) moves us on to the next.
    for (int tries = 0; tries < kTempNames; ++tries) {
        char name[32];
        std::snprintf(name, sizeof name, "KVDBTemp%d.tmp", NextTempNumber());
        if (platform::CreateStationTempFile(folder + name))
            return folder + name;
        if (errno == ENOENT && !remade) {
            remade = true;
            folder = platform::RemakeStationTempFolder();
            if (folder.empty())
                return {};
            continue;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

void CFTPFile::EmptyLookAhead() {
    m_nAheadCount = 0;
    m_nAheadIndex = 0;
    m_nLogicalPos = 0;
    m_bEndOfFile = false;
}

bool CFTPFile::Open(const std::string& name, unsigned flags) {
    Close();
    m_strLastError.clear();
    m_nOpenFlags = flags & ~static_cast<unsigned>(typeText);
    m_bLastOpRead = false;
    EmptyLookAhead();
    std::string normalised = name;
    NormalizePathSlashes(normalised);
    m_bIsUrl = IsUrlPath(normalised);
    if (!m_bIsUrl) {
        m_strOpenPath = normalised;
        if (CFileString::Open(m_strOpenPath, m_nOpenFlags))
            return true;
        m_strOpenPath.clear();
        return false;
    }

    // A URL keeps its credentials as given: the slash rules must not touch a password.
    m_strOpenPath = name;
    m_strTempName = MakeTempName();
    if (m_strTempName.empty()) {
        m_strLastError = "Cannot make a temporary file for " + MaskPathPassword(name) + ".";
        m_strOpenPath.clear();
        m_bIsUrl = false;
        return false;
    }
    const bool startsEmpty = (flags & modeCreate) != 0 && (flags & modeNoTruncate) == 0;
    if ((startsEmpty || DownloadForOpen(flags)) && CFileString::Open(m_strTempName, m_nOpenFlags | modeNoFollow))
        return true;
    platform::RemoveStationTempFile(m_strTempName);
    m_strTempName.clear();
    m_strOpenPath.clear();
    m_bIsUrl = false;
    return false;
}

bool CFTPFile::DownloadForOpen(unsigned flags) {
    if (GetFTPFile(m_strOpenPath, m_strTempName))
        return true;
    // Only a file the server says is not there may start empty: a hiccup must not turn into an
    // upload of nothing over the real file.
    if ((flags & modeCreate) == 0)
        return false;
    const std::string downloadError = m_strLastError;
    if (ConfirmMissingOnServer(m_strOpenPath)) {
        m_strLastError.clear();
        return true;
    }
    m_strLastError = downloadError;
    return false;
}

bool CFTPFile::Close() {
    const bool closed = CFileString::Close();
    m_nAheadCount = 0;
    m_nAheadIndex = 0;
    if (!m_bIsUrl) {
        m_strOpenPath.clear();
        return closed;
    }
    bool result = true;
    if ((m_nOpenFlags & (modeWrite | modeReadWrite)) != 0) {
        result = closed && CopyFile(m_strTempName, m_strOpenPath, false);
        if (!result) {
            // The copy holds the only version of what was written.
            platform::KeepStationTempFile(m_strTempName);
            if (m_strLastError.empty())
                m_strLastError = "Failed to Put file " + MaskPathPassword(m_strOpenPath) + ".";
            m_strLastError += " The written copy is kept in " + m_strTempName + ".";
        }
    }
    if (result)
        platform::RemoveStationTempFile(m_strTempName);
    m_strTempName.clear();
    m_strOpenPath.clear();
    m_bIsUrl = false;
    return result;
}

void CFTPFile::Refill(std::uint32_t wanted) {
    if (m_nAheadCount >= wanted || m_bEndOfFile)
        return;
    if (!IsOpen()) {
        m_bEndOfFile = true;
        return;
    }
    if (!m_LookAhead)
        m_LookAhead = std::make_unique<char[]>(kLookAheadSize);
    // Keep up to kLookBehind bytes of history before the unread ones.
    if (m_nAheadIndex > kLookBehind) {
        std::memmove(m_LookAhead.get(), m_LookAhead.get() + m_nAheadIndex - kLookBehind, kLookBehind + m_nAheadCount);
        m_nAheadIndex = kLookBehind;
    }
    const std::size_t space = kLookAheadSize - m_nAheadIndex - m_nAheadCount;
    if (space == 0)
        return;
    std::int64_t got = BaseFile().Read(m_LookAhead.get() + m_nAheadIndex + m_nAheadCount, space);
    // A read error ends the file for this reader.
    if (got < 0)
        got = 0;
    m_nAheadCount += static_cast<std::uint32_t>(got);
    if (static_cast<std::size_t>(got) < space)
        m_bEndOfFile = true;
}

std::size_t CFTPFile::Read(void* buffer, std::size_t count) {
    m_bLastOpRead = true;
    if (m_nAheadCount == 0 && m_bEndOfFile)
        return 0;
    if (m_nAheadCount < count && count < kLookBehind)
        Refill(kLookBehind);
    if (buffer == nullptr) {
        Refill(static_cast<std::uint32_t>(std::min<std::size_t>(count, kLookAheadSize)));
        return 0;
    }
    const std::size_t buffered = std::min<std::size_t>(count, m_nAheadCount);
    if (buffered > 0) {
        std::memcpy(buffer, m_LookAhead.get() + m_nAheadIndex, buffered);
        m_nAheadIndex += static_cast<std::uint32_t>(buffered);
        m_nAheadCount -= static_cast<std::uint32_t>(buffered);
        m_nLogicalPos += static_cast<std::int64_t>(buffered);
    }
    std::size_t delivered = buffered;
    if (delivered < count && !m_bEndOfFile && IsOpen()) {
        const std::size_t rest = count - delivered;
        std::int64_t got = BaseFile().Read(static_cast<char*>(buffer) + delivered, rest);
        if (got < 0)
            got = 0;
        delivered += static_cast<std::size_t>(got);
        m_nLogicalPos += got;
        if (static_cast<std::size_t>(got) < rest)
            m_bEndOfFile = true;
        m_nAheadIndex = 0;
        m_nAheadCount = 0;
    }
    return delivered;
}

namespace {

// Where the line at the start of `bytes` ends: the text's length (CRs before the end included)
// and the bytes the end takes with it. `final` says no more bytes can follow these.
struct LineEnd {
    bool known = false;
    std::size_t textLength = 0;
    std::size_t consumed = 0;
};

LineEnd FindLineEnd(const char* bytes, std::size_t count, bool final) {
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') {
            // LF, and an LF CR pair: a CR right after it belongs to this end.
            if (i + 1 < count)
                return {true, i, i + 1 + (bytes[i + 1] == '\r' ? 1u : 0u)};
            return final ? LineEnd{true, i, i + 1} : LineEnd{};
        }
        if (bytes[i] == '\r') {
            std::size_t j = i;
            while (j < count && bytes[j] == '\r')
                ++j;
            if (j == count)
                return final ? LineEnd{true, i, count} : LineEnd{};
            if (bytes[j] == '\n')
                return {true, j, j + 1};
            return {true, j - 1, j};  // the line ends at the last CR of the run
        }
    }
    return final ? LineEnd{true, count, count} : LineEnd{};
}

} // namespace

bool CFTPFile::ReadString(std::string& text) {
    m_bLastOpRead = true;
    text.clear();
    if (m_nAheadCount == 0 && m_bEndOfFile)
        return false;
    if (m_nAheadCount < kLookBehind)
        Refill(kLookBehind);
    if (m_nAheadCount == 0)
        return false;
    LineEnd end;
    for (;;) {
        const bool roomToRead = m_nAheadIndex > kLookBehind || m_nAheadIndex + m_nAheadCount < kLookAheadSize;
        const bool final = m_bEndOfFile || !roomToRead;
        end = FindLineEnd(m_LookAhead.get() + m_nAheadIndex, m_nAheadCount, final);
        if (end.known)
            break;
        Refill(m_nAheadCount + 1);
    }
    std::size_t length = end.textLength;
    const char* start = m_LookAhead.get() + m_nAheadIndex;
    while (length > 0 && start[length - 1] == '\r')
        --length;
    text.assign(start, length);
    m_nAheadIndex += static_cast<std::uint32_t>(end.consumed);
    m_nAheadCount -= static_cast<std::uint32_t>(end.consumed);
    m_nLogicalPos += static_cast<std::int64_t>(end.consumed);
    return true;
}

std::int32_t CFTPFile::Seek(std::int32_t offset, int from) {
    if (!m_bLastOpRead) {
        const std::int32_t position = CFileString::Seek(offset, from);
        if (position >= 0)
            m_nLogicalPos = position;
        return ClampedPosition(m_nLogicalPos);
    }
    std::int64_t target = offset;
    if (from == current)
        target += m_nLogicalPos;
    else if (from == end)
        target += static_cast<std::int64_t>(GetLength());
    if (target < 0 || !IsOpen() || BaseFile().Seek(target, SEEK_SET) < 0)
        return ClampedPosition(m_nLogicalPos);
    // Bytes already held are not read again: the index moves to where the target lies among them.
    const std::int64_t heldFrom = m_nLogicalPos - static_cast<std::int64_t>(m_nAheadIndex);
    const std::int64_t heldTo = m_nLogicalPos + static_cast<std::int64_t>(m_nAheadCount);
    m_nAheadIndex = target >= heldFrom && target < heldTo ? static_cast<std::uint32_t>(target - heldFrom) : 0;
    m_nAheadCount = 0;
    m_nLogicalPos = target;
    m_bEndOfFile = false;
    return ClampedPosition(target);
}

std::int32_t CFTPFile::GetBufferedPosition() { return ClampedPosition(m_nLogicalPos); }

void CFTPFile::WriteString(std::string_view text) {
    if (m_bLastOpRead && IsOpen()) {
        // The file itself is ahead of the reader by the look-ahead: write where the reader is.
        BaseFile().Seek(m_nLogicalPos, SEEK_SET);
        m_nAheadCount = 0;
        m_nAheadIndex = 0;
        m_bEndOfFile = false;
    }
    m_bLastOpRead = false;
    if (!text.empty())
        CFileString::WriteString(text);
}
