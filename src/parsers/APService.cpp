#include "parsers/APService.h"

#include "capture/ServiceContext.h"
#include "capture/WireTypes.h"
#include "foundation/Filename.h"
#include "foundation/Settings.h"
#include "foundation/StatusLog.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "webfeeds/ArticleReaders.h"
#include "webfeeds/AudioItems.h"
#include "webfeeds/XmlWires.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr char kSoh = '\x01';
constexpr char kStx = '\x02';
constexpr char kLf = '\n';
constexpr char kVt = '\x0b';
constexpr char kCr = '\r';
constexpr char kSyn = '\x16';
constexpr char kUs = '\x1f';

constexpr std::size_t kSlugChars = 24;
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

// The part of a fixed field that lies inside the text: bytes past the story's end are absent.
std::string_view FieldAt(std::string_view text, std::size_t pos, std::size_t length) {
    return text.substr(std::min(pos, text.size()), length);
}

void SetSlug(char* slug, std::string_view value) {
    std::memset(slug, 0, kSlugChars + 1);
    value.copy(slug, kSlugChars);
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

constexpr const char* kIgnoredCategoriesDefault = "Spanish";
constexpr const char* kCategoryConversionsDefault =
    "h-Affiliate,i-Asia Pacific,f-Business/Consumer,e-Entertainment,i-Europe/Mideast/Africa,i-International,"
    "l-Health,h-National,k-Opinion,l-Social Media/Technology,s-Sports,l-Style,p-US Politics,i-World";
// Only read when the settings file could not keep the first reading.
constexpr const char* kExportCategoryConversionsDefault =
    "h-Affiliate,i-Asai Pacific,f-Business/Consumer,e-Entertainment,i-Europe/Mideast/Africa,i-International,"
    "l-Health,h-National,k-Opinion,l-Social Media/Technolog,s-Sports,l-Style,p-US Politics,i-World";
constexpr const char* kDefaultFileOutputPath = "C:\\Output\\";

// The base folder as a path text ending in '\'.
std::string BaseFolderText() {
    std::string folder = platform::BaseFolder();
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder + "\\";
}

} // namespace

CAPService::CAPService(IServiceContext& context, std::uint16_t wireType) : CComWireService(context, wireType) {}

int CAPService::ParseStory() {
    m_bDropStory = false;
    // Cases search a copy, so one that stores new story text never reads what it overwrites.
    const std::string working(m_szStory.get(), static_cast<std::size_t>(std::clamp(m_nStoryLength, 0, kMaxStoryLength)));

    const int wireType = GetWireType();
    if (IsFeedType(wireType))
        return ParseFeed(working);
    if (wireType == 75)
        return ParseIrn(working);
    return ParseApHeader(working);
}

void CAPService::ReadSettings(const std::string& section, const std::string& iniPath) {
    m_strIniPath = iniPath;
    m_strSection = section;
    ReadFeedReaderSettings(section, iniPath);
    CComWireService::ReadSettings(section, iniPath);
}

void CAPService::ReadFeedReaderSettings(const std::string& section, const std::string& iniPath) {
    const int wireType = GetWireType();
    if (wireType == 125)
        m_strGuidFilename =
            GetIniString(section, "Guid Filename", BaseFolderText() + "halvfeed//Driver_125_GUIDs.txt", iniPath, true);
    ReadIgnoredCategories(iniPath, section, kIgnoredCategoriesDefault);
    ReadCategoryConversions(iniPath, section, kCategoryConversionsDefault);
    if (wireType == 126) {
        m_strFileOutputPath = GetIniString(section, "File Output Path", kDefaultFileOutputPath, iniPath, true);
        AddTrailingSeparator(m_strFileOutputPath);
        ReadIgnoredCategories(iniPath, section, kIgnoredCategoriesDefault);
        ReadCategoryConversions(iniPath, section, kExportCategoryConversionsDefault);
    }
}

int CAPService::ParseFeed(std::string_view text) {
    switch (GetWireType()) {
    case 112: return KeepXmlWire(ReadSlugCDataWire(text));
    case 116: return KeepXmlWire(ReadSectionWire(text));
    case 117: return KeepXmlWire(ReadUrgencyWire(text));
    case 125: return StoreFeedStory(ReadArticleFeed(text, Articles(), m_GuidList));
    case 126: return StoreFeedStory(ExportArticleFeed(text, Articles()));
    case 127: {
        const std::optional<FeedStory> item = ReadAudioItem(text, {m_strInput, m_strAudioPath});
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
    feed.addStatusLine = [this](const std::string& line) { Context().StatusLog().AddStatusLine(line, true); };
    return feed;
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

int CAPService::KeepXmlWire(const XmlWireStory& story) {
    m_Header.cPriority = story.priority;
    m_Header.cCategory = story.category;
    SetSlug(m_Header.szSlug, story.slug);
    m_nStoryStart = static_cast<int>(story.bodyStart);
    m_nBodyStart = static_cast<int>(story.bodyStart);
    // The refeed Category that type 116 names joins with the refeed fields.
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
    SetSlug(m_Header.szSlug, tail.substr(0, static_cast<std::size_t>(slugEnd - tail.begin())));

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

    SetSlug(m_Header.szSlug, FieldAt(text, soh + kIrnSlugOffset, kSlugChars));
    return Keep();
}

void CAPService::ConvertSlugAccents(char* slug) {
    const auto length = static_cast<std::size_t>(std::find(slug, slug + kSlugChars, '\0') - slug);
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
