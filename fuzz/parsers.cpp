// Every parser class as the pipeline drives it, on two paths over the same bytes: one service of
// the type fed a byte at a time through AddChar, a twin fed in runs through AddChars as ReadStory
// feeds a block, each parsing every story it completes (a feed that stops: the rest is a story
// too). Both paths cut the same stories, parse them alike and build the same frames; the stories
// as cut are the input's bytes in order (a zero byte stored as 0x80), and a type that only reads
// its header keeps text that lies in its story. Files a parser touches stay in this process's
// scratch folder; the item pages a feed type asks for go nowhere (LLVMFuzzerInitialize).
// Input: a byte choosing the wire type, a byte choosing the twin's runs, then the bytes.
#include "FuzzSupport.h"

#include "app/ServiceFactory.h"
#include "capture/ComWireService.h"
#include "capture/WireTypes.h"
#include "parsers/NPRService.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "wirefile/WireFormat.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

fuzz::QuietStation& Station() {
    static fuzz::QuietStation station;
    return station;
}

const std::string& ExportFolder() {
    static const std::string folder = fuzz::ScratchFolder() + "export/";
    return folder;
}

// A type's two services, each with a section of its own; the files their parses write or move lie
// in the type's folder in the scratch folder.
struct Twins {
    int wireType = 0;
    std::unique_ptr<CComWireService> single;
    std::unique_ptr<CComWireService> runs;
};

std::unique_ptr<CComWireService> Made(int wireType, const std::string& section) {
    const std::string ini = fuzz::ScratchFolder() + "HALVFEED.INI";
    const std::string folder = fuzz::ScratchFolder() + std::to_string(wireType) + "/";
    platform::MakeDirectory(folder);
    std::unique_ptr<CComWireService> service =
        CreateWireService(wireType, std::to_string(wireType) + "," + folder + "in", Station());
    if (!service)
        return nullptr;
    // Where the settings send the files a parse writes or moves; left empty, each would be a
    // path relative to the working folder.
    platform::WritePrivateProfileString(section, "File Output Path", ExportFolder(), ini);
    platform::WritePrivateProfileString(section, "Audio Path", folder + "audio/", ini);
    platform::WritePrivateProfileString(section, "Guid Filename", folder + "guids.txt", ini);
    service->ReadSettings(section, ini);
    service->m_strInput = folder + "in/";
    platform::MakeDirectory(folder + "in");
    return service;
}

// The wire types with a class; a story buffer is a megabyte, so one pair of each for the run.
std::vector<Twins>& Services() {
    static std::vector<Twins> services = [] {
        std::vector<Twins> made;
        platform::MakeDirectory(ExportFolder());
        // The settings the services read are written back in one go, as start-up does.
        platform::ProfileWriteBatch writeBack(fuzz::ScratchFolder() + "HALVFEED.INI");
        for (const WireTypeRow& row : WireTypeRows()) {
            Twins twins{row.nWireType, Made(row.nWireType, "Service" + std::to_string(row.nWireType)),
                        Made(row.nWireType, "Service" + std::to_string(row.nWireType + 200))};
            if (twins.single && twins.runs)
                made.push_back(std::move(twins));
        }
        writeBack.Commit();
        return made;
    }();
    return services;
}

// What a path made of one story: as cut, the parse's verdict, and what the parse left.
struct Parsed {
    std::string cut;
    int verdict = 0;
    std::string text;
    int storyStart = 0;
    int bodyStart = 0;
    std::vector<std::string> frames;

    bool operator==(const Parsed&) const = default;
};

std::string StoryOf(const CWireService& service) {
    return std::string(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength));
}

std::string FrameBytes(const tagWireFrame& frame) {
    return std::string(reinterpret_cast<const char*>(frame.bytes), sizeof frame.bytes);
}

// The parse of the completed story in the service's buffer, as the pipeline takes it: a parse
// that waits for an item page is asked again once the page (or its refusal) is in.
Parsed TakeStory(CComWireService& service) {
    Parsed parsed;
    parsed.cut = StoryOf(service);
    parsed.verdict = fuzz::ParseWhenReady(service);
    FUZZ_CHECK(parsed.verdict != CWireService::kParseWaiting);
    if (parsed.verdict != 0) {
        FUZZ_CHECK(service.m_nStoryLength >= 0 && service.m_nStoryLength <= CWireService::kMaxStoryLength);
        FUZZ_CHECK(service.m_nBodyStart >= 0 && service.m_nStoryStart >= 0);
        parsed.text = StoryOf(service);
        parsed.storyStart = service.m_nStoryStart;
        parsed.bodyStart = service.m_nBodyStart;
        tagWireFrame frame;
        service.BuildHeaderFrame(frame.bytes);
        parsed.frames.push_back(FrameBytes(frame));
        service.m_nTextPos = 0;
        const int textLimit = std::min(service.m_nStoryLength, kMaxStoryTextBytes);
        while (service.m_nTextPos < textLimit) {
            service.BuildNextTextFrame(frame.bytes);
            parsed.frames.push_back(FrameBytes(frame));
        }
        service.m_nTextPos = service.m_nStoryLength;
        service.BuildBreakFrame(frame.bytes);
        parsed.frames.push_back(FrameBytes(frame));
    }
    service.ResetStory();
    return parsed;
}

std::vector<Parsed> OneByteAtATime(CComWireService& service, std::string_view bytes) {
    std::vector<Parsed> stories;
    service.ResetStory();
    for (const char ch : bytes)
        if (service.AddChar(ch))
            stories.push_back(TakeStory(service));
    // A feed that stops: a service without end markers takes what it has.
    if (service.m_nStoryLength > 0) {
        service.MarkStoryComplete();
        stories.push_back(TakeStory(service));
    }
    return stories;
}

// Runs as long as a block's bytes (choice 0), else of lengths from 1 to `choice` in turn.
std::vector<Parsed> InRuns(CComWireService& service, std::string_view bytes, std::uint8_t choice) {
    std::vector<Parsed> stories;
    service.ResetStory();
    unsigned seed = choice;
    while (!bytes.empty()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t run = choice == 0 ? bytes.size() : std::min<std::size_t>(bytes.size(), 1 + (seed >> 16) % choice);
        std::string_view left = bytes.substr(0, run);
        bytes.remove_prefix(run);
        while (!left.empty()) {
            const int taken = service.AddChars(left.data(), static_cast<int>(left.size()));
            FUZZ_CHECK(taken >= 1 && static_cast<std::size_t>(taken) <= left.size());
            left.remove_prefix(static_cast<std::size_t>(taken));
            if (service.m_bStoryComplete)
                stories.push_back(TakeStory(service));
        }
    }
    if (service.m_nStoryLength > 0) {
        service.MarkStoryComplete();
        stories.push_back(TakeStory(service));
    }
    return stories;
}

// The types whose parse reads a header and keeps the story's text as it came.
bool KeepsText(int wireType) {
    const ServiceClass c = ServiceClassOf(wireType);
    return !IsFeedType(wireType) && c != ServiceClass::APXml;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::KeepWebRequestsOnLoopback();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The header frame is stamped with the time: both paths see the same.
    platform::ManualClock clock(1772546709, 5000);
    platform::ScopedClock useClock(clock);
    fuzz::Input input(data, size);
    std::vector<Twins>& services = Services();
    Twins& twins = services[input.Byte() % services.size()];
    const std::uint8_t choice = input.Byte();
    const std::string_view bytes = input.Rest();

    // The NPR slugs count the feed's stories process-wide: each path counts from the same number.
    const unsigned nprNumber = g_nNprFeedNumber;
    const std::vector<Parsed> single = OneByteAtATime(*twins.single, bytes);
    g_nNprFeedNumber = nprNumber;
    const std::vector<Parsed> runs = InRuns(*twins.runs, bytes, choice);
    if (single != runs) {
        // Which story and which part of it, for whoever replays the input.
        std::size_t i = 0;
        while (i < std::min(single.size(), runs.size()) && single[i] == runs[i])
            ++i;
        std::fprintf(stderr, "type %d: %zu stories a byte at a time, %zu in runs; story %zu differs\n", twins.wireType,
                     single.size(), runs.size(), i);
        if (i < std::min(single.size(), runs.size()))
            std::fprintf(stderr, "cut %d, verdict %d, text %d, starts %d, frames %d\n", single[i].cut == runs[i].cut,
                         single[i].verdict == runs[i].verdict, single[i].text == runs[i].text,
                         single[i].storyStart == runs[i].storyStart && single[i].bodyStart == runs[i].bodyStart,
                         single[i].frames == runs[i].frames);
    }
    FUZZ_CHECK(single == runs);

    std::string joined;
    for (const Parsed& story : single) {
        joined += story.cut;
        if (story.verdict != 0 && KeepsText(twins.wireType))
            FUZZ_CHECK(story.cut.find(story.text) != std::string::npos);
    }
    std::string stored(bytes);
    std::replace(stored.begin(), stored.end(), '\0', '\x80');
    FUZZ_CHECK(joined == stored);

    for (const std::string& name : platform::ListDirectory(ExportFolder()))
        platform::RemoveFile(ExportFolder() + name);
    return 0;
}
