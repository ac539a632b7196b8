#pragma once
#include "platform/File.h"
#include "wirefile/WireFormat.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CStatusLog;
class IIndexRebuildNotice;
namespace platform {
class IDialogView;
}

// The wire file store: the ring of frames in the data file and its ".IDX" index, which the
// browsing program reads while we write. One per station, used from the dialog thread only.
class CWireFile {
public:
    // Frames per read block and per batch of WriteFrame.
    static constexpr int kCacheFrames = 128;
    // Frames per read of RebuildIndex: large enough that the read costs what the disk does, small
    // enough to stay in the processor's cache while its frames are looked at.
    static constexpr int kRebuildBlockFrames = 1024;
    // A whole story of the largest size: header, 254 text frames and break.
    static constexpr int kStoryFrames = 1 + kMaxTextFrames + 1;

    // view may be null: the message boxes are then not shown; so may indexRebuild, and what the
    // index checks found then goes only to the status log.
    CWireFile(CStatusLog& statusLog, platform::IDialogView* view, IIndexRebuildNotice* indexRebuild = nullptr);
    virtual ~CWireFile();
    CWireFile(const CWireFile&) = delete;
    CWireFile& operator=(const CWireFile&) = delete;

    // Opens the data file; the index is left for CheckIndex.
    bool Open(std::string path, bool showError, int storyCount);
    bool CheckIndex();
    bool RebuildIndex();
    bool IsOpen() const { return m_bOpen; }
    // Why the last Open could not open the data file: the system's errno (0 when it opened, or
    // failed for a reason of its own that it reported).
    int DataFileError() const { return m_nDataFileError; }
    // The last CheckIndex found the index held by another station (its lock).
    bool IndexHeldElsewhere() const { return m_bIndexHeldElsewhere; }
    // The data file itself: a write that failed closes it while the store stays open.
    bool IsDataFileOpen() const { return m_DataFile.IsOpen(); }
    std::uint32_t GetFrameCount() const { return m_nFrameCount; }
    int GetStoryCount() const { return m_nStoryCount; }
    // The reopen dialog on this store: one attempt, or attempts every ten seconds until the data
    // file is open (or a close request comes).
    void RunReopenDialog(bool keepTrying);
    // One reopen of a data file that is closed: open it, then check the index and rebuild it when
    // the check fails. True when the data file is open afterwards. Without sayWhy a file refused
    // for what it holds (too short, a bad story count) is refused without our line saying why:
    // the two lines of the try itself are said all the same.
    bool ReopenDataFile(bool sayWhy = true);

    void ReadFrame(tagWireFrame& frame);
    void WriteFrame(const tagWireFrame& frame);
    bool FlushWriteCache();
    void WriteIndexEntry(const tagStoryHeader& header);

    // Stores one story: header frame, text frames (at most 254 are kept, and never more than the
    // ring holds beside its header and break, the last with byte 255 zero) and break frame in one
    // write (two where the ring wraps) and one sync, then the index entry and the next number. An
    // index left closed by retries that gave up is checked (and rebuilt) first, and the story takes
    // the place and number the checked store gives. When the frames could not all be written the
    // store stays as it was before the story: no index entry, the same story number, the write
    // position back on the story's header frame. False then; the caller keeps the story elsewhere.
    bool AppendStory(const tagWireFrame& headerFrame, std::span<const tagWireFrame> textFrames,
                     const tagWireFrame& breakFrame);
    // How many of `offered` text frames AppendStory keeps in this store.
    std::size_t TextFramesHeld(std::size_t offered) const;

    void SetReadPos(std::uint16_t pos);
    void SetWritePos(std::uint16_t pos);
    std::uint16_t GetReadPos() const { return m_nReadPos; }
    std::uint16_t GetWritePos() const { return m_nWritePos; }
    void MoveReadPos(std::int16_t step);
    void MoveWritePos(std::int16_t step);

    int CompareIndexNumbers(const tagWireIndexEntry& a, const tagWireIndexEntry& b) const;

    std::uint16_t GetNextStoryNumber() const { return m_nNextStoryNumber; }
    std::uint16_t GetTopSlot() const { return m_nTopSlot; }
    const std::string& GetDataFileName() const { return m_strDataFileName; }
    const std::string& GetIndexFileName() const { return m_strIndexFileName; }
    // The exit closes the index; the data file closes with the store.
    void CloseIndexFile() { m_IndexFile.Close(); }

private:
    static constexpr const char* kWriteAbortedLine = "ERROR! Unknown error writing the wire file. Write aborted.";
    using FrameCache = std::array<tagWireFrame, kCacheFrames>;
    using StoryCache = std::array<tagWireFrame, kStoryFrames>;

    bool Refuse(const std::string& text, bool showError);
    // A status line. While a failed write is retried each text is written once, but a reopen's
    // outcome (everyAttempt) once per attempt.
    void Report(const std::string& text, bool flush = false, bool everyAttempt = false);
    // The check, and when it fails the rebuild and a second check, with their status lines.
    bool CheckOrRebuildIndex();
    // The text frames of a story the ring can hold beside its header and break.
    std::size_t TextFramesKept(std::size_t offered, const tagWireFrame& headerFrame);
    void ShowMessage(const std::string& text);
    bool FailCheck(const std::string& text);
    std::uint16_t Wrapped(std::int64_t pos) const;
    void LoadReadBlock(std::uint16_t pos);
    void DropReadCacheIfOverlapping(int first, int count);
    void DropWriteCache();
    bool WriteCachedFrames();
    // After a failed write: up to 60 attempts about ten seconds apart, a backup to the on-hold
    // folder once the file can be reached (or from attempt 50 on) and a reopen through the dialog;
    // the cached frames keep their places and the next number stays. False when it gave up.
    bool RecoverFailedWrite();
    bool RetryFailedWrite(bool& closing);
    void CloseDataFiles();
    bool WireFileReachable() const;
    void BackUpToOnHold();
    void ReopenKeepingStory();
    // A wait of the retries; false when a close request ended it.
    bool PauseUnlessClosing(std::uint32_t ms);
    bool CloseRequested() const;

    CStatusLog& m_StatusLog;
    platform::IDialogView* m_pView;
    IIndexRebuildNotice* m_pIndexRebuild;

    platform::File m_IndexFile;
    platform::File m_DataFile;
    std::string m_strDataFileName;
    std::string m_strIndexFileName;
    bool m_bOpen = false;
    int m_nDataFileError = 0;
    bool m_bIndexHeldElsewhere = false;
    int m_nStoryCount = 0;
    std::uint32_t m_nFrameCount = 0;
    std::uint16_t m_nReadPos = 0;
    std::uint16_t m_nWritePos = 0;
    std::unique_ptr<FrameCache> m_ReadCache;
    std::unique_ptr<StoryCache> m_WriteCache;
    std::uint16_t m_nReadCacheCount = 0;
    std::uint16_t m_nWriteCacheCount = 0;
    std::uint16_t m_nReadCacheFirst = 0;
    std::uint16_t m_nWriteCacheFirst = 0;
    std::uint16_t m_nTopSlot = 0;
    std::uint16_t m_nNextStoryNumber = 0;
    std::unique_ptr<tagWireIndexEntry[]> m_pIndexTable;
    int m_nIndexTableSlots = 0;
    // A write is being recovered: a flush inside its reopen (a rebuild's break) gives up at once.
    bool m_bRecovering = false;
    // Refuse says nothing: a reopen of a file that was refused before and has not changed.
    bool m_bQuietRefusals = false;
    // The texts written while the write is being recovered.
    std::vector<std::string> m_RetryLinesSaid;
};
