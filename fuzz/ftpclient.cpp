// The FTP client beyond its reply lines, through the file layer's own calls: a folder listing
// (FindFirst and FindNext on an ftp URL) and a download (Open of an ftp URL, then Read), from a
// server on loopback that serves any listing and any file, with its transfer replies in any of
// the forms servers give. Served plainly (the preliminary reply, the data, its close, the final
// reply), the names listed are the last parts of the plain files the listing parser recognises
// in the listing's lines, up to a line holding only a CR (or an entry whose last part is empty,
// which the file layer's callers take for the end); and the file is taken when the listing names
// it with no other byte count, and reads back byte for byte.
// Served otherwise (a refusal, an aborted transfer, the data before the preliminary reply), the
// calls end without hanging. Input: a byte of serving forms (bits 0-1 how the transfers start,
// bits 2-3 how they end, bit 4 whether the file is fetched too), the listing's length (16 bits),
// the listing, then the file.
#include "FuzzSupport.h"
#include "support/SkipClock.h"

#include "access/FTPFile.h"
#include "access/FtpParse.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the server serves next, set by the harness before each call.
struct Serving {
    std::mutex mutex;
    std::string listing;
    std::string file;
    int start = 0;  // 0 "150", 1 "125", 2 refused, 3 the data before "150"
    int end = 0;    // 0 "226", 1 "250", 2 "426" after half the data, 3 "451" after all of it
};

// A server of one client at a time, for the whole run: the station keeps its session.
class Server {
public:
    Server() : m_listener(fuzz::ListenOnLoopback(m_port)) { m_thread = std::thread([this] { Run(); }); }
    std::uint16_t Port() const { return m_port; }
    Serving& Next() { return m_serving; }

private:
    void Run() {
        for (;;) {
            const int control = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (control < 0)
                continue;
            Serve(control);
            ::close(control);
        }
    }

    void Serve(int control) {
        fuzz::ServeFtpControl(control, [this](int control, int& dataListener, const std::string& verb, const std::string&) {
            if ((verb != "LIST" && verb != "RETR") || dataListener < 0)
                return fuzz::SendAll(control, "500 unknown command\r\n");
            const bool going = Transfer(control, dataListener, verb == "LIST");
            ::close(dataListener);
            dataListener = -1;
            return going;
        });
    }

    // False when the control connection is gone.
    bool Transfer(int control, int dataListener, bool listing) {
        std::string bytes;
        int start = 0;
        int end = 0;
        {
            std::lock_guard lock(m_serving.mutex);
            bytes = listing ? m_serving.listing : m_serving.file;
            start = m_serving.start;
            end = m_serving.end;
        }
        if (start == 2)
            return fuzz::SendAll(control, "550 no such thing\r\n");
        if (start != 3 && !fuzz::SendAll(control, start == 1 ? "125 data connection open\r\n" : "150 here it comes\r\n"))
            return false;
        const int data = fuzz::AcceptData(dataListener);
        if (data >= 0) {
            fuzz::SendAll(data, end == 2 ? std::string_view(bytes).substr(0, bytes.size() / 2) : std::string_view(bytes));
            ::close(data);
        }
        if (start == 3 && !fuzz::SendAll(control, "150 here it comes\r\n"))
            return false;
        static const char* const kEnds[] = {"226 transfer complete\r\n", "250 done\r\n",
                                            "426 connection closed; transfer aborted\r\n", "451 local error\r\n"};
        return fuzz::SendAll(control, kEnds[end]);
    }

    Serving m_serving;
    std::uint16_t m_port = 0;
    int m_listener = -1;
    std::thread m_thread;
};

Server& TheServer() {
    // Left running at exit: the process ends with it.
    static Server* const server = new Server;
    return *server;
}

// The plain files a listing gives: the recognised lines' entries up to a line holding only a
// CR, each named by its last part.
struct Listed {
    std::string name;
    bool sized = false;
    std::int64_t size = 0;
};
std::vector<Listed> ListedFiles(std::string_view listing) {
    std::vector<Listed> files;
    CFtpParse parser;
    while (!listing.empty()) {
        const std::size_t lf = listing.find('\n');
        const std::string line(listing.substr(0, lf));
        listing.remove_prefix(lf == std::string_view::npos ? listing.size() : lf + 1);
        if (line == "\r")
            break;
        FtpParseResult entry;
        if (parser.ParseLine(entry, line.data(), static_cast<int>(line.size())) == 0 || entry.m_bTryCwd)
            continue;
        std::string name = entry.m_strName;
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        if (!name.empty() && (name.back() == '\\' || name.back() == '/'))
            name.pop_back();
        name.erase(0, name.find_last_of("\\/") + 1);
        files.push_back({name, entry.m_nSizeType == 1, entry.m_nSize});
    }
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static testsupport::SkipClock clock;
    static platform::ScopedClock useClock(clock);
    Server& server = TheServer();
    fuzz::Input input(data, size);
    const std::uint8_t forms = input.Byte();
    const std::string listing(input.Take(input.Word()));
    const std::string file(input.Rest());
    const int start = forms & 3;
    const int end = (forms >> 2) & 3;
    const bool plain = start <= 1 && end <= 1;
    {
        Serving& next = server.Next();
        std::lock_guard lock(next.mutex);
        next.listing = listing;
        next.file = file;
        next.start = start;
        next.end = end;
    }
    const std::string root = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/in/";

    // An entry whose last part is empty reads as the end of the listing.
    std::vector<Listed> listed = ListedFiles(listing);
    listed.erase(std::find_if(listed.begin(), listed.end(), [](const Listed& e) { return e.name.empty(); }), listed.end());
    CFTPFile folder;
    std::string name;
    int found = 0;
    std::vector<std::string> names;
    const int level = folder.FindFirst(root + "|wire|s3cret|", name, &found);
    for (; !name.empty(); name = folder.FindNext(level))
        names.push_back(name);
    folder.FindClose(level);
    if (plain) {
        std::vector<std::string> expected;
        for (const Listed& file : listed)
            expected.push_back(file.name);
        FUZZ_CHECK(names == expected);
    }

    if (forms & 0x10) {
        // The file is taken when the listing names it, as the entry of its name (in any case), else
        // the only entry, and gives no other byte count.
        auto pick = std::find_if(listed.begin(), listed.end(), [](const Listed& e) { return e.name == "story.txt"; });
        if (pick == listed.end())
            pick = std::find_if(listed.begin(), listed.end(),
                                [](const Listed& e) { return platform::EqualsNoCase(e.name, "story.txt"); });
        if (pick == listed.end() && listed.size() == 1)
            pick = listed.begin();
        const bool takes = pick != listed.end() && (!pick->sized || pick->size == static_cast<std::int64_t>(file.size()));
        CFTPFile download;
        const bool opened = download.Open(root + "story.txt|wire|s3cret|", CFileString::modeRead);
        if (plain)
            FUZZ_CHECK(opened == takes);
        if (opened) {
            std::string got(file.size() + 1, '\0');
            got.resize(download.Read(got.data(), got.size()));
            if (plain)
                FUZZ_CHECK(got == file);
            download.Close();
        }
    }
    return 0;
}
