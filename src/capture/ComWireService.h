#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "capture/ComPort.h"
#include "capture/WireService.h"
#include "foundation/FileString.h"

class CHalvor32Dlg;

// --- Watched folder input (FolderInput.cpp) ---
// One file seen in a watched folder.
struct tagSCAN_TWICE_FILES {
    std::string strName;       // without the folder
    std::int64_t tTime = 0;    // last-write time at the last scan
    std::int64_t nSize = 0;
    std::uint8_t bTaken = 0;   // chosen for reading
    int nPasses = 0;           // consecutive scans that found size and time unchanged; 1 at first sight
    std::uint8_t bNotSeen = 0; // not found by the running scan yet
    std::int64_t tMp3Time = 0; // wire type 127: last-access time of the .mp3 companion
    std::int64_t nMp3Size = 0; // wire type 127: the companion's size
};
// --- end of the watched folder block ---

// A "Service%u" value as the status lines and the service list show it: an http or https input
// loses the user and password that follow its URL; every other value is shown as it is.
std::string ServiceDisplayText(const std::string& value);

// The five fields of a serial input spec, scanned as "%ld,%ld,%c,%ld,%ld" would scan them, except
// that digit runs too large for 32 bits saturate. Returns how many fields were read, in order.
struct SerialSpec {
    int port = 0;
    int baud = 0;
    char parity = 0;
    int dataBits = 0;
    int stopBits = 0;
};
int ScanSerialSpec(const std::string& spec, SerialSpec& out);

// A wire service that reads an input of its own: a serial port, a watched folder or an HTTP URL,
// chosen by the service's "Service%u" value. The base of every feed class.
class CComWireService : public CWireService {
public:
    static constexpr int kInputSerial = 0;
    static constexpr int kInputFolder = 1;
    static constexpr int kInputUrl = 2;
    static constexpr int kInputBufferSize = 2000000;

    CComWireService();
    ~CComWireService() override;

    // value is the whole "Service%u" value; maxFifoBlocks the "MaxFifoBuffers" start-up read.
    void ConfigureInput(const std::string& value, int maxFifoBlocks);
    bool IsInputOpen() const;

    void ReadSettings(const std::string& section, const std::string& iniPath) override;
    bool ReadStory(const std::uint8_t** ppRaw, int* pnRaw) override;
    // One poll of the input. bFeed false reads the block without feeding it, for a service that
    // feeds m_InputBuffer from m_nInputPos itself.
    virtual bool ReadInput(const std::uint8_t** ppRaw, int* pnRaw, bool bFeed);

    void SendTestLine();

    // The last block meant for the port echo file could not be opened or written there.
    bool PortEchoFailed() const { return m_bPortEchoFailed; }

    std::uint8_t m_bPortEcho = 0;
    CComPort m_Port;
    // The input block and one byte for a terminating zero.
    std::unique_ptr<std::uint8_t[]> m_InputBuffer;
    int m_nInputPos = 0;
    int m_nInputCount = 0;
    char m_szTestLine[3][256] = {
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\r\n",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*(\r\n",
    };
    int m_nNextTestLine = 0;
    CHalvor32Dlg* m_pMainDlg = nullptr;
    std::string m_strInput;
    std::uint8_t m_bScanTwice = 0;
    // The category conversions join with the category lists.
    std::uint8_t m_bTranslateTakeAudio = 0;
    std::string m_strAudioPath;
    CFileString m_InputFile;
    int m_nInputFileLength = 0;
    int m_nIdleTicks = 0;
    std::uint8_t m_bIdle = 0;
    std::string m_strUrlUser;
    std::string m_strUrlPassword;
    std::int64_t m_nLastUrlPoll = 0;
    std::int64_t m_nLastUrlSuccess = 0;

    // --- Watched folder input (FolderInput.cpp) ---
    static constexpr const char* kScanTwiceListName = "$HalvorScanTwice.dat";
    std::vector<tagSCAN_TWICE_FILES> m_ScanTwiceFiles;
    // The file last read from the folder stayed there: it could not be deleted. Its entry stays
    // taken, so it is not read again unless it changes.
    bool InputDeleteFailed() const { return m_bInputDeleteFailed; }
    // --- end of the watched folder block ---

private:
    enum class BlockRead { Kept, New, NotDue };

    void ShowInvalidSetting(const std::string& value);
    void ConfigureSerial(const std::string& value, const std::string& spec, int maxFifoBlocks);
    BlockRead ReadSerialBlock(std::time_t now);
    // The main dialog's "Time last checked: %s", for the serial and folder inputs.
    void SetLastCheckedNow(std::time_t now);
    void EchoBlock();

    bool m_bPortEchoFailed = false;

    // --- Watched folder input (FolderInput.cpp) ---
    BlockRead ReadFolderBlock(std::time_t now);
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

    std::string m_strInputNative;  // the folder at the OS boundary, for this poll
    bool m_bInputDeleteFailed = false;
    // --- end of the watched folder block ---
};
