/*
 * Keeps a ring of status lines for display and a second ring of lines waiting to be appended to a
 * daily log file. AddStatusLine and QueueLogFileLine only fill the rings and mark them changed,
 * and FlushStatusLog does all the I/O: it appends the pending log lines, writes the heartbeat file
 * and hands the shown text to the view. The two Read functions load the settings at start-up and
 * write their values back.
 */
#include "foundation/StatusLog.h"

#include "platform/Clock.h"
#include "platform/DialogView.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/Profile.h"

#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string_view>

namespace {

constexpr std::size_t kProfileTextSize = 380;
constexpr std::size_t kHeartBeatNameSize = 300;
constexpr const char* kDefaultHeartBeatFile = "C:\\Temp\\HalvorHeartBeat.txt";

bool IsAnyOf(const std::string& value, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (platform::EqualsNoCase(value, word))
            return true;
    return false;
}

// The log file is named by month, day and four-digit year, each zero-padded to at least two
// digits, so a new file starts each local day.
std::string DailyLogName(const std::tm& today) {
    char name[32];
    std::snprintf(name, sizeof name, "%02u-%02u-%02u.log", static_cast<unsigned>(today.tm_mon + 1),
                  static_cast<unsigned>(today.tm_mday), static_cast<unsigned>(today.tm_year + 1900));
    return name;
}

} // namespace

std::string StatusTimeStamp() {
    return platform::FormatTimeC("%I:%M:%S %p  %m/%d/%Y  ", platform::LocalTime(platform::Clock().Now()));
}

void CStatusLog::AddStatusLine(const std::string& text, bool bAlsoToLogFile) {
    // m_nLastStatusLine starts at 99, so the first line goes to index 0; after that the newest
    // line overwrites the oldest of the 100.
    int index = (m_nLastStatusLine + 1) % kStatusRingSize;
    m_StatusLines[static_cast<std::size_t>(index)] = StatusTimeStamp() + text;
    m_nLastStatusLine = index;
    // The count of shown lines grows with each added line until it reaches the limit, 10 by
    // default, and then stays there.
    if (m_nShownStatusLines < m_nMaxShownStatusLines)
        ++m_nShownStatusLines;
    m_bStatusChanged = 1;
    if (m_bLogToFile && bAlsoToLogFile)
        QueueLogFileLine(text);
}

void CStatusLog::QueueLogFileLine(const std::string& text) {
    if (!m_bLogToFile)
        return;
    // A text's own line end is not a line of its own: the log, like standard output, has none.
    std::string_view line(text);
    // Exactly one trailing LF or CR LF is dropped before the log file's own CR LF is added, so
    // "done\r\n" is logged once, as "done" followed by CR LF.
    if (line.ends_with('\n'))
        line.remove_suffix(line.ends_with("\r\n") ? 2 : 1);
    // The queue counter only grows; modulo 100 it gives the slot, so queued lines that are never
    // flushed are overwritten after 100 more.
    m_LogFileLines[static_cast<std::size_t>(m_nLogLinesQueued % kStatusRingSize)] =
        StatusTimeStamp() + std::string(line) + "\r\n";
    ++m_nLogLinesQueued;
}

std::string CStatusLog::ShownStatusText() const {
    std::string text;
    // The first line shown lies m_nShownStatusLines - 1 slots behind the newest; adding the ring
    // size keeps the result from going negative. With last 4 and shown 3, index (4+101-3)%100 = 2
    // gives slots 2, 3, 4.
    int index = (m_nLastStatusLine + kStatusRingSize + 1 - m_nShownStatusLines) % kStatusRingSize;
    for (int i = 0; i < m_nShownStatusLines; ++i, index = (index + 1) % kStatusRingSize) {
        text += m_StatusLines[static_cast<std::size_t>(index)];
        text += "\r\n";
    }
    return text;
}

void CStatusLog::WritePendingLogLines() {
    // The file name is taken from the local date at flush time, so lines queued before midnight
    // and flushed after it land in the next day's file.
    std::string path = m_strLogFolder + DailyLogName(platform::LocalTime(platform::Clock().Now()));
    platform::File log;
    if (!log.Open(platform::ToNativePath(path), platform::File::WriteOnly | platform::File::Create | platform::File::Append))
        return;  // the lines wait for the next flush
    // Lines that were overwritten before they could be written are skipped: with 250 queued and
    // 100 written, writing resumes at 150, the oldest line still in the ring.
    if (m_nLogLinesQueued - m_nLogLinesWritten > kStatusRingSize)
        m_nLogLinesWritten = m_nLogLinesQueued - kStatusRingSize;
    while (m_nLogLinesWritten < m_nLogLinesQueued) {
        const std::string& line = m_LogFileLines[static_cast<std::size_t>(m_nLogLinesWritten % kStatusRingSize)];
        // A line the disk refused stays pending instead of being counted as written.
        if (!log.Write(line.data(), line.size()))
            break;
        ++m_nLogLinesWritten;
    }
}

void CStatusLog::WriteHeartBeat(const std::string& shownText) {
    // The flag reflects only this write, so a heartbeat that works again clears an earlier
    // failure.
    m_bHeartBeatWriteFailed = false;
    platform::File heartBeat;
    // Never truncated: a shorter text leaves the file's old tail behind it, as readers expect.
    if (!heartBeat.Open(platform::ToNativePath(m_strHeartBeatFile),
                        platform::File::WriteOnly | platform::File::Create | platform::File::NoFollow)) {
        m_bHeartBeatWriteFailed = true;
        return;
    }
    // With a limit of 0 or below, the file is still opened or created but nothing is written, and
    // that does not count as a failure.
    if (m_nHeartBeatMaxBytes <= 0)
        return;
    std::string_view text(shownText);
    auto maxBytes = static_cast<std::size_t>(m_nHeartBeatMaxBytes);
    // Only the tail is kept because the newest lines are at the end of the shown text.
    if (text.size() > maxBytes)
        text.remove_prefix(text.size() - maxBytes);
    // Writing at offset 0 overwrites the file from its start on every flush instead of appending.
    if (!heartBeat.WriteAt(text.data(), text.size(), 0))
        m_bHeartBeatWriteFailed = true;
}

// Does nothing unless a line was added since the last flush.
void CStatusLog::FlushStatusLog() {
    if (!m_bStatusChanged)
        return;
    if (m_bLogToFile)
        WritePendingLogLines();
    std::string shownText = ShownStatusText();
    // The changed flag is cleared before the heartbeat callback, so a line added in
    // HeartBeatWritten marks the log changed again and shows at the next flush instead of being
    // lost.
    m_bStatusChanged = 0;
    if (m_bHeartBeat) {
        WriteHeartBeat(shownText);
        HeartBeatWritten(!m_bHeartBeatWriteFailed);
    }
    if (m_pStatusView)
        m_pStatusView->SetStatusText(shownText);
}

void CStatusLog::ReadLogSetting(const std::string& iniPath, const std::string& baseFolder) {
    std::string value = platform::GetPrivateProfileString("Halvor32", "Log", "Off", kProfileTextSize, iniPath);
    // The words are compared without regard to case; any other value, such as the default "Off",
    // leaves logging off.
    m_bLogToFile = IsAnyOf(value, {"on", "yes", "true"}) ? 1 : 0;
    std::string folder = baseFolder + "HALVFEED\\LOG";
    platform::MakeDirectory(platform::ToNativePath(folder));  // one level; the HALVFEED folder must exist
    m_strLogFolder = folder + "\\";
}

void CStatusLog::ReadHeartBeatSettings(const std::string& iniPath) {
    std::string enable = platform::GetPrivateProfileString("HeartBeat", "Enable", "No", kProfileTextSize, iniPath);
    // Only "Yes" and "on", in any case, enable it; the value is written back as "Yes" or "No", so
    // the file ends up with one of those two words.
    m_bHeartBeat = IsAnyOf(enable, {"Yes", "on"}) ? 1 : 0;
    platform::WritePrivateProfileString("HeartBeat", "Enable", m_bHeartBeat ? "Yes" : "No", iniPath);

    m_strHeartBeatFile =
        platform::GetPrivateProfileString("HeartBeat", "Filename", kDefaultHeartBeatFile, kHeartBeatNameSize, iniPath);
    platform::WritePrivateProfileString("HeartBeat", "Filename", m_strHeartBeatFile, iniPath);

    // The default, 5000, matches the member's initial value; whatever was read is written back as
    // a plain number.
    m_nHeartBeatMaxBytes = platform::GetPrivateProfileInt("HeartBeat", "MaxFileSizeInBytes", 5000, iniPath);
    platform::WritePrivateProfileString("HeartBeat", "MaxFileSizeInBytes", std::to_string(m_nHeartBeatMaxBytes), iniPath);
}
