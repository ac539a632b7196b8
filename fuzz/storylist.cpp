// The daily prune of a story folder's list "$wires.idx" on any list: the list left behind holds
// the lines a plain reading keeps (not older than the age limit, then the newest up to the line
// limit), the story files of the lines dropped for age are gone, and nothing outside the story
// folders is ever deleted. Input: the age limit in days (a byte), the line limit (a word), then
// the list's bytes.
#include "FuzzSupport.h"

#include "app/StoryFiles.h"
#include "capture/WireService.h"
#include "platform/NativePath.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// 14:05:09 on 3 March 2026, as a count of seconds.
constexpr std::time_t kNow = 1772546709;
constexpr std::int64_t kDay = 86400;
// Story files made for the names the list gives, at most.
constexpr std::size_t kMaxStoryFiles = 24;

// Days since the line's processing time (field 3): its leading digits, 0 when there are none or
// they do not fit in 64 bits.
std::int64_t DaysOld(const std::string& line) {
    const std::string field = StoryListField(line, 2);
    std::uint64_t processed = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            break;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (processed > (UINT64_MAX - digit) / 10) {
            processed = 0;
            break;
        }
        processed = processed * 10 + digit;
    }
    // A time past 2^63 counts round the 64-bit circle, as two's complement has it.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(kNow) - processed) / kDay;
}

// A name the prune may delete: a plain file name, no folder in it.
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
           name.size() < 200;
}

// Names are found ignoring ASCII case when the exact one is missing.
std::string Folded(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const int maxAgeDays = input.Byte();
    const int maxLines = input.Word() % 400;
    const std::string_view list = input.Rest();

    const std::string& scratch = fuzz::ScratchFolder();
    const std::string folder = scratch + "News/";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder + "a", ignored);
    platform::SetDriveFolder('C', scratch);
    // Files a list line may reach for with a folder in its name: never to be deleted.
    fuzz::WriteWhole(scratch + "outside.txt", "outside");
    std::filesystem::create_directories(folder + "ab", ignored);
    fuzz::WriteWhole(folder + "ab/keep", "not a category folder");

    const std::vector<std::string> lines = fuzz::Lines(list);
    std::set<std::string> made;  // folded
    for (const std::string& line : lines) {
        const std::string name = Folded(StoryListField(line, 1));
        if (made.size() < kMaxStoryFiles && PlainName(name) && name.rfind("$wires.idx", 0) != 0 && name != "a" &&
            name != "ab" && made.insert(name).second)
            fuzz::WriteWhole(folder + name, "story");
    }
    fuzz::WriteWhole(folder + "$wires.idx", list);

    static CWireService service;
    service.m_bWriteStoriesToFiles = 1;
    service.m_bAddZoltHeader = 1;
    service.m_strStoriesPath = "C:\\News\\";
    service.m_nMaxAgeInDays = maxAgeDays;
    service.m_nMaxLinesInIdx = maxLines;
    PruneStoryList(service, kNow);

    std::vector<std::string> young;
    std::set<std::string> dropped;
    for (const std::string& line : lines) {
        if (DaysOld(line) > maxAgeDays)
            dropped.insert(Folded(StoryListField(line, 1)));
        else
            young.push_back(line);
    }
    std::string expected;
    for (std::size_t i = young.size() > static_cast<std::size_t>(maxLines) ? young.size() - maxLines : 0; i < young.size(); ++i)
        expected += young[i] + "\r\n";
    FUZZ_CHECK(fuzz::ReadWhole(folder + "$wires.idx") == expected);
    FUZZ_CHECK(!Exists(folder + "$wires.idx.tmp"));
    for (const std::string& name : made)
        FUZZ_CHECK(Exists(folder + name) == (dropped.count(name) == 0));
    FUZZ_CHECK(Exists(scratch + "outside.txt"));
    FUZZ_CHECK(Exists(folder + "ab/keep"));
    return 0;
}
