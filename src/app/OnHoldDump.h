#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The raw block of a story the wire file refused, appended to its service's on-hold file named by
// the current second (kOnHoldFolder\N\YYYY_MM_DD-HH_MM_SS.txt), through the file layer. The file's
// path text, empty when it could not be written whole.
std::string WriteOnHoldDump(int serviceNumber, const std::vector<std::uint8_t>& raw);
