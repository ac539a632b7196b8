#pragma once
#include "access/FtpParse.h"
#include "access/FtpReply.h"
#include "platform/EventPump.h"
#include "platform/File.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <vector>

// One listing: the line parsed last and the whole listing as it came.
struct tagFTP_CLIENT_FILE_FIND : FtpParseResult {
    std::unique_ptr<char[]> m_szDirBuffer;  // the listing and a zero byte; null while the entry is free
    int m_nDirLength = 0;
    int m_nDirPos = 0;                      // where FindNext goes on
};

// The listings of all clients: a handle is an index, the entries in use form a stack of at most
// nine (the tenth entry is never handed out), g_nCurrentFileFind counts them. A listing is walked
// by the thread that made it, so each thread has a table of its own: threads listing other
// servers at once never share an entry or run out of them.
constexpr int kFtpFileFindEntries = 10;
extern thread_local std::array<tagFTP_CLIENT_FILE_FIND, kFtpFileFindEntries> g_FtpClientFileFindStruct;
extern thread_local int g_nCurrentFileFind;

// Parses the listing's next line that a format accepts into entry: nonzero, or 0 at its end (the
// name then empty). An empty line ends a listing.
int FtpFindNextEntry(tagFTP_CLIENT_FILE_FIND& entry, CFtpParse& parse);

// The station's own FTP client: one session with one server, a control connection for commands
// and replies and, within a transfer or a listing, a passive data connection. Every operation
// blocks its caller while the client's own event pump serves its sockets; each wait for a
// lookup, connect, send or data gives up after 30000 ms of pumping, and a whole reply, every
// continuation line of it, must come within 30000 ms of pumping too. A reply that did not come in time, or
// one that cannot belong to the command sent, ends the session (not logged on any more): its
// late lines must never answer a later command. A stop its session asks for (m_StopRequested)
// ends every wait at once and fails the operation, and so does a deadline the caller set.
// Failures come back as results and texts, never as status lines. One thread at a time.
class CFtpClient {
public:
    static constexpr std::uint32_t kTimeoutMs = 30000;
    static constexpr std::uint64_t kTimerMs = 50;

    CFtpClient();
    ~CFtpClient();
    CFtpClient(const CFtpClient&) = delete;
    CFtpClient& operator=(const CFtpClient&) = delete;

    // Control connection and logon.
    bool LogOnToServer(const std::string& host, int port, const std::string& user, const std::string& password,
                       const std::string& account);
    void LogOff();
    // TRUE when the command went out (an empty one sends nothing), a whole reply came back and
    // its class is the expected one; an empty command only reads a reply (the greeting).
    bool FtpCommand(const std::string& command, int expectedClass);
    // A command holding CR, LF or NUL is refused before anything is sent.
    bool WriteCommandString(const std::string& command);
    bool ReadResponeString();
    void CloseSockets();
    void CloseDataSocket();
    void CloseControlSocket();

    // Transfers and listings; the client must be logged on.
    // Always TRUE: m_strErrorMsg is empty after a transfer that worked and says what failed otherwise.
    bool MoveFile(const std::string& remotePath, const std::string& localPath, bool download, bool passive = true);
    // A handle into g_FtpClientFileFindStruct, or -1 when nine listings are open. A listing that
    // fails is empty; *found, when asked for, is 1 only when the listing came whole (the server's
    // last reply a 2xx and the data connection read to its end, or to the end of the buffer),
    // else 0 with m_strFailure saying why.
    int FindFirst(const std::string& remoteName, int* found = nullptr);
    int FindNext(int handle);
    // Frees a listing of any client of this thread: the table is shared.
    static void FindClose(int handle);

    // The reply just taken, or why none came, as a sentence as m_strFailure says it.
    std::string ReplyText() const;

    std::string m_strErrorMsg;  // the last transfer's failure
    std::string m_strRetMsg;    // the reply line taken last, or "Network error", or "Logon failed"
    // Why the last logon or listing failed, as a sentence ("The server said: 530 Login
    // incorrect."); never the password.
    std::string m_strFailure;
    bool m_bLoggedOn = false;
    std::string m_strHost;      // the session, recorded at logon
    int m_nPort = 0;
    std::string m_strUser;
    std::string m_strPassword;
    std::string m_strAccount;
    std::uint64_t m_tLastCommand = 0;  // GetTickCount64Wrap when a command last went out whole
    int m_nReplyClass = 0;             // first digit of m_strRetMsg
    // 0, -1 a read failed, -2 the local file took no more, kReceiveLimitPassed, or a send's WinSock code
    int m_nDataError = 0;
    static constexpr int kReceiveLimitPassed = -3;
    std::int64_t m_nReceiveLimit = -1;  // the most a download may bring; below 0 any number
    // Monotonic milliseconds (platform::Clock) at which every wait ends as a stop request ends
    // it; 0 for none.
    std::uint64_t m_nDeadlineMs = 0;
    // Told each time a command went out whole: the pacing of the client's session counts them.
    std::function<void()> m_OnCommandSent;
    // Asked at every wait: true while the client's session has a stop request. A client of no
    // session is never stopped.
    std::function<bool()> m_StopRequested;

private:
    enum Channel { kControlChannel = 1, kDataChannel = 2 };

    // The pump's handlers.
    void OnPumpEvent(const platform::PumpEvent& event);
    void OnWinsockLookup(const platform::PumpEvent& event);
    void OnWinsockNotify(int event, int error);
    void OnWinsockDataNotify(int event, int error);
    void OnTimer();

    // Control connection.
    void OpenControlChannel(const std::string& host, int port);
    void LookupAddress();
    bool EstablishConnection();
    void WriteCommandString2();
    void ReadReply();
    void QueueReplyBytes(const char* bytes, std::size_t count);
    void ServerClosed();
    bool GetReplyLine();
    bool ReadWholeReply();
    void WaitWhileConnecting();
    void WaitForReply();
    bool StopAsked() const { return m_StopRequested && m_StopRequested(); }
    // A stop request or the deadline ends every wait.
    bool Cancelled() const;
    // Why no whole reply came, as m_strFailure says it: as it was when the last read failed.
    std::string NoReplyText() const;
    std::string WhyNoReplyNow() const;
    // Before a command goes out: true when nothing is left over from the replies before it.
    bool RepliesInStep();
    // Closes the control connection and ends the session.
    void DropControlConnection();

    // Data connection.
    void Transfer(const std::string& remotePath, bool download);
    bool ReadPassiveAddress();
    bool EstablishDataConnection();
    void ReadData();
    void WriteData();
    void FinishData();
    void WaitForDataTransfer();
    // After a data wait that a stop request cut short: the data connection goes.
    void AbandonDataAfterStop();
    bool DataBusy() const { return m_bDataConnecting || m_bDataReceiving || m_bDataSending; }
    // The server answered a listing with a refusal (4xx, 5xx) while its data connection waits.
    bool ListingRefused() const;
    void WaitForListing();

    platform::EventPump m_Pump;
    CFtpParse m_Parse;

    std::string m_strControlHost;
    sockaddr_in m_ControlAddress{};
    platform::SocketId m_ControlSocket = 0;
    std::uint64_t m_nLookup = 0;       // the lookup whose answer we wait for
    bool m_bBusy = false;              // the control connection is opening or a command is going out
    std::uint32_t m_nConnectTimeout = 0;
    std::uint32_t m_nReplyTimeout = 0;
    std::string m_strPendingCommand;
    int m_nSendError = 0;
    std::string m_strPartialLine;      // a reply line still waiting for its line feed
    std::deque<FtpReplyLine> m_ReplyQueue;
    bool m_bReplyCut = false;          // the last reply read failed on a line too long to be one
    std::string m_strNoReply;          // why the last reply read failed; empty after one that worked
    int m_nConnectError = 0;           // WinSock code of the lookup or connect that failed
    bool m_bAwaitingReply = false;     // a command (or the greeting) still owes its final reply

    std::uint16_t m_nPassivePort = 0;
    sockaddr_in m_DataAddress{};
    platform::SocketId m_DataSocket = 0;
    bool m_bDataConnecting = false;
    bool m_bDataReceiving = false;
    bool m_bDataSending = false;
    std::uint32_t m_nDataTimeout = 0;
    platform::File m_LocalFile;
    std::int64_t m_nReceived = 0;  // by the download under way
    std::size_t m_nPendingData = 0;
    // Uploads go out in pieces of kUploadPiece bytes; downloads take what one read brings, up to
    // the whole buffer, which keeps a fast server's data moving.
    static constexpr std::size_t kUploadPiece = 10000;
    std::vector<char> m_DataBuffer = std::vector<char>(65536);
    char* m_pListing = nullptr;         // where a listing is being received
    std::size_t m_nListingCapacity = 0;
    std::size_t m_nListingLength = 0;
};
