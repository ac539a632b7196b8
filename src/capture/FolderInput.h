#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/FileInHand.h"
#include "capture/FolderChoice.h"
#include "capture/FolderScan.h"
#include "capture/FolderSettle.h"
#include "capture/ScanTwiceList.h"
#include "capture/ServiceInput.h"
#include "platform/FileSystem.h"

class CComWireService;
namespace platform {
class File;
}

// One file seen in a watched folder.
struct tagSCAN_TWICE_FILES {
    std::string strName;       // without the folder
    std::int64_t tTime = 0;    // last-write time at the last scan
    std::int64_t nSize = 0;
    std::uint8_t bTaken = 0;   // chosen for reading
    int nPasses = 0;           // consecutive scans that found size and time unchanged; 1 at first sight
    std::uint8_t bNotSeen = 0; // not found by the running scan yet
    // Files with an audio companion (the ".mp3" of the title; on an FTP server also the audio a
    // type-124 item names): its last-access time, on a server its listed time, and its size.
    std::int64_t tMp3Time = 0;
    std::int64_t nMp3Size = 0;
    // Taken, but not every story of it is stored yet: the list file shows it untaken, so a
    // station stopped before then reads it again.
    std::uint8_t bUnstored = 0;
    platform::FileInfo seen;   // the file as this scan found it
};

// A watched folder (the service's m_strInput): each file is read once it stayed unchanged for more
// scans than the minimum, oldest first, one file per block, and deleted once every story cut from
// its block is kept (IServiceInput::StoryDone). With scan twice the seen-file list lives on in the
// folder between runs. While the wire file is not open no file is taken.
class CFolderInput : public IServiceInput {
public:
    static constexpr const char* kScanTwiceListName = "$HalvorScanTwice.dat";

    explicit CFolderInput(CComWireService& service) : m_Service(service) {}

    BlockRead ReadBlock(std::time_t now) override;
    void EndPoll() override;
    void StoryDone(bool kept) override;

    // The file last read from the folder stayed there: it could not be deleted. Its entry stays
    // taken, so it is not read again unless it changes (CFolderSettle).
    bool InputDeleteFailed() const { return m_Settle.DeleteFailed(); }

    std::vector<tagSCAN_TWICE_FILES> m_ScanTwiceFiles;
    int m_nInputFileLength = 0;
    int m_nIdleTicks = 0;
    std::uint8_t m_bIdle = 0;

private:
    // The folder's file operations, by name inside the folder; the file layer for ftp URLs takes
    // its place here.
    void ListInputFolder();
    std::string InputFilePath(const std::string& name) const;
    bool DeleteInputFile(const std::string& name) const;
    // The name as this poll's listing holds it: exactly, else differing only in ASCII case.
    const std::string* FindListed(const std::string& name) const;

    void ScanInputFolder();
    void SeeFile(const std::string& name, const platform::FileInfo& info);
    bool ReferencesReady(const std::string& name);
    bool ReadChosenFile(tagSCAN_TWICE_FILES& entry);
    bool ReadWholeBlock(platform::File& file, std::int64_t length);
    void SettleBlock();
    const std::optional<platform::FileInfo>& ListFileNow();
    void LoadScanTwiceList();
    void WriteScanTwiceList();

    CComWireService& m_Service;
    // The folder at the OS boundary, resolved once and again only when it cannot be listed.
    std::string m_strInputNative;
    platform::FolderReader m_Folder;
    std::vector<std::string> m_Listing;  // this poll's names
    CFileInHand<platform::FileInfo> m_BlockFile;
    CSkippedFolderNames m_SkippedNames{StatusLineSink(m_Service)};
    CFolderSettle m_Settle{StatusLineSink(m_Service)};
    CScanTwiceIndex m_Index;
    FolderScanRules m_ScanRules;  // the service as this scan found it
    bool m_bWireFileClosedReported = false;
    CScanTwiceListWritten<platform::FileInfo> m_ListWritten;
    std::optional<platform::FileInfo> m_ListNow;  // the list file as this poll found it
    bool m_ListLooked = false;
    // The list file is in the folder and the list was empty when last written or looked at.
    bool m_bListQuiet = false;
    bool m_bQuietPoll = false;  // this poll: the list quiet, and no entry came or went since
};
