/*
 * Reads what the SMTP test servers recorded. ReadSinkMails splits the sink's file into SinkMail
 * entries. ScriptedVerbs reduces the scripted server's received lines (from ScriptedLines) to the
 * SMTP verbs it knows, and AwaitScriptedVerbs polls through AwaitRecord until enough of them are
 * there.
 */
#pragma once
// What the SMTP test servers of tests/servers recorded: the mails smtp_sink.py accepted and the
// bytes smtp_scripted.py received.
#include "support/ServerRecords.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

struct SinkMail {
    std::string from, to, options, tls, login;
    std::string data;  // headers and body, transparent dots removed
    std::string Header(const std::string& name) const {
        const std::size_t at = ("\r\n" + data).find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return "<none>";
        const std::size_t start = at + name.size() + 2;
        return data.substr(start, data.find("\r\n", start) - start);
    }
    std::string Body() const {
        const std::size_t end = data.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : data.substr(end + 4);
    }
};

// Each mail is six lines, from, to, options, tls, login and data, each read as the text after its
// name and two more bytes. The data line holds a byte count, and that many raw bytes follow, then
// one separator byte: "data: 12" takes 12 bytes and moves 13 on.
inline std::vector<SinkMail> ReadSinkMails(const std::string& recordPath) {
    const std::string record = ReadFileBytes(recordPath);
    std::vector<SinkMail> mails;
    std::size_t at = 0;
    auto field = [&](const std::string& name) {
        const std::size_t end = record.find('\n', at);
        std::string value = record.substr(at + name.size() + 2, end - at - name.size() - 2);
        at = end + 1;
        return value;
    };
    while (at < record.size()) {
        SinkMail mail;
        mail.from = field("from");
        mail.to = field("to");
        mail.options = field("options");
        mail.tls = field("tls");
        mail.login = field("login");
        const std::size_t length = std::strtoul(field("data").c_str(), nullptr, 10);
        mail.data = record.substr(at, length);
        at += length + 1;
        mails.push_back(mail);
    }
    return mails;
}

// The commands among them, by their verb only: what the client asked for, in order.
inline std::vector<std::string> ScriptedVerbs(const std::string& recordPath) {
    // Any line whose first word is not one of these is skipped, such as the mail's own text after
    // DATA; a line without a space is its own word.
    static const std::vector<std::string> kVerbs{"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"};
    std::vector<std::string> verbs;
    for (const std::string& line : ScriptedLines(recordPath)) {
        const std::string verb = line.substr(0, line.find(' '));
        for (const std::string& known : kVerbs)
            if (verb == known)
                verbs.push_back(verb);
    }
    return verbs;
}

inline std::vector<std::string> AwaitScriptedVerbs(const std::string& recordPath, std::size_t count) {
    return AwaitRecord(recordPath, count, ScriptedVerbs);
}

} // namespace testsupport
