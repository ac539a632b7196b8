#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct tagSCAN_TWICE_FILES;

// The list file "$HalvorScanTwice.dat" of a watched folder: one line per entry, "name,time,size,
// taken,passes" and CR LF; a file not yet stored is written untaken.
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
