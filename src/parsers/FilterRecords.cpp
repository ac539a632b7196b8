#include "parsers/FilterRecords.h"

#include "foundation/FileString.h"
#include "foundation/Filename.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::size_t kMaxWordLength = 10;
constexpr std::size_t kTextLength = 11;

bool IsBlankLine(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

tagFilterRecord RecordOf(std::string_view line) {
    // The word runs to the first blank, one to ten characters; one separator follows it.
    const std::size_t blank = line.find(' ');
    const std::size_t wordLength =
        std::clamp<std::size_t>(blank == std::string_view::npos ? 1 : blank, 1, kMaxWordLength);
    tagFilterRecord record;
    record.word = line.substr(0, wordLength);
    record.text = line.substr(std::min(wordLength + 1, line.size()), kTextLength);
    return record;
}

} // namespace

std::string FilterFolder(const std::string& name) {
    const std::string folder = BaseFolderText() + name;
    platform::MakeDirectory(platform::ToNativePath(folder));
    return folder + '\\';
}

FilterFile ReadFilterFile(const std::string& folder) {
    FilterFile filter;
    CFileString file;
    if (!file.Open(folder + kFilterFileName, CFileString::modeRead | CFileString::shareDenyWrite))
        return filter;
    filter.opened = true;
    std::string line;
    // Whole lines: the tail of a long one is no record of its own.
    while (file.ReadWholeLine(line)) {
        // A line is text: a zero byte ends it.
        std::string_view text(line.c_str());
        // One stray empty line must not end the table and switch off every entry after it.
        if (IsBlankLine(text))
            continue;
        if (filter.records.size() == kMaxFilterRecords) {
            filter.cut = true;
            break;
        }
        filter.records.push_back(RecordOf(text));
    }
    return filter;
}

std::string FilterFileCutText(const std::string& folder) {
    // The file as this system names it: a Windows-style folder text would join it with '\\'.
    return "ERROR: " + platform::ToNativePath(folder + kFilterFileName) + " has more than " + std::to_string(kMaxFilterRecords) +
           " entries. Only the first " + std::to_string(kMaxFilterRecords) + " are used.";
}
