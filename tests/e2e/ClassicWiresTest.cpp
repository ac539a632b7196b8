// The classic wires through the whole station: stories sent down pseudo-terminals (and dropped into
// a watched folder) are cut, parsed, kept or dropped, and read back from the wire file.
#include "HeadlessStation.h"
#include "StoredStories.h"

#include "app/Halvor32Dlg.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "support/ControlChars.h"
#include "support/PseudoTerminal.h"
#include "support/StatusLines.h"
#include "support/WaitUntil.h"
#include "wirefile/WireBytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace wirebytes;
using e2e::kBin;
using e2e::Program;
using e2e::Row;
using e2e::StationFolder;
using e2e::Stored;
using e2e::StoredStories;

using namespace controlchars;

// Returns the byte offset of part in text, used for the expected start offsets of stories whose
// header sits before their body.
int Pos(const std::string& text, const std::string& part) { return static_cast<int>(text.find(part)); }

// One service of the station: its "Service%u" value after the type (the port is filled in) and its
// stories, sent in one go.
struct Wire {
    // Written after "ServiceN=" as the first number of the service setting.
    int wireType;
    std::string spec;  // "%u" stands for the port
    // Each Row pairs the bytes to send and whether the story is kept with the fields expected in
    // the stored copy.
    std::vector<Row> rows;
};

std::vector<Wire> HeaderAndLabelWires() {
    // The same offset is expected twice here: where "line two" begins, past the $START line.
    const std::string cnn93 = "\r\n$START\r\ntravel ROME-GUIDE u\r\nline two\r\nline three\r\nxxxxxxxxxxSLUG\r\n"
                              "     DOG-SHOW  more\r\nBody\r\n$STOP";
    const std::string cnn93Radio = "$START\r\nradio NEWS-AT-TEN b\r\nBody\r\n$STOP";
    const std::string mnn = FF + "line\r\nu a  SLUG-MNN rest\r\nsecond\r\nBody" + EOT;
    const std::string mnnLast = FF + "l\r\nb s SPORTS x\r\n2\r\nBody" + EOT;
    // The MBN story is expected to start where "WEATHER" begins, with a second offset of 0.
    const std::string mbn = "hdr MBNON:WEATHER\r\nbody MBNOFF";
    const std::string dataLink = "ZCZC WXR\r\nHEADLINE: STORM HITS COAST\r\nCATEGORY: weather\r\nPRIORITY: flash\r\nBody\r\nNNNN";
    const std::string endOfMessage = "\r\n********** End of Message **********\r\n";
    const std::string indiana = "(c) Network Indiana/N.I.W.S";
    // The spec gives this wire a minimum of 10 and a maximum of 60. eas1 has NNNN by byte 7 but is
    // cut at its 10th byte. eas2 is cut at 60 bytes with no marker. eas3 (33 bytes) ends on its
    // NNNN. Each slug is "EAS-", a running number and the first 6 story bytes.
    const std::string eas1 = "abcNNNNdef";
    const std::string eas2 = "ghijklmno" + std::string(51, 'x');
    const std::string eas3 = std::string(9, 'x') + std::string(20, 'y') + "NNNN";
    return {
        {9, "%u,9600,N,8,1",
         {{"CNN text\r\n" + EOT + SOH, true, '3', '3', "CNN-FEED", 0, 0}, {"more" + EOT + SOH, true, '3', '3', "CNN-FEED", 0, 0}}},
        {93, "%u,9600,N,8,1",
         {{cnn93, true, 'u', 'M', "ROME-GUIDE DOG-SHOW", Pos(cnn93, "line two"), Pos(cnn93, "line two")},
          {"plain text\r\n$STOP", true, 'z', 'z', "CNN-FEED", 0, 0},
          {"$START$STOP", false, 0, 0, "", 0, 0},
          {cnn93Radio, true, 'b', 'C', "NEWS-AT-TEN", Pos(cnn93Radio, "Body"), Pos(cnn93Radio, "Body")}}},
        {19, "%u,9600,N,8,1",
         {{SYN + SYN + SOH + "0417\nr a FIRE-DOWNTOWN more\r\ntext\r\n\f", true, 'r', 'a', "FIRE-DOWNTOWN", 0, 0},
          {"no header\r\n\f", true, 'z', 'z', "CBS UNKNOWN", 0, 0},
          {"x" + SYN + SOH + "\nB S SCORES now\r\n\f", true, 'b', 's', "SCORES", 1, 0}}},
        {101, "%u,9600,N,8,1",
         {{"\n" + SOH + "\n0123456789abcdef\r\nb s SCORES now Netwriter II  WWONE", true, 'b', 's', "SCORES", 0, 0},
          {"\n" + SOH + "\n0123456789abcdefghij\r\nb s SCORES now Netwriter II  WWONE", true, 'z', 'z', "CBS UNKNOWN", 0, 0}}},
        {12, "%u,9600,N,8,1",
         {{mnn, true, 'u', 'a', "SLUG-MNN", 1, Pos(mnn, "Body")},
          {"line\r\nu a SLUG\r\n" + EOT, false, 0, 0, "", 0, 0},
          {mnnLast, true, 'b', 's', "SPORTS", 1, Pos(mnnLast, "Body")}}},
        {26, "%u,9600,N,8,1",
         {{STX + "123ABC HOCKEY\r\nbody" + EOT, true, '\xE2', '\xE1', "123ABC HOCKEY", 0, 0},
          {"scores" + EOT, true, 'z', 'z', "Unknown", 0, 0},
          {"x" + STX + "123BPa\r\n" + EOT, true, '\xFA', '\xFC', "123BPa", 1, 0}}},
        {59, "%u,9600,N,8,1",
         {{SOH + SOH + "\r\nSTORM-WATCH\r\nn\r\nu\r\nbody" + EOT + EOT, true, 'u', 'n', "STORM-WATCH", 0, 0},
          {"text" + EOT + EOT, true, 'z', 'z', "SNAP IN", 0, 0}}},
        {34, "%u,9600,N,8,1",
         {{SOH + "123456\r\n  U text\r\nline3\r\nline4\r\n  el ni[o ~\r\nbody" + EOT, true, 'u', 'i', "EFE-EL NI\xF1O \xFC", 0, 0},
          {"plain" + EOT, true, 'r', 'i', "EFE-EL NI\xF1O \xFC", 0, 0}}},
        {78, "%u,9600,N,8,1",
         {{mbn, true, 'z', 'z', "WEATHER", Pos(mbn, "WEATHER"), 0}, {"body only MBNOFF", true, 'z', 'z', "WEATHER", 0, 0}}},
        {5, "%u,9600,N,8,1",
         {{"LEARFIELD NEWS SERVICE\r\nPRODUCT ID:150\r\nbody" + endOfMessage, true, 'A', 'D', "FARM-MARKETS-TODAY", 30, 0},
          {"PRODUCT ID:9999\r\nbody" + endOfMessage, true, 'A', 'z', "9999 UNKNOWN HEADLINE", 30, 0},
          {"no product here" + endOfMessage, true, 'A', 'z', "", 30, 0}}},
        {91, "%u,9600,N,8,1",
         {{dataLink, true, 'f', 'o', "STORM HITS COAST", Pos(dataLink, "Body"), 0},
          {"HEADLINE: X\r\nNNNN", true, '1', '1', "Unknown", 0, 0}}},
        {72, "%u,9600,N,8,1",
         {{"xx NETWORK INDIANA\r\nPRIORITY: Urgent\r\nHEADLINE: ROAD WORK\r\nCATEGORY: St/Rgnl News\r\nbody " + indiana, true,
           'u', 'n', "ROAD WORK", 3, 0},
          {"just text " + indiana, true, 'z', 'z', "Unknown", 0, 0}}},
        {104, "%u,9600,N,8,1,10,60,30,EAS,1,6,NNNN",
         {{eas1, true, 'z', 'z', "EAS-0000abcNNN", 0, 0},
          {eas2, true, 'z', 'z', "EAS-0001ghijkl", 0, 0},
          {eas3, true, 'z', 'z', "EAS-0002xxxxxx", 0, 0}}},
    };
}

// Concatenates a wire's rows so they can be sent down the line in a single write.
std::string Joined(const std::vector<Row>& rows) {
    std::string bytes;
    for (const Row& row : rows)
        bytes += row.bytes;
    return bytes;
}

TEST(ClassicWiresStationTest, EachWireCutsParsesKeepsAndDrops) {
    StationFolder station(1024, 256);
    ASSERT_TRUE(station.made);
    std::string records(151 * 25, '\0');
    // Record 150 of 25 bytes carries the slug, which PRODUCT ID:150 looks up. ID 9999 lies past
    // the table's 151 records and gets "9999 UNKNOWN HEADLINE".
    records.replace(150 * 25, 18, "FARM-MARKETS-TODAY");
    testsupport::WriteFileBytes(station.base / "$learfld.id", records);
    // The generic service's C:\Wire\In is looked up under these folders in the station base, as
    // the file dropped later shows.
    for (const char* folder : {"C", "C/Wire", "C/Wire/In"})
        platform::MakeDirectory(station.base / folder);

    const std::vector<Wire> wires = HeaderAndLabelWires();
    std::vector<std::unique_ptr<testsupport::PseudoTerminal>> lines;
    std::string services;
    std::string comPorts;
    int n = 0;
    for (const Wire& wire : wires) {
        ++n;
        lines.push_back(std::make_unique<testsupport::PseudoTerminal>());
        std::string spec = wire.spec;
        // The "%u" port is replaced by the service's own running number n.
        spec.replace(spec.find("%u"), 2, std::to_string(n));
        services += "Service" + std::to_string(n) + "=" + std::to_string(wire.wireType) + "," + spec + "\r\n";
        // COMn points at the slave side of its pseudo-terminal.
        comPorts += "COM" + std::to_string(n) + "=" + lines.back()->SlavePath() + "\r\n";
    }
    // Two NPR services share the running number.
    const int nprA = ++n;
    const int nprB = ++n;
    for (int port : {nprA, nprB}) {
        lines.push_back(std::make_unique<testsupport::PseudoTerminal>());
        services += "Service" + std::to_string(port) + "=79," + std::to_string(port) + ",9600,N,8,1\r\n";
        comPorts += "COM" + std::to_string(port) + "=" + lines.back()->SlavePath() + "\r\n";
    }
    // The generic wire on a watched folder: only its first field after the type is the input.
    const int generic = ++n;
    services += "Service" + std::to_string(generic) + "=37,C:\\Wire\\In,5,16384,30,GEN,1,8,END\r\n";
    station.WriteSettings(station.Settings(services, comPorts) +
                          "[ComFileInput]\r\nDelayInSeconds=1\r\nScan Twice Min Passes=2\r\n");

    Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_TRUE(headless.Started());
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        // The generic service is set up last, so its line in the log means every service is
        // initialized before any bytes are sent.
        return station.Logged("Initializing Service" + std::to_string(generic) + "  37,C:\\Wire\\In,5,16384,30,GEN,1,8,END");
    })) << headless.Err();
    EXPECT_EQ(headless.Err(), "");

    for (std::size_t i = 0; i < wires.size(); ++i)
        lines[i]->WriteFarEnd(Joined(wires[i].rows));
    // END cuts this file into two stories. Writing it under another name and then renaming it
    // means the watched folder only ever sees the whole file.
    testsupport::WriteFileBytes(station.base / "in.tmp", "FIRST STORY ENDSECOND STORY END");
    ASSERT_TRUE(platform::RenameNoReplace(station.base / "in.tmp", station.base / "C/Wire/In/1.txt"));
    // One NPR story at a time, so the numbers follow the order sent.
    const std::vector<std::pair<int, std::string>> npr = {
        {nprA, "story one" + ETX}, {nprB, "Re:  Budget vote\r\nmore" + ETX}, {nprA, "x" + ETX}};
    const std::vector<std::string> nprSlugs = {"NPR feed # 1", "Budget vote", "NPR feed # 3"};
    for (std::size_t i = 0; i < npr.size(); ++i) {
        // Lines were added in port order, so port p uses lines[p - 1].
        lines[static_cast<std::size_t>(npr[i].first - 1)]->WriteFarEnd(npr[i].second);
        // Each NPR story is awaited before the next is sent. That keeps numbers 1 and 3 in send
        // order, while the "Re:" story takes its slug from the text and still uses number 2.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Received " + nprSlugs[i]); })) << headless.Out();
    }

    // The two extra stories are the generic file's two.
    std::size_t keptCount = npr.size() + 2;
    for (const Wire& wire : wires)
        for (const Row& row : wire.rows)
            keptCount += row.kept ? 1 : 0;
    // SIGTERM is sent only once every kept story has been received.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ReceivedCount(station) == keptCount; })) << headless.Out();
    headless.Signal(SIGTERM);
    ASSERT_EQ(headless.Wait(), 0) << headless.Err();

    const std::vector<Stored> stored = StoredStories(station.Data());
    EXPECT_EQ(stored.size(), keptCount);
    for (const Wire& wire : wires)
        ExpectStoredRows(stored, wire.wireType, wire.rows);
    // Both NPR services store their stories under wire type 79.
    ExpectStoredRows(stored, 79,
                     {{npr[0].second, true, '4', '4', nprSlugs[0], 0, 0},
                      {npr[1].second, true, '4', '4', nprSlugs[1], 0, 0},
                      {npr[2].second, true, '4', '4', nprSlugs[2], 0, 0}});
    ExpectStoredRows(stored, 37,
                     {{"FIRST STORY END", true, 'z', 'z', "GEN-0000FIRST ST", 0, 0},
                      {"SECOND STORY END", true, 'z', 'z', "GEN-0001SECOND S", 0, 0}});
}

// The timed-cut wires in this process, on a clock the test moves: the 30 s of silence pass at once.
TEST(TimedCutStationTest, MaximumEndTextSilenceAndTftStringsOnTheSteppedClock) {
    // Service1 is the EAS wire with a minimum of 100, a maximum of 300 and 30 s of silence.
    // Service2 is generic and slugs its stories with 5 bytes.
    StationFolder station(256, 64);
    ASSERT_TRUE(station.made);
    testsupport::PseudoTerminal easLine;
    testsupport::PseudoTerminal genericLine;
    station.WriteSettings(station.Settings("Service1=104,1,9600,N,8,1,100,300,30,EAS,1,6,NNNN\r\n"
                                           "Service2=37,2,9600,N,8,1,1,16384,30,GEN,1,5\r\n",
                                           "COM1=" + easLine.SlavePath() + "\r\nCOM2=" + genericLine.SlavePath() + "\r\n") +
                          "[Service2]\r\nTFTEnable=Yes\r\nTFTDelayInSeconds=30\r\nTFTString1=T1\r\nTFTString2=T2\r\n");
    // The NNNN falls before the 100-byte minimum, and the story stored is exactly these 100 bytes.
    const std::string endText = std::string(50, 'a') + "NNNN" + std::string(46, 'b');  // NNNN before the minimum
    const std::string maximum(300, 'c');
    const std::string silence(100, 'd');

    platform::ManualClock clock(platform::MakeLocalTime(2026, 3, 3, 14, 5, 9), 5000);
    platform::ScopedClock useClock(clock);
    std::string tft;
    const int result = e2e::RunInProcess(station, [&](CHalvor32Dlg& running) {
        auto tick = [&] { running.OnTimer(CHalvor32Dlg::kCaptureTimer); };
        tick();  // the generic wire's first TFT string goes out at once
        easLine.WriteFarEnd(endText + maximum + silence);
        genericLine.WriteFarEnd("hello world");
        // The clock stands still while the lines deliver, so no silence has begun yet.
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            tick();
            return testsupport::HasStatusLine(running, "Received EAS-0001cccccc") &&
                   running.Service(0)->m_nStoryLength == 100 && running.Service(1)->m_nStoryLength == 11;
        }));
        // At exactly 30 s of silence nothing is cut. The story is cut only once one more
        // millisecond passes.
        clock.Advance(30000);
        tick();
        EXPECT_FALSE(testsupport::HasStatusLine(running, "Received EAS-0002dddddd"));
        clock.Advance(1);
        tick();
        EXPECT_TRUE(testsupport::HasStatusLine(running, "Received EAS-0002dddddd"));
        // The generic story is cut by the same 30001 ms of silence.
        EXPECT_TRUE(testsupport::HasStatusLine(running, "Received GEN-0000hello"));
        clock.Advance(999);  // 31 s after the first string
        tick();
        // 31 s later the third string goes out. With two strings the order wraps back, giving
        // T1T2T1.
        clock.Advance(31000);
        tick();
        tft = genericLine.ReadFarEnd(6, 5000);
        running.CloseDown();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(tft, "T1T2T1");

    const std::vector<Stored> stored = StoredStories(station.Data());
    // Three EAS stories and one generic story.
    EXPECT_EQ(stored.size(), 4u);
    ExpectStoredRows(stored, 104,
                     {{endText, true, 'z', 'z', "EAS-0000aaaaaa", 0, 0},
                      {maximum, true, 'z', 'z', "EAS-0001cccccc", 0, 0},
                      {silence, true, 'z', 'z', "EAS-0002dddddd", 0, 0}});
    ExpectStoredRows(stored, 37, {{"hello world", true, 'z', 'z', "GEN-0000hello", 0, 0}});
}

} // namespace
