#pragma once
#include <cstdint>
#include <set>
#include <string>

class CStatusLog;
class CWireService;

// The folder of a weather receiver's product files, searched with a file spec (folder and
// wildcard mask, "C:\Weather\EMWin\data\*.*"): one whole file is one story.
class CProductFolder {
public:
    explicit CProductFolder(std::string fileSpec);

    // The service's ReadStory: takes the first file of the spec, in name order, that can be
    // opened with nobody else holding it and read in full (up to the story's size), as the
    // service's complete story, hands its bytes out and deletes it. With txtOnly, a file whose
    // extension is not ".txt" is deleted unread instead. False when no file was taken. A file
    // taken that cannot be deleted is reported to the log once.
    bool ReadStory(CWireService& service, bool txtOnly, CStatusLog& log, const std::uint8_t** ppRaw, int* pnRaw);

    std::string m_strFileSpec;
    // The file of the current story, without its folder.
    std::string m_strFileName;

private:
    bool TakeNextFile(CWireService& service, bool txtOnly, CStatusLog& log);
    bool ReadWhole(CWireService& service, const std::string& pathText);

    // Files read once that could not be deleted: never read again while they stay.
    std::set<std::string> m_StuckFiles;
};
