// The weather and alert wires through the whole station: ZCZC messages sent down pseudo-terminals,
// product files dropped into folders, each story read back from the wire file, and the Dyn copies
// left in TXT2COM for the serial text sender.
#include "HeadlessStation.h"
#include "StoredStories.h"

#include "platform/FileSystem.h"
#include "support/PseudoTerminal.h"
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

const std::string STX = "\x02";
const std::string ETX = "\x03";
const std::string EOT = "\x04";
const std::string CRLF = "\r\n";

// A serial wire: its stories, all sent at once when the wire cuts them, else one at a time.
struct SerialWire {
    // The type given after the service's '=' in the settings, and the type its stories are stored
    // under.
    int wireType;
    // Set where a wire has no end marker, so that each read is taken as one story.
    bool oneAtATime;
    std::vector<Row> rows;
};

// Pads a screen to LA-Net's 80-byte minimum with line ends, then its end marker.
std::string Screen(std::string text, const std::string& end = EOT) {
    // A 78-byte text gets one CRLF and is 80 bytes; a 79-byte text gets one and is 81.
    while (text.size() < 80)
        text += CRLF;
    return text + end;
}

std::vector<SerialWire> SerialWires() {
    // The expected slug "  FLOOD" starts after the dotted "upi" lead, and storyStart 2 skips the
    // leading CRLF.
    const std::string upi = Screen(CRLF + STX + "upi" + std::string(20, '.') + "  FLOOD WATCH" + CRLF + "counties");
    // Each row's storyStart matches the bytes before its story: 2 for a leading CRLF, 1 for the
    // 'x' before "ZCZC". The 78 'x' and ETX of wire 95 make 79 bytes, under the 80-byte minimum,
    // so that row is not kept.
    return {
        {6, false,
         {{"ZCZC MKCSPSTOP" + CRLF + "WWUS83 KMKC 011200" + CRLF + "SPECIAL WEATHER STATEMENT" + CRLF + "NNNN", true, '1',
           '+', "MKCSPSTOP-Special Wx", 0},
          {CRLF + "ZCZC TOPTORTOP" + CRLF + "TORNADO WARNING" + CRLF + "NNNN", true, '1', '{', "TOPTORTOP-TORNADO", 2},
          {"ZCZC MKCXYZTOP" + CRLF + "NNNN", true, '1', '1', "MKCXYZTOP", 0},
          {"no header here NNNN", true, '1', '1', "Unknown", 0}}},
        {48, false,
         {{"ZCZC WXR ALERT" + CRLF + "body" + CRLF + "NNNN", true, '1', '1', "WXR ALERT", 0},
          {"text without one NNNN", true, '1', '1', "Unknown", 0}}},
        {13, false, {{"xZCZC STATE NEWS" + CRLF + "NNNN", true, '1', '1', "STATE NEWS", 1}}},
        {100, true,
         {{"TORXYZ" + CRLF + "WFUS53 KXYZ 011200" + CRLF + "TORNADO WARNING", true, 'z', '{', "TORXYZ-TORNADO", 0},
          {"ABCDEF" + CRLF + "text", true, 'z', 'z', "ABCDEF", 0}}},
        {95, false,
         {{std::string(78, 'x') + ETX, false, 0, 0, "", 0},
          {Screen("ZCZC LAXSPSLAX" + CRLF + "body"), true, 'z', 'z', "LAXSPSLAX", 0},
          {upi, true, 'z', 'z', "  FLOOD", 2},
          {Screen(STX + "SHOW" + CRLF + "----------" + CRLF + "Traffic on the 405" + CRLF, ETX), true, 'z', 'z',
           "Traffic on the 405", 0},
          {Screen(STX + "TITLE" + CRLF + "row one" + CRLF + CRLF + "ROW THREE SLUG" + CRLF), true, 'z', 'z',
           "ROW THREE SLUG", 0}}},
        {74, false,
         {{CRLF + "GRAIN MARKETS PRODUCT ID:150" + CRLF + "body ***** End Story *****", true, 'A', 'D', "GRAIN MARKETS PRODUCT ID", 2, 2},
          {"DAILY PRODUCT ID:3800 ***** End Story *****", true, 'A', 'z', "DAILY PRODUCT ID:3800 **", 0},
          {"ZCZC WBCSPSDCA" + CRLF + "body ***** End Story *****", true, '1', '+', "ZCZC WBCSPSDCA", 0}}},
    };
}

// Written outside the folder and renamed in, as a receiver delivers.
void Drop(const StationFolder& station, const std::string& folder, const std::string& name, const std::string& bytes) {
    // The temporary file is in the base folder, outside every watched folder, so a watched folder
    // only ever sees the finished file.
    testsupport::WriteFileBytes(station.base / "drop.tmp", bytes);
    // The folder argument ends with '/', so it is joined to the name as it stands; a name already
    // there makes the rename fail.
    ASSERT_TRUE(platform::RenameNoReplace(station.base / "drop.tmp", station.base / (folder + name)));
}

TEST(WeatherWiresStationTest, EachWeatherWireParsesKeepsAndDrops) {
    StationFolder station(1024, 256);
    ASSERT_TRUE(station.made);
    // C is made before C/EMWin and C/Noaa, which sit inside it.
    for (const char* folder : {"C", "C/EMWin", "C/Noaa", "TXT2COM", "DYN2ZCZC"})
        platform::MakeDirectory(station.base / folder);
    // The NOAA rows below depend on these lines: files headed WWUS83 KMKC and FXUS61 KBOX are
    // kept, while NOUS41 KXYZ, not listed here, is dropped.
    testsupport::WriteFileBytes(station.base / "HALVFEED/$filter.dat",
                                "MKCSPSMKC WWUS83 KMKC" + CRLF + CRLF + "XXXABCXXX FXUS61 KBOX" + CRLF);
    // The TORDYN story holds both "TORNADO WAR" and "KXYZ 011200", so both lines match it; QRSTUV
    // holds neither.
    testsupport::WriteFileBytes(station.base / "DYN2ZCZC/$filter.dat", "WXTOR TORNADO WAR" + CRLF + "WXALL KXYZ 011200" + CRLF);

    const std::vector<SerialWire> wires = SerialWires();
    std::vector<std::unique_ptr<testsupport::PseudoTerminal>> lines;
    std::string services;
    std::string comPorts;
    int n = 0;
    // Services are numbered from 1 in table order and Service n reads COMn, so lines[i] belongs to
    // Service i+1. With the six wires here that is Service1 to Service6.
    for (const SerialWire& wire : wires) {
        lines.push_back(std::make_unique<testsupport::PseudoTerminal>());
        ++n;
        services += "Service" + std::to_string(n) + "=" + std::to_string(wire.wireType) + "," + std::to_string(n) +
                    ",9600,N,8,1\r\n";
        comPorts += "COM" + std::to_string(n) + "=" + lines.back()->SlavePath() + "\r\n";
    }
    // The Dyn2ZCZC wire takes the next number, 7, and its own pseudo-terminal at lines[6]; EMWIN
    // and NOAA follow as Service8 and Service9.
    const int dyn = ++n;
    lines.push_back(std::make_unique<testsupport::PseudoTerminal>());
    services += "Service" + std::to_string(dyn) + "=102," + std::to_string(dyn) + ",9600,N,8,1\r\n";
    comPorts += "COM" + std::to_string(dyn) + "=" + lines.back()->SlavePath() + "\r\n";
    const std::string emwin = "Service" + std::to_string(++n) + "=103,C:\\EMWin\\*.*";
    const std::string noaa = "Service" + std::to_string(++n) + "=123,C:\\Noaa";
    station.WriteSettings(station.Settings(services + emwin + "\r\n" + noaa + "\r\n", comPorts));

    Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_TRUE(headless.Started());
    // The line is built from the NOAA service's own text, its name and value joined by two spaces,
    // e.g. "Initializing Service9  C:\Noaa".
    ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Initializing " + noaa.substr(0, noaa.find('=')) + "  " +
                                                                     noaa.substr(noaa.find('=') + 1)); }))
        << headless.Err();
    EXPECT_EQ(headless.Err(), "");

    for (std::size_t i = 0; i < wires.size(); ++i) {
        if (wires[i].oneAtATime)
            continue;
        // All rows of a wire go down in one write, so the station must cut the stories itself by
        // their markers.
        std::string bytes;
        for (const Row& row : wires[i].rows)
            bytes += row.bytes;
        lines[i]->WriteFarEnd(bytes);
    }
    // Without an end marker each read is a story: one at a time.
    for (std::size_t i = 0; i < wires.size(); ++i) {
        if (!wires[i].oneAtATime)
            continue;
        for (const Row& row : wires[i].rows) {
            lines[i]->WriteFarEnd(row.bytes);
            // Each story must be logged before the next is written, or two would arrive in one
            // read.
            ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Received " + row.slug); })) << headless.Out();
        }
    }

    // Dyn2ZCZC: every filter line whose text the story holds gets a Dyn file in TXT2COM.
    const std::vector<Row> dynRows = {
        {"TORDYN" + CRLF + "WFUS53 KXYZ 011200" + CRLF + "TORNADO WARNING", true, '1', '{', "TORDYN-TORNADO", 0},
        {"QRSTUV" + CRLF + "quiet", true, '1', '1', "QRSTUV", 0},
    };
    for (const Row& row : dynRows) {
        // The Dyn wire is written one story at a time, each waited for by its slug.
        lines[static_cast<std::size_t>(dyn - 1)]->WriteFarEnd(row.bytes);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Received " + row.slug); })) << headless.Out();
    }

    // EMWIN files are named by their product code; the NOAA folder's by anything, .txt only.
    const std::vector<std::pair<std::string, Row>> emwinFiles = {
        {"ABC123.TXT", {"unknown product", true, 'z', 'z', "ABC123.TXT", 0}},
        {"SPSMKCMO.TXT", {"SPECIAL WEATHER STATEMENT" + CRLF, true, '1', '+', "Special Wx", 0}},
        {"TORTOPKS.TXT", {"TORNADO WARNING" + CRLF, true, '1', '{', "TORNADO", 0}},
    };
    for (const auto& [name, row] : emwinFiles)
        Drop(station, "C/EMWin/", name, row.bytes);
    const std::vector<std::pair<std::string, Row>> noaaFiles = {
        {"a.doc", {"WWUS83 KMKC 011200 not a product", false, 0, 0, "", 0}},
        {"b.txt", {"WWUS83 KMKC 011200" + CRLF + "SPECIAL WEATHER STATEMENT", true, '1', '+', "Special Wx WWUS83 KMKC", 0}},
        {"c.txt", {"NOUS41 KXYZ 011200" + CRLF + "not in the filter", false, 0, 0, "", 0}},
        {"d.TXT", {"FXUS61 KBOX 011200" + CRLF, true, 'z', 'z', "XXXABCXXX FXUS61 KBOX FX", 0}},
    };
    for (const auto& [name, row] : noaaFiles)
        Drop(station, "C/Noaa/", name, row.bytes);

    // 16 kept serial rows, 2 Dyn rows, 3 EMWIN files and the 2 kept NOAA files (b.txt and d.TXT):
    // 23 in all.
    std::size_t keptCount = 0;
    for (const SerialWire& wire : wires)
        for (const Row& row : wire.rows)
            keptCount += row.kept ? 1 : 0;
    keptCount += dynRows.size() + emwinFiles.size() + 2;
    // Both drop folders must also be emptied, so the refused files a.doc and c.txt have been dealt
    // with too.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        return ReceivedCount(station) == keptCount && platform::ListDirectory(station.base / "C/Noaa").empty() &&
               platform::ListDirectory(station.base / "C/EMWin").empty();
    })) << headless.Out();
    // The station is stopped before its wire file is read, so every story is in the bytes read
    // back.
    headless.Signal(SIGTERM);
    ASSERT_EQ(headless.Wait(), 0) << headless.Err();

    const std::vector<Stored> stored = StoredStories(station.Data());
    // The total must match as well, so no story is stored beyond the rows checked below.
    EXPECT_EQ(stored.size(), keptCount);
    for (const SerialWire& wire : wires)
        ExpectStoredRows(stored, wire.wireType, wire.rows);
    ExpectStoredRows(stored, 102, dynRows);
    std::vector<Row> emwinRows;
    for (const auto& file : emwinFiles)
        emwinRows.push_back(file.second);
    // Every EMWIN file is kept, the unknown product code included, which gets its file name as
    // slug.
    ExpectStoredRows(stored, 103, emwinRows);
    std::vector<Row> noaaRows;
    for (const auto& file : noaaFiles)
        noaaRows.push_back(file.second);
    ExpectStoredRows(stored, 123, noaaRows);

    // Both lines matched the tornado warning, in filter order; the quiet story matched none.
    auto framed = [&](const std::string& word) {
        // The expected Dyn file: the story's bytes framed by NNNN lines around a ZCZC line naming
        // the filter word that matched.
        return CRLF + "NNNN" + CRLF + "ZCZC " + word + CRLF + dynRows[0].bytes + CRLF + CRLF + "NNNN" + CRLF;
    };
    EXPECT_EQ(platform::ListDirectory(station.base / "TXT2COM"), (std::vector<std::string>{"Dyn1.txt", "Dyn2.txt"}));
    // Dyn1 goes with the filter's first line, WXTOR, and Dyn2 with its second, WXALL.
    EXPECT_EQ(testsupport::ReadFileBytes(station.base / "TXT2COM/Dyn1.txt"), framed("WXTOR"));
    EXPECT_EQ(testsupport::ReadFileBytes(station.base / "TXT2COM/Dyn2.txt"), framed("WXALL"));
}

} // namespace
