#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CComWireService;
struct tagSCAN_TWICE_FILES;

// Which files a watched folder's input takes and which it leaves, and the lines that say so; the
// same for a local folder and one on an FTP server. `folder` is the folder as a status line shows
// it (no password).

// The file a drained poll takes: the oldest not taken that stayed unchanged for more scans than
// the minimum, the list's order breaking ties. None while the wire file is not open: a story read
// then could only go on hold, so the file waits in the folder; one line a spell says so.
// What the choice needs of its service, so that it can run away from the tick; lines go to
// addLine.
using FolderLineSink = std::function<void(const std::string&)>;
struct FolderChoiceRules {
    bool captureEnabled = true;
    bool wireFileOpen = true;
    int minPasses = 0;
    int idleLimit = 0;  // polls between two choices while idle
};
FolderChoiceRules FolderChoiceRulesOf(CComWireService& service);

// `notNow`: names that may not be chosen this time.
tagSCAN_TWICE_FILES* ChooseReadyFile(const FolderChoiceRules& rules, const std::string& folder,
                                     std::vector<tagSCAN_TWICE_FILES>& entries, bool& wireFileClosedReported,
                                     const FolderLineSink& addLine, const std::vector<std::string>& notNow = {});

// A round's choice of the next file to read, the same for every watched folder: while idle (the
// last selection found nothing) the selection runs only once "DelayInSeconds" x 4 polls have gone
// by, `polls` being those since the last round; the file it chooses is marked taken. The chosen
// file, or null. `notNow` as for ChooseReadyFile.
tagSCAN_TWICE_FILES* PickReadyFile(const FolderChoiceRules& rules, const std::string& folder,
                                   std::vector<tagSCAN_TWICE_FILES>& entries, std::uint8_t& bIdle, int& nIdleTicks,
                                   int polls, bool& wireFileClosedReported, const FolderLineSink& addLine,
                                   const std::vector<std::string>& notNow = {});

// Names a scan leaves for good (a name that cannot be stored, a link): each is reported once while
// it stays in the folder. Skip for each one a scan meets, EndScan after the scan; a name that went
// and comes back is reported again.
class CSkippedFolderNames {
public:
    explicit CSkippedFolderNames(FolderLineSink addLine) : m_AddLine(std::move(addLine)) {}

    void Skip(const std::string& folder, const std::string& name, const char* reason);
    void EndScan();

private:
    FolderLineSink m_AddLine;
    std::set<std::string> m_Reported;
    std::set<std::string> m_MetThisScan;
};
