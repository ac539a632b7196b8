#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/StatusLog.h"

class CWorkerPool;

// What the download helper is asked to fetch: the file at `address` into the folder `destPath`,
// with the user and password for the file's server.
struct DownloadRequest {
    std::string address;
    std::string destPath;
    std::string user;
    std::string password;
};

// The station-wide capture settings that start-up reads and every service consults while it polls.
// Services read them at each use: some are read after the services are made.
struct CaptureSettings {
    int m_nFolderDelayTicks = 20;      // [ComFileInput] "DelayInSeconds" x 4
    int m_nScanTwiceMinPasses = 20;    // [ComFileInput] "Scan Twice Min Passes"
    int m_nMinRssDelayMs = 60000;      // "Minimum delay between RSS reads in seconds", in ms
    std::string m_strPortEchoFilename; // "Port Echo Filename", trimmed
    std::uint8_t m_bFilterLimitExtensions = 0;  // [Halvor] "Filter Limit Extensions"
    // [Categories] "Include Categories" and "Exclude Categories", one entry per listed category.
    std::vector<std::string> m_IncludeCategories;
    std::vector<std::string> m_ExcludeCategories;
};

// What a capture service may ask of the station it runs in. The factory hands it over when it
// makes a service; a test hands over a small one of its own.
class IServiceContext {
public:
    virtual ~IServiceContext() = default;

    // Status lines, the daily log and its queue.
    virtual CStatusLog& StatusLog() = 0;
    virtual void ShowMessageBox(const std::string& text) = 0;
    // A setting that cannot be used: the message box `box` and the status line `line` (also to
    // the daily log) that names its key and why.
    virtual void ReportUnusableSetting(const std::string& box, const std::string& line) {
        ShowMessageBox(box);
        StatusLog().AddStatusLine(line, true);
    }
    // The main window's "Time last checked: %s".
    virtual void SetLastChecked(const std::string& text) = 0;
    virtual const CaptureSettings& Settings() const = 0;
    // Hands a file to the download helper; nobody waits for it or hears how it went.
    virtual void StartDownload(const DownloadRequest& request) = 0;
    // Turns the capture of the service of "Service%u" N on or off; false when no service was
    // made for N.
    virtual bool SetCaptureEnabled(int serviceNumber, bool enabled) = 0;
    // Stories can reach the wire file: while it is not open a folder input leaves its files.
    virtual bool WireFileOpen() const = 0;
    // The threads the services' workers run their jobs on (folder rounds, listings, file work).
    virtual CWorkerPool& Workers() = 0;
};
