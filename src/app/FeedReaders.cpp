/*
 * Maps each wire type's feed reader to a parse function and a settings reader through the table
 * kFeedReaders, and wraps the chosen row in CTypeReader, the per-service IFeedReader that
 * CreateFeedReader hands out. The parse functions fall into three families. The now-playing
 * readers frame their verdict through NowPlaying, and the XML wires copy a cleaned body over the
 * story buffer through KeepXmlWire. The web feed readers build a FeedStory that StoreFeedStory
 * stores or drops. A web reader that needs an item page or file work sets m_bAwaitingPage, and
 * CTypeReader holds the fetchers and lists that must outlive one story.
 */
#include "app/FeedReaders.h"

#include "access/FileWork.h"
#include "capture/ServiceContext.h"
#include "capture/WireTypes.h"
#include "foundation/Filename.h"
#include "foundation/StatusLog.h"
#include "nowplaying/NowPlayingParsers.h"
#include "parsers/APService.h"
#include "parsers/Slug.h"
#include "parsers/StoryText.h"
#include "webfeeds/ArticleReaders.h"
#include "webfeeds/AudioItems.h"
#include "webfeeds/ConfigurableRss.h"
#include "webfeeds/ItemPageFetcher.h"
#include "webfeeds/RssReaders.h"
#include "webfeeds/XmlWires.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Indexed by refeed field number: ReadColumnSettings builds each key from entry i, so the order
// here decides which setting fills m_RefeedColumns[i].
constexpr const char* kRefeedFieldNames[CAPService::kRefeedFieldCount] = {
    "Artist", "Description", "Album", "Length In Seconds", "User Name", "Password", "File", "Category",
    "Status", "OutCue", "Year", "ISRC", "ISCII", "Label", "Tag1",
};

constexpr const char* kDefaultStoryStartText = "<div class=\"story-body\"";
// Written with backslash-n as two characters, as an operator would type it; ReadRssSettings
// decodes it like a value read from the file.
constexpr const char* kDefaultStoryEndText = "<p></p>\\n<p></p>\\n<p></p>\\n        </div>";
// Only read when the settings file could not keep the first reading.
constexpr const char* kExportCategoryConversionsDefault =
    "h-Affiliate,i-Asai Pacific,f-Business/Consumer,e-Entertainment,i-Europe/Mideast/Africa,i-International,"
    "l-Health,h-National,k-Opinion,l-Social Media/Technolog,s-Sports,l-Style,p-US Politics,i-World";
constexpr const char* kDefaultFileOutputPath = "C:\\Output\\";

// The two escapes an operator can type into a one-line setting: backslash-n and backslash-t.
std::string DecodeLineEscapes(const std::string& value) {
    std::string decoded;
    decoded.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Example: a, backslash, n, b becomes a, newline, b; a backslash followed by anything
        // else, or standing last, is kept, so C, colon, backslash, x is unchanged.
        if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == 'n' || value[i + 1] == 't')) {
            decoded += value[++i] == 'n' ? '\n' : '\t';
            continue;
        }
        decoded += value[i];
    }
    return decoded;
}

// Declared ahead because FeedReaderRow's parse pointer takes it before its definition.
class CTypeReader;

// A reader's functions: its parse and its settings, the keys every type reads included.
struct FeedReaderRow {
    FeedReader reader;
    // parse returns whatever the service's Keep, Drop, Reject, Discard or Store gives, or
    // kParseWaiting while a page is pending.
    int (*parse)(CTypeReader& reader, CAPService& service, std::string_view text);
    void (*readSettings)(CAPService& service);
};

// One per service; what the readers keep between stories is kept here.
class CTypeReader final : public IFeedReader {
public:
    // The audio copy failures report through the context's status log; the lambda holds the
    // context by reference, so the context must outlive the reader.
    CTypeReader(const FeedReaderRow& row, IServiceContext& context)
        : m_FileWork(context.Workers()),
          m_AudioCopyFailures([&context](const std::string& line) { context.StatusLog().AddStatusLine(line, true); }),
          m_Context(context), m_Row(row) {}

    // Both calls dispatch through the row, so one class serves every reader type.
    void ReadSettings(CAPService& service) override { m_Row.readSettings(service); }
    int Parse(CAPService& service, std::string_view text) override { return m_Row.parse(*this, service, text); }
    bool AwaitingPage() const override { return m_bAwaitingPage; }
    // Counts as arrived when either the item page fetcher or the file work is ready; only then is
    // the waiting flag cleared, so a false return leaves the story waiting.
    bool PageArrived() override {
        if (!m_ItemPages.Arrived() && !m_FileWork.Ready())
            return false;
        m_bAwaitingPage = false;
        return true;
    }
    // Drains the file work's finished status lines into the status log; Stop calls it after the
    // work ends so that late lines still appear.
    void ReportDoneWork() override {
        for (const std::string& line : m_FileWork.TakeStatusLines())
            m_Context.StatusLog().AddStatusLine(line, true);
    }
    void RequestStop() override {
        m_ItemPages.RequestStop();
        m_FileWork.RequestStop();
    }
    // Returns whether the file work ended, and flushes its status lines either way.
    bool Stop() override {
        m_ItemPages.Stop();
        const bool ended = m_FileWork.Stop();
        ReportDoneWork();
        return ended;
    }

    // The item pages of the linked-page and configurable readers, the files on FTP servers of the
    // article readers and the audio of the audio readers, and whether the document in the story
    // buffer waits for either.
    CItemPageFetcher m_ItemPages;
    CFileWork m_FileWork;
    bool m_bAwaitingPage = false;
    // The audio items whose audio did not reach the Audio Path.
    CAudioCopyFailures m_AudioCopyFailures;
    std::vector<std::string> m_GuidList;  // kept by the article reader

private:
    IServiceContext& m_Context;
    // Points into kFeedReaders, a static table, so the reference stays valid for the reader's
    // whole life.
    const FeedReaderRow& m_Row;
};

// What the feed readers need of the service.
FeedContext Feed(CTypeReader& reader, CAPService& service) {
    // Built afresh for each parse, so a setting changed on the service reaches the next story; the
    // callbacks hold references to service and the reader's workers.
    FeedContext feed;
    feed.serviceNumber = static_cast<unsigned>(service.m_nServiceNumber);
    feed.section = service.m_strSection;
    feed.iniPath = service.m_strIniPath;
    feed.feedUrl = service.m_strInput;
    feed.urlUser = service.m_strUrlUser;
    feed.urlPassword = service.m_strUrlPassword;
    feed.audio.audioPath = service.m_strAudioPath;
    feed.audio.startDownload = [&service](const std::string& address) { service.StartDownload(address); };
    feed.addStatusLine = [&service](const std::string& line) {
        service.Context().StatusLog().AddStatusLine(line, true);
    };
    feed.itemPages = &reader.m_ItemPages;
    feed.fileWork = &reader.m_FileWork;
    return feed;
}

// Adds category filtering and conversion to the common feed context; both ask the service at parse
// time.
ArticleFeed Articles(CTypeReader& reader, CAPService& service) {
    ArticleFeed articles;
    articles.feed = Feed(reader, service);
    articles.isIgnoredCategory = [&service](const std::string& name) { return service.IsIgnoredCategory(name); };
    articles.categoryConversion = [&service](const std::string& name) { return service.GetCategoryConversion(name); };
    articles.guidFilename = service.m_strGuidFilename;
    articles.fileOutputPath = service.m_strFileOutputPath;
    return articles;
}

// Copies the block names and story delimiters that ReadRssSettings stored on the service.
ConfigurableRssSettings RssSettings(const CAPService& service) {
    ConfigurableRssSettings settings;
    settings.storyBlock = service.m_strStoryBlock;
    settings.titleBlock = service.m_strTitleBlock;
    settings.linkBlock = service.m_strLinkBlock;
    settings.guidBlock = service.m_strGuidBlock;
    settings.storyStartText = service.m_strStoryStartText;
    settings.storyEndText = service.m_strStoryEndText;
    return settings;
}

// The reader's story in place of the feed document, or the document dropped.
int StoreFeedStory(CTypeReader& reader, CAPService& service, const FeedStory& story) {
    // A pending page returns kParseWaiting before anything is marked or stored, and sets the flag
    // AwaitingPage reports.
    if (story.pagePending) {
        reader.m_bAwaitingPage = true;
        return CWireService::kParseWaiting;
    }
    // The delivered marking is set even for a story that is then discarded.
    service.SetMarkDelivered(story.markDelivered);
    if (!story.keep)
        return service.Discard();
    service.m_Header.cPriority = story.priority;
    service.m_Header.cCategory = story.category;
    SetSlug(service.m_Header.szSlug, story.slug);
    // Text longer than kMaxStoryLength is cut to that many bytes before storing.
    const auto length = static_cast<int>(std::min<std::size_t>(story.text.size(), CWireService::kMaxStoryLength));
    return service.Store(story.text.data(), length);
}

// The XML wire's header fields and its cleaned body over the body's own bytes.
int KeepXmlWire(CAPService& service, const XmlWireStory& story) {
    service.m_Header.cPriority = story.priority;
    service.m_Header.cCategory = story.category;
    SetSlug(service.m_Header.szSlug, story.slug);
    // Both starts point at bodyStart, so the bytes before it in m_szStory are left as they are and
    // fall outside the kept story.
    service.m_nStoryStart = static_cast<int>(story.bodyStart);
    service.m_nBodyStart = static_cast<int>(story.bodyStart);
    if (story.refeedCategory)
        service.m_Refeed.m_strCategory = *story.refeedCategory;
    // The copy stays inside the story already in the buffer: with m_nStoryLength 500, bodyStart
    // 100 and a 600-byte body, only 400 bytes are written; a negative length clamps to 0 and
    // nothing is copied.
    const auto length = static_cast<std::size_t>(std::clamp(service.m_nStoryLength, 0, CWireService::kMaxStoryLength));
    if (story.bodyStart < length)
        std::memcpy(service.m_szStory.get() + story.bodyStart, story.body.data(),
                    std::min(story.body.size(), length - story.bodyStart));
    return service.Keep();
}

// The frame of the now-playing readers: the header they all give their stories, then the
// verdict of read (which sets the refeed fields and where the story starts) as a way out.
template <typename Read>
int NowPlaying(CAPService& service, char priority, Read read) {
    // Category 'z', an empty slug and body start 0 are set before read runs; read may then fill
    // the refeed fields and move the story start.
    service.m_Header.cPriority = priority;
    service.m_Header.cCategory = 'z';
    SetSlug(service.m_Header, {});
    service.m_nBodyStart = 0;
    std::size_t storyStart = 0;
    const NowPlayingVerdict verdict = read(storyStart);
    service.m_nStoryStart = static_cast<int>(storyStart);
    // Any verdict other than Keep or Drop rejects the story.
    switch (verdict) {
    case NowPlayingVerdict::Keep: return service.Keep();
    case NowPlayingVerdict::Drop: return service.Drop();
    default: return service.Reject();
    }
}

int ParseQueryLineStory(CTypeReader&, CAPService& service, std::string_view text) {
    // Only the query-line and event-line readers move the story start; the others leave it at 0.
    return NowPlaying(service, 'z', [&](std::size_t& storyStart) {
        return ParseQueryLine(text, service.m_Refeed, storyStart);
    });
}

int ParseCaptureSwitchStory(CTypeReader&, CAPService& service, std::string_view text) {
    return NowPlaying(service, 'z', [&](std::size_t&) {
        // A slot without a service is refused, never reached into.
        CaptureSwitch change;
        NowPlayingVerdict verdict = ParseCaptureSwitch(text, change);
        // SetCaptureEnabled is called only on a Keep verdict, so a malformed line changes no
        // service.
        if (verdict == NowPlayingVerdict::Keep &&
            !service.Context().SetCaptureEnabled(change.serviceNumber, change.enabled))
            verdict = NowPlayingVerdict::Reject;
        return verdict;
    });
}

int ParseTildeRecordStory(CTypeReader&, CAPService& service, std::string_view text) {
    return NowPlaying(service, 'z', [&](std::size_t&) { return ParseTildeRecord(text, service.m_Refeed); });
}

int ParseEventLineStory(CTypeReader&, CAPService& service, std::string_view text) {
    return NowPlaying(service, 'z', [&](std::size_t& storyStart) {
        return ParseEventLine(text, service.m_Refeed, storyStart, service.Context().Settings().m_IncludeCategories);
    });
}

int ParseFixedColumnsStory(CTypeReader&, CAPService& service, std::string_view text) {
    return NowPlaying(service, 'z', [&](std::size_t&) {
        const CaptureSettings& station = service.Context().Settings();
        // Fixed columns use both category lists; event lines use only the include list.
        return ParseFixedColumns(text, service.m_Refeed, service.m_RefeedColumns, station.m_IncludeCategories,
                                 station.m_ExcludeCategories);
    });
}

int ParseTitleArtistStory(CTypeReader&, CAPService& service, std::string_view text) {
    // Title-artist stories get priority 'r' and tab lines 'c'; every other now-playing reader uses
    // 'z'.
    return NowPlaying(service, 'r', [&](std::size_t&) { return ParseTitleArtist(text, service.m_Refeed); });
}

int ParseTabLineStory(CTypeReader&, CAPService& service, std::string_view text) {
    return NowPlaying(service, 'c', [&](std::size_t&) { return ParseTabLine(text, service.m_Refeed); });
}

int ParseSlugCDataWire(CTypeReader&, CAPService& service, std::string_view text) {
    // The XML wire readers never wait for a page; KeepXmlWire writes their result straight over
    // the buffer.
    return KeepXmlWire(service, ReadSlugCDataWire(text));
}

int ParseSectionWire(CTypeReader&, CAPService& service, std::string_view text) {
    return KeepXmlWire(service, ReadSectionWire(text));
}

int ParseUrgencyWire(CTypeReader&, CAPService& service, std::string_view text) {
    return KeepXmlWire(service, ReadUrgencyWire(text));
}

int ParseEscapedHtml(CTypeReader& reader, CAPService& service, std::string_view text) {
    return StoreFeedStory(reader, service, ReadEscapedHtmlFeed(text, Feed(reader, service)));
}

int ParseHtmlDescription(CTypeReader& reader, CAPService& service, std::string_view text) {
    return StoreFeedStory(reader, service, ReadHtmlDescriptionFeed(text, Feed(reader, service)));
}

int ParseLinkedPage(CTypeReader& reader, CAPService& service, std::string_view text) {
    return StoreFeedStory(reader, service, ReadLinkedPageFeed(text, Feed(reader, service)));
}

int ParseConfigurableRss(CTypeReader& reader, CAPService& service, std::string_view text) {
    return StoreFeedStory(reader, service, ReadConfigurableFeed(text, RssSettings(service), Feed(reader, service)));
}

int ParseArticle(CTypeReader& reader, CAPService& service, std::string_view text) {
    // Only the article reader keeps a GUID list across stories, and it is held in the reader.
    return StoreFeedStory(reader, service, ReadArticleFeed(text, Articles(reader, service), reader.m_GuidList));
}

int ParseArticleExport(CTypeReader& reader, CAPService& service, std::string_view text) {
    return StoreFeedStory(reader, service, ExportArticleFeed(text, Articles(reader, service)));
}

int ParseAudioItem(CTypeReader& reader, CAPService& service, std::string_view text) {
    // An audio item that yields no story keeps the document as it came, through Keep, rather than
    // discarding it.
    const std::optional<FeedStory> item =
        ReadAudioItem(text, {service.m_strInput, service.m_strAudioPath, &reader.m_FileWork}, &reader.m_AudioCopyFailures);
    return item ? StoreFeedStory(reader, service, *item) : service.Keep();
}

// The settings readers; each reads its own keys among those every type reads, in the order the
// settings file has always had them written back.
void ReadCommonSettings(CAPService& service) {
    service.ReadRefeedDefaultCategory();
    service.ReadCategoryLists();
}

void ReadSxmSettings(CAPService& service) {
    // The delimiter's value is not kept here.
    service.SettingText("SXM Delimiter", "0x02");
    ReadCommonSettings(service);
}

void ReadColumnSettings(CAPService& service) {
    // Both comment keys are read only so that they stand in the section; their values are
    // discarded.
    service.SettingText("Refeed Offset Comment1:", "An offset of 0, or a length of 0, means the data is not present.");
    service.SettingText("Refeed Offset Comment2:", "An offset of 1 means the data starts at the first column.");
    for (int i = 0; i < CAPService::kRefeedFieldCount; ++i) {
        const std::string field = std::string("Refeed ") + kRefeedFieldNames[i];
        const int offset = service.SettingInt(field + " Offset", 0);
        const int length = service.SettingInt(field + " Length", 0);
        // Every offset below 1 means absent; the subtraction must not wrap at the bottom.
        service.m_RefeedColumns[static_cast<std::size_t>(i)] = {offset <= 0 ? -1 : offset - 1, length};
    }
    ReadCommonSettings(service);
}

void ReadRssSettings(CAPService& service) {
    service.ReadRefeedDefaultCategory();
    auto text = [&](const char* key, const std::string& defaultValue) {
        return service.SettingText(key, defaultValue);
    };
    text("RSS Search Data Comment1:", "This is the data that will be searched for to find the respective blocks.");
    text("RSS Search Data Comment2:", "\\n = newline, CDATA blocks will have CData removed.");
    service.m_strStoryBlock = text("Main Rss Story Block Name", "item");
    service.m_strTitleBlock = text("Main Rss Title Block Name", "title");
    service.m_strLinkBlock = text("Main Rss Link Block Name", "link");
    service.m_strGuidBlock = text("Main Rss Guid Block Name", "title");
    // Written back by the read before, so this takes the same value.
    service.m_strGuidBlock2 = text("Main Rss Guid Block Name", "pubDate");
    // Start and end texts are decoded after reading, so a typed backslash-n matches a real newline
    // in the page.
    service.m_strStoryStartText = DecodeLineEscapes(text("Story RSS Start Of Story Text", kDefaultStoryStartText));
    service.m_strStoryEndText = DecodeLineEscapes(text("Story RSS End Of Story Text", kDefaultStoryEndText));
    service.ReadCategoryLists();
}

void ReadArticleSettings(CAPService& service) {
    service.ReadRefeedDefaultCategory();
    service.m_strGuidFilename =
        service.SettingText("Guid Filename", BaseFolderText() + "halvfeed//Driver_125_GUIDs.txt");
    service.ReadCategoryLists();
}

void ReadFileOutputPath(CAPService& service) {
    service.m_strFileOutputPath = service.SettingText("File Output Path", kDefaultFileOutputPath);
    // Ensures a separator, so file names can be appended directly.
    AddTrailingSeparator(service.m_strFileOutputPath);
}

void ReadExportSettings(CAPService& service) {
    ReadCommonSettings(service);
    ReadFileOutputPath(service);
    // The category lists were already read once by ReadCommonSettings; this second read passes the
    // export conversions as its default.
    service.ReadCategoryLists(kExportCategoryConversionsDefault);
}

void ReadAudioItemSettings(CAPService& service) {
    ReadCommonSettings(service);
    ReadFileOutputPath(service);
}

// Row N is the reader numbered N in FeedReader.
constexpr FeedReaderRow kFeedReaders[] = {
    {FeedReader::None, nullptr, nullptr},
    {FeedReader::QueryLine, ParseQueryLineStory, ReadSxmSettings},
    {FeedReader::CaptureSwitch, ParseCaptureSwitchStory, ReadCommonSettings},
    {FeedReader::TildeRecord, ParseTildeRecordStory, ReadCommonSettings},
    {FeedReader::EventLine, ParseEventLineStory, ReadCommonSettings},
    {FeedReader::FixedColumns, ParseFixedColumnsStory, ReadColumnSettings},
    {FeedReader::SlugCDataWire, ParseSlugCDataWire, ReadCommonSettings},
    {FeedReader::TitleArtist, ParseTitleArtistStory, ReadCommonSettings},
    {FeedReader::TabLine, ParseTabLineStory, ReadCommonSettings},
    {FeedReader::SectionWire, ParseSectionWire, ReadCommonSettings},
    {FeedReader::UrgencyWire, ParseUrgencyWire, ReadCommonSettings},
    {FeedReader::EscapedHtml, ParseEscapedHtml, ReadCommonSettings},
    {FeedReader::HtmlDescription, ParseHtmlDescription, ReadCommonSettings},
    {FeedReader::LinkedPage, ParseLinkedPage, ReadCommonSettings},
    {FeedReader::ConfigurableRss, ParseConfigurableRss, ReadRssSettings},
    {FeedReader::Article, ParseArticle, ReadArticleSettings},
    {FeedReader::ArticleExport, ParseArticleExport, ReadExportSettings},
    {FeedReader::AudioItem, ParseAudioItem, ReadAudioItemSettings},
};

// Runs at compile time: e.g. a row for TabLine placed at index 9 fails because TabLine's number is
// 8, and the build stops.
constexpr bool RowsAreInReaderOrder() {
    for (std::size_t i = 0; i < std::size(kFeedReaders); ++i)
        if (static_cast<std::size_t>(kFeedReaders[i].reader) != i)
            return false;
    // The length must be AudioItem plus one, so AudioItem has to be the last reader the table
    // covers.
    return std::size(kFeedReaders) == static_cast<std::size_t>(FeedReader::AudioItem) + 1;
}
static_assert(RowsAreInReaderOrder(), "row N must be reader N, and every reader has a row");

} // namespace

std::unique_ptr<IFeedReader> CreateFeedReader(int wireType, IServiceContext& context) {
    // A wire type that FeedReaderOf maps to None gets nullptr; any other reader indexes the table
    // directly, which the check above keeps in step.
    const FeedReader reader = FeedReaderOf(wireType);
    if (reader == FeedReader::None)
        return nullptr;
    return std::make_unique<CTypeReader>(kFeedReaders[static_cast<std::size_t>(reader)], context);
}
