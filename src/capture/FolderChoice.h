#pragma once
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FailureSpell.h"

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
// by, `polls` being those since the last round. The chosen file, or null; it is marked taken only
// once it is read. `notNow` as for ChooseReadyFile.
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

// The files of a watched folder whose step (the read, the delete) failed: each is tried again at a
// later round, after a wait that doubles with each failure in a row up to kMaxWaitRounds rounds,
// so a file that keeps failing costs little and holds up no other. The spell is said once when it
// starts and once when a try works again and no file is left failing; a file that left the folder
// drops out of it without a word.
class CFolderRetries {
public:
    static constexpr std::uint64_t kMaxWaitRounds = 64;

    // The step failed at `round`: true when that starts a spell, and its line is due.
    bool Failed(const std::string& name, std::uint64_t round);
    // The step worked: true when that ends the spell, and the line that says so is due.
    bool Worked(const std::string& name);
    // The file left the folder, or another took its name.
    void Forget(const std::string& name);
    bool Waits(const std::string& name, std::uint64_t round) const;
    // The file's step failed and has not worked since.
    bool Failing(const std::string& name) const { return m_Waits.count(name) != 0; }
    bool AnyFailing() const { return !m_Waits.empty(); }
    // The names that wait at `round`, added to `names`.
    void AddWaiting(std::uint64_t round, std::vector<std::string>& names) const;
    // After a scan: the files that are no longer in the folder drop out.
    template <typename Entries>
    void KeepListed(const Entries& entries) {
        if (m_Waits.empty())
            return;
        std::set<std::string> listed;
        for (const auto& entry : entries)
            listed.insert(entry.strName);
        for (auto at = m_Waits.begin(); at != m_Waits.end();)
            at = listed.count(at->first) != 0 ? std::next(at) : m_Waits.erase(at);
        EndQuietlyWhenNoneFails();
    }

private:
    struct Wait {
        int failures = 0;
        std::uint64_t until = 0;  // the first round it may be tried again
    };
    void EndQuietlyWhenNoneFails();

    std::map<std::string, Wait> m_Waits;
    CFailureSpell m_Spell;
};
