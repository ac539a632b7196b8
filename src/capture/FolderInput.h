#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "capture/ServiceInput.h"
#include "foundation/FileString.h"

class CComWireService;

// One file seen in a watched folder.
struct tagSCAN_TWICE_FILES {
    std::string strName;       // without the folder
    std::int64_t tTime = 0;    // last-write time at the last scan
    std::int64_t nSize = 0;
    std::uint8_t bTaken = 0;   // chosen for reading
    int nPasses = 0;           // consecutive scans that found size and time unchanged; 1 at first sight
    std::uint8_t bNotSeen = 0; // not found by the running scan yet
    std::int64_t tMp3Time = 0; // files with an mp3 companion: its last-access time
    std::int64_t nMp3Size = 0; // and its size
};

// A watched folder (the service's m_strInput): each file is read once it stayed unchanged for more
// scans than the minimum, oldest first, one file per block, and deleted once read. With scan twice
// the seen-file list lives on in the folder between runs.
class CFolderInput : public IServiceInput {
public:
    static constexpr const char* kScanTwiceListName = "$HalvorScanTwice.dat";

    explicit CFolderInput(CComWireService& service) : m_Service(service) {}

    BlockRead ReadBlock(std::time_t now) override;
    void EndPoll() override;

    // The file last read from the folder stayed there: it could not be deleted. Its entry stays
    // taken, so it is not read again unless it changes.
    bool InputDeleteFailed() const { return m_bInputDeleteFailed; }

    std::vector<tagSCAN_TWICE_FILES> m_ScanTwiceFiles;
    CFileString m_InputFile;
    int m_nInputFileLength = 0;
    int m_nIdleTicks = 0;
    std::uint8_t m_bIdle = 0;

private:
    // The folder's file operations, by name inside the folder; the file layer for ftp URLs takes
    // its place here.
    std::vector<std::string> ListInputFolder() const;
    std::string InputFilePath(const std::string& name) const;
    bool DeleteInputFile(const std::string& name) const;

    void ScanInputFolder();
    void SeeFile(const std::string& name);
    bool ReferencesReady(const std::string& name);
    tagSCAN_TWICE_FILES* SelectReadyFile();
    bool ReadChosenFile(tagSCAN_TWICE_FILES& entry);
    void TranslateTakeAudio(const std::string& name);
    void LoadScanTwiceList();
    void WriteScanTwiceList();

    CComWireService& m_Service;
    std::string m_strInputNative;  // the folder at the OS boundary, for this poll
    bool m_bInputDeleteFailed = false;
};
