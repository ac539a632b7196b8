// What start-up reads beside the services, from any settings file and any "$config.kv":
// - the two category lists: trimmed, at most 299 characters, written back as read, and split into
//   items that are never empty and give the value again joined by commas;
// - the description file: each letter described by its last whole "c?x" or "p?x" line;
// - the exit password setting: a password is taken only by a setting made from it (ignoring
//   case), and a setting made from a password takes it and nothing else;
// - the mail server: a host and port are split off only as the text writes them.
// Input: the settings file up to a zero byte, "$config.kv" up to the next, then the password typed.
#include "FuzzSupport.h"

#include "access/MailSender.h"
#include "app/ExitPassword.h"
#include "app/StartupLists.h"
#include "app/StationMail.h"
#include "capture/WireService.h"
#include "foundation/Globals.h"
#include "foundation/UrlCoding.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"

#include <array>
#include <string>
#include <vector>

namespace {

std::string Folded(std::string text) {
    for (char& c : text)
        c = platform::AsciiLower(c);
    return text;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

void CheckCategoryList(const std::string& ini, const char* key) {
    const std::string value = Trimmed(platform::GetPrivateProfileString("Categories", key, "", 300, ini));
    const std::vector<std::string> items = ReadCategoryList(ini, key);
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        FUZZ_CHECK(!items[i].empty());
        joined += (i == 0 ? "" : ",") + items[i];
    }
    FUZZ_CHECK(joined == value && value.size() <= 299);
    // Written back as it was taken (a value holding a line break never is: it would add lines);
    // read again (unless the file's reading of a value in quotation marks takes them off), the
    // same list.
    if (value.find_first_of("\r\n") != std::string::npos)
        return;
    const std::string stored = platform::GetPrivateProfileString("Categories", key, "", 4096, ini);
    FUZZ_CHECK(stored == platform::ProfileValueAsRead(value));
    if (stored == value)
        FUZZ_CHECK(ReadCategoryList(ini, key) == items);
}

void CheckDescriptions(std::string_view file, const std::string& path) {
    std::array<std::string, 26> categories, priorities;
    for (const std::string& line : fuzz::Lines(file)) {
        if (line.size() < 3 || line[2] < 'a' || line[2] > 'z')
            continue;
        const std::string description = line.size() > 6 ? line.substr(6) : std::string();
        if (line[0] == 'c')
            categories[static_cast<std::size_t>(line[2] - 'a')] = description;
        else if (line[0] == 'p')
            priorities[static_cast<std::size_t>(line[2] - 'a')] = description;
    }
    CWireService service;
    ReadDescriptionFile(service, path);
    for (std::size_t i = 0; i < 26; ++i)
        FUZZ_CHECK(service.m_strCategoryNames[i] == categories[i] && service.m_strPriorityNames[i] == priorities[i]);
}

void CheckExitPassword(const std::string& ini, const std::string& typed) {
    const std::string setting = ReadExitPasswordHash(ini);
    if (IsExitPassword(typed, setting)) {
        // Only a setting of the scheme, whose salt and digest are the typed password's.
        const std::size_t dollar = setting.find('$', 7);
        FUZZ_CHECK(dollar != std::string::npos);
        std::vector<std::uint8_t> salt;
        for (std::size_t i = 7; i + 1 < dollar; i += 2)
            salt.push_back(static_cast<std::uint8_t>(HexValue(setting[i]) << 4 | HexValue(setting[i + 1])));
        FUZZ_CHECK(Folded(MakeExitPasswordHash(typed, salt)) == Folded(setting));
    }
    // A setting made from what was typed takes it, in any case, and not with a byte more.
    const std::vector<std::uint8_t> salt(typed.begin(), typed.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(typed.size(), 16)));
    const std::string made = MakeExitPasswordHash(typed, salt.empty() ? std::vector<std::uint8_t>{0} : salt);
    std::string upper = typed;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    FUZZ_CHECK(IsExitPassword(typed, made) && IsExitPassword(upper, made));
    FUZZ_CHECK(!IsExitPassword(typed + "x", made));
}

void CheckMailServer(const std::string& server) {
    std::string host;
    std::uint16_t port = 0;
    if (!SplitMailServer(server, "25", host, port))
        return;
    FUZZ_CHECK(!host.empty() && port >= 1);
    const std::string bracketed = "[" + host + "]";
    std::string_view rest;
    if (server == host || server == bracketed)
        FUZZ_CHECK(port == 25);
    else if (server.rfind(bracketed + ":", 0) == 0)
        rest = std::string_view(server).substr(bracketed.size() + 1);
    else if (server.rfind(host + ":", 0) == 0 && host.find(':') == std::string::npos)
        rest = std::string_view(server).substr(host.size() + 1);
    else
        FUZZ_CHECK(false);
    if (!rest.empty())
        FUZZ_CHECK(AllDigits(rest) && rest.size() <= 5 && std::stoul(std::string(rest)) == port);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::string settings(input.Until('\0'));
    const std::string_view descriptions = input.Until('\0');
    const std::string typed(input.Rest().substr(0, 200));
    const std::string ini = fuzz::ScratchFolder() + "HALVFEED.INI";
    const std::string kv = fuzz::ScratchFolder() + "$config.kv";
    fuzz::WriteWhole(ini, settings);
    fuzz::WriteWhole(kv, descriptions);

    {
        platform::ProfileWriteBatch writeBack(ini);
        CheckCategoryList(ini, "Include Categories");
        CheckCategoryList(ini, "Exclude Categories");
        static CStatusLog log;
        CStationMail mail(log);
        mail.ReadSettings(ini);
        CheckMailServer(mail.m_strSmtpServer);
        CheckExitPassword(ini, typed);
        writeBack.Commit();
    }
    CheckDescriptions(descriptions, kv);
    return 0;
}
