// The five fields of a serial port setting, and the port opened from them.
#include "capture/SerialSpec.h"

#include <algorithm>
#include <climits>
#include <string_view>

namespace {

// The characters that isspace gives in the C locale, checked without a locale.
bool IsScanSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// One "%ld": blanks, an optional sign, at least one digit; the value held within 32 bits.
bool ScanLong(std::string_view text, std::size_t& pos, int& value) {
    // pos moves only on success, so a failed scan leaves it at the field it could not read.
    std::size_t at = pos;
    while (at < text.size() && IsScanSpace(text[at]))
        ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    if (at >= text.size() || text[at] < '0' || text[at] > '9')
        return false;
    // The limit is 2147483648 for a negative number and 2147483647 otherwise, so INT_MIN can still
    // be reached.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        magnitude = std::min(magnitude * 10 + (text[at] - '0'), limit);
    value = static_cast<int>(negative ? -magnitude : magnitude);
    pos = at;
    return true;
}

// Any other letter, 'N' among them, gives 0.
std::uint8_t ParityOf(char letter) {
    switch (letter) {
    case 'O': case 'o': return 1;
    case 'E': case 'e': return 2;
    case 'M': case 'm': return 3;
    case 'S': case 's': return 4;
    default: return 0;
    }
}

} // namespace

int ScanSerialSpec(const std::string& spec, SerialSpec& out) {
    std::size_t pos = 0;
    auto comma = [&] {
        if (pos >= spec.size() || spec[pos] != ',')
            return false;
        ++pos;
        return true;
    };
    // Each failed step returns how many fields were read before it: "1,9600,N" returns 3, because
    // no comma follows the parity.
    if (!ScanLong(spec, pos, out.port))
        return 0;
    if (!comma() || !ScanLong(spec, pos, out.baud))
        return 1;
    if (!comma() || pos >= spec.size())
        return 2;
    // Any single character is taken as the parity, even a blank, but there must be one.
    out.parity = spec[pos++];
    if (!comma() || !ScanLong(spec, pos, out.dataBits))
        return 3;
    if (!comma() || !ScanLong(spec, pos, out.stopBits))
        return 4;
    return 5;
}

bool OpenPortFromSpec(CComPort& port, const std::string& spec, SerialSpec* pFields) {
    SerialSpec fields;
    const int scanned = ScanSerialSpec(spec, fields);
    if (pFields != nullptr)
        *pFields = fields;
    if (scanned < 5)
        return false;
    // Out-of-range data bits must fail the open, not wrap round to a valid size.
    const auto dataBits = static_cast<std::uint8_t>(std::clamp(fields.dataBits, 0, 255));
    // Any stop-bits value other than 2 opens with 1.
    port.Open(fields.port, fields.baud, ParityOf(fields.parity), fields.stopBits == 2 ? 2 : 1, dataBits);
    port.StartReading();
    return true;
}
