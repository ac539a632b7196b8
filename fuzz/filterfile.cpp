// "$filter.dat" of the two weather services that read one, on any file, with any story: its
// records are the lines that are not blank (each whole, up to a zero byte), a word of one to ten
// characters up to the first blank and the eleven characters after the one that follows it, at
// most 32768 of them. The NOAA service keeps a story exactly when its heading is one of the
// records' texts, with that record's headline in its slug; the Dyn2ZCZC service writes one Dyn
// file per record whose text the story holds, in record order up to the first record without a
// word or text, each framed under its record's word. Input: the story up to a zero byte, then
// the file.
#include "FuzzSupport.h"

#include "parsers/Dyn2ZCZCService.h"
#include "parsers/EMWinNoaaService.h"
#include "parsers/FilterRecords.h"
#include "parsers/Slug.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// The records as the file's description reads: lines split at LF (a CR before it dropped), each
// up to a zero byte, blank ones skipped.
std::vector<tagFilterRecord> Records(std::string_view bytes, bool& cut) {
    std::vector<tagFilterRecord> records;
    cut = false;
    const std::vector<std::string> lines = fuzz::Lines(bytes);
    for (std::string_view line : lines) {
        line = line.substr(0, line.find('\0'));
        if (line.find_first_not_of(" \t\r") == std::string_view::npos)
            continue;
        if (records.size() == kMaxFilterRecords) {
            cut = true;
            break;
        }
        const std::size_t blank = line.find(' ');
        const std::size_t word = blank == std::string_view::npos || blank < 1 ? 1 : std::min<std::size_t>(blank, 10);
        records.push_back({std::string(line.substr(0, word)), std::string(line.substr(std::min(word + 1, line.size()), 11))});
    }
    return records;
}

// The heading of a NOAA story: before the second blank of its first 30 characters.
std::string Heading(std::string_view story) {
    const std::string_view head = story.substr(0, 30);
    const std::size_t first = head.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : head.find(' ', first + 1);
    return second == std::string_view::npos ? std::string() : std::string(head.substr(0, second));
}

void Load(CWireService& service, const std::string& story) {
    service.ResetStory();
    for (const char c : story)
        service.AddChar(c);
    service.MarkStoryComplete();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::QuietStation station;
    const std::string& base = fuzz::ScratchFolder();
    static const bool based = (platform::SetBaseFolder(base), true);
    (void)based;
    fuzz::Input input(data, size);
    const std::string story(input.Until('\0').substr(0, 4096));
    const std::string_view file = input.Rest();
    std::error_code ignored;
    for (const char* folder : {"halvfeed", "DYN2ZCZC"}) {
        std::filesystem::create_directories(base + folder, ignored);
        fuzz::WriteWhole(base + folder + "/$filter.dat", file);
    }
    std::filesystem::remove_all(base + "TXT2COM", ignored);
    std::filesystem::create_directories(base + "TXT2COM", ignored);

    bool cut = false;
    const std::vector<tagFilterRecord> records = Records(file, cut);

    CDyn2ZCZCService dyn(station);
    FUZZ_CHECK(dyn.m_FilterRecords.size() == records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        FUZZ_CHECK(dyn.m_FilterRecords[i].word == records[i].word && dyn.m_FilterRecords[i].text == records[i].text);

    CEMWinNoaaService noaa(station, "123," + base + "products/*.*");
    std::set<std::string> texts;
    for (const tagFilterRecord& record : records)
        if (!record.text.empty())
            texts.insert(record.text);
    FUZZ_CHECK(noaa.m_FilterMap.size() == texts.size());

    std::string stored = story;
    std::replace(stored.begin(), stored.end(), '\0', '\x80');
    Load(noaa, story);
    const std::string heading = Heading(stored);
    const bool kept = noaa.ParseStory() != 0;
    FUZZ_CHECK(kept == texts.contains(heading));
    if (kept) {
        const tagFilterToHeadlineCatPri& entry = noaa.m_FilterMap.at(heading);
        FUZZ_CHECK(entry.strKey == heading);
        FUZZ_CHECK(SlugOf(noaa.m_Header) == (entry.strHeadline.substr(0, kSlugChars) + " " + heading).substr(0, kSlugChars));
        FUZZ_CHECK(noaa.m_Header.cCategory == entry.strCategory[0] && noaa.m_Header.cPriority == entry.strPriority[0]);
    }

    Load(dyn, story);
    FUZZ_CHECK(dyn.ParseStory() == 1);
    const std::string body = stored.substr(static_cast<std::size_t>(std::clamp(dyn.m_nStoryStart, 0, static_cast<int>(stored.size()))));
    int number = 0;
    for (const tagFilterRecord& record : records) {
        if (record.word.empty() || record.text.empty())
            break;
        if (stored.find(record.text) == std::string::npos)
            continue;
        ++number;
        const std::string written = fuzz::ReadWhole(base + "TXT2COM/Dyn" + std::to_string(number) + ".txt");
        FUZZ_CHECK(written == "\r\nNNNN\r\nZCZC " + record.word + "\r\n" + body + "\r\n\r\nNNNN\r\n");
    }
    FUZZ_CHECK(platform::ListDirectory(base + "TXT2COM").size() == static_cast<std::size_t>(number));
    return 0;
}
