#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/StoryFilter.h"
#include "nowplaying/UrlRefeedRequests.h"
#include "platform/FileSystem.h"

namespace platform {
class IDialogView;
}
class CStationMail;
class CStatusLog;
class CWireCounters;
class CWireFile;
class CWireService;
struct StationSettings;

// The story pipeline: one pass of one service, from its input through parse, filters, mail and
// story file to the wire file, with the counters and the raw-data box it shows on the way.
class CStoryPipeline {
public:
    static constexpr int kRawDataLines = 20;
    static constexpr std::size_t kRawDataMaxChars = 30000;  // an edit box's default text limit

    CStoryPipeline(CStatusLog& log, platform::IDialogView& view, const StationSettings& settings, CWireFile& wireFile,
                   CWireCounters& counters, CStationMail& mail)
        : m_Log(log), m_View(view), m_Settings(settings), m_WireFile(wireFile), m_WireCounters(counters), m_Mail(mail) {}

    // bSelected: the service's line is selected, so its raw bytes go to the raw-data box.
    void ProcessService(CWireService* pService, bool bSelected);
    // The raw-data box (1005): the last lines the selected service read.
    void AppendToDataWindow(const std::uint8_t* bytes, int count);
    void ClearDataWindow();
    // The service has been without a story for longer than its "Max Idle Time In Minutes".
    bool IdleWarningDue(const CWireService& service) const;
    // Every tick: a wire file that is not open is tried again every ten seconds, also while no
    // story arrives to try it (a station of folder inputs takes no file until it is open), and
    // however the file stands.
    void RetryClosedWireFile();
    // A story the service will never end (its line was lost, the station closes): its raw bytes
    // so far go to its on-hold dump, with a line that says `what` the service did ("lost its
    // line"), and the story buffer starts afresh. Nothing for a buffer with no story under way.
    void HoldUnendedStory(CWireService& service, const char* what);
    // The services are going: their stories in progress go with them.
    void ForgetStoriesInProgress() { m_StoryRawBytes.clear(); }
    // The URL refeed requests still running, for the shutdown.
    CUrlRefeedRequests& UrlRefeeds() { return m_UrlRefeeds; }

    // "filter%i" rules packed from the first slot; the first empty slot ends them.
    StoryFilters m_Filters;
    std::vector<std::uint8_t> m_RawBlock;  // raw bytes of the last completed story, all its reads
    std::time_t m_tLastRead = 0;
    std::time_t m_tLastStory = 0;
    unsigned m_nStoriesWritten = 0;
    // When the current pass began: it names the pass's story file.
    std::time_t m_tPassStart = 0;

private:
    // After the parse (parsed false: dropped): the store, and the input told whether the story is
    // kept.
    void FinishStory(CWireService& service, bool parsed);
    // Each true when the story is kept: stored, filtered out, or held in its on-hold dump.
    bool StoreParsedStory(CWireService& service);
    bool AppendToWireFile(CWireService& service);
    // The counters from the store as it now stands, as start-up sets them.
    void StartCounters();
    // The closed wire file opened again: the counters from it, and the line that says so.
    void WireFileBack();
    // The raw block in the service's on-hold dump, with its status line.
    bool HoldStory(const CWireService& service);

    // The last try of a closed wire file, and the data file as that try found it: a file that
    // failed is tried again every ten seconds, but why it was refused is said again only once it
    // changed, so a bad file does not fill the log.
    std::optional<std::uint64_t> m_nLastWireRetryMs;
    std::optional<platform::FileInfo> m_FailedWireFile;

    CStatusLog& m_Log;
    platform::IDialogView& m_View;
    const StationSettings& m_Settings;
    CWireFile& m_WireFile;
    CWireCounters& m_WireCounters;
    CStationMail& m_Mail;
    // Raw bytes of each service's story in progress, from its first read to its completing read,
    // so an on-hold dump keeps the whole story and not only the last read.
    std::unordered_map<const CWireService*, std::vector<std::uint8_t>> m_StoryRawBytes;
    std::string m_strRawData;  // box 1005
    CUrlRefeedRequests m_UrlRefeeds;
};
