#pragma once
#include <string>
#include <vector>

#include "capture/ServiceContext.h"

// The station's start-up values: OnInitDialog reads them once, everything else only reads them.
// The capture settings among them are what the services see through their context.
struct StationSettings : CaptureSettings {
    // Paths are path texts ('\' separators; the path layer converts them).
    std::string m_strBaseDir;  // ends in '\'
    std::string m_strIniPath;  // "%sHALVFEED\HALVFEED.INI"

    int m_nMaxFifoBuffers = 100;
    std::string m_strWireFile;
    int m_nStoryCount = 2048;

    // Folder services and the serial text sender.
    bool m_bFileServicesEnabled = true;
    bool m_bTxt2ComEnabled = false;
    unsigned m_nFileServiceTicks = 20;
};
