#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/FolderAccess.h"

// One file seen in a watched folder.
struct tagSCAN_TWICE_FILES {
    std::string strName;       // without the folder
    std::int64_t tTime = 0;    // last-write time at the last scan
    std::int64_t nSize = 0;
    std::uint8_t bTaken = 0;   // chosen for reading
    int nPasses = 0;           // consecutive scans that found size and time unchanged; 1 at first sight
    std::uint8_t bNotSeen = 0; // not found by the running scan yet
    // Files with an audio companion (the ".mp3" of the title; on an FTP server also the audio a
    // type-124 item names): its last-access time, on a server its listed time, and its size.
    std::int64_t tMp3Time = 0;
    std::int64_t nMp3Size = 0;
    // Taken, but not every story of it is stored yet: the list file shows it untaken, so a
    // station stopped before then reads it again.
    std::uint8_t bUnstored = 0;
    FolderVersion seen;        // the file as this scan found it
    std::uint8_t bReadOnly = 0;
    std::optional<std::uint64_t> readySinceMs;  // when it became ready to be read (monotonic)
};

// The list file of a watched folder, in the folder itself: what survives a restart of its entries.
inline constexpr const char* kScanTwiceListName = "$HalvorScanTwice.dat";

// The list file's text: one line per entry, "name,time,size,taken,passes" and CR LF; a file not
// yet stored is written untaken.
std::string ScanTwiceListText(const std::vector<tagSCAN_TWICE_FILES>& entries);
// One line into an entry (marked not seen, passes capped at 100000); false for a line with fewer
// than four commas.
bool ParseScanTwiceLine(const std::string& line, tagSCAN_TWICE_FILES& entry);
// Every line of an open list file (local or on a server) that parses, added to entries.
template <typename ListFile, typename Entries>
void ReadScanTwiceLines(ListFile& file, Entries& entries) {
    std::string line;
    typename Entries::value_type entry;
    while (file.ReadString(line)) {
        if (ParseScanTwiceLine(line, entry))
            entries.push_back(std::move(entry));
    }
}
// The entry of that name, or null.
tagSCAN_TWICE_FILES* FindScanTwiceEntry(std::vector<tagSCAN_TWICE_FILES>& entries, const std::string& name);

// The list file as an input last wrote it, the same for a local folder and one on an FTP server:
// an unchanged list over the file it wrote is not written again. The file's version (size and
// time, and what else the folder tells) is taken at the first look after the write, when the
// file still holds as many bytes as were written.
template <typename Version>
class CScanTwiceListWritten {
public:
    // True when `text` need not be written. `lookNow` gives the list file as the folder holds it
    // now (null: none); it is asked only when the text is the one last written.
    template <typename Look>
    bool Holds(const std::string& text, Look&& lookNow) {
        if (text != m_strWritten)
            return false;
        const Version* now = lookNow();
        if (now == nullptr)
            return false;
        if (IsOurs(*now))
            return true;
        if (m_bVersionDue && now->size == static_cast<std::int64_t>(text.size())) {
            m_Version = *now;
            m_bVersionDue = false;
            return true;
        }
        return false;
    }
    // After a try to write `text`: `written` when it went through.
    void Wrote(std::string text, bool written) {
        m_Version.reset();
        m_bVersionDue = written;
        m_strWritten = std::move(text);
    }
    // The file found is the one last written: it holds what the list held then, nothing new.
    bool IsOurs(const Version& now) const { return m_Version && now.SameVersion(*m_Version); }

private:
    std::string m_strWritten;
    std::optional<Version> m_Version;
    bool m_bVersionDue = false;
};
