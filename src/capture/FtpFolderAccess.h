#pragma once
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "access/FTPFile.h"
#include "capture/FolderAccess.h"

// A watched folder named by an ftp URL (credentials may ride between bars), through the file
// layer. One listing gives every file's size and time, and leaves out folders and links. Every
// operation waits out the station's FTP pacing.
class CFtpFolderAccess : public IFolderAccess {
public:
    // The most a download of a file listed without a byte count may bring; one listed with one
    // brings no more than that.
    static constexpr std::int64_t kUnlistedDownloadLimit = 64 * 1024 * 1024;

    // `folder` as the service names it, ending in its separator.
    explicit CFtpFolderAccess(std::string folder);

    const std::string& Shown() const override { return m_strShown; }
    const std::vector<FolderEntry>* List() override;
    std::string Failure() const override { return m_strFailure; }
    FolderLook Look(const std::string& name) override;
    std::optional<CompanionSeen> Companion(const FolderScanRules& rules, const FolderEntry& file) override;
    bool ReferencesReady(const std::string& name) override;
    void EndScan() override;
    ReadResult Read(FolderRead& read, std::string& bytes) override;
    bool Remove(const std::string& name) override;
    void ReadList(std::vector<tagSCAN_TWICE_FILES>& entries) override;
    bool WriteList(const std::string& text, bool listed) override;

private:
    // The names a type-124 item gives its audio, read once for each version of the item.
    struct ItemReferences {
        FolderVersion version;
        bool read = false;  // the item could be read
        bool seen = false;  // by this scan
        std::vector<std::string> names;
    };

    // The folder's listing; none when the server gave none (m_strFailure says why).
    std::optional<std::vector<FolderEntry>> ListFolder();
    std::string FilePath(const std::string& name) const { return m_strFolder + name; }
    ItemReferences& ReferencesOf(const FolderEntry& file);

    const std::string m_strFolder;
    const std::string m_strShown;
    std::string m_strFailure;
    std::vector<FolderEntry> m_Listing;
    std::unordered_map<std::string, const FolderEntry*> m_ByName;  // filled when a scan asks
    std::map<std::string, ItemReferences> m_References;
    // The file being read block after block, downloaded once.
    std::unique_ptr<CFTPFile> m_pOpen;
    std::string m_strOpenName;
    FolderVersion m_OpenVersion;
    std::int64_t m_nOpenAt = 0;
    std::int64_t m_nOpenLength = 0;
};
