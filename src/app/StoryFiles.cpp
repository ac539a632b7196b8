#include "app/StoryFiles.h"

#include "capture/FolderNames.h"
#include "capture/WireService.h"
#include "capture/WireTypes.h"
#include "foundation/FileString.h"
#include "foundation/Filename.h"
#include "foundation/StatusLog.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr const char* kListName = "$wires.idx";
constexpr const char* kListTempName = "$wires.idx.tmp";
constexpr int kListOpenAttempts = 1000;
constexpr std::uint32_t kListRetryMs = 10;
constexpr std::size_t kTempWriteChunk = 64 * 1024;
constexpr std::int64_t kSecondsPerDay = 86400;

// Story files and the list are read by the newsroom's own systems, often as another user.
constexpr unsigned kSharedFileFlags = CFileString::modeNoFollow | CFileString::modeCreateShared;
constexpr mode_t kSharedFileMode = 0644;

// The folder text ends in a separator from the first use on; the member keeps the change.
const std::string& StoryFolder(CWireService& service) {
    std::string& folder = service.m_strStoriesPath;
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '/';
    return folder;
}

// folder + category + separator + name, the separator the one the folder text uses: a Linux
// folder's story files are named with '/' throughout.
std::string InCategoryFolder(const std::string& folder, const std::string& category, const std::string& name) {
    std::string path = folder + category;
    AddTrailingSeparator(path);
    return path + name;
}

// A category byte as a folder name must not climb out of the story folder or hide a control byte.
char CategoryFolderChar(char category) {
    const auto byte = static_cast<unsigned char>(category);
    if (category == '/' || category == '\\' || category == '.' || byte < 0x20 || byte == 0x7F)
        return '_';
    return category;
}

const std::string& Description(const std::array<std::string, CWireService::kLetterCount>& names, char letter) {
    static const std::string kNone;
    return letter >= 'a' && letter <= 'z' ? names[static_cast<std::size_t>(letter - 'a')] : kNone;
}

std::string WithoutCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n')
            out += text[i];
    return out;
}

// A line break inside a field would split the list line in two.
std::string OneLine(std::string field) {
    std::replace_if(field.begin(), field.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return field;
}

std::string StoryFileName(const std::string& slug, const std::tm& t) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, ".%02d%02d%02d.%04d%02d%02d.txt", t.tm_hour, t.tm_min, t.tm_sec,
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    std::string name = slug + stamp;
    MakeValidFileName(name, false);
    return name;
}

bool OpenWithRetries(CFileString& file, const std::string& path, unsigned flags, int attempts) {
    for (int attempt = 1;; ++attempt) {
        if (file.Open(path, flags))
            return true;
        if (attempt >= attempts)
            return false;
        platform::Clock().SleepMs(kListRetryMs);
    }
}

bool AppendListLine(const std::string& listPath, const std::string& line) {
    CFileString list;
    if (!OpenWithRetries(list, listPath,
                         CFileString::modeWrite | CFileString::modeCreate | CFileString::modeNoTruncate |
                             CFileString::shareDenyWrite | kSharedFileFlags,
                         kListOpenAttempts))
        return false;
    list.SeekToEnd();
    list.WriteString(line);
    list.Close();
    return !list.HadError();
}

std::int64_t DaysOld(const std::string& line, std::time_t now) {
    const std::string field = StoryListField(line, 2);
    std::uint64_t processed = 0;
    std::from_chars(field.data(), field.data() + field.size(), processed);
    // Round the 64-bit circle: a stamp past 2^63 must not overflow the subtraction.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(now) - processed) / kSecondsPerDay;
}

// Deletes the story files of dropped list lines. The line names a file without its folder: it lies
// in the story folder, or in one of the one-letter category folders when those are in use.
class StoryFileRemover {
public:
    explicit StoryFileRemover(const std::string& folder) : m_folder(folder) {}

    void Remove(const std::string& name) {
        // Only a plain name: a list line must not reach a file outside these folders.
        if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
            return;
        // Nor the list being pruned, nor its copy on the way.
        if (platform::EqualsNoCase(name, kListName) || platform::EqualsNoCase(name, kListTempName))
            return;
        if (RemoveIfFile(m_folder + name))
            return;
        for (const std::string& category : CategoryFolders())
            if (RemoveIfFile(InCategoryFolder(m_folder, category, name)))
                return;
    }

private:
    // A file that cannot be deleted (gone already, in use) must not stop the prune.
    static bool RemoveIfFile(const std::string& pathText) {
        const std::string native = platform::ToNativePath(pathText);
        const std::optional<platform::FileInfo> info = platform::StatPath(native);
        return info && !info->isDirectory && platform::RemoveFile(native);
    }

    const std::vector<std::string>& CategoryFolders() {
        if (!m_categoryFolders) {
            m_categoryFolders.emplace();
            const std::string native = platform::ToNativePath(m_folder);
            for (std::string& name : platform::ListDirectory(native))
                if (name.size() == 1 && platform::IsDirectory(native + "/" + name))
                    m_categoryFolders->push_back(std::move(name));
        }
        return *m_categoryFolders;
    }

    std::string m_folder;
    std::optional<std::vector<std::string>> m_categoryFolders;
};

// One copy of the list through a fresh temporary file, which then takes the list's place. With an
// age limit, older lines are dropped and their story files deleted; then the first `skip` of the
// remaining lines are left out. The number of lines copied, or nothing when the list is unchanged.
std::optional<long> RewriteList(const std::string& folder, int openAttempts, std::time_t now,
                                std::optional<int> maxAgeDays, long skip) {
    const std::string listPath = folder + kListName;
    CFileString list;
    if (!OpenWithRetries(list, listPath,
                         CFileString::modeRead | CFileString::modeCreate | CFileString::modeNoTruncate |
                             CFileString::shareExclusive | kSharedFileFlags,
                         openAttempts))
        return std::nullopt;

    // A temporary file left by an interrupted prune goes first; a planted link is only unlinked.
    const std::string tempNative = platform::ToNativePath(folder + kListTempName);
    platform::RemoveFile(tempNative);
    platform::File temp;
    if (!temp.Open(tempNative,
                   platform::File::WriteOnly | platform::File::Create | platform::File::Exclusive |
                       platform::File::NoFollow,
                   0600))
        return std::nullopt;

    StoryFileRemover remover(folder);
    std::string pending;
    bool written = true;
    long seen = 0;
    long copied = 0;
    std::string line;
    // Whole lines: a piece of a long one would be taken for a line of its own.
    while (list.ReadWholeLine(line)) {
        if (maxAgeDays && DaysOld(line, now) > *maxAgeDays) {
            remover.Remove(StoryListField(line, 1));
            continue;
        }
        if (seen++ < skip)
            continue;
        pending += line;
        pending += "\r\n";
        ++copied;
        if (pending.size() >= kTempWriteChunk) {
            written = written && temp.Write(pending.data(), pending.size());
            pending.clear();
        }
    }
    list.Close();
    written = written && temp.Write(pending.data(), pending.size()) && temp.SetMode(kSharedFileMode);
    written = temp.Close() && written;
    // A short copy must never replace the list: keep the old one whole.
    if (!written || !platform::ReplaceFile(tempNative, platform::ToNativePath(listPath))) {
        platform::RemoveFile(tempNative);
        return std::nullopt;
    }
    return copied;
}

} // namespace

std::string StoryListField(const std::string& line, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = line.find(',', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    return line.substr(start, line.find(',', start) - start);
}

bool WriteStoryFile(CWireService& service, std::time_t passStart, CStatusLog& log) {
    const std::string& folder = StoryFolder(service);
    const std::string parent = folder.empty() ? folder : folder.substr(0, folder.size() - 1);
    const bool folderReady = !parent.empty() && (platform::IsDirectory(platform::ToNativePath(parent)) ||
                                                 platform::MakeDirectory(platform::ToNativePath(parent)));
    if (!folderReady) {
        log.AddStatusLine("Unable to make directory: " + parent + "\n", true);
        return false;
    }

    const tagStoryHeader& header = service.m_Header;
    const std::string slug = SlugOf(header);
    const std::tm t = platform::LocalTime(passStart);
    const std::string name = StoryFileName(slug, t);
    const std::string path = service.m_bCategoryInPath
                                 ? InCategoryFolder(folder, std::string(1, CategoryFolderChar(header.cCategory)), name)
                                 : folder + name;

    CFileString file;
    if (!file.Open(path, CFileString::modeWrite | CFileString::modeCreate | CFileString::shareExclusive |
                             kSharedFileFlags)) {
        log.AddStatusLine("Unable to write story to file: " + ShownPath(path) + "\n", true);
        return false;
    }
    const std::string story(service.m_szStory.get(),
                            strnlen(service.m_szStory.get(), static_cast<std::size_t>(std::max(0, service.m_nStoryLength))));
    const std::string& categoryName = Description(service.m_strCategoryNames, header.cCategory);
    const std::string& priorityName = Description(service.m_strPriorityNames, header.cPriority);
    const std::string date = platform::FormatTimeC("%m-%d-%Y", t);
    const char* wireTypeName = WireTypeName(service.m_nWireType);
    std::string text;
    if (service.m_bAddZoltHeader)
        text = "QM32_SCRIPT1\nFILESLUG:" + slug + "\nFILECATG:" + categoryName + "\nFILEWHOM:" + priorityName +
               "\nFILEWRIT:" + wireTypeName + "\nFILEDATE:" + date +
               "\nFILESHOW:\nFILETIME:\nFILENEXT:\nFILELUSE:\nFILETUSE:\n\n" + story;
    else
        text = slug + "\n" + header.cCategory + "\n" + header.cPriority + "\n" + story;
    file.WriteString(WithoutCrLf(text));
    file.Close();
    // A full disk leaves a cut story behind: say so, and keep it off the list.
    if (file.HadError()) {
        log.AddStatusLine("Unable to write story to file: " + ShownPath(path) + "\n", true);
        return false;
    }
    if (!service.m_bAddZoltHeader)
        return true;

    const std::string line = "1," + name + "," + std::to_string(static_cast<std::uint32_t>(passStart)) + "," +
                             OneLine(slug) + "," + date + "," + OneLine(priorityName) + "," + wireTypeName + "," +
                             date + ",," + OneLine(categoryName) + ",,,,,\n";
    const std::string listPath = folder + kListName;
    if (!AppendListLine(listPath, line)) {
        // The file is there but the newsroom's list will not show it.
        log.AddStatusLine("Unable to add story to list: " + ShownPath(listPath), true);
        return false;
    }
    return true;
}

void PruneStoryListOnNewDay(CWireService& service, std::time_t now) {
    if (!service.m_bWriteStoriesToFiles || !service.m_bAddZoltHeader)
        return;
    const int day = platform::LocalTime(now).tm_mday;
    if (day == service.m_nPruneDay)
        return;
    service.m_nPruneDay = day;
    PruneStoryList(service, now);
}

void PruneStoryList(CWireService& service, std::time_t now) {
    const std::string& folder = StoryFolder(service);
    const std::optional<long> kept = RewriteList(folder, kListOpenAttempts, now, service.m_nMaxAgeInDays, 0);
    const long limit = std::max(0, service.m_nMaxLinesInIdx);
    if (kept && *kept > limit)
        RewriteList(folder, 1, now, std::nullopt, *kept - limit);
}
