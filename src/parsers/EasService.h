#pragma once
#include <string>

#include "parsers/TimedCutService.h"

// The EAS alert wire 104, always a serial port: "104,port,baud,parity,data,stop,min,max,time-out,
// prefix,column,length,end text".
class CEasService : public CTimedCutService {
public:
    CEasService(IServiceContext& context, const std::string& value);

protected:
    int RefillInput() override;
};
