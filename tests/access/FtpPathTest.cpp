// Path texts of the file layer: URL or local, slash rules, URL parts and credentials between bars.
#include "access/FtpPath.h"

#include <gtest/gtest.h>

namespace {

TEST(FtpPathTest, UrlsAreTheTextsWithAColonPastTheDrive) {
    const struct {
        const char* path;
        bool url;
    } cases[] = {{"C:\\x", false}, {"abc:def", true}, {"ftp://host/a", true}, {"http://host", true},
                 {"/srv/wire/a:b", false}, {"\\srv\\a:b", false}, {"ab:", false}, {"W:\\Wire\\In\\", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsUrlPath(c.path), c.url) << c.path;
}

TEST(FtpPathTest, UrlsTakeForwardSlashesAndOtherPathsBackslashes) {
    const struct {
        const char* path;
        const char* normalised;
    } cases[] = {{"ftp://host/dir\\file.txt", "ftp://host/dir/file.txt"},
                 {"C:/data/x.txt", "C:\\data\\x.txt"},
                 {"HTTP://host\\a", "HTTP://host/a"},
                 {"www.host\\a", "www.host/a"},
                 {"//www.host\\a", "//www.host/a"},
                 {"ftp:", "ftp:"},  // a prefix with nothing after it is no URL
                 {"/srv/in/", "\\srv\\in\\"}};
    for (const auto& c : cases) {
        std::string path = c.path;
        NormalizePathSlashes(path);
        EXPECT_EQ(path, c.normalised) << c.path;
    }
}

TEST(FtpPathTest, SplitsFtpAndHttpUrlsWithAServerOnly) {
    const struct {
        const char* url;
        bool ok;
        const char* server;
        int port;
        const char* object;
    } cases[] = {{"ftp://host/dir/a.txt", true, "host", 21, "/dir/a.txt"},
                 {"FTP://127.0.0.1:2121/in/", true, "127.0.0.1", 2121, "/in/"},
                 {"http://news.example", true, "news.example", 80, "/"},
                 {"https://host/a", false, "", 0, ""},
                 {"ftp:///a", false, "", 0, ""},
                 {"ftp://host:99999/a", false, "", 0, ""},
                 {"ftp://host:/a", false, "", 0, ""},
                 {"ftp://user:pw@host/a", false, "", 0, ""},
                 {"gopher://host/a", false, "", 0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        FtpUrl parts;
        ASSERT_EQ(SplitFtpUrl(c.url, parts), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(parts.server, c.server);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.object, c.object);
    }
}

// Folders that name the same server, port and user take turns on one session; the name of it
// never holds the password.
TEST(FtpPathTest, TheSessionOfAPathIsItsServerPortAndUser) {
    const struct {
        const char* path;
        const char* session;
    } cases[] = {{"ftp://10.0.0.5:2121/in/|wire|s3cret|", "wire@10.0.0.5:2121"},
                 {"FTP://host\\in\\a\\|wire|other|", "wire@host:21"},
                 {"ftp://host/in/", "@host:21"},
                 {"ftp://host:0/in/", ""},
                 {"http://host/in/", ""},
                 {"/srv/in/", ""},
                 {"W:\\Wire\\In\\", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(FtpSessionName(c.path), c.session) << c.path;
}

TEST(FtpPathTest, CredentialsBetweenBarsLeaveThePathWhole) {
    const struct {
        const char* path;
        bool ok;
        const char* rest;
        const char* user;
        const char* password;
    } cases[] = {
        // Between the folder's slash and the rest's: one of the two stays.
        {"ftp://host/in/|wire|pa ss|/story.txt", true, "ftp://host/in/story.txt", "wire", "pa ss"},
        {"ftp://host/in\\|wire|pw|\\story.txt", true, "ftp://host/in/story.txt", "wire", "pw"},
        {"ftp://host/in/story.txt|wire|pw|", true, "ftp://host/in/story.txt", "wire", "pw"},
        {"ftp://host/in/||pw|a.txt", true, "ftp://host/in/a.txt", "", "pw"},
        {"C:\\Wire\\In\\", true, "C:\\Wire\\In\\", "", ""},
        {"", true, "", "", ""},
        {"ftp://host/x|wire|pw", false, "", "", ""},
        {"ftp://host/x|wire|", false, "", "", ""},
        {"ftp://host/x|", false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        std::string user = "old";
        std::string password = "old";
        std::string error;
        ASSERT_EQ(SplitPathIdPassword(path, user, password, &error), c.ok);
        if (!c.ok) {
            EXPECT_EQ(path, c.path);
            EXPECT_EQ(error.rfind("Improperly formatted path: ", 0), 0u);
            continue;
        }
        EXPECT_EQ(path, c.rest);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
}

TEST(FtpPathTest, PasswordsNeverShow) {
    EXPECT_EQ(MaskPathPassword("ftp://host/in/|wire|s3cret|a.txt"), "ftp://host/in/|wire|****|a.txt");
    EXPECT_EQ(MaskPathPassword("ftp://host/x|wire|s3cret"), "ftp://host/x|wire|****");
    EXPECT_EQ(MaskPathPassword("ftp://host/x|s3cret"), "ftp://host/x|****");
    EXPECT_EQ(MaskPathPassword("C:\\Wire\\In\\"), "C:\\Wire\\In\\");

    std::string path = "ftp://host/x|wire|s3cret";
    std::string user;
    std::string password;
    std::string error;
    EXPECT_FALSE(SplitPathIdPassword(path, user, password, &error));
    EXPECT_EQ(error, "Improperly formatted path: ftp://host/x|wire|**** Should be PATH|ID|PASSWORD|.");
}

TEST(FtpPathTest, NoFormOfPasswordShows) {
    const std::pair<const char*, const char*> cases[] = {
        // User information is left out, wherever its '@' and whatever the password holds.
        {"ftp://wire:s3cret@host/in/", "ftp://host/in/"},
        {"ftp://wire:s3|cr|et@host/in/a.txt", "ftp://host/in/a.txt"},
        {"ftp://wire:s3@cr@host:21/in/", "ftp://host:21/in/"},
        {"ftp://wire:s3/cret@host/in/", "ftp://host/in/"},
        // Cut short (by a comma of the setting): what could be the password is hidden; a bad
        // port with the path after it is no secret.
        {"ftp://wire:s3cr", "ftp://wire:****"},
        {"ftp://host:abc/in", "ftp://host:abc/in"},
        {"ftp://host:abc|wire|s3cret|/in", "ftp://host:****|wire|****|/in"},
        // Ports, IPv6 servers and at-signs in the path are no credentials; a user alone goes too.
        {"ftp://host:2121/in/@x", "ftp://host:2121/in/@x"},
        {"ftp://[::1]:2121/in/", "ftp://[::1]:2121/in/"},
        {"ftp://wire@host/in/", "ftp://host/in/"},
        // Between bars the password runs to the last bar, so one holding '|' is hidden whole.
        {"ftp://host/in/|wire|s3|cr|et|a.txt", "ftp://host/in/|wire|****|a.txt"},
        {"ftp://wire:pw@host/in|u|s3cret|", "ftp://host/in|u|****|"},
        {"4,C:\\Wire|u|s3cret|,ScanTwice", "4,C:\\Wire|u|****|,ScanTwice"},
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(MaskPathPassword(path), shown) << path;
}

} // namespace
