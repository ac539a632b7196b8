/*
 * Sorts a watched folder's names into skipped, storable or not, and turns names, folders and paths
 * into text for status lines. ShownPath splits a path at its last separator or bar and joins
 * ShownFolder of the folder to ShownName of the name; ShownFolder masks the password first.
 */
#include "capture/FolderNames.h"

#include "access/FtpPath.h"
#include "capture/ScanTwiceList.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace {

// From the last '.', or empty.
std::string ExtensionOf(const std::string& name) {
    // "a.b.txt" gives ".txt"; a name with no dot gives empty, which matches no extension, so the
    // filter skips it.
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool ExtensionIsOneOf(const std::string& extension, std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&](const char* e) { return platform::EqualsNoCase(extension, e); });
}

} // namespace

bool IsSkippedFolderName(const std::string& name, bool filterLimitExtensions) {
    if (platform::EqualsNoCase(name, "$inuse.dat") || name == kScanTwiceListName)
        return true;
    const std::string extension = ExtensionOf(name);
    if (ExtensionIsOneOf(extension, {".mp2", ".wav", ".mp3", ".mpg"}))
        return true;
    return filterLimitExtensions && !ExtensionIsOneOf(extension, {".txt", ".anpa"});
}

bool IsStorableName(const std::string& name) {
    // A server may list "." or ".." as a plain file: a path ending in one names a folder.
    return name != "." && name != ".." && name.find_first_of("\r\n\\/") == std::string::npos;
}

std::string ShownName(std::string name) {
    // The cast keeps bytes from 0x80 up as they are; only those below 0x20 and 0x7f become '?'.
    std::replace_if(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '?');
    return name;
}

std::string ShownPath(const std::string& path) {
    // Behind an ftp URL's credentials the name follows the last bar.
    const std::size_t cut = path.find_last_of("\\/|");
    if (cut == std::string::npos)
        return ShownName(path);
    std::string folder = path.substr(0, cut + 1);
    // "C:\Stories/s\" finds '\' at index 2, so every later '/' becomes '\'.
    const std::size_t first = folder.find_first_of("\\/", 2);
    if (folder.size() >= 3 && folder[1] == ':' && std::isalpha(static_cast<unsigned char>(folder[0])) &&
        first != std::string::npos) {
        const char separator = folder[first];
        std::replace_if(folder.begin() + 2, folder.end(), [](char c) { return c == '\\' || c == '/'; }, separator);
    }
    return ShownFolder(folder) + ShownName(path.substr(cut + 1));
}

std::string ShownFolder(const std::string& folder) {
    std::string shown = MaskPathPassword(folder);
    // A folder that does not end in '\' needs no change.
    if (shown.size() < 2 || shown.back() != '\\')
        return shown;
    if (IsUrlPath(shown)) {
        shown.pop_back();
        if (shown.back() != '|' && shown.back() != '/')
            shown += '/';
    } else if (shown.front() == '/') {
        shown.back() = '/';
    }
    return shown;
}
