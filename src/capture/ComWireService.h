#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "capture/ComPort.h"
#include "capture/WireService.h"
#include "foundation/FileString.h"

class CHalvor32Dlg;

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
    // The scan-twice file list and the category conversions join with the folder input and the
    // category lists.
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

private:
    enum class BlockRead { Kept, New, NotDue };

    void ShowInvalidSetting(const std::string& value);
    void ConfigureSerial(const std::string& value, const std::string& spec, int maxFifoBlocks);
    BlockRead ReadSerialBlock(std::time_t now);
    void EchoBlock();

    bool m_bPortEchoFailed = false;
};
