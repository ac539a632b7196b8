#include "parsers/EasService.h"

#include "capture/SerialInput.h"
#include "capture/WireTypes.h"

namespace {

// The wire type and the five fields of the serial port come first.
constexpr std::size_t kCutFields = 6;

} // namespace

CEasService::CEasService(IServiceContext& context, const std::string& value)
    : CTimedCutService(context, kWireEas, SplitServiceValue(value), kCutFields) {
    m_bSilenceNeedsText = true;
}

int CEasService::RefillInput() {
    m_nInputPos = 0;
    m_nInputCount = 0;
    // The port itself, not the input's poll: no capture switch, no echo.
    if (auto* serial = dynamic_cast<CSerialInput*>(Input()))
        serial->ReadPort(&m_nInputCount);
    return m_nInputCount;
}
