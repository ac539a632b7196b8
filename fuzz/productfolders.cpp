// The weather services' product folders on any files: the EMWIN service (103) and the NOAA one
// (123) take the files of their folder one per ReadStory, in name order ignoring case, each whole
// as its story (up to the story buffer, a zero byte kept as 0x80), and delete each file they take;
// the NOAA service deletes a file that is not ".txt" unread. A name the folder listing cannot give
// (one holding '\') stays where it is. Each story parses; the EMWIN slug is at most 24 characters.
// Input: a byte (the service in bit 0, the number of files 1 to 3 above it), then per file its
// name up to a zero byte and a 16-bit length (0xFFFF: the rest of the input), then its bytes.
#include "FuzzSupport.h"

#include "parsers/EMWinNoaaService.h"
#include "parsers/EMWinService.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

namespace {

struct DroppedFile {
    std::string bytes;
    bool taken = false;
};

// Names as a folder can hold them and the listing gives them.
bool Listable(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.size() < 200 &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool IsTxt(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && platform::EqualsNoCase(name.substr(dot), ".txt");
}

std::string Folded(std::string name) {
    for (char& c : name)
        c = platform::AsciiLower(c);
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::QuietStation station;
    static const bool based = (platform::SetBaseFolder(fuzz::ScratchFolder()), true);
    (void)based;
    const std::string folder = fuzz::ScratchFolder() + "products/";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);

    fuzz::Input input(data, size);
    const std::uint8_t shape = input.Byte();
    const bool noaa = (shape & 1) != 0;
    const int files = 1 + (shape >> 1) % 3;
    std::map<std::string, DroppedFile> dropped;  // by name; a later file of the same name replaces it
    for (int i = 0; i < files && !input.Empty(); ++i) {
        const std::string name(input.Until('\0'));
        const std::uint16_t length = input.Word();
        const std::string bytes(length == 0xFFFF ? input.Rest() : input.Take(length));
        if (name.empty() || name == "." || name == ".." || name.size() >= 200 || name.find('/') != std::string::npos)
            continue;
        fuzz::WriteWhole(folder + name, bytes);
        dropped[name] = DroppedFile{bytes};
    }

    // One service of each for the run: a story buffer is a megabyte.
    static CEMWinService emwin(station, "103," + folder + "*.*");
    static CEMWinNoaaService emwinNoaa(station, "123," + folder + "*.*");
    CComWireService* const service = noaa ? static_cast<CComWireService*>(&emwinNoaa) : &emwin;
    const CProductFolder& products = noaa ? emwinNoaa.m_ProductFolder : emwin.m_ProductFolder;
    service->ResetStory();

    std::string lastName;
    const std::uint8_t* raw = nullptr;
    int count = 0;
    while (service->ReadStory(&raw, &count)) {
        const std::string name = products.m_strFileName;
        const auto file = dropped.find(name);
        FUZZ_CHECK(file != dropped.end() && !file->second.taken && Listable(name));
        FUZZ_CHECK(!noaa || IsTxt(name));
        FUZZ_CHECK(lastName.empty() || Folded(lastName) <= Folded(name));
        file->second.taken = true;
        lastName = name;

        std::string expected = file->second.bytes.substr(0, CWireService::kMaxStoryLength);
        std::replace(expected.begin(), expected.end(), '\0', '\x80');
        FUZZ_CHECK(service->m_nStoryLength == static_cast<int>(expected.size()));
        FUZZ_CHECK(std::string(service->m_szStory.get(), expected.size()) == expected);
        FUZZ_CHECK(service->m_szStory[expected.size()] == '\0');
        FUZZ_CHECK(count == service->m_nStoryLength && (count == 0 || raw != nullptr));
        FUZZ_CHECK(!platform::PathExists(folder + name));

        const int parsed = service->ParseStory();
        if (!noaa)
            FUZZ_CHECK(parsed == 1 && SlugOf(service->m_Header).size() <= 24);
        service->ResetStory();
    }
    // Every file the listing gives was taken, or (NOAA, not ".txt") deleted unread; the rest stay.
    for (const auto& [name, file] : dropped) {
        const bool listable = Listable(name);
        FUZZ_CHECK(file.taken == (listable && (!noaa || IsTxt(name))));
        FUZZ_CHECK(platform::PathExists(folder + name) == !listable);
    }
    return 0;
}
