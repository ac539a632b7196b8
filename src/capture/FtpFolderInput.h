#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "capture/FileInHand.h"
#include "capture/FolderChoice.h"
#include "capture/FolderInput.h"
#include "capture/FolderScan.h"
#include "capture/ServiceInput.h"

class CComWireService;

// A watched folder named by an ftp URL (credentials may ride between bars): the folder input's
// rules over the file layer. One listing a poll gives every file's size and time; a file unchanged
// for more scans than the minimum is downloaded, oldest first, one per block, and deleted on the
// server once every story cut from its block is kept (IServiceInput::StoryDone). While the wire
// file is not open no file is taken. With scan twice the list file lives in the folder on the
// server.
class CFtpFolderInput : public IServiceInput {
public:
    explicit CFtpFolderInput(CComWireService& service) : m_Service(service) {}

    BlockRead ReadBlock(std::time_t now) override;
    void EndPoll() override;
    void StoryDone(bool kept) override;

    std::vector<tagSCAN_TWICE_FILES> m_ScanTwiceFiles;
    int m_nIdleTicks = 0;
    std::uint8_t m_bIdle = 0;

private:
    struct Listed {
        std::string name;
        std::int64_t size = 0;
        std::int64_t time = 0;
    };
    // A file as the listing shows it: a new one under the same name differs in size or time.
    struct ListedVersion {
        std::int64_t size = 0;
        std::int64_t time = 0;
    };
    // The names a type-124 item gives its audio, read once for each version of the item.
    struct ItemReferences {
        ListedVersion version;
        bool read = false;  // the item could be read
        bool seen = false;  // by this scan
        std::vector<std::string> names;
    };
    using ListedByName = std::unordered_map<std::string, const Listed*>;

    // The names a listing of the folder, or of one file in it, gives.
    std::vector<Listed> ListInput(const std::string& path);
    std::string InputFilePath(const std::string& name) const;
    bool DeleteInputFile(const std::string& name) const;
    // The folder as status lines show it: without the password.
    std::string ShownFolder() const;
    void SeeFile(const Listed& file, const ListedByName& listed);
    std::optional<CompanionSeen> CompanionOf(const Listed& file, const ListedByName& listed);
    ItemReferences& ReferencesOf(const Listed& file);
    tagSCAN_TWICE_FILES* FindEntry(const std::string& name);
    bool ReadChosenFile(tagSCAN_TWICE_FILES& entry);
    void SettleBlock();
    void LoadScanTwiceList();

    CComWireService& m_Service;
    CFileInHand<ListedVersion> m_BlockFile;
    CSkippedFolderNames m_SkippedNames{m_Service};
    bool m_bWireFileClosedReported = false;
    std::map<std::string, ItemReferences> m_References;
};
