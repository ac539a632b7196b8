#pragma once
#include <string>
#include <vector>

#include "capture/FolderAccess.h"
#include "platform/FileSystem.h"

// A watched folder on this machine. Names are looked at inside the open folder, never by full
// path, and a link is never followed; a file its writer still holds is not ready.
class CLocalFolderAccess : public IFolderAccess {
public:
    // `folder` as the service names it, ending in its separator.
    explicit CLocalFolderAccess(std::string folder);

    const std::string& Shown() const override { return m_strShown; }
    const std::vector<FolderEntry>* List(const FolderKnown& known) override;
    std::string Failure() const override { return m_strFailure; }
    bool ListedAgain() const override { return m_Folder.ServedAgain(); }
    FolderLook LookAgain(const std::string& name, const FolderVersion& read) override;
    std::optional<CompanionSeen> Companion(const FolderScanRules& rules, const FolderEntry& file) override;
    bool ReferencesReady(const std::string& name) override;
    ReadResult Read(FolderRead& read, std::string& bytes) override;
    bool Remove(const std::string& name) override;
    void ReadList(std::vector<tagSCAN_TWICE_FILES>& entries) override;
    bool WriteList(const std::string& text, bool listed) override;

private:
    std::string NativePath(const std::string& name) const { return m_strNative + name; }
    // The name as this listing holds it: exactly, else differing only in ASCII case.
    const std::string* FindListed(const std::string& name) const;

    const std::string m_strFolder;
    const std::string m_strShown;
    std::string m_strFailure;
    // The folder at the OS boundary, resolved once and again only when it cannot be listed.
    std::string m_strNative;
    platform::FolderReader m_Folder;
    std::vector<std::string> m_Names;  // this listing's, sorted ignoring case
    std::vector<FolderEntry> m_Listing;
};
