// Service lines and the URLs in them: ConfigureInput on the line (serial specs are left out: they
// open devices), the URL splitter, the credentials of a URL and the masked text of each. Whatever
// shows a line never shows its password. A line that gets no message box has the input it names:
// an http or https URL with the user and password that follow it, else a folder (its text ending
// in '\') read twice when the next field says "ScanTwice", one named from nowhere ("IN") lying in
// the base folder; a line without an input text gets its box.
#include "FuzzSupport.h"

#include "access/FtpPath.h"
#include "capture/ComWireService.h"
#include "capture/FolderInput.h"
#include "capture/UrlInput.h"
#include "foundation/UrlCoding.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// A station that keeps the message boxes a line gets.
class RecordingStation : public fuzz::QuietStation {
public:
    void ShowMessageBox(const std::string& text) override { boxes.push_back(text); }
    std::vector<std::string> boxes;
};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Credentials a URL gives in its user information: not empty, and not text behind a bar, where a
// folder's own password goes (the URL form stands in front of the bars).
bool UrlCredentials(const std::string& url, std::string& user, std::string& password) {
    const std::size_t scheme = url.find("://");
    return scheme != std::string::npos && url.rfind('|', scheme) == std::string::npos &&
           CredentialsInUrl(url, user, password) && !password.empty();
}

// The user information still stands right behind the scheme of the shown text.
bool ShowsUserInfo(const std::string& shown, const std::string& user, const std::string& password) {
    const std::size_t scheme = shown.find("://");
    return scheme != std::string::npos && shown.compare(scheme + 3, user.size() + password.size() + 2,
                                                        user + ":" + password + "@") == 0;
}

void CheckUrl(const std::string& url) {
    FtpUrl parts;
    if (SplitFtpUrl(url, parts)) {
        FUZZ_CHECK(!parts.server.empty() && parts.server.find('@') == std::string::npos);
        FUZZ_CHECK(parts.port != 0);
        FUZZ_CHECK(!parts.object.empty() && parts.object.front() == '/');
    }
    const std::string masked = MaskPathPassword(url);
    std::string user;
    std::string password;
    if (UrlCredentials(url, user, password))
        FUZZ_CHECK(!ShowsUserInfo(masked, user, password));
    // Bars in a URL's user information belong to its password; elsewhere the second bar starts one.
    std::string path = url;
    if (url.find('@') == std::string::npos && SplitPathIdPassword(path, user, password) && !password.empty()) {
        const std::size_t second = masked.find('|', masked.find('|') + 1);
        FUZZ_CHECK(second != std::string::npos && masked.compare(second + 1, 4, "****") == 0);
        FUZZ_CHECK(masked.find('|', second + 1) == std::string::npos || masked.compare(second + 5, 1, "|") == 0);
    }
}

std::string Field(const std::string& text, std::size_t index) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < index && from != std::string::npos; ++i)
        from = text.find(',', from) == std::string::npos ? std::string::npos : text.find(',', from) + 1;
    if (from == std::string::npos)
        return {};
    return text.substr(from, text.find(',', from) - from);
}

// The input the line names, against what ConfigureInput made of it.
void CheckInput(const CComWireService& service, const std::string& line, bool boxed) {
    const std::string spec = line.substr(line.find(',') + 1);
    const std::string input = Field(spec, 0);
    const bool url = platform::EqualsNoCase(spec.substr(0, 5), "http:") || platform::EqualsNoCase(spec.substr(0, 6), "https:");
    const bool drive = input.size() >= 2 && input[1] == ':' && std::isalpha(static_cast<unsigned char>(input[0]));
    const bool relative = !url && !input.empty() && input[0] != '/' && input[0] != '\\' && !drive && !IsUrlPath(input);
    if (input.empty())
        FUZZ_CHECK(boxed);
    if (boxed)
        return;
    FUZZ_CHECK(service.Input() != nullptr);
    if (url) {
        FUZZ_CHECK(service.m_nInputType == CComWireService::kInputUrl && dynamic_cast<CUrlInput*>(service.Input()));
        const std::string rest = spec.find(',') == std::string::npos ? std::string() : spec.substr(spec.find(',') + 1);
        FUZZ_CHECK(service.m_strInput == input && service.m_strUrlUser == Field(rest, 0));
        FUZZ_CHECK(service.m_strUrlPassword == (rest.find(',') == std::string::npos ? "" : rest.substr(rest.find(',') + 1)));
    } else {
        FUZZ_CHECK(service.m_nInputType == CComWireService::kInputFolder && dynamic_cast<CFolderInput*>(service.Input()));
        std::string folder = input;
        if (relative) {
            std::replace(folder.begin(), folder.end(), '\\', '/');
            folder = platform::BaseFolder() + folder;
        }
        FUZZ_CHECK(service.m_strInput == (folder.back() == '\\' ? folder : folder + '\\'));
        FUZZ_CHECK(service.m_bScanTwice == (platform::EqualsNoCase(Field(spec, 1), "ScanTwice") ? 1 : 0));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::string line(input.Until('\n'));
    CheckUrl(line);
    CheckUrl(std::string(input.Rest()));

    const std::size_t comma = line.find(',');
    const bool serial = comma != std::string::npos && comma + 1 < line.size() &&
                        static_cast<signed char>(line[comma + 1]) <= '9' && line[comma + 1] != '/';
    if (serial || (comma != std::string::npos && comma + 1 == line.size()))
        return 0;
    RecordingStation station;
    {
        CComWireService service(station);
        service.ConfigureInput(line, 1);
        if (!station.boxes.empty())
            FUZZ_CHECK(service.Input() == nullptr || service.m_nInputType == CComWireService::kInputSerial);
        CheckInput(service, line, !station.boxes.empty());
    }
    FUZZ_CHECK(station.boxes.size() <= 1);
    for (const std::string& box : station.boxes) {
        FUZZ_CHECK(StartsWith(box, "Invalid URL ") || StartsWith(box, "Invalid INI setting: "));
        FUZZ_CHECK(box.size() <= 400 && box.find('\0') == std::string::npos);
    }
    const std::string shown = ServiceDisplayText(line);
    std::string user;
    std::string password;
    if (UrlCredentials(line.substr(comma == std::string::npos ? 0 : comma + 1), user, password))
        FUZZ_CHECK(!ShowsUserInfo(shown, user, password));
    return 0;
}
