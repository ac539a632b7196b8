#include "parsers/EasService.h"

namespace {

// The wire type and the five fields of the serial port come first.
constexpr std::size_t kCutFields = 6;

} // namespace

CEasService::CEasService(const std::string& value) : CTimedCutService(104, SplitServiceValue(value), kCutFields) {
    m_bSilenceNeedsText = true;
}

int CEasService::RefillInput() {
    m_nInputPos = 0;
    m_nInputCount = 0;
    m_Port.Read(m_InputBuffer.get(), kInputBufferSize, &m_nInputCount);
    return m_nInputCount;
}
