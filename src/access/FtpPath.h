#pragma once
#include <cstdint>
#include <string>

// Path texts that name files on FTP servers: the URL forms, the credentials a path may carry
// between bars ("ftp://host/in/|user|password|story.txt") and the slash rules of both kinds.

// A URL: at least 4 characters with a ':' at index 3 or later ("ftp://", "http://"), so a drive
// "C:" is local. A path starting with a separator is local whatever follows.
bool IsUrlPath(const std::string& path);

// URLs ("ftp:", "http:", "https:", "www.", "//www.", any case) get '/' for every '\'; every other
// path '\' for every '/'.
void NormalizePathSlashes(std::string& path);

// The parts of an ftp or http URL with a server: "ftp://host:2121/dir/a.txt" gives "host",
// 2121 and "/dir/a.txt"; the port is 21 for ftp and 80 for http unless given; the object is "/"
// when the URL names none.
struct FtpUrl {
    std::string server;
    std::uint16_t port = 0;
    std::string object;
};
bool SplitFtpUrl(const std::string& url, FtpUrl& parts);

// The FTP session a path's operations take turns on, as a name: "user@server:port" of an ftp URL
// (its credentials between bars), without the password; empty for any other path.
std::string FtpSessionName(const std::string& path);

// PATH|USER|PASSWORD|REST becomes PATH + REST (one '/' where both sides bring one), slashes
// normalised, with the user and password given back. A path without '|' is left as it is with
// both empty. False for a path with fewer than three bars, with the error text (password masked)
// in *error when asked for.
bool SplitPathIdPassword(std::string& path, std::string& user, std::string& password, std::string* error = nullptr);

// The path or URL as it may be shown, in any status line, error text or list: a password between
// bars becomes "****" (up to the last bar, so one holding '|' is hidden whole), and the user and
// password of a URL's user information ("ftp://user:password@host/") are left out.
std::string MaskPathPassword(const std::string& path);
