/*
 * Builds a test station on disk and reads back what it leaves. The constructor runs
 * halvor32-mkwire in a fresh base folder and keeps the store's and index's bytes as made. Settings
 * composes the settings text, WriteSettings places it, and the readers return the settings, data,
 * index, log lines and marker as they stand when called. RunInProcess runs start-up inside the
 * test instead, with a headless view on temporary streams, and hands the started dialog to a
 * callback in place of the tick loop.
 */
#include "HeadlessStation.h"

#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "app/HeadlessView.h"
#include "platform/FileSystem.h"
#include "support/StationFixture.h"

#include <algorithm>
#include <cstdio>

namespace e2e {

// Both folders exist before the maker runs, since the store goes under Wire and the settings file
// later under HALVFEED; `made` is false if the maker did not start or exited nonzero.
StationFolder::StationFolder(int frames, int slots) : slots(slots) {
    platform::MakeDirectory(base / "HALVFEED");
    platform::MakeDirectory(base / "Wire");
    Program mkwire(base.Path(), kBin + "/halvor32-mkwire",
                   {base / "Wire/WIRE.DAT", std::to_string(frames), std::to_string(slots)});
    made = mkwire.Started() && mkwire.Wait() == 0;
    data = Data();
    index = Index();
}

std::string StationFolder::Settings(const std::string& serviceLines, const std::string& comPorts) const {
    // StoryCount is taken from the slot count, so the settings match the store that was made;
    // service lines must bring their own CR LF, and [ComPorts] is left out when no port lines are
    // given.
    return "[Halvor32]\r\nLog=Yes\r\nWireFile=W:\\Wire\\WIRE.DAT\r\nStoryCount=" + std::to_string(slots) + "\r\n" +
           serviceLines + "[Drives]\r\nW=" + base.Path() + "\r\n" + (comPorts.empty() ? "" : "[ComPorts]\r\n" + comPorts);
}

void StationFolder::WriteSettings(const std::string& text) const {
    testsupport::WriteFileBytes(base / "HALVFEED/HALVFEED.INI", text);
}

std::string StationFolder::SettingsFile() const { return testsupport::ReadFileBytes(base / "HALVFEED/HALVFEED.INI"); }
std::string StationFolder::Data() const { return testsupport::ReadFileBytes(base / "Wire/WIRE.DAT"); }
std::string StationFolder::Index() const { return testsupport::ReadFileBytes(base / "Wire/WIRE.IDX"); }

std::string ApStory(char priority, char category, const std::string& slug, const std::string& body) {
    return std::string("\x16\x16\x01") + "a0417" + "\x1f" + "r w BC-" + "\n" + priority + " " + category + " " + slug +
           " 04-11 0123\r\n\x02" + body + "\r\n\x04";
}

std::string ApStory(const std::string& slug) { return ApStory('U', 'I', slug, "Body of " + slug + "."); }

// The log path is joined by plain concatenation, so baseFolder must end with a separator.
std::vector<std::string> DailyLogLines(const std::string& baseFolder) {
    std::vector<std::string> lines;
    const auto logs = platform::ListDirectory(baseFolder + "HALVFEED/LOG");
    // Only when exactly one log file exists are lines returned; with none or several the list is
    // empty.
    if (logs.size() != 1)
        return lines;
    const std::string text = testsupport::ReadFileBytes(baseFolder + "HALVFEED/LOG/" + logs[0]);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            break;
        // Each CR LF line loses its first 25 characters, its time stamp; a last line without CR LF
        // is dropped.
        lines.push_back(text.substr(at + 25, end - at - 25));
        at = end + 2;
    }
    return lines;
}

std::vector<std::string> StationFolder::LogLines() const { return DailyLogLines(base.Path()); }

bool StationFolder::Logged(const std::string& line) const {
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::optional<bool> StationFolder::MarkerReadOnly() const {
    auto info = platform::StatPath(base / "$inuse.dat");
    // Empty when the marker file is absent, otherwise whether it is read-only.
    return info ? std::optional<bool>(info->isReadOnly) : std::nullopt;
}

int RunInProcess(const StationFolder& station, const std::function<void(CHalvor32Dlg&)>& run,
                 const std::vector<std::string>& args) {
    // The platform's base folder points at the station only for this call.
    testsupport::ScopedBaseFolder useBase(station.base.Path());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int result = -1;
    {
        app::HeadlessView view(nullptr, out, err);
        CHalvor32Dlg dlg(view);
        std::vector<const char*> argv{"halvor32-headless"};
        for (const std::string& word : args)
            argv.push_back(word.c_str());
        // argv is the program name, each word and a closing null; its pointers refer into `args`,
        // which outlives the call.
        argv.push_back(nullptr);
        result = g_theApp.InitInstance(static_cast<int>(args.size() + 1), argv.data(), dlg, run);
    }
    std::fclose(out);
    std::fclose(err);
    return result;
}

} // namespace e2e
