#pragma once
#include "platform/File.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class IDialogView;
}
class CFileString;

// A marked part of an audio file; segment 0 is the whole file.
struct tagAudioSegment {
    std::string strName;
    std::int64_t nStartMs = 0;
    std::int64_t nEndMs = 0;
    int nFirstFrame = 0;
    int nLastFrame = 0;
};

// The wave format record: the 18-byte header and up to 256 bytes of extra format data.
struct tagWaveFormat {
    static constexpr std::size_t kHeaderBytes = 18;
    static constexpr std::size_t kMaxBytes = 274;
    static constexpr std::uint16_t kFormatPcm = 1;

    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;
    std::array<std::uint8_t, kMaxBytes - kHeaderBytes> extra{};

    // PCM, 2 channels, 44100 samples per second, 16 bits.
    static tagWaveFormat Default();
};

// The metadata a playout system keeps for a cart, read from and written to an audio or video file:
// a tag block in a WAV file's LIST/INFO/ICMT chunk, or a ".mtx" side file beside other media.
class CAudioFileHeader {
public:
    static constexpr int kSegments = 100;
    static constexpr int kHours = 168;  // one flag per hour of the week
    static constexpr std::size_t kDayPartsLength = kHours / 4;

    // view shows the write route's message boxes, when asked for; may be null.
    explicit CAudioFileHeader(platform::IDialogView* view = nullptr);
    virtual ~CAudioFileHeader();
    CAudioFileHeader(const CAudioFileHeader&) = delete;
    CAudioFileHeader& operator=(const CAudioFileHeader&) = delete;

    // Resets every field, then reads the file's metadata; false when a WAV file could not be read.
    // flag has no effect.
    bool ReadHeader(const std::string& path, bool flag);
    // Writes the current fields; false when they could not be written.
    bool WriteHeader(const std::string& path, bool bShowMessages);

    std::string BuildTagBlock() const;
    // The value after the key in a tag text, up to the next CR, trimmed, "<BR>" as CR LF. The key
    // counts only at the start of the text or of a line, so a value cannot pose as another field.
    static std::string ExtractTagValue(std::string_view text, std::string_view key);
    void EncodeDayParts();
    void DecodeTagValues();

    void WriteSidecar(CFileString& file);
    void ReadSidecar(CFileString& file);

    // Where FindChunk found a chunk: for RIFF and LIST chunks the size counts from after the form type.
    struct tagChunkInfo {
        std::array<char, 4> id{};
        std::int64_t size = 0;
        std::array<char, 4> formType{};
        std::int64_t dataOffset = 0;
    };
    // Looks in m_File for the chunk (or RIFF/LIST form) named wanted.id, inside parent's data from
    // start (0: its beginning), or for the file's RIFF chunk without a parent. 0 when found, 1 when not.
    int FindChunk(tagChunkInfo& wanted, const tagChunkInfo* parent, std::int64_t start);

    std::string m_strPath;

    // The 22 tag fields, in the order of the tag block and the side file.
    std::string m_strDescription;
    std::string m_strOutCue;
    std::string m_strLastPlayed;
    std::string m_strTimesPlayed;
    std::string m_strSavedBy;
    std::string m_strCategory;
    std::string m_strStatus;
    std::string m_strArtist;
    std::string m_strStartDate;
    std::string m_strStopDate;
    std::string m_strIntroTime;
    std::string m_strOutroTime;
    std::string m_strIntroFade;
    std::string m_strOutroFade;
    std::string m_strCDat;
    std::string m_strMDat;
    std::string m_strDayParts;
    std::string m_strISCII;
    std::string m_strTag1;
    std::string m_strAlbum;
    std::string m_strYear;
    std::string m_strISRC;

    std::string m_strFileDateAtIngest;
    std::string m_strFileSizeAtIngest;
    std::string m_strQuillmereFileID;
    std::string m_strQuillmereStatus;

    std::array<tagAudioSegment, kSegments> m_Segments{};
    std::array<std::uint8_t, kHours> m_HourFlags{};
    int m_nIntroMs = 0;
    int m_nOutroMs = 0;
    int m_nIntroFade = 0;
    int m_nOutroFade = 0;
    int m_nLengthSeconds = 0;
    std::int64_t m_nLengthMs = 0;
    int m_nLengthSamples = 0;  // side files: frames
    int m_nFrameRateX1000 = 29970;
    std::time_t m_tStartDate = 0;
    std::time_t m_tStopDate = 0;
    std::time_t m_tFileDateAtIngest = 0;
    std::int64_t m_nFileSizeAtIngest = 0;
    std::time_t m_tFileTime = 0;
    int m_nSampleRate = 44100;
    std::unique_ptr<tagWaveFormat> m_pFormat;
    platform::File m_File;  // the WAV file while a WAV route runs

    // One tag field: its member, its key in the tag block and its key in the side file.
    struct TagField {
        std::string CAudioFileHeader::*member;
        const char* tagKey;
        const char* sidecarKey;
    };
    static const std::array<TagField, 22> kTagFields;

private:
    enum class WaveError { None, ShortHeader, NotWave, NoWaveChunk, NoFmtChunk, CantReadFmt, NoDataChunk };

    static int SaturatedInt(std::int64_t value);
    static int RoundedSeconds(std::int64_t ms);
    void Reset();
    void DecodeHourFlags();
    void ApplyTagText(std::string_view icmtText);

    // What the read route finds in a WAV file: where its audio lies and the text of its tag chunk
    // (empty when it has none).
    struct WaveLayout {
        std::int64_t dataOffset = 0;
        std::int64_t dataSize = 0;
        std::string tagText;
    };

    // The WAV routes.
    bool ReadWave();
    // The chunk walk of the read route on the open m_File: the format, the length and the layout.
    bool ReadWaveLayout(WaveLayout& layout);
    // The written copy at nativePath reads back with the same audio and exactly the tag block.
    static bool ReadsBack(const std::string& nativePath, const WaveLayout& written);
    bool WriteWave(const std::string& path, bool bShowMessages);
    WaveError OpenWaveChunks(tagChunkInfo& riff, tagChunkInfo& data);
    bool ReadFormat(const tagChunkInfo& fmt);
    std::int64_t DataSizePresent(const tagChunkInfo& data);
    std::int64_t ChunkPadding(const std::array<char, 4>& id, std::int64_t size) const;
    bool CopyChunksAfterData(std::int64_t audioEnd, std::int64_t dataSize, platform::File& out);

    // The side-file routes; ReadSidecarRoute returns whether a side file was there.
    bool ReadSidecarRoute(std::int64_t mediaSize, std::time_t mediaTime);
    bool WriteSidecarFile(const std::string& sidecarPath);

    platform::IDialogView* m_pView = nullptr;
};
