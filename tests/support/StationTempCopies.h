#pragma once
// The temporary copies of files on FTP servers now in the station's temporary folder.
#include "platform/FileSystem.h"
#include "platform/StationTemp.h"

#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> StationTempCopies() {
    std::vector<std::string> copies;
    for (const std::string& name : platform::ListDirectory(platform::StationTempFolder()))
        if (name.rfind("KVDBTemp", 0) == 0)
            copies.push_back(name);
    return copies;
}

} // namespace testsupport
