#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "capture/ComWireService.h"
#include "parsers/FeedReader.h"

// The service of the AP-style header wires (SYN .. SOH .. US .. LF, then "p c slug"), the IRN wire
// 75 and the header wire without a start sequence 105; it also hosts the feed and now-playing
// readers, which the app hands it by its type's row.
class CAPService : public CComWireService {
public:
    // The end markers are those of the wire type's row. Without a reader a feed type's documents
    // are dropped.
    CAPService(IServiceContext& context, std::uint16_t wireType, std::unique_ptr<IFeedReader> feedReader = nullptr);
    ~CAPService() override = default;

    // While a feed item's page is on its way nothing new is read: the document stays in the story
    // buffer, complete again once the page is in (ParseStory said kParseWaiting).
    bool ReadStory(const std::uint8_t** ppRaw, int* pnRaw) override;
    int ParseStory() override;
    void RequestStop() override;
    void Stop() override;
    // A feed reader's item counts as delivered only once its story is kept.
    void StoryDone(bool kept) override;
    // The feed reader's keys, or those every type reads, each written back; then the base's.
    void ReadSettings(const std::string& section, const std::string& iniPath) override;

    // For the feed readers' settings: a key of the service's section, written back.
    std::string SettingText(const std::string& key, const std::string& defaultValue);
    int SettingInt(const std::string& key, int defaultValue);
    // The keys every type reads: the refeed's default category first, the category lists later.
    void ReadRefeedDefaultCategory();
    void ReadCategoryLists(const std::string& conversionsDefault = kCategoryConversionsDefault);
    static constexpr const char* kCategoryConversionsDefault =
        "h-Affiliate,i-Asia Pacific,f-Business/Consumer,e-Entertainment,i-Europe/Mideast/Africa,i-International,"
        "l-Health,h-National,k-Opinion,l-Social Media/Technology,s-Sports,l-Style,p-US Politics,i-World";

    // What a feed reader records once the story of this parse is kept (FeedStory::markDelivered).
    void SetMarkDelivered(std::function<void()> mark) { m_MarkDelivered = std::move(mark); }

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
    // (offset - 1, length) of each refeed field in a fixed-column now-playing line: -1 for an
    // offset that is absent or 0.
    std::array<std::pair<int, int>, kRefeedFieldCount> m_RefeedColumns{};

    // The ways out of ParseStory; every case, and every feed reader, leaves through one of them.
    // The drop flag turns a keep or a store into 0.
    int Keep() const { return m_bDropStory ? 0 : 1; }
    int Reject();
    int Drop() const { return 0; }
    int Store(const char* text, int n);
    // The story is emptied and dropped; a later keep in the same parse stores nothing.
    int Discard();

protected:
    // Set when a rule fails; lives for one ParseStory call.
    bool m_bDropStory = false;

private:
    // text is the working copy, exactly the story's bytes.
    int ParseApHeader(std::string_view text);
    int ParseIrn(std::string_view text);

    // The reader of a feed or now-playing type; null for the header wires.
    std::unique_ptr<IFeedReader> m_pFeedReader;
    std::function<void()> m_MarkDelivered;
    // A refused download address was reported; a download handed over ends the spell.
    bool m_bDownloadRefused = false;
};
