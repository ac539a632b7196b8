#pragma once
#include <cstdint>
#include <set>
#include <vector>
#include <string>

#include "capture/FolderLister.h"
#include "capture/ServiceContext.h"
#include "capture/WireService.h"
#include "capture/WireTypes.h"

class CFileString;

// A watched folder in which every file is one story; its first line names the slug, the category
// and the priority ("Budget talks e b"). The main dialog's instance watches TXT2BRW.
class CFileWireService : public CWireService {
public:
    static constexpr int kFolderWireType = kWireFileBase;
    // How long a close waits for a listing that does not end (a hung mount) before it leaves it.
    static constexpr std::uint32_t kStopWaitMs = 500;

    explicit CFileWireService(IServiceContext& context) : m_Context(context), m_Lister(context.Workers()) {}

    // Stores the folder ending in '\', creates it (an existing one is fine) and sets wire type 86.
    void SetDirectory(const std::string& folder);
    const std::string& Directory() const { return m_strFolder; }

    // A file that cannot be deleted is reported once and never becomes a story. The folder is
    // listed off the tick: a call takes the listing asked for before (AskListing), and asks for
    // one when none was.
    bool ReadStory(const std::uint8_t** ppRaw, int* pnRaw) override;
    // The listing the next ReadStory takes; the timer asks one tick before it runs the service.
    void AskListing();
    // The listing asked for is in (or waitMs went by: false).
    bool WaitListing(std::uint32_t waitMs) { return m_Lister.WaitIdle(waitMs); }
    // At the close: a listing that does not end in time is left, with a line.
    void StopListing();
    // The header came from the file itself.
    int ParseStory() override { return 1; }

protected:
    IServiceContext& Context() const { return m_Context; }
    // Native path of a file in the folder.
    std::string NativeFilePath(const std::string& name) const;
    // Files of the folder that are neither sub-folders nor known to be stuck, in listing order,
    // from the listing asked for: none until it is in.
    std::vector<std::string> ListFiles();
    // Deletes a file of the folder; a file that stays is reported once and skipped from then on.
    bool DeleteOrMarkStuck(const std::string& name);
    // One file of the folder into the story. A file that cannot be deleted is reported and
    // skipped from then on; with keepStuckStory its story, read this once, is still handed out.
    bool ReadFolderStory(const std::uint8_t** ppRaw, int* pnRaw, bool keepStuckStory);

    std::string m_strFolder;

private:
    void ApplyHeaderLine(const std::string& line);

    IServiceContext& m_Context;
    // Files that could not be deleted: one status line each, then left alone.
    std::set<std::string> m_StuckFiles;
    CFolderLister m_Lister;
};
