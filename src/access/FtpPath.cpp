#include "access/FtpPath.h"

#include "platform/FileSystem.h"

#include <algorithm>

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && platform::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

constexpr const char* kHiddenPassword = "****";

} // namespace

bool IsUrlPath(const std::string& path) {
    if (path.size() < 4 || path[0] == '/' || path[0] == '\\')
        return false;
    return path.find(':', 3) != std::string::npos;
}

void NormalizePathSlashes(std::string& path) {
    // Each prefix counts only when something follows it.
    const bool url = (path.size() >= 5 && StartsWithNoCase(path, "ftp:")) ||
                     (path.size() >= 6 && StartsWithNoCase(path, "http:")) ||
                     (path.size() >= 7 && StartsWithNoCase(path, "https:")) ||
                     (path.size() >= 5 && StartsWithNoCase(path, "www.")) ||
                     (path.size() >= 7 && StartsWithNoCase(path, "//www."));
    if (url)
        std::replace(path.begin(), path.end(), '\\', '/');
    else
        std::replace(path.begin(), path.end(), '/', '\\');
}

bool SplitFtpUrl(const std::string& url, FtpUrl& parts) {
    std::size_t start = 0;
    std::uint16_t defaultPort = 0;
    if (StartsWithNoCase(url, "ftp://")) {
        start = 6;
        defaultPort = 21;
    } else if (StartsWithNoCase(url, "http://")) {
        start = 7;
        defaultPort = 80;
    } else {
        return false;
    }
    const std::size_t slash = url.find('/', start);
    std::string server = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    std::uint16_t port = defaultPort;
    if (const std::size_t colon = server.rfind(':'); colon != std::string::npos) {
        const std::string digits = server.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        const long value = std::stol(digits);
        if (value < 1 || value > 65535)
            return false;
        port = static_cast<std::uint16_t>(value);
        server.erase(colon);
    }
    // Credentials go between bars, never into the server part.
    if (server.empty() || server.find_first_of("@ \t\r\n") != std::string::npos)
        return false;
    parts.server = std::move(server);
    parts.port = port;
    parts.object = slash == std::string::npos ? std::string("/") : url.substr(slash);
    return true;
}

std::string FtpSessionName(const std::string& path) {
    std::string url = path;
    std::string user;
    std::string password;
    FtpUrl parts;
    if (!SplitPathIdPassword(url, user, password) || !StartsWithNoCase(url, "ftp://") || !SplitFtpUrl(url, parts))
        return {};
    return user + "@" + parts.server + ":" + std::to_string(parts.port);
}

namespace {

// Where the user information of a URL ("scheme://user:password@server") ends, or npos. The last
// '@' of the server part ends it, so a password may hold '@' or '|'; a password holding '/' puts
// the '@' behind the first '/', which counts when the text before that '/' cannot be a server.
std::size_t UserInfoEnd(const std::string& text, std::size_t authority, std::size_t end) {
    const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= authority && at < end)
        return at;
    return std::string::npos;
}

bool AllDigits(const std::string& text, std::size_t from, std::size_t to) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(to),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The URL's user information left out; what only might be a password (a "port" that is no
// number, cut short by the end of the text) becomes "****". A bad port that the path follows is no
// secret: it is shown, so the operator can see what is wrong.
std::string WithoutUserInfo(const std::string& text) {
    const std::size_t scheme = text.find("://");
    if (scheme == std::string::npos)
        return text;
    const std::size_t authority = scheme + 3;
    const std::size_t end = std::min(text.find('/', authority), text.size());
    if (const std::size_t at = UserInfoEnd(text, authority, end); at != std::string::npos)
        return text.substr(0, authority) + text.substr(at + 1);
    // An IPv6 server holds colons of its own.
    std::size_t from = authority;
    if (from < end && text[from] == '[') {
        from = text.find(']', from);
        if (from == std::string::npos || from >= end)
            return text;
    }
    const std::size_t colon = text.find(':', from);
    if (colon >= end || AllDigits(text, colon + 1, end))
        return text;
    if (const std::size_t at = text.rfind('@'); at != std::string::npos && at > end)
        return text.substr(0, authority) + text.substr(at + 1);
    if (end < text.size() && text.find('|', colon) >= end)
        return text;
    // Bars stay: they hold credentials of their own.
    const std::size_t hiddenEnd = std::min(end, text.find('|', colon));
    return text.substr(0, colon + 1) + kHiddenPassword + text.substr(hiddenEnd);
}

} // namespace

std::string MaskPathPassword(const std::string& path) {
    const std::string shown = WithoutUserInfo(path);
    const std::size_t first = shown.find('|');
    if (first == std::string::npos)
        return shown;
    const std::size_t second = shown.find('|', first + 1);
    // Without a second bar there is no telling the user from the password: neither is shown.
    if (second == std::string::npos)
        return shown.substr(0, first + 1) + kHiddenPassword;
    // Up to the last bar: a password holding '|' is hidden whole.
    const std::size_t last = shown.rfind('|');
    return shown.substr(0, second + 1) + kHiddenPassword + (last == second ? std::string() : shown.substr(last));
}

bool SplitPathIdPassword(std::string& path, std::string& user, std::string& password, std::string* error) {
    user.clear();
    password.clear();
    const std::size_t first = path.find('|');
    if (first == std::string::npos)
        return true;
    const std::size_t second = first + 1 < path.size() ? path.find('|', first + 1) : std::string::npos;
    const std::size_t third = second != std::string::npos && second + 1 < path.size() ? path.find('|', second + 1)
                                                                                        : std::string::npos;
    if (third == std::string::npos) {
        if (error != nullptr)
            *error = "Improperly formatted path: " + MaskPathPassword(path) + " Should be PATH|ID|PASSWORD|.";
        return false;
    }
    user = path.substr(first + 1, second - first - 1);
    password = path.substr(second + 1, third - second - 1);

    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string before = slashed.substr(0, first);
    const std::string after = slashed.substr(third + 1);
    if (!before.empty() && before.back() == '/' && !after.empty() && after.front() == '/')
        before.pop_back();
    path = before + after;
    NormalizePathSlashes(path);
    return true;
}
