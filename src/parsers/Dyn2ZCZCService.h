#pragma once
#include <string>
#include <vector>

#include "parsers/FilterRecords.h"
#include "parsers/NWWS_WMOService.h"

// NWWS products as CNWWS_WMOService takes them; a story that holds the text of a "$filter.dat"
// line is also written, framed as a ZCZC message under the line's word, to a numbered file
// "Dyn%d.txt" in the TXT2COM folder, from which the serial text sender sends it on.
class CDyn2ZCZCService : public CNWWS_WMOService {
public:
    static constexpr int kMaxFileNumber = 10000;

    explicit CDyn2ZCZCService(IServiceContext& context);

    int ParseStory() override;

    std::vector<tagFilterRecord> m_FilterRecords;
    std::string m_strOutputFolder;
    int m_nFileNumber = 1;

private:
    // False when no file could be made: the folder is missing, every number is taken, or the
    // write failed.
    bool WriteDynFile(const std::string& word);
};
