#include "capture/ComWireService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "capture/FolderInput.h"
#include "platform/Clock.h"
#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "support/FolderPolls.h"
#include "support/FolderWorkerState.h"
#include "support/RecordingView.h"
#include "support/ServiceContext.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"

namespace {

using testsupport::FolderDeleteFailed;
using testsupport::FolderIdle;
using testsupport::HasStatusLine;
using testsupport::Poll;
using testsupport::PollQuietly;
using testsupport::ReadBlock;
using testsupport::ReadFileBytes;
using testsupport::ScanTwiceFiles;
using testsupport::StatusLines;
using testsupport::WriteFileBytes;

void SetModified(const std::string& path, std::time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Another program that holds files open for writing until Release (or its end).
class PythonWriter {
public:
    PythonWriter(std::initializer_list<std::string> paths, std::string releaseFlag) : m_flag(std::move(releaseFlag)) {
        std::string command =
            "/usr/bin/python3 -c 'import os, sys, time\n"
            "files = [open(p, \"ab\") for p in sys.argv[2:]]\n"
            "print(\"ready\", flush=True)\n"
            "while not os.path.exists(sys.argv[1]): time.sleep(0.01)\n' '" +
            m_flag + "'";
        for (const std::string& path : paths)
            command += " '" + path + "'";
        m_pipe = ::popen(command.c_str(), "r");
        char line[16] = {};
        m_bReady = m_pipe != nullptr && std::fgets(line, sizeof line, m_pipe) != nullptr && std::string(line) == "ready\n";
    }
    ~PythonWriter() { Release(); }
    bool Ready() const { return m_bReady; }
    void Release() {
        if (m_pipe == nullptr)
            return;
        WriteFileBytes(m_flag, "");
        ::pclose(m_pipe);
        m_pipe = nullptr;
    }

private:
    std::string m_flag;
    FILE* m_pipe = nullptr;
    bool m_bReady = false;
};

// A service's station over a recording view and a watched folder in a temporary folder.
class FolderInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context.settings.m_nScanTwiceMinPasses = 2;
        m_context.settings.m_nFolderDelayTicks = 1;
        ASSERT_TRUE(platform::MakeDirectory(m_folder));
    }

    // A marker-less service on the folder (its path text without the trailing separator).
    std::unique_ptr<CComWireService> FolderService(bool scanTwice) {
        auto service = std::make_unique<CComWireService>(m_context);
        service->ConfigureInput("4," + m_folder.substr(0, m_folder.size() - 1) + (scanTwice ? ",ScanTwice" : ""), 100);
        service->SetEndMarkers(nullptr, nullptr, nullptr, true);
        return service;
    }

    // A service whose stories end in "NNNN", on a folder holding a.txt (last written 1500000000).
    std::unique_ptr<CComWireService> NnnnService(bool scanTwice, const std::string& aTxt) {
        m_context.settings.m_nScanTwiceMinPasses = 0;
        WriteFileBytes(m_folder + "a.txt", aTxt);
        SetModified(m_folder + "a.txt", 1500000000);
        return NnnnService(scanTwice);
    }
    std::unique_ptr<CComWireService> NnnnService(bool scanTwice) {
        auto service = FolderService(scanTwice);
        service->SetEndMarkers("NNNN", nullptr, nullptr, true);
        return service;
    }

    static const tagSCAN_TWICE_FILES* Entry(const CComWireService& service, const std::string& name) {
        for (const tagSCAN_TWICE_FILES& entry : ScanTwiceFiles(service))
            if (entry.strName == name)
                return &entry;
        return nullptr;
    }

    std::string ListFile() const { return m_folder + CFolderInput::kScanTwiceListName; }

    testsupport::RecordingView m_view;
    testsupport::ServiceContext m_context{m_view};
    testsupport::TempDir m_dir;
    std::string m_folder = m_dir / "in/";
};

TEST_F(FolderInputTest, AFileIsReadOnlyAfterMorePassesThanTheMinimumAndAChangeRestartsTheCount) {
    m_context.settings.m_nScanTwiceMinPasses = 20;
    auto service = FolderService(false);
    WriteFileBytes(m_folder + "a.txt", "first");
    PollQuietly(*service, 20);
    EXPECT_EQ(Entry(*service, "a.txt")->nPasses, 20);
    // The 21st scan takes it; its block comes with the poll after.
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "first");
    EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
    PollQuietly(*service, 1);
    EXPECT_TRUE(ScanTwiceFiles(*service).empty());

    WriteFileBytes(m_folder + "b.txt", "second");
    PollQuietly(*service, 10);
    WriteFileBytes(m_folder + "b.txt", "second, longer");
    PollQuietly(*service, 1);
    EXPECT_EQ(Entry(*service, "b.txt")->nPasses, 1);
    PollQuietly(*service, 20);
    EXPECT_EQ(Poll(*service), "second, longer");
}

TEST_F(FolderInputTest, WhileIdleTheSelectionWaitsOutTheIdleLimit) {
    m_context.settings.m_nScanTwiceMinPasses = 20;
    m_context.settings.m_nFolderDelayTicks = 20;
    auto service = FolderService(false);
    PollQuietly(*service, 1);  // nothing ready: idle from here
    EXPECT_EQ(FolderIdle(*service), 1);
    WriteFileBytes(m_folder + "a.txt", "story");
    // Eligible at its 21st scan (poll 22), but while idle the selection runs only every 20th
    // poll: at poll 21, too early, and at poll 41, whose block comes with poll 42.
    PollQuietly(*service, 40);
    EXPECT_EQ(FolderIdle(*service), 0);
    EXPECT_EQ(Poll(*service), "story");
}

TEST_F(FolderInputTest, TheOldestReadyFileGoesFirstAndTheListOrderBreaksTies) {
    auto service = FolderService(true);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        WriteFileBytes(m_folder + name, name);
    SetModified(m_folder + "a.txt", 3000);
    SetModified(m_folder + "b.txt", 1000);
    SetModified(m_folder + "c.txt", 2000);
    PollQuietly(*service, 3);
    EXPECT_EQ(Poll(*service), "b.txt");
    EXPECT_EQ(Poll(*service), "c.txt");
    EXPECT_EQ(Poll(*service), "a.txt");

    // Equal times: the entry that came first in the list, whatever the names say.
    auto restarted = FolderService(true);
    for (const char* name : {"x.txt", "y.txt"}) {
        WriteFileBytes(m_folder + name, name);
        SetModified(m_folder + name, 5000);
    }
    WriteFileBytes(ListFile(), "y.txt,5000,5,0,7\nx.txt,5000,5,0,7\n");
    PollQuietly(*restarted, 1);
    EXPECT_EQ(Poll(*restarted), "y.txt");
    EXPECT_EQ(Poll(*restarted), "x.txt");
}

TEST_F(FolderInputTest, AFileItsWriterStillHoldsIsNotTakenUntilTheWriterLetsGo) {
    auto service = FolderService(false);
    WriteFileBytes(m_folder + "a.txt", "being written");
    PythonWriter writer({m_folder + "a.txt"}, m_dir / "release");
    ASSERT_TRUE(writer.Ready());
    PollQuietly(*service, 6);
    ASSERT_NE(Entry(*service, "a.txt"), nullptr);
    EXPECT_EQ(Entry(*service, "a.txt")->bTaken, 0);
    EXPECT_TRUE(platform::PathExists(m_folder + "a.txt"));

    // The writer goes without another write: a fresh round of unchanged passes, then it is read.
    writer.Release();
    const int passes = Entry(*service, "a.txt")->nPasses;
    PollQuietly(*service, 3 - passes);
    EXPECT_EQ(Poll(*service), "being written");
    EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
}

TEST_F(FolderInputTest, AnEmptyFileIsDeletedUnreadAtItsNineteenthPass) {
    m_context.settings.m_nScanTwiceMinPasses = 20;
    auto service = FolderService(false);
    WriteFileBytes(m_folder + "empty.txt", "");
    PollQuietly(*service, 18);
    EXPECT_TRUE(platform::PathExists(m_folder + "empty.txt"));
    PollQuietly(*service, 1);
    EXPECT_FALSE(platform::PathExists(m_folder + "empty.txt"));
    PollQuietly(*service, 1);
    EXPECT_TRUE(ScanTwiceFiles(*service).empty());
}

TEST_F(FolderInputTest, TheListFileHoldsOneLinePerEntryInListOrder) {
    auto service = FolderService(true);
    WriteFileBytes(m_folder + "b.txt", "12345");
    WriteFileBytes(m_folder + "a,1.txt", "");
    SetModified(m_folder + "b.txt", 1700000000);
    SetModified(m_folder + "a,1.txt", 1600000000);
    PollQuietly(*service, 1);
    EXPECT_EQ(ReadFileBytes(ListFile()), "a,1.txt,1600000000,0,0,1\r\nb.txt,1700000000,5,0,1\r\n");
    PollQuietly(*service, 1);
    WriteFileBytes(m_folder + "c.txt", "c");
    SetModified(m_folder + "c.txt", 1800000000);
    // Third poll: the oldest ready file (the empty one) is taken; the fourth, which hands its
    // block out, deletes it, and the other two are counted.
    PollQuietly(*service, 2);
    EXPECT_FALSE(platform::PathExists(m_folder + "a,1.txt"));
    EXPECT_EQ(ReadFileBytes(ListFile()),
              "a,1.txt,1600000000,0,1,4\r\nb.txt,1700000000,5,0,4\r\nc.txt,1800000000,1,0,2\r\n");
    // Written while its story was still on its way to the store: untaken, so a restart reads it.
    EXPECT_EQ(Poll(*service), "12345");
    EXPECT_EQ(ReadFileBytes(ListFile()), "b.txt,1700000000,5,0,5\r\nc.txt,1800000000,1,0,3\r\n");
    EXPECT_FALSE(platform::PathExists(m_folder + "b.txt"));

    // Without scan twice nothing is written.
    std::remove(ListFile().c_str());
    auto inMemory = FolderService(false);
    PollQuietly(*inMemory, 1);
    EXPECT_FALSE(platform::PathExists(ListFile()));
}

TEST_F(FolderInputTest, TheListFileLoadsFromTheRightWithEitherLineEnd) {
    m_context.settings.m_nScanTwiceMinPasses = INT_MAX;  // nothing is read: only the counts matter
    for (const char* name : {"plain.txt", "a,b.txt", "big.txt", "gone.txt", "changed.txt"}) {
        WriteFileBytes(m_folder + name, "1234");
        SetModified(m_folder + name, 1500000000);
    }
    WriteFileBytes(ListFile(),
                   "plain.txt,1500000000,4,0,5\r\n"
                   "a,b.txt,1500000000,4,0,6\n"
                   "big.txt,1500000000,4,1,999999999\r\n"
                   "short.txt,1500000000,4,1\n"
                   "missing.txt,1500000000,4,0,9\n"
                   "changed.txt,1400000000,4,1,8\n");
    auto service = FolderService(true);
    PollQuietly(*service, 1);
    struct Expected {
        const char* name;
        int passes;
        int taken;
    };
    const Expected expected[] = {
        {"plain.txt", 6, 0}, {"a,b.txt", 7, 0}, {"big.txt", 100001, 1}, {"changed.txt", 1, 0}, {"gone.txt", 1, 0},
    };
    ASSERT_EQ(ScanTwiceFiles(*service).size(), std::size(expected));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const tagSCAN_TWICE_FILES* entry = Entry(*service, e.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->nPasses, e.passes);
        EXPECT_EQ(entry->bTaken, e.taken);
    }
}

TEST_F(FolderInputTest, AFileTakenButNotDeletedStaysTakenAcrossARestart) {
    auto service = FolderService(true);
    WriteFileBytes(m_folder + "stuck.txt", "story");
    SetModified(m_folder + "stuck.txt", 1500000000);
    PollQuietly(*service, 3);
    {
        platform::ScopedFileFault fault([](platform::FileOp op, const std::string&) { return op == platform::FileOp::Remove ? EACCES : 0; });
        EXPECT_EQ(Poll(*service), "story");
        EXPECT_TRUE(FolderDeleteFailed(*service));
        PollQuietly(*service, 1);
        EXPECT_EQ(ReadFileBytes(ListFile()), "stuck.txt,1500000000,5,1,5\r\n");
        PollQuietly(*service, 2);

        auto restarted = FolderService(true);
        PollQuietly(*restarted, 3);
        EXPECT_EQ(Entry(*restarted, "stuck.txt")->bTaken, 1);
    }
    auto restarted = FolderService(true);
    PollQuietly(*restarted, 3);
    EXPECT_EQ(Entry(*restarted, "stuck.txt")->bTaken, 1);
    // Until it changes.
    WriteFileBytes(m_folder + "stuck.txt", "story, again");
    PollQuietly(*restarted, 3);
    EXPECT_EQ(Poll(*restarted), "story, again");
    EXPECT_FALSE(FolderDeleteFailed(*restarted));
}

// One line while it stays, and one more when it left the folder and a new one under its name
// is stuck in turn.
TEST_F(FolderInputTest, AFileThatCannotBeDeletedStaysTakenAndOneLineSaysSoWhileItStays) {
    platform::ScopedFileFault fault([](platform::FileOp op, const std::string&) { return op == platform::FileOp::Remove ? EACCES : 0; });
    auto service = FolderService(false);
    WriteFileBytes(m_folder + "stuck.txt", "story");
    PollQuietly(*service, 3);
    EXPECT_EQ(Poll(*service), "story");
    PollQuietly(*service, 5);
    EXPECT_EQ(Entry(*service, "stuck.txt")->bTaken, 1);
    const std::string line = "Service0 cannot delete " + m_folder + "stuck.txt: Permission denied";
    EXPECT_EQ(StatusLines(m_context.log), std::vector<std::string>{line});

    ASSERT_EQ(::unlink((m_folder + "stuck.txt").c_str()), 0);
    PollQuietly(*service, 1);
    WriteFileBytes(m_folder + "stuck.txt", "story, again");
    PollQuietly(*service, 3);
    EXPECT_EQ(Poll(*service), "story, again");
    PollQuietly(*service, 3);
    EXPECT_EQ(StatusLines(m_context.log), (std::vector<std::string>{line, line}));
}

TEST_F(FolderInputTest, SkippedNamesAreNeverListedReadOrDeleted) {
    const std::vector<std::string> files = {"story.txt", "wire.ANPA", "notes.tmp", "noext", "clip.mp3", "clip.WAV",
                                            "take.Mp2", "video.mpg", "$INUSE.DAT", "$halvorscantwice.dat"};
    struct Case {
        bool filterLimit;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {false, {"$halvorscantwice.dat", "noext", "notes.tmp", "story.txt", "wire.ANPA"}},
        {true, {"story.txt", "wire.ANPA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filterLimit);
        m_context.settings.m_bFilterLimitExtensions = c.filterLimit ? 1 : 0;
        for (const std::string& name : files)
            WriteFileBytes(m_folder + name, "x");
        ASSERT_TRUE(platform::MakeDirectory(m_folder + "sub.txt"));
        auto service = FolderService(true);
        // Capture off deletes what the scan takes in, and only that.
        service->m_bCaptureEnabled = 0;
        PollQuietly(*service, 1);
        std::vector<std::string> listed;
        for (const tagSCAN_TWICE_FILES& entry : ScanTwiceFiles(*service))
            listed.push_back(entry.strName);
        EXPECT_EQ(listed, c.listed);
        for (const std::string& name : files) {
            const bool wasListed = std::find(c.listed.begin(), c.listed.end(), name) != c.listed.end();
            EXPECT_EQ(platform::PathExists(m_folder + name), !wasListed) << name;
        }
        EXPECT_TRUE(platform::IsDirectory(m_folder + "sub.txt"));
        ::rmdir((m_folder + "sub.txt").c_str());
    }
}

TEST_F(FolderInputTest, ALargeFileComesBlockAfterBlockAndGoesOnlyOnceAllOfItIsStored) {
    auto service = FolderService(false);
    std::string data(3000000, 'a');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + i % 26);
    WriteFileBytes(m_folder + "big.txt", data);
    PollQuietly(*service, 3);
    const std::optional<std::string> first = Poll(*service);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 1048575u);
    EXPECT_EQ(*first, data.substr(0, 1048575));
    // The file stays until the last story of its last block is kept.
    EXPECT_TRUE(platform::PathExists(m_folder + "big.txt"));
    const std::optional<std::string> second = Poll(*service);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, data.substr(1048575, 2000000 - 1048575));
    EXPECT_TRUE(platform::PathExists(m_folder + "big.txt"));
    // Its second block: what the first could not hold.
    const std::optional<std::string> third = Poll(*service);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(*third, data.substr(2000000));
    EXPECT_FALSE(platform::PathExists(m_folder + "big.txt"));
    PollQuietly(*service, 3);
}

TEST_F(FolderInputTest, AMarkerlessFolderServiceHandsOutOneStoryPerFile) {
    m_context.settings.m_nScanTwiceMinPasses = 0;
    auto service = FolderService(false);
    WriteFileBytes(m_folder + "1.txt", "one\r\n");
    WriteFileBytes(m_folder + "2.txt", "two\r\nlines\r\n");
    WriteFileBytes(m_folder + "3.txt", "three");
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "one\r\n");
    EXPECT_EQ(Poll(*service), "two\r\nlines\r\n");
    EXPECT_EQ(Poll(*service), "three");
    PollQuietly(*service, 2);
}

TEST_F(FolderInputTest, AFolderBlockIsEchoedOnceWhenItIsRead) {
    m_context.settings.m_nScanTwiceMinPasses = 0;
    m_context.settings.m_strPortEchoFilename = m_dir / "echo.bin";
    auto service = FolderService(false);
    service->SetEndMarkers("NNNN", nullptr, nullptr, true);
    service->m_bPortEcho = 1;
    WriteFileBytes(m_folder + "1.txt", "oneNNNNtwoNNNN");
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "oneNNNN");
    EXPECT_EQ(Poll(*service), "twoNNNN");
    EXPECT_EQ(ReadFileBytes(m_dir / "echo.bin"), "oneNNNNtwoNNNN");
}

TEST_F(FolderInputTest, TakeAudioInsertsTheWaveLineAndDashesTheBrackets) {
    m_context.settings.m_nScanTwiceMinPasses = 0;
    testsupport::ExpectTakeAudioBlocks([&] { return FolderService(false); },
                                       [&](const std::string& name, const std::string& text) { WriteFileBytes(m_folder + name, text); });

    // The block never grows past its size: the end of the data is cut.
    auto service = FolderService(false);
    service->m_bTranslateTakeAudio = 1;
    service->m_strAudioPath = "W:\\Wire\\Audio\\";
    std::string data(CComWireService::kInputBufferSize, 'x');
    data.replace(1999900, 11, "[Take AUDIO");
    WriteFileBytes(m_folder + "big.txt", data);
    std::string block = ReadBlock(*service);
    if (block.empty())
        block = ReadBlock(*service);
    const std::string line = "[W:\\Wire\\Audio\\big.wav]\n";
    ASSERT_EQ(block.size(), data.size());
    EXPECT_EQ(block.substr(1999900, line.size() + 11), line + "-Take AUDIO");
    EXPECT_EQ(block.substr(0, 1999900), data.substr(0, 1999900));
}

TEST_F(FolderInputTest, AnAudioItemWaitsUntilTheFileItNamesCanBeOpened) {
    ASSERT_TRUE(platform::MakeDirectory(m_folder + "sub"));
    WriteFileBytes(m_folder + "clip.wav", "RIFF");
    WriteFileBytes(m_dir / "outside.wav", "RIFF");
    PythonWriter writer({m_folder + "clip.wav", m_dir / "outside.wav"}, m_dir / "release");
    ASSERT_TRUE(writer.Ready());
    struct Case {
        const char* text;
        bool ready;
    };
    const Case cases[] = {
        {"<a OriginalFileName=\"clip.wav\"/>", false},
        {"OriginalFileName=\"CLIP.WAV\"", false},
        {"OriginalFileName=\"missing.wav\" OriginalFileName=\"clip.wav\"", false},
        {"OriginalFileName=\"../outside.wav\"", true},
        {"OriginalFileName=\"sub\" OriginalFileName=\"\"", true},
        {"OriginalFileName=\"missing.wav\"", true},
        {"OriginalFileName=clip.wav", true},
        {"OriginalFileName=\"clip.wav", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto service = FolderService(false);
        service->SetWireType(124);
        WriteFileBytes(m_folder + "item.txt", c.text);
        PollQuietly(*service, 3);
        if (c.ready) {
            EXPECT_EQ(Poll(*service), c.text);
        } else {
            PollQuietly(*service, 3);
            EXPECT_EQ(Entry(*service, "item.txt")->nPasses, 1);
        }
    }
    writer.Release();
    auto service = FolderService(false);
    service->SetWireType(124);
    WriteFileBytes(m_folder + "item.txt", cases[0].text);
    PollQuietly(*service, 3);
    EXPECT_EQ(Poll(*service), cases[0].text);

    // A long item whose reference sits far in, across the pieces it is read in.
    std::string item(100000, 'x');
    item += "OriginalFileName=\"clip.wav\"";
    WriteFileBytes(m_folder + "item.txt", item);
    PythonWriter again({m_folder + "clip.wav"}, m_dir / "release2");
    ASSERT_TRUE(again.Ready());
    PollQuietly(*service, 4);
    EXPECT_EQ(Entry(*service, "item.txt")->nPasses, 1);
}

TEST_F(FolderInputTest, AnMp3CompanionRestartsTheCountWhenItAppearsOrChanges) {
    m_context.settings.m_nScanTwiceMinPasses = INT_MAX;
    auto service = FolderService(false);
    service->SetWireType(127);
    WriteFileBytes(m_folder + "song.txt", "tags");
    WriteFileBytes(m_folder + "song.mp3", "ID3");
    WriteFileBytes(m_folder + "plain.txt", "tags");
    PollQuietly(*service, 1);
    PollQuietly(*service, 1);
    EXPECT_EQ(Entry(*service, "song.txt")->nPasses, 1);  // the new entry held no companion values
    EXPECT_EQ(Entry(*service, "plain.txt")->nPasses, 2);
    PollQuietly(*service, 2);
    EXPECT_EQ(Entry(*service, "song.txt")->nPasses, 3);
    WriteFileBytes(m_folder + "song.mp3", "ID3 and more");
    PollQuietly(*service, 1);
    EXPECT_EQ(Entry(*service, "song.txt")->nPasses, 1);
    EXPECT_EQ(Entry(*service, "song.mp3"), nullptr);
}

TEST_F(FolderInputTest, LinksAndOtherNonRegularFilesStayUntakenAndAreReportedOnce) {
    WriteFileBytes(m_dir / "secret.txt", "secret");
    WriteFileBytes(m_dir / "elsewhere.dat", "keep");
    ASSERT_EQ(::symlink((m_dir / "secret.txt").c_str(), (m_folder + "link.txt").c_str()), 0);
    ASSERT_EQ(::symlink((m_dir / "elsewhere.dat").c_str(), ListFile().c_str()), 0);
    ASSERT_EQ(::mkfifo((m_folder + "pipe.txt").c_str(), 0600), 0);
    auto service = FolderService(true);
    PollQuietly(*service, 6);
    EXPECT_TRUE(ScanTwiceFiles(*service).empty());
    EXPECT_EQ(ReadFileBytes(m_dir / "secret.txt"), "secret");
    EXPECT_EQ(ReadFileBytes(m_dir / "elsewhere.dat"), "keep");
    const std::string folder = m_folder;
    EXPECT_EQ(StatusLines(m_context.log), (std::vector<std::string>{
                                              "File " + folder + "link.txt skipped: not a regular file",
                                              "File " + folder + "pipe.txt skipped: not a regular file",
                                          }));

    // Gone and back: reported again.
    ASSERT_EQ(::unlink((m_folder + "pipe.txt").c_str()), 0);
    PollQuietly(*service, 1);
    ASSERT_EQ(::mkfifo((m_folder + "pipe.txt").c_str(), 0600), 0);
    PollQuietly(*service, 2);
    EXPECT_EQ(StatusLines(m_context.log).size(), 3u);
}

TEST_F(FolderInputTest, NamesTheListCannotHoldAreNeverTakenAndAreReportedOncePerName) {
    const std::string names[] = {"cr\r.txt", "lf\n.txt", "back\\slash.txt"};
    for (const std::string& name : names)
        WriteFileBytes(m_folder + name, "story");
    WriteFileBytes(m_folder + "plain.txt", "plain");
    auto service = FolderService(true);
    EXPECT_EQ(Poll(*service), std::nullopt);
    PollQuietly(*service, 2);
    EXPECT_EQ(Poll(*service), "plain");
    PollQuietly(*service, 5);
    for (const std::string& name : names)
        EXPECT_EQ(ReadFileBytes(m_folder + name), "story") << name;
    const std::string folder = m_folder;
    EXPECT_EQ(StatusLines(m_context.log), (std::vector<std::string>{
                                              "File " + folder + "back\\slash.txt skipped: name cannot be stored",
                                              "File " + folder + "cr?.txt skipped: name cannot be stored",
                                              "File " + folder + "lf?.txt skipped: name cannot be stored",
                                          }));
    EXPECT_EQ(ReadFileBytes(ListFile()), "");
}

// A name holding line feeds once wrote lines of its own into the list, which marked another
// file taken after a restart.
TEST_F(FolderInputTest, AForgedListLineCannotMarkAnotherFileTaken) {
    m_context.settings.m_nScanTwiceMinPasses = 20;
    WriteFileBytes(m_folder + "victim.txt", "victim story");
    SetModified(m_folder + "victim.txt", 1500000000);
    WriteFileBytes(m_folder + "x\nvictim.txt,1500000000,12,1,5\ny.txt", "");
    auto service = FolderService(true);
    PollQuietly(*service, 3);
    EXPECT_EQ(ReadFileBytes(ListFile()), "victim.txt,1500000000,12,0,3\r\n");

    auto restarted = FolderService(true);
    PollQuietly(*restarted, 17);
    EXPECT_EQ(Entry(*restarted, "victim.txt")->bTaken, 0);
    PollQuietly(*restarted, 1);
    EXPECT_EQ(Poll(*restarted), "victim story");
}

TEST_F(FolderInputTest, AnIdleFolderWithAnEmptyListTakesTheNextFileAsAnyOther) {
    auto service = NnnnService(true);
    m_context.settings.m_nScanTwiceMinPasses = 0;
    PollQuietly(*service, 1);
    EXPECT_EQ(ReadFileBytes(ListFile()), "");
    // Quiet past what the folder's clock can blur: its listing now serves from poll to poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    PollQuietly(*service, 2);
    // Another station's line for a file long gone, written in place: the folder stays as it was.
    WriteFileBytes(ListFile(), "gone.txt,1500000000,3,1,9\r\n");
    PollQuietly(*service, 3);

    WriteFileBytes(m_folder + "a.txt", "oneNNNN\r\n");
    SetModified(m_folder + "a.txt", 1500000000);
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "oneNNNN");
    EXPECT_EQ(ReadFileBytes(ListFile()), "a.txt,1500000000,9,0,2\r\n");
    PollQuietly(*service, 1);
    EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
    PollQuietly(*service, 1);
    EXPECT_EQ(ReadFileBytes(ListFile()), "");
}

TEST_F(FolderInputTest, AFileGoesOnlyOnceEveryStoryOfItsBlockIsKept) {
    auto service = NnnnService(true, "oneNNNNtwoNNNNthreeNNNN\r\n");
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "oneNNNN");
    EXPECT_EQ(Poll(*service), "twoNNNN");
    EXPECT_TRUE(platform::PathExists(m_folder + "a.txt"));
    // A list written meanwhile leaves it untaken: a station stopped now reads it again.
    EXPECT_EQ(ReadFileBytes(ListFile()), "a.txt,1500000000,25,0,3\r\n");
    auto restarted = NnnnService(true);
    PollQuietly(*restarted, 1);
    EXPECT_EQ(Poll(*restarted), "oneNNNN");

    // The line end behind the third story is fed at the next poll, no story: then the file goes.
    EXPECT_EQ(Poll(*service), "threeNNNN");
    EXPECT_TRUE(platform::PathExists(m_folder + "a.txt"));
    PollQuietly(*service, 1);
    EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
}

TEST_F(FolderInputTest, AFileWithAStoryNowhereStaysTakenAndIsReadAgainAfterARestart) {
    auto service = NnnnService(true, "oneNNNNtwoNNNN");
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service, false), "oneNNNN");
    EXPECT_EQ(Poll(*service), "twoNNNN");
    PollQuietly(*service, 3);
    EXPECT_EQ(ReadFileBytes(m_folder + "a.txt"), "oneNNNNtwoNNNN");
    EXPECT_EQ(Entry(*service, "a.txt")->bTaken, 1);
    EXPECT_TRUE(HasStatusLine(m_context.log, m_folder + "a.txt left in the folder: a story of it was not stored"));
    EXPECT_EQ(ReadFileBytes(ListFile()), "a.txt,1500000000,14,0,6\r\n");

    auto restarted = NnnnService(true);
    PollQuietly(*restarted, 1);
    EXPECT_EQ(Poll(*restarted), "oneNNNN");
}

TEST_F(FolderInputTest, ANewFileUnderTheNameOfTheOneInHandIsNotDeletedButRead) {
    auto service = NnnnService(false, "oneNNNNtwoNNNN");
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "oneNNNN");
    // Written beside and renamed over it, as a feed delivers: another file, same size.
    WriteFileBytes(m_dir / "next.txt", "uneNNNNdeuNNNN");
    ASSERT_TRUE(platform::ReplaceFile(m_dir / "next.txt", m_folder + "a.txt"));
    EXPECT_EQ(Poll(*service), "twoNNNN");
    EXPECT_EQ(ReadFileBytes(m_folder + "a.txt"), "uneNNNNdeuNNNN");
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "uneNNNN");
    EXPECT_EQ(Poll(*service), "deuNNNN");
    EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
}

TEST_F(FolderInputTest, WhileTheWireFileIsClosedFilesStayAndOneLineSaysSo) {
    m_context.settings.m_nScanTwiceMinPasses = 0;
    m_context.wireFileOpen = false;
    auto service = FolderService(false);
    WriteFileBytes(m_folder + "1.txt", "one");
    WriteFileBytes(m_folder + "2.txt", "two");
    PollQuietly(*service, 6);
    EXPECT_TRUE(platform::PathExists(m_folder + "1.txt"));
    EXPECT_TRUE(platform::PathExists(m_folder + "2.txt"));
    const std::string line = "Files left in " + m_folder + ": the wire file is not open";
    EXPECT_EQ(StatusLines(m_context.log), std::vector<std::string>{line});

    m_context.wireFileOpen = true;
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "one");
    EXPECT_EQ(Poll(*service), "two");
    // A new spell gets its own line.
    m_context.wireFileOpen = false;
    WriteFileBytes(m_folder + "3.txt", "three");
    PollQuietly(*service, 3);
    EXPECT_EQ(StatusLines(m_context.log), (std::vector<std::string>{line, line}));
}

} // namespace

namespace {

// Polls until `count` stories came, at most `polls` polls.
std::vector<std::string> Stories(CComWireService& service, std::size_t count, int polls) {
    std::vector<std::string> stories;
    for (int i = 0; i < polls && stories.size() < count; ++i) {
        if (std::optional<std::string> story = Poll(service))
            stories.push_back(*story);
    }
    return stories;
}

} // namespace

TEST_F(FolderInputTest, AFolderOfThousandsOfNamesGivesEveryFileOnceOldestFirst) {
    m_context.settings.m_nScanTwiceMinPasses = 0;
    // Audio beside the stories is never taken, but each name costs the scan a look.
    std::vector<std::string> audio;
    for (std::size_t i = 0; i <= 1000; ++i) {
        audio.push_back(m_folder + "n" + std::to_string(i) + ".mp3");
        WriteFileBytes(audio.back(), "");
    }
    const std::pair<const char*, std::time_t> files[] = {{"c.txt", 1700000003}, {"a.txt", 1700000001}, {"b.txt", 1700000002}};
    for (const auto& [name, when] : files) {
        WriteFileBytes(m_folder + name, name);
        SetModified(m_folder + name, when);
    }
    auto service = FolderService(true);
    EXPECT_EQ(Stories(*service, 3, 12), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    for (const auto& [name, when] : files)
        EXPECT_FALSE(platform::PathExists(m_folder + name)) << name;
    PollQuietly(*service, 2);
    EXPECT_EQ(ReadFileBytes(ListFile()), "");

    // Small again: its file comes as any other, with the poll after the one that takes it.
    for (const std::string& path : audio)
        std::remove(path.c_str());
    PollQuietly(*service, 2);
    WriteFileBytes(m_folder + "d.txt", "d.txt");
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "d.txt");
    EXPECT_FALSE(platform::PathExists(m_folder + "d.txt"));
}

TEST_F(FolderInputTest, EveryStoryOfAFileLongerThanTheBlockIsStoredAndTheFileGoesAfterTheLast) {
    // 50 stories of 60,000 bytes: 3 MB, so one story straddles the two blocks.
    std::string data;
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) {
        std::string story = "story " + std::to_string(i) + " " + std::string(60000 - 20, static_cast<char>('a' + i % 26)) + "\r\nNNNN";
        expected.push_back(story);
        data += story;
    }
    auto service = NnnnService(false, data);
    std::vector<std::string> stories;
    for (int i = 0; i < 60 && stories.size() < expected.size(); ++i) {
        if (std::optional<std::string> story = Poll(*service))
            stories.push_back(*story);
        if (stories.size() < expected.size()) {
            EXPECT_TRUE(platform::PathExists(m_folder + "a.txt")) << "after story " << stories.size();
        }
    }
    ASSERT_EQ(stories.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(stories[i], expected[i]) << "story " << i;
    EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
}

TEST_F(FolderInputTest, AFileWhoseLastStoryIsUnfinishedStaysUntilTheNextFileEndsIt) {
    auto service = NnnnService(false, "first\r\nNNNN\r\nsecond, begun");
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "first\r\nNNNN");
    PollQuietly(*service, 3);
    // The second story lives only in memory: the file is all a restart would have of it.
    EXPECT_TRUE(platform::PathExists(m_folder + "a.txt"));
    service.reset();

    auto restarted = NnnnService(false);
    PollQuietly(*restarted, 1);
    EXPECT_EQ(Poll(*restarted), "first\r\nNNNN");
    WriteFileBytes(m_folder + "b.txt", " and ended\r\nNNNN\r\n");
    SetModified(m_folder + "b.txt", 1600000000);
    std::optional<std::string> second;
    for (int i = 0; i < 4 && !second; ++i)
        second = Poll(*restarted);
    EXPECT_EQ(second, "\r\nsecond, begun and ended\r\nNNNN");
    PollQuietly(*restarted, 2);
    EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
    // What is left of b.txt is the blank between two stories.
    EXPECT_FALSE(platform::PathExists(m_folder + "b.txt"));
}

namespace {

// Appends to a file as a feed's writer does, beside the station.
void AppendBytes(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// The stories of up to `polls` polls.
std::vector<std::string> AllStories(CComWireService& service, int polls) {
    std::vector<std::string> stories;
    for (int i = 0; i < polls; ++i) {
        if (std::optional<std::string> story = Poll(service))
            stories.push_back(*story);
    }
    return stories;
}

// A hook that holds the worker where it meets an operation, until the test lets it go.
class Gate {
public:
    // Closes on the first operation `op` on a path ending in `suffix`.
    Gate(platform::FileOp op, std::string suffix) : m_op(op), m_suffix(std::move(suffix)) {}
    platform::FileFaultHook Hook() {
        return [this](platform::FileOp op, const std::string& path) {
            if (op != m_op || !path.ends_with(m_suffix))
                return 0;
            std::unique_lock lock(m_lock);
            if (m_bPassed)
                return 0;
            m_bPassed = true;
            m_bHeld = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_bOpen; });
            return 0;
        };
    }
    bool WaitHeld() {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_bHeld; });
    }
    void Open() {
        std::lock_guard lock(m_lock);
        m_bOpen = true;
        m_changed.notify_all();
    }

private:
    platform::FileOp m_op;
    std::string m_suffix;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bPassed = false;
    bool m_bHeld = false;
    bool m_bOpen = false;
};

} // namespace

// A listing that fails is no empty folder: the file in hand stays in hand, and is not read again
// behind the story it began.
TEST_F(FolderInputTest, AFailedListingKeepsEveryEntryAndTheFileInHandAndOneLineSaysSo) {
    auto service = NnnnService(false, "first\r\nNNNN\r\nsecond, begun");
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "first\r\nNNNN");
    {
        int failures = 2;
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string&) {
            return op == platform::FileOp::List && failures-- > 0 ? EMFILE : 0;
        });
        PollQuietly(*service, 4);
    }
    EXPECT_EQ(Entry(*service, "a.txt")->bTaken, 1);
    WriteFileBytes(m_folder + "b.txt", " and ended\r\nNNNN\r\n");
    SetModified(m_folder + "b.txt", 1600000000);
    EXPECT_EQ(AllStories(*service, 4), std::vector<std::string>{"\r\nsecond, begun and ended\r\nNNNN"});
    PollQuietly(*service, 2);
    EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
    EXPECT_FALSE(platform::PathExists(m_folder + "b.txt"));
    EXPECT_EQ(StatusLines(m_context.log),
              (std::vector<std::string>{"Service0 cannot list its folder " + m_folder + ": Too many open files",
                                        "Service0 lists its folder " + m_folder + " again",
                                        "File " + m_folder +
                                            "a.txt stays in the folder: its last story has no end yet, and a start "
                                            "reads the file again"}));
}

// A folder that is not there is named, once, and again when it is back.
TEST_F(FolderInputTest, AFolderThatIsNotThereIsNamedOnceAndAgainWhenItIsBack) {
    auto service = FolderService(false);
    ASSERT_EQ(::rmdir(m_folder.c_str()), 0);
    PollQuietly(*service, 3);
    ASSERT_TRUE(platform::MakeDirectory(m_folder));
    WriteFileBytes(m_folder + "a.txt", "story");
    PollQuietly(*service, 3);
    EXPECT_EQ(Poll(*service), "story");
    EXPECT_EQ(StatusLines(m_context.log),
              (std::vector<std::string>{"Service0 cannot list its folder " + m_folder + ": No such file or directory",
                                        "Service0 lists its folder " + m_folder + " again"}));
}

// A look that fails before the delete says nothing of the file: it is neither deleted nor taken
// for gone, and the look is made again.
TEST_F(FolderInputTest, AFailedLookBeforeTheDeleteKeepsTheFileUntilALookAnswers) {
    m_context.settings.m_nScanTwiceMinPasses = 0;
    auto service = FolderService(false);
    WriteFileBytes(m_folder + "a.txt", "story");
    PollQuietly(*service, 1);
    {
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
            return op == platform::FileOp::Look && path == m_folder + "a.txt" ? EIO : 0;
        });
        EXPECT_EQ(Poll(*service), "story");
        EXPECT_TRUE(platform::PathExists(m_folder + "a.txt"));
        PollQuietly(*service, 2);
        EXPECT_TRUE(platform::PathExists(m_folder + "a.txt"));
    }
    PollQuietly(*service, 1);
    EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
    PollQuietly(*service, 2);
    EXPECT_EQ(StatusLines(m_context.log),
              (std::vector<std::string>{"Service0 cannot look at " + m_folder + "a.txt: Input/output error",
                                        "Service0 can look at the files of its folder " + m_folder + " again"}));
}

// A feed that appends to its file in place: the file is read again from its start, and the part
// of it still in the story under way goes first.
TEST_F(FolderInputTest, AFileAppendedInPlaceIsReadAgainWithoutItsTailBeforeItsStart) {
    auto service = NnnnService(false, "first\r\nNNNN\r\nsecond, begun");
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "first\r\nNNNN");
    PollQuietly(*service, 2);
    AppendBytes(m_folder + "a.txt", " and ended\r\nNNNN\r\n");
    // A story may come twice; none is lost, and none holds the file's tail and then its start.
    EXPECT_EQ(AllStories(*service, 6), (std::vector<std::string>{"first\r\nNNNN", "\r\nsecond, begun and ended\r\nNNNN"}));
    PollQuietly(*service, 2);
    EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
}

// A writer that finishes its file between the listing and the read: the read takes the file as
// it is when opened, never cut at the listing's size. With passes to wait, a changed file waits
// them again; without, it is read to its end at once.
TEST_F(FolderInputTest, AFileFinishedBetweenTheListingAndTheReadIsNeverCutAtTheListedSize) {
    for (const int minPasses : {0, 2}) {
        SCOPED_TRACE(minPasses);
        m_context.settings.m_nScanTwiceMinPasses = minPasses;
        auto service = NnnnService(false);
        WriteFileBytes(m_folder + "a.txt", "the story, ");
        bool appended = false;
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
            if (op == platform::FileOp::Open && path == m_folder + "a.txt" && !appended) {
                appended = true;
                AppendBytes(m_folder + "a.txt", "written to its end\r\nNNNN");
            }
            return 0;
        });
        EXPECT_EQ(AllStories(*service, 8), std::vector<std::string>{"the story, written to its end\r\nNNNN"});
        EXPECT_TRUE(appended);
        EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
    }
}

// A file longer than the input block that grows between its blocks: without passes to wait its
// rest is read on; with them it is read again from its start, and nothing of the first read
// stays in the story under way.
TEST_F(FolderInputTest, AFileThatGrowsBetweenItsBlocksIsReadOnOrAgainButNeverGluedToItself) {
    std::string data;
    std::vector<std::string> expected;
    for (int i = 0; i < 34; ++i) {
        std::string story = "B" + std::to_string(100 + i) + std::string(60000, static_cast<char>('a' + i % 26)) + "\r\nNNNN";
        expected.push_back(story);
        data += story;
    }
    const std::string more = "and the last\r\nNNNN";
    for (const int minPasses : {0, 2}) {
        SCOPED_TRACE(minPasses);
        m_context.settings.m_nScanTwiceMinPasses = minPasses;
        auto service = NnnnService(false);
        WriteFileBytes(m_folder + "a.txt", data);
        int opens = 0;
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
            // The second block's open: the writer goes on meanwhile.
            if (op == platform::FileOp::Open && path == m_folder + "a.txt" && ++opens == 2)
                AppendBytes(m_folder + "a.txt", more);
            return 0;
        });
        const std::vector<std::string> stories = AllStories(*service, 120);
        // Every story is one of the file's own, whole, and each comes at least once.
        for (const std::string& story : stories) {
            EXPECT_TRUE(std::find(expected.begin(), expected.end(), story) != expected.end() || story == more)
                << story.substr(0, 8) << " of " << story.size() << " bytes";
        }
        EXPECT_EQ(std::count(stories.begin(), stories.end(), more), 1);
        for (const std::string& story : expected)
            EXPECT_GE(std::count(stories.begin(), stories.end(), story), 1) << story.substr(0, 4);
        // Read on, nothing comes twice.
        if (minPasses == 0) {
            EXPECT_EQ(stories.size(), expected.size() + 1);
        }
        PollQuietly(*service, 3);
        EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
    }
}

// A held file whose last story has no end is named once: it stays, and a start reads it again.
TEST_F(FolderInputTest, AFileHeldForAStoryWithoutEndIsNamedOnce) {
    auto service = NnnnService(false, "first\r\nNNNN\r\nsecond, begun");
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "first\r\nNNNN");
    PollQuietly(*service, 6);
    EXPECT_EQ(StatusLines(m_context.log),
              std::vector<std::string>{"File " + m_folder +
                                       "a.txt stays in the folder: its last story has no end yet, and a start reads the "
                                       "file again"});
}

// The tick goes on polling while a round waits in the folder, and a close that cannot wait for
// it leaves it, with a line.
TEST_F(FolderInputTest, TheTickGoesOnWhileARoundWaitsAndACloseLeavesARoundThatNeverEnds) {
    m_context.settings.m_nScanTwiceMinPasses = 0;
    auto service = FolderService(true);
    WriteFileBytes(m_folder + "a.txt", "story");
    Gate gate(platform::FileOp::List, "in/");
    platform::ScopedFileFault fault(gate.Hook());
    const std::uint8_t* raw = nullptr;
    int n = 0;
    EXPECT_FALSE(service->ReadStory(&raw, &n));
    ASSERT_TRUE(gate.WaitHeld());
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(service->ReadStory(&raw, &n));
        EXPECT_FALSE(service->Input()->WaitIdle(0));
    }
    service->Stop();
    EXPECT_EQ(StatusLines(m_context.log),
              std::vector<std::string>{"Service0 left its folder " + m_folder + " behind: a round of it did not end in time"});
    gate.Open();
}

// Rounds on the worker while the tick feeds, settles and writes the list: the two share only what
// the lock guards (the ThreadSanitizer build runs this).
TEST_F(FolderInputTest, RoundsOnTheWorkerOverlapTheTickWithoutARace) {
    m_context.settings.m_nScanTwiceMinPasses = 0;
    auto service = NnnnService(true);
    for (int i = 0; i < 20; ++i)
        WriteFileBytes(m_folder + std::to_string(i) + ".txt", "story " + std::to_string(i) + "\r\nNNNN");
    WriteFileBytes(m_folder + "link.txt", "");
    ::unlink((m_folder + "link.txt").c_str());
    ASSERT_EQ(::symlink("/nowhere", (m_folder + "link.txt").c_str()), 0);
    std::vector<std::string> stories;
    for (int i = 0; i < 5000 && stories.size() < 20; ++i) {
        const std::uint8_t* raw = nullptr;
        int n = 0;
        if (service->ReadStory(&raw, &n)) {
            stories.emplace_back(service->m_szStory.get(), static_cast<std::size_t>(service->m_nStoryLength));
            service->ResetStory();
            service->StoryDone(true);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(stories.size(), 20u);
    std::sort(stories.begin(), stories.end());
    EXPECT_EQ(std::unique(stories.begin(), stories.end()), stories.end());
}

// The idle wait counts the polls that went by, however long a round takes: a round held up for
// many polls is followed by one that may choose at once.
TEST_F(FolderInputTest, TheIdleWaitCountsPollsNotRoundsWhileARoundTakesLong) {
    m_context.settings.m_nScanTwiceMinPasses = 0;
    m_context.settings.m_nFolderDelayTicks = 20;
    auto service = FolderService(false);
    PollQuietly(*service, 1);  // nothing there: idle from here
    PollQuietly(*service, 19);
    // The round at the end of the idle wait is held in its listing.
    Gate gate(platform::FileOp::List, "in/");
    platform::ScopedFileFault fault(gate.Hook());
    const std::uint8_t* raw = nullptr;
    int n = 0;
    EXPECT_FALSE(service->ReadStory(&raw, &n));
    ASSERT_TRUE(gate.WaitHeld());
    // Twenty-four polls while that round waits in the folder.
    for (int i = 0; i < 24; ++i)
        EXPECT_FALSE(service->ReadStory(&raw, &n));
    gate.Open();
    ASSERT_TRUE(service->Input()->WaitIdle(60000));
    // It found nothing. The next round counts the polls it waited and chooses at once; its block
    // comes with the poll after.
    WriteFileBytes(m_folder + "a.txt", "story");
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "story");
}

// An idle folder is listed once an idle wait ("DelayInSeconds" x 4 polls) is over, not at every
// poll: the polls between hand its worker nothing.
TEST_F(FolderInputTest, AnIdleFolderIsListedOnceAnIdleWait) {
    m_context.settings.m_nScanTwiceMinPasses = 20;
    m_context.settings.m_nFolderDelayTicks = 20;
    for (const bool scanTwice : {false, true}) {
        SCOPED_TRACE(scanTwice);
        auto service = FolderService(scanTwice);
        std::atomic<int> listings{0};
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string&) {
            listings += op == platform::FileOp::List ? 1 : 0;
            return 0;
        });
        PollQuietly(*service, 60);
        EXPECT_EQ(listings.load(), 3);
    }
}

// A backlog drains from one listing: the folder is listed again once an idle wait is over, and a
// file ready to be read is looked at by its read, not at every listing. A file another program
// took since the listing is passed over without a word, one written again meanwhile is read as it
// is now, and one made read-only stays.
TEST_F(FolderInputTest, ABacklogDrainsFromItsListingWithoutALookAtEveryFileForEachFileTaken) {
    m_context.settings.m_nScanTwiceMinPasses = 0;
    m_context.settings.m_nFolderDelayTicks = 20;
    constexpr int kFiles = 40;
    auto name = [](int i) { return "f" + std::to_string(100 + i) + ".txt"; };
    std::vector<std::string> expected;
    for (int i = 0; i < kFiles; ++i) {
        WriteFileBytes(m_folder + name(i), "story " + std::to_string(i));
        SetModified(m_folder + name(i), 1500000000 + i);
        if (i != 5 && i != 20)
            expected.push_back(i == 10 ? "story 10, written again" : "story " + std::to_string(i));
    }
    auto service = FolderService(false);
    std::atomic<int> listings{0};
    std::atomic<int> looks{0};
    platform::ScopedFileFault fault([&](platform::FileOp op, const std::string&) {
        listings += op == platform::FileOp::List ? 1 : 0;
        looks += op == platform::FileOp::Look ? 1 : 0;
        return 0;
    });
    std::vector<std::string> stories = Stories(*service, 1, 3);
    ASSERT_EQ(stories.size(), 1u);
    ASSERT_EQ(::unlink((m_folder + name(5)).c_str()), 0);
    WriteFileBytes(m_folder + name(10), "story 10, written again");
    SetModified(m_folder + name(10), 1500000010);
    ASSERT_EQ(::chmod((m_folder + name(20)).c_str(), 0444), 0);
    for (const std::string& story : Stories(*service, kFiles - 3, 3 * kFiles))
        stories.push_back(story);
    EXPECT_EQ(stories, expected);
    EXPECT_EQ(ReadFileBytes(m_folder + name(20)), "story 20");
    // The first listing, and one each idle wait while the backlog drains.
    EXPECT_LE(listings.load(), kFiles / 20 + 3);
    // Each file looked at by the listing that found it and before its delete, no more.
    EXPECT_LE(looks.load(), 2 * kFiles + 5);
    EXPECT_EQ(StatusLines(m_context.log), std::vector<std::string>{});
}

namespace {

// The status lines said since `from` of them.
std::vector<std::string> LinesSince(const CStatusLog& log, std::size_t from) {
    const std::vector<std::string> lines = StatusLines(log);
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end()};
}

} // namespace

// A read that fails for a while (no descriptor to spare, an I/O error) takes nothing: the file
// stays untaken and is tried again at later rounds, the others going first meanwhile, and is read
// once it can be. One line names the file and why when the spell starts, one more when it is over.
TEST_F(FolderInputTest, AFileWhoseReadFailsForAWhileIsReadOnceItCanAndOneLineSaysEachWay) {
    m_context.settings.m_nScanTwiceMinPasses = 0;
    const struct {
        platform::FileOp op;
        int error;
    } cases[] = {{platform::FileOp::Open, EMFILE}, {platform::FileOp::Read, EIO}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        const std::size_t before = StatusLines(m_context.log).size();
        auto service = FolderService(false);
        WriteFileBytes(m_folder + "a.txt", "first");
        SetModified(m_folder + "a.txt", 1000);
        WriteFileBytes(m_folder + "b.txt", "second");
        SetModified(m_folder + "b.txt", 2000);
        {
            platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
                return op == c.op && path == m_folder + "a.txt" ? c.error : 0;
            });
            EXPECT_EQ(Stories(*service, 1, 8), std::vector<std::string>{"second"});
            PollQuietly(*service, 20);
            EXPECT_EQ(Entry(*service, "a.txt")->bTaken, 0);
        }
        EXPECT_EQ(ReadFileBytes(m_folder + "a.txt"), "first");
        // Within the longest wait a failed file is given.
        EXPECT_EQ(Stories(*service, 1, CFolderRetries::kMaxWaitRounds + 2), std::vector<std::string>{"first"});
        PollQuietly(*service, 1);
        EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
        EXPECT_EQ(LinesSince(m_context.log, before),
                  (std::vector<std::string>{"Service0 cannot read " + m_folder + "a.txt: " + std::strerror(c.error),
                                            "Service0 can read the files of its folder " + m_folder + " again"}));
    }
}

// A delete that fails for a while is tried again until the file is gone, without reading the file
// again; one line each way. A close while it still fails counts the file among those it leaves.
TEST_F(FolderInputTest, ADeleteThatFailsForAWhileIsTriedAgainUntilTheFileIsGone) {
    m_context.settings.m_nScanTwiceMinPasses = 0;
    auto service = FolderService(false);
    WriteFileBytes(m_folder + "a.txt", "story");
    auto refuseDeletes = [&](platform::FileOp op, const std::string& path) {
        return op == platform::FileOp::Remove && path.starts_with(m_folder) ? EBUSY : 0;
    };
    {
        platform::ScopedFileFault fault(refuseDeletes);
        PollQuietly(*service, 1);
        EXPECT_EQ(Poll(*service), "story");
        PollQuietly(*service, 10);
        EXPECT_TRUE(platform::PathExists(m_folder + "a.txt"));
    }
    PollQuietly(*service, CFolderRetries::kMaxWaitRounds + 2);
    EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
    EXPECT_EQ(StatusLines(m_context.log),
              (std::vector<std::string>{"Service0 cannot delete " + m_folder + "a.txt: Device or resource busy",
                                        "Service0 can delete the files of its folder " + m_folder + " again"}));

    WriteFileBytes(m_folder + "b.txt", "another");
    platform::ScopedFileFault fault(refuseDeletes);
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "another");
    PollQuietly(*service, 3);
    service->Input()->FinishBy(platform::Clock().MonotonicMs() + 1000);
    service->Input()->Stop();
    EXPECT_TRUE(platform::PathExists(m_folder + "b.txt"));
    EXPECT_EQ(StatusLines(m_context.log).back(),
              "1 file left on " + m_folder + " for the next start: their stories are stored");
}

// A file read again from its start while a later file's bytes follow its own in the story under
// way: the later file's bytes go with the cut, so it is read again too, and no file is deleted
// whose bytes are in no stored story.
TEST_F(FolderInputTest, AFileReadAgainTakesBackOnlyItsOwnBytesAndALaterFileCutWithThemIsReadAgain) {
    auto service = NnnnService(false);
    m_context.settings.m_nScanTwiceMinPasses = 0;
    WriteFileBytes(m_folder + "a.txt", "a story, begun");
    SetModified(m_folder + "a.txt", 1000);
    WriteFileBytes(m_folder + "b.txt", " and more of it");
    SetModified(m_folder + "b.txt", 2000);
    PollQuietly(*service, 4);
    // Written again whole: it is read again from its start.
    WriteFileBytes(m_folder + "a.txt", "a story, begun again\r\nNNNN\r\n");
    SetModified(m_folder + "a.txt", 3000);
    EXPECT_EQ(Stories(*service, 1, 6), std::vector<std::string>{"a story, begun again\r\nNNNN"});
    PollQuietly(*service, 4);
    EXPECT_FALSE(platform::PathExists(m_folder + "a.txt"));
    EXPECT_EQ(ReadFileBytes(m_folder + "b.txt"), " and more of it");

    WriteFileBytes(m_folder + "c.txt", " to its end\r\nNNNN\r\n");
    SetModified(m_folder + "c.txt", 4000);
    EXPECT_EQ(Stories(*service, 1, 6), std::vector<std::string>{"\r\n and more of it to its end\r\nNNNN"});
    PollQuietly(*service, 2);
    EXPECT_FALSE(platform::PathExists(m_folder + "b.txt"));
    EXPECT_FALSE(platform::PathExists(m_folder + "c.txt"));
}
