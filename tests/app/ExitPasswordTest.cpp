// The exit password: its salted hash in the settings file and the check of what was typed.
#include "app/ExitPassword.h"
#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The salt holds a zero byte and a high byte, so the hex text must keep leading zeros and use
// lower case: 00 11 a0 ff becomes 0011a0ff.
const std::vector<std::uint8_t> kSalt{0x00, 0x11, 0xA0, 0xFF};

// The setting is the scheme, the salt in hex and the digest in hex, joined by dollar signs; "WiRe"
// is hashed as "wire", which is why any letter case matches later.
TEST(ExitPasswordTest, HashIsSaltAndDigestOfTheLowerCasedPassword) {
    // SHA-256 of the bytes 00 11 a0 ff followed by "wire", computed apart from this code.
    EXPECT_EQ(MakeExitPasswordHash("WiRe", kSalt),
              "sha256$0011a0ff$" + std::string("e05da807612379c531ff57f82ed51aef19b77a29322c18d0c42967324f96f132"));
}

TEST(ExitPasswordTest, DefaultIsTheDeliveredPasswordInAnyCase) {
    const std::string hash = DefaultExitPasswordHash();
    for (const char* typed : {"wire", "WIRE", "Wire"})
        EXPECT_TRUE(IsExitPassword(typed, hash)) << typed;
    // Letter case is the only leeway: blanks at either end, a shorter word or a longer word all
    // fail.
    for (const char* typed : {"", "wir", "wire ", " wire", "wires"})
        EXPECT_FALSE(IsExitPassword(typed, hash)) << typed;
}

TEST(ExitPasswordTest, FreshSaltsDifferAndBothCheck) {
    const std::string first = MakeExitPasswordHash("Newsroom7");
    const std::string second = MakeExitPasswordHash("Newsroom7");
    // A fresh salt is 16 bytes: 7 characters of prefix, 32 of hex salt, one dollar sign and 64 of
    // hex digest, 104 in all.
    ASSERT_EQ(first.size(), std::string("sha256$").size() + 32 + 1 + 64);
    EXPECT_NE(first, second);
    EXPECT_TRUE(IsExitPassword("NEWSROOM7", first));
    EXPECT_TRUE(IsExitPassword("newsroom7", second));
    EXPECT_FALSE(IsExitPassword("newsroom8", first));
}

TEST(ExitPasswordTest, MalformedSettingsAdmitNothing) {
    const std::string good = MakeExitPasswordHash("wire", kSalt);
    const std::string digest = good.substr(good.rfind('$') + 1);
    // In order: empty, bare password, other scheme, empty salt, odd-length salt, non-hex salt,
    // short digest, missing separator, long digest; each must admit nothing.
    for (const std::string& setting :
         {std::string(), std::string("wire"), "md5$0011a0ff$" + digest, "sha256$$" + digest, "sha256$0011a0f$" + digest,
          "sha256$0011a0zz$" + digest, "sha256$0011a0ff$" + digest.substr(2), "sha256$0011a0ff" + digest,
          "sha256$0011a0ff$" + digest + "00"}) {
        EXPECT_FALSE(IsExitPassword("wire", setting)) << setting;
    }
    // The scheme name and the hex digits are compared without regard to case.
    EXPECT_TRUE(IsExitPassword("wire", "SHA256$0011A0FF$" + digest));
}

TEST(ExitPasswordTest, SettingIsReadWithoutWriteBack) {
    testsupport::TempDir dir;
    const std::string ini = dir / "HALVFEED.INI";
    const std::string content = "[Halvor32]\r\nLog=On\r\n";
    testsupport::WriteFileBytes(ini, content);
    // Without the key the default setting applies, and reading it writes nothing back to the file.
    EXPECT_EQ(ReadExitPasswordHash(ini), DefaultExitPasswordHash());
    EXPECT_EQ(testsupport::ReadFileBytes(ini), content);

    const std::string own = MakeExitPasswordHash("Anchor", kSalt);
    testsupport::WriteFileBytes(ini, "[Halvor32]\r\nExit Password Hash=" + own + "\r\n");
    EXPECT_EQ(ReadExitPasswordHash(ini), own);
}

TEST(ExitPasswordTest, ToolPrintsTheSettingForThePasswordOnItsInput) {
    testsupport::TempDir dir;
    const std::string tool = std::string(HALVOR_BIN_DIR) + "/halvor32-passwordhash";
    const std::string out = dir / "out.txt";
    // The tool reads the password from its input and prints the setting with one line feed; the CR
    // LF ending is not hashed, since "harbour light" matches.
    ASSERT_EQ(std::system(("printf 'Harbour Light\\r\\n' | " + tool + " >" + out).c_str()), 0);
    std::string printed = testsupport::ReadFileBytes(out);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.back(), '\n');
    printed.pop_back();
    EXPECT_TRUE(IsExitPassword("harbour light", printed)) << printed;
    // Empty input must make the tool fail; its error text is thrown away.
    EXPECT_NE(std::system(("printf '' | " + tool + " >" + out + " 2>/dev/null").c_str()), 0);
}

// What the window's exit warning hands over decides the close, through the installation's setting.
class ConfirmingView : public testsupport::RecordingView {
public:
    // Answers the close's password prompt with entry and reports the prompt as confirmed.
    bool AskExitPassword(std::string& typed) override {
        typed = entry;
        return true;
    }
    std::string entry;
};

TEST(ExitPasswordTest, CloseChecksTheEntryAgainstTheInstallationsHash) {
    testsupport::TempDir dir;
    const std::string ini = dir / "HALVFEED.INI";
    testsupport::WriteFileBytes(ini, "[Halvor32]\r\nExit Password Hash=" + MakeExitPasswordHash("Anchor", kSalt) + "\r\n");
    // Easy exit is off, so closing asks for the password.
    g_theApp.m_bEasyExit = 0;
    struct Case {
        const char* entry;
        bool exits;
    };
    // Once the file has its own hash, the delivered "wire" no longer ends the program; only the
    // installation's password does, in any letter case.
    for (const Case c : {Case{"wire", false}, Case{"anchorx", false}, Case{"ANCHOR", true}}) {
        ConfirmingView view;
        CHalvor32Dlg dlg{view};
        dlg.Startup().m_strBaseDir = dir.Path();
        dlg.Startup().m_strIniPath = ini;
        view.entry = c.entry;
        dlg.OnClose();
        EXPECT_EQ(dlg.IsEnded(), c.exits) << c.entry;
    }
}

} // namespace
