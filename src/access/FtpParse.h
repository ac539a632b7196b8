#pragma once
#include <cstdint>
#include <string>

// One line of an FTP directory listing, understood: what the listing table's entries hold.
struct FtpParseResult {
    std::string m_strName;
    int m_bTryCwd = 0;          // changing into it may work: a directory or a link
    int m_bTryRetr = 0;         // fetching it may work: a file or a link
    int m_nSizeType = 0;        // 1: m_nSize is a byte count
    std::int64_t m_nSize = 0;
    int m_nTimeType = 0;        // 1 a time stamp (EPLF), 2 the server's local time to the minute, 3 its date only
    std::int64_t m_tTime = 0;   // seconds since 1 January 1970 00:00 UTC
    int m_nIdType = 0;          // 1: m_strId is a complete id
    std::string m_strId;
};

// The listing-line parser for EPLF, UNIX ls -l (with its NetPresenz and NetWare variants), VMS
// and MS-DOS lines. A UNIX line that gives a time without a year is put into the year that makes
// it lie less than 350 days before now (platform::Clock()).
class CFtpParse {
public:
    // 1 when the line was recognised; 0 otherwise, with the result left cleared. The line may
    // end in a carriage return, which then stays at the end of a name that runs to the line's end.
    int ParseLine(FtpParseResult& result, const char* line, int length);

    static std::int64_t GetLong(const char* text, int length);
    static int GetMonth(const char* text, int length);  // 0 to 11, or -1
    // Seconds from the time base to 00:00 of the day; month 0 to 11.
    static std::int64_t ToTai(std::int64_t year, std::int64_t month, std::int64_t day);

private:
    int Parse(FtpParseResult& result, const char* line, int length);
    int ParseEplf(FtpParseResult& result, const char* line, int length);
    int ParseUnix(FtpParseResult& result, const char* line, int length);
    int ParseVms(FtpParseResult& result, const char* line, int length, int semicolon);
    int ParseDos(FtpParseResult& result, const char* line, int length);
    void InitBase();
    void InitNow();
    std::int64_t GuessYear(std::int64_t month, std::int64_t day);

    // Computed at first use and kept for the parser's life, the year across a new year too.
    int m_bBaseFlag = 1;
    std::int64_t m_nBase = 0;
    std::int64_t m_nNow = 0;
    int m_bYearFlag = 1;
    std::int64_t m_nCurrentYear = 0;
};
