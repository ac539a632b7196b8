// The FTP client's data connection: file transfers both ways and listings into the shared table.
#include "access/FtpClient.h"

#include "access/FtpClientPool.h"
#include "access/FtpReply.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"

#include <cstdio>
#include <cstring>

namespace wsa = platform::wsa;

thread_local std::array<tagFTP_CLIENT_FILE_FIND, kFtpFileFindEntries> g_FtpClientFileFindStruct;
thread_local int g_nCurrentFileFind = 0;

namespace {

// Nine listings at most: the last entry is never handed out.
constexpr int kMaxOpenListings = kFtpFileFindEntries - 1;
constexpr std::size_t kListingBuffer = 500000;

// "ftp://host/dir/file" is sent as "/dir/file"; anything else as it stands.
std::string RemotePathOf(const std::string& remotePath) {
    if (remotePath.size() > 6 && platform::EqualsNoCase(remotePath.substr(0, 6), "ftp://")) {
        const std::size_t slash = remotePath.find('/', 7);
        if (slash != std::string::npos)
            return remotePath.substr(slash);
    }
    return remotePath;
}

} // namespace

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": only the port counts. The data connection goes
// to the host the control connection reached, whatever host the reply names.
bool CFtpClient::ReadPassiveAddress() {
    if (!ReadPassivePort(m_strRetMsg, m_nPassivePort))
        return false;
    m_DataAddress = m_ControlAddress;
    m_DataAddress.sin_port = htons(m_nPassivePort);
    return true;
}

bool CFtpClient::EstablishDataConnection() {
    CloseDataSocket();
    int status = 0;
    m_DataSocket = m_Pump.OpenAndConnect(kDataChannel, m_DataAddress, status);
    if (status == wsa::kWouldBlock) {
        m_nDataTimeout = kTimeoutMs;
        m_bDataConnecting = true;
    } else if (m_DataSocket == 0) {
        m_bDataConnecting = false;
    }
    return m_DataSocket != 0;
}

void CFtpClient::OnWinsockDataNotify(int event, int error) {
    if (error != 0) {
        CloseDataSocket();
        m_bDataConnecting = m_bDataReceiving = m_bDataSending = false;
        m_nDataTimeout = 0;
        return;
    }
    switch (event) {
    case wsa::kRead:
        ReadData();
        break;
    case wsa::kWrite:
        WriteData();
        break;
    case wsa::kConnect:
        m_bDataConnecting = false;
        m_nDataTimeout = 0;
        break;
    case wsa::kClose:
        m_bDataConnecting = false;
        m_nDataTimeout = 0;
        // What the server sent before it closed is read to the end first; before the transfer
        // reads at all, the socket stays for it to do so.
        if (m_bDataReceiving)
            ReadData();
        if (m_bDataReceiving || m_bDataSending) {
            m_bDataReceiving = m_bDataSending = false;
            CloseDataSocket();
        }
        break;
    default:
        break;
    }
}

void CFtpClient::WaitForDataTransfer() {
    m_Pump.PumpWhile([this] { return DataBusy() && !Cancelled(); });
    AbandonDataAfterStop();
}

void CFtpClient::AbandonDataAfterStop() {
    if (!DataBusy() || !Cancelled())
        return;
    if (m_bDataReceiving || m_bDataSending)
        m_nDataError = -1;
    FinishData();
    m_bDataConnecting = false;
}

bool CFtpClient::ListingRefused() const {
    if (m_ReplyQueue.empty() || m_ReplyQueue.front().text.empty())
        return false;
    const char first = m_ReplyQueue.front().text[0];
    return first == '4' || first == '5';
}

// A refused listing brings no data: its data connection is not waited out.
void CFtpClient::WaitForListing() {
    m_Pump.PumpWhile([this] { return DataBusy() && !ListingRefused() && !Cancelled(); });
    AbandonDataAfterStop();
}

void CFtpClient::FinishData() {
    CloseDataSocket();
    m_bDataReceiving = false;
    m_bDataSending = false;
    m_nDataTimeout = 0;
}

void CFtpClient::ReadData() {
    if (!m_bDataReceiving)
        return;
    const bool toFile = m_LocalFile.IsOpen();
    for (;;) {
        int error = 0;
        const long count = toFile ? m_Pump.Receive(m_DataSocket, m_DataBuffer.data(), m_DataBuffer.size(), error)
                                  : m_Pump.Receive(m_DataSocket, m_pListing + m_nListingLength,
                                                   m_nListingCapacity - m_nListingLength, error);
        // Also a full listing buffer: the listing ends there.
        if (count == 0) {
            m_nDataError = 0;
            FinishData();
            return;
        }
        if (count < 0) {
            if (error == wsa::kWouldBlock) {
                m_nDataTimeout = kTimeoutMs;
                return;
            }
            m_nDataError = -1;
            FinishData();
            return;
        }
        if (toFile && m_nReceiveLimit >= 0 && m_nReceived + count > m_nReceiveLimit) {
            // A server that sends more than the file holds could fill the disk.
            m_nDataError = kReceiveLimitPassed;
            FinishData();
            return;
        }
        m_nReceived += count;
        if (!toFile) {
            m_nListingLength += static_cast<std::size_t>(count);
        } else if (!m_LocalFile.Write(m_DataBuffer.data(), static_cast<std::size_t>(count))) {
            m_nDataError = -2;
            FinishData();
            return;
        }
    }
}

void CFtpClient::WriteData() {
    if (!m_bDataSending)
        return;
    for (;;) {
        if (m_nPendingData == 0 && m_LocalFile.IsOpen()) {
            const std::int64_t count = m_LocalFile.Read(m_DataBuffer.data(), kUploadPiece);
            if (count < 0) {
                // A file we could not read to its end was not sent whole.
                m_nDataError = -1;
                FinishData();
                return;
            }
            m_nPendingData = static_cast<std::size_t>(count);
        }
        if (m_nPendingData == 0) {
            // Closing the data connection tells the server the file is complete.
            m_nDataError = 0;
            FinishData();
            return;
        }
        int error = 0;
        const long sent = m_Pump.Send(m_DataSocket, m_DataBuffer.data(), m_nPendingData, error);
        if (sent >= 0) {
            m_nPendingData -= static_cast<std::size_t>(sent);
            std::memmove(m_DataBuffer.data(), m_DataBuffer.data() + sent, m_nPendingData);
            continue;
        }
        m_nDataError = error;
        if (error == wsa::kWouldBlock) {
            m_nDataTimeout = kTimeoutMs;
            return;
        }
        m_strRetMsg = "Network error";
        FinishData();
        return;
    }
}

bool CFtpClient::MoveFile(const std::string& remotePath, const std::string& localPath, bool download, bool) {
    m_strErrorMsg.clear();
    m_nDataError = 0;
    m_nReceived = 0;
    const std::string nativePath = platform::ToNativePath(localPath);
    const bool opened =
        download ? m_LocalFile.Open(nativePath,
                                    platform::File::WriteOnly | platform::File::Create | platform::File::Truncate |
                                        platform::File::NoFollow)
                 : m_LocalFile.Open(nativePath, platform::File::ReadOnly);
    if (opened)
        Transfer(remotePath, download);
    else
        m_strErrorMsg = "Failure trying to open file on local machine.";
    m_LocalFile.Close();
    CloseDataSocket();
    m_bDataConnecting = m_bDataReceiving = m_bDataSending = false;
    m_nDataTimeout = 0;
    return true;
}

// The steps of a transfer once the local file is open; the first that fails names itself.
void CFtpClient::Transfer(const std::string& remotePath, bool download) {
    m_nPendingData = 0;
    if (!FtpCommand("TYPE I", 2)) {
        m_strErrorMsg = "Failure trying to set Binary mode.";
        return;
    }
    if (!FtpCommand("PASV", 2)) {
        m_strErrorMsg = "Failure trying to set PASV mode.";
        return;
    }
    if (!ReadPassiveAddress()) {
        m_strErrorMsg = "Failure trying to decode IP address and Port number.";
        return;
    }
    if (!WriteCommandString((download ? "RETR " : "STOR ") + RemotePathOf(remotePath))) {
        m_strErrorMsg = "Failure trying to Send command string.";
        return;
    }
    if (!EstablishDataConnection())
        m_strErrorMsg = "Failure trying to Establish Data Connection.";
    WaitForDataTransfer();
    if (!ReadResponeString() || m_nReplyClass != 1) {
        m_strErrorMsg = "Failure from trying to Send command string.";
        return;
    }
    if (download) {
        m_bDataReceiving = true;
        ReadData();
    } else {
        m_bDataSending = true;
        WriteData();
    }
    WaitForDataTransfer();
    CloseDataSocket();
    if (!ReadResponeString() || m_nReplyClass != 2 || m_nDataError != 0) {
        char error[32];
        std::snprintf(error, sizeof error, " DataError: %X", static_cast<unsigned>(m_nDataError));
        m_strErrorMsg = "Failure during data transfer. m_strRetMsg: " + m_strRetMsg + error;
    }
}

int CFtpClient::FindFirst(const std::string& remoteName, int* found) {
    if (found != nullptr)
        *found = 0;
    if (g_nCurrentFileFind >= kMaxOpenListings)
        return -1;
    const int handle = g_nCurrentFileFind++;
    tagFTP_CLIENT_FILE_FIND& entry = g_FtpClientFileFindStruct[static_cast<std::size_t>(handle)];
    entry = tagFTP_CLIENT_FILE_FIND{};
    m_nDataError = 0;
    m_strFailure.clear();
    if (!FtpCommand("TYPE I", 2) || !FtpCommand("PASV", 2)) {
        m_strFailure = ReplyText();
        return handle;
    }
    if (!ReadPassiveAddress()) {
        m_strFailure = "The server's PASV reply names no port: " + ReplyText();
        return handle;
    }
    if (!WriteCommandString("LIST " + remoteName)) {
        m_strFailure = remoteName.find_first_of(std::string("\r\n\0", 3)) != std::string::npos
                           ? "The name holds a line break."
                           : "The server closed the connection.";
        return handle;
    }
    EstablishDataConnection();
    WaitForListing();

    // Only what the server sends is read, and the zero byte after it: clearing 500 KB at every
    // listing was a quarter of what an idle FTP folder costs.
    entry.m_szDirBuffer = std::make_unique_for_overwrite<char[]>(kListingBuffer);
    m_pListing = entry.m_szDirBuffer.get();
    m_nListingCapacity = kListingBuffer - 1;
    m_nListingLength = 0;
    const bool refused = ListingRefused();
    m_bDataReceiving = !refused && !Cancelled();
    ReadData();
    WaitForListing();
    // A listing cut short by a stop request is no listing.
    const bool cancelled = Cancelled();
    if (cancelled)
        m_nListingLength = 0;
    // The buffer's end is where a listing stops, whatever the server makes of that.
    const bool full = m_nListingLength == m_nListingCapacity;
    const bool dataWhole = !refused && !cancelled && m_nDataError == 0;
    entry.m_szDirBuffer[m_nListingLength] = '\0';
    entry.m_nDirLength = static_cast<int>(m_nListingLength);
    entry.m_nDirPos = 0;
    m_pListing = nullptr;
    m_nListingCapacity = m_nListingLength = 0;
    CloseDataSocket();
    m_bDataConnecting = m_bDataReceiving = false;
    m_nDataTimeout = 0;

    bool replied = ReadResponeString();
    if (replied && m_nReplyClass == 1)
        replied = ReadResponeString();
    const bool whole = dataWhole && ((replied && m_nReplyClass == 2) || full);
    if (whole) {
        if (found != nullptr)
            *found = 1;
    } else if (replied && m_nReplyClass != 2) {
        m_strFailure = ReplyText();
    } else if (!replied) {
        m_strFailure = NoReplyText();
    } else {
        m_strFailure = cancelled ? NoReplyText() : "The listing's data connection broke off.";
    }
    return handle;
}

int FtpFindNextEntry(tagFTP_CLIENT_FILE_FIND& entry, CFtpParse& parse) {
    while (entry.m_nDirPos < entry.m_nDirLength) {
        const char* line = entry.m_szDirBuffer.get() + entry.m_nDirPos;
        const int left = entry.m_nDirLength - entry.m_nDirPos;
        const auto* end = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(left)));
        const int length = end != nullptr ? static_cast<int>(end - line) : left;
        // An empty line ends the listing, whatever follows.
        if (length == 1 && line[0] == '\r')
            break;
        const int recognised = parse.ParseLine(entry, line, length);
        entry.m_nDirPos += length + (end != nullptr ? 1 : 0);
        if (recognised)
            return recognised;
    }
    entry.m_nDirPos = entry.m_nDirLength;
    entry.m_strName.clear();
    return 0;
}

int CFtpClient::FindNext(int handle) {
    if (handle < 0 || handle >= kFtpFileFindEntries)
        return 0;
    return FtpFindNextEntry(g_FtpClientFileFindStruct[static_cast<std::size_t>(handle)], m_Parse);
}

void CFtpClient::FindClose(int handle) {
    if (handle < 0 || handle >= kFtpFileFindEntries || g_nCurrentFileFind == 0)
        return;
    tagFTP_CLIENT_FILE_FIND& entry = g_FtpClientFileFindStruct[static_cast<std::size_t>(handle)];
    entry.m_szDirBuffer.reset();
    entry.m_nDirLength = 0;
    entry.m_nDirPos = 0;
    while (g_nCurrentFileFind > 0 &&
           !g_FtpClientFileFindStruct[static_cast<std::size_t>(g_nCurrentFileFind - 1)].m_szDirBuffer)
        --g_nCurrentFileFind;
}
