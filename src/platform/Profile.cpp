#include "platform/Profile.h"

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <type_traits>
#include <mutex>
#include <thread>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

constexpr const char* kLineEnd = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string Fold(std::string_view s) {
    std::string folded(TrimBlanks(s));
    for (char& c : folded)
        c = AsciiLower(c);
    return folded;
}

std::string_view WithoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

struct ParsedLine {
    enum Kind { Other, Section, Key } kind = Other;
    std::string_view name;
    std::string_view value;  // blanks trimmed, quotation marks still on
};

// One stored line (its line end included): a section header, a key line, or anything else
// (blank, comment, a line without '=') that is kept but never matches.
ParsedLine ParseLine(const std::string& raw) {
    std::string_view s(raw);
    if (!s.empty() && s.back() == '\n')
        s.remove_suffix(1);
    s = TrimBlanks(s);
    if (s.empty() || s.front() == ';')
        return {};
    if (s.front() == '[') {
        std::size_t close = s.rfind(']');
        if (close != std::string_view::npos)
            return {ParsedLine::Section, TrimBlanks(s.substr(1, close - 1)), {}};
    }
    std::size_t eq = s.find('=');
    if (eq == std::string_view::npos)
        return {};
    return {ParsedLine::Key, TrimBlanks(s.substr(0, eq)), TrimBlanks(s.substr(eq + 1))};
}

std::string_view StripQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// A line we add must parse back as what it stands for, or the index would no longer match the file
// (a key holding '=' or looking like a section header or a comment).
bool ReadsBackAs(const std::string& line, ParsedLine::Kind kind, const std::string& name) {
    ParsedLine parsed = ParseLine(line);
    return parsed.kind == kind && Fold(parsed.name) == Fold(name);
}

void EndLine(std::string& line) {
    if (line.empty() || line.back() != '\n')
        line += kLineEnd;
}

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

FileStamp StampOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

bool SameFile(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

struct SectionIndex {
    std::size_t lastKeyLine = 0;  // the header line while the section has no key
    std::unordered_map<std::string, std::size_t> keys;  // folded name -> first line holding it
};

// One settings file as last read or written: its lines byte for byte and an index over them.
struct CachedProfile {
    bool valid = false;   // the lines reflect the file as `stamp` describes it, or its absence
    bool exists = false;
    FileStamp stamp;
    std::vector<std::string> lines;  // each with its own line end, the last one maybe without
    std::unordered_map<std::string, SectionIndex> sections;

    void Index() {
        sections.clear();
        SectionIndex* current = nullptr;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ParsedLine parsed = ParseLine(lines[i]);
            if (parsed.kind == ParsedLine::Section) {
                auto [it, inserted] = sections.try_emplace(Fold(parsed.name));
                // A repeated section is never searched: the first one holds the keys.
                current = inserted ? &it->second : nullptr;
                if (current)
                    current->lastKeyLine = i;
            } else if (parsed.kind == ParsedLine::Key && current) {
                current->keys.try_emplace(Fold(parsed.name), i);
                current->lastKeyLine = i;
            }
        }
    }

    // A line went in at `at`: every line from there on moved down by one.
    void ShiftFrom(std::size_t at) {
        for (auto& [name, section] : sections) {
            if (section.lastKeyLine >= at)
                ++section.lastKeyLine;
            for (auto& [key, line] : section.keys)
                if (line >= at)
                    ++line;
        }
    }

    std::optional<std::size_t> FindKey(const std::string& section, const std::string& key) const {
        auto sec = sections.find(Fold(section));
        if (sec == sections.end())
            return std::nullopt;
        auto k = sec->second.keys.find(Fold(key));
        if (k == sec->second.keys.end())
            return std::nullopt;
        return k->second;
    }

    void Parse(const std::string& bytes) {
        lines.clear();
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t nl = bytes.find('\n', start);
            std::size_t end = nl == std::string::npos ? bytes.size() : nl + 1;
            lines.emplace_back(bytes, start, end - start);
            start = end;
        }
        Index();
    }

    std::string Serialize() const {
        std::size_t total = 0;
        for (const std::string& line : lines)
            total += line.size();
        std::string bytes;
        bytes.reserve(total);
        for (const std::string& line : lines)
            bytes += line;
        return bytes;
    }
};

// The open ProfileWriteBatch of a settings file.
struct WriteBatch {
    std::thread::id owner;
    bool pending = false;  // the cached lines hold writes the disk has not seen
};

struct ProfileCache {
    std::mutex mutex;
    std::unordered_map<std::string, CachedProfile> files;  // by native path
    std::unordered_map<std::string, WriteBatch> batches;   // by native path
};

ProfileCache& Cache() {
    static ProfileCache cache;
    return cache;
}

bool ReadWhole(const std::string& nativePath, CachedProfile& profile) {
    File file;
    if (!file.Open(nativePath, File::ReadOnly)) {
        if (file.Error() != ENOENT)
            return false;
        profile.valid = true;  // gone since the stat: reads as missing
        return true;
    }
    struct stat st {};
    if (::fstat(file.Fd(), &st) != 0)
        return false;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        std::int64_t n = file.Read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buffer)
            break;
    }
    profile.Parse(bytes);
    profile.stamp = StampOf(st);
    profile.exists = true;
    profile.valid = true;
    return true;
}

// The cached file brought up to date with the disk, or null when the file exists but cannot be read.
CachedProfile* Fresh(ProfileCache& cache, const std::string& nativePath) {
    CachedProfile& profile = cache.files[nativePath];
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            profile = CachedProfile{};
            return nullptr;
        }
        if (!profile.valid || profile.exists)
            profile = CachedProfile{};
        profile.valid = true;
        return &profile;
    }
    if (profile.valid && profile.exists && SameFile(profile.stamp, StampOf(st))) {
        // A chmod or chown does not touch the contents, only what a write must keep.
        profile.stamp = StampOf(st);
        return &profile;
    }
    profile = CachedProfile{};
    return ReadWhole(nativePath, profile) ? &profile : nullptr;
}

// Writes the lines to a fresh file beside the old one and renames it over, so a failure at any
// step leaves the old file whole.
bool WriteThrough(const std::string& nativePath, CachedProfile& profile) {
    // A settings file that configuration tools installed as a link stays one: the file it points
    // to is replaced, from a temporary file in that file's own folder.
    const std::string target = LinkTarget(nativePath);
    File temp;
    const std::string tempPath = OpenTempBeside(target, temp);
    if (tempPath.empty())
        return false;

    const std::string bytes = profile.Serialize();
    // It holds passwords in clear: the owner's alone, or stricter where the operator made it so.
    const mode_t mode = profile.exists ? profile.stamp.mode & 0600 : 0600;
    bool ok = temp.Write(bytes.data(), bytes.size()) && ::fchmod(temp.Fd(), mode) == 0 && temp.Sync();
    struct stat st {};
    ok = ok && ::fstat(temp.Fd(), &st) == 0;
    // Keep the owner the operator edits it as; only root can, and the file is right without it.
    if (ok && profile.exists && (st.st_uid != profile.stamp.owner || st.st_gid != profile.stamp.group) &&
        ::fchown(temp.Fd(), profile.stamp.owner, profile.stamp.group) == 0) {
        st.st_uid = profile.stamp.owner;
        st.st_gid = profile.stamp.group;
    }
    ok = temp.Close() && ok;
    ok = ok && ReplaceFile(tempPath, target);
    if (!ok) {
        RemoveFile(tempPath);
        return false;
    }
    profile.stamp = StampOf(st);
    profile.exists = true;
    return true;
}

std::optional<std::string> StoredValue(const std::string& section, const std::string& key,
                                       const std::string& iniPath) {
    ProfileCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    const CachedProfile* profile = Fresh(cache, ToNativePath(iniPath));
    if (!profile)
        return std::nullopt;
    std::optional<std::size_t> line = profile->FindKey(section, key);
    if (!line)
        return std::nullopt;
    return std::string(ProfileValueAsRead(ParseLine(profile->lines[*line]).value));
}

} // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t size,
                                    const std::string& iniPath) {
    std::string value = StoredValue(section, key, iniPath).value_or(defaultValue);
    if (size == 0)
        return {};
    if (value.size() > size - 1)
        value.resize(size - 1);
    return value;
}

std::vector<std::string> GetPrivateProfileKeyNames(const std::string& section, const std::string& iniPath) {
    ProfileCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    const CachedProfile* profile = Fresh(cache, ToNativePath(iniPath));
    std::vector<std::string> names;
    if (!profile)
        return names;
    const auto sec = profile->sections.find(Fold(section));
    if (sec == profile->sections.end())
        return names;
    std::vector<std::size_t> lines;
    for (const auto& [key, line] : sec->second.keys)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    for (const std::size_t line : lines)
        names.emplace_back(ParseLine(profile->lines[line]).name);
    return names;
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& iniPath) {
    // A line break would smuggle extra lines (keys, sections) into the file.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return false;
    ProfileCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    const std::string nativePath = ToNativePath(iniPath);
    CachedProfile* profile = Fresh(cache, nativePath);
    if (!profile)
        return false;
    if (profile->exists && (profile->stamp.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;  // read-only: the operator froze it

    const std::string keyLine = key + "=" + value + kLineEnd;
    auto sec = profile->sections.find(Fold(section));
    if (sec != profile->sections.end()) {
        auto k = sec->second.keys.find(Fold(key));
        if (k != sec->second.keys.end()) {
            std::string& line = profile->lines[k->second];
            std::string rewritten = std::string(ParseLine(line).name) + "=" + value;
            if (WithoutLineEnd(line) == rewritten)
                return true;  // already these bytes: the file stays as it is
            line = std::move(rewritten) + kLineEnd;
        } else {
            if (!ReadsBackAs(keyLine, ParsedLine::Key, key))
                return false;
            const std::size_t at = sec->second.lastKeyLine + 1;
            EndLine(profile->lines[at - 1]);
            profile->lines.insert(profile->lines.begin() + static_cast<std::ptrdiff_t>(at), keyLine);
            profile->ShiftFrom(at);
            sec->second.keys.emplace(Fold(key), at);
            sec->second.lastKeyLine = at;
        }
    } else {
        const std::string header = "[" + section + "]" + kLineEnd;
        if (!ReadsBackAs(header, ParsedLine::Section, section) || !ReadsBackAs(keyLine, ParsedLine::Key, key))
            return false;
        if (!profile->lines.empty())
            EndLine(profile->lines.back());
        profile->lines.push_back(header);
        profile->lines.push_back(keyLine);
        SectionIndex& added = profile->sections[Fold(section)];
        added.lastKeyLine = profile->lines.size() - 1;
        added.keys.emplace(Fold(key), added.lastKeyLine);
    }

    const auto batch = cache.batches.find(nativePath);
    if (batch != cache.batches.end() && batch->second.owner == std::this_thread::get_id()) {
        batch->second.pending = true;
        return true;
    }
    if (!WriteThrough(nativePath, *profile)) {
        *profile = CachedProfile{};  // the disk still holds the old file: read it again next time
        return false;
    }
    if (batch != cache.batches.end())
        batch->second.pending = false;  // they went along
    return true;
}

ProfileWriteBatch::ProfileWriteBatch(const std::string& iniPath) : m_nativePath(ToNativePath(iniPath)) {
    ProfileCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    // One batch a file: a second one inside the first only waits for it.
    m_bOpen = cache.batches.try_emplace(m_nativePath, WriteBatch{std::this_thread::get_id()}).second;
}

ProfileWriteBatch::~ProfileWriteBatch() { Commit(); }

bool ProfileWriteBatch::Commit() {
    if (!m_bOpen)
        return true;
    m_bOpen = false;
    ProfileCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    const auto batch = cache.batches.find(m_nativePath);
    const bool pending = batch->second.pending;
    cache.batches.erase(batch);
    if (!pending)
        return true;
    // A file changed behind our back since was read again, and the writes held here went with
    // the old lines: what is on the disk now stays.
    CachedProfile* profile = Fresh(cache, m_nativePath);
    if (profile == nullptr)
        return false;
    if (!WriteThrough(m_nativePath, *profile)) {
        *profile = CachedProfile{};
        return false;
    }
    return true;
}

void RemoveLeftoverProfileTemps(const std::string& iniPath) {
    RemoveLeftoverTemps(LinkTarget(ToNativePath(iniPath)));
}

std::string_view ProfileValueAsRead(std::string_view stored) { return StripQuotes(TrimBlanks(stored)); }

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& iniPath) {
    std::optional<std::string> value = StoredValue(section, key, iniPath);
    if (!value || value->empty())
        return defaultValue;
    return ParseLeadingInt(*value);
}

namespace {

template <typename Int>
Int ParseLeading(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The magnitude of the negative limit is one more than the positive one.
    using Unsigned = std::make_unsigned_t<Int>;
    const Unsigned limit = negative ? static_cast<Unsigned>(std::numeric_limits<Int>::max()) + 1u
                                    : static_cast<Unsigned>(std::numeric_limits<Int>::max());
    Unsigned magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<Unsigned>(text[i] - '0');
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<Int>(magnitude);
    return magnitude == limit ? std::numeric_limits<Int>::min() : -static_cast<Int>(magnitude);
}

} // namespace

int ParseLeadingInt(std::string_view text) { return ParseLeading<int>(text); }

std::int64_t ParseLeadingInt64(std::string_view text) { return ParseLeading<std::int64_t>(text); }

} // namespace platform
