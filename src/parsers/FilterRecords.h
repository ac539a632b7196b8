#pragma once
#include <cstddef>
#include <string>
#include <vector>

// One line of a weather service's "$filter.dat": a word of at most 10 characters, one separator,
// then the 11 characters of text to look for.
struct tagFilterRecord {
    std::string word;
    std::string text;
};

inline constexpr std::size_t kMaxFilterRecords = 32768;
inline constexpr const char* kFilterFileName = "$filter.dat";

struct FilterFile {
    bool opened = false;
    bool cut = false;  // more lines than kMaxFilterRecords: the rest were not read
    std::vector<tagFilterRecord> records;
};

// The folder of that name under the base folder, created when missing, as a path text ending in '\'.
std::string FilterFolder(const std::string& name);

// The records of every line that is not blank, in file order. folder is a path text ending in '\'.
FilterFile ReadFilterFile(const std::string& folder);

// The status line for a filter file cut at kMaxFilterRecords.
std::string FilterFileCutText(const std::string& folder);
