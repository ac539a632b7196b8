#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "parsers/TimedCutService.h"

// The generic wire 37 on any input: "37,input,min,max,time-out,prefix,column,length,end text",
// the input five fields for a serial port and one for a folder or URL. It can drop zero and 0x80
// bytes, and send two texts to its port in turn (the TFT strings).
class CGenericService : public CTimedCutService {
public:
    CGenericService(IServiceContext& context, const std::string& value);

    // The input gets only its own fields of the value.
    void ConfigureInput(const std::string& value, int maxFifoBlocks) override;

    // Only the TFT keys: the generic wire has no audio and no refeed settings.
    void ReadSettings(const std::string& section, const std::string& iniPath) override;

    // The part of a generic "Service%u" value that names the input: the cut fields after it are
    // no input fields.
    static std::string InputValue(const std::string& value);

    std::uint8_t m_bTftEnable = 0;
    int m_nTftDelaySeconds = 30;
    std::time_t m_tLastTft = 0;
    std::uint8_t m_bTftSecond = 0;
    std::string m_strTftString1;
    std::string m_strTftString2;

protected:
    int RefillInput() override;
    void BeforeFeeding() override;
    void AfterReading() override;
};
