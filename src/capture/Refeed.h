#pragma once
#include <string>
#include <string_view>

// What a service relays of its stories: the now-playing fields its parsers fill, the refeed
// format numbers its targets name, and one URL refeed destination. Every service holds them; the
// now-playing parsers, the formats and the senders work on them.

// The fifteen now-playing fields, then the category an empty Category takes before a relay.
struct tagRefeedFields {
    static constexpr int kFieldCount = 15;

    std::string m_strArtist;
    std::string m_strDescription;  // the title
    std::string m_strAlbum;
    std::string m_strLengthInSeconds;
    std::string m_strUserName;
    std::string m_strPassword;
    std::string m_strFile;
    std::string m_strCategory;
    std::string m_strStatus;
    std::string m_strOutCue;
    std::string m_strYear;
    std::string m_strISRC;
    std::string m_strISCII;
    std::string m_strLabel;
    std::string m_strTag1;
    std::string m_strDefaultCategory;

    // The fifteen in the order above, 0 to 14.
    std::string& Field(int index);
    const std::string& Field(int index) const;
    // Empties the fifteen; the default category stays.
    void ClearFields();
};

enum RefeedFormat : int {
    kRefeedNone = 0,
    kRefeedSame = 1,
    kRefeedDialGlobal = 2,
    kRefeedLive365 = 4,
    kRefeedFreeStreams = 5,
    kRefeedInovonicsDps = 6,
    kRefeedSecureNet = 7,
    kRefeedSam = 8,
    kRefeedAndo = 9,
    kRefeedTriton = 10,
    kRefeedTuneIn = 11,
};

// The number of a format word, compared ignoring case. The COM, UDP and File targets know the
// words up to "SecureNet"; bUrl adds "SAM", "ANDO", "Triton" and "TuneIn". Any other word is 0.
int RefeedFormatOfWord(std::string_view word, bool bUrl);
bool IsRefeedFormatWord(std::string_view word, bool bUrl);

// One URL refeed destination, from the numbered "URL Refeed%d ..." keys.
struct tagURL_REFEED_STRUCT {
    int nFormat = kRefeedNone;
    std::string strAffiliateID;
    std::string strBaseURL;
    std::string strPartnerID;
    std::string strPartnerKey;
    std::string strURL;  // built for the current story
};
