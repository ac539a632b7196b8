// The file layer over local paths and ftp URLs against a real FTP server (pyftpdlib) on
// loopback, paced by a clock that skips its sleeps.
#include "access/FTPFile.h"
#include "access/FtpClientPool.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/StationTemp.h"
#include "support/FtpPool.h"
#include "support/ServerProcess.h"
#include "support/SkipClock.h"
#include "support/StationTempCopies.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using testsupport::LogOnToFtpServer;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

std::vector<std::string> ReadAllLines(CFTPFile& file) {
    std::vector<std::string> lines;
    std::string line;
    while (file.ReadString(line))
        lines.push_back(line);
    return lines;
}

class FTPFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.IsReady());
        testsupport::CloseFtpClientPool();
    }
    void TearDown() override { testsupport::CloseFtpClientPool(); }

    std::string Server(int port) const { return "ftp://127.0.0.1:" + std::to_string(port) + "/"; }
    // A URL on the test server with the credentials riding along.
    std::string Url(const std::string& object) const { return Server(server.Port()) + object + "|halvor|s3cret|"; }

    testsupport::TempDir root;   // what the server serves
    testsupport::TempDir local;  // our side
    testsupport::ServerProcess server{"ftp_server.py", {root.Path(), "halvor", "s3cret"}};
    testsupport::SkipClock clock;
    platform::ScopedClock useClock{clock};
};

TEST_F(FTPFileTest, ReadsLinesWithEveryLineEndFromTheServerAndFromLocalFiles) {
    // Long enough for several refills of the look-ahead, with every kind of line end.
    std::string many;
    std::vector<std::string> manyLines;
    std::mt19937 random(7);
    const char* ends[] = {"\n", "\r\n", "\r", "\n\r"};
    for (int i = 0; i < 4000; ++i) {
        std::string line(1 + random() % 150, static_cast<char>('a' + i % 26));
        manyLines.push_back(line);
        many += line + ends[i % 4];
    }
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"mixed", "a\r\nb\rc\n\rd", {"a", "b", "c", "d"}},
        {"crs before lf", "x\r\r\ny", {"x", "y"}},
        {"cr run", "x\r\ry\r", {"x", "y"}},
        {"lone lf", "\n", {""}},
        {"empty lines", "one\n\ntwo\r\n\r\nthree", {"one", "", "two", "", "three"}},
        {"many", many, manyLines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(root / "lines.txt", c.bytes);
        WriteFileBytes(local / "lines.txt", c.bytes);
        for (const std::string& path : {Url("lines.txt"), local / "lines.txt"}) {
            SCOPED_TRACE(path);
            CFTPFile file;
            ASSERT_TRUE(file.Open(path, CFileString::modeRead)) << file.LastError();
            EXPECT_EQ(ReadAllLines(file), c.lines);
            std::string after = "untouched";
            EXPECT_FALSE(file.ReadString(after));
            EXPECT_EQ(after, "");
            EXPECT_TRUE(file.Close());
        }
    }
    EXPECT_TRUE(testsupport::StationTempCopies().empty());

    // A line longer than the look-ahead comes in pieces, none lost.
    const std::string longLine(200000, 'w');
    WriteFileBytes(local / "long.txt", longLine + "\nend");
    CFTPFile file;
    ASSERT_TRUE(file.Open(local / "long.txt", CFileString::modeRead));
    std::string joined;
    std::string piece;
    while (file.ReadString(piece) && piece != "end") {
        EXPECT_LE(piece.size(), CFTPFile::kLookAheadSize);
        joined += piece;
    }
    EXPECT_EQ(joined, longLine);
    EXPECT_EQ(piece, "end");
}

TEST_F(FTPFileTest, ReadAndSeekKeepTheLogicalPosition) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i)
        bytes += static_cast<char>('0' + i % 10);
    WriteFileBytes(root / "digits.txt", bytes);
    CFTPFile file;
    ASSERT_TRUE(file.Open(Url("digits.txt"), CFileString::modeRead));
    char small[10];
    ASSERT_EQ(file.Read(small, sizeof small), sizeof small);
    EXPECT_EQ(std::string(small, 10), bytes.substr(0, 10));
    std::vector<char> large(70000);
    ASSERT_EQ(file.Read(large.data(), large.size()), large.size());
    EXPECT_EQ(std::string(large.data(), large.size()), bytes.substr(10, 70000));
    EXPECT_EQ(file.GetBufferedPosition(), 70010);
    EXPECT_EQ(file.Seek(-5, CFileString::current), 70005);
    ASSERT_EQ(file.Read(small, 3), 3u);
    EXPECT_EQ(std::string(small, 3), bytes.substr(70005, 3));
    EXPECT_EQ(file.Seek(-4, CFileString::end), 99996);
    EXPECT_EQ(file.Read(large.data(), 100), 4u);
    EXPECT_EQ(file.Read(large.data(), 100), 0u);
}

TEST_F(FTPFileTest, WrittenUrlFilesReachTheServerByteForByteOnClose) {
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary += static_cast<char>(i);
    {
        CFTPFile file;
        ASSERT_TRUE(file.Open(Url("out.txt"), CFileString::modeCreate | CFileString::modeWrite)) << file.LastError();
        EXPECT_FALSE(std::filesystem::exists(root / "out.txt"));  // nothing goes before the close
        file.WriteString("first line\nsecond\n");
        file.Write(binary.data(), binary.size());
        EXPECT_TRUE(file.Close()) << file.LastError();
    }
    EXPECT_EQ(ReadFileBytes(root / "out.txt"), "first line\r\nsecond\r\n" + binary);

    // Create without truncating: what the server held comes first.
    {
        CFTPFile file;
        ASSERT_TRUE(file.Open(Url("out.txt"), CFileString::modeCreate | CFileString::modeNoTruncate | CFileString::modeWrite));
        file.SeekToEnd();
        file.WriteString("third\n");
        EXPECT_TRUE(file.Close());
    }
    EXPECT_EQ(ReadFileBytes(root / "out.txt"), "first line\r\nsecond\r\n" + binary + "third\r\n");

    // A file the server confirms missing starts empty.
    {
        CFTPFile file;
        ASSERT_TRUE(file.Open(Url("fresh.txt"), CFileString::modeCreate | CFileString::modeNoTruncate | CFileString::modeWrite))
            << file.LastError();
        file.WriteString("new\n");
        EXPECT_TRUE(file.Close());
    }
    EXPECT_EQ(ReadFileBytes(root / "fresh.txt"), "new\r\n");

    // Opened for reading only: nothing goes back.
    struct stat before {};
    ASSERT_EQ(stat((root / "fresh.txt").c_str(), &before), 0);
    const timespec old[2] = {{before.st_atime - 3600, 0}, {before.st_mtime - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root / "fresh.txt").c_str(), old, 0), 0);
    {
        CFTPFile file;
        ASSERT_TRUE(file.Open(Url("fresh.txt"), CFileString::modeRead));
        std::string line;
        EXPECT_TRUE(file.ReadString(line));
        EXPECT_EQ(line, "new");
        EXPECT_TRUE(file.Close());
    }
    struct stat after {};
    ASSERT_EQ(stat((root / "fresh.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime - 3600);
    EXPECT_TRUE(testsupport::StationTempCopies().empty());
}

TEST_F(FTPFileTest, AWriteOpenFailsUnlessTheServerConfirmsTheFileIsMissing) {
    const unsigned keep = CFileString::modeCreate | CFileString::modeNoTruncate | CFileString::modeWrite;
    CFTPFile file;
    // Its folder cannot be listed: nobody can say the file is not there.
    EXPECT_FALSE(file.Open(Url("no-folder/x.txt"), keep));
    // No server at all.
    EXPECT_FALSE(file.Open("ftp://127.0.0.1:1/x.txt|halvor|s3cret|", keep));
    // Read access never creates.
    EXPECT_FALSE(file.Open(Url("missing.txt"), CFileString::modeRead));
    EXPECT_EQ(file.LastError(), "Failed to get file ftp://127.0.0.1:" + std::to_string(server.Port()) +
                                    "/missing.txt. Failed to get srce size.");
    EXPECT_TRUE(testsupport::StationTempCopies().empty());
}

TEST_F(FTPFileTest, AFailedUploadKeepsTheWrittenCopyAndSaysWhere) {
    CFTPFile file;
    ASSERT_TRUE(file.Open(Url("no-folder/out.txt"), CFileString::modeCreate | CFileString::modeWrite));
    const std::string temp = file.TempName();
    file.WriteString("only copy\n");
    EXPECT_FALSE(file.Close());
    EXPECT_NE(file.LastError().find("Failed to Put file"), std::string::npos) << file.LastError();
    EXPECT_NE(file.LastError().find(" The written copy is kept in " + temp + "."), std::string::npos) << file.LastError();
    EXPECT_EQ(ReadFileBytes(temp), "only copy\r\n");
    platform::RemoveStationTempFile(temp);
}

TEST_F(FTPFileTest, AnEmptyFileWrittenToAUrlArrivesEmptyAndLeavesNoCopy) {
    WriteFileBytes(root / "was-full.txt", "old content\r\n");
    WriteFileBytes(local / "empty.txt", "");
    const struct {
        const char* name;
        std::string object;
        bool viaOpen;  // else a copy of a local empty file
    } cases[] = {
        {"new file", "new.txt", true},
        {"truncated to nothing", "was-full.txt", true},
        {"copied up", "copied.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFTPFile file;
        if (c.viaOpen) {
            ASSERT_TRUE(file.Open(Url(c.object), CFileString::modeCreate | CFileString::modeWrite)) << file.LastError();
            EXPECT_TRUE(file.Close()) << file.LastError();
        } else {
            EXPECT_TRUE(file.CopyFile(local / "empty.txt", Url(c.object), false)) << file.LastError();
        }
        ASSERT_TRUE(std::filesystem::exists(root / c.object));
        EXPECT_EQ(ReadFileBytes(root / c.object), "");
        EXPECT_TRUE(testsupport::StationTempCopies().empty());
    }

    // No file at all is still no upload.
    CFTPFile file;
    EXPECT_FALSE(file.CopyFile(local / "missing.txt", Url("missing.txt"), false));
    EXPECT_EQ(file.LastError(), "Failed to get file " + Server(server.Port()) + "missing.txt. Failed to get srce size.");
    EXPECT_FALSE(std::filesystem::exists(root / "missing.txt"));
}

TEST_F(FTPFileTest, CopiesBothWaysAndBetweenUrls) {
    const std::string bytes(123457, 'q');
    WriteFileBytes(local / "a.bin", bytes);
    std::filesystem::create_directory(root / "up");
    CFTPFile file;
    EXPECT_TRUE(file.CopyFile(local / "a.bin", Url("up/a.bin"), false)) << file.LastError();
    EXPECT_EQ(ReadFileBytes(root / "up/a.bin"), bytes);
    EXPECT_TRUE(file.CopyFile(Url("up/a.bin"), local / "b.bin", false)) << file.LastError();
    EXPECT_EQ(ReadFileBytes(local / "b.bin"), bytes);
    EXPECT_TRUE(file.CopyFile(Url("up/a.bin"), Url("c.bin"), false)) << file.LastError();
    EXPECT_EQ(ReadFileBytes(root / "c.bin"), bytes);
    EXPECT_TRUE(testsupport::StationTempCopies().empty());

    // A download that fails leaves the destination as it was.
    WriteFileBytes(local / "keep.txt", "kept");
    EXPECT_FALSE(file.CopyFile(Url("missing.bin"), local / "keep.txt", false));
    EXPECT_EQ(ReadFileBytes(local / "keep.txt"), "kept");
    EXPECT_EQ(platform::ListDirectory(local.Path()), (std::vector<std::string>{"a.bin", "b.bin", "keep.txt"}));

    // Fail-if-exists keeps what is there, downloads too.
    EXPECT_FALSE(file.CopyFile(local / "a.bin", local / "keep.txt", true));
    EXPECT_EQ(ReadFileBytes(local / "keep.txt"), "kept");
    EXPECT_FALSE(file.CopyFile(Url("up/a.bin"), local / "keep.txt", true));
    EXPECT_EQ(ReadFileBytes(local / "keep.txt"), "kept");
    EXPECT_TRUE(file.CopyFile(Url("up/a.bin"), local / "d.bin", true)) << file.LastError();
    EXPECT_EQ(ReadFileBytes(local / "d.bin"), bytes);
    EXPECT_TRUE(file.CopyFile(local / "a.bin", local / "keep.txt", false));
    EXPECT_EQ(ReadFileBytes(local / "keep.txt"), bytes);
}

TEST_F(FTPFileTest, ExistSizeRemoveRenameAndMkdirWorkOnTheServer) {
    WriteFileBytes(root / "x.txt", std::string(99, 'x'));
    CFTPFile file;
    EXPECT_TRUE(file.Exist(Url("x.txt")));
    EXPECT_TRUE(file.Exist(Url("x.txt"), 99));
    EXPECT_FALSE(file.Exist(Url("x.txt"), 100));
    EXPECT_EQ(file.GetFileSize(Url("x.txt")), 99);
    EXPECT_FALSE(file.Exist(Url("missing.txt")));
    EXPECT_EQ(file.GetFileSize(Url("missing.txt")), 0);

    EXPECT_EQ(file.Rename(Url("x.txt"), Url("y.txt")), 0);
    EXPECT_EQ(ReadFileBytes(root / "y.txt"), std::string(99, 'x'));
    EXPECT_FALSE(std::filesystem::exists(root / "x.txt"));
    // Another server, or the same one on another port: refused before anything is sent.
    EXPECT_EQ(file.Rename(Url("y.txt"), "ftp://127.0.0.2:" + std::to_string(server.Port()) + "/z.txt"), -1);
    EXPECT_EQ(file.Rename(Url("y.txt"), Server(server.Port() + 1) + "z.txt"), -1);
    EXPECT_TRUE(std::filesystem::exists(root / "y.txt"));

    EXPECT_EQ(file.Remove(Url("y.txt")), 0);
    EXPECT_FALSE(std::filesystem::exists(root / "y.txt"));
    EXPECT_EQ(file.Remove(Url("y.txt")), 0);  // gone is gone

    EXPECT_EQ(file.mkdir(Url("a/b/c")), 0);
    EXPECT_TRUE(std::filesystem::is_directory(root / "a/b/c"));
    EXPECT_EQ(file.mkdir(Url("a/b/c/")), 0);
    WriteFileBytes(root / "plain.txt", "p");
    EXPECT_EQ(file.mkdir(Url("plain.txt/sub")), -1);
    EXPECT_EQ(file.LastError(), "Failed to make folder " + Server(server.Port()) + "plain.txt/sub.");

    // Local folders go through the path layer, parents first.
    EXPECT_EQ(file.mkdir(local / "m/n/o"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(local / "m/n/o"));
    EXPECT_TRUE(file.Exist(local / "m/n/o/"));
    EXPECT_FALSE(file.Exist(local / "m/none/"));
}

TEST_F(FTPFileTest, FindWalksServerListingsNestedAndLocalFolders) {
    std::filesystem::create_directories(root / "in/sub");
    WriteFileBytes(root / "in/one.txt", "12345");
    WriteFileBytes(root / "in/two.txt", "1234567");
    WriteFileBytes(root / "in/sub/three.txt", "123");
    CFTPFile file;
    std::map<std::string, std::int64_t> outer;
    std::map<std::string, std::int64_t> inner;
    std::string name;
    const int level = file.FindFirst(Url("in/"), name);
    ASSERT_EQ(level, 0) << file.LastError();
    for (; !name.empty(); name = file.FindNext(level)) {
        outer[name] = file.GetFindFileSize(level);
        EXPECT_GT(file.GetFindFileTime(level), 0);
        if (inner.empty()) {
            std::string innerName;
            const int nested = file.FindFirst(Url("in/sub/"), innerName);
            ASSERT_EQ(nested, 1);
            for (; !innerName.empty(); innerName = file.FindNext(nested))
                inner[innerName] = file.GetFindFileSize(nested);
            file.FindClose(nested);
        }
    }
    file.FindClose(level);
    EXPECT_EQ(outer, (std::map<std::string, std::int64_t>{{"one.txt", 5}, {"two.txt", 7}}));
    EXPECT_EQ(inner, (std::map<std::string, std::int64_t>{{"three.txt", 3}}));

    // Local folders take wildcards; folders are never handed out.
    WriteFileBytes(local / "a.txt", "a");
    WriteFileBytes(local / "b.TXT", "bb");
    WriteFileBytes(local / "c.dat", "ccc");
    std::filesystem::create_directory(local / "d.txt");
    std::vector<std::string> names;
    const int walk = file.FindFirst(local / "*.txt", name);
    for (; !name.empty(); name = file.FindNext(walk)) {
        names.push_back(name);
        if (name == "b.TXT") {
            EXPECT_EQ(file.GetFindFileSize(walk), 2);
        }
    }
    file.FindClose(walk);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.TXT"}));
    EXPECT_EQ(file.FindFirst(local / "*.none", name), -1);

    // Nine levels at most.
    std::vector<int> levels;
    for (int i = 0; i < CFTPFile::kMaxFindLevels; ++i)
        levels.push_back(file.FindFirst(local / "*.*", name));
    EXPECT_EQ(levels.back(), 8);
    EXPECT_EQ(file.FindFirst(local / "*.*", name), -1);
    EXPECT_EQ(file.LastError(), "Too many levels of FindFirst.");
    file.FindClose(8);
    EXPECT_EQ(file.FindFirst(local / "*.*", name), 8);
    for (int at : levels)
        file.FindClose(at);
}

TEST_F(FTPFileTest, CredentialsLogOnAndStayWithTheirServer) {
    testsupport::TempDir otherRoot;
    testsupport::ServerProcess other{"ftp_server.py", {otherRoot.Path(), "halvor", "s3cret"}};
    ASSERT_TRUE(other.IsReady());
    WriteFileBytes(root / "x.txt", "on one");
    WriteFileBytes(otherRoot / "x.txt", "on two");

    CFTPFile file;
    EXPECT_FALSE(file.Exist(Server(server.Port()) + "x.txt|halvor|wrong|"));
    EXPECT_TRUE(file.Exist(Url("x.txt")));
    // Later paths to the same server need no bars.
    EXPECT_TRUE(file.Exist(Server(server.Port()) + "x.txt"));
    // Another server never gets them.
    EXPECT_FALSE(file.Exist(Server(other.Port()) + "x.txt"));
    EXPECT_TRUE(file.Exist(Server(other.Port()) + "x.txt|halvor|s3cret|"));

    EXPECT_FALSE(file.Open(Server(server.Port()) + "x.txt|halvor|s3cret", CFileString::modeRead));
    EXPECT_EQ(file.LastError(), "Improperly formatted path: " + Server(server.Port()) +
                                    "x.txt|halvor|**** Should be PATH|ID|PASSWORD|.");
    EXPECT_FALSE(file.Open("https://127.0.0.1/x.txt", CFileString::modeRead));
    EXPECT_EQ(file.LastError(), "Invalid URL https://127.0.0.1/x.txt.");
    // A password written into the URL itself never reaches the error text.
    EXPECT_FALSE(file.Open("ftp://halvor:s3cret@127.0.0.1/x.txt", CFileString::modeRead));
    EXPECT_EQ(file.LastError(), "Invalid URL ftp://127.0.0.1/x.txt.");
}

TEST_F(FTPFileTest, TemporaryNamesCountToTenThousandAndStartAgain) {
    WriteFileBytes(root / "x.txt", "x");
    g_nTempFileCounter = 9999;
    CFTPFile file;
    ASSERT_TRUE(file.Open(Url("x.txt"), CFileString::modeRead));
    EXPECT_EQ(file.TempName(), platform::StationTempFolder() + "KVDBTemp9999.tmp");
    EXPECT_EQ(g_nTempFileCounter, 0);
    struct stat st {};
    ASSERT_EQ(stat(file.TempName().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    file.Close();
    EXPECT_TRUE(testsupport::StationTempCopies().empty());
}

TEST_F(FTPFileTest, ATemporaryFolderThatWentIsMadeAgainWithItsLockAtTheNextDownload) {
    WriteFileBytes(root / "x.txt", "x");
    platform::TakeStationTempLines();
    const std::string gone = platform::StationTempFolder();
    ASSERT_FALSE(gone.empty());
    // A clean-up of the temporary folders takes ours while we run.
    std::filesystem::remove_all(gone);
    for (int download = 0; download < 2; ++download) {
        CFTPFile file;
        ASSERT_TRUE(file.Open(Url("x.txt"), CFileString::modeRead)) << file.LastError();
        std::string line;
        EXPECT_TRUE(file.ReadString(line));
        EXPECT_EQ(line, "x");
        EXPECT_TRUE(file.Close());
    }
    const std::string made = platform::StationTempFolder();
    EXPECT_NE(made, gone);
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_EQ(platform::TakeStationTempLines(),
              std::vector<std::string>{"The temporary folder " + gone + " was gone: made again as " + made + "."});
    // Held as the first was: another station's start would leave it alone.
    const int fd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    EXPECT_EQ(platform::RemoveDeadStationTempFolders(platform::StationTempBase()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(made));
}

TEST_F(FTPFileTest, PoolKeepsOneClientPerAccountAndReplacesOneThatDied) {
    CFtpClient* first = LogOnToFtpServer("127.0.0.1", static_cast<std::uint16_t>(server.Port()), "halvor", "s3cret");
    ASSERT_NE(first, nullptr);
    const std::uint64_t loggedOnAt = first->m_tLastCommand;
    // 19 seconds idle: handed out as it is.
    clock.Skip(19000);
    EXPECT_EQ(LogOnToFtpServer("127.0.0.1", static_cast<std::uint16_t>(server.Port()), "halvor", "s3cret"), first);
    EXPECT_EQ(first->m_tLastCommand, loggedOnAt);
    // 20 seconds: a NOOP first.
    clock.Skip(1000);
    EXPECT_EQ(LogOnToFtpServer("127.0.0.1", static_cast<std::uint16_t>(server.Port()), "halvor", "s3cret"), first);
    EXPECT_GT(first->m_tLastCommand, loggedOnAt);
    EXPECT_EQ(testsupport::FtpPooledClientCount(), 1u);
    // Another account is another client.
    EXPECT_EQ(LogOnToFtpServer("127.0.0.1", static_cast<std::uint16_t>(server.Port()), "halvor", "wrong"), nullptr);
    EXPECT_EQ(testsupport::FtpPooledClientCount(), 1u);

    // The server goes and comes back on the same port: the dead session is replaced.
    const int port = server.Port();
    server.Stop();
    testsupport::ServerProcess again{"ftp_server.py", {root.Path(), "halvor", "s3cret", std::to_string(port)}};
    ASSERT_TRUE(again.IsReady());
    clock.Skip(20000);
    CFtpClient* replaced = LogOnToFtpServer("127.0.0.1", static_cast<std::uint16_t>(port), "halvor", "s3cret");
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(testsupport::FtpPooledClientCount(), 1u);
    EXPECT_TRUE(replaced->FtpCommand("NOOP", 2));
}

TEST(FtpPacingTest, OperationsOnASessionAreSpacedByTwoSecondsAndTheFirstDoesNotWait) {
    platform::ManualClock clock;
    platform::ScopedClock useClock(clock);
    CFtpSession session("127.0.0.1", 21, "halvor", "s3cret");
    const std::uint64_t start = clock.MonotonicMs();
    // Each operation sends its commands after its throttle.
    auto operation = [&] {
        session.Throttle();
        session.NoteCommand();
    };
    operation();
    EXPECT_EQ(clock.MonotonicMs(), start);
    operation();
    EXPECT_EQ(clock.MonotonicMs(), start + 2000);
    clock.Advance(1500);
    operation();
    EXPECT_EQ(clock.MonotonicMs(), start + 4000);
    clock.Advance(5000);
    operation();
    EXPECT_EQ(clock.MonotonicMs(), start + 9000);
    // A wall clock set back changes nothing: the spacing counts on the monotonic clock.
    clock.Set(0);
    operation();
    EXPECT_EQ(clock.MonotonicMs(), start + 11000);
    // An operation's own steps (the pool's look at its client, then the operation) wait once.
    session.Throttle();
    session.Throttle();
    EXPECT_EQ(clock.MonotonicMs(), start + 13000);
}

} // namespace
