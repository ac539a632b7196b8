// A watched folder on an FTP server, through the folder input and CFtpFolderAccess, against a
// server on loopback whose folder is a model: files of any name and bytes, listed as UNIX or EPLF
// lines, timed by MDTM to the second, to the millisecond or not at all; writers replace, add and
// remove files at chosen moments (before a listing, a download or a time asked for). The service
// has no end markers, so each file read is one story, which the pipeline reports kept or not.
// - Each story is the bytes of one version some file had (a zero byte stored as 0x80).
// - No delete takes a version whose bytes no story reported kept has carried (each kept story
//   answers for one delete); an empty file needs none, the station's list file neither.
// - Every command names the folder (a listing) or a file in it: no '/' in the name, not "." or
//   "..", and only the list file is ever written.
// A writer never comes between the last look at a file and its delete: no FTP client can close
// that gap, and no moment chosen here falls into it.
// Input: a byte of the server's ways (bit 0 EPLF listings, then the MDTM kind), a byte of the
// service's (bit 0 scan twice, then the minimum passes), a byte of which stories are kept (bit by
// bit, over and over), a file count and the files (a name byte: bit 0 a name up to a zero byte
// follows; an age byte; a 16-bit length and the bytes), a writer count and the writers (the
// moment, the file, a 16-bit length and the bytes; a length of 0xFFFF removes the file).
#include "FuzzSupport.h"

#include "capture/ComWireService.h"
#include "capture/FolderInput.h"
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kFolder = "/in/";
constexpr int kPolls = 60;
constexpr int kQuietPolls = 6;
constexpr std::uint64_t kPollMs = 15000;  // a quarter of a listing's minute between polls
constexpr std::uint16_t kRemove = 0xFFFF;

// The station's time and the server's, one clock: a second by Now() is a thousand milliseconds
// by MonotonicMs(). Real time runs on, so time-outs keep their length; sleeps are skipped.
class FolderClock : public platform::IClock {
public:
    std::time_t Now() const override { return static_cast<std::time_t>(EpochMs() / 1000); }
    std::uint64_t MonotonicMs() const override { return Elapsed() + m_skippedMs; }
    void SleepMs(std::uint32_t ms) override { m_skippedMs += ms; }
    void Skip(std::uint64_t ms) { m_skippedMs += ms; }
    std::uint64_t EpochMs() const { return m_startEpochMs + MonotonicMs(); }

private:
    static std::uint64_t Elapsed() {
        static const auto start = std::chrono::steady_clock::now();
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
    const std::uint64_t m_startEpochMs = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
    std::atomic<std::uint64_t> m_skippedMs{0};
};

FolderClock& TheClock() {
    static FolderClock clock;
    return clock;
}

std::string Stored(std::string bytes) {
    std::replace(bytes.begin(), bytes.end(), '\0', '\x80');
    return bytes;
}

struct Version {
    std::string bytes;
    std::uint64_t epochMs = 0;
};

// A writer's change, made before the reading command (LIST, RETR, MDTM) it is due at.
struct Writer {
    std::size_t at = 0;
    std::string name;
    bool remove = false;
    std::string bytes;
};

// The folder as the server holds it, what the harness has seen of stories, and the rules.
struct Model {
    std::mutex mutex;
    std::map<std::string, Version> files;
    std::vector<Writer> writers;
    std::size_t readingCommands = 0;
    std::size_t changes = 0;  // files written or deleted
    std::map<std::string, int> keptStories;  // stored bytes -> kept stories not yet answering for a delete
    std::map<std::string, int> versions;     // stored bytes of every version the folder had

    void Clear() {
        files.clear();
        writers.clear();
        readingCommands = 0;
        changes = 0;
        keptStories.clear();
        versions.clear();
    }
    void Put(const std::string& name, const std::string& bytes, std::uint64_t epochMs) {
        files[name] = Version{bytes, epochMs};
        ++changes;
        ++versions[Stored(bytes)];
    }
};

// One of the server's ways: its listing form and what it makes of MDTM.
struct Ways {
    bool eplf = false;
    int mdtm = 0;  // 0 not understood, 1 seconds, 2 milliseconds
};

// The name a command's path gives inside the folder; false when the path is not in it.
bool NameInFolder(const std::string& path, std::string& name) {
    if (path.rfind(kFolder, 0) != 0)
        return false;
    name = path.substr(std::string(kFolder).size());
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string ListingLine(const std::string& name, const Version& version, bool eplf) {
    const std::time_t seconds = static_cast<std::time_t>(version.epochMs / 1000);
    if (eplf)
        return "+i" + std::to_string(seconds) + ",m" + std::to_string(seconds) + ",s" +
               std::to_string(version.bytes.size()) + ",r,\t" + name + "\r\n";
    std::tm at{};
    gmtime_r(&seconds, &at);
    char date[32];
    std::strftime(date, sizeof date, "%b %d %H:%M", &at);
    return "-rw-r--r--   1 owner    group  " + std::to_string(version.bytes.size()) + " " + date + " " + name + "\r\n";
}

std::string MdtmReply(const Version& version, int kind) {
    const std::time_t seconds = static_cast<std::time_t>(version.epochMs / 1000);
    std::tm at{};
    gmtime_r(&seconds, &at);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &at);
    std::string reply = std::string("213 ") + stamp;
    if (kind == 2) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03u", static_cast<unsigned>(version.epochMs % 1000));
        reply += fraction;
    }
    return reply + "\r\n";
}

// A server of one way for the whole run; each control connection has a thread of its own.
class Server {
public:
    Server(Model& model, Ways ways) : m_Model(model), m_Ways(ways), m_listener(fuzz::ListenOnLoopback(m_port)) {
        std::thread([this] { Run(); }).detach();
    }
    std::string Folder() const { return "ftp://127.0.0.1:" + std::to_string(m_port) + "/in|wire|s3cret|"; }

private:
    void Run() {
        for (;;) {
            const int control = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (control >= 0)
                std::thread([this, control] {
                    Serve(control);
                    ::close(control);
                }).detach();
        }
    }

    void Serve(int control) {
        fuzz::ServeFtpControl(control, [this](int control, int& dataListener, const std::string& verb, const std::string& path) {
            if (verb != "LIST" && verb != "RETR" && verb != "STOR")
                return fuzz::SendAll(control, Reply(verb, path));
            const bool going = Transfer(control, dataListener, verb, path);
            if (dataListener >= 0)
                ::close(dataListener);
            dataListener = -1;
            return going;
        });
    }

    // Before a command that reads the folder, the writers due now.
    void Reading() {
        const std::size_t now = m_Model.readingCommands++;
        for (const Writer& writer : m_Model.writers) {
            if (writer.at != now)
                continue;
            if (writer.remove)
                m_Model.files.erase(writer.name);
            else
                m_Model.Put(writer.name, writer.bytes, TheClock().EpochMs());
        }
    }

    std::string Reply(const std::string& verb, const std::string& path) {
        std::string name;
        if (verb == "MDTM" || verb == "DELE" || verb == "SIZE" || verb == "CWD" || verb == "MKD" || verb == "RNFR" ||
            verb == "RNTO")
            FUZZ_CHECK(NameInFolder(path, name));
        std::lock_guard lock(m_Model.mutex);
        if (verb == "MDTM") {
            Reading();
            if (m_Ways.mdtm == 0)
                return "500 MDTM not understood\r\n";
            const auto file = m_Model.files.find(name);
            return file == m_Model.files.end() ? "550 no such file\r\n" : MdtmReply(file->second, m_Ways.mdtm);
        }
        if (verb == "DELE") {
            const auto file = m_Model.files.find(name);
            if (file == m_Model.files.end())
                return "550 no such file\r\n";
            if (name != CFolderInput::kScanTwiceListName && !file->second.bytes.empty()) {
                int& kept = m_Model.keptStories[Stored(file->second.bytes)];
                FUZZ_CHECK(kept > 0);
                --kept;
            }
            m_Model.files.erase(file);
            ++m_Model.changes;
            return "250 deleted\r\n";
        }
        return "550 not here\r\n";
    }

    // False when the control connection is gone.
    bool Transfer(int control, int dataListener, const std::string& verb, const std::string& path) {
        std::string name;
        std::string listing;
        std::string bytes;
        {
            std::lock_guard lock(m_Model.mutex);
            if (verb == "LIST") {
                // The folder's listing, or a file's own before its download.
                FUZZ_CHECK(path == kFolder || path + "/" == kFolder || NameInFolder(path, name));
                Reading();
                for (const auto& [listed, version] : m_Model.files)
                    listing += ListingLine(listed, version, m_Ways.eplf);
            } else {
                FUZZ_CHECK(NameInFolder(path, name));
                FUZZ_CHECK(verb == "RETR" || name == CFolderInput::kScanTwiceListName);
                if (verb == "RETR") {
                    Reading();
                    const auto file = m_Model.files.find(name);
                    if (file == m_Model.files.end())
                        return fuzz::SendAll(control, "550 no such file\r\n");
                    bytes = file->second.bytes;
                }
            }
        }
        if (dataListener < 0)
            return fuzz::SendAll(control, "425 no data connection\r\n");
        if (!fuzz::SendAll(control, "150 here it comes\r\n"))
            return false;
        const int data = fuzz::AcceptData(dataListener);
        if (data >= 0) {
            if (verb == "STOR") {
                char buffer[4096];
                for (ssize_t n; (n = ::recv(data, buffer, sizeof buffer, 0)) > 0;)
                    bytes.append(buffer, static_cast<std::size_t>(n));
                std::lock_guard lock(m_Model.mutex);
                m_Model.Put(name, bytes, TheClock().EpochMs());
            } else {
                fuzz::SendAll(data, verb == "LIST" ? listing : bytes);
            }
            ::close(data);
        }
        return fuzz::SendAll(control, "226 transfer complete\r\n");
    }

    Model& m_Model;
    const Ways m_Ways;
    std::uint16_t m_port = 0;
    int m_listener = -1;
};

Model& TheModel() {
    static Model model;
    return model;
}

// A server for each of the six ways, left running at exit: the station keeps a session with each.
Server& ServerOf(Ways ways) {
    static std::map<int, Server*> servers;
    const int key = (ways.eplf ? 3 : 0) + ways.mdtm;
    auto& server = servers[key];
    if (server == nullptr)
        server = new Server(TheModel(), ways);
    return *server;
}

std::string NameOf(fuzz::Input& input, int index) {
    if ((input.Byte() & 1) == 0)
        return "story" + std::to_string(index) + ".txt";
    std::string name(input.Until('\0'));
    std::replace(name.begin(), name.end(), '\n', '_');
    return name.empty() ? "x" : name.substr(0, 60);
}

std::string BytesOf(fuzz::Input& input, std::uint16_t length) { return std::string(input.Take(length % 8192)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static platform::ScopedClock useClock(TheClock());
    static fuzz::QuietStation station;
    fuzz::Input input(data, size);
    const std::uint8_t waysByte = input.Byte();
    const Ways ways{(waysByte & 1) != 0, (waysByte >> 1) % 3};
    const std::uint8_t serviceByte = input.Byte();
    const std::uint8_t keptBits = input.Byte();
    station.settings.m_nScanTwiceMinPasses = (serviceByte >> 1) % 3;
    station.settings.m_nFolderDelayTicks = 1;
    Server& server = ServerOf(ways);
    Model& model = TheModel();

    std::vector<std::string> names;
    {
        std::lock_guard lock(model.mutex);
        model.Clear();
        const int files = 1 + input.Byte() % 4;
        for (int i = 0; i < files; ++i) {
            names.push_back(NameOf(input, i));
            const std::uint64_t age = input.Byte() * 30000u;
            model.Put(names.back(), BytesOf(input, input.Word()), TheClock().EpochMs() - age);
        }
        const int writers = input.Byte() % 5;
        for (int i = 0; i < writers; ++i) {
            Writer writer;
            writer.at = input.Byte() % 32;
            const std::uint8_t file = input.Byte();
            writer.name = file < names.size() ? names[file] : "new" + std::to_string(file) + ".txt";
            const std::uint16_t length = input.Word();
            writer.remove = length == kRemove;
            writer.bytes = BytesOf(input, length);
            model.writers.push_back(writer);
        }
    }

    auto service = std::make_unique<CComWireService>(station);
    service->ConfigureInput("4," + server.Folder() + ((serviceByte & 1) ? ",ScanTwice" : ""), 100);
    service->SetEndMarkers(nullptr, nullptr, nullptr, true);
    FUZZ_CHECK(service->Input() != nullptr);
    int stories = 0;
    // Until a spell of polls longer than a listing's minute brought no story and no change, with
    // every writer done.
    std::size_t changes = 0;
    for (int poll = 0, quiet = 0; poll < kPolls && quiet < kQuietPolls; ++poll, ++quiet) {
        const std::uint8_t* raw = nullptr;
        int n = 0;
        if (service->ReadStory(&raw, &n)) {
            const std::string story(service->m_szStory.get(), static_cast<std::size_t>(service->m_nStoryLength));
            const bool kept = (keptBits >> (stories++ % 8) & 1) == 0;
            {
                std::lock_guard lock(model.mutex);
                FUZZ_CHECK(model.versions.count(story) == 1);
                if (kept)
                    ++model.keptStories[story];
            }
            service->ResetStory();
            service->StoryDone(kept);
            quiet = 0;
        }
        FUZZ_CHECK(service->Input()->WaitIdle(60000));
        TheClock().Skip(kPollMs);
        std::lock_guard lock(model.mutex);
        if (model.changes != changes ||
            std::any_of(model.writers.begin(), model.writers.end(), [&](const Writer& w) { return w.at >= model.readingCommands; }))
            quiet = 0;
        changes = model.changes;
    }
    service->Input()->Stop();
    return 0;
}
