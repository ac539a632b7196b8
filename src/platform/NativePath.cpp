/*
 * Turns Windows-style path text into a native path. Backslashes become slashes, and a drive letter
 * is replaced by its configured folder or by a folder named after the letter under the base
 * folder. Each component that does not exist as written is replaced by a directory entry matching
 * it regardless of ASCII case. The base folder and the drive folders live in one process-wide
 * context behind a mutex.
 */
#include "platform/NativePath.h"

#include "platform/FileSystem.h"

#include <array>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct PathContext {
    std::mutex mutex;
    std::string baseFolder;
    // Indexed 0 to 25 for A to Z; an empty entry means no folder was set for that letter.
    std::array<std::string, 26> drives;
};

PathContext& Context() {
    static PathContext context;
    return context;
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The name in `folder` that equals `name` ignoring ASCII case, or empty.
std::string FindNoCase(const std::string& folder, const std::string& name) {
    for (const std::string& candidate : ListDirectory(folder.empty() ? "." : folder))
        if (EqualsNoCase(candidate, name))
            return candidate;
    return {};
}

} // namespace

const std::string& BaseFolder() {
    PathContext& ctx = Context();
    std::lock_guard lock(ctx.mutex);
    // The base folder is taken from the current directory on first use and then cached; if getcwd
    // fails it becomes "./".
    if (ctx.baseFolder.empty()) {
        char cwd[4096];
        ctx.baseFolder = WithSlash(::getcwd(cwd, sizeof cwd) ? cwd : ".");
    }
    return ctx.baseFolder;
}

void SetBaseFolder(std::string nativeFolder) {
    PathContext& ctx = Context();
    std::lock_guard lock(ctx.mutex);
    // Empty goes back to the current directory, taken on the next use.
    ctx.baseFolder = nativeFolder.empty() ? std::string() : WithSlash(std::move(nativeFolder));
}

void SetDriveFolder(char letter, std::string nativeFolder) {
    // Lowercase letters map to uppercase, and anything outside A to Z, such as '1', is ignored.
    char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
    if (upper < 'A' || upper > 'Z')
        return;
    PathContext& ctx = Context();
    std::lock_guard lock(ctx.mutex);
    ctx.drives[static_cast<std::size_t>(upper - 'A')] = nativeFolder.empty() ? std::string() : WithSlash(std::move(nativeFolder));
}

void ClearDriveFolders() {
    PathContext& ctx = Context();
    std::lock_guard lock(ctx.mutex);
    for (auto& d : ctx.drives)
        d.clear();
}

std::string ToNativePath(std::string_view pathText) {
    std::string text(pathText);
    for (char& c : text)
        if (c == '\\')
            c = '/';

    std::string prefix;  // resolved part, ends in '/' or is empty (relative)
    std::size_t pos = 0;
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        // Clearing bit 0x20 turns a lowercase ASCII letter into uppercase, for example 'c' into
        // 'C'.
        char upper = static_cast<char>(text[0] & ~0x20);
        {
            PathContext& ctx = Context();
            std::lock_guard lock(ctx.mutex);
            prefix = ctx.drives[static_cast<std::size_t>(upper - 'A')];
        }
        // With base "/srv/" and no folder set, "C:" becomes "/srv/C/"; mkdir's result is ignored,
        // so a folder that already exists is fine.
        if (prefix.empty()) {
            // A Windows drive always exists; its stand-in under the base folder is made on first use.
            prefix = BaseFolder() + std::string(1, upper) + "/";
            ::mkdir(prefix.c_str(), 0755);
        }
        pos = 2;
        // Skipping slashes after the drive makes "C:\dir" and "C:dir" both resolve under the drive
        // folder.
        while (pos < text.size() && text[pos] == '/')
            ++pos;
    } else if (!text.empty() && text[0] == '/') {
        prefix = "/";
        pos = 1;
    }

    // Walk the components; once one is missing under every case, the rest cannot exist either.
    bool resolving = true;
    std::string out = prefix;
    // Using <= lets the text after the last slash be read as a final component.
    while (pos <= text.size()) {
        std::size_t slash = text.find('/', pos);
        std::string component = text.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!component.empty()) {
            // "." and ".." are kept as written; lstat is used, so a dangling symbolic link counts
            // as existing.
            if (resolving && component != "." && component != ".." && !Exists(out + component)) {
                // When several entries differ only in case, the first one in listing order wins.
                std::string match = FindNoCase(out, component);
                if (match.empty())
                    resolving = false;
                else
                    component = match;
            }
            out += component;
        }
        if (slash == std::string::npos)
            break;
        // A slash is added only when out does not already end in one, so "a//b" becomes "a/b".
        if (out.empty() || out.back() != '/')
            out += '/';
        pos = slash + 1;
    }
    return out;
}

} // namespace platform
