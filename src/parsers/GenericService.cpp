/*
 * Runs the generic wire as a timed-cut service. The constructor splits the "Service%u" value and
 * tells the base how many leading fields hold the type and the input, so the fields after them are
 * read as cut fields. ConfigureInput then gives the input only those leading fields. Before each
 * feed, 0x00 and 0x80 bytes can be removed from the unread input. After each read, once the delay
 * has passed, the two TFT texts are written to the port in turn; ReadSettings loads and resets
 * that TFT state.
 */
#include "parsers/GenericService.h"

#include <algorithm>
#include <vector>

#include "capture/WireTypes.h"
#include "foundation/Settings.h"
#include "platform/Clock.h"

namespace {

constexpr std::size_t kSerialFields = 5;

// Fields before the cut fields: the type, then the input.
std::size_t CutFieldsOf(const std::vector<std::string>& fields) {
    // A digit at the start of the second field marks a serial port: "37,1,..." gives 1 + 5 = 6,
    // while a folder or URL such as "37,C:\in\,..." gives 1 + 1 = 2.
    const bool serial = fields.size() > 1 && !fields[1].empty() && fields[1][0] >= '0' && fields[1][0] <= '9';
    return 1 + (serial ? kSerialFields : 1);
}

} // namespace

CGenericService::CGenericService(IServiceContext& context, const std::string& value)
    : CTimedCutService(context, kWireGeneric, SplitServiceValue(value), CutFieldsOf(SplitServiceValue(value))) {}

void CGenericService::ConfigureInput(const std::string& value, int maxFifoBlocks) {
    CTimedCutService::ConfigureInput(InputValue(value), maxFifoBlocks);
}

std::string CGenericService::InputValue(const std::string& value) {
    const std::vector<std::string> fields = SplitServiceValue(value);
    // min keeps a value with fewer fields than expected in range: "37,1,9600" gives count 3 and
    // the whole text back.
    const std::size_t count = std::min(CutFieldsOf(fields), fields.size());
    std::string input = fields[0];
    for (std::size_t i = 1; i < count; ++i)
        input += ',' + fields[i];
    return input;
}

void CGenericService::ReadSettings(const std::string& section, const std::string& iniPath) {
    m_bTftEnable = GetIniBool(section, "TFTEnable", false, iniPath, true) ? 1 : 0;
    m_nTftDelaySeconds = GetIniInt(section, "TFTDelayInSeconds", 30, iniPath, true);
    m_strTftString1 = GetIniString(section, "TFTString1", "", iniPath, true);
    m_strTftString2 = GetIniString(section, "TFTString2", "", iniPath, true);
    m_tLastTft = 0;
    m_bTftSecond = 0;
}

int CGenericService::RefillInput() {
    const std::uint8_t* raw = nullptr;
    int rawCount = 0;
    ReadInput(&raw, &rawCount, false);
    // ReadInput fills m_InputBuffer; the result is the count of bytes not yet consumed, never
    // below zero.
    return std::max(m_nInputCount - m_nInputPos, 0);
}

void CGenericService::BeforeFeeding() {
    if (!m_bDelete00 && !m_bDelete80)
        return;
    std::uint8_t* const begin = m_InputBuffer.get() + m_nInputPos;
    std::uint8_t* const end = m_InputBuffer.get() + m_nInputCount;
    // remove_if moves the kept bytes forward in their order, so the end it returns becomes the new
    // count; bytes before m_nInputPos are left alone.
    const auto kept = std::remove_if(begin, end, [this](std::uint8_t byte) {
        return (m_bDelete00 && byte == 0x00) || (m_bDelete80 && byte == 0x80);
    });
    m_nInputCount = static_cast<int>(kept - m_InputBuffer.get());
}

void CGenericService::AfterReading() {
    const std::time_t now = platform::Clock().Now();
    // ReadSettings sets m_tLastTft to 0, so the first read after start sends at once.
    if (!m_bTftEnable || now - m_tLastTft <= m_nTftDelaySeconds)
        return;
    m_tLastTft = now;
    const std::string& text = m_bTftSecond ? m_strTftString2 : m_strTftString1;
    // The flag is flipped after the text is picked, so String1 and String2 alternate.
    m_bTftSecond = m_bTftSecond ? 0 : 1;
    // Only a serial input writes; a folder or URL input has no port.
    if (Input() != nullptr)
        Input()->Write(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
}
