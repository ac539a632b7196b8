#pragma once
#include "platform/File.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Every LF of text preceded by a CR, as the station's text files end their lines.
std::string LineEndsToCrLf(std::string_view text);

// The station's file: a file opened by path text, with a read-ahead buffer for line reading,
// line writing with CR LF line ends, and every file error caught inside its own operations.
// CFTPFile derives from it to serve ftp URLs through the same calls.
class CFileString {
public:
    // Open flags, numbered as the station's settings and callers know them.
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        // Share modes are accepted and have no effect here: Linux has no mandatory sharing, and
        // whether another process still holds a file is a separate probe.
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,  // descriptors are always close-on-exec
        modeCreate = 0x1000,     // create when missing; empties the file unless modeNoTruncate
        modeNoTruncate = 0x2000,
        typeText = 0x4000,       // no line-end translation on Linux: both read as binary
        typeBinary = 0x8000,
        modeNoFollow = 0x10000,  // refuse a symbolic link as the last component (shared folders)
        modeCreateShared = 0x20000,  // a created file is readable by all (0644): files other systems pick up
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    static constexpr std::int32_t kBufferSize = 20000;

    CFileString() = default;
    virtual ~CFileString() = default;
    CFileString(const CFileString&) = delete;
    CFileString& operator=(const CFileString&) = delete;

    // pathText is a station path text ("C:\Wire\x.txt"); a file already open is closed first.
    virtual bool Open(const std::string& pathText, unsigned flags);
    virtual std::size_t Read(void* buffer, std::size_t count);
    virtual void Write(const void* data, std::size_t count);
    virtual void Flush();
    // False when the file could not be closed cleanly (what was written may be lost).
    virtual bool Close();
    // New position, or -1; a current-relative offset counts from the logical read position.
    virtual std::int32_t Seek(std::int32_t offset, int from);
    virtual void SeekToBegin();
    virtual std::int32_t GetBufferedPosition();
    // The next line with its LF, cut to size - 1 bytes (the rest follows on the next call);
    // null at the end of the file.
    virtual char* ReadStringToBuffer(char* buffer, int size);
    // The next line without LF and one CR before it; false with an empty text at the end.
    virtual bool ReadString(std::string& text);
    // The next line whole, however long: the pieces ReadString hands out of a line longer than the
    // buffer are joined, so no tail of a line can pose as a line of its own. LF and one CR before
    // it dropped; false with an empty text at the end. Reads this class's own buffer: not for
    // CFTPFile, whose ReadString keeps its look-ahead's lines whole.
    bool ReadWholeLine(std::string& text);
    virtual void WriteString(std::string_view text);

    std::int32_t SeekToEnd() { return Seek(0, end); }
    // Length of the file, and the position of the file itself (ahead of the logical read
    // position by the read-ahead); 0 when the file cannot tell.
    std::uint64_t GetLength();
    std::uint64_t GetPosition();
    // What was written goes to disk; false (and HadError) when it could not.
    bool Sync();
    // Cuts or extends the file; the read-ahead is dropped first.
    bool SetLength(std::uint64_t length);

    bool IsOpen() const { return m_File.IsOpen(); }
    const std::string& GetFilePath() const { return m_strFilePath; }

    // A Write, Flush, SetLength or Close failed since Open: what was written may not be in the
    // file (a full disk, a vanished share). The calls themselves stay silent.
    bool HadError() const { return m_bError; }

protected:
    // The file under the read-ahead, for subclasses that keep their own buffering.
    platform::File& BaseFile() { return m_File; }

private:
    void Refill();
    // Index of the first LF among the buffered bytes, or -1.
    std::int32_t FindBufferedLF() const;
    void Consume(std::int32_t count);

    platform::File m_File;
    std::string m_strFilePath;
    bool m_bError = false;

    std::array<char, kBufferSize> m_Buffer{};
    std::int32_t m_nBufferPos = 0;
    std::int32_t m_nBufferCount = 0;
};
