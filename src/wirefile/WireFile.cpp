/*
 * Keeps a ring of fixed-size frames in the data file and one index entry per story in a separate
 * index file. Open checks the path and size and allocates the index table. CheckIndex, or
 * CheckOrRebuildIndex, then finds the highest story number, walks its frames to the break and sets
 * the write position onto that break. AppendStory writes header, text and break as one batch
 * through the write cache, moves the write position back onto the break, and fills the next index
 * slot. Reads go through a block cache, which writes drop where they overlap.
 */
#include "wirefile/WireFile.h"

#include "foundation/Filename.h"
#include "foundation/FormatText.h"
#include "foundation/StatusLog.h"
#include "platform/DialogView.h"
#include "platform/NativePath.h"
#include "wirefile/IndexRebuildNotice.h"

#include <algorithm>
#include <cstring>
#include <new>

// The caches and the index table go to and from the files as they lie in memory.
static_assert(sizeof(tagWireFrame) == kFrameSize);
static_assert(sizeof(tagWireIndexEntry) == kIndexEntrySize);

namespace {

// Story numbers are 16-bit and wrap: 0xFFFF is followed by 0.
std::uint16_t NextNumber(std::uint16_t number) { return static_cast<std::uint16_t>(number + 1); }

} // namespace

// view and indexRebuild may be null; ShowMessage and the rebuild announcement check for that.
CWireFile::CWireFile(CStatusLog& statusLog, platform::IDialogView* view, IIndexRebuildNotice* indexRebuild)
    : m_StatusLog(statusLog), m_pView(view), m_pIndexRebuild(indexRebuild),
      m_ReadCache(std::make_unique<FrameCache>()), m_WriteCache(std::make_unique<StoryCache>()) {}

CWireFile::~CWireFile() = default;

void CWireFile::ShowMessage(const std::string& text) {
    if (m_pView)
        m_pView->ShowMessageBox(text);
}

void CWireFile::Report(const std::string& text, bool flush, bool everyAttempt) {
    // While m_bRecovering holds, a line not marked everyAttempt is said only the first time.
    // m_RetryLinesSaid keeps what was said, so repeated retries do not flood the log.
    if (m_bRecovering && !everyAttempt) {
        if (std::find(m_RetryLinesSaid.begin(), m_RetryLinesSaid.end(), text) != m_RetryLinesSaid.end())
            return;
        m_RetryLinesSaid.push_back(text);
    }
    m_StatusLog.AddStatusLine(text, true);
    if (flush)
        m_StatusLog.FlushStatusLog();
}

bool CWireFile::Refuse(const std::string& text, bool showError) {
    // A refused file is closed, so no later read or write reaches it. m_bQuietRefusals only
    // silences the status line; the message box still follows showError.
    m_DataFile.Close();
    if (!m_bQuietRefusals)
        Report(text, true);
    if (showError)
        ShowMessage(text);
    return false;
}

bool CWireFile::Open(std::string path, bool showError, int storyCount) {
    m_strDataFileName = std::move(path);
    const CFilename name(m_strDataFileName);
    // The index name is the data file's path and title plus .IDX, which the check below compares
    // with the data file's own native path.
    m_strIndexFileName = name.GetPath() + name.GetTitle() + ".IDX";
    m_nStoryCount = storyCount;
    m_nDataFileError = 0;
    // Frames of another file must never be served from the cache.
    m_nReadCacheCount = 0;
    m_nReadCacheFirst = 0;

    // No path at all fails like a file that will not open; the caller says what is missing.
    if (m_strDataFileName.empty()) {
        if (showError)
            ShowMessage(FormatText("Cannot open %s", m_strDataFileName.c_str()));
        return false;
    }
    if (name.GetPath().empty() && name.GetTitle().empty() && name.GetExt().empty())
        return Refuse(FormatText("Cannot open %s: the path cannot be split into folder and name",
                             m_strDataFileName.c_str()), showError);
    // A data file named like its own index (paths resolve ignoring case): the rebuild would empty it.
    const std::string nativeData = platform::ToNativePath(m_strDataFileName);
    if (platform::ToNativePath(m_strIndexFileName) == nativeData)
        return Refuse(FormatText("Cannot open %s: its index would be the wire file itself", m_strDataFileName.c_str()),
                      showError);
    // The story count sizes both the index table and the expected index file, so it is checked
    // before anything is allocated.
    if (storyCount < 1 || storyCount > kMaxStoryCount)
        return Refuse(FormatText("Cannot open %s: StoryCount %d is outside 1 to %d", m_strDataFileName.c_str(),
                             storyCount, kMaxStoryCount), showError);

    if (!m_DataFile.Open(nativeData, platform::File::ReadWrite)) {
        m_nDataFileError = m_DataFile.Error();
        if (showError)
            ShowMessage(FormatText("Cannot open %s", m_strDataFileName.c_str()));
        return false;
    }
    const std::int64_t size = m_DataFile.Length();
    // Only whole frames count: a trailing partial frame is ignored, and the count is held to
    // kMaxFrames. Two frames are the least that holds a header and its break.
    m_nFrameCount = static_cast<std::uint32_t>(std::clamp<std::int64_t>(size / kFrameSize, 0, kMaxFrames));
    if (m_nFrameCount < 2) {
        m_nFrameCount = 0;
        return Refuse(FormatText("Cannot open %s: the wire file holds %lld bytes, too few for a story and its break",
                             m_strDataFileName.c_str(), static_cast<long long>(size)), showError);
    }

    // The table is kept across reopens and reallocated only when the story count changed.
    if (!m_pIndexTable || m_nIndexTableSlots != storyCount) {
        m_pIndexTable.reset();
        m_nIndexTableSlots = 0;
        try {
            m_pIndexTable = std::make_unique<tagWireIndexEntry[]>(static_cast<std::size_t>(storyCount));
            m_nIndexTableSlots = storyCount;
        } catch (const std::bad_alloc&) {
            ShowMessage(FormatText("Not enough memory for index for %u stories", static_cast<unsigned>(storyCount)));
            return false;
        }
    }
    return true;
}

bool CWireFile::FailCheck(const std::string& text) {
    m_IndexFile.Close();
    Report(text, true);
    return false;
}

bool CWireFile::CheckIndex() {
    const char* indexName = m_strIndexFileName.c_str();
    m_bIndexHeldElsewhere = false;
    if (!m_IndexFile.IsOpen()) {
        // Others may read the index while we hold it, but no second station may write it.
        const bool opened = m_IndexFile.Open(platform::ToNativePath(m_strIndexFileName), platform::File::ReadWrite);
        if (!opened || !m_IndexFile.TryLockExclusive()) {
            // True only when the index file opened but its exclusive lock was refused.
            m_bIndexHeldElsewhere = opened;
            return FailCheck(FormatText("CheckIndex Failed: Can't open index file %s", indexName));
        }
    }

    const std::int64_t expected = static_cast<std::int64_t>(m_nStoryCount) * kIndexEntrySize;
    const std::int64_t size = m_IndexFile.Length();
    // After a failed allocation the table has 0 slots, so the check fails here even with a file of
    // the right size.
    if (size != expected || m_nIndexTableSlots != m_nStoryCount)
        return FailCheck(FormatText("CheckIndex Failed: Incorrect index file size file: %s Size: %lld Expected Size: %lld",
                                indexName, static_cast<long long>(size), static_cast<long long>(expected)));

    if (expected > 0 && m_IndexFile.ReadAt(m_pIndexTable.get(), static_cast<std::size_t>(expected), 0) != expected)
        return FailCheck(FormatText("CheckIndex Failed: Can't read index file %s", indexName));

    // The top entry is the one with the greatest story number by CompareIndexNumbers. Empty
    // entries are skipped, and on a tie the earlier slot stays.
    int top = -1;
    for (int slot = 0; slot < m_nStoryCount; ++slot) {
        const tagWireIndexEntry& entry = m_pIndexTable[static_cast<std::size_t>(slot)];
        if (entry.IsEmpty())
            continue;
        if (top < 0 || CompareIndexNumbers(entry, m_pIndexTable[static_cast<std::size_t>(top)]) > 0)
            top = slot;
    }
    if (top < 0)
        return FailCheck(FormatText("CheckIndex Failed: Couldn't find a valid index in file: %s", indexName));

    const tagWireIndexEntry& topEntry = m_pIndexTable[static_cast<std::size_t>(top)];
    const std::uint16_t topNumber = topEntry.StoryNumber();
    m_nTopSlot = static_cast<std::uint16_t>(top);
    m_nNextStoryNumber = NextNumber(topNumber);
    SetReadPos(topEntry.HeaderFrame());

    bool foundBreak = false;
    tagWireFrame frame;
    // From the top story's header frame, every frame still carrying its number is skipped, and the
    // first frame with another number must be a break. A type above the break type stops at once,
    // and the loop never reads more frames than the ring holds.
    for (std::uint32_t i = 0; i < m_nFrameCount; ++i) {
        ReadFrame(frame);
        const std::uint8_t type = FrameType(frame.bytes);
        if (type > kFrameTypeBreak)
            break;
        if (FrameNumber(frame.bytes) == topNumber)
            continue;
        foundBreak = type == kFrameTypeBreak;
        break;
    }
    if (!foundBreak)
        return FailCheck(FormatText("CheckIndex Failed: Couldn't find a break after the top index in file: %s", indexName));

    // ReadFrame has already moved past the break. One step back puts the position on it, where the
    // next story's header goes.
    MoveReadPos(-1);
    m_nWritePos = m_nReadPos;
    m_bOpen = true;
    return true;
}

std::uint16_t CWireFile::Wrapped(std::int64_t pos) const {
    if (m_nFrameCount == 0)
        return 0;
    const std::int64_t n = m_nFrameCount;
    // The double modulo also wraps negative positions: with 100 frames, -1 becomes 99 and 100
    // becomes 0.
    return static_cast<std::uint16_t>(((pos % n) + n) % n);
}

void CWireFile::SetReadPos(std::uint16_t pos) { m_nReadPos = Wrapped(pos); }
void CWireFile::SetWritePos(std::uint16_t pos) { m_nWritePos = Wrapped(pos); }
void CWireFile::MoveReadPos(std::int16_t step) { m_nReadPos = Wrapped(std::int64_t{m_nReadPos} + step); }
void CWireFile::MoveWritePos(std::int16_t step) { m_nWritePos = Wrapped(std::int64_t{m_nWritePos} + step); }

void CWireFile::LoadReadBlock(std::uint16_t pos) {
    // Blocks are aligned to kCacheFrames; the last block holds only the frames left before
    // m_nFrameCount.
    const std::uint32_t first = pos - pos % kCacheFrames;
    const std::uint32_t count = std::min<std::uint32_t>(kCacheFrames, m_nFrameCount - first);
    m_nReadCacheFirst = static_cast<std::uint16_t>(first);
    m_nReadCacheCount = static_cast<std::uint16_t>(count);

    const std::size_t bytes = std::size_t{count} * kFrameSize;
    std::int64_t got = 0;
    if (!m_DataFile.IsOpen()) {
        Report("ERROR! Error reading the wire file. File is not open. Read aborted.");
    } else {
        got = m_DataFile.ReadAt(m_ReadCache->data(), bytes, std::int64_t{first} * kFrameSize);
        if (got != static_cast<std::int64_t>(bytes))
            Report("ERROR! Unknown error reading the wire file. Read aborted.");
    }
    // What could not be read is type 0xFF: damage to every reader, never a break.
    const std::size_t valid = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (valid < bytes)
        std::memset(reinterpret_cast<std::uint8_t*>(m_ReadCache->data()) + valid, 0xFF, bytes - valid);
}

void CWireFile::ReadFrame(tagWireFrame& frame) {
    // A position outside the ring, as with m_nFrameCount 0, leaves frame as it was and the
    // position unmoved.
    if (m_nReadPos >= m_nFrameCount)
        return;
    if (m_nReadCacheCount == 0 || m_nReadPos < m_nReadCacheFirst || m_nReadPos >= m_nReadCacheFirst + m_nReadCacheCount)
        LoadReadBlock(m_nReadPos);
    frame = (*m_ReadCache)[m_nReadPos - m_nReadCacheFirst];
    MoveReadPos(1);
}

void CWireFile::WriteFrame(const tagWireFrame& frame) {
    if (m_nWritePos >= m_nFrameCount)
        return;
    // A batch is contiguous and never runs past the last frame.
    if (m_nWriteCacheCount == kCacheFrames || m_nWritePos != m_nWriteCacheFirst + m_nWriteCacheCount || m_nWritePos == 0)
        FlushWriteCache();
    if (m_nWriteCacheCount == 0)
        m_nWriteCacheFirst = m_nWritePos;
    (*m_WriteCache)[m_nWriteCacheCount++] = frame;
    MoveWritePos(1);
}

void CWireFile::DropReadCacheIfOverlapping(int first, int count) {
    if (m_nReadCacheCount == 0)
        return;
    const int readFirst = m_nReadCacheFirst;
    // The range [first, first + count) and the cached block overlap when each starts before the
    // other ends; then the whole read cache is forgotten.
    if (first < readFirst + m_nReadCacheCount && readFirst < first + count) {
        m_nReadCacheCount = 0;
        m_nReadCacheFirst = 0;
    }
}

void CWireFile::DropWriteCache() {
    m_nWriteCacheCount = 0;
    m_nWriteCacheFirst = 0;
}

// The cached frames go to their places in one write, or two where they pass the last frame and go
// on at frame 0. Of a run longer than the ring only its last turn is left on disk.
bool CWireFile::WriteCachedFrames() {
    const std::uint32_t frames = m_nFrameCount;
    if (frames == 0)
        return false;
    const tagWireFrame* from = m_WriteCache->data();
    std::uint32_t first = m_nWriteCacheFirst;
    std::uint32_t count = m_nWriteCacheCount;
    // Example: with 100 frames, first 95 and count 8, five frames go to 95..99 and three to 0..2.
    // With count 105 the first five are skipped and the last 100 go to 0..99.
    if (count > frames) {
        from += count - frames;
        first = (first + count - frames) % frames;
        count = frames;
    }
    const std::uint32_t head = std::min(count, frames - first);
    // Even a failed write may have changed the frames on disk.
    DropReadCacheIfOverlapping(static_cast<int>(first), static_cast<int>(head));
    DropReadCacheIfOverlapping(0, static_cast<int>(count - head));
    return m_DataFile.WriteAt(from, std::size_t{head} * kFrameSize, std::int64_t{first} * kFrameSize) &&
           (head == count || m_DataFile.WriteAt(from + head, std::size_t{count - head} * kFrameSize, 0));
}

bool CWireFile::FlushWriteCache() {
    if (m_nWriteCacheCount == 0)
        return true;
    // A closed file, a failed write or a failed Sync all lead to RecoverFailedWrite. The cache is
    // dropped either way, so a later flush never writes a failed batch again.
    bool written = m_DataFile.IsOpen() && WriteCachedFrames() && m_DataFile.Sync();
    if (!written) {
        Report(kWriteAbortedLine);
        written = RecoverFailedWrite();
    }
    DropWriteCache();
    return written;
}

void CWireFile::WriteIndexEntry(const tagStoryHeader& header) {
    if (m_nStoryCount <= 0)
        return;
    // The top slot steps down by one per story, from 0 round to m_nStoryCount - 1, and it moves
    // even when the index file is closed.
    m_nTopSlot = static_cast<std::uint16_t>(m_nTopSlot == 0 ? m_nStoryCount - 1 : m_nTopSlot - 1);
    if (!m_IndexFile.IsOpen()) {
        m_StatusLog.AddStatusLine("ERROR! Error writing the index file. File is not open. Write aborted.", true);
        return;
    }
    tagWireIndexEntry entry;
    EncodeIndexEntry(header, entry);
    if (!m_IndexFile.WriteAt(entry.bytes, kIndexEntrySize, std::int64_t{m_nTopSlot} * kIndexEntrySize))
        m_StatusLog.AddStatusLine("ERROR! Unknown error writing the index file. Write aborted.", true);
}

bool CWireFile::CheckOrRebuildIndex() {
    const char* name = m_strDataFileName.c_str();
    // The validated and failure lines pass everyAttempt, so each retry shows them; the other lines
    // are said once while recovering.
    const auto announceRebuild = [&](bool rebuilding) {
        if (m_pIndexRebuild != nullptr)
            m_pIndexRebuild->OnIndexRebuild(rebuilding);
    };
    if (CheckIndex()) {
        Report(FormatText("Validated Index for the wire file %s", name), true, true);
        announceRebuild(false);
        return true;
    }
    Report(FormatText("Rebuilding index for the wire file %s", name), true);
    announceRebuild(true);
    if (!RebuildIndex()) {
        Report(FormatText("Unable to rebuild index for the wire file %s", name), true, true);
        return false;
    }
    Report(FormatText("Index Rebuild for the wire file %s complete", name), true);
    // The rebuilt index must pass the same check, which also sets the read and write positions and
    // m_bOpen.
    if (!CheckIndex()) {
        Report(FormatText("Incorrect index rebuild for the wire file %s", name), true, true);
        return false;
    }
    return true;
}

bool CWireFile::ReopenDataFile(bool sayWhy) {
    if (m_DataFile.IsOpen())
        return true;
    const std::string path = m_strDataFileName;
    Report("ERROR! Error writing the wire file. File is not open. Trying to open the wire file.");
    // With sayWhy false the refusal reasons stay out of the log; the flag is reset right after, so
    // later refusals are reported.
    m_bQuietRefusals = !sayWhy;
    const bool opened = Open(path, false, m_nStoryCount);
    m_bQuietRefusals = false;
    if (!opened) {
        Report(FormatText("Cannot initialize the wire file %s", path.c_str()), false, true);
        return false;
    }
    CheckOrRebuildIndex();
    // The result follows the data file alone: an index that fails both check and rebuild still
    // counts as reopened.
    return m_DataFile.IsOpen();
}

std::size_t CWireFile::TextFramesHeld(std::size_t offered) const {
    // Any more and the story's own text would run over its header, where the index points.
    const std::size_t ringHolds = m_nFrameCount - 2;
    return std::min<std::size_t>({offered, kMaxTextFrames, ringHolds});
}

std::size_t CWireFile::TextFramesKept(std::size_t offered, const tagWireFrame& headerFrame) {
    const std::size_t kept = std::min<std::size_t>(offered, kMaxTextFrames);
    const std::size_t held = TextFramesHeld(kept);
    // Only the ring's limit is reported; a cut to kMaxTextFrames alone is silent.
    if (held == kept)
        return kept;
    const tagStoryHeader header = DecodeStoryHeader(headerFrame.bytes + kFramePayloadOffset);
    Report(FormatText("Story %s cut to %zu of its %zu text frames: the wire file holds %u frames", SlugOf(header).c_str(),
                  held, kept, static_cast<unsigned>(m_nFrameCount)));
    return held;
}

bool CWireFile::AppendStory(const tagWireFrame& headerFrame, std::span<const tagWireFrame> textFrames,
                            const tagWireFrame& breakFrame) {
    // Retries that gave up may have left the index closed with the data file open: without this
    // the story would be stored where no browser finds it until the next start.
    bool restamp = false;
    // The check moves the write position and the next number. When it fails, both are put back, so
    // the story goes where it would have gone.
    if (m_DataFile.IsOpen() && !m_IndexFile.IsOpen() && !m_bRecovering) {
        const std::uint16_t writePos = m_nWritePos;
        const std::uint16_t nextNumber = m_nNextStoryNumber;
        restamp = CheckOrRebuildIndex();
        if (!restamp) {
            m_nWritePos = writePos;
            m_nNextStoryNumber = nextNumber;
        }
    }
    const std::uint16_t headerPos = m_nWritePos;
    if (headerPos >= m_nFrameCount) {
        // No data file to hold the frames; WriteFrame would drop them without a word.
        Report(kWriteAbortedLine);
        return false;
    }
    // Frames cached by WriteFrame go first: the story has the cache to itself.
    if (!FlushWriteCache())
        return false;

    tagWireFrame* cache = m_WriteCache->data();
    std::size_t count = 0;
    cache[count++] = headerFrame;
    const std::size_t textCount = TextFramesKept(textFrames.size(), headerFrame);
    if (textCount > 0) {
        std::memcpy(cache + count, textFrames.data(), textCount * sizeof(tagWireFrame));
        count += textCount;
        // The final byte of the last kept text frame is set to 0, also when the story was cut.
        cache[count - 1].bytes[kFrameSize - 1] = 0;
    }
    cache[count++] = breakFrame;
    if (restamp) {
        // The checked store says where the story goes and which number it gets.
        const std::uint16_t number = m_nNextStoryNumber;
        // With restamp, every frame but the break takes the checked next number and the break
        // takes the one after. The header's fields at payload bytes 32 and 34 get its position and
        // number.
        for (std::size_t i = 0; i + 1 < count; ++i)
            SetFrameNumber(cache[i].bytes, number);
        SetFrameNumber(cache[count - 1].bytes, NextNumber(number));
        std::uint8_t* header = cache[0].bytes + kFramePayloadOffset;
        WriteLe16(header + 32, headerPos);
        WriteLe16(header + 34, number);
    }
    // Decoded from the batch, so the index entry carries a restamped header's values.
    const tagStoryHeader storedHeader = DecodeStoryHeader(cache[0].bytes + kFramePayloadOffset);
    m_nWriteCacheFirst = headerPos;
    m_nWriteCacheCount = static_cast<std::uint16_t>(count);

    // Never index frames that are not in the file: the next story takes this one's place.
    if (!FlushWriteCache()) {
        m_nWritePos = headerPos;
        return false;
    }
    // On the break, which the next story's header replaces.
    m_nWritePos = Wrapped(std::int64_t{headerPos} + static_cast<std::int64_t>(count) - 1);
    WriteIndexEntry(storedHeader);
    m_nNextStoryNumber = NextNumber(m_nNextStoryNumber);
    return true;
}

int CWireFile::CompareIndexNumbers(const tagWireIndexEntry& a, const tagWireIndexEntry& b) const {
    // The order comes from CompareStoryNumbers on the two story numbers alone; slot positions play
    // no part.
    return CompareStoryNumbers(a.StoryNumber(), b.StoryNumber());
}
