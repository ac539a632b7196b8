// The scan-twice list file of a watched folder, read as a restart finds it and written back. Two
// files wait in the folder; whatever the list held, the list written back names only them, once
// each, and a fresh service reads it back to the same entries.
#include "FuzzSupport.h"

#include "capture/ComWireService.h"
#include "capture/FolderInput.h"
#include "platform/FileSystem.h"
#include "support/FolderWorkerState.h"

#include <algorithm>
#include <climits>
#include <set>

namespace {

// The most passes a loaded line keeps.
constexpr int kLoadedPassesCap = 100000;

// A service that starts afresh on the folder, as after a restart: a new input with an empty list.
CComWireService& WatchFolder(fuzz::QuietStation& station, const std::string& folder) {
    static CComWireService service(station);
    service.ConfigureInput("4," + folder.substr(0, folder.size() - 1) + ",ScanTwice", 100);
    return service;
}

void Poll(CComWireService& service) {
    const std::uint8_t* raw = nullptr;
    int n = 0;
    if (service.ReadStory(&raw, &n)) {
        service.ResetStory();
        service.StoryDone(true);
    }
    // The round runs on the input's worker.
    service.Input()->WaitIdle(60000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::QuietStation station;
    static const std::string folder = [] {
        const std::string made = fuzz::ScratchFolder() + "watched/";
        platform::MakeDirectory(made);
        fuzz::WriteWhole(made + "a.txt", "a");
        fuzz::WriteWhole(made + "b,1,2,3,4.txt", "b");
        return made;
    }();
    // Nothing is ever read: only the list is at stake.
    station.settings.m_nScanTwiceMinPasses = INT_MAX;
    fuzz::WriteWhole(folder + CFolderInput::kScanTwiceListName, std::string_view(reinterpret_cast<const char*>(data), size));

    CComWireService& service = WatchFolder(station, folder);
    Poll(service);
    const std::vector<tagSCAN_TWICE_FILES> entries = testsupport::ScanTwiceFiles(service);
    std::set<std::string> names;
    for (const tagSCAN_TWICE_FILES& entry : entries)
        names.insert(entry.strName);
    FUZZ_CHECK(names.size() == entries.size());
    FUZZ_CHECK((names == std::set<std::string>{"a.txt", "b,1,2,3,4.txt"}));

    CComWireService& restarted = WatchFolder(station, folder);
    Poll(restarted);
    const auto& again = testsupport::ScanTwiceFiles(restarted);
    FUZZ_CHECK(again.size() == entries.size());
    for (std::size_t i = 0; i < again.size(); ++i)
        FUZZ_CHECK(again[i].strName == entries[i].strName && again[i].bTaken == entries[i].bTaken &&
                    again[i].nPasses == std::min(entries[i].nPasses, kLoadedPassesCap) + 1);
    return 0;
}
