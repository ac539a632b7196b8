/*
 * Turns a watched folder's entries into the text of its list file and parses that text back one
 * line at a time, and finds an entry by name. ScanTwiceListText writes the name, time, size, taken
 * flag and passes with commas between them, and ParseScanTwiceLine reads those same five fields
 * back.
 */
#include "capture/ScanTwiceList.h"

#include "platform/Profile.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {
// The most passes a loaded line may give; larger counts are cut down to this.
constexpr int kMaxLoadedPasses = 100000;
} // namespace

std::string ScanTwiceListText(const std::vector<tagSCAN_TWICE_FILES>& entries) {
    std::string text;
    for (const tagSCAN_TWICE_FILES& entry : entries) {
        text += entry.strName;
        // A file that is taken but not yet stored is written with taken 0, so a restart reads it
        // again.
        text += ',' + std::to_string(entry.tTime) + ',' + std::to_string(entry.nSize) + ',' +
                std::to_string(entry.bTaken && !entry.bUnstored ? 1 : 0) + ',' + std::to_string(entry.nPasses) + "\r\n";
    }
    return text;
}

bool ParseScanTwiceLine(const std::string& line, tagSCAN_TWICE_FILES& entry) {
    // From the right: a name may hold commas, the four numbers never do.
    std::array<std::size_t, 4> commas{};
    std::size_t end = line.size();
    // Fills the commas from the right, each rfind starting just before the last one found:
    // "a,b,5,7,1,3" gives commas at 3, 5, 7 and 9, so the name is "a,b".
    for (std::size_t i = commas.size(); i-- > 0;) {
        // A comma at index 0 leaves nothing to its left to search, and end - 1 would wrap round.
        const std::size_t comma = end == 0 ? std::string::npos : line.rfind(',', end - 1);
        if (comma == std::string::npos)
            return false;
        commas[i] = comma;
        end = comma;
    }
    auto field = [&](std::size_t i) {
        const std::size_t from = commas[i] + 1;
        // The last field runs to the end of the line.
        const std::size_t to = i + 1 < commas.size() ? commas[i + 1] : line.size();
        return std::string_view(line).substr(from, to - from);
    };
    entry = tagSCAN_TWICE_FILES{};
    entry.strName = line.substr(0, commas[0]);
    entry.tTime = platform::ParseLeadingInt64(field(0));
    entry.nSize = platform::ParseLeadingInt64(field(1));
    // An empty field's first character is the comma after it.
    entry.bTaken = line[commas[2] + 1] != '0' ? 1 : 0;
    // Only capped from above; a negative count is kept as parsed.
    entry.nPasses = std::min(platform::ParseLeadingInt(field(3)), kMaxLoadedPasses);
    // Each loaded entry starts as not seen until the running scan finds its file.
    entry.bNotSeen = 1;
    return true;
}

tagSCAN_TWICE_FILES* FindScanTwiceEntry(std::vector<tagSCAN_TWICE_FILES>& entries, const std::string& name) {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const tagSCAN_TWICE_FILES& entry) { return entry.strName == name; });
    // The first entry of that name; the pointer lasts only until the vector next reallocates.
    return found == entries.end() ? nullptr : &*found;
}
