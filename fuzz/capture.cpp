// A capture service's own input path on a real line: the service of a wire type, made by the
// factory, reads its settings from any settings text (ReadSettings, and the byte filter's keys as
// start-up reads them), listens on a pseudo-terminal as COM1, and the pipeline's ReadStory takes
// what the far end sends, parsing each story it completes. The stories are those AddChar cuts from
// the same bytes, however the line hands them over; a service without end markers makes a story
// of each read, and the reads together are the bytes. The timed-cut services (EAS, generic) cut
// where their settings say: at the end text once the story has its minimum, at the maximum, or on
// silence, never past the first such point; the generic one drops the zero and 0x80 bytes its
// settings name first. The raw bytes handed out are the bytes fed.
// Input: a byte choosing the wire type, the cut fields of the "Service%u" value up to a line feed
// (timed-cut types only), the settings text up to a zero byte, then the bytes the line carries.
#include "FuzzSupport.h"

#include "app/ServiceFactory.h"
#include "capture/ComWireService.h"
#include "capture/WireTypes.h"
#include "foundation/Settings.h"
#include "parsers/TimedCutService.h"
#include "platform/Clock.h"
#include "platform/NativePath.h"
#include "platform/Profile.h"
#include "platform/SerialDevice.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kSection = "Service1";

// The line for the whole run; the service's files go to the scratch folder.
const fuzz::PtyLine& TheLine() {
    static const fuzz::PtyLine line;
    static const bool based = (platform::SetBaseFolder(fuzz::ScratchFolder()), true);
    (void)based;
    return line;
}

// The types a line can feed: a class of their own, not a folder's product files, and not a reader
// whose settings name files or folders to write (the article readers, the audio items): fuzzed,
// those could lie anywhere. The RSS readers' item pages go nowhere (LLVMFuzzerInitialize).
const std::vector<int>& LineTypes() {
    static const std::vector<int> types = [] {
        std::vector<int> made;
        for (const WireTypeRow& row : WireTypeRows()) {
            const ServiceClass c = row.serviceClass;
            if (c == ServiceClass::None || c == ServiceClass::EMWin || c == ServiceClass::EMWinNoaa ||
                c == ServiceClass::APXml || row.feedReader >= FeedReader::Article)
                continue;
            made.push_back(row.nWireType);
        }
        return made;
    }();
    return types;
}

std::string StoryOf(const CWireService& service) {
    return std::string(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength));
}

// The stored form of the bytes: a zero byte is kept as 0x80.
std::string Stored(std::string_view bytes) {
    std::string stored(bytes);
    std::replace(stored.begin(), stored.end(), '\0', '\x80');
    return stored;
}

// The stories AddChar cuts from the bytes on a service with the same end markers, and what is left.
std::vector<std::string> CutByAddChar(CWireService& twin, std::string_view bytes) {
    std::vector<std::string> stories;
    twin.ResetStory();
    for (const char c : bytes) {
        if (twin.AddChar(c)) {
            stories.push_back(StoryOf(twin));
            twin.ResetStory();
        }
    }
    stories.push_back(StoryOf(twin));
    return stories;
}

// A timed-cut story, as the bytes fed for it, ends at the first byte where its end text has gone by
// with the minimum reached, or at the maximum; a silence cut may end it earlier. False when it runs
// past such a point, or ends where none is and no silence could cut it.
bool CutWhereTheSettingsSay(const CTimedCutService& service, CWireService& matcher, std::string_view story,
                            bool silenceMayCut) {
    matcher.ResetStory();
    for (std::size_t i = 0; i < story.size(); ++i) {
        const bool marker = matcher.AddChar(story[i]);
        const int length = static_cast<int>(i) + 1;
        if ((marker && length >= service.m_nMinLength) || length >= service.m_nMaxLength)
            return i + 1 == story.size();
    }
    return silenceMayCut;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::PtyLine& line = TheLine();
    static fuzz::QuietStation station;
    platform::ManualClock clock(1772546709, 5000);
    platform::ScopedClock useClock(clock);

    fuzz::Input input(data, size);
    const int wireType = LineTypes()[input.Byte() % LineTypes().size()];
    const std::string_view cutFields = input.Until('\n').substr(0, 200);
    const std::string_view settings = input.Until('\0');
    const std::string_view bytes = input.Rest();

    const ServiceClass serviceClass = FindWireType(wireType)->serviceClass;
    const bool timedCut = serviceClass == ServiceClass::Generic || serviceClass == ServiceClass::Eas;
    std::string value = std::to_string(wireType) + ",1,9600,N,8,1";
    if (timedCut)
        value += "," + std::string(cutFields);
    const std::string ini = fuzz::ScratchFolder() + "HALVFEED.INI";
    fuzz::WriteWhole(ini, "[Service1]\r\n" + std::string(settings));

    std::unique_ptr<CComWireService> service = CreateWireService(wireType, value, station);
    FUZZ_CHECK(service != nullptr);
    service->m_nServiceNumber = 1;
    service->ConfigureInput(value, 100);
    // Only a zero byte in what the input reads of the value makes it one the system cannot read
    // whole, and refused.
    if (!service->IsInputOpen()) {
        FUZZ_CHECK(value.find('\0') != std::string::npos);
        return 0;
    }
    {
        // Written back in one go, as start-up does.
        platform::ProfileWriteBatch writeBack(ini);
        service->ReadSettings(kSection, ini);
        // As start-up reads them for every service; only the generic wire acts on them.
        service->m_bDelete00 = GetIniBool(kSection, "Delete 00 Characters In Story", false, ini, true) ? 1 : 0;
        service->m_bDelete80 = GetIniBool(kSection, "Delete 80 Characters In Story", false, ini, true) ? 1 : 0;
        writeBack.Commit();
    }

    // The bytes the service feeds itself: the generic wire's filter goes first.
    std::string fed(bytes);
    if (serviceClass == ServiceClass::Generic)
        std::erase_if(fed, [&](char c) {
            return (service->m_bDelete00 && c == '\0') || (service->m_bDelete80 && c == '\x80');
        });

    std::vector<std::string> stories;
    std::string raw;
    bool waiting = false;
    // One pass of the pipeline: a completed story is parsed, reset and reported done; one whose
    // parse waits for an item page stays in progress until the service completes it again.
    auto pass = [&] {
        const std::uint8_t* out = nullptr;
        int count = 0;
        const bool complete = service->ReadStory(&out, &count);
        FUZZ_CHECK(count >= 0 && (count == 0 || out != nullptr));
        raw.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(count));
        if (!complete)
            return count;
        FUZZ_CHECK(service->m_nStoryLength >= 0 && service->m_nStoryLength <= CWireService::kMaxStoryLength);
        FUZZ_CHECK(service->m_szStory[static_cast<std::size_t>(service->m_nStoryLength)] == '\0');
        if (!waiting)
            stories.push_back(StoryOf(*service));
        FUZZ_CHECK(!waiting || StoryOf(*service) == stories.back());
        waiting = service->ParseStory() == CWireService::kParseWaiting;
        if (waiting)
            return count;
        service->ResetStory();
        service->StoryDone(true);
        return count;
    };

    // The far end sends while the pipeline polls; then the polls take what is left on the line.
    std::size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (sent < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::write(line.master, bytes.data() + sent, bytes.size() - sent);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        line.DrainFarEnd();
        if (pass() == 0 && n <= 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    FUZZ_CHECK(sent == bytes.size());
    while ((raw.size() < fed.size() || waiting) && std::chrono::steady_clock::now() < deadline)
        if (pass() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    FUZZ_CHECK(!waiting);
    line.DrainFarEnd();
    FUZZ_CHECK(raw == fed);

    CWireService matcher;
    if (!timedCut) {
        std::unique_ptr<CComWireService> twin = CreateWireService(wireType, value, station);
        if (twin->m_bEndMarkerUsed[0]) {
            stories.push_back(StoryOf(*service));
            FUZZ_CHECK(stories == CutByAddChar(*twin, fed));
        } else {
            // Each read a story of its own, none empty.
            std::string joined;
            for (const std::string& story : stories) {
                FUZZ_CHECK(!story.empty());
                joined += story;
            }
            FUZZ_CHECK(joined == Stored(fed) && service->m_nStoryLength == 0);
        }
        return 0;
    }

    // Silence: the clock has stood still, so only a time-out below zero cut on silence so far.
    auto& cut = static_cast<CTimedCutService&>(*service);
    matcher.SetEndMarkers(cut.m_strEndText.empty() ? nullptr : cut.m_strEndText.c_str(), nullptr, nullptr, true);
    const bool silenceSoFar = cut.m_nTimeoutMs < 0;
    std::string joined;
    for (const std::string& story : stories) {
        FUZZ_CHECK(joined.size() + story.size() <= fed.size());
        FUZZ_CHECK(CutWhereTheSettingsSay(cut, matcher, std::string_view(fed).substr(joined.size(), story.size()),
                                          silenceSoFar));
        joined += story;
    }
    const std::string pending = StoryOf(cut);
    FUZZ_CHECK(joined + pending == Stored(fed));
    // Then a spell of silence longer than the time-out.
    const std::size_t before = stories.size();
    clock.Advance(static_cast<std::uint64_t>(std::max<std::int64_t>(cut.m_nTimeoutMs, 0)) + 1);
    pass();
    if (stories.size() > before)
        FUZZ_CHECK(stories.back() == pending && static_cast<int>(pending.size()) >= cut.m_nMinLength);
    else
        FUZZ_CHECK(static_cast<int>(pending.size()) < std::max(cut.m_nMinLength, 1) || silenceSoFar);
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::KeepWebRequestsOnLoopback();
    return 0;
}
