#pragma once
#include <memory>
#include <string>

#include "capture/ComPort.h"
#include "capture/FileWireService.h"
#include "foundation/FileString.h"

// The TXT2COM folder: every file dropped there goes out of a serial port, 256 bytes a tick, and
// is deleted once it was sent. It never yields a story.
class Ctxt2COMService : public CFileWireService {
public:
    static constexpr int kChunkSize = 256;
    // How long one tick's piece may wait for room on the line: not at all. What the line does not
    // take goes on a later tick, so a stalled receiver never holds the other services.
    static constexpr int kWriteBoundMs = 0;

    explicit Ctxt2COMService(IServiceContext& context);

    // "name,port,baud,parity,data bits,stop bits"; fewer fields show "Invalid INI setting: %s".
    // True when the port opened.
    bool OpenPort(const std::string& value);

    bool ReadStory(const std::uint8_t** ppRaw, int* pnRaw) override;

    // One piece of the file being sent, from the first byte the line has not taken yet; with
    // continueOnly false an idle sender first chooses the next file. True when this call started a
    // file.
    bool SendNextChunk(bool continueOnly);
    bool IsSending() const { return m_bSending; }

private:
    bool ChooseNextFile();
    void StopSending();

    std::unique_ptr<CComPort> m_Port;
    bool m_bSending = false;
    CFileString m_File;
    std::string m_strCurrentName;
    std::string m_strCurrentFile;
};
