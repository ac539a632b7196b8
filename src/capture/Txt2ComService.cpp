#include "capture/Txt2ComService.h"

#include <array>
#include <cstdio>

#include "capture/ServiceContext.h"
#include "platform/LeaseProbe.h"

Ctxt2COMService::Ctxt2COMService(IServiceContext& context)
    : CFileWireService(context), m_Port(std::make_unique<CComPort>()) {
    m_Port->SetInputFifoLimit(1);
}

bool Ctxt2COMService::OpenPort(const std::string& value) {
    char name[256] = {};
    long port = 0, baud = 0, dataBits = 0, stopBits = 0;
    char parityLetter = 0;
    if (std::sscanf(value.c_str(), "%255[^,],%ld,%ld,%c,%ld,%ld", name, &port, &baud, &parityLetter, &dataBits,
                    &stopBits) < 6) {
        Context().ShowMessageBox("Invalid INI setting: " + value);
        return false;
    }
    std::uint8_t parity = 0;
    switch (parityLetter) {
    case 'E': case 'e': parity = 2; break;
    case 'O': case 'o': parity = 1; break;
    case 'M': case 'm': parity = 3; break;
    case 'S': case 's': parity = 4; break;
    default: break;
    }
    // Out-of-range numbers are refused by the port rather than wrapped into valid ones.
    if (port < 0 || port > 0xFFFF || baud <= 0 || baud > 4000000 || dataBits < 0 || dataBits > 255)
        return false;
    m_Port->Open(static_cast<int>(port), static_cast<int>(baud), parity, stopBits == 2 ? 2 : 1,
                 static_cast<std::uint8_t>(dataBits));
    m_Port->StartReading();
    return m_Port->IsOpen();
}

bool Ctxt2COMService::ReadStory(const std::uint8_t** /*ppRaw*/, int* /*pnRaw*/) { return false; }

bool Ctxt2COMService::ChooseNextFile() {
    for (const std::string& name : ListFiles()) {
        m_strCurrentFile = m_strFolder + name;
        if (platform::LeaseProbe(NativeFilePath(name), platform::LeaseKind::Exclusive) != platform::LeaseState::Free)
            continue;
        if (m_File.Open(m_strCurrentFile, CFileString::modeReadWrite | CFileString::shareExclusive |
                                              CFileString::modeNoFollow)) {
            m_strCurrentName = name;
            m_bSending = true;
            m_File.SeekToBegin();
            return true;
        }
    }
    return false;
}

void Ctxt2COMService::StopSending() {
    m_bSending = false;
    m_File.Close();
}

bool Ctxt2COMService::SendNextChunk(bool continueOnly) {
    // A lost line is opened again first; until it is back, a file waits whole in the folder.
    m_Port->KeepOpen(Context().StatusLog(), "TXT2COM");
    std::array<std::uint8_t, kChunkSize> buffer{};
    const bool started = !continueOnly && !m_bSending && ChooseNextFile();
    if (!m_bSending)
        return started;
    const std::size_t read = m_File.Read(buffer.data(), buffer.size());
    if (read > 0) {
        int taken = 0;
        if (m_Port->WriteSome(buffer.data(), static_cast<int>(read), kWriteBoundMs, &taken) != S_OK) {
            // The line failed: the file stays and goes out whole at a later choice.
            StopSending();
            return started;
        }
        if (static_cast<std::size_t>(taken) < read) {
            // The line is full. The file's position is how far it has gone out: back it up to the
            // first byte not taken, which a later tick offers again.
            m_File.Seek(-static_cast<std::int32_t>(read - static_cast<std::size_t>(taken)), CFileString::current);
            return started;
        }
    }
    if (read < buffer.size()) {
        StopSending();
        DeleteOrMarkStuck(m_strCurrentName);
    }
    return started;
}
