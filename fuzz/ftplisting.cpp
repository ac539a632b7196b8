// The FTP listing parser on any listing: each line parsed on its own; a recognised line names
// something that stands in the line as it is, and its fields stay in range.
#include "FuzzSupport.h"

#include "access/FtpParse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    CFtpParse parser;
    while (!input.Empty()) {
        const std::string line(input.Until('\n'));
        FtpParseResult result;
        if (parser.ParseLine(result, line.data(), static_cast<int>(line.size())) == 0)
            continue;
        FUZZ_CHECK(line.find(result.m_strName) != std::string::npos);
        FUZZ_CHECK(result.m_nSizeType == 0 || result.m_nSizeType == 1);
        FUZZ_CHECK(result.m_nTimeType >= 0 && result.m_nTimeType <= 3);
    }
    return 0;
}
