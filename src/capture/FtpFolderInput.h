#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "capture/FolderInput.h"
#include "capture/ServiceInput.h"

class CComWireService;

// A watched folder named by an ftp URL (credentials may ride between bars): the folder input's
// rules over the file layer. One listing a poll gives every file's size and time; a file unchanged
// for more scans than the minimum is downloaded, oldest first, one per block, and deleted on the
// server once read. With scan twice the list file lives in the folder on the server.
class CFtpFolderInput : public IServiceInput {
public:
    explicit CFtpFolderInput(CComWireService& service) : m_Service(service) {}

    BlockRead ReadBlock(std::time_t now) override;
    void EndPoll() override;

    std::vector<tagSCAN_TWICE_FILES> m_ScanTwiceFiles;
    int m_nIdleTicks = 0;
    std::uint8_t m_bIdle = 0;

private:
    struct Listed {
        std::string name;
        std::int64_t size = 0;
        std::int64_t time = 0;
    };
    std::vector<Listed> ListInputFolder();
    std::string InputFilePath(const std::string& name) const;
    bool DeleteInputFile(const std::string& name) const;
    void SeeFile(const Listed& file);
    tagSCAN_TWICE_FILES* SelectReadyFile();
    bool ReadChosenFile(const tagSCAN_TWICE_FILES& entry);
    void LoadScanTwiceList();

    CComWireService& m_Service;
};
