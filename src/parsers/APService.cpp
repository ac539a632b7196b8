/*
 * Parses the stories of AP-style header wires and of the IRN wire, or passes each story to the
 * feed reader when the service has one. ParseStory resets the per-parse state, copies the story
 * and chooses one path: the reader, a drop for a feed type without a reader, IRN, or the header
 * parse. Every path returns through Keep, Reject, Drop, Store or Discard, where the drop flag
 * forces 0. ReadStory holds back new input while the reader waits for a page. StoryDone runs the
 * reader's delivered-mark only for a kept story. Settings come from the service's section of its
 * ini file; downloads are limited to http, https and ftp, and credentials are sent only to the
 * feed's own origin.
 */
#include "parsers/APService.h"

#include "access/FileWork.h"
#include "capture/ServiceContext.h"
#include "capture/WireTypes.h"
#include "foundation/Settings.h"
#include "foundation/StatusLog.h"
#include "parsers/Slug.h"
#include "parsers/StoryText.h"
#include "platform/FileSystem.h"
#include "platform/HttpClient.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <cstring>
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

// Header stories shorter than this are dropped, but only after their header fields have been set.
constexpr std::size_t kMinApStoryLength = 15;
constexpr std::size_t npos = std::string_view::npos;

// IRN's fixed columns, counted from its SOH.
constexpr std::size_t kIrnMarkOffset = 2;
// IRN columns are counted from the SOH: the slug begins 84 bytes after it and the three-letter
// category code 115 bytes after it.
constexpr std::size_t kIrnSlugOffset = 84;
constexpr std::size_t kIrnCodeOffset = 115;
constexpr std::size_t kIrnCodeLength = 3;

struct IrnCategory {
    std::string_view code;
    char category;
};

// Codes are matched exactly, with case. A code found in no row gives its first byte as the
// category.
constexpr IrnCategory kIrnCategories[] = {
    {"adv", 'v'}, {"bul", 'B'}, {"cth", 'H'}, {"cty", 'C'}, {"eng", 'E'}, {"ent", 'e'},
    {"hil", 'h'}, {"par", 'p'}, {"pp1", 'D'}, {"pp2", 'W'}, {"pp3", '1'}, {"pp4", '2'},
    {"pp5", '3'}, {"pp6", '4'}, {"prc", 'X'}, {"pro", 'P'}, {"slk", 'L'}, {"spe", 'b'},
    {"spt", 's'}, {"bnk", 'A'}, {"wea", 'o'}, {"urg", 'u'},
};

// Outside the printable-slug variant, only space, LF, CR and STX end a slug. A VT therefore stays
// in the slug, where ConvertSlugAccents later finds it.
bool EndsSlug(char c, bool printableSlug) {
    const auto byte = static_cast<unsigned char>(c);
    if (printableSlug)
        return byte < 0x20 || byte > 0x7E;
    return c == ' ' || c == kLf || c == kCr || c == kStx;
}

// A letter not listed here comes back unchanged.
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
    // Control bytes become '?', and "..." is added only when the address was longer than 120
    // bytes.
    std::replace_if(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
    return address.size() > kShown ? shown + "..." : shown;
}

} // namespace

CAPService::CAPService(IServiceContext& context, std::uint16_t wireType, std::unique_ptr<IFeedReader> feedReader)
    : CComWireService(context, wireType), m_pFeedReader(std::move(feedReader)) {}

// Finished work is reported on every read, before the check for a page still on its way.
bool CAPService::ReadStory(const std::uint8_t** ppRaw, int* pnRaw) {
    if (m_pFeedReader)
        m_pFeedReader->ReportDoneWork();
    if (!m_pFeedReader || !m_pFeedReader->AwaitingPage())
        return CComWireService::ReadStory(ppRaw, pnRaw);
    // The document's raw bytes came with the read that first completed it.
    *ppRaw = nullptr;
    *pnRaw = 0;
    return m_pFeedReader->PageArrived();
}

void CAPService::RequestStop() {
    if (m_pFeedReader)
        m_pFeedReader->RequestStop();
    CComWireService::RequestStop();
}

void CAPService::Stop() {
    if (m_pFeedReader && !m_pFeedReader->Stop())
        Context().StatusLog().AddStatusLine(FileWorkLeftBehindLine(m_nServiceNumber), true);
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
    // Keep reads this flag, so it must start clear on every parse.
    m_bDropStory = false;
    // A story parsed before and never finished is lost to this run; its item stays undelivered.
    m_MarkDelivered = nullptr;
    // Cases search a copy, so one that stores new story text never reads what it overwrites.
    const std::string working(StoryView(*this));

    if (m_pFeedReader)
        return m_pFeedReader->Parse(*this, working);
    const int wireType = GetWireType();
    // A feed type without its reader has nothing to read its documents with.
    if (IsFeedType(wireType))
        return Drop();
    if (ApHeaderOf(wireType) == ApHeader::Irn)
        return ParseIrn(working);
    return ParseApHeader(working);
}

void CAPService::ReadSettings(const std::string& section, const std::string& iniPath) {
    m_strIniPath = iniPath;
    m_strSection = section;
    if (m_pFeedReader) {
        m_pFeedReader->ReadSettings(*this);
    } else {
        ReadRefeedDefaultCategory();
        ReadCategoryLists();
    }
    CComWireService::ReadSettings(section, iniPath);
}

std::string CAPService::SettingText(const std::string& key, const std::string& defaultValue) {
    return GetIniString(m_strSection, key, defaultValue, m_strIniPath, true);
}

int CAPService::SettingInt(const std::string& key, int defaultValue) {
    return GetIniInt(m_strSection, key, defaultValue, m_strIniPath, true);
}

void CAPService::ReadRefeedDefaultCategory() {
    m_Refeed.m_strDefaultCategory = SettingText("Refeed Default Category", "Music");
}

void CAPService::ReadCategoryLists(const std::string& conversionsDefault) {
    ReadIgnoredCategories(m_strIniPath, m_strSection, kIgnoredCategoriesDefault);
    ReadCategoryConversions(m_strIniPath, m_strSection, conversionsDefault);
}

void CAPService::StartDownload(const std::string& address) {
    // Refusals are reported once, until a download is handed over again.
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
    // The URL user and password go only to the same http origin as the service's input, never to
    // another host named by the feed.
    if (platform::SameHttpOrigin(address, m_strInput)) {
        request.user = m_strUrlUser;
        request.password = m_strUrlPassword;
    }
    Context().StartDownload(request);
}

// Reject also clears the story start. Its flag makes any later Keep or Store in this parse return
// 0.
int CAPService::Reject() {
    m_nStoryStart = 0;
    m_bDropStory = true;
    return 0;
}

int CAPService::Store(const char* text, int n) {
    StoreStoryText(text, n);
    return Keep();
}

int CAPService::Discard() {
    m_nStoryLength = 0;
    m_bDropStory = true;
    return Drop();
}

int CAPService::ParseApHeader(std::string_view text) {
    const ApHeader variant = ApHeaderOf(GetWireType());

    std::size_t header = 0;
    if (variant != ApHeader::NoStartSequence) {
        const std::size_t syn = text.find(kSyn);
        if (syn == npos)
            return Drop();
        m_nStoryStart = static_cast<int>(syn);
        // Each search starts from where the last one stopped. A missing SOH or US passes npos on,
        // so lf is npos and the story is dropped.
        const std::size_t lf = text.find(kLf, text.find(kUs, text.find(kSoh, syn)));
        if (lf == npos)
            return Drop();
        header = lf + 1;
    }

    // The priority is the first byte after the header and the category is two bytes later. For "r
    // a POLITICS\x02...", the priority is 'r', the category 'a' and the slug "POLITICS".
    const std::size_t categoryPos = header + 2;
    if (header < text.size())
        m_Header.cPriority = platform::AsciiLower(text[header]);
    if (categoryPos < text.size())
        m_Header.cCategory = platform::AsciiLower(text[categoryPos]);
    std::size_t slugPos = text.find(' ', categoryPos);
    if (slugPos == npos)
        return Drop();

    const bool printableSlug = variant == ApHeader::SlugAfterStx;
    if (printableSlug) {
        // In this variant the slug begins after the first STX that follows the space, and it ends
        // at any byte that is not printable ASCII.
        slugPos = text.find(kStx, slugPos);
        if (slugPos == npos)
            return Drop();
    }
    const std::string_view tail = FieldAt(text, slugPos + 1, kSlugChars);
    const auto slugEnd = std::find_if(tail.begin(), tail.end(), [&](char c) { return EndsSlug(c, printableSlug); });
    SetSlug(m_Header, tail.substr(0, static_cast<std::size_t>(slugEnd - tail.begin())));

    if (variant == ApHeader::SpanishAccents)
        ConvertSlugAccents(m_Header.szSlug);
    if (variant == ApHeader::PriorityE)
        m_Header.cPriority = 'e';

    // The body starts after the first STX from the story start, or at 0 when there is none.
    const std::size_t stx = text.find(kStx, static_cast<std::size_t>(m_nStoryStart));
    m_nBodyStart = stx == npos ? 0 : static_cast<int>(stx + 1);

    // For example, with 100 bytes, a story start of 10 and an STX at 95, the body would start at
    // 96; since 96 ≥ 90, it falls back to 0.
    if (m_nBodyStart >= static_cast<int>(text.size()) - m_nStoryStart)
        m_nBodyStart = 0;
    if (text.size() < kMinApStoryLength)
        return Drop();
    // The three bytes SYN SYN SOH may appear anywhere in the story.
    if (variant == ApHeader::NeedsSynSynSoh && text.find(m_szSynSynSoh) == npos)
        return Drop();
    return Keep();
}

int CAPService::ParseIrn(std::string_view text) {
    const std::size_t soh = text.find(kSoh);
    // The IRN rules use Reject, not Drop, so the story start is cleared as well.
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
    // Every IRN story gets priority 'z', whatever its content.
    m_Header.cPriority = 'z';

    SetSlug(m_Header, FieldAt(text, soh + kIrnSlugOffset, kSlugChars));
    return Keep();
}

void CAPService::ConvertSlugAccents(char* slug) {
    // The length is measured once, and the output never grows past it, so the zero-filled `out`
    // supplies the terminator that the n + 1 copy writes back.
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
        // A sequence cut off by the slug's end ends the slug there.
        if (letter >= length)
            break;
        out[n++] = AccentedLetter(slug[letter]);
        i = letter;
    }
    std::memcpy(slug, out, n + 1);
}
