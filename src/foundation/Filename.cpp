/*
 * Splits station path texts into drive, folder, title and extension, and checks whether a path
 * names anything on disk by converting it to a native path first. SetPath fills all four parts at
 * once or leaves them all empty, and the getters join them back together. The free functions
 * prepare texts for use in paths: MakeValidFileName cleans a slug, BaseFolderText and
 * AddTrailingSeparator build folder texts, and IsBareFileName checks a name before it is joined to
 * a folder.
 */
#include "foundation/Filename.h"

#include "platform/FileSystem.h"
#include "platform/NativePath.h"

#include <string_view>

CFilename::CFilename(const std::string& path) { SetPath(path); }

void CFilename::SetPath(const std::string& path) {
    m_strPath = path;
    // Every part is cleared first, so an empty or unsplittable path leaves nothing from an earlier
    // SetPath behind; m_strPath still keeps the text as given.
    m_szDrive.clear();
    m_szDir.clear();
    m_szTitle.clear();
    m_szExt.clear();
    if (path.empty())
        return;

    std::string_view rest(path);
    std::string_view drive;
    // A drive is any first character followed by ':', as in "C:"; a later colon, as in "host:21",
    // stays in the rest.
    if (rest.size() >= 2 && rest[1] == ':') {
        drive = rest.substr(0, 2);
        rest.remove_prefix(2);
    }
    std::string_view dir;
    // Both separators count, so "C:\Wire/x.txt" gives the folder "\Wire/"; the folder keeps its
    // trailing separator and GetPath simply joins drive and folder.
    std::size_t lastSeparator = rest.find_last_of("\\/");
    if (lastSeparator != std::string_view::npos) {
        dir = rest.substr(0, lastSeparator + 1);
        rest.remove_prefix(lastSeparator + 1);
    }
    std::string_view ext;
    // Only the last dot starts the extension: "a.tar.gz" gives title "a.tar" and extension ".gz",
    // and ".profile" gives an empty title with extension ".profile"; a name without a dot has an
    // empty extension.
    std::size_t lastDot = rest.rfind('.');
    if (lastDot != std::string_view::npos) {
        ext = rest.substr(lastDot);
        rest = rest.substr(0, lastDot);
    }
    // A part too long for its field leaves the path unsplit rather than cut.
    if (drive.size() > kMaxDrive || dir.size() > kMaxPart || rest.size() > kMaxPart || ext.size() > kMaxPart)
        return;
    m_szDrive = drive;
    m_szDir = dir;
    m_szTitle = rest;
    m_szExt = ext;
}

bool CFilename::Exists() const {
    // Works on a copy, so the stored path keeps its trailing '\'; only one is dropped, so
    // "C:\Wire\\" still ends in '\'.
    std::string path = m_strPath;
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    // A NUL would silently cut the name short at the OS boundary.
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    return platform::StatPath(platform::ToNativePath(path)).has_value();
}

namespace {

// Each match is replaced where it is found and the search starts again at that same position:
// "a___b" with "__" to "_" becomes "a__b" and then "a_b".
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    // Searching on from the replacement catches the match it may form with what follows ("---").
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos))
        text.replace(pos, from.size(), to);
}

void RemoveAll(std::string& text, std::string_view characters) {
    std::erase_if(text, [characters](char c) { return characters.find(c) != std::string_view::npos; });
}

} // namespace

// The order matters: '&' and ' ' become '_' before the runs of "_" are collapsed, so "A & B"
// becomes "A___B" and then "A_B".
void MakeValidFileName(std::string& text, bool pathsAllowed) {
    // An empty slug gets a name before any step runs, and again at the end, because removing
    // characters can empty it ("()" ends as "z").
    if (text.empty())
        text = "z";
    for (char& c : text)
        if (c == '&' || c == ' ')
            c = '_';
    RemoveAll(text, "[]{}()?*',;#<>%$\"");
    if (!pathsAllowed)
        RemoveAll(text, ":\\/");
    // Each byte of a multibyte UTF-8 letter becomes its own '_', and the collapse below then
    // merges those runs into one.
    for (char& c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Control bytes and '|' would otherwise reach Linux file names.
        if (byte >= 0x80 || byte < 0x20 || byte == 0x7F || c == '|')
            c = '_';
    }
    ReplaceAll(text, "--", "-");
    ReplaceAll(text, "__", "_");
    if (text.empty())
        text = "z";
}

std::string BaseFolderText() {
    std::string folder = platform::BaseFolder();
    // Only one trailing '/' of the platform folder is dropped before the '\' is added.
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder + "\\";
}

void AddTrailingSeparator(std::string& path) {
    if (path.empty() || path.back() == '/' || path.back() == '\\')
        return;
    if (path.find('\\') != std::string::npos)
        path += '\\';
    else if (path.find('/') != std::string::npos)
        path += '/';
    else if (path.size() >= 2 && path[1] == ':')
        path += '\\';
    else if (path.find(':') != std::string::npos)
        path += '/';
    else
        path += '\\';
}

// ".." is refused anywhere in the name, so "a..b" is refused too.
bool IsBareFileName(const std::string& name) {
    return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos;
}
