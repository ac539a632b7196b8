#pragma once
#include <array>
#include <string>

#include "platform/File.h"

// The serial dump log: one per program. The first Start opens a file named after that moment and
// writes the start banner; the end banner follows when the object goes at program end.
class CDebugDump {
public:
    CDebugDump() = default;
    ~CDebugDump();
    CDebugDump(const CDebugDump&) = delete;
    CDebugDump& operator=(const CDebugDump&) = delete;

    // folder is a path text ending in '\'; a later call replaces the texts but opens no second file.
    void Start(const std::string& folder, const std::string& stem, const std::string& tag);

    // Local time now as "7/4/2013  14::5::9" (bForDisplay) or "742013_14_5_9" (for file names).
    static std::string GetTimeText(bool bForDisplay);

    std::array<char, 16> m_szComputerName{};
    platform::File m_DumpFile;
    std::string m_strTag;
    std::string m_strName;
    std::string m_strFolder;

private:
    void WriteLine(const std::string& text);
};

// The program's dump log, built on first use and closed at program end.
CDebugDump& DebugDump();
