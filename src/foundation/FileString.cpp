/*
 * Reads a platform::File through a read-ahead buffer and writes to it directly. m_nBufferPos marks
 * the first unread buffered byte and m_nBufferCount the number still unread; Refill compacts and
 * tops up the buffer, and Consume steps past what a reader took. The OS position therefore runs
 * m_nBufferCount bytes ahead of what callers have read, so Flush, Seek and GetBufferedPosition
 * subtract that count, and every write flushes first. Failed writes, flushes, closes, syncs and
 * length changes set m_bError, which only Open clears.
 */
#include "foundation/FileString.h"

#include "platform/NativePath.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Below this many buffered bytes a refill pays off; each refill then reads at least this much.
constexpr std::int32_t kRefillBelow = 10000;
// Reads of more than this go straight to the caller's buffer once the read-ahead is used up.
constexpr std::size_t kDirectReadAbove = 5000;

// Any other value, begin included, counts from the start of the file.
int ToWhence(int from) {
    switch (from) {
    case CFileString::current: return SEEK_CUR;
    case CFileString::end: return SEEK_END;
    default: return SEEK_SET;
    }
}

} // namespace

bool CFileString::Open(const std::string& pathText, unsigned flags) {
    CFileString::Close();  // a subclass's Close may do more than let go of the file
    m_strFilePath = pathText;
    m_bError = false;
    m_nBufferPos = m_nBufferCount = 0;
    // A NUL would cut the name short at the OS boundary and open some other file.
    if (pathText.empty() || pathText.find('\0') != std::string::npos)
        return false;

    // ReadWrite wins when both write flags are set; a created file is truncated unless
    // modeNoTruncate is given, and it gets mode 0600 unless modeCreateShared asks for 0644.
    unsigned fileFlags = platform::File::ReadOnly;
    if (flags & modeReadWrite)
        fileFlags = platform::File::ReadWrite;
    else if (flags & modeWrite)
        fileFlags = platform::File::WriteOnly;
    if (flags & modeCreate) {
        fileFlags |= platform::File::Create;
        if (!(flags & modeNoTruncate))
            fileFlags |= platform::File::Truncate;
    }
    if (flags & modeNoFollow)
        fileFlags |= platform::File::NoFollow;
    return m_File.Open(platform::ToNativePath(pathText), fileFlags, (flags & modeCreateShared) ? 0644 : 0600);
}

void CFileString::Refill() {
    // With 10000 or more unread bytes Refill does nothing, so a line reader that finds no LF among
    // them returns them as one piece.
    if (m_nBufferCount >= kRefillBelow || !m_File.IsOpen())
        return;
    // Unread bytes move to the front so the read can append behind them.
    if (m_nBufferPos != 0 && m_nBufferCount > 0)
        std::memmove(m_Buffer.data(), m_Buffer.data() + m_nBufferPos, static_cast<std::size_t>(m_nBufferCount));
    m_nBufferPos = 0;
    std::int64_t got = m_File.Read(m_Buffer.data() + m_nBufferCount, static_cast<std::size_t>(kBufferSize - m_nBufferCount));
    // At end of file, or on a failed read, nothing is added, so an empty buffer stays empty and
    // the readers report end of input.
    if (got > 0)
        m_nBufferCount += static_cast<std::int32_t>(got);
}

void CFileString::Consume(std::int32_t count) {
    m_nBufferPos += count;
    m_nBufferCount -= count;
    // Starting over at 0 spares the next Refill a move.
    if (m_nBufferCount == 0)
        m_nBufferPos = 0;
}

std::int32_t CFileString::FindBufferedLF() const {
    const char* start = m_Buffer.data() + m_nBufferPos;
    const void* lf = std::memchr(start, '\n', static_cast<std::size_t>(m_nBufferCount));
    return lf ? static_cast<std::int32_t>(static_cast<const char*>(lf) - start) : -1;
}

std::size_t CFileString::Read(void* buffer, std::size_t count) {
    if (buffer == nullptr || count == 0)
        return 0;
    auto* out = static_cast<char*>(buffer);
    std::size_t delivered = 0;
    auto takeBuffered = [&] {
        auto n = static_cast<std::int32_t>(std::min<std::size_t>(count - delivered, static_cast<std::size_t>(m_nBufferCount)));
        std::memcpy(out + delivered, m_Buffer.data() + m_nBufferPos, static_cast<std::size_t>(n));
        Consume(n);
        delivered += static_cast<std::size_t>(n);
    };
    takeBuffered();
    // With 100 bytes buffered and 8000 asked for, the 100 are copied first; the 7900 still wanted
    // exceed 5000, so they are read straight into the caller's buffer.
    if (count - delivered > kDirectReadAbove && m_File.IsOpen()) {
        std::int64_t got = m_File.Read(out + delivered, count - delivered);
        if (got > 0)
            delivered += static_cast<std::size_t>(got);
    }
    // A small request, or a direct read that fell short, is topped up by one refill; a call reads
    // the file at most twice.
    if (delivered < count) {
        Refill();
        takeBuffered();
    }
    return delivered;
}

bool CFileString::ReadString(std::string& text) {
    if (m_nBufferCount == 0 || FindBufferedLF() < 0)
        Refill();
    if (m_nBufferCount == 0) {
        text.clear();
        return false;
    }
    const char* start = m_Buffer.data() + m_nBufferPos;
    std::int32_t lf = FindBufferedLF();
    if (lf < 0) {
        // The last line without LF, or the next piece of a line longer than the buffer.
        text.assign(start, static_cast<std::size_t>(m_nBufferCount));
        Consume(m_nBufferCount);
        return true;
    }
    // A line ending in CR LF, or in LF alone, loses its line end; a piece returned without an LF
    // keeps a CR at its end.
    std::int32_t length = (lf > 0 && start[lf - 1] == '\r') ? lf - 1 : lf;
    text.assign(start, static_cast<std::size_t>(length));
    Consume(lf + 1);
    return true;
}

bool CFileString::ReadWholeLine(std::string& text) {
    text.clear();
    bool found = false;
    for (;;) {
        if (m_nBufferCount == 0 || FindBufferedLF() < 0)
            Refill();
        // Returns false only when input ended before any byte of the line; a last line without an
        // LF still returns true.
        if (m_nBufferCount == 0)
            return found;
        found = true;
        const char* start = m_Buffer.data() + m_nBufferPos;
        const std::int32_t lf = FindBufferedLF();
        if (lf < 0) {
            text.append(start, static_cast<std::size_t>(m_nBufferCount));
            Consume(m_nBufferCount);
            // Pieces are appended until an LF comes, so a line longer than the buffer comes back
            // whole.
            continue;
        }
        text.append(start, static_cast<std::size_t>(lf));
        Consume(lf + 1);
        // The CR may have come with the piece before the LF.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        return true;
    }
}

char* CFileString::ReadStringToBuffer(char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return nullptr;
    buffer[0] = '\0';
    // Room for no byte would hand out empty lines for ever.
    if (size < 2)
        return nullptr;
    if (m_nBufferCount == 0 || FindBufferedLF() < 0)
        Refill();
    if (m_nBufferCount == 0)
        return nullptr;
    std::int32_t lf = FindBufferedLF();
    // Unlike in ReadString, the LF and any CR stay in the text: size 5 on "abcdefg" plus LF gives
    // "abcd", and the next call gives "efg" and the LF.
    std::int32_t line = lf >= 0 ? lf + 1 : m_nBufferCount;
    // Only what fits is consumed, so a long line is neither written past the buffer nor lost.
    std::int32_t n = std::min(line, size - 1);
    std::memcpy(buffer, m_Buffer.data() + m_nBufferPos, static_cast<std::size_t>(n));
    buffer[n] = '\0';
    Consume(n);
    return buffer;
}

std::string LineEndsToCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (char c : text) {
        // Every LF gets a CR, even one that already had one: CR LF becomes CR CR LF.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

void CFileString::WriteString(std::string_view text) {
    const std::string out = LineEndsToCrLf(text);
    Write(out.data(), out.size());
}

void CFileString::Write(const void* data, std::size_t count) {
    // Flushing first moves the file back to where reading stopped and drops the read-ahead, so the
    // bytes follow what was read.
    Flush();
    if (count == 0)
        return;
    if (!m_File.IsOpen() || !m_File.Write(data, count))
        m_bError = true;
}

void CFileString::Flush() {
    // The read-ahead is dropped even when the seek back fails.
    if (m_nBufferCount > 0 && m_File.Seek(-static_cast<std::int64_t>(m_nBufferCount), SEEK_CUR) < 0)
        m_bError = true;
    m_nBufferPos = m_nBufferCount = 0;
}

bool CFileString::Close() {
    if (!m_File.IsOpen())
        return true;
    Flush();
    if (m_File.Close())
        return true;
    m_bError = true;
    return false;
}

std::int32_t CFileString::Seek(std::int32_t offset, int from) {
    std::int64_t target = offset;
    // Offsets from the current position count from where reading stopped: with 100 unread bytes
    // buffered, Seek(0, current) moves the file back 100.
    if (from == current)
        target -= m_nBufferCount;
    m_nBufferPos = m_nBufferCount = 0;
    if (!m_File.IsOpen())
        return -1;
    std::int64_t pos = m_File.Seek(target, ToWhence(from));
    // A position beyond the int32 range returns -1 even though the seek took place.
    return (pos < 0 || pos > std::numeric_limits<std::int32_t>::max()) ? -1 : static_cast<std::int32_t>(pos);
}

void CFileString::SeekToBegin() { Seek(0, begin); }

std::int32_t CFileString::GetBufferedPosition() {
    std::int64_t pos = m_File.IsOpen() ? m_File.Position() : -1;
    if (pos < 0)
        pos = 0;
    // The OS position minus the unread bytes, which is where reading stopped.
    return static_cast<std::int32_t>(pos - m_nBufferCount);
}

std::uint64_t CFileString::GetLength() {
    std::int64_t length = m_File.IsOpen() ? m_File.Length() : -1;
    return length < 0 ? 0 : static_cast<std::uint64_t>(length);
}

std::uint64_t CFileString::GetPosition() {
    std::int64_t pos = m_File.IsOpen() ? m_File.Position() : -1;
    return pos < 0 ? 0 : static_cast<std::uint64_t>(pos);
}

bool CFileString::Sync() {
    if (m_File.IsOpen() && m_File.Sync())
        return true;
    m_bError = true;
    return false;
}

bool CFileString::SetLength(std::uint64_t length) {
    Flush();
    if (m_File.IsOpen() && m_File.SetLength(static_cast<std::int64_t>(length)))
        return true;
    m_bError = true;
    return false;
}
