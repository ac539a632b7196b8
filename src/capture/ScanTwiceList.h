#pragma once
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
