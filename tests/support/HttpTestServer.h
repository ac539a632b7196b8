#pragma once
#include "support/ServerProcess.h"
#include "support/TempDir.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// One request as tests/servers/http_server.py recorded it, before it answered.
struct RecordedRequest {
    std::string method, target, version;
    bool tls = false;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    // The value of the first header of that name (any case), "<none>" without one.
    std::string Header(const std::string& name) const;
};

// http_server.py on 127.0.0.1 with a folder of its own for fixtures, the request record and the
// certificate. Stopped when the object goes.
class HttpTestServer {
public:
    struct Options {
        bool tls = false;
        std::string auth;  // "USER:PASSWORD" guards /private/
        int port = 0;      // 0: the system picks one
    };
    HttpTestServer() : HttpTestServer(Options{}) {}
    explicit HttpTestServer(const Options& options);

    bool IsReady() const { return m_process.IsReady(); }
    int Port() const { return m_process.Port(); }
    // "http://127.0.0.1:PORT" (https with tls) followed by the path.
    std::string Url(const std::string& path) const;
    // Served at "/" + name from the next request on.
    void SetFixture(const std::string& name, const std::string& bytes) const;
    // "/held/" + name answers, the requests already waiting and every later one.
    void Release(const std::string& name) const { SetFixture(name + ".released", ""); }
    std::string CaFile() const { return m_dir / "cert.pem"; }
    std::vector<RecordedRequest> Requests() const;

private:
    static std::vector<std::string> Arguments(const TempDir& dir, const Options& options);

    TempDir m_dir;
    bool m_tls;
    ServerProcess m_process;
};

} // namespace testsupport
