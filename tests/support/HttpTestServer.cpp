/*
 * Starts http_server.py in a temporary folder and reads back what it recorded. The constructor
 * passes the server its record file, fixtures folder and options. SetFixture and Release change
 * what is served by writing files. Requests parses the record file afresh on each call, so it
 * returns every request logged so far.
 */
#include "support/HttpTestServer.h"

#include "platform/FileSystem.h"

#include <cstdio>
#include <sys/stat.h>

namespace testsupport {

std::string RecordedRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (platform::EqualsNoCase(key, name))
            return value;
    return "<none>";
}

// Static and given the folder because it runs inside the constructor's initializer list; m_dir is
// declared before m_process, so it already exists by then. The fixtures folder is made before the
// server starts, and an existing folder is simply left as it is.
std::vector<std::string> HttpTestServer::Arguments(const TempDir& dir, const Options& options) {
    mkdir((dir / "fixtures").c_str(), 0755);
    std::vector<std::string> args{dir / "requests.log", dir / "fixtures"};
    if (options.tls)
        args.insert(args.end(), {"--tls", dir.Path()});
    if (!options.auth.empty())
        args.insert(args.end(), {"--auth", options.auth});
    if (options.port != 0)
        args.insert(args.end(), {"--port", std::to_string(options.port)});
    return args;
}

HttpTestServer::HttpTestServer(const Options& options)
    : m_tls(options.tls), m_process("http_server.py", Arguments(m_dir, options)) {}

std::string HttpTestServer::Url(const std::string& path) const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port()) + path;
}

void HttpTestServer::SetFixture(const std::string& name, const std::string& bytes) const {
    // Written beside and renamed over, so a request never reads half a fixture.
    const std::string path = m_dir / ("fixtures/" + name);
    WriteFileBytes(path + ".new", bytes);
    std::rename((path + ".new").c_str(), path.c_str());
}

std::vector<RecordedRequest> HttpTestServer::Requests() const {
    std::vector<RecordedRequest> requests;
    const std::string record = ReadFileBytes(m_dir / "requests.log");
    std::size_t at = 0;
    while (at < record.size()) {
        std::size_t end = record.find('\n', at);
        if (end == std::string::npos)
            end = record.size();
        const std::string line = record.substr(at, end - at);
        at = end + 1;
        // A line such as "request GET /a b HTTP/1.1" splits at the first space after the prefix
        // and at the last space, giving method "GET", target "/a b" and version "HTTP/1.1", so a
        // target may hold spaces.
        if (line.rfind("request ", 0) == 0) {
            RecordedRequest request;
            const std::size_t first = line.find(' ', 8);
            const std::size_t last = line.rfind(' ');
            request.method = line.substr(8, first - 8);
            request.target = line.substr(first + 1, last - first - 1);
            request.version = line.substr(last + 1);
            requests.push_back(request);
        } else if (requests.empty()) {
            // Lines before the first request line have no request to attach to.
            continue;
        } else if (line == "tls yes") {
            requests.back().tls = true;
        } else if (line.rfind("header ", 0) == 0) {
            const std::size_t colon = line.find(": ", 7);
            requests.back().headers.emplace_back(line.substr(7, colon - 7), line.substr(colon + 2));
        }
    }
    return requests;
}

} // namespace testsupport
