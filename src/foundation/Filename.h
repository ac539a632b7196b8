#pragma once
#include <string>

// A path text split into drive, folder, title and extension, the way the station names its files:
// "C:\Wire\News\story.txt" gives "C:", "\Wire\News\", "story" and ".txt".
class CFilename {
public:
    explicit CFilename(const std::string& path = std::string());
    virtual ~CFilename() = default;

    void SetPath(const std::string& path);

    std::string GetPath() const { return m_szDrive + m_szDir; }
    std::string GetTitle() const { return m_szTitle; }
    std::string GetExt() const { return m_szExt; }
    std::string GetFileName() const { return m_szTitle + m_szExt; }

    // The file or folder exists; a single trailing '\' is ignored so folders can be named either way.
    bool Exists() const;

    // Longest drive, folder, title and extension a path may have before it is left unsplit.
    static constexpr std::size_t kMaxDrive = 2;
    static constexpr std::size_t kMaxPart = 255;

    std::string m_strPath;
    std::string m_szDrive;
    std::string m_szDir;
    std::string m_szTitle;
    std::string m_szExt;
};

// Makes a story slug safe as a file name, in place. With pathsAllowed false, ':', '\' and '/' go too.
void MakeValidFileName(std::string& text, bool pathsAllowed);

// The base folder as a path text ending in '\'.
std::string BaseFolderText();

// Ends a folder path or URL with the separator it already uses: '\' for Windows-style paths and
// drives, '/' for URLs and host:port texts.
void AddTrailingSeparator(std::string& path);

// A name that stays inside the folder it is joined to: not empty, no separator, drive colon, ".."
// or NUL.
bool IsBareFileName(const std::string& name);
