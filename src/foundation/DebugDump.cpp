#include "foundation/DebugDump.h"

#include "platform/Clock.h"
#include "platform/HostName.h"
#include "platform/NativePath.h"

#include <cstdio>

namespace {

std::string Rule() { return std::string(102, '-'); }

} // namespace

CDebugDump::~CDebugDump() {
    if (!m_DumpFile.IsOpen())
        return;
    WriteLine("");
    WriteLine("Logging Ended :  at " + GetTimeText(true));
    WriteLine(Rule());
    m_DumpFile.Close();
}

void CDebugDump::Start(const std::string& folder, const std::string& stem, const std::string& tag) {
    m_strFolder = folder;
    m_strName = stem;
    m_strTag = tag;
    // The name keeps at most 15 characters and its terminator, like the station's own field.
    if (auto name = platform::HostName()) {
        m_szComputerName.fill('\0');
        name->copy(m_szComputerName.data(), m_szComputerName.size() - 1);
    }
    if (m_DumpFile.IsOpen())
        return;

    const std::string pathText = m_strFolder + m_strName + GetTimeText(false) + ".dmp";
    // A dump folder may be shared: never write through a planted link, and keep the file private.
    if (!m_DumpFile.Open(platform::ToNativePath(pathText),
                         platform::File::WriteOnly | platform::File::Create | platform::File::Truncate |
                             platform::File::NoFollow,
                         0600))
        return;
    WriteLine("Starting log on computer: " + std::string(m_szComputerName.data()) + " at " + GetTimeText(true));
    WriteLine(Rule());
    WriteLine("");
}

std::string CDebugDump::GetTimeText(bool bForDisplay) {
    const std::tm tm = platform::LocalTime(platform::Clock().Now());
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, bForDisplay ? "%d/%d/%d  %d::%d::%d" : "%d%d%d_%d_%d_%d", tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

void CDebugDump::WriteLine(const std::string& text) {
    const std::string line = text + "\r\n";
    m_DumpFile.Write(line.data(), line.size());
}

CDebugDump& DebugDump() {
    // Built on first use, so it goes at exit before the clock it stamps the end banner with.
    static CDebugDump dump;
    return dump;
}
