// The story pipeline: one pass of one service per timer tick, from its input to the wire file.
#include "app/Pipeline.h"

#include "app/Controls.h"
#include "app/OnHoldDump.h"
#include "app/StationMail.h"
#include "app/StationSettings.h"
#include "app/StoryFiles.h"
#include "capture/ComWireService.h"
#include "foundation/FormatText.h"
#include "foundation/StatusLog.h"
#include "nowplaying/RefeedSenders.h"
#include "platform/DialogView.h"
#include "platform/NativePath.h"
#include "wirefile/WireCounters.h"
#include "wirefile/OnHold.h"
#include "wirefile/OpenWireFileDlg.h"
#include "wirefile/WireFile.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace app::controls;

// "%d:%02d:%02d %d/%d": hour, minute, second, month, day of local time.
std::string ShortTimeText(std::time_t t) {
    const std::tm tm = platform::LocalTime(t);
    return FormatText("%d:%02d:%02d %d/%d", tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_mon + 1, tm.tm_mday);
}

} // namespace

bool CStoryPipeline::IdleWarningDue(const CWireService& service) const {
    if (service.m_nMaxIdleMs <= 0 || service.m_bIdleWarned)
        return false;
    const std::uint64_t now = platform::Clock().MonotonicMs();
    return now > service.m_nLastStoryTick &&
           now - service.m_nLastStoryTick > static_cast<std::uint64_t>(service.m_nMaxIdleMs);
}

void CStoryPipeline::ProcessService(CWireService* pService, bool bSelected) {
    if (pService == nullptr)
        return;
    CWireService& service = *pService;

    m_tPassStart = platform::Clock().Now();
    PruneStoryListOnNewDay(service, m_tPassStart);

    const std::uint8_t* raw = nullptr;
    int rawLen = 0;
    const bool complete = service.ReadStory(&raw, &rawLen);
    if (raw == nullptr)
        rawLen = 0;
    std::vector<std::uint8_t>& storyRaw = m_StoryRawBytes[pService];
    if (rawLen > 0)
        storyRaw.insert(storyRaw.end(), raw, raw + rawLen);
    // The line was lost in the middle of a story: what came of it is held, and what the line
    // brings once it is back starts a story of its own.
    if (!complete && service.TakeStoryCut())
        HoldUnendedStory(service, "lost its line");

    if (complete) {
        // The raw block: every byte of this story, whichever read it came with.
        m_RawBlock.swap(storyRaw);
        storyRaw.clear();
        m_tLastRead = platform::Clock().Now();
        m_View.SetControlText(kBoxLastRead, ShortTimeText(m_tLastRead));

        // Parse; a dropped story leaves no trace, and one that waits stays in progress with its raw
        // bytes until the service completes it again.
        const int parsed = service.ParseStory();
        if (parsed == CWireService::kParseWaiting) {
            storyRaw.swap(m_RawBlock);
        } else {
            FinishStory(service, parsed != 0);
        }
    }

    // Raw-data box; a URL document is no line data.
    if (bSelected && rawLen > 0 && service.m_nInputType != CComWireService::kInputUrl)
        AppendToDataWindow(raw, rawLen);

    // One idle warning per idle spell: the next story that parses clears the flag.
    if (IdleWarningDue(service)) {
        const std::string warning = FormatText("Service%u has not received a feed in %d minutes",
                                           static_cast<unsigned>(service.m_nServiceNumber), service.m_nMaxIdleMs / 60000);
        m_Mail.SendPostieMail(service.m_strIdleEmailTo, warning, warning.c_str(), 0);
        service.m_bIdleWarned = 1;
    }

    m_Log.FlushStatusLog();
}

void CStoryPipeline::FinishStory(CWireService& service, bool parsed) {
    bool kept = true;
    if (!parsed) {
        service.ResetStory();
    } else {
        // Forced letters and the idle clock.
        if (service.m_cForcedPriority != 0)
            service.m_Header.cPriority = service.m_cForcedPriority;
        if (service.m_cForcedCategory != 0)
            service.m_Header.cCategory = service.m_cForcedCategory;
        service.m_nLastStoryTick = platform::Clock().MonotonicMs();
        service.m_bIdleWarned = 0;

        // A store that never had a path has nothing to reopen.
        if (!m_WireFile.IsOpen() && !m_WireFile.GetDataFileName().empty()) {
            m_WireFile.RunReopenDialog(true);
            if (m_WireFile.IsOpen())
                WireFileBack();
        }
        if (!m_WireFile.IsOpen()) {
            m_Log.AddStatusLine("Unable to write story", true);
            m_Log.AddStatusLine(FormatText("%s is not Open", m_Settings.m_strWireFile.c_str()), true);
            kept = HoldStory(service);
            service.ResetStory();
        } else {
            kept = StoreParsedStory(service);
        }
    }
    // Its input may now let go of what the story came from.
    service.StoryDone(kept);
}

void CStoryPipeline::RetryClosedWireFile() {
    // A store that never had a path has nothing to reopen.
    if (m_WireFile.IsOpen() || m_WireFile.GetDataFileName().empty())
        return;
    const std::uint64_t now = platform::Clock().MonotonicMs();
    if (m_nLastWireRetryMs && now - *m_nLastWireRetryMs < COpenWireFileDlg::kRetrySeconds * 1000)
        return;
    m_nLastWireRetryMs = now;
    // A file that failed and has not changed since is tried all the same: a permission, the
    // open-file limit or a share's passing error fails the same file. Only the line of ours that
    // said what was wrong with it is not said again.
    const std::optional<platform::FileInfo> found = platform::StatPath(platform::ToNativePath(m_WireFile.GetDataFileName()));
    const bool unchanged = found && m_FailedWireFile && found->SameVersion(*m_FailedWireFile);
    if (!m_WireFile.ReopenDataFile(!unchanged) || !m_WireFile.IsOpen()) {
        m_FailedWireFile = found;
        return;
    }
    WireFileBack();
}

void CStoryPipeline::WireFileBack() {
    m_FailedWireFile.reset();
    // Start-up counted from a store it could not check: count from this one.
    StartCounters();
    m_Log.AddStatusLine(FormatText("The wire file %s is open again: stories are stored again",
                                   m_WireFile.GetDataFileName().c_str()),
                        true);
    m_Log.FlushStatusLog();
}

void CStoryPipeline::StartCounters() {
    m_WireCounters.Start(m_WireFile.GetNextStoryNumber(), m_WireFile.GetWritePos(), m_WireFile.GetFrameCount());
    m_View.SetControlText(kBoxIndexNumber, FormatText("%u", m_WireCounters.IndexNumber()));
    m_View.SetControlText(kBoxIndexRewinds, "0");
    m_View.SetControlText(kBoxWireFileRewinds, "0");
    m_View.SetControlText(kBoxWritePos, FormatText("%u", m_WireCounters.WritePos()));
}

bool CStoryPipeline::HoldStory(const CWireService& service) {
    const std::string slug = SlugOf(service.m_Header);
    const std::string dump = WriteOnHoldDump(service.m_nServiceNumber, m_RawBlock);
    if (dump.empty()) {
        m_Log.AddStatusLine(FormatText("Story %s not written to the wire file. Unable to write it to %s", slug.c_str(),
                                   kOnHoldFolder),
                            true);
        return false;
    }
    m_Log.AddStatusLine(FormatText("Story %s not written to the wire file. Held in %s", slug.c_str(), dump.c_str()), true);
    return true;
}

void CStoryPipeline::HoldUnendedStory(CWireService& service, const char* what) {
    std::vector<std::uint8_t>& raw = m_StoryRawBytes[&service];
    if (service.StoryUnderway() && !raw.empty()) {
        const unsigned number = static_cast<unsigned>(service.m_nServiceNumber);
        const std::string dump = WriteOnHoldDump(service.m_nServiceNumber, raw);
        if (dump.empty())
            m_Log.AddStatusLine(FormatText("Service%u %s with a story under way: its %zu bytes could not be written to %s",
                                           number, what, raw.size(), kOnHoldFolder),
                                true);
        else
            m_Log.AddStatusLine(FormatText("Service%u %s with a story under way: its %zu bytes are held in %s", number,
                                           what, raw.size(), dump.c_str()),
                                true);
        m_Log.FlushStatusLog();
    }
    raw.clear();
    service.ResetStory();
}

bool CStoryPipeline::StoreParsedStory(CWireService& service) {
    // Stamp. The frame's copy of the header is what the filters and the filtered text see.
    m_tLastStory = platform::Clock().Now();
    m_View.SetControlText(kBoxLastStory, ShortTimeText(m_tLastStory));
    service.SetStoryIndex(m_WireFile.GetNextStoryNumber());
    service.SetStoryFrame(m_WireFile.GetWritePos());
    tagWireFrame headerFrame;
    service.BuildHeaderFrame(headerFrame.bytes);
    const tagStoryHeader frameHeader = DecodeStoryHeader(headerFrame.bytes + kFramePayloadOffset);

    int nOrVerdict = 0;
    int nNotVerdict = 0;
    ApplyStoryFilters(m_Filters, service.GetWireType(), frameHeader.cCategory, frameHeader.cPriority,
                      SlugOf(frameHeader), nOrVerdict, nNotVerdict);
    const bool bFiltered = nOrVerdict == 2 || nNotVerdict == 2;

    if (service.m_Refeed.m_strCategory.empty())
        service.m_Refeed.m_strCategory = service.m_Refeed.m_strDefaultCategory;
    // Mail: the slug as subject, the whole story text as body.
    if (bFiltered ? service.m_bMailFilteredStories : service.m_bMailGoodStories)
        m_Mail.SendPostieMail(bFiltered ? service.m_strFilteredStoriesEmailTo : service.m_strGoodStoriesEmailTo,
                       SlugOf(service.m_Header), service.m_szStory.get(), service.m_nStoryLength - service.m_nTextPos);
    if (!bFiltered && service.m_bWriteStoriesToFiles)
        WriteStoryFile(service, m_tPassStart, m_Log);
    if (!bFiltered)
        SendRefeeds(service,
                    std::string_view(reinterpret_cast<const char*>(m_RawBlock.data()), m_RawBlock.size()),
                    m_UrlRefeeds, m_Log);

    // Store or report.
    bool kept = true;
    if (bFiltered) {
        m_Log.AddStatusLine(FormatText("Story Filtered Out: %c, %c, %s", frameHeader.cCategory, frameHeader.cPriority,
                             SlugOf(frameHeader).c_str()),
                      true);
    } else {
        kept = AppendToWireFile(service);
    }
    service.ResetStory();
    return kept;
}

bool CStoryPipeline::AppendToWireFile(CWireService& service) {
    // Header again, stamped now; at most 254 text frames, the last one ending in a zero byte.
    service.m_nTextPos = 0;
    tagWireFrame headerFrame;
    service.BuildHeaderFrame(headerFrame.bytes);
    const int textLimit = std::min(service.m_nStoryLength, kMaxStoryTextBytes);
    std::vector<tagWireFrame> textFrames;
    textFrames.reserve(static_cast<std::size_t>((textLimit + kTextBytesPerFrame - 1) / kTextBytesPerFrame));
    while (service.m_nTextPos < textLimit) {
        tagWireFrame frame;
        service.BuildNextTextFrame(frame.bytes);
        textFrames.push_back(frame);
    }
    service.m_nTextPos = service.m_nStoryLength;
    tagWireFrame breakFrame;
    service.BuildBreakFrame(breakFrame.bytes);

    const std::string slug = SlugOf(service.m_Header);
    // A refused story keeps its number and leaves no index entry naming frames that are not there.
    const bool written = m_WireFile.AppendStory(headerFrame, textFrames, breakFrame);
    const bool kept = written || HoldStory(service);

    ++m_nStoriesWritten;
    m_View.SetControlText(kBoxStoriesWritten, FormatText("%d", static_cast<int>(m_nStoriesWritten)));
    if (written) {
        // The frames the store took: a story longer than a small ring is cut to fit it.
        m_WireCounters.AfterStory(m_WireFile.GetNextStoryNumber(), m_WireFile.GetWritePos(),
                                  static_cast<unsigned>(1 + m_WireFile.TextFramesHeld(textFrames.size())));
        m_View.SetControlText(kBoxIndexNumber, FormatText("%u", m_WireCounters.IndexNumber()));
        m_View.SetControlText(kBoxIndexRewinds, FormatText("%u", m_WireCounters.IndexRewinds()));
        m_View.SetControlText(kBoxWireFileRewinds, FormatText("%u", m_WireCounters.WireFileRewinds()));
        m_View.SetControlText(kBoxWritePos, FormatText("%u", m_WireCounters.WritePos()));
    }
    m_Log.AddStatusLine(FormatText("Received %s", slug.c_str()), true);
    return kept;
}

void CStoryPipeline::AppendToDataWindow(const std::uint8_t* bytes, int count) {
    if (bytes != nullptr && count > 0)
        m_strRawData.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));

    // Lines as an edit box counts them: one more than its line breaks.
    std::size_t lines = 1;
    for (char ch : m_strRawData)
        lines += ch == '\n' ? 1 : 0;
    if (lines > kRawDataLines) {
        std::size_t drop = lines - kRawDataLines;
        std::size_t start = 0;
        while (drop-- > 0)
            start = m_strRawData.find('\n', start) + 1;
        m_strRawData.erase(0, start);
    }
    // An edit box holds at most its text limit; a feed that never sends a line feed must not grow
    // the box (and its redraw) for as long as the station runs.
    if (m_strRawData.size() > kRawDataMaxChars)
        m_strRawData.erase(0, m_strRawData.size() - kRawDataMaxChars);
    m_View.SetControlText(kBoxRawData, m_strRawData);
    m_View.ShowEndOfText(kBoxRawData);
}

void CStoryPipeline::ClearDataWindow() {
    m_strRawData.clear();
    m_View.SetControlText(kBoxRawData, m_strRawData);
}
