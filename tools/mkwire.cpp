// halvor32-mkwire DATAFILE FRAMES STORYCOUNT: writes an empty wire store, which the station only
// ever opens. The data file holds one placeholder story (number 0) and its break; the index names
// that story in slot 0. Every block of the data file is on disk from the start: a full disk must
// never meet the station half way through a story.
#include "foundation/Filename.h"
#include "foundation/ProgramOptions.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "wirefile/WireFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: halvor32-mkwire DATAFILE FRAMES STORYCOUNT\n"
    "  Creates an empty wire store: DATAFILE of FRAMES x 256 bytes (FRAMES 2 to 65536) and its index,\n"
    "  DATAFILE's name with \".IDX\" in place of its extension, of STORYCOUNT slots (1 to 65535).\n"
    "  Missing folders on the way to DATAFILE are made; existing files are never overwritten.\n"
    "  Options end at the first operand; \"--\" ends them too, for a DATAFILE that starts with '-'.\n";

// A whole decimal number within [low, high]; no sign, no blanks, no trailing text.
bool ParseCount(const char* text, long low, long high, long& value) {
    if (*text == '\0' || std::strlen(text) > 9)
        return false;
    long result = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        result = result * 10 + (*p - '0');
    }
    if (result < low || result > high)
        return false;
    value = result;
    return true;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "halvor32-mkwire: %s\n", message.c_str());
    return 1;
}

std::string Reason(const platform::File& file) { return std::strerror(file.Error()); }

// The data file's blocks, reserved now. A file system that cannot reserve gets zeros written over
// the whole length instead, which takes the blocks just the same.
bool AllocateBlocks(platform::File& file, std::int64_t size) {
    if (file.Allocate(size))
        return true;
    if (file.Error() != EOPNOTSUPP)
        return false;
    std::fprintf(stderr, "halvor32-mkwire: the file system cannot reserve blocks; writing zeros instead\n");
    const std::vector<std::uint8_t> zeros(std::size_t{1} << 20, 0);
    for (std::int64_t at = 0; at < size;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(size - at, static_cast<std::int64_t>(zeros.size())));
        if (!file.WriteAt(zeros.data(), count, at))
            return false;
        at += static_cast<std::int64_t>(count);
    }
    return true;
}

// The folders on the way to path that are missing, made one level after another (0755). Whatever
// cannot be made shows in the reason the file's own create then fails with.
void MakeParentFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (!platform::IsDirectory(folder))
            platform::MakeDirectory(folder);
    }
}

// Removes what this run created when a later step fails, so a retry finds no half-made store.
class CreatedFile {
public:
    explicit CreatedFile(std::string path) : m_path(std::move(path)) {}
    ~CreatedFile() {
        if (!m_keep) {
            m_file.Close();
            platform::RemoveFile(m_path);
        }
    }
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;

    bool Create() {
        // The browsing program reads both files, so they are readable by others.
        m_created = m_file.Open(m_path, platform::File::ReadWrite | platform::File::Create |
                                             platform::File::Exclusive | platform::File::NoFollow, 0644);
        m_keep = !m_created;
        return m_created;
    }
    platform::File& File() { return m_file; }
    void Keep() { m_keep = true; }

private:
    std::string m_path;
    platform::File m_file;
    bool m_created = false;
    bool m_keep = true;
};

} // namespace

int main(int argc, char** argv) {
    if (const int code = AnswerProgramOptions(argc, argv, "halvor32-mkwire", kUsage); code >= 0)
        return code;
    const int first = FirstOperand(argc, argv);
    if (argc - first != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* const* operands = argv + first;
    const std::string dataPath = operands[0];
    long frames = 0;
    long storyCount = 0;
    if (!ParseCount(operands[1], 2, kMaxFrames, frames))
        return Fail(std::string("FRAMES must be a whole number from 2 to 65536, not \"") + operands[1] + "\"");
    if (!ParseCount(operands[2], 1, kMaxStoryCount, storyCount))
        return Fail(std::string("STORYCOUNT must be a whole number from 1 to 65535, not \"") + operands[2] + "\"");

    const CFilename name(dataPath);
    if (name.GetTitle().empty())
        return Fail("cannot derive the index name from \"" + dataPath + "\"");
    const std::string indexPath = name.GetPath() + name.GetTitle() + ".IDX";
    if (indexPath == dataPath)
        return Fail("the data file may not itself be named like its index: \"" + dataPath + "\"");
    for (const std::string& path : {dataPath, indexPath})
        if (platform::PathExists(path))
            return Fail(path + " exists; not overwriting it");

    const tagStoryHeader placeholder = PlaceholderHeader(0, 0);
    std::vector<std::uint8_t> start(2 * kFrameSize, 0);
    EncodeHeaderFrame(placeholder, start.data());
    EncodeBreakFrame(0, start.data() + kFrameSize);

    std::vector<tagWireIndexEntry> index(static_cast<std::size_t>(storyCount));
    for (tagWireIndexEntry& entry : index)
        entry.SetEmpty();
    EncodeIndexEntry(placeholder, index[0]);

    MakeParentFolders(dataPath);
    CreatedFile data(dataPath);
    if (!data.Create())
        return Fail("cannot create " + dataPath + ": " + Reason(data.File()));
    const std::int64_t dataSize = static_cast<std::int64_t>(frames) * kFrameSize;
    if (!AllocateBlocks(data.File(), dataSize))
        return Fail("cannot reserve " + std::to_string(dataSize) + " bytes on disk for " + dataPath + ": " +
                    Reason(data.File()));
    if (!data.File().SetLength(dataSize) || !data.File().WriteAt(start.data(), start.size(), 0) || !data.File().Sync())
        return Fail("cannot write " + dataPath + ": " + Reason(data.File()));

    CreatedFile indexFile(indexPath);
    if (!indexFile.Create())
        return Fail("cannot create " + indexPath + ": " + Reason(indexFile.File()));
    if (!indexFile.File().WriteAt(index.data(), index.size() * kIndexEntrySize, 0) || !indexFile.File().Sync())
        return Fail("cannot write " + indexPath + ": " + Reason(indexFile.File()));

    data.Keep();
    indexFile.Keep();
    std::printf("%s: %ld frames\n%s: %ld index slots\n", dataPath.c_str(), frames, indexPath.c_str(), storyCount);
    return 0;
}
