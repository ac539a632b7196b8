/*
 * Tests the two timed-cut services, EAS (wire 104) and generic (wire 37), which cut a story when
 * it reaches its maximum length, when the end text shows up, or after a silence. The configuration
 * string sets the minimum, maximum, silence timeout, slug prefix, column, length and end text. The
 * fixture puts a pseudo-terminal behind COM1 and installs a manual clock, so silence is measured
 * on a clock the test moves. Step plays one pipeline read: it gathers the raw bytes handed out,
 * and once a story is complete it records the story, parses it and resets the service, in that
 * order.
 */
#include "WireCases.h"

#include "parsers/EasService.h"
#include "parsers/GenericService.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/SerialDevice.h"
#include "support/PseudoTerminal.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace wirecases;

// Bytes that differ from one position to the next, so a cut in the wrong place shows.
std::string Pattern(std::size_t n, std::size_t from = 0) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>('A' + (from + i) % 23);
    return bytes;
}

TEST(TimedCutSettingsTest, CutFieldsFollowTheInput) {
    struct Case {
        std::string value;
        int min, max;
        std::int64_t timeoutMs;
        std::string prefix;
        int offset, length;
        std::string endText;
        std::string input;  // what the generic service's input is configured with
    };
    // After the six serial fields come min, max, timeout in seconds, prefix, 1-based column,
    // length and end text; column 5 becomes offset 4 and timeout 5 becomes 5000. The defaults are
    // 1, 16384, 30000 ms, "GF", offset 0, length 17 and no end text. Unparsable fields give 0, and
    // max is at least 1. A negative min becomes 0, an oversized max becomes kMaxStoryLength, and
    // the prefix and end text keep their blanks. For the generic service, the input value is the
    // whole serial spec, or only the first two fields when the second is a path or URL.
    const Case cases[] = {
        {"104,1,9600,N,8,1", 1, 16384, 30000, "GF", 0, 17, "", ""},
        {"104,1,9600,N,8,1,100,2000,5,WX,5,10,NNNN", 100, 2000, 5000, "WX", 4, 10, "NNNN", ""},
        {"104,1,9600,N,8,1,7", 7, 16384, 30000, "GF", 0, 17, "", ""},
        {"104,1,9600,N,8,1,abc,0,x,,0,-3,", 0, 1, 0, "", 0, -3, "", ""},
        {"104,1,9600,N,8,1,-5,99999999,1, P ,1,1, N N", 0, CWireService::kMaxStoryLength, 1000, " P ", 0, 1, " N N", ""},
        {"37,/in,50,100,2,G,3,4,END", 50, 100, 2000, "G", 2, 4, "END", "37,/in"},
        {"37,1,9600,N,8,1,50", 50, 16384, 30000, "GF", 0, 17, "", "37,1,9600,N,8,1"},
        {"37,http://host/feed,5", 5, 16384, 30000, "GF", 0, 17, "", "37,http://host/feed"},
        {"37,1,9600", 1, 16384, 30000, "GF", 0, 17, "", "37,1,9600"},
        {"37", 1, 16384, 30000, "GF", 0, 17, "", "37"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::unique_ptr<CTimedCutService> service;
        if (c.value.starts_with("104")) {
            service = std::make_unique<CEasService>(Station(), c.value);
            EXPECT_EQ(service->GetWireType(), 104);
        } else {
            service = std::make_unique<CGenericService>(Station(), c.value);
            EXPECT_EQ(service->GetWireType(), 37);
            EXPECT_EQ(CGenericService::InputValue(c.value), c.input);
        }
        EXPECT_EQ(service->m_nMinLength, c.min);
        EXPECT_EQ(service->m_nMaxLength, c.max);
        EXPECT_EQ(service->m_nTimeoutMs, c.timeoutMs);
        EXPECT_EQ(service->m_strSlugPrefix, c.prefix);
        EXPECT_EQ(service->m_nSlugOffset, c.offset);
        EXPECT_EQ(service->m_nSlugLength, c.length);
        EXPECT_EQ(service->m_strEndText, c.endText);
        EXPECT_EQ(service->m_bEndMarkerUsed[0], !c.endText.empty());
    }
}

TEST(TimedCutSlugTest, PrefixCounterAndTheTextAtTheColumn) {
    struct Case {
        std::string value;
        std::int64_t counter;
        std::string story;
        std::string slug;
    };
    const std::string hundred = Pattern(100);
    // The slug is the prefix, "-", the counter padded to four digits, then text from the column,
    // all cut to 24 characters. For example, "GF-0000" (7) plus 17 bytes, or "GF-12345" (8) plus
    // 16. Text stops at a CR. A 14-byte story with column 5 and length 10 yields no text, while 15
    // bytes yield all ten. Column 80, a negative length, or a 26-letter prefix leave no room for
    // text. The prefix is copied as written, "%s%n" included.
    const Case cases[] = {
        {"104,1,9600,N,8,1", 0, hundred, "GF-0000" + hundred.substr(0, 17)},
        {"104,1,9600,N,8,1,1,16384,30,WX,5,10", 12, hundred, "WX-0012" + hundred.substr(4, 10)},
        {"104,1,9600,N,8,1,1,16384,30,WX,5,10", 12, hundred.substr(0, 14), "WX-0012"},
        {"104,1,9600,N,8,1,1,16384,30,WX,5,10", 12, hundred.substr(0, 15), "WX-0012" + hundred.substr(4, 10)},
        {"104,1,9600,N,8,1", 12345, hundred, "GF-12345" + hundred.substr(0, 16)},
        {"104,1,9600,N,8,1", 0, "AB\r\nCD" + hundred, "GF-0000AB"},
        {"104,1,9600,N,8,1", 0, "\r\nAB" + hundred, "GF-0000"},
        {"104,1,9600,N,8,1,1,16384,30,P,1,40", 0, hundred, "P-0000" + hundred.substr(0, 18)},
        {"104,1,9600,N,8,1,1,16384,30,P,70,40", 0, hundred, "P-0000" + hundred.substr(69, 18)},
        {"104,1,9600,N,8,1,1,16384,30,P,80,40", 0, hundred, "P-0000"},
        {"104,1,9600,N,8,1,1,16384,30,P,1,-3", 0, hundred, "P-0000"},
        {"104,1,9600,N,8,1,1,16384,30,%s%n,1,3", 0, hundred, "%s%n-0000" + hundred.substr(0, 3)},
        {"104,1,9600,N,8,1,1,16384,30,ABCDEFGHIJKLMNOPQRSTUVWXYZ,1,3", 0, hundred, "ABCDEFGHIJKLMNOPQRSTUVWX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slug);
        CEasService service(Station(), c.value);
        service.m_nSlugCounter = c.counter;
        LoadAfter(service, Pattern(500, 7), c.story);
        EXPECT_EQ(service.ParseStory(), 1);
        EXPECT_EQ(SlugOf(*service.GetStoryHeader()), c.slug);
        EXPECT_EQ(service.GetStoryHeader()->cPriority, 'z');
        EXPECT_EQ(service.GetStoryHeader()->cCategory, 'z');
        EXPECT_EQ(service.m_nSlugCounter, c.counter + 1);
    }
}

// A timed-cut service on a pseudo-terminal as COM1, on a clock the test moves.
class TimedCutTest : public ::testing::Test {
protected:
    TimedCutTest() {
        // Maps COM1 to the pseudo-terminal's slave side, so the EAS and generic services can open
        // a real serial device.
        testsupport::WriteFileBytes(dir / "ports.ini", "[ComPorts]\r\nCOM1=" + line.SlavePath() + "\r\n");
        platform::SetComPortsFile(dir / "ports.ini");
    }
    // Clears the mapping so later tests do not find a port file in a deleted folder.
    ~TimedCutTest() override { platform::SetComPortsFile(""); }

    // A story the service completed: its text, the raw bytes handed out for it and its slug.
    struct Cut {
        std::string text;
        std::string raw;
        std::string slug;
        bool terminated;
    };

    // One ReadStory as the pipeline makes it; a complete story is parsed and the service reset.
    bool Step(CTimedCutService& service) {
        const std::uint8_t* raw = nullptr;
        int count = 0;
        // raw and count describe bytes handed out on this call. They arrive even on calls that
        // complete nothing, so they build up in pendingRaw until a story completes.
        const bool complete = service.ReadStory(&raw, &count);
        if (count > 0)
            pendingRaw.append(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(count));
        if (!complete)
            return false;
        const std::size_t length = static_cast<std::size_t>(service.m_nStoryLength);
        // terminated records whether the story buffer holds a NUL right after the story's length.
        Cut cut{std::string(service.m_szStory.get(), length), pendingRaw, "", service.m_szStory[length] == '\0'};
        // Parsing must come before ResetStory, which starts the next story; the slug is read from
        // the header in between.
        service.ParseStory();
        cut.slug = SlugOf(*service.GetStoryHeader());
        service.ResetStory();
        cuts.push_back(cut);
        pendingRaw.clear();
        return true;
    }

    // Steps until the condition holds; the port's reader thread decides when bytes arrive.
    bool StepUntil(CTimedCutService& service, const std::function<bool()>& done) {
        // The wall-clock deadline bounds a test whose port never delivers; the service's own clock
        // does not move here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Step(service);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    testsupport::TempDir dir;
    testsupport::PseudoTerminal line;
    testsupport::ServiceContext station;
    platform::ManualClock clock{1000000, 5000};
    platform::ScopedClock useClock{clock};
    std::vector<Cut> cuts;
    std::string pendingRaw;
};

TEST_F(TimedCutTest, EasCutsAtTheMaximumThenAfterThirtySecondsOfSilence) {
    CEasService service(station, "104,1,9600,N,8,1");
    service.ConfigureInput("104,1,9600,N,8,1", 100);
    ASSERT_TRUE(service.IsInputOpen());
    const std::string burst = Pattern(40000);
    line.WriteFarEnd(burst);
    // 40000 bytes cut at the 16384 maximum twice, leaving 7232 (40000 − 2 × 16384) in the third,
    // still-open story.
    ASSERT_TRUE(StepUntil(service, [&] { return cuts.size() == 2 && service.m_nStoryLength == 7232; }));

    // The clock has not moved: the rest waits, and silence is counted from its last byte.
    clock.Advance(30000);
    // 30000 ms of silence is not enough; the cut needs more than the timeout, hence the extra
    // millisecond.
    EXPECT_FALSE(Step(service));
    clock.Advance(1);
    EXPECT_TRUE(Step(service));
    // An empty story never ends by silence on this wire.
    clock.Advance(120000);
    EXPECT_FALSE(Step(service));

    ASSERT_EQ(cuts.size(), 3u);
    const std::size_t sizes[] = {16384, 16384, 7232};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cuts[i].text, burst.substr(at, sizes[i]));
        EXPECT_EQ(cuts[i].raw, cuts[i].text);
        EXPECT_TRUE(cuts[i].terminated);
        // Each slug numbers its story from 0 and takes 17 bytes from the column-1 default.
        EXPECT_EQ(cuts[i].slug, "GF-000" + std::to_string(i) + burst.substr(at, 17));
        at += sizes[i];
    }
}

TEST_F(TimedCutTest, EasEndTextCountsOnlyFromTheMinimum) {
    const std::string value = "104,1,9600,N,8,1,100,16384,30,EAS,1,3,NNNN";
    CEasService service(station, value);
    service.ConfigureInput(value, 100);
    // The NNNN at byte 50 does not end this 100-byte story while it is under the 100-byte minimum.
    // The case expects the cut once the 100th byte arrives. The second story, "more" plus 110 'c'
    // and NNNN, ends at its end text, which leaves "tail" (4 bytes) open.
    const std::string first = std::string(50, 'a') + "NNNN" + std::string(46, 'b');
    const std::string second = std::string(110, 'c') + "NNNN";
    line.WriteFarEnd(first + "more" + second + "tail");
    ASSERT_TRUE(StepUntil(service, [&] { return cuts.size() == 2 && service.m_nStoryLength == 4; }));
    // A story shorter than the minimum does not end by silence either.
    clock.Advance(31000);
    EXPECT_FALSE(Step(service));

    EXPECT_EQ(cuts[0].text, first);
    EXPECT_EQ(cuts[1].text, "more" + second);
    // Column 1, length 3 take "aaa" and "mor" after the four-digit counter.
    EXPECT_EQ(cuts[0].slug, "EAS-0000aaa");
    EXPECT_EQ(cuts[1].slug, "EAS-0001mor");
}

TEST_F(TimedCutTest, GenericWithMinimumZeroCutsOneEmptyStoryPerSilence) {
    const std::string value = "37,1,9600,N,8,1,0";
    CGenericService service(station, value);
    service.ConfigureInput(value, 100);
    ASSERT_TRUE(service.IsInputOpen());

    // With minimum 0, one silence longer than 30 s cuts an empty story, but a further 60 s of
    // silence does not cut another.
    clock.Advance(30001);
    EXPECT_TRUE(Step(service));
    clock.Advance(60000);
    EXPECT_FALSE(Step(service));

    line.WriteFarEnd("news");
    ASSERT_TRUE(StepUntil(service, [&] { return service.m_nStoryLength == 4; }));
    clock.Advance(30001);
    EXPECT_TRUE(Step(service));
    clock.Advance(30001);
    EXPECT_FALSE(Step(service));

    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_EQ(cuts[0].text, "");
    EXPECT_EQ(cuts[0].slug, "GF-0000");
    EXPECT_EQ(cuts[1].text, "news");
    EXPECT_EQ(cuts[1].slug, "GF-0001");
}

TEST_F(TimedCutTest, GenericDropsZeroAnd0x80BytesAsSet) {
    struct Case {
        bool delete00;
        bool delete80;
        std::string story;
        std::string raw;  // the bytes fed, as they came
    };
    // The eight bytes are a, NUL, b, 0x80, c and "END". In the story, a kept NUL becomes 0x80,
    // while the raw copy keeps the NUL. Each flag drops its byte from both copies, so with only
    // delete80 set, the story still shows the NUL's 0x80.
    const std::string sent = std::string("a\0b\x80" "cEND", 8);
    const Case cases[] = {
        {false, false, "a\x80" "b\x80" "cEND", sent},
        {true, false, "ab\x80" "cEND", "ab\x80" "cEND"},
        {false, true, "a\x80" "bcEND", std::string("a\0bcEND", 7)},
        {true, true, "abcEND", "abcEND"},
    };
    const std::string value = "37,1,9600,N,8,1,1,16384,30,GF,1,17,END";
    CGenericService service(station, value);
    service.ConfigureInput(value, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        service.m_bDelete00 = c.delete00;
        service.m_bDelete80 = c.delete80;
        const std::size_t before = cuts.size();
        line.WriteFarEnd(sent);
        ASSERT_TRUE(StepUntil(service, [&] { return cuts.size() > before; }));
        EXPECT_EQ(cuts.back().text, c.story);
        EXPECT_EQ(cuts.back().raw, c.raw);
    }
}

TEST_F(TimedCutTest, GenericSendsItsTwoTftStringsInTurn) {
    // TFT enabled with a 30-second delay, alternating strings A and B.
    testsupport::WriteFileBytes(dir / "halvfeed.ini",
                                "[Service1]\r\nTFTEnable=Yes\r\nTFTDelayInSeconds=30\r\nTFTString1=A\r\nTFTString2=B\r\n");
    const std::string value = "37,1,9600,N,8,1";
    CGenericService service(station, value);
    service.ConfigureInput(value, 100);
    service.ReadSettings("Service1", dir / "halvfeed.ini");

    EXPECT_FALSE(Step(service));  // the first call sends string 1
    clock.Advance(30000);
    EXPECT_FALSE(Step(service));
    clock.Advance(1000);
    EXPECT_FALSE(Step(service));  // 31 s: string 2
    EXPECT_FALSE(Step(service));
    clock.Advance(31000);
    EXPECT_FALSE(Step(service));  // string 1 again
    // The three sends are A at the first call, B after 31 s, and A after another 31 s; 30 s alone
    // did not trigger one.
    EXPECT_EQ(line.ReadFarEnd(3, 5000), "ABA");
}

TEST_F(TimedCutTest, GenericSettingsAreTheTftKeysAlone) {
    const std::string ini = dir / "halvfeed.ini";
    testsupport::WriteFileBytes(ini, "[Service1]\r\nTFTString2=two\r\n");
    CGenericService service(station, "37,1,9600,N,8,1");
    service.m_tLastTft = 99;
    service.m_bTftSecond = 1;
    service.ReadSettings("Service1", ini);
    // ReadSettings writes the keys missing from the section back with their defaults, keeping the
    // existing TFTString2.
    EXPECT_EQ(testsupport::ReadFileBytes(ini),
              "[Service1]\r\nTFTString2=two\r\nTFTEnable=No\r\nTFTDelayInSeconds=30\r\nTFTString1=\r\n");
    EXPECT_EQ(service.m_bTftEnable, 0);
    EXPECT_EQ(service.m_nTftDelaySeconds, 30);
    EXPECT_EQ(service.m_strTftString1, "");
    EXPECT_EQ(service.m_strTftString2, "two");
    // Reading settings also resets the last-send time and the turn flag, so the next send is
    // string 1.
    EXPECT_EQ(service.m_tLastTft, 0);
    EXPECT_EQ(service.m_bTftSecond, 0);
}

// Two files of a watched folder, each of more than 500,000 bytes: the story handed out spans both.
TEST_F(TimedCutTest, GenericReadsOnAfterALargeBlockAndHandsOutEveryByte) {
    platform::MakeDirectory(dir / "in");
    const std::string first = Pattern(600000);
    const std::string second = Pattern(600000, 5);
    testsupport::WriteFileBytes(dir / "in/1.txt", first);
    testsupport::WriteFileBytes(dir / "in/2.txt", second);
    // Min 1 and max 1048575 for a folder input. The maximum is above kMaxStoryLength, so the story
    // is cut at kMaxStoryLength.
    const std::string value = "37," + dir.Path() + "in,1,1048575";
    CGenericService service(station, value);
    service.ConfigureInput(value, 100);

    // Each poll looks at the folder once, on the input's worker; the files are taken once they
    // stood still long enough.
    for (int poll = 0; poll < 1000 && cuts.empty(); ++poll) {
        Step(service);
        ASSERT_TRUE(service.Input()->WaitIdle(60000));
    }
    ASSERT_EQ(cuts.size(), 1u);
    // The story takes all 600000 bytes of the first file and the head of the second file, up to
    // kMaxStoryLength.
    const std::string expected = first + second.substr(0, CWireService::kMaxStoryLength - first.size());
    EXPECT_EQ(cuts[0].text.size(), expected.size());
    EXPECT_TRUE(cuts[0].text == expected);
    EXPECT_TRUE(cuts[0].raw == expected);
    // Bytes past the cut stay in the input buffer: the unread count is 1,200,000 minus the
    // handed-out length.
    EXPECT_EQ(service.m_nInputCount - service.m_nInputPos, static_cast<int>(first.size() * 2 - expected.size()));
}

} // namespace
