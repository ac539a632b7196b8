#include "parsers/APService.h"

#include "capture/ServiceContext.h"
#include "capture/WireTypes.h"
#include "foundation/Filename.h"
#include "foundation/Settings.h"
#include "foundation/StatusLog.h"
#include "nowplaying/NowPlayingParsers.h"
#include "parsers/Slug.h"
#include "parsers/StoryText.h"
#include "platform/FileSystem.h"
#include "platform/HttpClient.h"
#include "platform/NativePath.h"
#include "webfeeds/ArticleReaders.h"
#include "webfeeds/AudioItems.h"
#include "webfeeds/RssReaders.h"
#include "webfeeds/XmlWires.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr char kSoh = '\x01';
constexpr char kStx = '\x02';
constexpr char kLf = '\n';
constexpr char kVt = '\x0b';
constexpr char kCr = '\r';
constexpr char kSyn = '\x16';
constexpr char kUs = '\x1f';

constexpr std::size_t kMinApStoryLength = 15;
constexpr std::size_t npos = std::string_view::npos;

// IRN's fixed columns, counted from its SOH.
constexpr std::size_t kIrnMarkOffset = 2;
constexpr std::size_t kIrnSlugOffset = 84;
constexpr std::size_t kIrnCodeOffset = 115;
constexpr std::size_t kIrnCodeLength = 3;

struct IrnCategory {
    std::string_view code;
    char category;
};

constexpr IrnCategory kIrnCategories[] = {
    {"adv", 'v'}, {"bul", 'B'}, {"cth", 'H'}, {"cty", 'C'}, {"eng", 'E'}, {"ent", 'e'},
    {"hil", 'h'}, {"par", 'p'}, {"pp1", 'D'}, {"pp2", 'W'}, {"pp3", '1'}, {"pp4", '2'},
    {"pp5", '3'}, {"pp6", '4'}, {"prc", 'X'}, {"pro", 'P'}, {"slk", 'L'}, {"spe", 'b'},
    {"spt", 's'}, {"bnk", 'A'}, {"wea", 'o'}, {"urg", 'u'},
};

bool EndsSlug(char c, bool printableSlug) {
    const auto byte = static_cast<unsigned char>(c);
    if (printableSlug)
        return byte < 0x20 || byte > 0x7E;
    return c == ' ' || c == kLf || c == kCr || c == kStx;
}

char AccentedLetter(char letter) {
    switch (letter) {
    case 'a': return '\xA0';
    case 'e': return '\x82';
    case 'i': return '\xA1';
    case 'o': return '\xA2';
    case 'u': return '\xA3';
    case 'n': return '\xA4';
    case 'N': return '\xA5';
    case 'E': return '\x81';  // not 0x90: readers of the stored stories expect this byte
    default: return letter;
    }
}

constexpr const char* kRefeedFieldNames[CAPService::kRefeedFieldCount] = {
    "Artist", "Description", "Album", "Length In Seconds", "User Name", "Password", "File", "Category",
    "Status", "OutCue", "Year", "ISRC", "ISCII", "Label", "Tag1",
};

constexpr const char* kDefaultStoryStartText = "<div class=\"story-body\"";
constexpr const char* kDefaultStoryEndText = "<p></p>\\n<p></p>\\n<p></p>\\n        </div>";
constexpr const char* kIgnoredCategoriesDefault = "Spanish";
constexpr const char* kCategoryConversionsDefault =
    "h-Affiliate,i-Asia Pacific,f-Business/Consumer,e-Entertainment,i-Europe/Mideast/Africa,i-International,"
    "l-Health,h-National,k-Opinion,l-Social Media/Technology,s-Sports,l-Style,p-US Politics,i-World";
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
        if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == 'n' || value[i + 1] == 't')) {
            decoded += value[++i] == 'n' ? '\n' : '\t';
            continue;
        }
        decoded += value[i];
    }
    return decoded;
}

// The helper fetches whatever it is handed, local files included; a feed names only these.
bool IsDownloadAddress(const std::string& address) {
    for (const std::string scheme : {"http://", "https://", "ftp://"})
        if (platform::EqualsNoCase(address.substr(0, scheme.size()), scheme))
            return true;
    return false;
}

// A feed's address as a status line may show it: one line, not too long.
std::string ShownAddress(const std::string& address) {
    constexpr std::size_t kShown = 120;
    std::string shown = address.substr(0, kShown);
    std::replace_if(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
    return address.size() > kShown ? shown + "..." : shown;
}

} // namespace

CAPService::CAPService(IServiceContext& context, std::uint16_t wireType)
    : CComWireService(context, wireType),
      m_AudioCopyFailures([this](const std::string& line) { Context().StatusLog().AddStatusLine(line, true); }) {}

bool CAPService::ReadStory(const std::uint8_t** ppRaw, int* pnRaw) {
    if (!m_bAwaitingPage)
        return CComWireService::ReadStory(ppRaw, pnRaw);
    // The document's raw bytes came with the read that first completed it.
    *ppRaw = nullptr;
    *pnRaw = 0;
    if (!m_ItemPages.Arrived())
        return false;
    m_bAwaitingPage = false;
    return true;
}

void CAPService::RequestStop() {
    m_ItemPages.RequestStop();
    CComWireService::RequestStop();
}

void CAPService::Stop() {
    m_ItemPages.Stop();
    CComWireService::Stop();
}

void CAPService::StoryDone(bool kept) {
    // A story that is nowhere leaves its item to be delivered again.
    const std::function<void()> mark = std::exchange(m_MarkDelivered, nullptr);
    if (kept && mark)
        mark();
    CComWireService::StoryDone(kept);
}

int CAPService::ParseStory() {
    m_bDropStory = false;
    // A story parsed before and never finished is lost to this run; its item stays undelivered.
    m_MarkDelivered = nullptr;
    // Cases search a copy, so one that stores new story text never reads what it overwrites.
    const std::string working(StoryView(*this));

    const int wireType = GetWireType();
    switch (wireType) {
    case 106: case 107: case 108: case 109: case 111: case 113: case 114: case 115:
        return ParseNowPlaying(working);
    default:
        break;
    }
    if (IsFeedType(wireType))
        return ParseFeed(working);
    if (wireType == 75)
        return ParseIrn(working);
    return ParseApHeader(working);
}

void CAPService::ReadSettings(const std::string& section, const std::string& iniPath) {
    m_strIniPath = iniPath;
    m_strSection = section;
    const int wireType = GetWireType();
    auto text = [&](const char* key, const std::string& defaultValue) {
        return GetIniString(section, key, defaultValue, iniPath, true);
    };

    // Kept in the file for the operator; nothing here uses it.
    if (wireType == 106)
        text("SXM Delimiter", "0x02");
    if (wireType == 111) {
        text("Refeed Offset Comment1:", "An offset of 0, or a length of 0, means the data is not present.");
        text("Refeed Offset Comment2:", "An offset of 1 means the data starts at the first column.");
        for (int i = 0; i < kRefeedFieldCount; ++i) {
            const std::string field = std::string("Refeed ") + kRefeedFieldNames[i];
            const int offset = GetIniInt(section, field + " Offset", 0, iniPath, true);
            const int length = GetIniInt(section, field + " Length", 0, iniPath, true);
            // Every offset below 1 means absent; the subtraction must not wrap at the bottom.
            m_RefeedColumns[static_cast<std::size_t>(i)] = {offset <= 0 ? -1 : offset - 1, length};
        }
    }
    m_Refeed.m_strDefaultCategory = text("Refeed Default Category", "Music");
    if (wireType == 125)
        m_strGuidFilename = text("Guid Filename", BaseFolderText() + "halvfeed//Driver_125_GUIDs.txt");
    if (wireType == 122) {
        text("RSS Search Data Comment1:", "This is the data that will be searched for to find the respective blocks.");
        text("RSS Search Data Comment2:", "\\n = newline, CDATA blocks will have CData removed.");
        m_strStoryBlock = text("Main Rss Story Block Name", "item");
        m_strTitleBlock = text("Main Rss Title Block Name", "title");
        m_strLinkBlock = text("Main Rss Link Block Name", "link");
        m_strGuidBlock = text("Main Rss Guid Block Name", "title");
        // Written back by the read before, so this takes the same value.
        m_strGuidBlock2 = text("Main Rss Guid Block Name", "pubDate");
        m_strStoryStartText = DecodeLineEscapes(text("Story RSS Start Of Story Text", kDefaultStoryStartText));
        m_strStoryEndText = DecodeLineEscapes(text("Story RSS End Of Story Text", kDefaultStoryEndText));
    }
    ReadIgnoredCategories(iniPath, section, kIgnoredCategoriesDefault);
    ReadCategoryConversions(iniPath, section, kCategoryConversionsDefault);
    if (wireType == 126 || wireType == 127) {
        m_strFileOutputPath = text("File Output Path", kDefaultFileOutputPath);
        AddTrailingSeparator(m_strFileOutputPath);
    }
    if (wireType == 126) {
        ReadIgnoredCategories(iniPath, section, kIgnoredCategoriesDefault);
        ReadCategoryConversions(iniPath, section, kExportCategoryConversionsDefault);
    }
    CComWireService::ReadSettings(section, iniPath);
}

int CAPService::ParseFeed(std::string_view text) {
    switch (GetWireType()) {
    case 112: return KeepXmlWire(ReadSlugCDataWire(text));
    case 116: return KeepXmlWire(ReadSectionWire(text));
    case 117: return KeepXmlWire(ReadUrgencyWire(text));
    case 118: return StoreFeedStory(ReadEscapedHtmlFeed(text, Feed()));
    case 119: return StoreFeedStory(ReadHtmlDescriptionFeed(text, Feed()));
    case 120:
    case 121: return StoreFeedStory(ReadLinkedPageFeed(text, Feed()));
    case 122: return StoreFeedStory(ReadConfigurableFeed(text, RssSettings(), Feed()));
    case 125: return StoreFeedStory(ReadArticleFeed(text, Articles(), m_GuidList));
    case 126: return StoreFeedStory(ExportArticleFeed(text, Articles()));
    case 127: {
        const std::optional<FeedStory> item = ReadAudioItem(text, {m_strInput, m_strAudioPath}, &m_AudioCopyFailures);
        return item ? StoreFeedStory(*item) : Keep();
    }
    // The other feed readers join here; until then their documents are dropped.
    default: return Drop();
    }
}

FeedContext CAPService::Feed() {
    FeedContext feed;
    feed.serviceNumber = static_cast<unsigned>(m_nServiceNumber);
    feed.section = m_strSection;
    feed.iniPath = m_strIniPath;
    feed.feedUrl = m_strInput;
    feed.urlUser = m_strUrlUser;
    feed.urlPassword = m_strUrlPassword;
    feed.audio.audioPath = m_strAudioPath;
    feed.audio.startDownload = [this](const std::string& address) { StartDownload(address); };
    feed.addStatusLine = [this](const std::string& line) { Context().StatusLog().AddStatusLine(line, true); };
    feed.itemPages = &m_ItemPages;
    return feed;
}

ConfigurableRssSettings CAPService::RssSettings() const {
    ConfigurableRssSettings settings;
    settings.storyBlock = m_strStoryBlock;
    settings.titleBlock = m_strTitleBlock;
    settings.linkBlock = m_strLinkBlock;
    settings.guidBlock = m_strGuidBlock;
    settings.storyStartText = m_strStoryStartText;
    settings.storyEndText = m_strStoryEndText;
    return settings;
}

ArticleFeed CAPService::Articles() {
    ArticleFeed articles;
    articles.feed = Feed();
    articles.isIgnoredCategory = [this](const std::string& name) { return IsIgnoredCategory(name); };
    articles.categoryConversion = [this](const std::string& name) { return GetCategoryConversion(name); };
    articles.guidFilename = m_strGuidFilename;
    articles.fileOutputPath = m_strFileOutputPath;
    return articles;
}

int CAPService::StoreFeedStory(const FeedStory& story) {
    if (story.pagePending) {
        m_bAwaitingPage = true;
        return kParseWaiting;
    }
    m_MarkDelivered = story.markDelivered;
    if (!story.keep) {
        m_nStoryLength = 0;
        m_bDropStory = true;
        return Drop();
    }
    m_Header.cPriority = story.priority;
    m_Header.cCategory = story.category;
    SetSlug(m_Header.szSlug, story.slug);
    const auto length = static_cast<int>(std::min<std::size_t>(story.text.size(), kMaxStoryLength));
    return Store(story.text.data(), length);
}

void CAPService::StartDownload(const std::string& address) {
    if (!IsDownloadAddress(address)) {
        if (!m_bDownloadRefused)
            Context().StatusLog().AddStatusLine("Service" + std::to_string(m_nServiceNumber) +
                                                    " refused to download " + ShownAddress(address) +
                                                    ": only http, https and ftp addresses are fetched.\n",
                                                true);
        m_bDownloadRefused = true;
        return;
    }
    m_bDownloadRefused = false;
    DownloadRequest request;
    request.address = address;
    request.destPath = m_strAudioPath;
    if (platform::SameHttpOrigin(address, m_strInput)) {
        request.user = m_strUrlUser;
        request.password = m_strUrlPassword;
    }
    Context().StartDownload(request);
}

int CAPService::KeepXmlWire(const XmlWireStory& story) {
    m_Header.cPriority = story.priority;
    m_Header.cCategory = story.category;
    SetSlug(m_Header.szSlug, story.slug);
    m_nStoryStart = static_cast<int>(story.bodyStart);
    m_nBodyStart = static_cast<int>(story.bodyStart);
    if (story.refeedCategory)
        m_Refeed.m_strCategory = *story.refeedCategory;
    const auto length = static_cast<std::size_t>(std::clamp(m_nStoryLength, 0, kMaxStoryLength));
    if (story.bodyStart < length)
        std::memcpy(m_szStory.get() + story.bodyStart, story.body.data(), std::min(story.body.size(), length - story.bodyStart));
    return Keep();
}

int CAPService::Reject() {
    m_nStoryStart = 0;
    m_bDropStory = true;
    return 0;
}

int CAPService::Store(const char* text, int n) {
    StoreStoryText(text, n);
    return Keep();
}

int CAPService::ParseApHeader(std::string_view text) {
    const int wireType = GetWireType();

    std::size_t header = 0;
    if (wireType != 105) {
        const std::size_t syn = text.find(kSyn);
        if (syn == npos)
            return Drop();
        m_nStoryStart = static_cast<int>(syn);
        const std::size_t lf = text.find(kLf, text.find(kUs, text.find(kSoh, syn)));
        if (lf == npos)
            return Drop();
        header = lf + 1;
    }

    const std::size_t categoryPos = header + 2;
    if (header < text.size())
        m_Header.cPriority = platform::AsciiLower(text[header]);
    if (categoryPos < text.size())
        m_Header.cCategory = platform::AsciiLower(text[categoryPos]);
    std::size_t slugPos = text.find(' ', categoryPos);
    if (slugPos == npos)
        return Drop();

    // Type 15 puts its slug after the STX, and its slugs may hold blanks.
    const bool printableSlug = wireType == 15;
    if (printableSlug) {
        slugPos = text.find(kStx, slugPos);
        if (slugPos == npos)
            return Drop();
    }
    const std::string_view tail = FieldAt(text, slugPos + 1, kSlugChars);
    const auto slugEnd = std::find_if(tail.begin(), tail.end(), [&](char c) { return EndsSlug(c, printableSlug); });
    SetSlug(m_Header, tail.substr(0, static_cast<std::size_t>(slugEnd - tail.begin())));

    if (wireType == 38 || wireType == 39)
        ConvertSlugAccents(m_Header.szSlug);
    if (wireType == 67)
        m_Header.cPriority = 'e';

    const std::size_t stx = text.find(kStx, static_cast<std::size_t>(m_nStoryStart));
    m_nBodyStart = stx == npos ? 0 : static_cast<int>(stx + 1);

    if (m_nBodyStart >= static_cast<int>(text.size()) - m_nStoryStart)
        m_nBodyStart = 0;
    if (text.size() < kMinApStoryLength)
        return Drop();
    if (wireType == 98 && text.find(m_szSynSynSoh) == npos)
        return Drop();
    return Keep();
}

int CAPService::ParseIrn(std::string_view text) {
    const std::size_t soh = text.find(kSoh);
    if (soh == npos)
        return Reject();
    m_nStoryStart = static_cast<int>(soh);
    m_nBodyStart = 0;
    if (FieldAt(text, soh + kIrnMarkOffset, 3) != "IRN")
        return Reject();

    // A code cut short by the story's end matches no row; a missing one leaves the category alone.
    const std::string_view code = FieldAt(text, soh + kIrnCodeOffset, kIrnCodeLength);
    const auto row = std::find_if(std::begin(kIrnCategories), std::end(kIrnCategories),
                                  [&](const IrnCategory& r) { return r.code == code; });
    if (row != std::end(kIrnCategories))
        m_Header.cCategory = row->category;
    else if (!code.empty())
        m_Header.cCategory = code.front();
    m_Header.cPriority = 'z';

    SetSlug(m_Header, FieldAt(text, soh + kIrnSlugOffset, kSlugChars));
    return Keep();
}

void CAPService::ConvertSlugAccents(char* slug) {
    const std::size_t length = SlugText(slug).size();
    char out[kSlugChars + 1] = {};
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (slug[i] != kVt) {
            out[n++] = slug[i];
            continue;
        }
        // VT, accent byte, letter; or VT, accent byte, VT, letter.
        std::size_t letter = i + 2;
        if (letter < length && slug[letter] == kVt)
            ++letter;
        if (letter >= length)
            break;
        out[n++] = AccentedLetter(slug[letter]);
        i = letter;
    }
    std::memcpy(slug, out, n + 1);
}

int CAPService::ParseNowPlaying(std::string_view text) {
    const int wireType = GetWireType();
    m_Header.cPriority = wireType == 113 || wireType == 114 ? 'r' : wireType == 115 ? 'c' : 'z';
    m_Header.cCategory = 'z';
    SetSlug(m_Header, {});
    m_nBodyStart = 0;

    const CaptureSettings& station = Context().Settings();
    std::size_t storyStart = 0;
    NowPlayingVerdict verdict = NowPlayingVerdict::Reject;
    switch (wireType) {
    case 106:
        verdict = ParseQueryLine(text, m_Refeed, storyStart);
        break;
    case 107: {
        // A slot without a service is refused, never reached into.
        CaptureSwitch change;
        verdict = ParseCaptureSwitch(text, change);
        if (verdict == NowPlayingVerdict::Keep && !Context().SetCaptureEnabled(change.serviceNumber, change.enabled))
            verdict = NowPlayingVerdict::Reject;
        break;
    }
    case 108:
        verdict = ParseTildeRecord(text, m_Refeed);
        break;
    case 109:
        verdict = ParseEventLine(text, m_Refeed, storyStart, station.m_IncludeCategories);
        break;
    case 111:
        verdict = ParseFixedColumns(text, m_Refeed, m_RefeedColumns, station.m_IncludeCategories,
                                    station.m_ExcludeCategories);
        break;
    case 113:
    case 114:
        verdict = ParseTitleArtist(text, m_Refeed);
        break;
    case 115:
        verdict = ParseTabLine(text, m_Refeed);
        break;
    default:
        break;
    }
    m_nStoryStart = static_cast<int>(storyStart);
    switch (verdict) {
    case NowPlayingVerdict::Keep:
        return Keep();
    case NowPlayingVerdict::Drop:
        return Drop();
    default:
        return Reject();
    }
}
