// A watched folder's read path fed any file, under any name: the one file of each input is taken
// by a service without end markers (each block one story), which hands out exactly its bytes,
// block after block; the file stays until the story of its last block is reported kept, and goes
// then. A name the list file cannot hold is never taken and stays. With "Translate Take Audio"
// the story is the file's text with its audio line put in and its brackets made dashes, never
// longer than the block. A wire-type-124 item names the audio it waits for; nothing holds it, so
// the item comes.
//
// Input: a mode byte (bit 0 translate, bit 1 type 124, bit 2 a name from the input), then the
// name up to a zero byte when asked for, then the file's bytes.
#include "FuzzSupport.h"

#include "capture/ComWireService.h"
#include "capture/FolderInput.h"
#include "capture/FolderNames.h"
#include "capture/WireTypes.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

constexpr int kPollLimit = 40;
const std::string kAudioPath = "W:\\Wire\\Audio\\";

bool Exists(const std::string& path) { return platform::StatName(path).has_value(); }

// The wire type whose files wait for the audio they name.
int ItemWireType() {
    for (int type = 0; type < 128; ++type) {
        if (const WireTypeRow* row = FindWireType(type); row != nullptr && row->folderFiles == FolderFiles::WithReferencedFiles)
            return type;
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::QuietStation station;
    static const std::string folder = [] {
        const std::string made = fuzz::ScratchFolder() + "read/";
        platform::MakeDirectory(made);
        return made;
    }();
    station.settings.m_nScanTwiceMinPasses = 0;
    station.settings.m_nFolderDelayTicks = 1;

    fuzz::Input in(data, size);
    const std::uint8_t mode = in.Byte();
    bool translate = (mode & 1) != 0;
    const bool item = (mode & 2) != 0;
    std::string name = "story.txt";
    if ((mode & 4) != 0) {
        name = std::string(in.Until('\0'));
        // What the system can hold as a name of the folder.
        std::replace(name.begin(), name.end(), '/', '_');
        if (name.empty() || name == "." || name == ".." || name.size() > 255)
            name = "story.txt";
    }
    const std::string bytes(in.Rest());
    // The audio line is put into each block: one block is enough to check it against the rule.
    translate = translate && bytes.size() <= static_cast<std::size_t>(CComWireService::kInputBufferSize);
    for (const std::string& left : platform::ListDirectory(folder))
        platform::RemoveFile(folder + left);
    if (item)
        fuzz::WriteWhole(folder + "clip.wav", "RIFF");
    const std::string path = folder + name;
    fuzz::WriteWhole(path, bytes);

    static const int itemType = ItemWireType();
    CComWireService service(station, item ? itemType : 0);
    service.ConfigureInput("4," + folder.substr(0, folder.size() - 1), 100);
    service.SetEndMarkers(nullptr, nullptr, nullptr, true);
    service.m_bTranslateTakeAudio = translate ? 1 : 0;
    service.m_strAudioPath = kAudioPath;
    // Names a station never takes: they stay, untouched.
    const bool taken = IsStorableName(name) && !IsSkippedFolderName(name, false);

    std::string story;
    bool whole = bytes.empty();
    for (int poll = 0; poll < kPollLimit && !whole; ++poll) {
        const std::uint8_t* raw = nullptr;
        int n = 0;
        if (service.ReadStory(&raw, &n)) {
            // The story of the block in hand: its file is still in the folder.
            FUZZ_CHECK(Exists(path));
            const std::string block(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength));
            FUZZ_CHECK(block.size() <= static_cast<std::size_t>(CWireService::kMaxStoryLength));
            story += block;
            service.ResetStory();
            service.StoryDone(true);
            whole = !service.HasUnfedBytes() && story.size() >= bytes.size();
        }
        FUZZ_CHECK(service.Input()->WaitIdle(60000));
    }
    service.Input()->Stop();
    if (!taken || bytes.empty()) {
        FUZZ_CHECK(story.empty());
        return 0;
    }
    FUZZ_CHECK(whole);
    std::string expected = bytes;
    std::replace(expected.begin(), expected.end(), '\0', '\x80');
    if (!translate) {
        FUZZ_CHECK(story == expected);
    } else {
        // The one block's text as the rule has it: before its first marker (in the text up to a
        // zero byte) the audio line, from the marker on brackets made dashes (all of them without
        // a marker), cut to the block.
        std::string translated = bytes;
        const std::size_t marker = std::string_view(bytes).substr(0, bytes.find('\0')).find("[Take AUDIO");
        const std::size_t from = marker == std::string::npos ? 0 : marker;
        for (std::size_t i = from; i < translated.size(); ++i)
            if (translated[i] == '[' || translated[i] == ']')
                translated[i] = '-';
        if (marker != std::string::npos)
            translated.insert(marker, "[" + kAudioPath + (name.rfind('.') == std::string::npos ? std::string() : name.substr(0, name.rfind('.'))) + ".wav]\n");
        translated.resize(std::min(translated.size(), static_cast<std::size_t>(CComWireService::kInputBufferSize)));
        std::replace(translated.begin(), translated.end(), '\0', '\x80');
        FUZZ_CHECK(story == translated);
    }
    // Every byte kept: the file went once its last story was kept.
    FUZZ_CHECK(!Exists(path));
    return 0;
}
