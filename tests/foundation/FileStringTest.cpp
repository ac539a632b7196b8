/*
 * Tests a buffered file class that reads lines, raw bytes and bounded C strings through one buffer
 * while keeping a logical position. That position is the point just after what the caller has
 * consumed; Seek, writes and GetBufferedPosition count from it, whereas GetPosition gives the
 * underlying file offset. ReadString strips the LF and at most one CR before it, and hands an
 * over-long line back in pieces no longer than kBufferSize; ReadWholeLine joins those pieces.
 * WriteString turns each LF into CR LF. A failed write or read is remembered in HadError until the
 * next Open, and ScopedFileFault injects such failures here.
 */
#include "foundation/FileString.h"
#include "platform/FileFault.h"
#include "platform/NativePath.h"
#include "support/TempDir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Bytes that differ with their position, so a piece read twice or out of place shows.
std::string Pattern(std::size_t length, std::size_t seed = 0) {
    // Uses only the letters A to Z, so a pattern never holds a CR or LF and always stays one line.
    std::string s(length, ' ');
    for (std::size_t i = 0; i < length; ++i)
        s[i] = static_cast<char>('A' + (i + seed) * 7 % 26);
    return s;
}

class FileStringTest : public ::testing::Test {
protected:
    // Writes the bytes and opens them for reading.
    void OpenWith(const std::string& bytes, unsigned flags = CFileString::modeRead) {
        WriteFileBytes(path, bytes);
        ASSERT_TRUE(file.Open(path, flags));
    }
    std::vector<std::string> ReadAllLines() {
        std::vector<std::string> lines;
        // Starts non-empty so the checks below prove that the final failing call clears the line.
        std::string line = "stale";
        while (file.ReadString(line))
            lines.push_back(line);
        EXPECT_EQ(line, "");
        // Once at the end, ReadString keeps returning false.
        EXPECT_FALSE(file.ReadString(line));
        return lines;
    }

    TempDir dir;
    std::string path = dir / "f.txt";
    CFileString file;
};

TEST_F(FileStringTest, ReadStringDropsLfAndOneCr) {
    using Lines = std::vector<std::string>;
    // Only a single CR directly before the LF is removed, so "x\r\r\n" keeps one CR. A CR that
    // ends the file with no LF stays, and a CR inside a line is ordinary text.
    const std::pair<std::string, Lines> cases[] = {
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\ntwo\n", {"one", "two"}},
        {"one\nlast", {"one", "last"}},
        {"", {}},
        {"\n", {""}},
        {"x\r\r\ny\r", {"x\r", "y\r"}},
        {"a\rb\n", {"a\rb"}},
    };
    for (const auto& [bytes, lines] : cases) {
        SCOPED_TRACE(bytes);
        OpenWith(bytes);
        EXPECT_EQ(ReadAllLines(), lines);
        file.Close();
    }
}

TEST_F(FileStringTest, LineLongerThanTheBufferComesBackInPieces) {
    const std::string longLine = Pattern(25000);
    OpenWith("short\n" + longLine + "\nend\n");
    std::vector<std::string> lines = ReadAllLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "short");
    EXPECT_EQ(lines.back(), "end");
    std::string joined;
    // The number of pieces is not fixed. Each must be non-empty and no longer than the buffer, and
    // together they must equal the line.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_FALSE(lines[i].empty());
        EXPECT_LE(lines[i].size(), static_cast<std::size_t>(CFileString::kBufferSize));
        joined += lines[i];
    }
    EXPECT_EQ(joined, longLine);
}

TEST_F(FileStringTest, WholeLinesComeBackWholeHoweverLong) {
    using Lines = std::vector<std::string>;
    const std::string longLine = Pattern(25000);
    // A CR LF split between two pieces: the CR ends the first piece of 19,994 bytes.
    const std::string crAtPieceEnd = Pattern(19993) + "\r";
    // Unlike ReadString, every line comes back whole. The CR that ends the first piece of
    // crAtPieceEnd still pairs with the LF starting the next piece, leaving its 19,993 letters. A
    // CR that ends the file stays, even on a 45,000-byte line.
    const std::pair<std::string, Lines> cases[] = {
        {"short\n" + longLine + "\nend\n", {"short", longLine, "end"}},
        {"short\r\n" + longLine + "\r\n" + longLine, {"short", longLine, longLine}},
        {"short\n" + crAtPieceEnd + "\nend", {"short", crAtPieceEnd.substr(0, 19993), "end"}},
        {Pattern(45000) + "\r", {Pattern(45000) + "\r"}},
        {"x\r\r\ny\r", {"x\r", "y\r"}},
        {"\n\n", {"", ""}},
        {"", {}},
    };
    for (const auto& [bytes, lines] : cases) {
        SCOPED_TRACE(bytes.substr(0, 20));
        OpenWith(bytes);
        Lines got;
        std::string line = "stale";
        while (file.ReadWholeLine(line))
            got.push_back(line);
        EXPECT_EQ(line, "");
        EXPECT_EQ(got, lines);
        file.Close();
    }
}

TEST_F(FileStringTest, LargeReadGoesStraightToTheFileAndLinesContinueAfterIt) {
    const std::string head = Pattern(12000);
    OpenWith(head + "tail line\r\nnext\n");
    std::string got(12000, '\0');
    EXPECT_EQ(file.Read(got.data(), got.size()), 12000u);
    EXPECT_EQ(got, head);
    // A read this large goes to the file directly, so the file offset stops exactly where the
    // caller's data ends.
    EXPECT_EQ(file.GetPosition(), 12000u);  // no read-ahead behind it
    std::string line;
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "tail line");
    // 12,000 plus the 9 letters of "tail line" and its CR LF gives 12,011.
    EXPECT_EQ(file.GetBufferedPosition(), 12011);
    std::string rest(100, '\0');
    EXPECT_EQ(file.Read(rest.data(), rest.size()), 5u);  // short only at the end
    EXPECT_EQ(rest.substr(0, 5), "next\n");
}

TEST_F(FileStringTest, MixedReadsKeepTheLogicalPosition) {
    const std::string bytes = Pattern(60000);
    OpenWith(bytes);
    std::string got;
    std::size_t offset = 0;
    // The sizes mix requests below and above the buffer and sum past the 60,000 bytes. After
    // 39,103 bytes the last request of 30,000 gets only the 20,897 left, and substr clamps the
    // expected piece the same way.
    for (std::size_t size : {100u, 3u, 9000u, 4999u, 5001u, 20000u, 30000u}) {
        std::string piece(size, '\0');
        std::size_t n = file.Read(piece.data(), size);
        piece.resize(n);
        EXPECT_EQ(piece, bytes.substr(offset, size)) << size;
        offset += n;
        EXPECT_EQ(file.GetBufferedPosition(), static_cast<std::int32_t>(offset));
    }
    EXPECT_EQ(offset, bytes.size());
}

TEST_F(FileStringTest, SeekCountsFromTheLogicalPosition) {
    const std::string bytes = Pattern(30000);
    OpenWith(bytes);
    char buf[100];
    ASSERT_EQ(file.Read(buf, 100), 100u);
    // A relative seek counts from the logical position 100, not from how far the buffer read
    // ahead, so -10 lands at 90 and the next bytes read start there.
    EXPECT_EQ(file.Seek(-10, CFileString::current), 90);
    EXPECT_EQ(file.GetBufferedPosition(), 90);
    ASSERT_EQ(file.Read(buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), bytes.substr(90, 5));

    EXPECT_EQ(file.SeekToEnd(), 30000);
    EXPECT_EQ(file.GetBufferedPosition(), 30000);
    EXPECT_EQ(file.GetLength(), 30000u);
    file.SeekToBegin();
    EXPECT_EQ(file.GetBufferedPosition(), 0);
    // A seek before the start fails with -1, as does any seek on a closed file, which then reports
    // position 0.
    EXPECT_EQ(file.Seek(-1, CFileString::begin), -1);
    file.Close();
    EXPECT_EQ(file.Seek(0, CFileString::begin), -1);
    EXPECT_EQ(file.GetBufferedPosition(), 0);
}

TEST_F(FileStringTest, WriteStringEndsLinesWithCrLf) {
    ASSERT_TRUE(file.Open(path, CFileString::modeCreate | CFileString::modeWrite));
    file.WriteString("one\ntwo\r\nthree");
    file.WriteString("");
    file.Close();
    EXPECT_FALSE(file.HadError());
    // A CR already before an LF does not count as a line end, so "two\r\n" becomes "two\r\r\n".
    // The last text gets no line end added, and the empty one writes nothing.
    EXPECT_EQ(ReadFileBytes(path), "one\r\ntwo\r\r\nthree");
}

TEST_F(FileStringTest, WriteAfterReadingLandsAtTheLogicalPosition) {
    OpenWith("line1\nline2\nline3\n", CFileString::modeReadWrite);
    std::string line;
    ASSERT_TRUE(file.ReadString(line));
    // The five bytes land at offset 6, just after line1 and its LF, replacing line2, so the next
    // ReadString gets only the empty rest before the LF.
    file.WriteString("LINE2");
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "line3");
    file.Close();
    EXPECT_EQ(ReadFileBytes(path), "line1\nLINE2\nline3\n");
}

TEST_F(FileStringTest, OpenFlagsCreateTruncateAndKeep) {
    // Without modeCreate, a missing file fails to open for reading and for writing.
    EXPECT_FALSE(file.Open(path, CFileString::modeRead));
    EXPECT_FALSE(file.Open(path, CFileString::modeWrite));
    ASSERT_TRUE(file.Open(path, CFileString::modeCreate | CFileString::modeWrite | CFileString::shareDenyWrite));
    file.WriteString("first\n");
    file.Close();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // A file the class creates is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // modeNoTruncate keeps the first contents, and SeekToEnd makes the new line append.
    ASSERT_TRUE(file.Open(path, CFileString::modeCreate | CFileString::modeNoTruncate | CFileString::modeWrite));
    file.SeekToEnd();
    file.WriteString("second\n");
    file.Close();
    EXPECT_EQ(ReadFileBytes(path), "first\r\nsecond\r\n");

    // modeCreate without modeNoTruncate empties the existing file.
    ASSERT_TRUE(file.Open(path, CFileString::modeCreate | CFileString::modeReadWrite));
    EXPECT_EQ(file.GetLength(), 0u);
    file.Close();

    // Path texts: drive letters, backslashes, and a NUL that must not shorten the name.
    platform::SetDriveFolder('Q', dir.Path());
    // The drive letter maps to the folder and backslashes separate names. "F.TXT" opens the file
    // written as f.txt, and GetFilePath returns the text exactly as given.
    EXPECT_TRUE(file.Open("Q:\\F.TXT", CFileString::modeRead));
    EXPECT_EQ(file.GetFilePath(), "Q:\\F.TXT");
    platform::SetDriveFolder('Q', "");
    // The NUL counts as part of the name, so the open fails instead of opening the shorter path
    // before it.
    EXPECT_FALSE(file.Open(path + std::string("\0.x", 3), CFileString::modeRead));
    EXPECT_FALSE(file.IsOpen());

    ASSERT_EQ(symlink(path.c_str(), (dir / "link").c_str()), 0);
    // modeNoFollow refuses a symbolic link, while a plain read follows it.
    EXPECT_FALSE(file.Open(dir / "link", CFileString::modeWrite | CFileString::modeNoFollow));
    EXPECT_TRUE(file.Open(dir / "link", CFileString::modeRead));
}

TEST_F(FileStringTest, FailedWriteIsRememberedUntilTheNextOpen) {
    ASSERT_TRUE(file.Open(path, CFileString::modeCreate | CFileString::modeWrite));
    file.WriteString("kept\n");
    {
        // Inside this scope only, each write fails with ENOSPC.
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string&) {
            return op == platform::FileOp::Write ? ENOSPC : 0;
        });
        file.WriteString("lost\n");
    }
    file.WriteString("after\n");
    file.Close();
    EXPECT_TRUE(file.HadError());
    // The failed text is missing but the write made after the scope is there, and HadError stays
    // true through Close.
    EXPECT_EQ(ReadFileBytes(path), "kept\r\nafter\r\n");
    ASSERT_TRUE(file.Open(path, CFileString::modeRead));
    EXPECT_FALSE(file.HadError());

    CFileString closed;
    // Writing to a file that was never opened counts as an error, and SetLength fails on it.
    closed.Write("x", 1);
    EXPECT_TRUE(closed.HadError());
    EXPECT_FALSE(closed.SetLength(0));
}

TEST_F(FileStringTest, FailedReadEndsTheFile) {
    OpenWith("line\n");
    platform::ScopedFileFault fault([](platform::FileOp op, const std::string&) {
        return op == platform::FileOp::Read ? EIO : 0;
    });
    std::string line = "stale";
    // An injected read error is treated as end of file: false with the line cleared, and Read
    // returns 0.
    EXPECT_FALSE(file.ReadString(line));
    EXPECT_EQ(line, "");
    char buf[8000];
    EXPECT_EQ(file.Read(buf, sizeof buf), 0u);
}

TEST_F(FileStringTest, SetLengthCutsTheFile) {
    OpenWith("0123456789", CFileString::modeReadWrite);
    char buf[3];
    ASSERT_EQ(file.Read(buf, 3), 3u);
    EXPECT_TRUE(file.SetLength(5));
    EXPECT_EQ(file.GetLength(), 5u);
    // Cutting the length does not move the logical position, which stays at 3.
    EXPECT_EQ(file.GetBufferedPosition(), 3);
    file.Close();
    EXPECT_EQ(ReadFileBytes(path), "01234");
}

TEST_F(FileStringTest, ReadStringToBufferKeepsLfAndLosesNothing) {
    OpenWith("abcdefgh\nxy\nend");
    char buf[6];
    std::vector<std::string> pieces;
    // Each call fills at most size - 1 bytes plus a NUL, keeps the LF and stops after it, so
    // "abcdefgh\n" comes back as "abcde" and then "fgh\n".
    while (file.ReadStringToBuffer(buf, sizeof buf))
        pieces.emplace_back(buf);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(pieces, (std::vector<std::string>{"abcde", "fgh\n", "xy\n", "end"}));
    char one[1] = {'x'};
    // At the end it returns null and still stores an empty string, even in a one-byte buffer.
    EXPECT_EQ(file.ReadStringToBuffer(one, 1), nullptr);
    EXPECT_EQ(one[0], '\0');
}

} // namespace
