#pragma once
#include <array>
#include <string>

namespace platform {
class IDialogView;
}

// The status log of the main dialog: the ring of the last 100 display lines, the newest 10 shown,
// the daily log file and the heartbeat file. The main dialog is one (it derives from this class);
// every other part of the station writes its status lines through a CStatusLog reference.
class CStatusLog {
public:
    CStatusLog() = default;
    virtual ~CStatusLog() = default;
    CStatusLog(const CStatusLog&) = delete;
    CStatusLog& operator=(const CStatusLog&) = delete;

    void AddStatusLine(const std::string& text, bool bAlsoToLogFile = true);
    void QueueLogFileLine(const std::string& text);
    void FlushStatusLog();

    // Start-up: "Log" under [Halvor32] with the log folder (base folder + "HALVFEED\LOG\", created
    // one level deep), then the [HeartBeat] keys. baseFolder is a path text ending in '\'.
    void ReadLogSetting(const std::string& iniPath, const std::string& baseFolder);
    void ReadHeartBeatSettings(const std::string& iniPath);

    void SetStatusView(platform::IDialogView* view) { m_pStatusView = view; }

    // The shown lines, oldest first, each ending in CR LF; empty until a line was added.
    std::string ShownStatusText() const;
    // Set when the last flush could not open or write the heartbeat file. The log itself never
    // writes a line about it; its owner may (HeartBeatWritten).
    bool HeartBeatWriteFailed() const { return m_bHeartBeatWriteFailed; }

    static constexpr int kStatusRingSize = 100;

    int m_bLogToFile = 0;
    std::string m_strLogFolder;
    std::array<std::string, kStatusRingSize> m_StatusLines;
    int m_nLastStatusLine = kStatusRingSize - 1;
    int m_nShownStatusLines = 0;
    int m_bStatusChanged = 0;
    int m_nMaxShownStatusLines = 10;
    std::array<std::string, kStatusRingSize> m_LogFileLines;
    int m_nLogLinesQueued = 0;
    int m_nLogLinesWritten = 0;
    unsigned char m_bHeartBeat = 0;
    std::string m_strHeartBeatFile;
    int m_nHeartBeatMaxBytes = 5000;

protected:
    // After each heartbeat write, with its outcome; a line added here shows at the next flush.
    virtual void HeartBeatWritten(bool /*written*/) {}

private:
    void WritePendingLogLines();
    void WriteHeartBeat(const std::string& shownText);

    platform::IDialogView* m_pStatusView = nullptr;
    bool m_bHeartBeatWriteFailed = false;
};

// The status time stamp "%I:%M:%S %p  %m/%d/%Y  " of the clock's local time, in the C locale.
std::string StatusTimeStamp();
