// The ftp file's own line reader (the one that reads the GUID file of the article feeds, here on
// its local copy) on any file, between reads and seeks of any size: a line runs to the first CR or
// LF; LF takes a CR right behind it along, a run of CRs is one line end and takes an LF right
// behind it along; the file's last line needs no end. Each line and the position after it are
// those; a read brings the bytes from the position on; the end of the file reads as no line.
// A line longer than the reader's look-ahead comes in pieces, each a piece of the file from the
// position on. Input: a byte with the number of operations, three bytes per operation (kind, 16-
// bit size), then the file.
#include "FuzzSupport.h"

#include "access/FTPFile.h"

#include <string>

namespace {

// Beyond this many bytes to its end a line may come in pieces.
constexpr std::size_t kWholeLines = 60000;

struct Line {
    std::string text;
    std::size_t next = 0;  // where the reader goes on
};

Line LineAt(std::string_view bytes, std::size_t at) {
    const std::size_t end = std::min(bytes.find_first_of("\r\n", at), bytes.size());
    Line line{std::string(bytes.substr(at, end - at)), end};
    if (end == bytes.size())
        return line;
    if (bytes[end] == '\n') {
        line.next = end + 1 + (end + 1 < bytes.size() && bytes[end + 1] == '\r' ? 1 : 0);
        return line;
    }
    std::size_t run = end;
    while (run < bytes.size() && bytes[run] == '\r')
        ++run;
    line.next = run < bytes.size() && bytes[run] == '\n' ? run + 1 : run;
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const int operations = input.Byte() % 32;
    std::string kinds;
    std::vector<std::uint16_t> amounts;
    for (int i = 0; i < operations; ++i) {
        kinds += static_cast<char>(input.Byte() % 4);
        amounts.push_back(input.Word());
    }
    const std::string bytes(input.Rest());
    const std::string path = fuzz::ScratchFolder() + "guid.txt";
    fuzz::WriteWhole(path, bytes);

    CFTPFile file;
    FUZZ_CHECK(file.Open(path, CFileString::modeRead | CFileString::shareDenyWrite));
    std::size_t at = 0;
    auto readLine = [&] {
        std::string text = "stale";
        const bool got = file.ReadString(text);
        FUZZ_CHECK(got == (at < bytes.size()));
        if (!got) {
            FUZZ_CHECK(text.empty());
            return false;
        }
        const Line line = LineAt(bytes, at);
        const auto position = static_cast<std::size_t>(file.GetBufferedPosition());
        if (line.next - at <= kWholeLines) {
            FUZZ_CHECK(text == line.text && position == line.next);
        } else {
            FUZZ_CHECK(bytes.compare(at, text.size(), text) == 0 && position > at && position - at >= text.size());
        }
        at = position;
        return true;
    };
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::size_t amount = amounts[i];
        switch (kinds[i]) {
        case 0: readLine(); break;
        case 1: {
            std::string got(amount, '\0');
            const std::size_t n = file.Read(got.data(), amount);
            FUZZ_CHECK(n == std::min(amount, bytes.size() - std::min(at, bytes.size())));
            FUZZ_CHECK(bytes.compare(std::min(at, bytes.size()), n, got, 0, n) == 0);
            at += n;
            FUZZ_CHECK(static_cast<std::size_t>(file.GetBufferedPosition()) == at);
            break;
        }
        case 2: {
            const std::size_t target = amount * 4 % (bytes.size() + 1);
            FUZZ_CHECK(file.Seek(static_cast<std::int32_t>(target), CFileString::begin) == static_cast<std::int32_t>(target));
            at = target;
            break;
        }
        default: {
            const std::size_t back = std::min<std::size_t>(amount % 200, at);
            FUZZ_CHECK(file.Seek(-static_cast<std::int32_t>(back), CFileString::current) == static_cast<std::int32_t>(at - back));
            at -= back;
            break;
        }
        }
    }
    while (readLine()) {
    }
    file.Close();
    return 0;
}
