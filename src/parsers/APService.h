#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/ComWireService.h"
#include "webfeeds/AudioItems.h"
#include "webfeeds/ConfigurableRss.h"
#include "webfeeds/ItemPageFetcher.h"

struct ArticleFeed;
struct XmlWireStory;

// The service of the AP-style header wires (SYN .. SOH .. US .. LF, then "p c slug"), the IRN wire
// 75 and the header wire without a start sequence 105; it also hosts the feed readers above 105.
class CAPService : public CComWireService {
public:
    // The end markers are those of the wire type's row.
    CAPService(IServiceContext& context, std::uint16_t wireType);
    ~CAPService() override = default;

    // While a feed item's page is on its way nothing new is read: the document stays in the story
    // buffer, complete again once the page is in (ParseStory said kParseWaiting).
    bool ReadStory(const std::uint8_t** ppRaw, int* pnRaw) override;
    int ParseStory() override;
    void RequestStop() override;
    void Stop() override;
    // A feed reader's item counts as delivered only once its story is kept.
    void StoryDone(bool kept) override;
    // The keys of the section by wire type, each written back; then the base's settings.
    void ReadSettings(const std::string& section, const std::string& iniPath) override;

    // Hands the file at `address` to the download helper, to be stored in the Audio Path. The
    // service's URL user and password go with it only when the file lies at the feed's own origin.
    // Only http, https and ftp addresses go: the feed must not make the helper read local files.
    void StartDownload(const std::string& address);

    // Turns the VT accent sequences of a slug (at most 24 characters, terminated) into single
    // code page 437 letters, in place.
    static void ConvertSlugAccents(char* slug);

    char m_szSynSynSoh[4] = {'\x16', '\x16', '\x01', '\0'};

    // The settings, for the feed readers that use them; empty (and the columns 0) for a wire type
    // that does not read them.
    static constexpr int kRefeedFieldCount = 15;
    std::string m_strIniPath;
    std::string m_strSection;
    std::string m_strStoryBlock;
    std::string m_strTitleBlock;
    std::string m_strLinkBlock;
    std::string m_strGuidBlock2;
    std::string m_strGuidBlock;
    std::string m_strStoryStartText;  // escapes decoded
    std::string m_strStoryEndText;    // escapes decoded
    std::string m_strFileOutputPath;  // with a trailing separator
    std::string m_strGuidFilename;
    std::vector<std::string> m_GuidList;  // kept by the article reader
    // (offset - 1, length) of each refeed field in a fixed-column now-playing line: -1 for an
    // offset that is absent or 0.
    std::array<std::pair<int, int>, kRefeedFieldCount> m_RefeedColumns{};

protected:
    // The ways out of ParseStory; every case leaves through one of them. The drop flag turns a
    // keep or a store into 0.
    int Keep() const { return m_bDropStory ? 0 : 1; }
    int Reject();
    int Drop() const { return 0; }
    int Store(const char* text, int n);

    // Set when a rule fails; lives for one ParseStory call.
    bool m_bDropStory = false;

private:
    // text is the working copy, exactly the story's bytes.
    int ParseApHeader(std::string_view text);
    int ParseIrn(std::string_view text);
    // The feed cases above 105.
    int ParseFeed(std::string_view text);
    // What the feed readers need of this service.
    FeedContext Feed();
    ArticleFeed Articles();
    // The reader's story in place of the feed document, or the document dropped.
    int StoreFeedStory(const FeedStory& story);
    // The XML wire's header fields and its cleaned body over the body's own bytes.
    int KeepXmlWire(const XmlWireStory& story);
    // Wire type 122's element names and story boundaries.
    ConfigurableRssSettings RssSettings() const;
    // The now-playing types: their fields, or the capture switch of type 107.
    int ParseNowPlaying(std::string_view text);

    // The item pages of wire types 120 to 122, and whether the document in the story buffer waits
    // for one.
    CItemPageFetcher m_ItemPages;
    bool m_bAwaitingPage = false;
    // Wire type 127: audio items whose audio did not reach the Audio Path.
    CAudioCopyFailures m_AudioCopyFailures;
    // What the feed reader records once the story of this parse is kept (FeedStory::markDelivered).
    std::function<void()> m_MarkDelivered;
    // A refused download address was reported; a download handed over ends the spell.
    bool m_bDownloadRefused = false;
};
