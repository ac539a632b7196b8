#pragma once
// The control characters wire feeds frame their stories with, as texts to build test stories from.
#include <string>

namespace controlchars {

inline const std::string SOH = "\x01";
inline const std::string STX = "\x02";
inline const std::string ETX = "\x03";
inline const std::string EOT = "\x04";
inline const std::string FF = "\f";
inline const std::string CR = "\r";
inline const std::string LF = "\n";
inline const std::string SYN = "\x16";

} // namespace controlchars
