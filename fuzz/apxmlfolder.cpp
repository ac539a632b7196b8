// Wire type 124 as the station makes it: the factory's service for a "Service1" value naming a
// watched folder, its settings read from any section text, its folder fed AP XML items and the
// audio they name. The watched folder and the Audio Path are written in any of the forms a setting
// takes (a Linux path, the same with '\', a drive letter), always inside the scratch folder.
// - The raw bytes of each story are the bytes of one item.
// - An item stays in the folder until a story of its bytes is reported kept (an empty one makes
//   no story).
// - Nothing outside the two folders changes (the settings file aside).
// Input: a byte of forms (bit 0 scan twice, bit 1 "Translate Take Audio", bits 2-3 the folder's
// form, bits 4-5 the Audio Path's), a byte of which stories are kept (bit by bit, over and over), the
// section text up to a zero byte, an item count and the items: a byte (bit 0 the document as it
// comes, else made of headline, byline and slug; bits 1-2 the audio's extension), the text up to
// a zero byte (the document, or its three fields each up to a zero byte), a 16-bit length and the
// audio's bytes.
#include "FuzzSupport.h"

#include "app/ServiceFactory.h"
#include "capture/ComWireService.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPolls = 30;
constexpr int kQuietPolls = 5;
constexpr char kDrive = 'Q';

const std::string& Scratch() { return fuzz::ScratchFolder(); }

// Everything in a folder, recursively, as path -> bytes ("/" for a folder), but what is skipped.
void Snapshot(const std::string& folder, const std::string& shown, const std::vector<std::string>& skipped,
              std::map<std::string, std::string>& into) {
    for (const std::string& name : platform::ListDirectory(folder)) {
        const std::string path = folder + name;
        if (std::find(skipped.begin(), skipped.end(), path) != skipped.end())
            continue;
        const auto info = platform::StatName(path);
        if (info && info->isDirectory) {
            into[shown + name] = "/";
            Snapshot(path + "/", shown + name + "/", skipped, into);
        } else {
            into[shown + name] = fuzz::ReadWhole(path);
        }
    }
}

// A folder of the scratch folder as a setting may write it.
std::string Written(const std::string& folder, int form) {
    std::string native = Scratch() + folder;
    switch (form) {
    case 0: return native;
    case 1: std::replace(native.begin(), native.end(), '/', '\\'); return native;
    case 2: return std::string(1, kDrive) + ":\\" + folder;
    default: return std::string(1, static_cast<char>(kDrive + 'a' - 'A')) + ":" + folder + "\\";
    }
}

// The section text without what would name another Audio Path or start another section.
std::string SectionText(std::string_view text) {
    std::string kept;
    for (const std::string& line : fuzz::Lines(text)) {
        std::string key = line.substr(0, line.find('='));
        key.erase(0, key.find_first_not_of(" \t"));
        key.erase(key.find_last_not_of(" \t") + 1);
        if (!platform::EqualsNoCase(key, "Audio Path") && line.find('[') == std::string::npos)
            kept += line + "\r\n";
    }
    return kept;
}

struct Item {
    std::string name;
    std::string bytes;
};

Item MadeItem(fuzz::Input& input, int index, std::vector<Item>& audio) {
    static const char* const kExtensions[] = {".wav", ".mp3", ".mp2", ".WAV"};
    const std::uint8_t form = input.Byte();
    const std::string clip = "clip" + std::to_string(index) + kExtensions[(form >> 1) % 4];
    Item item{"item" + std::to_string(index) + ".xml", {}};
    if (form & 1) {
        item.bytes = std::string(input.Until('\0'));
    } else {
        const std::string headline(input.Until('\0'));
        const std::string byline(input.Until('\0'));
        const std::string slug(input.Until('\0'));
        item.bytes = "<?xml version=\"1.0\"?>\n<apcm:ContentMetadata><apcm:HeadLine>" + headline +
                     "</apcm:HeadLine><apcm:ByLine Title=\"Speaker\">" + byline + "</apcm:ByLine><apcm:SlugLine>" +
                     slug + "</apcm:SlugLine><apcm:SubjectClassification System=\"Editorial\" Authority=\"AP Category "
                     "Code\" Id=\"a\"/></apcm:ContentMetadata>\n<apcm:Characteristics OriginalFileName=\"" +
                     clip + "\"/>\n";
    }
    audio.push_back({clip, std::string(input.Take(input.Word()))});
    return item;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::QuietStation station;
    static const bool mapped = (platform::SetDriveFolder(kDrive, Scratch()), true);
    (void)mapped;
    station.settings.m_nScanTwiceMinPasses = 0;
    station.settings.m_nFolderDelayTicks = 1;

    fuzz::Input input(data, size);
    const std::uint8_t forms = input.Byte();
    const std::uint8_t keptBits = input.Byte();
    const std::string ini = Scratch() + "HALVFEED.INI";
    const std::string watched = Scratch() + "watch/";
    const std::string audioFolder = Scratch() + "audio/";
    for (const std::string& folder : {watched, audioFolder, Scratch() + "elsewhere/"}) {
        for (const std::string& name : platform::ListDirectory(folder))
            platform::RemoveFile(folder + name);
        platform::MakeDirectory(folder);
    }
    // Beside the two folders, a file that must stay as it is.
    fuzz::WriteWhole(Scratch() + "elsewhere/keep.txt", "not the station's");
    fuzz::WriteWhole(ini, "[Service1]\r\nAudio Path=" + Written("audio", (forms >> 4) % 4) + "\r\n" +
                              ((forms & 2) ? "Translate Take Audio=1\r\n" : "") + SectionText(input.Until('\0')));

    std::vector<Item> items;
    std::vector<Item> audio;
    const int count = 1 + input.Byte() % 3;
    for (int i = 0; i < count; ++i)
        items.push_back(MadeItem(input, i, audio));
    for (const std::vector<Item>* files : {&audio, &items})
        for (const Item& file : *files)
            fuzz::WriteWhole(watched + file.name, file.bytes);
    std::map<std::string, std::string> before;
    Snapshot(Scratch(), "", {watched.substr(0, watched.size() - 1), audioFolder.substr(0, audioFolder.size() - 1), ini},
             before);

    const std::string value = "124," + Written("watch", (forms >> 2) % 4) + ((forms & 1) ? ",ScanTwice" : "");
    std::unique_ptr<CComWireService> service = CreateWireService(124, value, station);
    FUZZ_CHECK(service != nullptr);
    service->m_nServiceNumber = 1;
    service->ConfigureInput(value, 100);
    FUZZ_CHECK(service->Input() != nullptr);
    service->ReadSettings("Service1", ini);

    std::map<std::string, int> kept;  // item bytes -> stories of them reported kept
    std::string raw;
    int stories = 0;
    // Until a spell of polls brought no story and took no file.
    std::size_t left = items.size() + audio.size();
    for (int poll = 0, quiet = 0; poll < kPolls && quiet < kQuietPolls; ++poll, ++quiet) {
        const std::uint8_t* out = nullptr;
        int n = 0;
        const bool complete = service->ReadStory(&out, &n);
        raw.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
        if (complete) {
            FUZZ_CHECK(std::any_of(items.begin(), items.end(), [&](const Item& item) { return item.bytes == raw; }));
            const bool keep = (keptBits >> (stories++ % 8) & 1) == 0;
            if (keep)
                ++kept[raw];
            raw.clear();
            FUZZ_CHECK(fuzz::ParseWhenReady(*service) == 1);
            service->ResetStory();
            service->StoryDone(keep);
            quiet = 0;
        }
        FUZZ_CHECK(service->Input()->WaitIdle(60000));
        // An item gone from the folder had a story of it kept; two items alike, two stories.
        std::map<std::string, int> gone;
        for (const Item& item : items)
            if (!item.bytes.empty() && !platform::StatName(watched + item.name))
                FUZZ_CHECK(++gone[item.bytes] <= kept[item.bytes]);
        if (platform::ListDirectory(watched).size() != left)
            quiet = 0;
        left = platform::ListDirectory(watched).size();
    }
    service->Input()->Stop();
    service.reset();

    std::map<std::string, std::string> after;
    Snapshot(Scratch(), "", {watched.substr(0, watched.size() - 1), audioFolder.substr(0, audioFolder.size() - 1), ini},
             after);
    FUZZ_CHECK(after == before);
    return 0;
}
