// The WAV routes of CAudioFileHeader: the chunk walk, reading the format, the length and the tag,
// and writing the tag chunk right after the audio data.
#include "audiotags/AudioFileHeader.h"

#include "platform/DialogView.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

using ChunkId = std::array<char, 4>;

constexpr ChunkId kRiff = {'R', 'I', 'F', 'F'};
constexpr ChunkId kWave = {'W', 'A', 'V', 'E'};
constexpr ChunkId kList = {'L', 'I', 'S', 'T'};
constexpr ChunkId kInfo = {'I', 'N', 'F', 'O'};
constexpr ChunkId kFmt = {'f', 'm', 't', ' '};
constexpr ChunkId kData = {'d', 'a', 't', 'a'};
constexpr ChunkId kIcmt = {'I', 'C', 'M', 'T'};
constexpr std::size_t kCopyBlock = 64 * 1024;

ChunkId IdAt(const std::uint8_t* bytes) {
    ChunkId id;
    std::memcpy(id.data(), bytes, id.size());
    return id;
}

std::uint32_t Le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint16_t Le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

void PutLe32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

void PutId(std::string& out, const ChunkId& id) { out.append(id.data(), id.size()); }

// Anything else means the walk has run into bytes that are not a chunk.
bool IsChunkIdByte(char c) {
    return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsChunkId(const ChunkId& id) { return std::all_of(id.begin(), id.end(), IsChunkIdByte); }

bool CopyRange(platform::File& from, std::int64_t start, std::int64_t end, platform::File& to) {
    std::vector<char> buffer(kCopyBlock);
    for (std::int64_t at = start; at < end;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(end - at, kCopyBlock));
        const std::int64_t got = from.ReadAt(buffer.data(), want, at);
        if (got != static_cast<std::int64_t>(want) || !to.Write(buffer.data(), want))
            return false;
        at += got;
    }
    return true;
}

} // namespace

std::int64_t CAudioFileHeader::ChunkPadding(const std::array<char, 4>& id, std::int64_t size) const {
    const unsigned align = m_pFormat->nBlockAlign;
    if (align <= 1)
        return 0;
    std::int64_t pad = size & 1;
    // The audio data ends on a multiple of four bytes.
    if (id == kData && align > 2 && ((size + pad) & 2))
        pad += 2;
    return pad;
}

int CAudioFileHeader::FindChunk(tagChunkInfo& wanted, const tagChunkInfo* parent, std::int64_t start) {
    constexpr int kFound = 0;
    constexpr int kNotFound = 1;
    if (!m_File.IsOpen())
        return kNotFound;
    const std::int64_t fileEnd = m_File.Length();
    if (fileEnd < 0)
        return kNotFound;
    std::int64_t pos = 0;
    std::int64_t end = fileEnd;
    if (parent) {
        const std::int64_t parentEnd = parent->dataOffset + parent->size;
        if (start == 0)
            start = parent->dataOffset;
        if (start < parent->dataOffset || start >= parentEnd)
            return kNotFound;
        pos = start;
        // A parent that claims more than the file holds ends with the file.
        end = std::min(parentEnd, fileEnd);
    }
    while (pos < end) {
        std::uint8_t head[12];
        const std::int64_t got = m_File.ReadAt(head, sizeof head, pos);
        if (got < 8)
            return kNotFound;
        const ChunkId id = IdAt(head);
        const std::int64_t size = Le32(head + 4);
        if (!parent && id != kRiff)
            return kNotFound;
        if (!IsChunkId(id))
            return kNotFound;
        if (id == kRiff || id == kList) {
            if (got < 12)
                return kNotFound;
            if (IdAt(head + 8) == wanted.id) {
                wanted.size = std::max<std::int64_t>(size - 4, 0);
                wanted.formType = IdAt(head + 8);
                wanted.dataOffset = pos + 12;
                return kFound;
            }
        }
        if (id == wanted.id) {
            wanted.size = size;
            wanted.formType = ChunkId{};
            wanted.dataOffset = pos + 8;
            return kFound;
        }
        if (!parent)
            return kNotFound;
        const std::int64_t full = size + ChunkPadding(id, size) + 8;
        if (full >= end - pos)
            return kNotFound;
        pos += full;
    }
    return kNotFound;
}

bool CAudioFileHeader::ReadFormat(const tagChunkInfo& fmt) {
    // A longer format chunk is read as far as the record goes.
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(fmt.size, tagWaveFormat::kMaxBytes));
    std::uint8_t bytes[tagWaveFormat::kMaxBytes] = {};
    if (m_File.ReadAt(bytes, length, fmt.dataOffset) != static_cast<std::int64_t>(length))
        return false;
    tagWaveFormat& format = *m_pFormat;
    format.wFormatTag = Le16(bytes);
    format.nChannels = Le16(bytes + 2);
    format.nSamplesPerSec = Le32(bytes + 4);
    format.nAvgBytesPerSec = Le32(bytes + 8);
    format.nBlockAlign = Le16(bytes + 12);
    format.wBitsPerSample = Le16(bytes + 14);
    format.cbSize = Le16(bytes + 16);
    std::memcpy(format.extra.data(), bytes + tagWaveFormat::kHeaderBytes, format.extra.size());
    if (format.wFormatTag == tagWaveFormat::kFormatPcm)
        format.cbSize = 0;
    m_nSampleRate = static_cast<int>(std::min<std::uint32_t>(format.nSamplesPerSec, INT_MAX));
    return true;
}

std::int64_t CAudioFileHeader::DataSizePresent(const tagChunkInfo& data) {
    const std::int64_t present = std::max<std::int64_t>(m_File.Length() - data.dataOffset, 0);
    return std::min(data.size, present);
}

CAudioFileHeader::WaveError CAudioFileHeader::OpenWaveChunks(tagChunkInfo& riff, tagChunkInfo& data) {
    std::uint8_t head[12];
    if (m_File.ReadAt(head, sizeof head, 0) != static_cast<std::int64_t>(sizeof head))
        return WaveError::ShortHeader;
    if (IdAt(head) != kRiff || IdAt(head + 8) != kWave)
        return WaveError::NotWave;
    riff = tagChunkInfo{};
    riff.id = kWave;
    if (FindChunk(riff, nullptr, 0) != 0)
        return WaveError::NoWaveChunk;
    // Cleared, so no padding applies while the format chunk itself is looked for.
    *m_pFormat = tagWaveFormat{};
    tagChunkInfo fmt;
    fmt.id = kFmt;
    if (FindChunk(fmt, &riff, 0) != 0)
        return WaveError::NoFmtChunk;
    if (!ReadFormat(fmt))
        return WaveError::CantReadFmt;
    data = tagChunkInfo{};
    data.id = kData;
    if (FindChunk(data, &riff, 0) != 0)
        return WaveError::NoDataChunk;
    return WaveError::None;
}

bool CAudioFileHeader::ReadWave() {
    m_File.Close();
    if (!m_File.Open(platform::ToNativePath(m_strPath), platform::File::ReadOnly))
        return false;
    WaveLayout layout;
    if (!ReadWaveLayout(layout))
        return false;
    if (!layout.tagText.empty())
        ApplyTagText(layout.tagText);
    return true;
}

bool CAudioFileHeader::ReadWaveLayout(WaveLayout& layout) {
    tagChunkInfo riff, data;
    if (OpenWaveChunks(riff, data) != WaveError::None)
        return false;

    const std::int64_t dataSize = DataSizePresent(data);
    layout.dataOffset = data.dataOffset;
    layout.dataSize = dataSize;
    const tagWaveFormat& format = *m_pFormat;
    const std::int64_t bytesPerSecond =
        format.wFormatTag == tagWaveFormat::kFormatPcm
            ? (std::int64_t{format.wBitsPerSample} * format.nChannels + 7) / 8 * format.nSamplesPerSec
            : format.nAvgBytesPerSec;
    m_nLengthMs = bytesPerSecond == 0 ? 0 : dataSize * 1000 / bytesPerSecond;

    tagChunkInfo list, icmt;
    list.id = kInfo;
    icmt.id = kIcmt;
    const std::int64_t afterData = data.dataOffset + dataSize + ChunkPadding(kData, dataSize);
    if (FindChunk(list, &riff, afterData) != 0 || FindChunk(icmt, &list, 0) != 0)
        return true;  // no tag yet
    const std::int64_t present = std::max<std::int64_t>(m_File.Length() - icmt.dataOffset, 0);
    std::string text(static_cast<std::size_t>(std::min(icmt.size, present)), '\0');
    const std::int64_t got = m_File.ReadAt(text.data(), text.size(), icmt.dataOffset);
    text.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    layout.tagText = std::move(text);
    return true;
}

// Chunks that follow the audio data stay, behind the new tag chunk; only the first LIST chunk of
// form INFO there (the tag chunk being replaced) goes. Bytes that do not walk as chunks are kept
// as they stand.
bool CAudioFileHeader::CopyChunksAfterData(std::int64_t audioEnd, std::int64_t dataSize, platform::File& out) {
    const std::int64_t fileEnd = m_File.Length();
    // A chunk header whose chunk fits in the file, or nothing.
    auto chunkAt = [&](std::int64_t pos, std::uint8_t (&head)[12]) -> std::int64_t {
        const std::int64_t got = pos < fileEnd ? m_File.ReadAt(head, sizeof head, pos) : -1;
        if (got < 8 || !IsChunkId(IdAt(head)))
            return -1;
        const std::int64_t size = Le32(head + 4);
        const std::int64_t full = 8 + size + ChunkPadding(IdAt(head), size);
        if (got < 12)
            std::memset(head + 8, 0, 4);
        return full <= fileEnd - pos ? full : -1;
    };
    // Other writers pad odd audio data with one byte whatever the block alignment: the chunks
    // behind it start there when they do not start where this system's padding ends.
    const std::int64_t padded = audioEnd + ChunkPadding(kData, dataSize);
    std::int64_t pos = std::max(padded, audioEnd + (dataSize & 1));  // past any pad byte
    std::uint8_t head[12];
    for (std::int64_t candidate : {padded, audioEnd + (dataSize & 1), audioEnd}) {
        if (chunkAt(candidate, head) >= 0) {
            pos = candidate;
            break;
        }
    }
    bool tagDropped = false;
    for (std::int64_t full; (full = chunkAt(pos, head)) >= 0; pos += full) {
        if (!tagDropped && IdAt(head) == kList && IdAt(head + 8) == kInfo)
            tagDropped = true;
        else if (!CopyRange(m_File, pos, pos + full, out))
            return false;
    }
    return CopyRange(m_File, pos, fileEnd, out);
}

bool CAudioFileHeader::WriteWave(const std::string& path, bool bShowMessages) {
    auto fail = [&](const std::string& message) {
        if (bShowMessages && m_pView && !message.empty())
            m_pView->ShowMessageBox(message);
        m_File.Close();
        return false;
    };
    // A link stays a link: the file it points to gets the new contents.
    const std::string nativePath = platform::LinkTarget(platform::ToNativePath(path));
    const auto info = platform::StatPath(nativePath);
    // The new file replaces this one, so it must be one we may write.
    if (!info || info->isDirectory || info->isReadOnly || !m_File.Open(nativePath, platform::File::ReadOnly))
        return fail("Error opening wave file.");

    tagChunkInfo riff, data;
    switch (OpenWaveChunks(riff, data)) {
    case WaveError::None: break;
    case WaveError::ShortHeader: return fail(std::string());
    case WaveError::NotWave: return fail("File " + path + "\n isn't a wave file.");
    case WaveError::NoWaveChunk: return fail("File " + path + "\n has no wave chunk.");
    case WaveError::NoFmtChunk: return fail("File " + path + "\n has no fmt chunk.");
    case WaveError::CantReadFmt: return fail("File " + path + "\n Can't read fmt chunk.");
    case WaveError::NoDataChunk: return fail("File " + path + "\n has no data chunk.");
    }

    const std::int64_t dataSize = DataSizePresent(data);
    const std::int64_t audioEnd = data.dataOffset + dataSize;
    const std::int64_t padding = ChunkPadding(kData, dataSize);

    std::string tagChunk(static_cast<std::size_t>(padding), '\0');
    std::string block = BuildTagBlock();
    if (m_pFormat->nBlockAlign > 1 && (block.size() & 1))
        block += '\0';
    PutId(tagChunk, kList);
    PutLe32(tagChunk, static_cast<std::uint32_t>(block.size() + 12));
    PutId(tagChunk, kInfo);
    PutId(tagChunk, kIcmt);
    PutLe32(tagChunk, static_cast<std::uint32_t>(block.size()));
    tagChunk += block;

    // The new file is made beside the old one and renamed over it, so a failure or a crash on the
    // way never leaves a half-written audio file.
    platform::File temp;
    const std::string tempPath = platform::OpenTempBeside(nativePath, temp);
    if (tempPath.empty())
        return fail(std::string());
    bool ok = CopyRange(m_File, 0, audioEnd, temp) && temp.Write(tagChunk.data(), tagChunk.size()) &&
              CopyChunksAfterData(audioEnd, dataSize, temp);
    const std::int64_t newEnd = ok ? temp.Position() : -1;
    ok = ok && newEnd >= 8;
    if (ok) {
        std::string riffSize;
        PutLe32(riffSize, static_cast<std::uint32_t>(std::min<std::int64_t>(newEnd - 8, UINT32_MAX)));
        ok = temp.WriteAt(riffSize.data(), riffSize.size(), 4);
    }
    // A data size that claimed more than the file held is written as what is there, so the tag
    // behind the audio can be found again. Audio found as the form of a RIFF or LIST chunk has
    // its size field ahead of the form type, and that size counts the form type too.
    if (ok && dataSize != data.size) {
        const bool form = data.formType == kData;
        std::string size;
        PutLe32(size, static_cast<std::uint32_t>(dataSize + (form ? 4 : 0)));
        ok = temp.WriteAt(size.data(), size.size(), data.dataOffset - (form ? 8 : 4));
    }
    m_File.Close();
    // Whatever the walk made of an odd file, a copy that does not read back never replaces it.
    ok = ok && ReadsBack(tempPath, WaveLayout{data.dataOffset, dataSize, block});
    if (!ok) {
        temp.Close();
        platform::RemoveFile(tempPath);
        return false;
    }
    return platform::CommitReplacement(temp, tempPath, nativePath);
}

bool CAudioFileHeader::ReadsBack(const std::string& nativePath, const WaveLayout& written) {
    CAudioFileHeader copy;
    WaveLayout layout;
    return copy.m_File.Open(nativePath, platform::File::ReadOnly) && copy.ReadWaveLayout(layout) &&
           layout.dataOffset == written.dataOffset && layout.dataSize == written.dataSize &&
           layout.tagText == written.tagText;
}
