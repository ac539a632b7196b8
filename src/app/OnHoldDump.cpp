#include "app/OnHoldDump.h"

#include "access/FTPFile.h"
#include "platform/Clock.h"
#include "wirefile/OnHold.h"

#include <cstdio>

std::string WriteOnHoldDump(int serviceNumber, const std::vector<std::uint8_t>& raw) {
    const std::string serviceFolder = std::string(kOnHoldFolder) + "\\" + std::to_string(serviceNumber);
    CFTPFile dump;
    dump.mkdir(serviceFolder);

    const std::tm now = platform::LocalTime(platform::Clock().Now());
    char name[64];
    std::snprintf(name, sizeof name, "\\%04d_%02d_%02d-%02d_%02d_%02d.txt", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    const std::string path = serviceFolder + name;
    // The folder is shared: never follow a planted link, and keep what we write to ourselves.
    if (!dump.Open(path, CFileString::modeWrite | CFileString::modeCreate | CFileString::modeNoTruncate |
                             CFileString::modeNoFollow))
        return {};
    dump.SeekToEnd();
    if (!raw.empty())
        dump.Write(raw.data(), raw.size());
    // The dump may be the story's only copy.
    const bool written = !dump.HadError() && dump.Sync();
    return dump.Close() && written ? path : std::string();
}
