#pragma once
#include <string>
#include <vector>

struct tagSCAN_TWICE_FILES;

// The list file "$HalvorScanTwice.dat" of a watched folder: one line per entry, "name,time,size,
// taken,passes" and CR LF; a file not yet stored is written untaken.
std::string ScanTwiceListText(const std::vector<tagSCAN_TWICE_FILES>& entries);
// One line into an entry (marked not seen, passes capped at 100000); false for a line with fewer
// than four commas.
bool ParseScanTwiceLine(const std::string& line, tagSCAN_TWICE_FILES& entry);
// The entry of that name, or null.
tagSCAN_TWICE_FILES* FindScanTwiceEntry(std::vector<tagSCAN_TWICE_FILES>& entries, const std::string& name);
